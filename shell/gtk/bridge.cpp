#include "shell/gtk/bridge.h"

#include <utility>

#include "shell/access.h"
#include "shell/gtk/dispatch.h"
#include "shell/gtk/json_text.h"
#include "shell/gtk/plugins.h"
#include "shell/gtk/shell_impl.h"
#include "shell/gtk/webview.h"

namespace shell::gtk {

namespace {

std::string take_string(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& w = *static_cast<WindowRecord*>(data);
    auto slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(value), "");
    // Whether the page is ours comes from the web view, never from the message.
    const char* uri = w.view ? webkit_web_view_get_uri(w.view) : nullptr;
    if (!uri || !is_app_page_uri(uri)) {
        slot->answer(false, "commands are accepted only from the application's own pages");
        return TRUE;
    }
    auto message = parse_bridge_message(value);
    if (!message) {
        slot->answer(false, message.error_text());
        return TRUE;
    }
    dispatch_call(w, std::move(message.value()), slot);
    return TRUE;
}

}  // namespace

ReplySlot::ReplySlot(WebKitScriptMessageReply* reply, JSCContext* context, std::string command)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))),
      command_(std::move(command)) {}

ReplySlot::~ReplySlot() {
    if (!answered_.load()) {
        answer(false, "Command " + command_ + " was dropped without an answer");
    }
}

bool ReplySlot::answer(bool ok, std::string body) {
    if (answered_.exchange(true)) return false;
    std::string envelope = reply_envelope(ok, body);
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    // The reply and its JS context belong to the main thread; they are
    // released there once the answer is handed over.
    post([reply, context, envelope = std::move(envelope)] {
        GBytes* bytes = g_bytes_new(envelope.data(), envelope.size());
        JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        g_bytes_unref(bytes);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    });
    return true;
}

BridgeMessage::BridgeMessage(BridgeMessage&& other) noexcept
    : cmd(std::move(other.cmd)),
      args_json(std::move(other.args_json)),
      args(std::exchange(other.args, nullptr)) {}

BridgeMessage::~BridgeMessage() {
    if (args) g_object_unref(args);
}

Result<BridgeMessage> parse_bridge_message(JSCValue* value) {
    constexpr const char* kShape = "invalid command message: expected an object {cmd, args}";
    if (!value || !jsc_value_is_object(value) || jsc_value_is_array(value)) {
        return Result<BridgeMessage>::error(kShape);
    }
    JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
    const bool cmd_ok = jsc_value_is_string(cmd);
    std::string name = cmd_ok ? take_string(jsc_value_to_string(cmd)) : "";
    g_object_unref(cmd);
    if (!cmd_ok) {
        return Result<BridgeMessage>::error("invalid command message: \"cmd\" must be a string");
    }
    if (name.empty()) {
        return Result<BridgeMessage>::error("invalid command message: \"cmd\" is empty");
    }
    if (name.size() > kMaxMessageBytes) {
        return Result<BridgeMessage>::error("invalid command message: larger than 1048576 bytes");
    }

    BridgeMessage message;
    message.cmd = std::move(name);
    JSCValue* args = jsc_value_object_get_property(value, "args");
    if (jsc_value_is_undefined(args)) {
        g_object_unref(args);
        message.args = jsc_value_new_object(jsc_value_get_context(value), nullptr, nullptr);
        message.args_json = "{}";
        return message;
    }
    message.args = args;
    const std::string bad_args = "invalid arguments for " + message.cmd + ": ";
    if (!jsc_value_is_object(args) || jsc_value_is_array(args) || jsc_value_is_function(args)) {
        return Result<BridgeMessage>::error(bad_args + "\"args\" must be an object");
    }
    gchar* json = jsc_value_to_json(args, 0);
    JSCContext* context = jsc_value_get_context(value);
    if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
    if (!json) return Result<BridgeMessage>::error(bad_args + "they cannot be written as JSON");
    message.args_json = take_string(json);
    if (message.args_json.empty() || message.args_json.front() != '{') {
        return Result<BridgeMessage>::error(bad_args + "\"args\" must be an object");
    }
    if (message.cmd.size() + message.args_json.size() > kMaxMessageBytes) {
        return Result<BridgeMessage>::error("invalid command message for " + message.cmd +
                                            ": larger than 1048576 bytes");
    }
    return message;
}

void dispatch_call(WindowRecord& w, BridgeMessage message, const ReplyPtr& reply) {
    App& app = *w.app;
    reply->set_command(message.cmd);
    if (message.cmd.starts_with("plugin:")) {
        CallOrigin origin;
        origin.window_label = w.label;
        origin.webview_label = w.label;
        origin.local = true;
        if (auto refusal = check_command_access(app.context.authority, message.cmd, origin)) {
            reply->answer(false, *refusal);
            return;
        }
        route_plugin_command(app, w, message, reply);
        return;
    }
    const std::string not_found = "Command " + message.cmd + " not found";
    if (!app.builder.invoke_handler) {
        reply->answer(false, not_found);
        return;
    }
    CommandCall call;
    call.name = message.cmd;
    call.args_json = std::move(message.args_json);
    call.window_label = w.label;
    call.respond = [reply](bool ok, std::string body) { reply->answer(ok, std::move(body)); };
    if (!app.builder.invoke_handler(app.handle(), call)) reply->answer(false, not_found);
}

void connect_bridge(WindowRecord& w) {
    webkit_user_content_manager_register_script_message_handler_with_reply(w.content, "vl",
                                                                          nullptr);
    g_signal_connect(w.content, "script-message-with-reply-received::vl", G_CALLBACK(on_message),
                     &w);
}

}  // namespace shell::gtk

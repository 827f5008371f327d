#include "shell/gtk/bridge.h"

#include <utility>

#include "shell/access.h"
#include "shell/bridge_message.h"
#include "shell/gtk/dispatch.h"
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
    PostedMessage posted;
    posted.is_object = value && jsc_value_is_object(value) && !jsc_value_is_array(value);
    JSCValue* args = nullptr;
    if (posted.is_object) {
        JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
        // As JSON: a name with a NUL or an unpaired surrogate in it stays
        // whole, so it matches no command or is refused.
        if (jsc_value_is_string(cmd)) posted.cmd_json = take_string(jsc_value_to_json(cmd, 0));
        g_object_unref(cmd);
        args = jsc_value_object_get_property(value, "args");
        if (jsc_value_is_undefined(args)) {
            posted.args = PostedMessage::Args::absent;
        } else if (!jsc_value_is_object(args) || jsc_value_is_array(args) ||
                   jsc_value_is_function(args)) {
            posted.args = PostedMessage::Args::not_object;
        } else {
            gchar* json = jsc_value_to_json(args, 0);
            JSCContext* context = jsc_value_get_context(value);
            if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
            posted.args = json ? PostedMessage::Args::object : PostedMessage::Args::unwritable;
            posted.args_json = take_string(json);
        }
    }
    auto request = decode_bridge_message(std::move(posted));
    if (!request) {
        if (args) g_object_unref(args);
        return Result<BridgeMessage>::error(request.error_text());
    }
    BridgeMessage message;
    message.cmd = std::move(request.value().cmd);
    message.args_json = std::move(request.value().args_json);
    if (jsc_value_is_undefined(args)) {
        g_object_unref(args);
        args = jsc_value_new_object(jsc_value_get_context(value), nullptr, nullptr);
    }
    message.args = args;
    return message;
}

void dispatch_call(WindowRecord& w, BridgeMessage message, const ReplyPtr& reply) {
    App& app = *w.app;
    reply->set_command(message.cmd);
    CallOrigin origin;
    origin.window_label = w.label;
    origin.webview_label = w.label;
    origin.local = true;
    BridgeRoutes routes;
    routes.plugin = [&](BridgeRequest&) { route_plugin_command(app, w, message, reply); };
    routes.invoke = app.builder.invoke_handler;
    routes.app = app.handle();
    routes.respond = [reply](bool ok, std::string body) { reply->answer(ok, std::move(body)); };
    BridgeRequest request{message.cmd, message.args_json};
    route_bridge_request(app.context.authority, origin, std::move(request), routes);
}

void connect_bridge(WindowRecord& w) {
    webkit_user_content_manager_register_script_message_handler_with_reply(w.content, "vl",
                                                                           nullptr);
    g_signal_connect(w.content, "script-message-with-reply-received::vl", G_CALLBACK(on_message),
                     &w);
}

}  // namespace shell::gtk

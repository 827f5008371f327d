/*
 * Receives page calls posted to the "vl" script message handler and gives each exactly one reply.
 * on_message refuses pages that are not the application's own, parse_bridge_message checks the
 * posted value's shape through decode_bridge_message, and dispatch_call hands the call, with the
 * window as its origin, to route_bridge_request together with routes for plug-in commands and the
 * builder's invoke handler. Every path answers through one shared ReplySlot. The slot answers at
 * most once and posts the envelope to the main thread. A slot released unanswered answers with an
 * error of its own.
 */
#include "shell/gtk/bridge.h"

#include <utility>

#include "shell/access.h"
#include "shell/bridge_message.h"
#include "shell/gtk/dispatch.h"
#include "shell/gtk/page_address.h"
#include "shell/gtk/plugins.h"
#include "shell/gtk/shell_impl.h"

namespace shell::gtk {

namespace {

// Takes ownership of the GLib-allocated text and frees it; a null text gives an empty string.
std::string take_string(gchar* text) {
    const auto owned = GCharPtr::adopt(text);
    return owned ? owned.get() : "";
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& w = *static_cast<WindowRecord*>(data);
    // The slot starts without a command name until dispatch_call sets one. TRUE is returned on
    // every path, because each path has answered through the slot or will answer through it.
    auto slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(value), "");
    // A page from elsewhere gets an error and its message is never parsed.
    if (!shows_own_page(w.view)) {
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

// Takes its own references to the reply and the JS context so that both outlive the signal
// emission.
ReplySlot::ReplySlot(WebKitScriptMessageReply* reply, JSCContext* context, std::string command)
    : reply_(ReplyRef::ref(reply)), context_(ref_object(context)), command_(std::move(command)) {}

// A dropped slot still answers, so the page's call settles; the name is the one set_command gave,
// or empty before dispatch.
ReplySlot::~ReplySlot() {
    if (!answered_.load()) {
        answer(false, "Command " + command_ + " was dropped without an answer");
    }
}

bool ReplySlot::answer(bool ok, std::string body) {
    // exchange lets the first caller win even when two threads answer at once; later callers get
    // false and their body is dropped.
    if (answered_.exchange(true)) return false;
    std::string envelope = reply_envelope(ok, body);
    // The reply and its JS context belong to the main thread; they go there
    // with the answer and are released there once it is handed over.
    post([reply = std::move(reply_), context = std::move(context_),
          envelope = std::move(envelope)]() mutable {
        // The envelope becomes a JS string in the reply's own context, on the main thread.
        const auto bytes = GBytesPtr::adopt(g_bytes_new(envelope.data(), envelope.size()));
        const auto value =
            adopt_object(jsc_value_new_string_from_bytes(context.get(), bytes.get()));
        webkit_script_message_reply_return_value(reply.get(), value.get());
        // Released inside the task so the last references drop on the main thread, not on the
        // answering thread.
        reply.reset();
        context.reset();
    });
    return true;
}

Result<BridgeMessage> parse_bridge_message(JSCValue* value) {
    PostedMessage posted;
    // A null value or an array is not an object here, so only the decoder's refusal text reaches
    // the page.
    posted.is_object = value && jsc_value_is_object(value) && !jsc_value_is_array(value);
    JscValuePtr args;
    if (posted.is_object) {
        const auto cmd = adopt_object(jsc_value_object_get_property(value, "cmd"));
        // As JSON: a name with a NUL or an unpaired surrogate in it stays
        // whole, so it matches no command or is refused.
        if (jsc_value_is_string(cmd.get())) {
            // For example, the command open arrives as the JSON text "open", quotes included.
            posted.cmd_json = take_string(jsc_value_to_json(cmd.get(), 0));
        }
        args = adopt_object(jsc_value_object_get_property(value, "args"));
        // A missing args is told apart from a bad one; arrays and functions count as not an
        // object.
        if (jsc_value_is_undefined(args.get())) {
            posted.args = PostedMessage::Args::absent;
        } else if (!jsc_value_is_object(args.get()) || jsc_value_is_array(args.get()) ||
                   jsc_value_is_function(args.get())) {
            posted.args = PostedMessage::Args::not_object;
        } else {
            // Serialising may raise an exception in the page's context; it is cleared so it does
            // not linger there, and a null result marks the args as unwritable.
            gchar* json = jsc_value_to_json(args.get(), 0);
            JSCContext* context = jsc_value_get_context(value);
            if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
            posted.args = json ? PostedMessage::Args::object : PostedMessage::Args::unwritable;
            posted.args_json = take_string(json);
        }
    }
    // The decoder decides which shapes are refused and with what text; its error returns from
    // here.
    BridgeRequest request = VL_TRY(decode_bridge_message(std::move(posted)));
    BridgeMessage message;
    message.cmd = std::move(request.cmd);
    message.args_json = std::move(request.args_json);
    // An absent args becomes a fresh empty object, so the routes always get an object value.
    if (jsc_value_is_undefined(args.get())) {
        args = adopt_object(jsc_value_new_object(jsc_value_get_context(value), nullptr, nullptr));
    }
    message.args = std::move(args);
    return message;
}

void dispatch_call(WindowRecord& w, BridgeMessage message, const ReplyPtr& reply) {
    App& app = *w.app;
    // Naming the command now lets a dropped slot say which call went unanswered.
    reply->set_command(message.cmd);
    CallOrigin origin;
    // The window's label stands for both the window and its webview, and the call is marked local.
    origin.window_label = w.label;
    origin.webview_label = w.label;
    origin.local = true;
    BridgeRoutes routes;
    // The route holds w and message by reference, so it may run only within this call; it ignores
    // the request it is passed.
    routes.plugin = [&](BridgeRequest&) { route_plugin_command(app, w, message, reply); };
    routes.invoke = app.builder.invoke_handler;
    routes.app = app.handle();
    // Every route answers through the same slot, so the first answer wins.
    routes.respond = [reply](bool ok, std::string body) { reply->answer(ok, std::move(body)); };
    BridgeRequest request{message.cmd, message.args_json};
    route_bridge_request(app.context.authority, origin, std::move(request), routes);
}

void connect_bridge(WindowRecord& w) {
    // A null world name registers the handler in the default script world.
    webkit_user_content_manager_register_script_message_handler_with_reply(w.content.get(), "vl",
                                                                           nullptr);
    // Disconnected, and the handler unregistered, when the record goes.
    g_signal_connect(w.content.get(), "script-message-with-reply-received::vl",
                     G_CALLBACK(on_message), &w);
}

}  // namespace shell::gtk

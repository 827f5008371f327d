// The notification plug-in: a page shows desktop notifications through the
// session bus's notification service.
#include <cstdint>
#include <memory>
#include <string>

#include "shell/gtk/js_value.h"
#include "shell/gtk/notification.h"
#include "shell/gtk/plugin_call.h"
#include "shell/text.h"

namespace shell::gtk {

namespace {

// Both checks run before anything is shown and fail the call at once. The reply comes later from
// the notifier's callback: null on success, or the error text prefixed with "Command <name>: ". A
// missing body becomes an empty body.
void notify(const Call& c) {
    auto options = js_member(c.args, "options");
    if (!options || !js_is_plain_object(options.get())) {
        return c.fail("\"options\" must be an object");
    }
    Notification n;
    const auto title = js_member_string(options.get(), "title");
    if (!title) return c.fail("\"options.title\" must be a string");
    n.title = *title;
    n.body = js_member_string(options.get(), "body").value_or("");
    // The reply pointer and the name are copied into the callback because it may run after notify
    // returns, when c can no longer be used.
    ReplyPtr reply = c.reply;
    const std::string name = c.name;
    c.app.notifications->notify(n, [reply, name](Result<std::uint32_t> shown) {
        if (shown) {
            reply->answer(true, "null");
        } else {
            reply->answer(false, "Command " + name + ": " + shown.error_text());
        }
    });
}

// Answered with the state, "granted" or "denied", or as_bool with whether it
// was granted.
template <bool as_bool>
void permission(const Call& c) {
    ReplyPtr reply = c.reply;
    // The state string is passed through unchanged. With as_bool, only the exact string "granted"
    // answers true, so any other state, including an empty one, answers false.
    c.app.notifications->request_permission([reply](std::string state) {
        reply->answer(true, as_bool ? bool_json(state == "granted") : json_quote(state));
    });
}

// serve_notification looks commands up here by name. Both permission entries share one request and
// differ only in how the answer is written.
constexpr Command<> kNotificationCommands[] = {
    {"notify", notify},
    {"request_permission", permission<false>},
    {"is_permission_granted", permission<true>},
};

}  // namespace

// The settings argument is ignored. An empty configured product name falls back to the fixed name.
// Until this has run, app.notifications is unset and serve_notification refuses every call.
Status init_notification_plugin(App& app, JSCValue*) {
    const std::string app_name =
        app.context.config.product_name.empty() ? "verdalune" : app.context.config.product_name;
    app.notifications = std::make_unique<Notifier>(app.session_bus.get(), app_name);
    return ok_status();
}

void serve_notification(const Call& c) {
    // This guard runs before the command lookup, so an unknown command also gets this answer while
    // notifications are unset.
    if (!c.app.notifications) return c.fail("notifications are not available");
    if (const auto* command = find_named(kNotificationCommands, c.command)) {
        return command->run(c);
    }
    c.not_supported();
}

}  // namespace shell::gtk

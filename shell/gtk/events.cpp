/*
 * Delivers named events to page handlers and keeps each window's subscriptions. A subscription
 * stores an event name, a page handler number and an optional target label under an id drawn from
 * the application-wide counter. deliver_event walks every window that has a view and calls the
 * page bridge's __run once for each matching subscription, passing the handler number and an event
 * JSON text. Event names are limited to a small character set, which is checked before a
 * subscription is stored.
 */
#include "shell/gtk/events.h"

#include "shell/gtk/gptr.h"
#include "shell/text.h"

namespace shell::gtk {

namespace {

// Runs in the page with handler and text as its arguments, and does nothing when the page has no
// bridge object.
constexpr const char* kRunCallback =
    "const b = window.__VL_BRIDGE__;\n"
    "if (b) b.__run(handler, text);";

bool name_char(char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_' || c == '.';
}

void call_page(WebKitWebView* view, std::uint64_t handler, const std::string& text) {
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    // The handler number travels as a JS number, so it is exact only up to 2^53.
    g_variant_dict_insert_value(&args, "handler",
                                g_variant_new_double(static_cast<double>(handler)));
    g_variant_dict_insert_value(&args, "text", g_variant_new_string(text.c_str()));
    // The call does not take the floating reference: sink it and drop it
    // after the call, or every delivery leaks its payload text.
    const auto arguments = GVariantPtr::adopt(g_variant_ref_sink(g_variant_dict_end(&args)));
    // No callback is given, so nothing the page does with the call is reported back.
    webkit_web_view_call_async_javascript_function(view, kRunCallback, -1, arguments.get(), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

Status check_event_name(std::string_view name) {
    if (name.empty()) return Status::error("the event name is empty");
    for (const char c : name) {
        if (!name_char(c)) {
            return Status::error("invalid event name " + json_quote(name) +
                                 ": only letters, digits and - / : _ . are allowed");
        }
    }
    return ok_status();
}

// The payload must already be JSON text; empty stands for null. For example, event ready, id 3 and
// an empty payload give {"event":"ready","id":3,"payload":null}.
std::string event_text(std::string_view event, std::uint64_t event_id, std::string_view payload) {
    std::string text =
        "{\"event\":" + json_quote(event) + ",\"id\":" + std::to_string(event_id) + ",\"payload\":";
    text += payload.empty() ? std::string_view("null") : payload;
    text += '}';
    return text;
}

void deliver_event(App& app, std::string_view event, std::string_view payload_json,
                   const std::optional<std::string>& target_label) {
    for (const auto& [id, w] : app.windows) {
        if (!w->view) continue;
        for (const auto& [event_id, sub] : w->subscriptions) {
            if (sub.event != event) continue;
            // An untargeted send reaches every subscriber. A targeted send skips subscriptions
            // bound to another label, while a subscription without a label hears every send.
            if (target_label && !sub.target_label.empty() && sub.target_label != *target_label) {
                continue;
            }
            call_page(w->view, sub.handler, event_text(event, event_id, payload_json));
        }
    }
}

Result<std::uint64_t> add_subscription(WindowRecord& w, std::string event, std::uint64_t handler,
                                       std::string target_label) {
    VL_TRY(check_event_name(event));
    // The pages make a handful; a page that subscribes without end must not
    // grow the shell, nor the work of every event sent, without bound.
    if (w.subscriptions.size() >= kMaxSubscriptionsPerPage) {
        return Result<std::uint64_t>::error("too many event subscriptions in this page (" +
                                            std::to_string(kMaxSubscriptionsPerPage) + ")");
    }
    // Ids come from the App, so they are unique across windows and are never reused after removal.
    const std::uint64_t id = w.app->next_event_id++;
    w.subscriptions.emplace(id, Subscription{std::move(event), handler, std::move(target_label)});
    return id;
}

void remove_subscription(WindowRecord& w, std::string_view event, std::uint64_t event_id) {
    auto it = w.subscriptions.find(event_id);
    // The event name must match as well, so an id paired with the wrong event removes nothing.
    if (it != w.subscriptions.end() && it->second.event == event) w.subscriptions.erase(it);
}

}  // namespace shell::gtk

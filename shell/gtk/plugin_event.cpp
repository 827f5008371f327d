// The "event" group: a page subscribes to events and sends them.
#include <optional>
#include <set>
#include <string>

#include "shell/gtk/events.h"
#include "shell/gtk/js_value.h"
#include "shell/gtk/plugin_call.h"
#include "shell/text.h"

namespace shell::gtk {

namespace {

// An event target: none for any target, else the label it names.
Result<std::optional<std::string>> event_target(JSCValue* args) {
    using R = Result<std::optional<std::string>>;
    auto target = js_member(args, "target");
    // An absent target means any target.
    if (!target) return std::optional<std::string>();
    // A bare string is taken as a label.
    if (jsc_value_is_string(target.get())) return std::optional(js_to_string(target.get()));
    if (!js_is_plain_object(target.get())) return R::error("\"target\" must be an object");
    const auto kind = js_member_string(target.get(), "kind");
    if (!kind) return R::error("\"target.kind\" must be a string");
    // "Any" carries no label and means any target.
    if (*kind == "Any") return std::optional<std::string>();
    // The four labelled kinds are treated alike; only their label is kept.
    static const std::set<std::string, std::less<>> kLabelled = {"AnyLabel", "Window", "Webview",
                                                                 "WebviewWindow"};
    if (!kLabelled.contains(*kind)) return R::error("unknown target kind " + json_quote(*kind));
    auto label = js_member_string(target.get(), "label");
    if (!label) return R::error("\"target.label\" must be a string");
    return std::optional(*label);
}

void listen(const Call& c, const std::string& event) {
    const auto handler = js_member_index(c.args, "handler");
    if (!handler) return c.fail("\"handler\" must be a callback id");
    auto target = event_target(c.args);
    if (!target) return c.fail(target.error_text());
    // A subscription for any target is stored with an empty label.
    auto id = add_subscription(c.caller, event, *handler, target.value().value_or(""));
    if (!id) return c.fail(id.error_text());
    // The event id is answered as a JSON number.
    c.ok(std::to_string(id.value()));
}

void unlisten(const Call& c, const std::string& event) {
    const auto event_id = js_member_index(c.args, "eventId");
    if (!event_id) return c.fail("\"eventId\" must be an event id");
    // Removing an unknown id still answers null.
    remove_subscription(c.caller, event, *event_id);
    c.ok_null();
}

void emit(const Call& c, const std::string& event) {
    // An absent payload is sent as "null"; with no target, every matching subscription of every
    // window receives the event.
    deliver_event(c.app, event, js_member_json(c.args, "payload"), std::nullopt);
    c.ok_null();
}

void emit_to(const Call& c, const std::string& event) {
    auto target = event_target(c.args);
    if (!target) return c.fail(target.error_text());
    // An "Any" target gives an empty optional here, so that event goes to all subscriptions, just
    // as emit does.
    deliver_event(c.app, event, js_member_json(c.args, "payload"), target.value());
    c.ok_null();
}

constexpr Command<const std::string&> kEventCommands[] = {
    {"listen", listen},
    {"unlisten", unlisten},
    {"emit", emit},
    {"emit_to", emit_to},
};

}  // namespace

void serve_event(const Call& c) {
    // Every command names its event; it is checked before the command is.
    const auto event = js_member_string(c.args, "event");
    if (!event) return c.fail("\"event\" must be a string");
    if (auto st = check_event_name(*event); !st) return c.fail(st.error_text());
    if (const auto* command = find_named(kEventCommands, c.command)) {
        // The checked event name is passed to the command as its extra argument.
        return command->run(c, *event);
    }
    c.not_supported();
}

}  // namespace shell::gtk

// Events from native code to pages. A page subscribes through
// "plugin:event|listen"; an event reaches a subscription by a call of
// window.__VL_BRIDGE__.__run(handler, text) where text is the JSON
// {"event":…,"id":…,"payload":…} passed as a string argument, never pasted
// into code. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/window.h"
#include "shell/shell.h"

namespace shell::gtk {

inline constexpr std::string_view kWindowFocusEvent = "vl://window-focus";
inline constexpr std::string_view kResumeEvent = "vl://resume";

// Subscriptions one page may hold at once; a load of the page starts afresh.
inline constexpr std::size_t kMaxSubscriptionsPerPage = 256;

// Event names: letters, digits and - / : _ . only, not empty.
Status check_event_name(std::string_view name);

// The text handed to the page's callback.
std::string event_text(std::string_view event, std::uint64_t event_id, std::string_view payload);

// Delivers to every matching subscription of every window: with no target
// label to all of them, with one to those for any target or for that label.
void deliver_event(App& app, std::string_view event, std::string_view payload_json,
                   const std::optional<std::string>& target_label);

// A new subscription of the window's page; answers the event id.
Result<std::uint64_t> add_subscription(WindowRecord& window, std::string event,
                                       std::uint64_t handler, std::string target_label);
// Removes it; an unknown id is no error.
void remove_subscription(WindowRecord& window, std::string_view event, std::uint64_t event_id);

}  // namespace shell::gtk

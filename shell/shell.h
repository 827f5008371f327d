// The web-view shell as the core sees it: windows, events, tray icons, command
// replies and application assembly. No toolkit type appears here, so the core
// can be tested against a recording double and another backend can slot in.
//
// Threading: every Shell operation may be called from any thread. Operations
// marked "posted" are handed to the event-loop thread and not waited for;
// operations marked "waits" block until the event-loop thread has answered
// (run inline when called on that thread). Everything else answers at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/result.h"

namespace shell {

// 8-bit RGBA, rows top to bottom, no padding. Pixels are borrowed constant data.
struct Image {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// ---------------------------------------------------------------- windows

// Settings of a new web-view window. Defaults are those of a new window.
struct WindowSettings {
    std::string label;
    std::string url;  // page path inside the embedded assets, e.g. "index.html"
    std::string title = "Verdalune";
    double width = 800.0;
    double height = 600.0;
    std::optional<double> x = std::nullopt;  // logical pixels; unset: placed by the desktop
    std::optional<double> y = std::nullopt;
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool visible_on_all_workspaces = false;
    bool accept_first_mouse = false;
    bool focus = true;
    bool visible = true;
    bool closable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool maximized = false;
    bool fullscreen = false;

    bool operator==(const WindowSettings&) const = default;
};

// A window found by label. The id tells apart a window from a later one with
// the same label; operations on a window that no longer exists do nothing.
struct Window {
    std::string label;
    std::uint64_t id = 0;
};

enum class WindowEventKind { close_requested, destroyed, focused, unfocused, other };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::other;
    bool close_prevented = false;  // set through Shell::prevent_close
};

// ---------------------------------------------------------------- tray

struct MenuEntry {
    enum class Kind { item, separator };
    Kind kind = Kind::item;
    std::string id;
    std::string text;
    bool enabled = true;
    std::string accelerator;  // empty: none
};

struct Menu {
    std::vector<MenuEntry> entries;
};

struct TrayIcon {
    std::string id;
    std::uint64_t index = 0;  // registration order, 0 first
};

struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave };
    enum class Button { left, right, middle };
    enum class ButtonState { pressed, released };
    Kind kind = Kind::click;
    Button button = Button::left;
    ButtonState state = ButtonState::released;
};

struct MenuEvent {
    std::string id;
};

class Shell;
class ShellHandle;

using MenuHandler = std::function<void(ShellHandle, const MenuEvent&)>;
using TrayIconHandler = std::function<void(const TrayIcon&, const TrayIconEvent&)>;

struct TrayIconSettings {
    std::string id = "main";
    std::string tooltip;
    std::optional<std::string> title;
    Image icon;
    bool icon_as_template = false;
    bool menu_on_left_click = true;
    std::optional<Menu> menu;
    MenuHandler on_menu;            // empty: none
    TrayIconHandler on_icon_event;  // empty: none
};

// ---------------------------------------------------------------- commands

// One page command call. The shell fills it and keeps the reply channel;
// the handler answers it exactly once through resolve_reply or reject_reply.
struct CommandCall {
    std::string name;
    std::string args_json = "{}";  // always a JSON object
    std::string window_label;      // of the calling window, taken from the web view
    std::function<void(bool ok, std::string body)> respond;  // set by the shell
};

// ---------------------------------------------------------------- the shell

class Shell {
public:
    virtual ~Shell() = default;

    virtual std::optional<Window> get_window(std::string_view label) = 0;
    virtual void window_show(const Window&) = 0;        // posted
    virtual void window_hide(const Window&) = 0;        // posted
    virtual void window_set_focus(const Window&) = 0;   // posted
    virtual void window_close(const Window&) = 0;       // posted (always)
    virtual bool window_is_visible(const Window&) = 0;  // waits; failure counts as false
    virtual Result<Window> create_window(const WindowSettings&) = 0;  // waits
    virtual void prevent_close(WindowEvent& event) = 0;  // inside the window-event hook

    virtual Status emit_all(std::string_view event, std::string_view payload_json) = 0;
    virtual Status emit_to_window(std::string_view label, std::string_view event,
                                  std::string_view payload_json) = 0;

    virtual std::optional<TrayIcon> tray_by_id(std::string_view id) = 0;
    virtual Status tray_set_title(const TrayIcon&, std::string_view title) = 0;  // waits
    virtual Result<MenuEntry> create_menu_item(std::string_view id, std::string_view text,
                                               bool enabled, std::string_view accelerator) = 0;
    virtual Result<MenuEntry> create_separator() = 0;
    virtual Result<Menu> create_menu(std::vector<MenuEntry> entries) = 0;
    virtual Result<TrayIcon> create_tray_icon(TrayIconSettings settings) = 0;  // waits
    virtual Image default_window_icon() = 0;

    virtual void resolve_reply(CommandCall& call, std::string json) = 0;
    virtual void reject_reply(CommandCall& call, std::string error_text) = 0;

    // Ends the process at once with the code, without any shutdown.
    virtual void exit_process(int code) = 0;

    // The managed value registered with manage_state; always present once running.
    virtual std::shared_ptr<void> managed_state(std::type_index type) = 0;
};

// Cheap to copy, safe to use from any thread. The shell outlives every handle.
class ShellHandle {
public:
    ShellHandle() = default;
    explicit ShellHandle(Shell* s) : shell_(s) {}
    Shell* operator->() const { return shell_; }
    Shell& operator*() const { return *shell_; }
    explicit operator bool() const { return shell_ != nullptr; }

private:
    Shell* shell_ = nullptr;
};

template <class T>
T& state_lookup(ShellHandle app) {
    return *static_cast<T*>(app->managed_state(typeid(T)).get());
}

// Decodes member `key` of the call's argument object as an unsigned 32-bit JSON
// integer (no sign, fraction or exponent). The error text names the command and
// the key; the call is then to be rejected with it.
Result<std::uint32_t> decode_u32_arg(const CommandCall& call, std::string_view key);

// ---------------------------------------------------------------- assembly

// The plug-ins a backend offers, by name: notifications, opening addresses
// outside the program, the self-updater and message dialogs. The list is in
// the order the program registers them.
inline constexpr std::string_view kNotificationPlugin = "notification";
inline constexpr std::string_view kShellPlugin = "shell";
inline constexpr std::string_view kUpdaterPlugin = "updater";
inline constexpr std::string_view kDialogPlugin = "dialog";
inline constexpr std::string_view kPluginNames[] = {kNotificationPlugin, kShellPlugin,
                                                    kUpdaterPlugin, kDialogPlugin};

struct PluginSpec {
    std::string name;  // one of kPluginNames
};

using SetupHook = std::function<Status(ShellHandle)>;
using WindowEventHook = std::function<void(ShellHandle, const Window&, WindowEvent&)>;
using InvokeHandler = std::function<bool(ShellHandle, CommandCall&)>;

struct AppBuilder {
    std::vector<PluginSpec> plugins;
    std::shared_ptr<void> state;
    std::optional<std::type_index> state_type;
    SetupHook setup_hook;
    WindowEventHook window_event_hook;
    InvokeHandler invoke_handler;
};

inline AppBuilder default_builder() { return AppBuilder{}; }
inline void register_plugin(AppBuilder& b, PluginSpec p) { b.plugins.push_back(std::move(p)); }
template <class T>
void manage_state(AppBuilder& b, std::shared_ptr<T> value) {
    b.state = std::move(value);
    b.state_type = std::type_index(typeid(T));
}
inline void register_setup_hook(AppBuilder& b, SetupHook h) { b.setup_hook = std::move(h); }
inline void register_window_event_hook(AppBuilder& b, WindowEventHook h) {
    b.window_event_hook = std::move(h);
}
inline void register_invoke_handler(AppBuilder& b, InvokeHandler h) {
    b.invoke_handler = std::move(h);
}

struct AppContext;  // shell/app_context.h

// A backend builds the application from the builder and the context and runs
// its event loop on the calling thread. It returns only when building the
// application failed, with the error; setup failures are fatal inside it.
class Backend {
public:
    virtual ~Backend() = default;
    virtual Status run_app(AppBuilder builder, AppContext context) = 0;
};

}  // namespace shell

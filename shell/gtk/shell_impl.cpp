#include "shell/gtk/shell_impl.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/gtk/dispatch.h"
#include "shell/gtk/events.h"
#include "shell/gtk/tray.h"
#include "shell/gtk/window.h"

namespace shell::gtk {

namespace {

// The two questions the ticker waits for each second: a loop that does not
// answer within this time counts as a failed question.
constexpr std::chrono::milliseconds kQuestionTimeout{5000};

// How long an exiting process waits for its last bus messages to be written.
constexpr std::chrono::milliseconds kExitFlushLimit{2000};

// Writes out what the session connection still holds. Replies only wait in
// its writer thread's queue, and the tray menu server (on this same
// connection) queues its answer to a click before it delivers the click, so
// exiting from a menu handler without this drops the tray host's answer.
// Bounded: a bus that stops reading must not keep a quitting process alive.
void flush_before_exit(GDBusConnection* bus) {
    struct Flush {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
    };
    auto flush = std::make_shared<Flush>();
    // The thread holds the bus for as long as it writes.
    std::thread([bus = ref_object(bus), flush]() mutable {
        g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
        bus.reset();
        std::lock_guard lock(flush->mutex);
        flush->done = true;
        flush->done_cv.notify_all();
    }).detach();
    std::unique_lock lock(flush->mutex);
    flush->done_cv.wait_for(lock, kExitFlushLimit, [&] { return flush->done; });
}

}  // namespace

void GtkShell::on_main(std::function<void(App&)> fn) {
    std::weak_ptr<App> weak = app_.self;
    post([weak, fn = std::move(fn)] {
        if (auto app = weak.lock()) fn(*app);
    });
}

std::optional<Window> GtkShell::get_window(std::string_view label) {
    std::lock_guard lock(app_.registry_mutex);
    for (const Window& w : app_.registry) {
        if (w.label == label) return w;
    }
    return std::nullopt;
}

void GtkShell::window_show(const Window& window) {
    on_main([window](App& app) {
        if (WindowRecord* w = find_window(app, window)) show_window(*w);
    });
}

void GtkShell::window_hide(const Window& window) {
    on_main([window](App& app) {
        if (WindowRecord* w = find_window(app, window)) hide_window(*w);
    });
}

void GtkShell::window_set_focus(const Window& window) {
    on_main([window](App& app) {
        if (WindowRecord* w = find_window(app, window)) focus_window(*w);
    });
}

void GtkShell::window_close(const Window& window) {
    // Always queued: the caller may be the window's own page or hook, which
    // must not see its window destroyed under it.
    post_later([ref = WindowRef{app_.self, window}] {
        if (const HeldWindow w = find_window(ref)) request_close(*w);
    });
}

bool GtkShell::window_is_visible(const Window& window) {
    const auto answer = call_on_main<bool>(
        [ref = WindowRef{app_.self, window}] {
            const HeldWindow w = find_window(ref);
            return w && window_visible(*w);
        },
        kQuestionTimeout);
    return answer.value_or(false);
}

Result<Window> GtkShell::create_window(const WindowSettings& settings) {
    std::weak_ptr<App> weak = app_.self;
    auto answer = call_on_main<Result<Window>>([weak, settings]() -> Result<Window> {
        auto app = weak.lock();
        if (!app) return Result<Window>::error("the application is no longer running");
        return shell::gtk::create_window(*app, settings);
    });
    return std::move(*answer);
}

void GtkShell::prevent_close(WindowEvent& event) {
    if (event.kind == WindowEventKind::close_requested) event.close_prevented = true;
}

Status GtkShell::emit_all(std::string_view event, std::string_view payload_json) {
    if (auto st = check_event_name(event); !st) return st;
    on_main([event = std::string(event), payload = std::string(payload_json)](App& app) {
        deliver_event(app, event, payload, std::nullopt);
    });
    return ok_status();
}

Status GtkShell::emit_to_window(std::string_view label, std::string_view event,
                                std::string_view payload_json) {
    if (auto st = check_event_name(event); !st) return st;
    on_main([label = std::string(label), event = std::string(event),
             payload = std::string(payload_json)](App& app) {
        deliver_event(app, event, payload, label);
    });
    return ok_status();
}

std::optional<TrayIcon> GtkShell::tray_by_id(std::string_view id) {
    std::lock_guard lock(app_.tray_mutex);
    for (const TrayIcon& icon : app_.tray_icons) {
        if (icon.id == id) return icon;
    }
    return std::nullopt;
}

Status GtkShell::tray_set_title(const TrayIcon& icon, std::string_view title) {
    std::weak_ptr<App> weak = app_.self;
    auto answer = call_on_main<Status>(
        [weak, icon, title = std::string(title)]() -> Status {
            auto app = weak.lock();
            if (!app || !app->tray) return Status::error("the tray is not available");
            return app->tray->set_title(icon, title);
        },
        kQuestionTimeout);
    if (!answer) return Status::error("the main loop did not answer in time");
    return std::move(*answer);
}

Result<MenuEntry> GtkShell::create_menu_item(std::string_view id, std::string_view text,
                                             bool enabled, std::string_view accelerator) {
    if (id.empty()) return Result<MenuEntry>::error("a menu item needs an id");
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::item;
    entry.id = std::string(id);
    entry.text = std::string(text);
    entry.enabled = enabled;
    entry.accelerator = std::string(accelerator);
    return entry;
}

Result<MenuEntry> GtkShell::create_separator() {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::separator;
    return entry;
}

Result<Menu> GtkShell::create_menu(std::vector<MenuEntry> entries) {
    return Menu{std::move(entries)};
}

Result<TrayIcon> GtkShell::create_tray_icon(TrayIconSettings settings) {
    std::weak_ptr<App> weak = app_.self;
    auto answer = call_on_main<Result<TrayIcon>>([weak, settings]() -> Result<TrayIcon> {
        auto app = weak.lock();
        if (!app) return Result<TrayIcon>::error("the application is no longer running");
        return add_tray_icon(*app, settings);
    });
    return std::move(*answer);
}

Image GtkShell::default_window_icon() { return app_.context.default_window_icon; }

void GtkShell::resolve_reply(CommandCall& call, std::string json) {
    if (call.respond) call.respond(true, std::move(json));
}

void GtkShell::reject_reply(CommandCall& call, std::string error_text) {
    if (call.respond) call.respond(false, std::move(error_text));
}

void GtkShell::exit_process(int code) {
    if (app_.session_bus) flush_before_exit(app_.session_bus.get());
    _exit(code);
}

std::shared_ptr<void> GtkShell::managed_state(std::type_index type) {
    if (app_.builder.state_type && *app_.builder.state_type == type) return app_.builder.state;
    return nullptr;
}

Result<TrayIcon> add_tray_icon(App& app, TrayIconSettings settings) {
    if (!app.tray) return Result<TrayIcon>::error("the tray is not available");
    auto icon = app.tray->add(std::move(settings), app.handle());
    if (icon) {
        std::lock_guard lock(app.tray_mutex);
        app.tray_icons.push_back(icon.value());
    }
    return icon;
}

}  // namespace shell::gtk

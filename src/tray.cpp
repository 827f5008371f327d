/*
 * Sets up the tray and reacts to it. The ticker is started first, then a menu of show, toggle, a
 * separator and quit is built and attached to a tray icon with the id "main". The menu handler
 * shows the main window, flips running under the State lock, or exits the process. A left-button
 * click on the icon, on release, shows the main window.
 */
#include "src/tray.h"

#include <utility>
#include <vector>

#include "src/state.h"
#include "src/ticker.h"
#include "src/windows.h"

namespace verdalune {

shell::Status setup_tray(shell::ShellHandle app) {
    // The production starter; tests pass their own through setup_tray_with.
    return setup_tray_with(app, start_ticker_thread);
}

shell::Status setup_tray_with(shell::ShellHandle app, const TickerStarter& start_ticker) {
    // The ticker comes first, so the timer runs even when the tray fails.
    start_ticker(app);

    std::vector<shell::MenuEntry> entries;
    entries.push_back(VL_TRY(app->create_menu_item("show", "Show Verdalune", true, "")));
    entries.push_back(VL_TRY(app->create_menu_item("toggle", "Pause / Resume", true, "")));
    entries.push_back(VL_TRY(app->create_separator()));
    entries.push_back(VL_TRY(app->create_menu_item("quit", "Quit", true, "")));
    shell::Menu menu = VL_TRY(app->create_menu(std::move(entries)));

    shell::TrayIconSettings settings;
    settings.id = "main";
    settings.tooltip = "Verdalune";
    // The tray uses the application's default window icon.
    settings.icon = app->default_window_icon();
    settings.menu = std::move(menu);
    settings.on_menu = [](shell::ShellHandle h, const shell::MenuEvent& e) { on_tray_menu(h, e); };
    // The click callback receives no handle, so it captures app; the menu callback is given one.
    settings.on_icon_event = [app](const shell::TrayIcon& icon, const shell::TrayIconEvent& e) {
        on_tray_click(app, icon, e);
    };
    // The icon lives with the process; the handle is not needed.
    VL_TRY(app->create_tray_icon(std::move(settings)));
    return shell::ok_status();
}

void on_tray_menu(shell::ShellHandle app, const shell::MenuEvent& event) {
    if (event.id == "show") {
        show_and_focus(app, "main");
    } else if (event.id == "toggle") {
        // Unlike pause/start, the toggle leaves paused_at and the
        // acknowledgement times alone and sends no event.
        auto lock = shell::state_lookup<State>(app).lock();
        // Running always stops; a stopped timer resumes only in the work phase, so during a paused
        // break the toggle does nothing.
        if (lock->running) {
            lock->running = false;
        } else if (lock->phase == Phase::work) {
            lock->running = true;
        }
    } else if (event.id == "quit") {
        // Ends the process with status 0.
        app->exit_process(0);
    }
}

void on_tray_click(shell::ShellHandle app, const shell::TrayIcon& /*icon*/,
                   const shell::TrayIconEvent& event) {
    // Only the release of a left-button click counts, so presses and other buttons are ignored.
    if (event.kind == shell::TrayIconEvent::Kind::click &&
        event.button == shell::TrayIconEvent::Button::left &&
        event.state == shell::TrayIconEvent::ButtonState::released)
        show_and_focus(app, "main");
}

}  // namespace verdalune

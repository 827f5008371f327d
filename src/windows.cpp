/*
 * Builds the settings of the mini and eye-care windows and runs the core's window operations
 * through the shell handle. The close hook keeps "main" by hiding it, open_mini_window swaps
 * "main" for "mini" and reuses an existing "mini", and maybe_open_eye_window reads the session
 * count under the state lock before creating "eye".
 */
#include "src/windows.h"

namespace verdalune {

// A small frameless, transparent, topmost window kept off the taskbar at 20,20.
shell::WindowSettings mini_window_settings() {
    shell::WindowSettings w;
    w.label = "mini";
    w.url = "mini.html";
    w.title = "Verdalune";
    w.width = 200.0;
    w.height = 80.0;
    w.resizable = false;
    w.decorations = false;
    w.transparent = true;
    w.always_on_top = true;
    w.skip_taskbar = true;
    w.shadow = false;
    w.visible_on_all_workspaces = true;
    w.x = 20.0;
    w.y = 20.0;
    w.accept_first_mouse = true;
    return w;
}

shell::WindowSettings eye_window_settings() {
    shell::WindowSettings w;
    w.label = "eye";
    w.url = "eye.html";
    w.title = "Verdalune \u2014 Daily Eye Care";
    w.width = 480.0;
    w.height = 460.0;
    w.resizable = false;
    w.always_on_top = true;
    w.center = true;
    return w;
}

bool show_and_focus(shell::ShellHandle app, std::string_view label) {
    auto window = app->get_window(label);
    if (!window) return false;
    app->window_show(*window);
    app->window_set_focus(*window);
    return true;
}

void on_main_close(shell::ShellHandle app, const shell::Window& window, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEventKind::close_requested || window.label != "main") return;
    // Without preventing the close, the window would be gone when it is next shown.
    app->prevent_close(event);
    app->window_hide(window);
}

shell::Status open_mini_window(shell::ShellHandle app) {
    // Hidden first, so it stays hidden even when creating "mini" fails.
    if (auto main = app->get_window("main")) app->window_hide(*main);
    if (show_and_focus(app, "mini")) return shell::ok_status();
    // A new window is shown and focused by its settings; nothing more to do.
    VL_TRY(app->create_window(mini_window_settings()));
    return shell::ok_status();
}

void maybe_open_eye_window(shell::ShellHandle app, State& state) {
    std::uint32_t sessions = 0;
    {
        // The lock is released at the block's end, before any shell call.
        auto lock = state.lock();
        sessions = lock->daily_sessions;
    }
    // With eye_care_every at 3, a count of 3 or 6 opens the window, while 0 or 4 returns here.
    if (sessions == 0 || sessions % eye_care_every != 0) return;
    if (app->get_window("eye")) return;  // one at a time; not brought forward
    // A failure is not reported: the next qualifying break tries again.
    (void)app->create_window(eye_window_settings());
}

}  // namespace verdalune

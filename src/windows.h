// The windows the core handles: the close behaviour of "main", the mini
// window and the eye-care window.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/shell.h"
#include "src/state.h"

namespace verdalune {

// The eye-care window opens at a break when the day's sessions are a positive
// multiple of this.
inline constexpr std::uint32_t eye_care_every = 3;

shell::WindowSettings mini_window_settings();
shell::WindowSettings eye_window_settings();

// Shows and focuses the window with the label, when there is one; says
// whether there was.
bool show_and_focus(shell::ShellHandle app, std::string_view label);

// The window-event hook: a close request of "main" hides it instead.
void on_main_close(shell::ShellHandle app, const shell::Window& window, shell::WindowEvent& event);

// Hides "main" and shows "mini", creating it when absent. Fails only when the
// shell cannot create the window, with the shell's text; "main" stays hidden.
shell::Status open_mini_window(shell::ShellHandle app);

// Opens "eye" when the day's sessions call for it and none is open. Takes the
// lock itself: call it without holding it.
void maybe_open_eye_window(shell::ShellHandle app, State& state);

}  // namespace verdalune

// The tray icon with its menu, built by the setup hook, and its two handlers.
#pragma once

#include <functional>

#include "shell/shell.h"

namespace verdalune {

// The setup hook: starts the ticker thread, then builds the tray icon "main"
// with the menu. Returns the first error of a shell operation.
shell::Status setup_tray(shell::ShellHandle app);

// The same with the ticker's start replaced, for tests.
using TickerStarter = std::function<void(shell::ShellHandle)>;
shell::Status setup_tray_with(shell::ShellHandle app, const TickerStarter& start_ticker);

void on_tray_menu(shell::ShellHandle app, const shell::MenuEvent& event);
void on_tray_click(shell::ShellHandle app, const shell::TrayIcon& icon,
                   const shell::TrayIconEvent& event);

}  // namespace verdalune

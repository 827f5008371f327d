// Start-up: assembles the application on the shell and runs it.
#pragma once

#include "shell/shell.h"

namespace verdalune {

// The program's entry: runs the application on the GTK backend.
void app_main();

// Registers the plug-ins, the managed state and the three hooks, builds the
// context on its own thread and hands everything to the backend.
void run(shell::Backend& backend);

}  // namespace verdalune

// Start-up: assembles the application on the shell and runs it.
#pragma once

#include <functional>

#include "shell/app_context.h"
#include "shell/assets.h"
#include "shell/shell.h"
#include "src/clock.h"

namespace verdalune {

// The program's entry: runs the application on the GTK backend.
void app_main();

// Registers the plug-ins, the managed state and the three hooks, builds the
// context on its own thread and hands everything to the backend. Returns only
// when the backend's run_app returns success (a test backend does); its
// failure and the context's are fatal.
void run(shell::Backend& backend);

// The same with the State's clock and the context's assets and builder
// replaced, for tests. The builder runs on the context thread.
using ContextBuilder = std::function<shell::Result<shell::AppContext>(shell::AssetStore)>;
void run(shell::Backend& backend, Clock& clock, shell::AssetStore assets, ContextBuilder build);

// Runs `build` on a new thread with an 8 MiB stack, waits for it and returns
// its context. A failure to create the thread is fatal; a failure of `build`
// writes one line on the standard error stream and ends the process with 101.
shell::AppContext build_context_on_thread(shell::AssetStore assets, ContextBuilder build);

}  // namespace verdalune

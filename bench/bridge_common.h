// Pieces shared by the shell's benchmark programs: a display when there is
// none, a small application of our backend with in-memory pages, a main loop
// pump and page script evaluation.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/app.h"

namespace verdalune::bench {

// Re-runs the program under xvfb-run and dbus-run-session when there is no
// display; otherwise initialises GTK. Returns false when neither works.
bool ensure_display(int& argc, char**& argv);

bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds bound);

// An application of the GTK backend serving these files (key -> bytes).
std::shared_ptr<shell::gtk::App> make_app(std::vector<std::pair<std::string, std::string>> files,
                                          shell::InvokeHandler handler);

// Creates a window and waits for its page and bridge.
bool open_window(shell::gtk::App& app, const std::string& label, const std::string& page, int width,
                 int height);

// Runs an async function body in the page; JSON.stringify of its result.
std::optional<std::string> run_js(WebKitWebView* view, const std::string& body,
                                  std::chrono::milliseconds bound = std::chrono::seconds(120));

}  // namespace verdalune::bench

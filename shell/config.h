// The shell's configuration record: what the application declares about its
// windows, tray icon, build, bundle and plug-ins. Filled from compiled-in
// constants by the context builder; read by the backend at start-up.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace shell {

// One declared window. The context builder fills every key; `settings()`
// gives what the backend applies when it creates the window.
struct WindowConfig {
    // TODO(context): all 57 window keys with their values or defaults.
    WindowSettings settings;
    bool create = true;
};

struct TrayIconConfig {
    std::string id = "main";
    std::string icon_path;
    bool icon_as_template = false;
    bool menu_on_left_click_unused = false;  // stored, read by nothing
    bool menu_on_left_click = true;          // the flag the backend reads
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
};

struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::optional<TrayIconConfig> tray_icon;
    // Plug-in name -> its settings as JSON text.
    std::map<std::string, std::string> plugins;
};

}  // namespace shell

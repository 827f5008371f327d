// The shell's configuration record: what the application declares about its
// windows, tray icon, build, bundle and plug-ins. Filled from compiled-in
// constants by the context builder; read by the backend at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace shell {

struct LogicalPosition {
    double x = 0.0;
    double y = 0.0;
};

// Margin kept free when a window must not overflow its monitor.
struct OverflowMargin {
    double width = 0.0;
    double height = 0.0;
};

enum class TitleBarStyle { visible, transparent, overlay };
enum class ScrollBarStyle { default_style, fluent_overlay };
enum class WindowTheme { light, dark };

// One declared window: every key the shell knows, at its value or the shell's
// default. `settings` holds the keys the backend applies when it creates the
// window (label, url, title, size, position and the window switches); the
// remaining keys are kept beside it.
struct WindowConfig {
    WindowSettings settings;
    bool create = true;

    // Switches, on by default.
    bool drag_drop_enabled = true;
    bool focusable = true;
    bool allow_link_preview = true;

    // Switches, off by default.
    bool content_protected = false;
    bool hidden_title = false;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    bool javascript_disabled = false;
    bool disable_input_accessory_view = false;

    // Unset by default.
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<OverflowMargin> prevent_overflow;
    std::optional<std::string> user_agent;
    std::optional<std::string> window_classname;
    std::optional<WindowTheme> theme;
    std::optional<LogicalPosition> traffic_light_position;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    std::optional<std::string> window_effects;  // JSON text
    std::optional<std::string> parent;          // label of the parent window
    std::optional<std::string> proxy_url;
    std::optional<bool> devtools;
    std::optional<std::string> background_color;  // "#rrggbbaa"
    std::optional<bool> background_throttling;
    std::optional<std::string> data_directory;
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;

    // Styles.
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::default_style;
};

// The declared tray icon. The three flags are stored in this order: the
// template mark, a left-click flag that nothing reads, and the left-click flag
// the backend reads to open the menu on a left click.
struct TrayIconConfig {
    std::string id = "main";
    std::string icon_path;
    bool icon_as_template = false;
    bool menu_on_left_click_unused = false;  // stored, read by nothing
    bool menu_on_left_click = true;          // the flag the backend reads
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
};

struct AssetProtocolConfig {
    bool enabled = false;
    std::vector<std::string> scope;
};

enum class PagePattern { plain, isolation };

// Security settings of the app section; all at the shell's defaults here.
struct SecurityConfig {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    std::map<std::string, std::string> headers;  // extra HTTP response headers
    std::vector<std::string> capabilities;       // inline capability names
    bool keep_page_csp_unmodified = false;
    AssetProtocolConfig asset_protocol;
    PagePattern pattern = PagePattern::plain;
    bool freeze_prototype = false;
};

// The app section's settings besides its window list (kept as Config::windows).
struct AppConfig {
    SecurityConfig security;
    // Offer the shell's and the plug-ins' page APIs to pages as globals.
    bool global_page_api = false;
    // Two switches the backend may consult.
    bool prefer_x11 = false;
    bool devtools_in_release = false;
};

// An absolute URL as its parts, parsed when the context is built.
struct ParsedUrl {
    std::string text;  // as written
    std::string scheme;
    std::string host;
    int port = -1;  // -1: the scheme's default
    std::string path;
};

struct BuildConfig {
    std::optional<ParsedUrl> dev_url;
    std::optional<std::string> frontend_dist;
    std::optional<std::string> runner;
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
    std::optional<std::string> before_bundle_command;
    std::vector<std::string> features;
    bool remove_unused_commands = false;
};

struct BundleConfig {
    bool active = false;
    std::string targets = "all";
    std::vector<std::string> icons;  // packaging icons, in order
    std::vector<std::string> resources;
    std::optional<std::string> copyright;
    std::optional<std::string> category;
    std::optional<std::string> short_description;
    std::optional<std::string> long_description;
};

struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
    std::vector<WindowConfig> windows;  // the app section's window list
    std::optional<TrayIconConfig> tray_icon;
    AppConfig app;
    BuildConfig build;
    BundleConfig bundle;
    // Plug-in name -> its settings as JSON text.
    std::map<std::string, std::string> plugins;
};

}  // namespace shell

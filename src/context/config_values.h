// The compiled-in configuration and package information, and the two parses
// they need.
#pragma once

#include <string_view>

#include "shell/app_context.h"
#include "shell/config.h"
#include "shell/shell.h"

namespace verdalune {

inline constexpr std::string_view kProductName = "Verdalune";
inline constexpr std::string_view kVersionText = "0.1.0-beta";
inline constexpr std::string_view kIdentifier = "app.verdalune";
inline constexpr std::string_view kDevUrl = "http://localhost:1420/";
inline constexpr std::string_view kDescription = "Verdalune — Timer for eyes · posture";
inline constexpr std::string_view kUpdaterEndpoint =
    "https://github.com/verdalune-hq/timer/releases/latest/download/latest.json";
// Base64 of the two-line minisign public key text (src/context/updater_key.pub).
inline constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNEJFMDVDRDdCNDA0QjUzMwpSV1F6dFFTMDExemdTOE"
    "pia0xh"
    "bDliSHh6c05BdnM5dUY2ckxBUEYwQkcrQW9QR2xxNWtnRkVLYwo=";

shell::WindowConfig main_window_config();
shell::TrayIconConfig tray_icon_config();
shell::BundleConfig bundle_config();
// Plug-in name -> JSON settings: "shell" then "updater".
std::map<std::string, std::string> plugin_settings();

// An absolute URL by GLib's parser; the error is the parser's description.
shell::Result<shell::ParsedUrl> parse_absolute_url(std::string_view text);

}  // namespace verdalune

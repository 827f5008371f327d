// Everything the shell needs to know about the application, compiled in and
// handed to Backend::run_app once at start-up.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/access.h"
#include "shell/assets.h"
#include "shell/config.h"
#include "shell/semver.h"
#include "shell/shell.h"

namespace shell {

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view short_name;
};

struct AppContext {
    Config config;
    PackageInfo package_info;
    RuntimeAuthority authority;
    std::optional<Image> app_icon;
    Image default_window_icon;
    Image tray_icon_image;
    std::shared_ptr<const AssetStore> assets;
    std::vector<std::string_view> global_page_scripts;
};

}  // namespace shell

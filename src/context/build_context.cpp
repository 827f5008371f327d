/*
 * Assembles the application context from compiled-in constants: configuration, package
 * information, the permission authority, icons, assets and page scripts. The three fallible steps
 * are the development URL, the version text and the capability grants, taken in that order. The
 * first failure returns at once with its text wrapped by unwrap_failure, so no partly built
 * context is returned. build_context feeds the compiled-in texts to build_context_from, and
 * context_thread_body only forwards to build_context.
 */
#include "src/context/build_context.h"

#include <memory>

#include "src/context/catalogue.h"
#include "src/context/config_values.h"
#include "src/context/embedded.h"
#include "src/context/grants.h"

namespace verdalune {

namespace {

// Prefixes the parser's description with one fixed text, so every failing step reports in the same
// form.
std::string unwrap_failure(const std::string& description) {
    return "called `Result::unwrap()` on an `Err` value: " + description;
}

}  // namespace

shell::Result<shell::AppContext> build_context_from(shell::AssetStore assets,
                                                    ParsedConstants constants) {
    using R = shell::Result<shell::AppContext>;
    shell::Config config;

    // Top-level texts, the window list, the tray icon.
    config.product_name = std::string(kProductName);
    config.version = std::string(constants.version_text);
    config.identifier = std::string(kIdentifier);
    config.windows.push_back(main_window_config());
    config.tray_icon = tray_icon_config();
    config.app.global_page_api = true;
    config.app.prefer_x11 = true;
    config.app.devtools_in_release = false;

    // Build section: the development address must parse.
    auto dev_url = parse_absolute_url(constants.dev_url);
    if (!dev_url) return R::error(unwrap_failure(dev_url.error_text()));
    config.build.dev_url = std::move(dev_url.value());
    config.build.frontend_dist = "../dist";

    config.bundle = bundle_config();
    config.plugins = plugin_settings();

    // The asset store is moved into a shared, read-only box, so the context holds it without
    // copying the assets again.
    auto asset_box = std::make_shared<const shell::AssetStore>(std::move(assets));

    shell::PackageInfo package_info;
    package_info.name = std::string(kProductName);
    {
        // The version is parsed from its own string copy; a malformed text ends the build here
        // with the parser's error.
        const std::string version_text(constants.version_text);
        auto version = shell::parse_semver(version_text);
        if (!version) return R::error(unwrap_failure(version.error_text()));
        package_info.version = std::move(version.value());
    }
    package_info.authors = kProductName;
    package_info.description = kDescription;
    package_info.short_name = "verdalune";

    // resolve_capability reads the manifests before they are moved into the authority, so these
    // two steps must stay in this order.
    shell::PermissionManifests manifests = permission_manifests();
    auto grants = resolve_capability(manifests, page_grants());
    if (!grants) return R::error(unwrap_failure(grants.error_text()));
    shell::RuntimeAuthority authority =
        shell::build_runtime_authority(std::move(manifests), std::move(grants.value()));

    shell::AppContext context;
    context.config = std::move(config);
    context.package_info = std::move(package_info);
    context.authority = std::move(authority);
    context.app_icon = std::nullopt;
    // Icons are compiled-in RGBA bytes with square sizes: 32 for the window and 22 for the tray.
    context.default_window_icon = {embedded::kWindowIconRgba, embedded::kWindowIconSize,
                                   embedded::kWindowIconSize};
    context.tray_icon_image = {embedded::kTrayIconRgba, embedded::kTrayIconSize,
                               embedded::kTrayIconSize};
    context.assets = std::move(asset_box);
    // All page scripts are copied into the context in their compiled-in order.
    context.global_page_scripts.assign(std::begin(embedded::kPageScripts),
                                       std::end(embedded::kPageScripts));
    return context;
}

shell::Result<shell::AppContext> build_context(shell::AssetStore assets) {
    return build_context_from(std::move(assets), ParsedConstants{kVersionText, kDevUrl});
}

shell::Result<shell::AppContext> context_thread_body(shell::AssetStore assets) {
    return build_context(std::move(assets));
}

}  // namespace verdalune

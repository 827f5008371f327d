/*
 * Fills in the fixed window, tray, bundle and plug-in settings from literals and the product
 * constants, and parses absolute URLs with GLib. Each builder starts from a default-constructed
 * value and sets only the fields named here.
 */
#include "src/context/config_values.h"

#include <glib.h>

#include <memory>

namespace verdalune {

shell::WindowConfig main_window_config() {
    shell::WindowConfig w;
    w.settings.label = "main";
    w.settings.url = "index.html";
    w.settings.title = std::string(kProductName);
    w.settings.width = 420.0;
    w.settings.height = 600.0;
    w.settings.center = true;
    w.settings.resizable = false;
    w.settings.always_on_top = true;
    w.settings.accept_first_mouse = true;
    w.create = true;
    return w;
}

shell::TrayIconConfig tray_icon_config() {
    shell::TrayIconConfig t;
    t.id = "main";
    t.icon_path = "icons/tray_22x22.png";
    t.icon_as_template = true;
    t.menu_on_left_click_unused = false;
    t.menu_on_left_click = true;
    t.tooltip = std::string(kProductName);
    t.title = std::nullopt;
    return t;
}

shell::BundleConfig bundle_config() {
    shell::BundleConfig b;
    b.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
               "icons/icon.ico"};
    return b;
}

std::map<std::string, std::string> plugin_settings() {
    std::map<std::string, std::string> plugins;
    // std::map orders its keys, so "shell" comes before "updater" by sort order and not by
    // insertion.
    plugins.emplace("shell", R"({"open":true})");
    plugins.emplace("updater", R"({"endpoints":[")" + std::string(kUpdaterEndpoint) +
                                   R"("],"pubkey":")" + std::string(kUpdaterPubkey) + R"("})");
    return plugins;
}

shell::Result<shell::ParsedUrl> parse_absolute_url(std::string_view text) {
    using R = shell::Result<shell::ParsedUrl>;
    // The text is refused before parsing because c_str would cut it at the NUL, and GLib would see
    // only the part before it.
    if (text.find('\0') != std::string_view::npos) return R::error("URL contains a NUL byte");
    const std::string copy(text);
    GError* error = nullptr;
    // The unique_ptr frees the parsed URI with g_uri_unref on every path out.
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
        g_uri_parse(copy.c_str(), G_URI_FLAGS_NONE, &error), &g_uri_unref);
    if (!uri) {
        // When GLib gives no error object, the fixed text "invalid URL" is used; the error is
        // cleared either way.
        std::string message = error ? error->message : "invalid URL";
        g_clear_error(&error);
        return R::error(message);
    }
    shell::ParsedUrl url;
    url.text = copy;
    url.scheme = g_uri_get_scheme(uri.get());
    // The host may be absent, so it is copied only when present.
    if (const char* host = g_uri_get_host(uri.get())) url.host = host;
    // GLib reports -1 when the URL gives no port.
    url.port = g_uri_get_port(uri.get());
    url.path = g_uri_get_path(uri.get());
    return url;
}

}  // namespace verdalune

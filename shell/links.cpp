#include "shell/links.h"

#include <glib.h>

#include <algorithm>
#include <string>

namespace shell {

namespace {

// GUri keeps whatever stands between "//" and the path as the host, even
// text with spaces, which a desktop handler would then be asked to open.
bool plausible_host(std::string_view host) {
    if (host.empty()) return false;
    return std::ranges::none_of(host, [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c <= 0x20 || c == 0x7F ||
               std::string_view("\"<>\\^`{|}%").find(ch) != std::string_view::npos;
    });
}

}  // namespace

bool opens_outside(std::string_view address, std::span<const std::string_view> schemes) {
    // A NUL would end the address early for GLib and the handler alike.
    if (address.find('\0') != std::string_view::npos) return false;
    GUri* parsed = g_uri_parse(std::string(address).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    gchar* lower = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
    const std::string scheme = lower;
    g_free(lower);
    bool ok = false;
    if (std::ranges::find(schemes, scheme) != schemes.end()) {
        if (scheme == "http" || scheme == "https") {
            const char* host = g_uri_get_host(parsed);
            ok = host && plausible_host(host);
        } else {
            ok = *g_uri_get_path(parsed) != '\0';
        }
    }
    g_uri_unref(parsed);
    return ok;
}

}  // namespace shell

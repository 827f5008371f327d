#include "shell/links.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>

namespace shell {

namespace {

// Owners of what GLib hands out here; this layer knows nothing of the
// toolkit backend and its owners.
struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
struct CharsFree {
    void operator()(gchar* text) const { g_free(text); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;
using CharsPtr = std::unique_ptr<gchar, CharsFree>;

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
    const UriPtr parsed(g_uri_parse(std::string(address).c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!parsed) return false;
    const std::string scheme = CharsPtr(g_ascii_strdown(g_uri_get_scheme(parsed.get()), -1)).get();
    if (std::ranges::find(schemes, scheme) == schemes.end()) return false;
    if (scheme == "http" || scheme == "https") {
        const char* host = g_uri_get_host(parsed.get());
        return host && plausible_host(host);
    }
    return *g_uri_get_path(parsed.get()) != '\0';
}

}  // namespace shell

// GLib's UTF-8 repair: the reference the text module's repair is checked
// against, in the unit tests and the bridge's fuzz target.
#pragma once

#include <glib.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace verdalune::testkit {

// g_utf8_make_valid given a length, which turns NUL into U+FFFD too; with
// keep_nul each NUL stays, as a JSON literal carries it.
inline std::string glib_repair(std::string_view bytes, bool keep_nul) {
    std::string out;
    while (true) {
        const std::size_t nul = keep_nul ? bytes.find('\0') : std::string_view::npos;
        const std::string_view piece = bytes.substr(0, nul);
        gchar* fixed = g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size()));
        out += fixed;
        g_free(fixed);
        if (nul == std::string_view::npos) return out;
        out += '\0';
        bytes.remove_prefix(nul + 1);
    }
}

}  // namespace verdalune::testkit

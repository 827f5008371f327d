/*
 * Writes JSON text by hand: json_quote repairs invalid UTF-8 and then escapes quotes, backslashes
 * and control bytes, and reply_envelope either wraps a ready JSON value or quotes an error text.
 */
#include "shell/gtk/json_text.h"

#include <glib.h>

namespace shell::gtk {

std::string json_quote(std::string_view text) {
    std::string valid;
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        // Bad sequences are replaced; text is then pointed at the repaired copy, which `valid`
        // keeps alive for the loop.
        gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        valid = fixed;
        g_free(fixed);
        text = valid;
    }
    std::string out;
    // Room for the text and its two quotes; each escape grows the string further.
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (u < 0x20) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out.push_back(hex[u >> 4]);
                    out.push_back(hex[u & 0xf]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string reply_envelope(bool ok, std::string_view body) {
    if (ok) {
        std::string out = "{\"ok\":";
        // The body is put in unchecked, so the caller must pass valid JSON; an empty body stands
        // for null.
        out += body.empty() ? std::string_view("null") : body;
        out += '}';
        return out;
    }
    // The error text is always quoted, so any text gives a well-formed envelope.
    return "{\"err\":" + json_quote(body) + "}";
}

}  // namespace shell::gtk

#include "shell/json_string.h"

#include <cstdint>

namespace shell {

namespace {

// Reads four hex digits of either case at s[i] into out and advances i past each one it reads, so
// "00e9" gives 0xE9. On a non-hex byte, i is already past that byte and out holds a partial value.
bool hex4(std::string_view s, std::size_t& i, std::uint32_t& out) {
    // Needs i <= s.size(); when fewer than four bytes are left it fails without moving i.
    if (s.size() - i < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
        const char c = s[i++];
        out <<= 4;
        if (c >= '0' && c <= '9')
            out |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            out |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            out |= static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

// Chooses one to four bytes by the range of cp; e.g. 0xE9 is below 0x800, so it becomes 0xC3 0xA9.
// The caller never passes more than 0x10FFFF, the largest value a surrogate pair decodes to.
void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

bool read_json_string(std::string_view s, std::size_t& i, std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    while (i < s.size()) {
        // Read as unsigned so that bytes 0x80 and above pass the control check below and are
        // copied raw.
        const auto c = static_cast<unsigned char>(s[i++]);
        if (c == '"') return true;
        // A control byte below 0x20 may appear only in escaped form, never raw.
        if (c < 0x20) return false;
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        // A backslash as the last byte leaves the escape unfinished.
        if (i >= s.size()) return false;
        switch (s[i++]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!hex4(s, i, cp)) return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // lone trailing surrogate
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (s.size() - i < 2 || s[i] != '\\' || s[i + 1] != 'u') return false;
                    i += 2;
                    if (!hex4(s, i, low) || low < 0xDC00 || low > 0xDFFF) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                put_utf8(out, cp);
                break;
            }
            // Any other escaped character, such as \x or \', is refused.
            default:
                return false;
        }
    }
    // The text ended before a closing quote.
    return false;
}

}  // namespace shell

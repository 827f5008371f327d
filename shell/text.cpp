/*
 * Makes byte strings valid UTF-8 and writes them as JSON string literals. sequence_length is the
 * single test of well-formedness: it checks the lead byte and each continuation byte's range
 * through continuation. copy_sequence uses it to copy one sequence, or to emit U+FFFD for one bad
 * byte and step past it. valid_utf8 and write_json_string both walk their input through
 * copy_sequence, so they replace the same bytes. is_valid_utf8 uses the same NUL rule as
 * valid_utf8.
 */
#include "shell/text.h"

#include <cstddef>

namespace shell {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// True when byte i exists and lies in [lo, hi]; a sequence cut off by the end of the text fails
// here.
bool continuation(std::string_view s, std::size_t i, unsigned char lo = 0x80,
                  unsigned char hi = 0xBF) {
    if (i >= s.size()) return false;
    const auto b = static_cast<unsigned char>(s[i]);
    return b >= lo && b <= hi;
}

// The length of the well-formed UTF-8 sequence that starts at s[i], or 0.
// The second byte's range rules out overlong forms, the surrogates
// U+D800..U+DFFF and everything above U+10FFFF.
std::size_t sequence_length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return 1;
    // C0 and C1 are left out because they could only encode code points below 0x80.
    if (b >= 0xC2 && b <= 0xDF) return continuation(s, i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        // E0 needs a second byte of at least A0, which rules out overlong forms. ED allows at most
        // 9F, which keeps out surrogates, so ED A0 80 (U+D800) gives 0.
        const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
        return continuation(s, i + 1, lo, hi) && continuation(s, i + 2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // F0 needs at least 90 (no overlong forms), and F4 allows at most 8F (nothing above
        // U+10FFFF).
        const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
        return continuation(s, i + 1, lo, hi) && continuation(s, i + 2) && continuation(s, i + 3)
                   ? 4
                   : 0;
    }
    return 0;  // a continuation byte, C0, C1 or F5..FF
}

// Appends the sequence at s[i], or U+FFFD for its first byte when it is not
// well formed; gives the index after what was used.
std::size_t copy_sequence(std::string& out, std::string_view s, std::size_t i) {
    const std::size_t n = sequence_length(s, i);
    // Only the first byte is replaced and skipped. E.g. E2 82 followed by 'a' gives U+FFFD, then
    // U+FFFD again for the lone 82, then 'a'.
    if (n == 0) {
        out += kReplacement;
        return i + 1;
    }
    out.append(s.substr(i, n));
    return i + n;
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // sequence_length returns 1 for NUL, so NUL must be caught here before it would be copied.
        if (bytes[i] == '\0') {
            out += kReplacement;
            ++i;
        } else {
            i = copy_sequence(out, bytes, i);
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // NUL counts as invalid, matching valid_utf8's replacement of it.
        const std::size_t n = bytes[i] == '\0' ? 0 : sequence_length(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void write_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes at 0x80 and above go through copy_sequence, so an ill-formed one becomes U+FFFD;
        // lower bytes are handled one at a time.
        if (c >= 0x80) {
            i = copy_sequence(out, text, i);
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);  // DEL too
                }
        }
    }
    out += '"';
}

std::string json_quote(std::string_view text) {
    std::string out;
    // Two extra bytes for the quotes; escapes and replacements can still make it grow.
    out.reserve(text.size() + 2);
    write_json_string(out, text);
    return out;
}

}  // namespace shell

// A small strict JSON reader for checking what the shell writes: whether a
// text is one well-formed JSON value, and the decoded bytes of a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace verdalune::fuzz {

// Walks the borrowed view s_ with one index i_: each private step consumes what it accepts and
// returns false at the first mismatch, leaving i_ there; i_ is never reset, so each reader answers
// one question.
class JsonReader {
public:
    // Only a view is kept, so the text must outlive the reader.
    explicit JsonReader(std::string_view text) : s_(text) {}

    // The whole text is one value with nothing but white space around it.
    bool whole_value() {
        ws();
        if (!value(0)) return false;
        ws();
        // Anything left over fails the whole text: for "1 2" the value stops before "2" and i_ is
        // not at the end.
        return i_ == s_.size();
    }

    // The whole text is one JSON string; its decoded UTF-8 bytes.
    std::optional<std::string> whole_string() {
        std::string out;
        ws();
        // Unlike value(), this passes an output so escapes are decoded, and a text holding any
        // other kind of value is refused.
        if (!string(&out)) return std::nullopt;
        ws();
        if (i_ != s_.size()) return std::nullopt;
        return out;
    }

private:
    void ws() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    bool eat(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool lit(std::string_view w) {
        // The substring is clipped at the end of the text, so a cut-off word such as "tru"
        // compares unequal instead of reading past it.
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    bool digits() {
        const std::size_t start = i_;
        while (i_ < s_.size() && digit(s_[i_])) ++i_;
        return i_ > start;
    }
    // Accepts an optional minus, an integer part, an optional fraction and an optional exponent; a
    // leading '+' or a bare '-' fails.
    bool number() {
        eat('-');
        // A leading zero takes no further digits: in "012" the number ends after "0" and the
        // caller then fails on "1".
        if (eat('0')) {
        } else if (!digits()) {
            return false;
        }
        // A point must be followed by at least one digit, so "1." fails.
        if (eat('.') && !digits()) return false;
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (!eat('+')) eat('-');
            if (!digits()) return false;
        }
        return true;
    }
    // Encodes a code point as one to four UTF-8 bytes; for U+00E9 the second branch gives 0xC3
    // then 0xA9.
    static void put_utf8(std::string* out, std::uint32_t cp) {
        if (cp < 0x80) {
            *out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            *out += static_cast<char>(0xC0 | (cp >> 6));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *out += static_cast<char>(0xE0 | (cp >> 12));
            *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | (cp >> 18));
            *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool hex4(std::uint32_t* v) {
        if (s_.size() - i_ < 4) return false;
        *v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            *v <<= 4;
            if (digit(c))
                *v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                *v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                *v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    bool string(std::string* out) {
        if (!eat('"')) return false;
        while (i_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"') return true;
            // The unsigned cast keeps bytes from 0x80 up out of this test, so they are copied
            // through unchecked while raw control characters are refused.
            if (c < 0x20) return false;
            if (c != '\\') {
                // A null out means validate only, as value() does for keys and string values.
                if (out) *out += static_cast<char>(c);
                continue;
            }
            if (i_ >= s_.size()) return false;
            const char e = s_[i_++];
            char plain = 0;
            switch (e) {
                case '"':
                    plain = '"';
                    break;
                case '\\':
                    plain = '\\';
                    break;
                case '/':
                    plain = '/';
                    break;
                case 'b':
                    plain = '\b';
                    break;
                case 'f':
                    plain = '\f';
                    break;
                case 'n':
                    plain = '\n';
                    break;
                case 'r':
                    plain = '\r';
                    break;
                case 't':
                    plain = '\t';
                    break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!hex4(&cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (!eat('\\') || !eat('u') || !hex4(&low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        // A low surrogate on its own is refused.
                        return false;
                    }
                    if (out) put_utf8(out, cp);
                    // The decoded bytes are already written, so this skips the single-character
                    // append below.
                    continue;
                }
                default:
                    return false;
            }
            if (out) *out += plain;
        }
        return false;
    }
    bool value(int depth) {
        // Caps recursion: a value more than 200 levels below the top is refused even if well
        // formed.
        if (depth > 200) return false;
        ws();
        if (i_ >= s_.size()) return false;
        switch (s_[i_]) {
            case '{': {
                ++i_;
                ws();
                if (eat('}')) return true;
                for (;;) {
                    ws();
                    // Keys are checked but not kept, so a repeated key is not noticed.
                    if (!string(nullptr)) return false;
                    ws();
                    if (!eat(':') || !value(depth + 1)) return false;
                    ws();
                    if (eat('}')) return true;
                    // After a comma the loop expects another key, so a trailing comma as in
                    // {"a":1,} fails.
                    if (!eat(',')) return false;
                }
            }
            case '[': {
                ++i_;
                ws();
                if (eat(']')) return true;
                for (;;) {
                    if (!value(depth + 1)) return false;
                    ws();
                    if (eat(']')) return true;
                    // After a comma another value is required, so "[1,]" fails when number() meets
                    // ']'.
                    if (!eat(',')) return false;
                }
            }
            case '"':
                return string(nullptr);
            case 't':
                return lit("true");
            case 'f':
                return lit("false");
            case 'n':
                return lit("null");
            default:
                // Any other leading character goes to number(), which fails unless it begins a
                // number.
                return number();
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// Uses a fresh reader, so one call checks one whole text.
inline bool is_json(std::string_view text) { return JsonReader(text).whole_value(); }

}  // namespace verdalune::fuzz

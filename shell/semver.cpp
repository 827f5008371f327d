/*
 * Parses Semantic Versioning text into a SemVer and orders two versions by precedence.
 * parse_semver reads the three numeric core parts with read_number, then an optional pre-release
 * after '-' and optional build metadata after '+' with read_identifiers. All of these share one
 * position that each reader advances, and the first error found becomes the Result's text.
 * compare_precedence compares the core numbers first. It then splits the pre-release strings at
 * dots and orders them identifier by identifier with compare_identifier. Build metadata is stored
 * but never compared.
 */
#include "shell/semver.h"

#include <vector>

namespace shell {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Identifier bytes are ASCII letters, digits and hyphen only.
bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
    for (char c : s) {
        if (!is_digit(c)) return false;
    }
    return true;
}

// Names a byte for an error message: control bytes and those at 0x7F or above in hex, e.g. 0xC3 as
// "byte 0xc3", any other as "character 'x'".
std::string describe(char c) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
        static constexpr char kHex[] = "0123456789abcdef";
        const auto b = static_cast<unsigned char>(c);
        return std::string("byte 0x") + kHex[b >> 4] + kHex[b & 15];
    }
    return std::string("character '") + c + "'";
}

// Reads one numeric core part at `pos`; no leading zero, no overflow.
std::optional<std::string> read_number(std::string_view text, std::size_t& pos,
                                       std::string_view what, std::uint64_t& value) {
    // Fails on end of input or on a non-digit before the first digit, so an empty part is refused.
    if (pos >= text.size()) return "unexpected end of input while parsing " + std::string(what);
    if (!is_digit(text[pos])) {
        return "unexpected " + describe(text[pos]) + " while parsing " + std::string(what);
    }
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        const std::uint64_t d = static_cast<std::uint64_t>(text[pos] - '0');
        // Checks before multiplying that value * 10 + d still fits. E.g. value 1844674407370955161
        // with d 6: (UINT64_MAX - 6) / 10 is 1844674407370955160, so the digit is refused, while d
        // 5 passes and gives UINT64_MAX exactly.
        if (value > (UINT64_MAX - d) / 10) return "value of " + std::string(what) + " is too large";
        value = value * 10 + d;
        ++pos;
    }
    // Checked only after all digits are read, so "0" is accepted and "01" refused.
    if (text[start] == '0' && pos - start > 1) {
        return "invalid leading zero in " + std::string(what);
    }
    return std::nullopt;
}

// Reads dot-separated identifiers up to the byte `stop` or the end of the
// text (stop -1: only the end).
std::optional<std::string> read_identifiers(std::string_view text, std::size_t& pos, int stop,
                                            bool numeric_rules, std::string_view what,
                                            std::string& out) {
    // out is assigned only on success, with the whole dotted run from here to where reading
    // stopped, e.g. "alpha.1" for "1.0.0-alpha.1+b".
    const std::size_t start = pos;
    // The byte is compared as unsigned, so a stop of -1 never matches; it is only called while pos
    // is inside the text.
    auto at_stop = [&] { return static_cast<unsigned char>(text[pos]) == stop; };
    for (;;) {
        const std::size_t ident_start = pos;
        while (pos < text.size() && is_ident_char(text[pos])) ++pos;
        const std::string_view ident = text.substr(ident_start, pos - ident_start);
        // An empty identifier comes from a separator with nothing after it, a doubled dot or a
        // stop right after a dot, as in "1.0.0-", "1.0.0-a..b" or "1.0.0-+b". Any other byte here
        // is not an identifier character.
        if (ident.empty()) {
            if (pos >= text.size()) return "empty identifier in " + std::string(what);
            if (text[pos] == '.' || at_stop()) {
                return "empty identifier in " + std::string(what);
            }
            return "unexpected " + describe(text[pos]) + " in " + std::string(what);
        }
        // Only the pre-release reader applies this rule: "01" fails, "0" and "0a" pass, and build
        // metadata may hold "001".
        if (numeric_rules && ident.size() > 1 && ident[0] == '0' && all_digits(ident)) {
            return "invalid leading zero in " + std::string(what) + " identifier";
        }
        // At the stop byte pos is left on it, and the caller consumes the '+' itself.
        if (pos >= text.size() || at_stop()) break;
        if (text[pos] != '.') {
            return "unexpected " + describe(text[pos]) + " in " + std::string(what);
        }
        ++pos;
    }
    out.assign(text.substr(start, pos - start));
    return std::nullopt;
}

// Splits at every dot and keeps empty pieces; e.g. "alpha.1" gives "alpha" and "1", and a text
// without dots gives itself.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        // For the last piece dot is npos, which substr takes as "to the end".
        parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Numeric identifiers have no leading zeros, so the longer is the larger.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    // Numeric identifiers rank below alphanumeric ones. Two numeric ones compare by length, then
    // by digits, so "9" < "10". Any other pair compares as bytes, so "Beta" < "alpha".
    const bool na = all_digits(a);
    const bool nb = all_digits(b);
    if (na && nb) {
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
    // An empty text gets its own message instead of read_number's end-of-input one.
    if (text.empty()) return Result<SemVer>::error("empty string, expected a semantic version");
    SemVer v;
    std::size_t pos = 0;
    // The table lets one loop fill major, minor and patch in order and name each part in its
    // messages.
    const struct {
        std::uint64_t* field;
        std::string_view what;
    } parts[] = {{&v.major, "major version number"},
                 {&v.minor, "minor version number"},
                 {&v.patch, "patch version number"}};
    for (std::size_t i = 0; i < 3; ++i) {
        if (auto err = read_number(text, pos, parts[i].what, *parts[i].field)) {
            return Result<SemVer>::error(*err);
        }
        // Only major and minor must be followed by a dot. For "1.2" the error names the patch
        // version number as the part that is missing.
        if (i < 2) {
            if (pos >= text.size()) {
                return Result<SemVer>::error("unexpected end of input while parsing " +
                                             std::string(parts[i + 1].what));
            }
            if (text[pos] != '.') {
                return Result<SemVer>::error("unexpected " + describe(text[pos]) + " after " +
                                             std::string(parts[i].what));
            }
            ++pos;
        }
    }
    // Pre-release comes before build metadata; each is optional and starts with its separator
    // byte.
    if (pos < text.size() && text[pos] == '-') {
        ++pos;
        if (auto err = read_identifiers(text, pos, '+', true, "pre-release version", v.pre)) {
            return Result<SemVer>::error(*err);
        }
    }
    if (pos < text.size() && text[pos] == '+') {
        ++pos;
        if (auto err = read_identifiers(text, pos, -1, false, "build metadata", v.build)) {
            return Result<SemVer>::error(*err);
        }
    }
    // Only the core can leave bytes here, e.g. the 'x' in "1.2.3x": the pre-release reader stops
    // only at '+' or the end, and the build reader only at the end.
    if (pos < text.size()) {
        return Result<SemVer>::error("unexpected " + describe(text[pos]) +
                                     " after patch version number");
    }
    return v;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
    // Core parts compare numerically in order, and the first difference decides.
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // E.g. 1.0.0 against 1.0.0-alpha compares true <=> false and gives greater; two releases
    // compare equal.
    if (a.pre.empty() || b.pre.empty()) {
        // A release ranks above any of its pre-releases.
        return a.pre.empty() <=> b.pre.empty();
    }
    const auto pa = split_dots(a.pre);
    const auto pb = split_dots(b.pre);
    // Identifiers compare pairwise up to the shorter list.
    for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        if (auto c = compare_identifier(pa[i], pb[i]); c != 0) return c;
    }
    // When all shared identifiers are equal, the longer list ranks higher, e.g. alpha.1 above
    // alpha.
    return pa.size() <=> pb.size();
}

}  // namespace shell

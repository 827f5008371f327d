// Strict decoding of one command argument from the call's JSON object.
//
// The whole argument text is checked as JSON (an object at the top, nothing
// after it), so that a malformed call is refused instead of half-read. Only
// the wanted member is interpreted; the others are checked and skipped.
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/json_string.h"
#include "shell/shell.h"

namespace shell {

namespace {

// Deep enough for any argument a page sends; bounds the recursion on hostile input.
constexpr int kMaxDepth = 64;

enum class Found { none, integer, other };

class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    void skip_ws() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }

    bool at_end() const { return i_ >= s_.size(); }
    bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
    bool eat(char c) {
        if (!peek(c)) return false;
        ++i_;
        return true;
    }

    // A JSON string at the cursor, decoded to UTF-8 into `out`.
    bool string(std::string& out) { return read_json_string(s_, i_, out); }

    // A JSON number at the cursor. `is_u32` tells whether it is a plain
    // unsigned integer that fits in 32 bits (no sign, fraction or exponent),
    // then held in `value`.
    bool number(bool& is_u32, std::uint32_t& value) {
        is_u32 = false;
        value = 0;
        const bool negative = eat('-');
        if (i_ >= s_.size() || !is_digit(s_[i_])) return false;
        std::uint64_t v = 0;
        bool fits = true;
        if (s_[i_] == '0') {
            ++i_;  // a leading zero stands alone
        } else {
            while (i_ < s_.size() && is_digit(s_[i_])) {
                if (fits) {
                    v = v * 10 + static_cast<std::uint64_t>(s_[i_] - '0');
                    if (v > 0xFFFFFFFFull) fits = false;
                }
                ++i_;
            }
        }
        bool plain = true;
        if (eat('.')) {
            plain = false;
            if (!digits()) return false;
        }
        if (peek('e') || peek('E')) {
            ++i_;
            plain = false;
            if (!eat('+')) eat('-');
            if (!digits()) return false;
        }
        if (!negative && plain && fits) {
            is_u32 = true;
            value = static_cast<std::uint32_t>(v);
        }
        return true;
    }

    // Any JSON value; checked and discarded.
    bool skip_value(int depth) {
        if (depth > kMaxDepth) return false;
        skip_ws();
        if (at_end()) return false;
        switch (s_[i_]) {
            case '{':
                return object(depth + 1, {}, nullptr, nullptr);
            case '[': {
                ++i_;
                skip_ws();
                if (eat(']')) return true;
                for (;;) {
                    if (!skip_value(depth + 1)) return false;
                    skip_ws();
                    if (eat(']')) return true;
                    if (!eat(',')) return false;
                }
            }
            case '"': {
                std::string ignored;
                return string(ignored);
            }
            case 't':
                return word("true");
            case 'f':
                return word("false");
            case 'n':
                return word("null");
            default: {
                bool is_u32 = false;
                std::uint32_t ignored = 0;
                return number(is_u32, ignored);
            }
        }
    }

    // An object at the cursor. When `found` is given, the member named `key`
    // is looked at: `found` tells what it held and `value` receives it.
    bool object(int depth, std::string_view key, Found* found, std::uint32_t* value) {
        if (depth > kMaxDepth || !eat('{')) return false;
        skip_ws();
        if (eat('}')) return true;
        for (;;) {
            skip_ws();
            std::string name;
            if (!string(name)) return false;
            skip_ws();
            if (!eat(':')) return false;
            skip_ws();
            if (found != nullptr && name == key) {
                // A repeated key is ambiguous: refuse rather than pick one.
                if (*found != Found::none) duplicate_ = true;
                if (!member_value(depth, found, value)) return false;
            } else if (!skip_value(depth)) {
                return false;
            }
            skip_ws();
            if (eat('}')) return true;
            if (!eat(',')) return false;
        }
    }

    bool duplicate() const { return duplicate_; }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool member_value(int depth, Found* found, std::uint32_t* value) {
        if (peek('-') || (i_ < s_.size() && is_digit(s_[i_]))) {
            bool is_u32 = false;
            if (!number(is_u32, *value)) return false;
            *found = is_u32 ? Found::integer : Found::other;
            return true;
        }
        *found = Found::other;
        return skip_value(depth);
    }

    bool digits() {
        const std::size_t start = i_;
        while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
        return i_ > start;
    }

    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    bool duplicate_ = false;
};

std::string refusal(const CommandCall& call, std::string_view key, std::string_view reason) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += call.name;
    text += "`: ";
    text += reason;
    return text;
}

}  // namespace

Result<std::uint32_t> decode_u32_arg(const CommandCall& call, std::string_view key) {
    using R = Result<std::uint32_t>;
    Scanner sc(call.args_json);
    Found found = Found::none;
    std::uint32_t value = 0;
    sc.skip_ws();
    const bool well_formed = sc.object(1, key, &found, &value) && (sc.skip_ws(), sc.at_end());
    if (!well_formed)
        return R::error(refusal(call, key, "the arguments are not a valid JSON object"));
    if (sc.duplicate()) {
        std::string reason = "duplicate key `";
        reason += key;
        reason += '`';
        return R::error(refusal(call, key, reason));
    }
    if (found == Found::none) {
        std::string reason = "missing required key `";
        reason += key;
        reason += '`';
        return R::error(refusal(call, key, reason));
    }
    if (found != Found::integer)
        return R::error(refusal(call, key, "expected an unsigned 32-bit integer"));
    return R(value);
}

}  // namespace shell

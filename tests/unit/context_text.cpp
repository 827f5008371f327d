/*
 * Tests the UTF-8 repair and JSON string quoting in shell/text.h. valid_utf8 replaces each byte of
 * a bad or cut-short sequence, and NUL, with U+FFFD. is_valid_utf8 reports whether the input would
 * come back unchanged. json_quote and write_json_string escape the text for JSON, with
 * write_json_string appending to its buffer. The first test lists hand-picked cases, and the
 * second checks every short mix of edge bytes against glib_repair and GLib's validation.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "shell/text.h"
#include "tests/support/glib_repair.h"

namespace verdalune::testkit {
namespace {

using shell::json_quote;
using shell::valid_utf8;

// n times U+FFFD
std::string fffd(std::size_t n) {
    // Each U+FFFD is the three bytes EF BF BD, so fffd(2) is six bytes.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "\xEF\xBF\xBD";
    return out;
}

struct TextCase {
    const char* name;
    std::string in;
    std::string valid;  // valid_utf8
    std::string json;   // json_quote, between its quotation marks
};

TEST(Text, RepairsAndQuotes) {
    // U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFF, U+10000, U+10FFFF
    const std::string edges =
        "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80"
        "\xF4\x8F\xBF\xBF";
    // These separators are expected to pass through both functions unescaped.
    const std::string separators = "x\xE2\x80\xA8y\xE2\x80\xA9z";  // U+2028, U+2029
    const TextCase cases[] = {
        {"empty", "", "", ""},
        {"ASCII", "plain text/ok", "plain text/ok", "plain text/ok"},
        {"the first and last of each length, around the surrogates", edges, edges, edges},
        {"U+2028 and U+2029 copied", separators, separators, separators},
        {"DEL copied", "\x7F", "\x7F", "\x7F"},
        {"quotation mark and backslash", "a\"b\\c", "a\"b\\c", "a\\\"b\\\\c"},
        {"short escapes", "\b\t\n\f\r", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {"other controls in lower-case hex", "\x01\x0B\x1B\x1F", "\x01\x0B\x1B\x1F",
         "\\u0001\\u000b\\u001b\\u001f"},
        {"NUL", std::string("a\0b", 3), "a" + fffd(1) + "b", "a\\u0000b"},
        {"lone continuation bytes", "\x80\xBF", fffd(2), fffd(2)},
        {"bytes that begin nothing", "\xC0\xC1\xF5\xFF", fffd(4), fffd(4)},
        {"two-byte cut short", "\xC3", fffd(1), fffd(1)},
        {"two-byte cut short before ASCII", "\xC3z", fffd(1) + "z", fffd(1) + "z"},
        {"three-byte cut short", "\xE2\x82", fffd(2), fffd(2)},
        {"three-byte cut short before ASCII", "\xE2\x82z", fffd(2) + "z", fffd(2) + "z"},
        {"four-byte cut short", "\xF0\x9F\x98", fffd(3), fffd(3)},
        {"cut short, then whole", "\xE2\x82\xE2\x82\xAC", fffd(2) + "\xE2\x82\xAC",
         fffd(2) + "\xE2\x82\xAC"},
        {"overlong two-byte", "\xC0\x80\xC1\xBF", fffd(4), fffd(4)},
        {"overlong three-byte", "\xE0\x80\x80\xE0\x9F\xBF", fffd(6), fffd(6)},
        {"overlong four-byte", "\xF0\x80\x80\x80\xF0\x8F\xBF\xBF", fffd(8), fffd(8)},
        {"surrogates U+D800 and U+DFFF", "\xED\xA0\x80\xED\xBF\xBF", fffd(6), fffd(6)},
        {"above U+10FFFF", "\xF4\x90\x80\x80\xF7\xBF\xBF\xBF", fffd(8), fffd(8)},
        {"bad bytes among good text", "x\xFFy\xE2\x80\x94\n\xC3",
         "x" + fffd(1) + "y\xE2\x80\x94\n" + fffd(1), "x" + fffd(1) + "y\xE2\x80\x94\\n" + fffd(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valid_utf8(c.in), c.valid);
        // The raw input counts as valid exactly when repairing it changes nothing.
        EXPECT_EQ(shell::is_valid_utf8(c.in), c.in == c.valid);
        EXPECT_EQ(json_quote(c.in), "\"" + c.json + "\"");
        // The buffer starts with '[' to show that write_json_string appends after existing text.
        std::string out = "[";
        shell::write_json_string(out, c.in);
        EXPECT_EQ(out, "[\"" + c.json + "\"");
    }
}

// Every text of one to four bytes drawn from the bytes at the edges of the
// UTF-8 ranges is repaired as GLib repairs it, and judged valid as GLib
// judges it.
TEST(Text, RepairsAsGLibDoes) {
    // These are 26 bytes taken from the ends of the UTF-8 ranges. All texts of one to four of them
    // make 26 + 676 + 17576 + 456976 = 475254 checks.
    constexpr std::array<unsigned char, 26> kEdges{
        0x00, 0x22, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
        0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::string text;
    auto check = [&] {
        const std::string ours = valid_utf8(text);
        ASSERT_EQ(ours, glib_repair(text, false)) << testing::PrintToString(text);
        // The repaired text must itself pass g_utf8_validate, which with a given length also
        // refuses an embedded NUL.
        ASSERT_TRUE(g_utf8_validate(ours.data(), static_cast<gssize>(ours.size()), nullptr));
        // g_utf8_validate_len judges the raw text, so NUL counts as invalid there just as
        // is_valid_utf8 must treat it.
        ASSERT_EQ(shell::is_valid_utf8(text),
                  g_utf8_validate_len(text.data(), text.size(), nullptr) != FALSE)
            << testing::PrintToString(text);
        // Both sides go through json_quote, so the escaping is shared and only the repair step is
        // compared, with glib_repair called with true here.
        ASSERT_EQ(json_quote(text), json_quote(glib_repair(text, true)))
            << testing::PrintToString(text);
    };
    for (const unsigned char a : kEdges) {
        text.assign(1, static_cast<char>(a));
        check();
        for (const unsigned char b : kEdges) {
            text.assign({static_cast<char>(a), static_cast<char>(b)});
            check();
            for (const unsigned char c : kEdges) {
                text.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                check();
                for (const unsigned char d : kEdges) {
                    text.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                 static_cast<char>(d)});
                    check();
                    // An ASSERT inside the lambda returns only from the lambda, so the loop checks
                    // HasFatalFailure and stops at the first mismatch.
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

}  // namespace
}  // namespace verdalune::testkit

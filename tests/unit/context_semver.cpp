/*
 * Tests parse_semver and compare_precedence from shell/semver.h against the semantic versioning
 * grammar and ordering. Parsing yields major, minor and patch as 64-bit counts, plus the
 * pre-release and build texts without their '-' and '+'. A failure carries a description that
 * names the part being parsed. Precedence is checked in both directions along chains that must
 * rise strictly, and build metadata must leave it equal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/semver.h"

namespace verdalune::testkit {
namespace {

using shell::compare_precedence;
using shell::parse_semver;

// The program's own version has a pre-release part and no build part, and the missing build comes
// back as an empty string.
TEST(SemVer, ParsesTheProgramVersion) {
    auto v = parse_semver("0.1.0-beta");
    ASSERT_TRUE(v) << v.error_text();
    EXPECT_EQ(v.value().major, 0u);
    EXPECT_EQ(v.value().minor, 1u);
    EXPECT_EQ(v.value().patch, 0u);
    EXPECT_EQ(v.value().pre, "beta");
    EXPECT_EQ(v.value().build, "");
}

TEST(SemVer, ParsesPreReleaseAndBuildParts) {
    struct Case {
        const char* text;
        std::uint64_t major, minor, patch;
        const char* pre;
        const char* build;
    };
    // The largest uint64_t value is accepted as a major number, while one more is rejected below
    // as too large.
    const Case cases[] = {
        {"1.2.3", 1, 2, 3, "", ""},
        {"10.20.30", 10, 20, 30, "", ""},
        {"1.0.0-alpha.1", 1, 0, 0, "alpha.1", ""},
        {"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},
        {"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},
        {"1.0.0+001", 1, 0, 0, "", "001"},  // leading zeros are fine in build metadata
        {"1.0.0-rc.1+build.1.sha-5114f85", 1, 0, 0, "rc.1", "build.1.sha-5114f85"},
        {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = parse_semver(c.text);
        ASSERT_TRUE(v) << v.error_text();
        EXPECT_EQ(v.value().major, c.major);
        EXPECT_EQ(v.value().minor, c.minor);
        EXPECT_EQ(v.value().patch, c.patch);
        EXPECT_EQ(v.value().pre, c.pre);
        EXPECT_EQ(v.value().build, c.build);
    }
}

TEST(SemVer, RejectsMalformedTextWithADescription) {
    struct Case {
        std::string text;
        const char* description;
    };
    // Errors name where parsing stopped. A missing number reports end of input for the next part.
    // A trailing space counts as an unexpected character, so the input is not trimmed.
    const Case cases[] = {
        {"", "empty string, expected a semantic version"},
        {"1", "unexpected end of input while parsing minor version number"},
        {"1.2", "unexpected end of input while parsing patch version number"},
        {"1.2.", "unexpected end of input while parsing patch version number"},
        {"01.2.3", "invalid leading zero in major version number"},
        {"1.02.3", "invalid leading zero in minor version number"},
        {"v1.2.3", "unexpected character 'v' while parsing major version number"},
        {"1.2.3-", "empty identifier in pre-release version"},
        {"1.2.3-a..b", "empty identifier in pre-release version"},
        {"1.2.3-01", "invalid leading zero in pre-release version identifier"},
        {"1.2.3+", "empty identifier in build metadata"},
        {"1.2.3-beta!", "unexpected character '!' in pre-release version"},
        {"1.2.3 ", "unexpected character ' ' after patch version number"},
        {"1.2.3x", "unexpected character 'x' after patch version number"},
        {"18446744073709551616.0.0", "value of major version number is too large"},
        {std::string("1.2.3-a\0b", 9), "unexpected byte 0x00 in pre-release version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = parse_semver(c.text);
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error_text(), c.description);
    }
}

// Each list is in strictly rising precedence.
TEST(SemVer, PrecedenceFollowsTheOrderingRules) {
    // Numeric identifiers compare by value even past 64 bits, so the longer digit string ranks
    // higher. Numeric identifiers rank below alphanumeric ones, and alphanumeric ones compare byte
    // by byte, so "A" comes before "a".
    const std::vector<std::vector<const char*>> chains = {
        {"0.1.0-beta", "0.1.0"},
        {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
        {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
         "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
        {"1.0.0-2", "1.0.0-10", "1.0.0-A", "1.0.0-a"},  // numeric below alphanumeric; ASCII order
        {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},  // beyond 64 bits
        {"9.9.9", "10.0.0"},
    };
    for (const auto& chain : chains) {
        // Only neighbours are compared. Writing i + 1 < size avoids the unsigned underflow that
        // size() - 1 would give on an empty chain.
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            SCOPED_TRACE(std::string(chain[i]) + " < " + chain[i + 1]);
            auto a = parse_semver(chain[i]);
            auto b = parse_semver(chain[i + 1]);
            ASSERT_TRUE(a && b);
            EXPECT_EQ(compare_precedence(a.value(), b.value()), std::strong_ordering::less);
            EXPECT_EQ(compare_precedence(b.value(), a.value()), std::strong_ordering::greater);
        }
    }
}

// Versions that differ only after '+' must compare equal, not merely unordered.
TEST(SemVer, BuildMetadataDoesNotAffectPrecedence) {
    auto a = parse_semver("1.0.0-rc.1+build.1");
    auto b = parse_semver("1.0.0-rc.1+build.999");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_precedence(a.value(), b.value()), std::strong_ordering::equal);
}

}  // namespace
}  // namespace verdalune::testkit

// The SemVer parser on any text. Up to three versions per input, separated by
// newlines. A text parses exactly when it matches the grammar of Semantic
// Versioning 2.0.0 (checked against the grammar's published expression), a
// parsed version prints back to the same text, and precedence is a total
// order that ignores build metadata.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "shell/semver.h"

namespace {

// std::regex recurses per character; longer texts are checked without it.
constexpr std::size_t kRegexLimit = 256;

const std::regex& grammar() {
    static const std::regex re(
        R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
        R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
        R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)",
        std::regex::ECMAScript | std::regex::optimize);
    return re;
}

std::string print(const shell::SemVer& v) {
    std::string out =
        std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    if (!v.pre.empty()) out += "-" + v.pre;
    if (!v.build.empty()) out += "+" + v.build;
    return out;
}

std::strong_ordering reverse(std::strong_ordering o) {
    if (o < 0) return std::strong_ordering::greater;
    if (o > 0) return std::strong_ordering::less;
    return std::strong_ordering::equal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<shell::SemVer> parsed;
    std::size_t start = 0;
    for (int part = 0; part < 3 && start <= input.size(); ++part) {
        std::size_t end = part == 2 ? input.size() : input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view text = input.substr(start, end - start);
        start = end + 1;

        const auto r = shell::parse_semver(text);
        if (text.size() <= kRegexLimit) {
            const bool grammatical = text.find('\0') == std::string_view::npos &&
                                     std::regex_match(text.begin(), text.end(), grammar());
            // A grammatical text fails only when a number does not fit 64 bits.
            VL_FUZZ_CHECK(
                r.ok() == grammatical ||
                    (grammatical && verdalune::fuzz::contains(r.error_text(), "too large")),
                r.ok() ? "accepted outside the grammar" : r.error_text().c_str());
        }
        if (!r) {
            VL_FUZZ_CHECK(!r.error_text().empty(), "empty error text");
            continue;
        }
        VL_FUZZ_CHECK(print(r.value()) == text, "does not print back to its text");
        VL_FUZZ_CHECK(shell::compare_precedence(r.value(), r.value()) == 0, "not equal to itself");
        shell::SemVer other_build = r.value();
        other_build.build = other_build.build.empty() ? "b.1" : "";
        VL_FUZZ_CHECK(shell::compare_precedence(r.value(), other_build) == 0,
                      "build metadata changed precedence");
        parsed.push_back(r.value());
    }

    for (std::size_t i = 0; i < parsed.size(); ++i) {
        for (std::size_t j = 0; j < parsed.size(); ++j) {
            const auto ij = shell::compare_precedence(parsed[i], parsed[j]);
            VL_FUZZ_CHECK(ij == reverse(shell::compare_precedence(parsed[j], parsed[i])),
                          "precedence is not antisymmetric");
            for (std::size_t k = 0; k < parsed.size(); ++k) {
                const auto jk = shell::compare_precedence(parsed[j], parsed[k]);
                const auto ik = shell::compare_precedence(parsed[i], parsed[k]);
                if (ij <= 0 && jk <= 0) VL_FUZZ_CHECK(ik <= 0, "precedence is not transitive");
            }
        }
    }
    return 0;
}

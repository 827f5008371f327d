// Semantic Versioning 2.0.0: parsing and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace shell {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // dot-separated identifiers, empty: none
    std::string build;  // build metadata, ignored by precedence
};

Result<SemVer> parse_semver(std::string_view text);
// Precedence by the SemVer rules (build metadata ignored).
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace shell

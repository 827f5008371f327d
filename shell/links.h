// Addresses the program may hand to the desktop's default handler, outside
// its own windows. One rule for every place that does so; each place names
// the schemes it allows.
#pragma once

#include <span>
#include <string_view>

namespace shell {

// True when the address parses, holds no NUL, its scheme (any case) is one of
// schemes (given in lower case), and it names something to open: for http and
// https a host, for any other scheme a non-empty path. A host with a space, a
// control character or a character no host can hold is refused, also when
// percent-encoded.
bool opens_outside(std::string_view address, std::span<const std::string_view> schemes);

}  // namespace shell

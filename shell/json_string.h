// JSON string literals, read strictly: the one decoder the shell's argument
// and message checks share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

// Reads the string literal whose opening quote is at s[i], appends its UTF-8
// to `out` and leaves `i` after the closing quote. False on a raw control
// character, a bad escape, an unpaired surrogate or a missing closing quote.
// Raw bytes are copied as they are: callers that need valid UTF-8 check it.
bool read_json_string(std::string_view s, std::size_t& i, std::string& out);

}  // namespace shell

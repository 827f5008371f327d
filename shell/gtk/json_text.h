// The few bits of JSON text the shell writes itself: quoted strings and the
// reply envelope the page's bridge reads.
#pragma once

#include <string>
#include <string_view>

namespace shell::gtk {

// A JSON string literal for the text; bytes that are not valid UTF-8 become
// U+FFFD so the result always parses.
std::string json_quote(std::string_view text);

// {"ok":<json>} for a reply value, {"err":"<text>"} for an error text.
std::string reply_envelope(bool ok, std::string_view body);

}  // namespace shell::gtk

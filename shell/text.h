// Text on its way out of the program: made valid UTF-8, and written as a JSON
// string literal. The one place both are done, for the core's JSON, the
// shell's replies and events, its D-Bus texts and the tests' page scripts; it
// needs neither GTK nor GLib.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The text with each byte that does not begin a well-formed UTF-8 sequence,
// and each NUL, replaced by U+FFFD: text a C string, a D-Bus string or a
// GVariant can carry. One U+FFFD per byte, so a sequence cut short shows one
// per byte it has, as GLib's g_utf8_make_valid does when given a length.
std::string valid_utf8(std::string_view bytes);

// True when valid_utf8 would give the text back unchanged: every byte is part
// of a well-formed UTF-8 sequence and none is NUL.
bool is_valid_utf8(std::string_view bytes);

// Appends the JSON string literal of the text. Quotation mark and backslash
// are escaped; U+0008, U+0009, U+000A, U+000C and U+000D are written \b \t \n
// \f \r, every other character below U+0020 (NUL too) \u00xx in lower-case
// hex; everything else is copied as its UTF-8 bytes, DEL, U+2028 and U+2029
// included (JSON allows them, and so does a JavaScript string literal since
// ES2019). A byte that does not begin a well-formed UTF-8 sequence becomes
// U+FFFD, as in valid_utf8, so the literal always parses.
void write_json_string(std::string& out, std::string_view text);

// The same literal as a string of its own.
std::string json_quote(std::string_view text);

}  // namespace shell

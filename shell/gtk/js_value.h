// Reading members of the JavaScript values that pages post: the argument
// objects arrive as structured-clone copies in the shell's own JS context,
// plain data without getters.
#pragma once

#include <jsc/jsc.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shell/gtk/gptr.h"

namespace shell::gtk {

using JscValuePtr = GObjectPtr<JSCValue>;

// The member, or none when it is absent or undefined.
JscValuePtr js_member(JSCValue* object, const char* key);
std::optional<std::string> js_member_string(JSCValue* object, const char* key);
std::optional<bool> js_member_bool(JSCValue* object, const char* key);
// A whole number from 0 to 2^53, or none.
std::optional<std::uint64_t> js_member_index(JSCValue* object, const char* key);
// The member as JSON text; "null" when it is absent or cannot be written.
std::string js_member_json(JSCValue* object, const char* key);

std::string js_to_string(JSCValue* value);
bool js_is_plain_object(JSCValue* value);

}  // namespace shell::gtk

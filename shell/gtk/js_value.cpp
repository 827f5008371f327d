/*
 * Reads typed members of a JavaScript object. Each typed reader goes through js_member, which
 * answers none for a non-object and for an absent or undefined member, then checks the member's JS
 * type and answers none when it differs. The values and strings that the JSC getters return are
 * adopted, so they are released when the reader returns.
 */
#include "shell/gtk/js_value.h"

#include <cmath>

namespace shell::gtk {

JscValuePtr js_member(JSCValue* object, const char* key) {
    if (!object || !jsc_value_is_object(object)) return nullptr;
    // The getter returns a new reference, so it is adopted; a missing property comes back as
    // undefined, which is answered as none below.
    auto member = adopt_object(jsc_value_object_get_property(object, key));
    if (!member || jsc_value_is_undefined(member.get())) return nullptr;
    return member;
}

std::string js_to_string(JSCValue* value) {
    // A null result from jsc_value_to_string becomes an empty string.
    const auto text = GCharPtr::adopt(jsc_value_to_string(value));
    return text ? text.get() : "";
}

bool js_is_plain_object(JSCValue* value) {
    return value && jsc_value_is_object(value) && !jsc_value_is_array(value) &&
           !jsc_value_is_function(value);
}

std::optional<std::string> js_member_string(JSCValue* object, const char* key) {
    auto member = js_member(object, key);
    if (!member || !jsc_value_is_string(member.get())) return std::nullopt;
    return js_to_string(member.get());
}

std::optional<bool> js_member_bool(JSCValue* object, const char* key) {
    auto member = js_member(object, key);
    if (!member || !jsc_value_is_boolean(member.get())) return std::nullopt;
    return jsc_value_to_boolean(member.get()) != FALSE;
}

std::optional<std::uint64_t> js_member_index(JSCValue* object, const char* key) {
    auto member = js_member(object, key);
    if (!member || !jsc_value_is_number(member.get())) return std::nullopt;
    const double d = jsc_value_to_double(member.get());
    // The negated test also rejects NaN, because every comparison with NaN is false. For example,
    // -1 and 2^53+2 fail the range, and 3.5 fails the floor test.
    if (!(d >= 0 && d <= 9007199254740992.0) || std::floor(d) != d) return std::nullopt;
    return static_cast<std::uint64_t>(d);
}

std::string js_member_json(JSCValue* object, const char* key) {
    auto member = js_member(object, key);
    if (!member) return "null";
    // Written with no indentation; a null result answers "null".
    const auto json = GCharPtr::adopt(jsc_value_to_json(member.get(), 0));
    JSCContext* context = jsc_value_get_context(member.get());
    // A value that cannot be written can leave an exception pending on the context; it is cleared
    // so that it does not stay there for the context's next use.
    if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
    return json ? json.get() : "null";
}

}  // namespace shell::gtk

// The updater plug-in: its settings are read and kept, but this platform
// installs no updates, so every command is refused.
#include <cstdint>

#include "shell/gtk/js_value.h"
#include "shell/gtk/plugin_call.h"

namespace shell::gtk {

// When present, endpoints must be an array of strings, appended in array order. The first
// non-string element fails the whole init, and the elements before it stay appended. A missing
// length reads as 0, so nothing is read. A missing pubkey is stored as an empty string.
Status init_updater_plugin(App& app, JSCValue* settings) {
    PluginSet& p = app.plugins;
    if (auto endpoints = js_member(settings, "endpoints")) {
        if (!jsc_value_is_array(endpoints.get())) {
            return Status::error("the updater plug-in's \"endpoints\" must be an array");
        }
        const auto length = js_member_index(endpoints.get(), "length").value_or(0);
        for (std::uint64_t i = 0; i < length; ++i) {
            const auto item = adopt_object(
                jsc_value_object_get_property_at_index(endpoints.get(), static_cast<guint>(i)));
            if (!jsc_value_is_string(item.get())) {
                return Status::error("the updater plug-in's endpoints must be addresses");
            }
            p.updater_endpoints.push_back(js_to_string(item.get()));
        }
    }
    p.updater_pubkey = js_member_string(settings, "pubkey").value_or("");
    return ok_status();
}

// Every command, known or not, gets the same refusal. The stored endpoints and key are never
// consulted here.
void serve_updater(const Call& c) {
    c.reply->answer(false, "the updater is not available on this platform");
}

}  // namespace shell::gtk

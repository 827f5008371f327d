/*
 * Dispatches pages' plug-in commands by group name and initialises the registered plug-ins at
 * start-up. init_plugins walks the builder's list once, rejects repeated names, parses each
 * plug-in's JSON settings in one scratch JavaScript context, and records the name as registered
 * before that plug-in's init runs. route_plugin_command splits "plugin:<group>|<command>" and
 * tries the shell's own groups first, then the plug-in table. A plug-in is served only when its
 * name was recorded. A compile-time check keeps the plug-in table in step with kPluginNames.
 */
#include "shell/gtk/plugins.h"

#include <cstddef>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "shell/gtk/js_value.h"
#include "shell/gtk/plugin_call.h"
#include "shell/text.h"

namespace shell::gtk {

namespace {

struct Group {
    std::string_view name;
    void (*serve)(const Call& c);
};

// The shell's own groups, open to every page the access check lets through.
constexpr Group kShellGroups[] = {
    {"event", serve_event},
    {"window", serve_window},
    {"app", serve_app},
};

struct Plugin {
    std::string_view name;
    Status (*init)(App& app, JSCValue* settings);
    void (*serve)(const Call& c);
};

// Every plug-in the program may register; its group is served only once it is.
constexpr Plugin kPlugins[] = {
    {kNotificationPlugin, init_notification_plugin, serve_notification},
    {kShellPlugin, init_shell_plugin, serve_shell},
    {kUpdaterPlugin, init_updater_plugin, serve_updater},
    {kDialogPlugin, init_dialog_plugin, serve_dialog},
};

// This runs at compile time. The table and kPluginNames must have the same count and equal names
// position by position, so adding a name without an entry, or reordering either list, fails the
// build.
constexpr bool covers_every_plugin_name() {
    if (std::size(kPlugins) != std::size(kPluginNames)) return false;
    for (std::size_t i = 0; i < std::size(kPlugins); ++i) {
        if (kPlugins[i].name != kPluginNames[i]) return false;
    }
    return true;
}
static_assert(covers_every_plugin_name(), "one entry per name of kPluginNames, in its order");

// Settings of a plug-in, parsed as JSON; none when the configuration has none.
Result<JscValuePtr> plugin_settings(JSCContext* js, const App& app, const std::string& name) {
    // A plug-in with no configured entry gets an empty pointer, which its init receives as a null
    // settings value.
    auto it = app.context.config.plugins.find(name);
    if (it == app.context.config.plugins.end()) return JscValuePtr();
    auto value = adopt_object(jsc_value_new_from_json(js, it->second.c_str()));
    // The exception is cleared because the same context parses the next plug-in's settings.
    if (jsc_context_get_exception(js) || !value) {
        jsc_context_clear_exception(js);
        return Result<JscValuePtr>::error("the settings of the " + name +
                                          " plug-in are not valid JSON");
    }
    // JSON null counts the same as no entry. Any other non-object, such as an array or a number,
    // is an error.
    if (jsc_value_is_null(value.get())) return JscValuePtr();
    if (!js_is_plain_object(value.get())) {
        return Result<JscValuePtr>::error("the settings of the " + name +
                                          " plug-in must be an object");
    }
    return value;
}

// Settings are parsed before the name is looked up, so bad settings for an unknown name report the
// settings error. The name is recorded before init runs and stays recorded even if init fails.
Status init_one(App& app, JSCContext* js, const std::string& name) {
    JscValuePtr settings = VL_TRY(plugin_settings(js, app, name));
    const Plugin* plugin = find_named(kPlugins, name);
    if (!plugin) return Status::error("unknown plug-in " + json_quote(name));
    app.plugins.registered.insert(name);
    return plugin->init(app, settings.get());
}

}  // namespace

// Stops at the first error, and plug-ins earlier in the list stay initialised and registered. The
// set catches a repeated name before its second init would run.
Status init_plugins(App& app) {
    const auto js = adopt_object(jsc_context_new());
    std::set<std::string, std::less<>> seen;
    for (const PluginSpec& spec : app.builder.plugins) {
        if (!seen.insert(spec.name).second) {
            return Status::error("the plug-in " + json_quote(spec.name) + " is registered twice");
        }
        VL_TRY(init_one(app, js.get(), spec.name));
    }
    return ok_status();
}

void route_plugin_command(App& app, WindowRecord& caller, const BridgeMessage& message,
                          const ReplyPtr& reply) {
    const std::string& name = message.cmd;
    const auto bar = name.find('|');
    constexpr std::string_view kPrefix = "plugin:";
    // The bar must come after at least one character past the prefix length. For example,
    // "plugin:window|show" has its bar at 13, which gives group "window" and command "show".
    // "plugin:|show" is not found.
    if (bar == std::string::npos || bar <= kPrefix.size()) {
        reply->answer(false, "Command " + name + " not found");
        return;
    }
    const std::string group = name.substr(kPrefix.size(), bar - kPrefix.size());
    // The command is everything after the first bar, so it may itself contain bars.
    const Call c{app, caller, name, name.substr(bar + 1), message.args.get(), reply};
    // Shell groups are tried first, so a plug-in sharing one of their names would never be
    // reached.
    if (const Group* own = find_named(kShellGroups, group)) return own->serve(c);
    if (const Plugin* plugin = find_named(kPlugins, group)) {
        if (!app.plugins.registered.contains(group)) {
            return c.fail("the " + group + " plug-in is not registered");
        }
        return plugin->serve(c);
    }
    c.not_supported();
}

}  // namespace shell::gtk

// One "plugin:<group>|<command>" call as the command groups serve it, the
// {name, handler} tables they keep, and the groups themselves: the shell's
// own event, window and app groups and the plug-ins, one file each
// (plugin_<group>.cpp). Main thread only.
#pragma once

#include <jsc/jsc.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/app.h"
#include "shell/gtk/bridge.h"
#include "shell/gtk/window.h"
#include "shell/shell.h"

namespace shell::gtk {

struct Call {
    App& app;
    WindowRecord& caller;
    std::string name;     // "plugin:window|show"
    std::string command;  // "show"
    JSCValue* args;
    const ReplyPtr& reply;

    void ok(std::string json) const { reply->answer(true, std::move(json)); }
    void ok_null() const { reply->answer(true, "null"); }
    void fail(std::string_view why) const {
        reply->answer(false, "Command " + name + ": " + std::string(why));
    }
    void not_supported() const {
        reply->answer(false, "Command " + name + " is not supported on this platform");
    }
};

inline std::string bool_json(bool b) { return b ? "true" : "false"; }

// One command of a group; Extra is what the group has looked up for every
// command before it picks one (the target window, the event name).
template <class... Extra>
struct Command {
    std::string_view name;
    void (*run)(const Call& c, Extra... extra);
};

// The entry of a {name, …} table with this name, or none.
template <class Entry, std::size_t N>
const Entry* find_named(const Entry (&table)[N], std::string_view name) {
    for (const Entry& entry : table) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// The shell's own groups, served whatever plug-ins are registered.
void serve_event(const Call& c);
void serve_window(const Call& c);
void serve_app(const Call& c);

// The plug-ins. An init takes the plug-in's settings from the configuration
// (null when it has none) and may refuse them.
Status init_notification_plugin(App& app, JSCValue* settings);
void serve_notification(const Call& c);
Status init_shell_plugin(App& app, JSCValue* settings);
void serve_shell(const Call& c);
Status init_updater_plugin(App& app, JSCValue* settings);
void serve_updater(const Call& c);
Status init_dialog_plugin(App& app, JSCValue* settings);
void serve_dialog(const Call& c);

}  // namespace shell::gtk

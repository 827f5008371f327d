// The plug-in commands a page may call once the access check has let them
// through: the shell's own event, window and app groups, and the plug-ins the
// program registered (kPluginNames). The table of groups is here; each group
// is served in a file of its own (plugin_call.h).
#pragma once

#include "shell/gtk/app.h"
#include "shell/gtk/bridge.h"
#include "shell/gtk/window.h"

namespace shell::gtk {

// Initialises the registered plug-ins with their settings from the
// configuration; an unknown or twice-registered name or unreadable settings
// are errors.
Status init_plugins(App& app);

// Serves "plugin:<group>|<command>"; every call is answered exactly once.
void route_plugin_command(App& app, WindowRecord& caller, const BridgeMessage& message,
                          const ReplyPtr& reply);

}  // namespace shell::gtk

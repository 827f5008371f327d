// A tray icon's menu, served over com.canonical.dbusmenu by libdbusmenu-glib.
// Main thread only.
#pragma once

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/gptr.h"
#include "shell/shell.h"

namespace shell::gtk {

class TrayMenu {
public:
    // Builds the entries; nothing is on the bus yet. Activating an entry
    // calls `on_menu` with `app` and the entry's id.
    TrayMenu(const Menu& menu, MenuHandler on_menu, ShellHandle app);
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    // Serves the menu at `path`. The menu server exports on the process's
    // session bus once its own bus lookup completes, on another thread's
    // schedule, so until its object answers, a host told about the item may
    // find no menu. So this asks `bus` for the menu until it answers (bounded
    // at about a second) and then calls `answered`. Cancelling `cancellable`
    // ends the wait without that call; `bus` and `cancellable` must outlive
    // the menu or the wait. A bus without a name to ask at is not waited on.
    void serve(GDBusConnection* bus, std::string path, GCancellable* cancellable,
               std::function<void()> answered);
    // From serve() until the menu answered or the wait gave up.
    bool waiting() const { return waiting_; }

private:
    // One entry's activation target.
    struct Slot {
        TrayMenu* menu = nullptr;
        std::string id;
        GObjectPtr<DbusmenuMenuitem> menuitem;
    };

    void probe();
    static void on_activated(DbusmenuMenuitem*, guint, gpointer);
    static void on_probed(GObject*, GAsyncResult*, gpointer);

    MenuHandler on_menu_;
    ShellHandle app_;
    GObjectPtr<DbusmenuMenuitem> root_;
    std::vector<std::unique_ptr<Slot>> slots_;  // their handlers go in the destructor
    GObjectPtr<DbusmenuServer> server_;
    GDBusConnection* bus_ = nullptr;       // the host's
    GCancellable* cancellable_ = nullptr;  // the host's
    std::string path_;
    std::function<void()> answered_;
    bool waiting_ = false;
    unsigned probes_ = 0;
    unsigned retry_ = 0;  // timeout source
};

}  // namespace shell::gtk

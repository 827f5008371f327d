// Notification-area icons: each one a StatusNotifierItem on the session bus,
// its menu a TrayMenu (tray_menu.h). Main thread only.
//
// Every item lives on the one session connection, so each gets its own object
// path and is registered with the watcher by that path (the watcher takes the
// caller's unique name as the service). A bus name per item would not help:
// all of them would point at the same connection, and the menu server can
// only export on that shared connection.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/gptr.h"
#include "shell/shell.h"

namespace shell::gtk {

class TrayHost {
public:
    // `bus` is the process's session bus (the menu server always exports on that
    // one). nullptr: icons and handlers are kept but nothing is published.
    explicit TrayHost(GDBusConnection* bus);
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // Exports the item (and its menu) and registers it once a watcher is
    // there; no watcher yet is not an error.
    Result<TrayIcon> add(TrayIconSettings settings, ShellHandle app);
    // The first registered icon with that id.
    std::optional<TrayIcon> by_id(std::string_view id) const;
    Status set_title(const TrayIcon& icon, std::string_view title);

    // Where an icon's item and menu live on the bus: "" and "/" for an
    // unknown icon or one without a bus; the menu path is "/" without a menu.
    std::string object_path(const TrayIcon& icon) const;
    std::string menu_path(const TrayIcon& icon) const;

    struct Item;  // one icon; internal

private:
    Item* find(const TrayIcon& icon) const;
    void register_with_watcher(const Item& item);
    static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer);
    static void on_watcher_vanished(GDBusConnection*, const char*, gpointer);

    GObjectPtr<GDBusConnection> bus_;
    GObjectPtr<GCancellable> cancellable_;  // outlives the items' menus
    unsigned watch_id_ = 0;
    bool watcher_present_ = false;
    std::vector<std::unique_ptr<Item>> items_;  // registration order
    // The icon-event handler of each id: the latest icon registered with one.
    std::map<std::string, TrayIconHandler, std::less<>> icon_handlers_;

    friend struct TrayDispatch;
};

// RGBA (rows top to bottom) to the ARGB32 bytes, network order, that
// StatusNotifierItem pixmaps carry; an error when the pixels do not cover
// width × height.
Result<std::vector<std::uint8_t>> argb32_from_rgba(const Image& image);

}  // namespace shell::gtk

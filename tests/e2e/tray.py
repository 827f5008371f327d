"""The tray as a panel reads it over D-Bus: the items the watcher holds, their
StatusNotifierItem properties, Activate, and their dbusmenu menus."""

import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
TIMEOUT_MS = 5000


class Bus:
    def __init__(self, address):
        self.conn = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def close(self):
        self.conn.close_sync(None)

    def call(self, dest, path, iface, method, args=None, reply=None):
        return self.conn.call_sync(dest, path, iface, method, args,
                                   GLib.VariantType(reply) if reply else None,
                                   Gio.DBusCallFlags.NO_AUTO_START, TIMEOUT_MS, None)

    def has_owner(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)").unpack()[0]

    def pid_of(self, name):
        """The process behind a bus name."""
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                         "(u)").unpack()[0]

    def get(self, dest, path, iface, prop):
        return self.call(dest, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (iface, prop)), "(v)").unpack()[0]

    # -- the watcher
    def items(self):
        """Registered items in registration order, as (bus name, object path)."""
        if not self.has_owner(WATCHER):
            return []
        out = []
        for entry in self.get(WATCHER, "/StatusNotifierWatcher", WATCHER,
                              "RegisteredStatusNotifierItems"):
            name, _, path = entry.partition("/")
            out.append((name, "/" + path))
        return out

    # -- one item
    def item_prop(self, item, prop):
        return self.get(item[0], item[1], ITEM, prop)

    def activate(self, item):
        self.call(item[0], item[1], ITEM, "Activate", GLib.Variant("(ii)", (0, 0)))

    def menu_path(self, item):
        return self.item_prop(item, "Menu")

    def menu(self, item):
        """The menu's top-level entries as dicts: id, label, type, enabled."""
        path = self.menu_path(item)
        if path in ("", "/"):
            return None
        _rev, layout = self.call(item[0], path, MENU, "GetLayout",
                                 GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
        entries = []
        for child in layout[2]:
            cid, props, _sub = child
            entries.append({"id": cid, "label": props.get("label", ""),
                            "type": props.get("type", "standard"),
                            "enabled": props.get("enabled", True),
                            "visible": props.get("visible", True)})
        return entries

    def click_menu(self, item, label):
        """Sends the menu's "clicked" event for the entry with this label and
        waits for the answer, as a panel does; an entry that ends the program
        is answered too."""
        entries = self.menu(item) or []
        for e in entries:
            if e["label"] == label:
                path = self.menu_path(item)
                args = GLib.Variant("(isvu)", (e["id"], "clicked", GLib.Variant("i", 0), 0))
                try:
                    self.call(item[0], path, MENU, "Event", args)
                except GLib.Error as error:
                    raise AssertionError("the %r click was not answered: %s" % (label, error.message))
                return
        raise AssertionError("no menu entry %r in %r" % (label, entries))

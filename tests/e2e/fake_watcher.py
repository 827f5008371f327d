"""A stand-in for the tray host of a desktop: owns org.kde.StatusNotifierWatcher
on the session bus given in DBUS_SESSION_BUS_ADDRESS and keeps the list of
registered items, as a panel's watcher does. Items are stored as
"<bus name><object path>"; an item that registers a bare object path gets the
caller's unique name, one that registers a bus name gets the standard path.
Items of a client that leaves the bus are dropped."""

import sys

import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""

items = []


def emit(conn, signal, value):
    conn.emit_signal(None, PATH, NAME, signal, GLib.Variant("(s)", (value,)))


def on_call(conn, sender, _path, _iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        if service.startswith("/"):
            item = sender + service
        elif "/" in service:
            item = service
        else:
            item = service + "/StatusNotifierItem"
        if item not in items:
            items.append(item)
            emit(conn, "StatusNotifierItemRegistered", item)
        invocation.return_value(None)
    elif method == "RegisterStatusNotifierHost":
        invocation.return_value(None)
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def on_get(_conn, _sender, _path, _iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    if prop == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return None


def on_owner_changed(conn, _sender, _path, _iface, _signal, params, _data):
    name, _old, new = params.unpack()
    if new:
        return
    for item in [i for i in items if i.split("/", 1)[0] == name]:
        items.remove(item)
        emit(conn, "StatusNotifierItemUnregistered", item)


def main():
    loop = GLib.MainLoop()
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object(PATH, info, on_call, on_get, None)
    conn.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                          "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE,
                          on_owner_changed, None)

    def lost(*_):
        print("fake watcher: lost the name", file=sys.stderr)
        loop.quit()
    Gio.bus_own_name_on_connection(conn, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   None, lost)
    loop.run()


if __name__ == "__main__":
    main()

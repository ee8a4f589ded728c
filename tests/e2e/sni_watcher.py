"""A StatusNotifier watcher with a host, as a desktop's tray provides one, for the tray tests.

Owns org.kde.StatusNotifierWatcher on the session bus, says a host is registered, and remembers
the items that register. The test drives it over stdin, one command a line, and reads one JSON
line back for each:

  items                 the registered items as [bus name, object path]
  menu                  the first item's menu: [{"id", "label", "type", "toggle", "checked"}]
  click <label>         sends "clicked" for the first item's menu entry with that label

The tray's menu is read and activated over com.canonical.dbusmenu, the protocol a tray host
uses. Needs PyGObject (Debian python3-gi); run it with the system's python3.
"""

import json
import sys
import time

from gi.repository import Gio, GLib

WATCHER_XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""

items = []  # [bus name, object path]
bus = None


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        (service,) = params.unpack()
        # The item names either its object path (then the sender is its bus name) or its bus name.
        if service.startswith("/"):
            items.append([sender, service])
        else:
            items.append([service, "/StatusNotifierItem"])
        connection.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                               "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
    invocation.return_value(None)


def on_get(connection, sender, path, interface, name):
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    if name == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return GLib.Variant("as", [f"{n}{p}" for n, p in items])


def call(name, path, interface, method, args, reply_type):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply_type),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def menu_of(name, path):
    (menu_path,) = call(name, path, "org.freedesktop.DBus.Properties", "Get",
                        GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), "(v)")
    return menu_path


def layout(name, menu_path):
    _, (_, _, children) = call(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    entries = []
    for child in children:
        entry_id, props, _ = child
        entries.append({
            "id": entry_id,
            "label": props.get("label", ""),
            "type": props.get("type", "standard"),
            "toggle": props.get("toggle-type", ""),
            "checked": props.get("toggle-state", 0) == 1,
        })
    return entries


def answer(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def command(line):
    words = line.strip().split(" ", 1)
    if words[0] == "items":
        return items
    if not items:
        return {"error": "no item registered"}
    name, path = items[0]
    menu_path = menu_of(name, path)
    if words[0] == "menu":
        return layout(name, menu_path)
    if words[0] == "click":
        for entry in layout(name, menu_path):
            if entry["label"] == words[1]:
                call(name, menu_path, "com.canonical.dbusmenu", "Event",
                     GLib.Variant("(isvu)", (entry["id"], "clicked", GLib.Variant("i", 0), int(time.time()))), "()")
                return {"clicked": entry["id"]}
        return {"error": f"no entry {words[1]!r}"}
    return {"error": f"unknown command {words[0]!r}"}


def on_stdin(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    try:
        answer(command(line))
    except GLib.Error as error:
        answer({"error": error.message})
    return True


def on_acquired(connection, name):
    answer({"ready": True})


def on_lost(connection, name):
    answer({"error": "the watcher name is taken"})
    loop.quit()


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, on_acquired, on_lost)
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                  on_stdin)
loop.run()

#!/usr/bin/python3
# A StatusNotifierWatcher for the test desktop: takes the well-known name,
# records the items that register (and drops those whose owner leaves), and
# says it hosts them, so that tray items behave as under a real panel.
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""

items = {}  # item -> watch id of its owner


def emit(bus, signal, service):
    bus.emit_signal(None, "/StatusNotifierWatcher", WATCHER, signal, GLib.Variant("(s)", (service,)))


def on_call(bus, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        (service,) = params.unpack()
        # An object path alone means the item lives at that path under the caller's name.
        item = sender + service if service.startswith("/") else service
        owner = sender if service.startswith("/") else service
        if item not in items:
            items[item] = Gio.bus_watch_name_on_connection(
                bus, owner, Gio.BusNameWatcherFlags.NONE, None, lambda b, n, item=item: forget(b, item))
            print(f"registered {item}", flush=True)
            emit(bus, "StatusNotifierItemRegistered", item)
    invocation.return_value(None)


def forget(bus, item):
    watch = items.pop(item, None)
    if watch is not None:
        Gio.bus_unwatch_name(watch)
        print(f"unregistered {item}", flush=True)
        emit(bus, "StatusNotifierItemUnregistered", item)


def on_get(bus, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", sorted(items))
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(
        bus, WATCHER, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
        lambda b, n: print("watcher ready", flush=True),
        lambda b, n: (print("watcher lost its name", file=sys.stderr, flush=True), loop.quit()))
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())

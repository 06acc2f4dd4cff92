#!/usr/bin/python3
# A notification service for the Wayland desktop. A click on a notification
# sends ActivationToken(id, token) just before ActionInvoked(id, "default"),
# as current daemons do, so that the program may take the focus; the token is
# the one the test asked the compositor for. Debian's dunst sends none.
# Signals go to the connection that called Notify, as dunst sends them. A
# control interface beside it shows what is displayed and closed.
import json
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CONTROL = "test.NotificationsControl"
XML = f"""<node>
  <interface name="{NAME}">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{{sv}}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="{CONTROL}">
    <method name="Displayed"><arg type="u" direction="out"/></method>
    <method name="History"><arg type="s" direction="out"/></method>
    <method name="Invoke"><arg name="position" type="u" direction="in"/><arg name="token" type="s" direction="in"/></method>
    <method name="CloseAll"/>
  </interface>
</node>"""

displayed = []  # newest last: dicts with id, sender and what was shown
history = []  # closed, newest first
next_id = [1]


def signal(bus, entry, name, fmt, *values):
    bus.emit_signal(entry["sender"], PATH, NAME, name, GLib.Variant(fmt, values))


def close(bus, entry, reason):
    displayed.remove(entry)
    history.insert(0, entry)
    signal(bus, entry, "NotificationClosed", "(uu)", entry["id"], reason)


def icon_path(hints):
    image = hints.get("image-path", "")
    if image.startswith("file://"):
        return GLib.filename_from_uri(image)[0]
    return image


def on_call(bus, sender, path, interface, method, params, invocation):
    args = params.unpack()
    reply = None
    if method == "Notify":
        app, replaces, _icon, summary, body, _actions, hints, _timeout = args
        entry = {"id": next_id[0], "sender": sender, "appname": app, "summary": summary,
                 "body": body, "icon_path": icon_path(hints), "urgency": "NORMAL"}
        next_id[0] += 1
        displayed.append(entry)
        reply = GLib.Variant("(u)", (entry["id"],))
    elif method == "CloseNotification":
        for entry in [e for e in displayed if e["id"] == args[0]]:
            close(bus, entry, 3)
    elif method == "GetCapabilities":
        reply = GLib.Variant("(as)", (["actions", "body"],))
    elif method == "GetServerInformation":
        reply = GLib.Variant("(ssss)", ("activating-notifications", "test", "1", "1.2"))
    elif method == "Displayed":
        reply = GLib.Variant("(u)", (len(displayed),))
    elif method == "History":
        shown = [{k: v for k, v in e.items() if k != "sender"} for e in history]
        reply = GLib.Variant("(s)", (json.dumps(shown),))
    elif method == "Invoke":
        position, token = args
        if position >= len(displayed):
            invocation.return_dbus_error(f"{CONTROL}.NoSuchNotification", f"nothing at {position}")
            return
        entry = displayed[-1 - position]
        if token:
            signal(bus, entry, "ActivationToken", "(us)", entry["id"], token)
        signal(bus, entry, "ActionInvoked", "(us)", entry["id"], "default")
    elif method == "CloseAll":
        for entry in list(reversed(displayed)):
            close(bus, entry, 2)
    invocation.return_value(reply)


def main():
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(XML)

    def on_bus(bus, _name):
        for interface in node.interfaces:
            bus.register_object(PATH, interface, on_call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                     on_bus, None, lambda *_: sys.exit("the notification name is taken"))
    loop.run()


main()

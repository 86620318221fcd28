"""A stand-in for the desktop's notification service on a test's private session bus:
it owns org.freedesktop.Notifications, appends each Notify call to a file as a JSON
line, and clicks a notification when asked (the ActionInvoked signal with the
"default" action, as a user's click on it does) once a file named by the test appears.
A click file that holds a text first sends it as the click's activation token (the
ActivationToken signal, as notification services of the desktop's protocol version 1.2 do).

    python3 notification_recorder.py RECORD_FILE CLICK_FILE

The bus is DBUS_SESSION_BUS_ADDRESS. It prints "ready" once it owns the name, and
ends on SIGTERM or after ten minutes at most."""

import json
import os
import signal
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""

LIFETIME_SECONDS = 600
CLICK_POLL_MS = 100


def main(record_file, click_file):
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    state = {"next": 1, "connection": None, "last": None}

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "larkspan-tests", "1", "1.2")))
        elif method == "CloseNotification":
            invocation.return_value(None)
        elif method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
            number = replaces or state["next"]
            state["next"] += 1
            state["last"] = (number, sender)
            with open(record_file, "a", encoding="utf-8") as f:
                f.write(json.dumps({"app": app, "summary": summary, "body": body, "actions": actions,
                                    "id": number}) + "\n")
            invocation.return_value(GLib.Variant("(u)", (number,)))

    def on_bus(connection, name):
        state["connection"] = connection
        connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)

    def on_name(connection, name):
        print("ready", flush=True)

    def poll_click():
        if state["last"] and os.path.exists(click_file):
            with open(click_file, encoding="utf-8") as f:
                token = f.read().strip()
            os.unlink(click_file)
            number, sender = state["last"]
            if token:
                state["connection"].emit_signal(sender, "/org/freedesktop/Notifications",
                                                "org.freedesktop.Notifications", "ActivationToken",
                                                GLib.Variant("(us)", (number, token)))
            state["connection"].emit_signal(sender, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                            "ActionInvoked", GLib.Variant("(us)", (number, "default")))
        return True

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, lambda *_: loop.quit())
    GLib.timeout_add(CLICK_POLL_MS, poll_click)
    GLib.timeout_add_seconds(LIFETIME_SECONDS, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

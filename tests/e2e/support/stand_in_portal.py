#!/usr/bin/python3
"""A stand-in for the desktop's settings portal on the session bus, for end-to-end tests.

Usage: stand_in_portal.py VERSION COLOR_SCHEME

Owns org.freedesktop.portal.Desktop and serves org.freedesktop.portal.Settings at
/org/freedesktop/portal/desktop with only the org.freedesktop.appearance color-scheme setting.
Version 1 has Read alone (the value wrapped in one more variant), version 2 adds ReadOne. Prints
"ready" once the name is owned and runs until it is ended.
"""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

READ_ONE = """
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>"""

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>%s
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""


def main():
    version = int(sys.argv[1])
    scheme = GLib.Variant("u", int(sys.argv[2]))
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE % (READ_ONE if version >= 2 else ""))
    loop = GLib.MainLoop()

    def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
        namespace, key = parameters.unpack()
        if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                         "Requested setting not found")
        elif method == "ReadOne":
            invocation.return_value(GLib.Variant("(v)", (scheme,)))
        else:
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", scheme),)))

    def on_property(_connection, _sender, _path, _interface, _name):
        return GLib.Variant("u", version)

    def on_bus(connection, _name):
        connection.register_object("/org/freedesktop/portal/desktop", node.interfaces[0],
                                   on_call, on_property, None)

    def on_name(_connection, _name):
        print("ready", flush=True)

    def on_lost(_connection, _name):
        print("could not own org.freedesktop.portal.Desktop", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                     Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())

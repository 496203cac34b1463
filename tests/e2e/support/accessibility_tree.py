#!/usr/bin/python3
"""Prints, as JSON, what the accessibility bus shows of the application with a given process id.

Usage: accessibility_tree.py PID [--press NAME] [--timeout SECONDS] [--depth LEVELS]
       accessibility_tree.py PID --focus-events SECONDS --ready-file PATH

Waits up to SECONDS (default 10) for the application to appear on the bus, then prints
{"name": ..., "tree": NODE} where NODE is {"role": ..., "name": ..., "children": [NODE, ...]},
down to LEVELS (default 12) below the application; a node with the keyboard focus also has
"focused": true, and a paragraph has its "text". With --press it first waits, within the same
time, for a button or a menu item called NAME and presses it through its accessible action, as a
screen reader user would. Exits with status 1, and a reason on standard error, when what it waits
for does not appear.

With --focus-events it listens instead, for SECONDS, to the events that tell a screen reader where
the focus went, creates PATH once it listens, and prints the list of the nodes that got the focus,
in order, each as {"role": ..., "name": ...}.
"""

import argparse
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

MAX_DEPTH = 12
# A menu's items lie deeper than what the tree shows: popover, scrolled window, stack, sections.
MAX_SEARCH_DEPTH = 24


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def gtk3(node):
    return (node.get_toolkit_version() or "").startswith("3.")


def hidden(node):
    """Whether `node` is the shell's notice while it is not shown: GTK 3 keeps it on the bus
    then, where GTK 4 leaves it out, and a screen reader passes it by. (GTK 3 marks no state at
    all on the web view, so showing alone cannot tell.)"""
    try:
        return node.get_role_name() == "alert" and gtk3(node) and not showing(node)
    except gi.repository.GLib.Error:
        return True  # A node that went away, such as the page of an ended web process.


def shut_menu(node):
    """Whether `node` is a menu of GTK 3 that is shut: GTK 3 shows a menu as its title in the menu
    bar, with the menu's items as its children, which show only while the menu is open. It is
    described as GTK 4 shows a title, a menu item; a menu is then on the bus only while open."""
    if node.get_role_name() != "menu" or not gtk3(node):
        return False
    items = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    return not any(item is not None and showing(item) for item in items)


def describe(node, depth=0, max_depth=MAX_DEPTH):
    try:
        if shut_menu(node):
            return {"role": "menu item", "name": node.get_name(), "children": []}
    except gi.repository.GLib.Error:
        pass
    children = []
    if depth < max_depth:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None and not hidden(child):
                children.append(describe(child, depth + 1, max_depth))
    try:
        described = {"role": node.get_role_name(), "name": node.get_name(), "children": children}
        if node.get_state_set().contains(Atspi.StateType.FOCUSED):
            described["focused"] = True
        if described["role"] == "paragraph":
            described["text"] = Atspi.Text.get_text(node, 0, -1)
        return described
    except gi.repository.GLib.Error:
        return {"role": "gone", "name": "", "children": children}


def focus_events(seconds, ready_file):
    """The nodes that got the focus within `seconds`, from any process: the page's nodes are
    the web process's."""
    gained = []

    def on_event(event):
        if event.detail1 != 1:
            return
        try:
            gained.append({"role": event.source.get_role_name(), "name": event.source.get_name()})
        except gi.repository.GLib.Error:
            pass

    listener = Atspi.EventListener.new(on_event)
    listener.register("object:state-changed:focused")
    GLib.timeout_add(int(seconds * 1000), Atspi.event_quit)
    GLib.idle_add(lambda: open(ready_file, "w").close())
    Atspi.event_main()
    listener.deregister("object:state-changed:focused")
    return gained


def find_application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        try:
            if application is not None and application.get_process_id() == pid:
                return application
        except gi.repository.GLib.Error:
            continue  # An application that went away while being asked.
    return None


def find_button(node, name, depth=0):
    try:
        if node.get_role_name() in ("push button", "button", "menu item") and node.get_name() == name:
            return node
        if depth >= MAX_SEARCH_DEPTH:
            return None
        children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except gi.repository.GLib.Error:
        return None  # A node that went away while being asked.
    for child in children:
        found = None if child is None or hidden(child) else find_button(child, name, depth + 1)
        if found is not None:
            return found
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pid", type=int)
    parser.add_argument("--press")
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--depth", type=int, default=MAX_DEPTH)
    parser.add_argument("--focus-events", type=float)
    parser.add_argument("--ready-file")
    args = parser.parse_args()
    if args.focus_events is not None:
        print(json.dumps(focus_events(args.focus_events, args.ready_file)))
        return 0
    pid = args.pid
    deadline = time.monotonic() + args.timeout
    while True:
        application = find_application(pid)
        # The windows register a moment after the application itself.
        if application is not None and application.get_child_count() > 0:
            break
        if time.monotonic() > deadline:
            print(f"no application with process id {pid} on the accessibility bus",
                  file=sys.stderr)
            return 1
        time.sleep(0.2)
    if args.press is not None:
        while (button := find_button(application, args.press)) is None:
            if time.monotonic() > deadline:
                print(f"no button called {args.press!r}", file=sys.stderr)
                print(json.dumps({"name": application.get_name(), "tree": describe(application)}),
                      file=sys.stderr)
                return 1
            time.sleep(0.2)
        button.do_action(0)
    print(json.dumps({"name": application.get_name(),
                      "tree": describe(application, max_depth=args.depth)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Prints, as JSON, what the accessibility bus shows of the application with a given process id.

Usage: accessibility_tree.py PID [--press NAME] [--timeout SECONDS]

Waits up to SECONDS (default 10) for the application to appear on the bus, then prints
{"name": ..., "tree": NODE} where NODE is {"role": ..., "name": ..., "children": [NODE, ...]}.
With --press it first waits, within the same time, for a button or a menu item called NAME and presses it through its accessible action, as a screen reader user would. Exits
with status 1, and a reason on standard error, when what it waits for does not appear.
"""

import argparse
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 12
# A menu's items lie deeper than what the tree shows: popover, scrolled window, stack, sections.
MAX_SEARCH_DEPTH = 24


def describe(node, depth=0):
    children = []
    if depth < MAX_DEPTH:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                children.append(describe(child, depth + 1))
    return {
        "role": node.get_role_name(),
        "name": node.get_name(),
        "children": children,
    }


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
        found = find_button(child, name, depth + 1) if child is not None else None
        if found is not None:
            return found
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pid", type=int)
    parser.add_argument("--press")
    parser.add_argument("--timeout", type=float, default=10.0)
    args = parser.parse_args()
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
    print(json.dumps({"name": application.get_name(), "tree": describe(application)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Reads and drives the program's tray menu through libdbusmenu-glib, the client library
desktop tray hosts use (run with the item's bus name): prints "root: LABELS" once the layout
is read, opens the submenu whose label is the second argument, prints "submenu: LABELS",
clicks the entry whose label is the third argument, prints "clicked", then prints every
layout update as "updated: LABELS" until its standard input closes. GLib warnings and
criticals go to standard error as they happen."""
import sys
import threading

import gi

gi.require_version("Dbusmenu", "0.4")
from gi.repository import Dbusmenu, GLib  # noqa: E402

service, submenu_label, click_label = sys.argv[1:4]
loop = GLib.MainLoop()
client = Dbusmenu.Client.new(service, "/MenuBar")
state = {"phase": "root"}


def labels(item):
    return [child.property_get("label") or "-" for child in item.get_children()]


def find(item, label):
    for child in item.get_children():
        if child.property_get("label") == label:
            return child
    return None


def on_layout(*_):
    root = client.get_root()
    if root is None or not root.get_children():
        return
    if state["phase"] == "root":
        print("root: " + "|".join(labels(root)), flush=True)
        submenu = find(root, submenu_label)
        if submenu is None:
            print("no submenu " + submenu_label, flush=True)
            return
        submenu.send_about_to_show(None, None)
        print("submenu: " + "|".join(labels(submenu)), flush=True)
        entry = find(submenu, click_label) or find(root, click_label)
        if entry is not None:
            entry.handle_event("clicked", GLib.Variant("i", 0), 0)
            print("clicked", flush=True)
        state["phase"] = "watch"
    else:
        submenu = find(root, submenu_label)
        print("updated: " + "|".join(labels(submenu if submenu else root)), flush=True)


client.connect("layout-updated", on_layout)
threading.Thread(target=lambda: (sys.stdin.read(), GLib.idle_add(loop.quit)), daemon=True).start()
loop.run()

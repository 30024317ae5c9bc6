#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A StatusNotifierItem host and a notification server for the desktop test.

Runs on the session bus named by DBUS_SESSION_BUS_ADDRESS (the test's private bus):

  tray_host.py watcher [--panel]        the StatusNotifierWatcher; with --panel it also draws
                                        a panel at the display's bottom right that shows the
                                        items' icons, activates them on a left click and
                                        opens their exported menu on a right click
  tray_host.py notifications [--panel]  org.freedesktop.Notifications; with --panel each
                                        notification shows at the top right until clicked

Both print one line per event on standard output (JSON after the event's name). The
test drives the registered item and the notifications as a host would:

  tray_host.py items                    the registered items, one a line
  tray_host.py property NAME            a property of the first item
  tray_host.py activate                 Activate on the first item (a single click)
  tray_host.py menu                     its exported menu: one line per entry
  tray_host.py choose LABEL             clicks the menu entry with that label
  tray_host.py click-notification ID    the user clicks notification ID (its default action)

Needs python3-dbus and python3-gi; --panel needs python3-tk and a display.
"""
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
NOTIFY = "org.freedesktop.Notifications"
NOTIFY_PATH = "/org/freedesktop/Notifications"
CONTROL = "org.tarvio.TestHost"
PROPS = "org.freedesktop.DBus.Properties"

WATCHER_XML = """<node>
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
 <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
 </interface>
 <interface name="org.freedesktop.DBus.Introspectable">
  <method name="Introspect"><arg type="s" direction="out"/></method>
 </interface>
</node>"""


def emit(event, **fields):
    print(event, json.dumps(fields, sort_keys=True), flush=True)


def plain(value):
    """dbus-python values as plain Python values, for printing."""
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16,
                          dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    return value


class Watcher(dbus.service.Object):
    def __init__(self, bus, on_change):
        super().__init__(bus, WATCHER_PATH)
        self.bus = bus
        self.items = []  # "service/path"
        self.on_change = on_change
        bus.add_signal_receiver(self.owner_changed, "NameOwnerChanged",
                                "org.freedesktop.DBus", "org.freedesktop.DBus",
                                "/org/freedesktop/DBus")
        # A host draws an item's new icon when the item says it changed.
        bus.add_signal_receiver(lambda: self.on_change(), "NewIcon", ITEM)

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        if service.startswith("/"):
            item = sender + service
        else:
            item = service + "/StatusNotifierItem"
        if item not in self.items:
            self.items.append(item)
            self.StatusNotifierItemRegistered(item)
        emit("item-registered", item=item, sender=str(sender))
        self.on_change()

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        self.StatusNotifierHostRegistered()

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    # Qt reads IsStatusNotifierHostRegistered through introspection, which dbus-python
    # does not give for properties.
    @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s")
    def Introspect(self):
        return WATCHER_XML

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()

    def owner_changed(self, name, old, new):
        if new:
            return
        for item in [i for i in self.items if i.split("/", 1)[0] in (name, old)]:
            self.items.remove(item)
            self.StatusNotifierItemUnregistered(item)
            emit("item-unregistered", item=item)
            self.on_change()


class Notifications(dbus.service.Object):
    def __init__(self, bus, on_notify, on_close):
        super().__init__(bus, NOTIFY_PATH)
        self.last_id = 0
        self.on_notify = on_notify
        self.on_close = on_close

    @dbus.service.method(NOTIFY, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        nid = int(replaces_id) or self.last_id
        emit("notify", id=nid, app_name=str(app_name), app_icon=str(app_icon),
             summary=str(summary), body=str(body), actions=plain(actions),
             desktop_entry=str(hints.get("desktop-entry", "")), timeout=int(timeout))
        self.on_notify(nid, str(app_name), str(summary), str(body))
        return nid

    @dbus.service.method(NOTIFY, in_signature="u")
    def CloseNotification(self, nid):
        self.on_close(int(nid))
        self.NotificationClosed(nid, 3)

    @dbus.service.method(NOTIFY, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NOTIFY, out_signature="ssss")
    def GetServerInformation(self):
        return ("tray_host", "tests", "1", "1.2")

    @dbus.service.signal(NOTIFY, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(NOTIFY, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    # The user's click on a notification, as the test asks for it.
    @dbus.service.method(CONTROL, in_signature="u")
    def Click(self, nid):
        emit("notification-clicked", id=int(nid))
        self.on_close(int(nid))
        self.ActionInvoked(nid, "default")
        self.NotificationClosed(nid, 2)


# ---- The panel (Tk), only for --panel ----------------------------------------------------

class Panel:
    """Draws what the hosts hold, for screenshots and for clicks with the mouse."""

    def __init__(self):
        import tkinter
        self.tk = tkinter
        self.root = tkinter.Tk(className="tray_host")
        self.root.withdraw()
        self.images = []
        self.popups = {}

    def pump(self):
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
        self.root.after(20, self.pump)

    def run(self):
        self.root.after(20, self.pump)
        self.root.mainloop()

    def icon_image(self, pixmaps, size=22):
        if not pixmaps:
            return None
        width, height, data = min(pixmaps, key=lambda p: abs(int(p[0]) - size))
        width, height, data = int(width), int(height), bytes(bytearray(data))
        image = self.tk.PhotoImage(width=width, height=height)
        rows = []
        for y in range(height):
            row = []
            for x in range(width):
                a, r, g, b = data[4 * (y * width + x):4 * (y * width + x) + 4]
                # Blended over the panel's dark grey.
                mix = [(c * a + 0x30 * (255 - a)) // 255 for c in (r, g, b)]
                row.append("#%02x%02x%02x" % tuple(mix))
            rows.append("{" + " ".join(row) + "}")
        image.put(" ".join(rows))
        self.images.append(image)
        return image

    def draw_items(self, bus, items):
        if not hasattr(self, "bar"):
            self.bar = self.tk.Toplevel(self.root, bg="#303030")
            self.bar.overrideredirect(True)
        for child in self.bar.winfo_children():
            child.destroy()
        self.bar.geometry("%dx32+%d+%d" % (max(32, 28 * len(items) + 4),
                                           self.root.winfo_screenwidth() - max(32, 28 * len(items) + 4),
                                           self.root.winfo_screenheight() - 32))
        for item in items:
            service, path = item.split("/", 1)
            proxy = bus.get_object(service, "/" + path)
            try:
                pixmaps = proxy.Get(ITEM, "IconPixmap", dbus_interface=PROPS)
            except dbus.DBusException:
                pixmaps = []
            image = self.icon_image(pixmaps)
            label = self.tk.Label(self.bar, image=image, bg="#303030", width=24, height=24)
            label.pack(side="left", padx=2, pady=4)
            label.bind("<Button-1>", lambda e, p=proxy: p.Activate(e.x_root, e.y_root,
                                                                   dbus_interface=ITEM))
            label.bind("<Button-3>", lambda e, p=proxy, s=service: self.open_menu(bus, p, s, e))
        self.bar.deiconify()

    def open_menu(self, bus, proxy, service, event):
        menu_path = proxy.Get(ITEM, "Menu", dbus_interface=PROPS)
        dbusmenu = bus.get_object(service, menu_path)
        menu = self.tk.Menu(self.root, tearoff=0)
        for entry in top_entries(dbusmenu):
            if entry["type"] == "separator":
                menu.add_separator()
                continue
            menu.add_command(label=entry["label"],
                             state="normal" if entry["enabled"] else "disabled",
                             command=lambda i=entry["id"]: click_entry(dbusmenu, i))
        menu.tk_popup(event.x_root, event.y_root - 100)

    def notification(self, nid, app_name, summary, body, on_click):
        # A notification that replaces another takes its place.
        self.close_notification(nid)
        window = self.tk.Toplevel(self.root, bg="#f0f0f0", bd=1, relief="solid")
        self.popups[nid] = window
        window.overrideredirect(True)
        window.geometry("+%d+%d" % (self.root.winfo_screenwidth() - 330, 10 + 90 * (nid % 4)))
        text = "%s\n%s\n%s" % (app_name, summary, body)
        label = self.tk.Label(window, text=text, justify="left", anchor="w", width=40,
                              bg="#f0f0f0", padx=8, pady=6)
        label.pack()

        label.bind("<Button-1>", lambda _event: on_click(nid))

    def close_notification(self, nid):
        if nid in self.popups:
            self.popups.pop(nid).destroy()


# ---- A host's calls to the item ------------------------------------------------------------

def first_item(bus):
    watcher = bus.get_object(WATCHER, WATCHER_PATH)
    items = watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=PROPS)
    if not items:
        sys.exit("no item registered")
    service, path = str(items[0]).split("/", 1)
    return service, bus.get_object(service, "/" + path)


def top_entries(dbusmenu):
    revision, layout = dbusmenu.GetLayout(0, 1, dbus.Array([], signature="s"),
                                          dbus_interface=MENU)
    entries = []
    for child in layout[2]:
        entry_id, props = int(child[0]), plain(child[1])
        entries.append({
            "id": entry_id,
            "type": props.get("type", "standard"),
            "label": props.get("label", ""),
            "enabled": props.get("enabled", True),
            "visible": props.get("visible", True),
        })
    return entries


def click_entry(dbusmenu, entry_id):
    dbusmenu.AboutToShow(0, dbus_interface=MENU)
    dbusmenu.Event(entry_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface=MENU)


def client(command, args):
    bus = dbus.SessionBus()
    if command == "items":
        watcher = bus.get_object(WATCHER, WATCHER_PATH)
        for item in watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=PROPS):
            print(item)
    elif command == "property":
        _, item = first_item(bus)
        print(json.dumps(plain(item.Get(ITEM, args[0], dbus_interface=PROPS))))
    elif command == "activate":
        _, item = first_item(bus)
        item.Activate(0, 0, dbus_interface=ITEM)
    elif command in ("menu", "choose"):
        service, item = first_item(bus)
        menu_path = str(item.Get(ITEM, "Menu", dbus_interface=PROPS))
        if menu_path in ("", "/", "/NO_DBUSMENU"):
            sys.exit("the item exports no menu (%s)" % menu_path)
        dbusmenu = bus.get_object(service, menu_path)
        dbusmenu.AboutToShow(0, dbus_interface=MENU)
        entries = top_entries(dbusmenu)
        if command == "menu":
            for entry in entries:
                print(json.dumps(entry, sort_keys=True))
            return
        for entry in entries:
            if entry["label"].replace("_", "") == args[0] and entry["enabled"]:
                click_entry(dbusmenu, entry["id"])
                return
        sys.exit("no entry " + args[0])
    elif command == "click-notification":
        server = bus.get_object(NOTIFY, NOTIFY_PATH)
        server.Click(dbus.UInt32(int(args[0])), dbus_interface=CONTROL)
    else:
        sys.exit(__doc__)


def serve(role, panel_wanted):
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    panel = Panel() if panel_wanted else None
    if role == "watcher":
        watcher = None

        def redraw():
            if panel:
                GLib.idle_add(lambda: panel.draw_items(bus, list(watcher.items)) and False)
        watcher = Watcher(bus, redraw)
        keep = [dbus.service.BusName(WATCHER, bus, do_not_queue=True),
                dbus.service.BusName("org.kde.StatusNotifierHost-%d" % os.getpid(), bus)]
    elif role == "notifications":
        server = None

        def show(nid, app_name, summary, body):
            if panel:
                panel.notification(nid, app_name, summary, body, server.Click)

        def close(nid):
            if panel:
                panel.close_notification(nid)
        server = Notifications(bus, show, close)
        keep = [dbus.service.BusName(NOTIFY, bus, do_not_queue=True)]
    else:
        sys.exit(__doc__)
    emit("ready", role=role, names=[name.get_name() for name in keep])
    if panel:
        panel.run()
    else:
        GLib.MainLoop().run()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    command, args = sys.argv[1], sys.argv[2:]
    if command in ("watcher", "notifications"):
        serve(command, "--panel" in args)
    else:
        client(command, args)


if __name__ == "__main__":
    main()

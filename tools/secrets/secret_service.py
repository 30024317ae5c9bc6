#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A Secret Service (org.freedesktop.secrets) of the tests' own, on the session bus that
DBUS_SESSION_BUS_ADDRESS names (a private one). One collection, "default", whose items
live in memory; the "plain" session algorithm only.

  secret_service.py [--state FILE] [--locked] [--refuse] [--item LABEL=SECRET ...]

  --state FILE  after every change the items are written to FILE as JSON (label,
                attributes, secret), so that a test can see what the keyring holds
  --locked      the collection starts locked: an unlock asks for a prompt that stays open
                until the process gets SIGUSR2 (the user unlocks it)
  --refuse      reading or storing a secret fails with AccessDenied
  --preload F   items to start with, from a JSON file written by --state

SIGUSR1 deletes every item (the user removes it behind the program's back). Prints
"ready" on standard output once the name is owned. Needs python3-dbus and python3-gi.
"""
import argparse
import json
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.secrets"
BASE = "/org/freedesktop/secrets"
SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
ITEM = "org.freedesktop.Secret.Item"
PROMPT = "org.freedesktop.Secret.Prompt"
PROPS = "org.freedesktop.DBus.Properties"
COLLECTION_PATH = BASE + "/collection/default"


class Refused(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.AccessDenied"


class NotSupported(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.NotSupported"


class Props(dbus.service.Object):
    """An object with read-only properties, from props()."""

    def props(self):
        return {}

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props()[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.props(), signature="sv")

    @dbus.service.method(PROPS, in_signature="ssv")
    def Set(self, interface, name, value):
        pass


class Keyring:
    def __init__(self, args):
        self.args = args
        self.locked = args.locked
        self.items = {}  # path -> Item
        self.serial = 0
        self.prompts = []

    def save(self):
        if not self.args.state:
            return
        with open(self.args.state + ".tmp", "w") as out:
            json.dump([{"label": i.label, "attributes": i.attributes, "secret": i.secret}
                       for i in self.items.values()], out)
        import os
        os.replace(self.args.state + ".tmp", self.args.state)

    def search(self, attributes):
        found = [p for p, i in self.items.items()
                 if all(i.attributes.get(k) == v for k, v in attributes.items())]
        return dbus.Array(found, signature="o")

    def add(self, label, attributes, secret, replace=True):
        if replace:
            for path, item in self.items.items():
                if item.attributes == attributes:
                    item.label, item.secret = label, secret
                    self.save()
                    return path
        self.serial += 1
        path = "%s/%d" % (COLLECTION_PATH, self.serial)
        self.items[path] = Item(self, path, label, attributes, secret)
        self.save()
        return path

    def delete_all(self):
        for item in list(self.items.values()):
            item.remove_from_connection()
        self.items.clear()
        self.save()

    def unlock_now(self):
        self.locked = False
        for prompt in self.prompts:
            prompt.Completed(False, dbus.Array(prompt.objects, signature="o"))
        self.prompts = []


class Item(Props):
    def __init__(self, keyring, path, label, attributes, secret):
        super().__init__(keyring.bus, path)
        self.keyring, self.label, self.attributes, self.secret = keyring, label, attributes, secret

    def props(self):
        return {"Locked": dbus.Boolean(self.keyring.locked), "Label": self.label,
                "Attributes": dbus.Dictionary(self.attributes, signature="ss"),
                "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}

    @dbus.service.method(ITEM, in_signature="o", out_signature="(oayays)")
    def GetSecret(self, session):
        return self.keyring.service.secret_of(self, session)

    @dbus.service.method(ITEM, in_signature="", out_signature="o")
    def Delete(self):
        self.keyring.items.pop(self.__dbus_object_path__, None)
        self.remove_from_connection()
        self.keyring.save()
        return dbus.ObjectPath("/")


class Prompt(dbus.service.Object):
    def __init__(self, keyring, path, objects):
        super().__init__(keyring.bus, path)
        self.objects = objects

    @dbus.service.method(PROMPT, in_signature="s")
    def Prompt(self, window_id):
        pass  # the dialog is "open" until SIGUSR2

    @dbus.service.method(PROMPT, in_signature="")
    def Dismiss(self):
        self.Completed(True, dbus.Array([], signature="o"))

    @dbus.service.signal(PROMPT, signature="bv")
    def Completed(self, dismissed, result):
        pass


class Collection(Props):
    def __init__(self, keyring, path):
        super().__init__(keyring.bus, path)
        self.keyring = keyring

    def props(self):
        return {"Items": dbus.Array(list(self.keyring.items), signature="o"),
                "Label": "Default", "Locked": dbus.Boolean(self.keyring.locked),
                "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        if self.keyring.args.refuse:
            raise Refused("the test's keyring refuses to store")
        label = str(properties.get(ITEM + ".Label", ""))
        attributes = {str(k): str(v) for k, v in
                      properties.get(ITEM + ".Attributes", {}).items()}
        value = bytes(bytearray(secret[2])).decode("utf-8")
        return dbus.ObjectPath(self.keyring.add(label, attributes, value, bool(replace))), \
            dbus.ObjectPath("/")

    @dbus.service.method(COLLECTION, in_signature="a{ss}", out_signature="ao")
    def SearchItems(self, attributes):
        return self.keyring.search(attributes)


class Service(Props):
    def __init__(self, keyring):
        super().__init__(keyring.bus, BASE)
        self.keyring = keyring
        self.sessions = 0

    def props(self):
        return {"Collections": dbus.Array([dbus.ObjectPath(COLLECTION_PATH)], signature="o")}

    def secret_of(self, item, session):
        if self.keyring.args.refuse:
            raise Refused("the test's keyring refuses to give the secret")
        return dbus.Struct((dbus.ObjectPath(session), dbus.ByteArray(b""),
                            dbus.ByteArray(item.secret.encode("utf-8")), "text/plain"),
                           signature="oayays")

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, data):
        if algorithm != "plain":
            raise NotSupported("only plain")
        self.sessions += 1
        return dbus.String("", variant_level=1), \
            dbus.ObjectPath("%s/session/%d" % (BASE, self.sessions))

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        found = self.keyring.search(attributes)
        if self.keyring.locked:
            return dbus.Array([], signature="o"), found
        return found, dbus.Array([], signature="o")

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        if not self.keyring.locked:
            return dbus.Array(objects, signature="o"), dbus.ObjectPath("/")
        self.keyring.serial += 1
        path = "%s/prompt/%d" % (BASE, self.keyring.serial)
        self.keyring.prompts.append(Prompt(self.keyring, path, list(objects)))
        return dbus.Array([], signature="o"), dbus.ObjectPath(path)

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Lock(self, objects):
        return dbus.Array([], signature="o"), dbus.ObjectPath("/")

    @dbus.service.method(SERVICE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        answer = {}
        for path in items:
            item = self.keyring.items.get(str(path))
            if item and not self.keyring.locked:
                answer[dbus.ObjectPath(path)] = self.secret_of(item, session)
        return dbus.Dictionary(answer, signature="o(oayays)")

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        return dbus.ObjectPath(COLLECTION_PATH)

    @dbus.service.method(SERVICE, in_signature="a{sv}s", out_signature="oo")
    def CreateCollection(self, properties, alias):
        return dbus.ObjectPath(COLLECTION_PATH), dbus.ObjectPath("/")

    @dbus.service.method(SERVICE, in_signature="so")
    def SetAlias(self, name, collection):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state")
    parser.add_argument("--locked", action="store_true")
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--preload")
    args = parser.parse_args()

    DBusGMainLoop(set_as_default=True)
    keyring = Keyring(args)
    keyring.bus = dbus.SessionBus()
    keyring.service = Service(keyring)
    # libsecret reaches the default collection through its alias path.
    Collection(keyring, COLLECTION_PATH)
    Collection(keyring, BASE + "/aliases/default")
    if args.preload:
        with open(args.preload) as given:
            for item in json.load(given):
                keyring.add(item["label"], item["attributes"], item["secret"])
    keyring.save()
    name = dbus.service.BusName(BUS_NAME, keyring.bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1,
                         lambda: keyring.delete_all() or True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2,
                         lambda: keyring.unlock_now() or True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    sys.exit(main())

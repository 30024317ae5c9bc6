# SPDX-License-Identifier: MIT
# The service manager's end of the notify socket, for the tests: binds a datagram socket
# at the path given, lets anyone send to it (as systemd's own socket does), and appends
# each message received to the log file, one line each, until it is ended.
#   /usr/bin/python3 notify_listener.py SOCKET LOG
import os
import socket
import sys

path, log = sys.argv[1], sys.argv[2]
sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
sock.bind(path)
os.chmod(path, 0o666)
with open(log, "a", buffering=1) as out:
    out.write("LISTENING\n")
    while True:
        message = sock.recv(4096).decode("utf-8", "replace")
        for line in message.splitlines():
            out.write(line + "\n")

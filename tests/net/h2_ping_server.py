#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# An HTTP/2 server over TLS (ALPN h2) that takes each request and answers none: it keeps
# the connection busy with a PING every 100 ms instead. Prints its port, then serves one
# connection until the peer goes.   h2_ping_server.py CERT KEY
import socket
import ssl
import sys

import h2.config
import h2.connection

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
context.set_alpn_protocols(["h2"])
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
raw, _ = listener.accept()
peer = context.wrap_socket(raw, server_side=True)
connection = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False))
connection.initiate_connection()
peer.sendall(connection.data_to_send())
peer.settimeout(0.1)
pings = 0
while True:
    try:
        data = peer.recv(65535)
        if not data:
            break
        connection.receive_data(data)
    except socket.timeout:
        pings += 1
        connection.ping(pings.to_bytes(8, "big"))
    except (OSError, ssl.SSLError):
        break
    peer.sendall(connection.data_to_send())

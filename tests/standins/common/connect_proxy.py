#!/usr/bin/env python3
"""A loopback HTTP proxy for tunnels (CONNECT), for tests of what a client
tells a proxy on the way to an https service.

The head of every request it receives (up to the blank line) is appended as
it arrived to the file given by --record. A request other than CONNECT gets
"405 Method Not Allowed"; with --auth USER:PASSWORD, a CONNECT without
"Proxy-Authorization: Basic" and those credentials gets "407 Proxy
Authentication Required"; with --refuse-alternate, every other CONNECT (the
first, the third, ...) gets "503 Service Unavailable", so that each request
of a client takes a second attempt. Any other CONNECT gets "200 Connection
established" and a tunnel to the host and port it names, which must be on
the loopback (else "403 Forbidden").

The proxy listens on 127.0.0.1, prints "PORT <n>" once it listens and stops
when its standard input closes.
"""

import argparse
import base64
import socket
import socketserver
import threading
from process import serve_until_input_closes

LOOPBACK = ("127.0.0.1", "localhost", "[::1]")


def read_head(sock):
    """The bytes of a request's head, or b"" when the connection closed first."""
    head = b""
    while b"\r\n\r\n" not in head:
        byte = sock.recv(1)
        if not byte:
            return b""
        head += byte
    return head


def pump(source, sink):
    """Copies `source` to `sink` until `source` ends, then ends `sink`'s writing."""
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


class Handler(socketserver.BaseRequestHandler):
    def answer(self, status):
        self.request.sendall(b"HTTP/1.1 %s\r\nContent-Length: 0\r\n\r\n" % status)

    def handle(self):
        server = self.server
        try:
            head = read_head(self.request)
            if not head:
                return
            with server.lock:
                with open(server.record, "ab") as f:
                    f.write(head)
                server.count += 1
                count = server.count
            lines = head.split(b"\r\n")
            method, authority, _ = (lines[0].split(b" ") + [b"", b""])[:3]
            fields = [line.partition(b":") for line in lines[1:] if line]
            credentials = [value.strip() for name, _, value in fields if name.strip().lower() == b"proxy-authorization"]
            if method != b"CONNECT":
                return self.answer(b"405 Method Not Allowed")
            if server.auth and credentials != [b"Basic " + base64.b64encode(server.auth.encode())]:
                return self.answer(b"407 Proxy Authentication Required")
            if server.refuse_alternate and count % 2 == 1:
                return self.answer(b"503 Service Unavailable")
            host, _, port = authority.decode("latin-1").rpartition(":")
            if host not in LOOPBACK or not port.isdigit():
                return self.answer(b"403 Forbidden")
            target = socket.create_connection((host.strip("[]"), int(port)), timeout=60)
        except OSError:
            return
        with target:
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            back = threading.Thread(target=pump, args=(target, self.request), daemon=True)
            back.start()
            pump(self.request, target)
            back.join()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--auth", default="")
    parser.add_argument("--refuse-alternate", action="store_true")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.record, server.auth, server.refuse_alternate = args.record, args.auth, args.refuse_alternate
    server.lock, server.count = threading.Lock(), 0
    serve_until_input_closes(server)


if __name__ == "__main__":
    socket.setdefaulttimeout(60)
    main()

#!/usr/bin/env python3
"""A loopback HTTP proxy for tunnels (CONNECT), for tests of what a client
tells a proxy on the way to an https service and of what it makes of a
proxy's refusal.

The head of every request it receives (up to the blank line) is appended as
it arrived to the file given by --record, and so is every byte that follows
on a connection that the proxy has refused and keeps open. A request other
than CONNECT gets "405 Method Not Allowed"; with --auth USER:PASSWORD, a
CONNECT without "Proxy-Authorization: Basic" and those credentials gets
"407 Proxy Authentication Required"; with --drop-alternate, every other
CONNECT (the first, the third, ...) is dropped unanswered, so that each
request of a client takes a second attempt. With --refuse STATUS (its code
and reason, "503 Service Unavailable" say) every request, CONNECT or not,
gets that status and a short page; with --close the refusal carries
"Connection: close" and the connection closes, else it stays open until the
client closes it. With --silent a CONNECT is never answered. Any other
CONNECT gets "200 Connection established" and a tunnel to the host and port
it names, which must be on the loopback (else "403 Forbidden").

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


def read_body(sock, fields):
    """Reads as many bytes as the request's Content-Length says, so that a
    refusal never meets a request still being sent."""
    lengths = [value.strip() for name, _, value in fields if name.strip().lower() == b"content-length"]
    left = int(lengths[0]) if lengths else 0
    while left > 0:
        data = sock.recv(min(left, 65536))
        if not data:
            return
        left -= len(data)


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

    def record(self, data):
        with self.server.lock:
            with open(self.server.record, "ab") as f:
                f.write(data)

    def refuse(self, method, fields):
        """Answers with the --refuse status; unless --close, records what
        follows until the client closes the connection."""
        server = self.server
        if method != b"CONNECT":
            read_body(self.request, fields)
        page = b"<html><body>refused</body></html>"
        self.request.sendall(b"HTTP/1.1 %s\r\nContent-Type: text/html\r\nContent-Length: %d\r\n%s\r\n%s" % (
            server.refuse, len(page), b"Connection: close\r\n" if server.close else b"", page))
        if server.close:
            return
        while True:
            data = self.request.recv(65536)
            if not data:
                return
            self.record(data)

    def handle(self):
        server = self.server
        try:
            head = read_head(self.request)
            if not head:
                return
            self.record(head)
            with server.lock:
                server.count += 1
                count = server.count
            lines = head.split(b"\r\n")
            method, authority, _ = (lines[0].split(b" ") + [b"", b""])[:3]
            fields = [line.partition(b":") for line in lines[1:] if line]
            credentials = [value.strip() for name, _, value in fields if name.strip().lower() == b"proxy-authorization"]
            if server.refuse:
                return self.refuse(method, fields)
            if method != b"CONNECT":
                return self.answer(b"405 Method Not Allowed")
            if server.auth and credentials != [b"Basic " + base64.b64encode(server.auth.encode())]:
                return self.answer(b"407 Proxy Authentication Required")
            if server.drop_alternate and count % 2 == 1:
                return
            if server.silent:
                while self.request.recv(65536):
                    pass
                return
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
    parser.add_argument("--drop-alternate", action="store_true")
    parser.add_argument("--refuse", default="")
    parser.add_argument("--close", action="store_true")
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.record, server.auth, server.drop_alternate = args.record, args.auth, args.drop_alternate
    server.refuse, server.close, server.silent = args.refuse.encode(), args.close, args.silent
    server.lock, server.count = threading.Lock(), 0
    serve_until_input_closes(server)


if __name__ == "__main__":
    socket.setdefaulttimeout(60)
    main()

#!/usr/bin/env python3
"""A loopback server that speaks raw bytes, for tests of what a client sends
and of what it makes of answers no real server gives.

Every request (its head up to the blank line, then as many body bytes as its
Content-Length says) is appended as it arrived to the file given by
--record, so a test sees exactly the bytes on the wire. The answer depends on
the mode:

  answer        "503 Service Unavailable" with an empty body, then the
                connection closes (the client's request simply fails)
  header-lines  a status line, then header lines without end
  header-line   a status line, then one header line that never ends
  status-line   a status line that never ends
  chunk-line    a chunked answer whose first chunk-size line never ends
  headers       a status line, --lines header lines in all (the status line
                and the blank line counted), and the body "{}"
  redirect      the first --times requests (every one by default) get
                "302 Found" with the header "Location: " and --location
                (its bytes as given, through the file system's encoding,
                "{port}" standing for the server's own port); later ones
                get the answer of "headers"
  interim       an interim answer for each --interim (its status and
                reason, say "102 Processing", with --interim-lines lines in
                all, its status line and blank line counted), then the
                answer of "headers"
  interim-lines three interim answers "102 Processing", then an interim
                "103 Early Hints" with header lines without end
  reply         the bytes of --reply (a Python bytes literal's escapes read,
                "\r\n" say), then the connection closes; with --hold
                SECONDS it stays open instead, each further request on it
                answered with the same bytes, until the client closes it or
                sends nothing for that long
  body          "200 OK" and a body without end of "[": chunked, or with
                --framing close up to the connection's end, or with
                --framing length under a Content-Length of 10**15

The endless modes write until the client goes away. The server listens on
--host (127.0.0.1; "::1" for IPv6), prints "PORT <n>" once it listens and
stops when its standard input closes; TLS is optional (--tls-cert,
--tls-key).
"""

import argparse
import codecs
import os
import socket
import socketserver
import ssl
import threading
from process import serve_until_input_closes

FILLER = b"X-Filler: " + b"a" * 90 + b"\r\n"


def read_request(stream):
    """The raw bytes of one request, or b"" when the connection closed first."""
    head = b""
    while b"\r\n\r\n" not in head:
        byte = stream.read(1)
        if not byte:
            return head
        head += byte
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    body = b""
    while len(body) < length:
        chunk = stream.read(length - len(body))
        if not chunk:
            break
        body += chunk
    return head + body


def answer_headers(out, lines):
    out.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n")
    out.write(FILLER * (lines - 4))
    out.write(b"\r\n{}")


def interim(out, statuses, lines):
    for status in statuses:
        out.write(b"HTTP/1.1 %s\r\n" % status.encode())
        out.write(b"Link: </style.css>; rel=preload\r\n" * (lines - 2))
        out.write(b"\r\n")
        out.flush()


def endless(stream, first, again):
    stream.write(first)
    while True:
        stream.write(again)
        stream.flush()


class Handler(socketserver.StreamRequestHandler):
    def receive(self):
        """The next request on the connection, recorded; the count of
        requests so far (b"" and the count when the connection closed)."""
        server = self.server
        request = read_request(self.rfile)
        with server.lock:
            if server.record:
                with open(server.record, "ab") as f:
                    f.write(request)
            server.count += bool(request)
            return request, server.count

    def handle(self):
        server = self.server
        try:
            request, count = self.receive()
            if not request:
                return
            out = self.wfile
            mode = server.mode
            if mode == "answer":
                out.write(b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            elif mode == "header-lines":
                endless(out, b"HTTP/1.1 200 OK\r\n", FILLER * 64)
            elif mode == "header-line":
                endless(out, b"HTTP/1.1 200 OK\r\nX-Filler: ", b"a" * 8192)
            elif mode == "status-line":
                endless(out, b"HTTP/1.1 200 ", b"a" * 8192)
            elif mode == "chunk-line":
                endless(out, b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", b"1" * 8192)
            elif mode == "headers" or (mode == "redirect" and 0 <= server.times < count):
                answer_headers(out, server.lines)
            elif mode == "redirect":
                out.write(b"HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n" % server.location)
            elif mode == "interim":
                interim(out, server.interim, server.interim_lines)
                answer_headers(out, server.lines)
            elif mode == "interim-lines":
                interim(out, ["102 Processing"] * 3, 2)
                endless(out, b"HTTP/1.1 103 Early Hints\r\n", b"Link: </style.css>; rel=preload\r\n" * 64)
            elif mode == "reply":
                out.write(server.reply)
                out.flush()
                if server.hold is not None:
                    self.connection.settimeout(server.hold)
                    while self.receive()[0]:
                        out.write(server.reply)
                        out.flush()
            elif mode == "body":
                framing = {"chunked": b"Transfer-Encoding: chunked", "close": b"Connection: close",
                           "length": b"Content-Length: %d" % 10**15}[server.framing]
                chunk = b"[" * 65536
                endless(out, b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n%s\r\n\r\n" % framing,
                        b"%x\r\n%s\r\n" % (len(chunk), chunk) if server.framing == "chunked" else chunk)
            out.flush()
        except (OSError, ssl.SSLError):
            pass  # the client went away


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, family):
        self.address_family = family
        super().__init__(address, handler)

    def get_request(self):
        sock, address = super().get_request()
        if self.tls is not None:
            sock = self.tls.wrap_socket(sock, server_side=True)
        return sock, address


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["answer", "header-lines", "header-line", "status-line", "chunk-line",
                                         "headers", "redirect", "interim", "interim-lines", "reply", "body"])
    parser.add_argument("--record")
    parser.add_argument("--lines", type=int, default=256)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--location", default="/")
    parser.add_argument("--times", type=int, default=-1)
    parser.add_argument("--interim", action="append", default=[])
    parser.add_argument("--interim-lines", type=int, default=2)
    parser.add_argument("--reply", default="")
    parser.add_argument("--hold", type=float)
    parser.add_argument("--framing", choices=["chunked", "close", "length"], default="chunked")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()

    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    server = Server((args.host, 0), Handler, family)
    server.mode, server.record, server.lines, server.lock = args.mode, args.record, args.lines, threading.Lock()
    server.location = os.fsencode(args.location).replace(b"{port}", b"%d" % server.server_address[1])
    server.times, server.count = args.times, 0
    server.interim, server.interim_lines = args.interim, args.interim_lines
    server.reply = codecs.escape_decode(os.fsencode(args.reply))[0]
    server.hold = args.hold
    server.framing = args.framing
    server.tls = None
    if args.tls_cert:
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(args.tls_cert, args.tls_key)
    serve_until_input_closes(server)


if __name__ == "__main__":
    socket.setdefaulttimeout(60)
    main()

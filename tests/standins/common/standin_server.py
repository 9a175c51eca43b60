"""The loopback HTTP server that every service stand-in is built on.

A stand-in subclasses `Service` and answers the service's own requests in
`handle`; this module gives each of them the same process life and the same
test controls:

  POST /_control/script    a JSON list of scripted answers, queued in order;
                           each is used for the next request it matches:
                             "path"     the request path ends with this text
                                        (any path when absent)
                             "method"   the request method (any when absent)
                             "status", "body" (a text sent as is, or any JSON
                             value), "headers"
                             "delay"    seconds before answering
                             "close"    drop the connection unanswered
                             "endless"  answer 200 with a chunked body that
                                        never ends (until the client leaves)
                           an entry with only "delay" delays the real answer
  GET  /_control/requests  the requests received so far: method, path (with
                           the query string), route (without it), query
                           (parsed), headers, the raw body in base64, the body
                           as JSON when it is JSON, and for a multipart form
                           its parts ("form": name, filename, content_type,
                           content)
  POST /_control/reset     forgets the script, the recorded requests and the
                           service's own state (Service.reset: its settings,
                           unless the service says otherwise)
  POST /_control/state     merges a JSON object into Service.settings

The server prints "PORT <n>" once it listens (port 0 picks a free port) and
stops when its standard input closes, so a test that dies takes it along.
Requests are served each on their own thread; TLS is optional. With
--interim (repeated: a status and its reason, "102 Processing" say), every
answer to a request of the service is preceded by those interim answers,
each with a header line of its own. With --chunked every answer to a
request of the service comes chunked: chunks of at most 1000 bytes, their
sizes in upper-case hex digits with leading zeros and chunk extensions, and
trailer fields after the last one; with --long-header N each such answer
carries a header line of N bytes of filler.
"""

import argparse
import base64
import email.parser
import email.policy
import gzip
import json
import socket
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from process import serve_until_input_closes


class Reply:
    """An answer: status, body (bytes, text or a JSON value) and headers."""

    def __init__(self, status=200, body=b"", headers=None, content_type=None):
        self.status = status
        self.headers = dict(headers or {})
        if isinstance(body, (bytes, bytearray)):
            self.body = bytes(body)
        elif isinstance(body, str):
            self.body = body.encode()
        else:
            self.body = json.dumps(body).encode()
            content_type = content_type or "application/json"
        if content_type and "Content-Type" not in self.headers:
            self.headers["Content-Type"] = content_type


def json_reply(value, status=200):
    return Reply(status, value)


def parse_form(content_type, body):
    """The parts of a multipart/form-data body, in order."""
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    parts = []
    for part in message.iter_parts():
        payload = part.get_payload(decode=True) or b""
        parts.append({"name": part.get_param("name", header="content-disposition"),
                      "filename": part.get_param("filename", header="content-disposition"),
                      "content_type": part.get("Content-Type"),
                      "content": payload.decode("utf-8", errors="replace")})
    return parts


class Service:
    """What a stand-in overrides. `handle` gets the request record (see
    /_control/requests, plus "raw": the body bytes after any gzip decoding,
    and "json") and returns a Reply."""

    name = "Standin"

    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.settings = {}

    @staticmethod
    def add_arguments(parser):
        pass

    def reset(self):
        """Forgets the service's own state (the settings, unless overridden)."""
        self.settings.clear()

    def handle(self, request):
        return Reply(404, {"error": "no such path"})


class BearerService(Service):
    """A service that, started with --token, takes only requests that carry
    "Authorization: Bearer <token>" (where its `handle` asks `authorised`)."""

    @staticmethod
    def add_arguments(parser):
        parser.add_argument("--token", default="")

    def authorised(self, request):
        return not self.args.token or request["headers"].get("Authorization") == "Bearer " + self.args.token


class _State:
    def __init__(self, service):
        self.lock = threading.Lock()
        self.script = []
        self.requests = []
        self.service = service

    def take_script(self, method, path):
        with self.lock:
            for i, entry in enumerate(self.script):
                if "method" in entry and entry["method"] != method:
                    continue
                if "path" in entry and not path.split("?", 1)[0].endswith(entry["path"]):
                    continue
                return self.script.pop(i)
        return None


def chunked(body):
    """`body` framed as --chunked sends it."""
    out = b""
    for at in range(0, len(body), 1000):
        piece = body[at:at + 1000]
        out += b'%04X;piece=%d;note="a \\"b\\""\r\n%s\r\n' % (len(piece), at // 1000, piece)
    return out + b"0;last\r\nX-Checksum: abc\r\nX-Length: %d\r\n\r\n" % len(body)


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    @property
    def server_version(self):
        return self.server.state.service.name + "/1"

    def send(self, reply):
        self.send_response(reply.status)
        for k, v in reply.headers.items():
            self.send_header(k, v)
        service = not self.path.startswith("/_control/")
        if service and self.server.long_header:
            self.send_header("X-Filler", "a" * self.server.long_header)
        if service and self.server.chunked and self.command != "HEAD":
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(chunked(reply.body))
            return
        self.send_header("Content-Length", str(len(reply.body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(reply.body)

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", 0) or 0)
        return self.rfile.read(length) if length else b""

    def control(self, body):
        state = self.server.state
        path = self.path
        if self.command == "GET" and path == "/_control/requests":
            with state.lock:
                self.send(Reply(200, [{k: v for k, v in r.items() if k != "raw"} for r in state.requests]))
        elif self.command == "POST" and path == "/_control/script":
            with state.lock:
                state.script.extend(json.loads(body))
            self.send(Reply(200, {}))
        elif self.command == "POST" and path == "/_control/reset":
            with state.lock:
                state.script.clear()
                state.requests.clear()
            with state.service.lock:
                state.service.reset()
            self.send(Reply(200, {}))
        elif self.command == "POST" and path == "/_control/state":
            with state.service.lock:
                state.service.settings.update(json.loads(body))
            self.send(Reply(200, {}))
        else:
            self.send(Reply(404, {"error": "no such control"}))

    def serve(self):
        state = self.server.state
        raw = self.read_body()
        if self.path.startswith("/_control/"):
            self.control(raw)
            return
        data = raw
        if self.headers.get("Content-Encoding") == "gzip":
            try:
                data = gzip.decompress(raw)
            except OSError:
                data = None
        parsed = urllib.parse.urlsplit(self.path)
        record = {"method": self.command, "path": self.path, "route": parsed.path,
                  "query": dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True)),
                  "headers": dict(self.headers.items()), "body": base64.b64encode(raw).decode(), "json": None}
        if data:
            try:
                record["json"] = json.loads(data)
            except ValueError:
                pass
        content_type = self.headers.get("Content-Type", "")
        if data and content_type.startswith("multipart/form-data"):
            try:
                record["form"] = parse_form(content_type, data)
            except Exception:
                record["form"] = None
        with state.lock:
            state.requests.append(record)
        for status in self.server.interim:
            self.wfile.write(b"HTTP/1.1 %s\r\nLink: </style.css>; rel=preload\r\n\r\n" % status.encode())
            self.wfile.flush()

        scripted = state.take_script(self.command, self.path)
        if scripted is not None:
            time.sleep(scripted.get("delay", 0))
            if scripted.get("close"):
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if scripted.get("endless"):
                self.send_endless()
                return
            if "status" in scripted or "body" in scripted:
                body = scripted.get("body", "")
                self.send(Reply(scripted.get("status", 200), body if isinstance(body, str) else json.dumps(body),
                                scripted.get("headers")))
                return

        request = dict(record, raw=data if data is not None else raw)
        try:
            reply = state.service.handle(request)
        except Exception as e:  # a malformed request is the client's fault: tell it
            reply = Reply(400, {"error": "malformed request: %s: %s" % (type(e).__name__, e)})
        self.send(reply)

    def send_endless(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        chunk = b"[" * 65536
        try:
            while True:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        except OSError:
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = lambda self: self.serve()


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    tls = None
    interim = ()
    chunked = False
    long_header = 0

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so a client
        # that refuses the certificate does not disturb the others.
        if self.tls is not None:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        try:
            super().finish_request(request, client_address)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def handle_error(self, request, client_address):
        pass


def main(service_class):
    """Runs a stand-in of `service_class` until standard input closes."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--interim", action="append", default=[])
    parser.add_argument("--chunked", action="store_true")
    parser.add_argument("--long-header", type=int, default=0)
    service_class.add_arguments(parser)
    args = parser.parse_args()

    server = _Server((args.host, args.port), _Handler)
    server.state = _State(service_class(args))
    server.interim = args.interim
    server.chunked, server.long_header = args.chunked, args.long_header
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.tls = context
    serve_until_input_closes(server)

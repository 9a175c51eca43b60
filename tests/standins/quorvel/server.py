#!/usr/bin/env python3
"""Loopback stand-in of the maker's annealing engine, for tests.

Speaks the engine's protocol: GET ".../health" answers {"version", "status"},
POST ".../solve" takes the JSON body of a solve request (gzip-compressed when
the request says "Content-Encoding: gzip"), checks the bearer token when the
server was started with one, and answers with real solutions of the posted
problem: every assignment for small problems, a local search otherwise.

Tests steer it through control paths that the client never uses:
  POST /_control/script    a JSON list of scripted answers, queued in order;
                           each is used for the next request whose path ends
                           in its "path" ("health", "solve"; any when absent):
                             "status", "body" (a text sent as is, or any JSON
                             value), "headers", "delay" (seconds before the
                             answer), "close" (drop the connection unanswered),
                             "endless" (a chunked 200 answer that never ends:
                             "[[[..." until the client leaves)
  GET  /_control/requests  the requests received so far (method, path,
                           headers, the raw body in base64, the decoded JSON)
  POST /_control/reset     forgets the script and the recorded requests

Prints "PORT <n>" once it listens (port 0 picks a free port) and stops when
its standard input closes, so a test that dies takes its server with it.
"""

import argparse
import base64
import gzip
import itertools
import json
import random
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TOLERANCE = 1e-10


class State:
    def __init__(self, token, version):
        self.lock = threading.Lock()
        self.script = []
        self.requests = []
        self.token = token
        self.version = version

    def take_script(self, kind):
        with self.lock:
            for i, entry in enumerate(self.script):
                if entry.get("path") in (None, kind):
                    return self.script.pop(i)
        return None


# ---------------------------------------------------------------------------
# The problem of a solve request.

def poly_terms(array):
    """[[i,j,c] | [i,c] | c, ...] -> [(indices, c)]."""
    terms = []
    for item in array:
        if isinstance(item, list):
            *indices, c = item
            terms.append((tuple(int(i) for i in indices), float(c)))
        else:
            terms.append(((), float(item)))
    return terms


def matrix_terms(rows):
    terms = []
    for i, row in enumerate(rows):
        for k, c in enumerate(row):
            j = i + k
            terms.append(((i,) if i == j else (i, j), float(c)))
    return terms


def evaluate(terms, x):
    total = 0.0
    for indices, c in terms:
        v = c
        for i in indices:
            v *= x[i]
        total += v
    return total


def holds(op, value, right):
    if op == "LE":
        return value <= right + TOLERANCE
    if op == "GE":
        return value >= right - TOLERANCE
    if op == "LT":
        return value < right - TOLERANCE
    if op == "GT":
        return value > right + TOLERANCE
    return abs(value - right) <= TOLERANCE


class Problem:
    def __init__(self, request):
        if "polynomial" in request:
            self.objective = poly_terms(request["polynomial"])
        else:
            self.objective = matrix_terms(request.get("matrix", []))
            self.objective.append(((), float(request.get("constant", 0))))
        self.constraints = []
        for term in request.get("constraints", []):
            cond = term["condition"]
            self.constraints.append((float(term["multiplier"]), poly_terms(term["penalty"]),
                                     poly_terms(cond["left"]), cond["op"], float(cond["right"])))
        indices = [i for indices, _ in self.objective for i in indices]
        for _, penalty, left, _, _ in self.constraints:
            indices += [i for t, _ in penalty + left for i in t]
        self.n = max(indices) + 1 if indices else 0

    def energy(self, x):
        return evaluate(self.objective, x)

    def search_energy(self, x):
        return self.energy(x) + sum(m * evaluate(p, x) for m, p, _, _, _ in self.constraints)

    def feasible(self, x):
        return all(holds(op, evaluate(left, x), right) for _, _, left, op, right in self.constraints)

    def candidates(self):
        if self.n <= 12:
            return [list(x) for x in itertools.product((0, 1), repeat=self.n)], 2 ** self.n
        rng = random.Random(self.n)
        found = []
        iterations = 0
        for _ in range(16):
            x = [rng.randint(0, 1) for _ in range(self.n)]
            best = self.search_energy(x)
            improved = True
            while improved:
                improved = False
                for i in range(self.n):
                    iterations += 1
                    x[i] ^= 1
                    e = self.search_energy(x)
                    if e < best - TOLERANCE:
                        best, improved = e, True
                    else:
                        x[i] ^= 1
            found.append(list(x))
        return found, iterations


def solve(request, version):
    started = time.monotonic()
    problem = Problem(request)
    outputs = request.get("outputs", {})
    found, iterations = problem.candidates()
    if not outputs.get("duplicate", False):
        unique = []
        for x in found:
            if x not in unique:
                unique.append(x)
        found = unique
    if outputs.get("sort", True):
        found.sort(key=problem.search_energy)
    num_outputs = outputs.get("num_outputs", 1)
    if num_outputs:
        found = found[:num_outputs]
    elapsed = (time.monotonic() - started) * 1000.0
    answer = {}
    if outputs.get("spins", True):
        answer["spins"] = found
    if outputs.get("energies", True):
        answer["energies"] = [problem.energy(x) for x in found]
    if outputs.get("feasibilities", True):
        answer["feasibilities"] = [problem.feasible(x) for x in found]
    answer["execution_time"] = {"annealing_time": elapsed, "queue_time": 0.25, "cpu_time": elapsed + 0.5,
                                "time_stamps": [elapsed]}
    answer["execution_parameters"] = {
        "timeout": request.get("timeout", 10000), "num_gpus": request.get("num_gpus", 1),
        "num_iterations": iterations, "penalty_calibration": request.get("penalty_calibration", False),
        "penalty_multipliers": [m for m, _, _, _, _ in problem.constraints], "version": version}
    return answer


# ---------------------------------------------------------------------------
# The server.

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuorvelStandin/1"

    def log_message(self, *args):
        pass

    def send(self, status, body, headers=None):
        data = body if isinstance(body, bytes) else body.encode()
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_endless(self):
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        chunk = b"[" * 65536
        framed = b"%x\r\n" % len(chunk) + chunk + b"\r\n"
        try:
            while True:
                self.wfile.write(framed)
        except OSError:
            pass

    def send_json(self, status, value):
        self.send(status, json.dumps(value), {"Content-Type": "application/json"})

    def read_body(self):
        length = int(self.headers.get("Content-Length", 0) or 0)
        return self.rfile.read(length) if length else b""

    def do_GET(self):
        state = self.server.state
        if self.path == "/_control/requests":
            with state.lock:
                self.send_json(200, state.requests)
        elif self.path.endswith("/health"):
            self.engine("health", b"")
        else:
            self.send_json(404, {"error": "no such path"})

    def do_POST(self):
        state = self.server.state
        body = self.read_body()
        if self.path == "/_control/script":
            with state.lock:
                state.script.extend(json.loads(body))
            self.send_json(200, {})
        elif self.path == "/_control/reset":
            with state.lock:
                state.script.clear()
                state.requests.clear()
            self.send_json(200, {})
        elif self.path.endswith("/solve"):
            self.engine("solve", body)
        else:
            self.send_json(404, {"error": "no such path"})

    def engine(self, kind, raw):
        state = self.server.state
        record = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                  "body": base64.b64encode(raw).decode(), "json": None}
        data = raw
        if self.headers.get("Content-Encoding") == "gzip":
            try:
                data = gzip.decompress(raw)
            except OSError:
                data = None
        if data:
            try:
                record["json"] = json.loads(data)
            except ValueError:
                pass
        with state.lock:
            state.requests.append(record)

        scripted = state.take_script(kind)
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
                text = body if isinstance(body, str) else json.dumps(body)
                self.send(scripted.get("status", 200), text, scripted.get("headers"))
                return

        if state.token and self.headers.get("Authorization") != "Bearer " + state.token:
            self.send_json(401, {"status": "unauthorized", "error": "invalid token"})
            return
        if kind == "health":
            self.send_json(200, {"status": "ok", "version": state.version})
            return
        if record["json"] is None:
            self.send_json(400, {"error": "the request body is not JSON"})
            return
        try:
            answer = solve(record["json"], state.version)
        except (KeyError, TypeError, ValueError, IndexError) as e:
            self.send_json(400, {"error": "malformed problem: %s" % e})
            return
        self.send_json(200, answer)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    tls = None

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--token", default="")
    parser.add_argument("--version", default="1.2.3-standin")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()

    server = Server((args.host, args.port), Handler)
    server.state = State(args.token, args.version)
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.tls = context
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdin.read()  # until the test closes our input
    server.shutdown()


if __name__ == "__main__":
    main()

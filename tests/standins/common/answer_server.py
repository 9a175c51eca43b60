#!/usr/bin/env python3
"""A loopback server of the annealing engine's protocol that answers every
solve request (POST) with the same valid answer: all 2^--bits assignments of
--bits variables, in order, with energies out of order (2^20 of them take
49 MB of JSON); any other request (GET .../health) gets "ok". A large answer
lets tests and benchmarks interrupt its reading, decoding and sorting.

Each answer sent whole appends the line "sent" to the file given by
--record. The server prints "PORT <n>" once it listens and stops when its
standard input closes.
"""

import argparse
import itertools
import socketserver

from process import serve_until_input_closes
from raw_server import read_request


def make_answer(bits):
    rows = ",".join("[%s]" % ",".join(r) for r in itertools.product("01", repeat=bits))
    energies = ",".join(str((i * 7919) % 10007) for i in range(1 << bits))
    return ('{"spins":[%s],"energies":[%s]}' % (rows, energies)).encode()


HEALTH = b'{"status":"ok","version":"answer-server"}'


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            while True:
                request = read_request(self.rfile)
                if b"\r\n\r\n" not in request:
                    return
                solve = request.startswith(b"POST")
                body = self.server.answer if solve else HEALTH
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 b"Content-Length: %d\r\n\r\n" % len(body) + body)
                self.wfile.flush()
                if solve and self.server.record:
                    with open(self.server.record, "a") as f:
                        f.write("sent\n")
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bits", type=int, default=20)
    parser.add_argument("--record")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.answer, server.record = make_answer(args.bits), args.record
    serve_until_input_closes(server)


if __name__ == "__main__":
    main()

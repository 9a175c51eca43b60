"""Starts a stand-in server (a script built on standin_server.main) in its own
process for a test, and steers it through its control paths."""

import base64
import json
import os
import ssl
import subprocess
import sys
import threading
import urllib.request


def serve_until_input_closes(server):
    """The server side of StandinProcess: serves `server` (a socketserver
    server) on a thread, prints "PORT <n>" once it listens, and stops when
    the test closes the process's standard input."""
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()
    server.server_close()


def make_certificate(directory):
    """A throwaway self-signed certificate for 127.0.0.1 and localhost."""
    cert = os.path.join(directory, "standin-cert.pem")
    key = os.path.join(directory, "standin-key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
         "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
         "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class StandinProcess:
    """`server`: the stand-in's script; `args`: its extra command-line
    arguments; `tls`: a (certificate, key) pair to serve HTTPS."""

    def __init__(self, server, args=(), tls=None):
        argv = [sys.executable, server, *args]
        if tls is not None:
            argv += ["--tls-cert", tls[0], "--tls-key", tls[1]]
        self.tls = tls is not None
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("PORT "):
            self.close()
            raise RuntimeError("the stand-in did not start: %r" % line)
        self.port = int(line.split()[1])

    @property
    def url(self):
        return "%s://127.0.0.1:%d" % ("https" if self.tls else "http", self.port)

    def _control(self, method, path, value=None):
        data = None if value is None else json.dumps(value).encode()
        request = urllib.request.Request(self.url + path, data=data, method=method)
        context = ssl._create_unverified_context() if self.tls else None
        with urllib.request.urlopen(request, timeout=10, context=context) as answer:
            return json.loads(answer.read())

    def script(self, *entries):
        """Queues scripted answers (see standin_server)."""
        self._control("POST", "/_control/script", list(entries))

    def requests(self, path_suffix=None):
        """The requests received so far, each with "raw" (the body bytes as sent)."""
        found = self._control("GET", "/_control/requests")
        if path_suffix is not None:
            found = [r for r in found if r["route"].endswith(path_suffix)]
        for r in found:
            r["raw"] = base64.b64decode(r["body"])
        return found

    def set(self, **settings):
        """Merges settings into the service's own state."""
        self._control("POST", "/_control/state", settings)

    def reset(self):
        self._control("POST", "/_control/reset", {})

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

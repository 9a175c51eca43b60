"""The raw loopback server (tests/standins/common/raw_server.py) for tests of
what the web-service clients put on the wire and of answers no real server
gives, the tunnelling proxy (connect_proxy.py), and the tables of those
clients: made for any url, and made for their services' stand-ins."""

import os
import sys
import tempfile

from ostrel import client as oc

_here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_here, "..", "standins", "common"))

from process import StandinProcess, make_certificate  # noqa: E402,F401

RAW_SERVER = os.path.join(_here, "..", "standins", "common", "raw_server.py")
CONNECT_PROXY = os.path.join(_here, "..", "standins", "common", "connect_proxy.py")


class RecordingProcess:
    """A server script in its own process that records what it receives in
    a temporary file (`--record`), removed when the process closes."""

    def __init__(self, script, prefix, args):
        fd, self.record = tempfile.mkstemp(prefix=prefix)
        os.close(fd)
        self.process = StandinProcess(script, ["--record", self.record, *args])
        self.port = self.process.port

    def received(self):
        with open(self.record, "rb") as f:
            return f.read()

    def clear(self):
        open(self.record, "wb").close()

    def close(self):
        self.process.close()
        os.unlink(self.record)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class RawServer(RecordingProcess):
    """The raw server in `mode` in its own process, listening on `host`;
    `received()` is every byte it has been sent so far."""

    def __init__(self, mode, *args, host="127.0.0.1"):
        super().__init__(RAW_SERVER, "ostrel-raw-", [mode, "--host", host, *args])
        self.url = "http://%s:%d" % ("[%s]" % host if ":" in host else host, self.port)


def _nec(url, token):
    c = oc.NECClient(token)
    c.url = url
    return c


# Every client that speaks HTTP itself, made for `url` with `token` (the ABS
# client has no token: its credentials travel encoded, as Basic
# authentication). The Fujitsu rows stand for the two families of classes.
HTTP_CLIENTS = {
    "quorvel": lambda url, token: oc.QuorvelClient(token, url),
    "fujitsu": lambda url, token: oc.FujitsuDASolverClient(token=token, url=url),
    "fujitsu_v2": lambda url, token: oc.FujitsuDA2SolverClient(token=token, url=url),
    "fujitsu_v3": lambda url, token: oc.FujitsuDA3SolverClient(token=token, url=url),
    "fujitsu_v4": lambda url, token: oc.FujitsuDA4SolverClient(token=token, url=url),
    "toshiba": lambda url, token: oc.ToshibaClient(token, url=url),
    "toshiba_sqbm2": lambda url, token: oc.ToshibaSQBM2Client(token, url),
    "hitachi": lambda url, token: oc.HitachiClient(token, url),
    "nec": _nec,
    "abs": lambda url, token: oc.ABSClient(url, "user", "password"),
}
TOKEN_CLIENTS = sorted(set(HTTP_CLIENTS) - {"abs"})


def standin_script(service):
    return os.path.join(_here, "..", "standins", service, "server.py")


# Every client of HTTP_CLIENTS against its service's stand-in, which takes
# only requests with these credentials: (the stand-in's service folder, its
# arguments, the client for the stand-in's url).
SECRET = "wire-secret-0123"
USER = "wire-user"


def _nec_at(url):
    return _nec(url + "/api/nec", SECRET)


SERVICES = {
    "quorvel": ("quorvel", ["--token", SECRET], lambda url: oc.QuorvelClient(SECRET, url + "/v1")),
    "fujitsu": ("fujitsu", ["--token", SECRET], lambda url: oc.FujitsuDASolverClient(token=SECRET, url=url + "/da")),
    "fujitsu_v2": ("fujitsu", ["--token", SECRET],
                   lambda url: oc.FujitsuDA2SolverClient(token=SECRET, url=url + "/da")),
    "fujitsu_v3": ("fujitsu", ["--token", SECRET],
                   lambda url: oc.FujitsuDA3SolverClient(token=SECRET, url=url + "/da")),
    "fujitsu_v4": ("fujitsu", ["--token", SECRET],
                   lambda url: oc.FujitsuDA4SolverClient(token=SECRET, url=url + "/da")),
    "toshiba": ("toshiba", ["--token", SECRET], lambda url: oc.ToshibaClient(SECRET, url=url)),
    "toshiba_sqbm2": ("toshiba", ["--token", SECRET], lambda url: oc.ToshibaSQBM2Client(SECRET, url)),
    "hitachi": ("hitachi", ["--token", SECRET], lambda url: oc.HitachiClient(SECRET, url + "/api/v2")),
    "nec": ("nec", ["--token", SECRET], _nec_at),
    "abs": ("abs", ["--user", USER, "--password", SECRET], lambda url: oc.ABSClient(url, USER, SECRET)),
}


def start_standin(name, *extra, tls=None):
    """The stand-in of `name`'s service in its own process, taking only the
    credentials of SERVICES, with `extra` arguments."""
    service, args, _ = SERVICES[name]
    return StandinProcess(standin_script(service), [*args, *extra], tls)


class ConnectProxy(RecordingProcess):
    """The tunnelling proxy in its own process, with its arguments;
    `connects()` is the head of every request it has received so far."""

    def __init__(self, *args):
        super().__init__(CONNECT_PROXY, "ostrel-proxy-", args)

    def connects(self):
        return [head + b"\r\n\r\n" for head in self.received().split(b"\r\n\r\n") if head]

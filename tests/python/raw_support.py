"""The raw loopback server (tests/standins/common/raw_server.py) for tests of
what the web-service clients put on the wire and of answers no real server
gives, and the table of those clients."""

import os
import sys
import tempfile

from ostrel import client as oc

_here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_here, "..", "standins", "common"))

from process import StandinProcess  # noqa: E402

RAW_SERVER = os.path.join(_here, "..", "standins", "common", "raw_server.py")


class RawServer:
    """The raw server in `mode` in its own process, listening on `host`;
    `received()` is every byte it has been sent so far."""

    def __init__(self, mode, *args, host="127.0.0.1"):
        fd, self.record = tempfile.mkstemp(prefix="ostrel-raw-")
        os.close(fd)
        self.process = StandinProcess(RAW_SERVER, [mode, "--record", self.record, "--host", host, *args])
        self.port = self.process.port
        self.url = "http://%s:%d" % ("[%s]" % host if ":" in host else host, self.port)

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

"""Starts the engine stand-in (server.py) for a test and steers it."""

import os
import sys

_here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_here, "..", "common"))

from process import StandinProcess, make_certificate  # noqa: E402,F401

SERVER = os.path.join(_here, "server.py")


class Standin(StandinProcess):
    """The engine stand-in in its own process; with `token`, requests must
    carry it; `tls`: a (certificate, key) pair to serve HTTPS."""

    def __init__(self, token="", tls=None, version="1.2.3-standin"):
        super().__init__(SERVER, ["--token", token, "--version", version], tls)

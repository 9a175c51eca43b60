"""Starts the Toshiba SBM / SQBM+ stand-in (server.py) for a test module."""

import os
import sys

_here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_here, "..", "common"))

from process import StandinProcess  # noqa: E402

SERVER = os.path.join(_here, "server.py")


def start(token="", version=None):
    """The stand-in in its own process; with `token`, requests must carry it."""
    args = ["--token", token] if token else []
    if version is not None:
        args += ["--version", version]
    return StandinProcess(SERVER, args)

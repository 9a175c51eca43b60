"""Starts the ABS service stand-in (server.py) for a test module."""

import os
import sys

_here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_here, "..", "common"))

from process import StandinProcess  # noqa: E402

SERVER = os.path.join(_here, "server.py")


def start(*args):
    """The stand-in in its own process, with its command-line arguments."""
    return StandinProcess(SERVER, list(args))

"""Shared helpers of the Fujitsu Digital Annealer tests: the stand-in
service, the client classes by variant and the brute-force energies."""

import itertools
import os
import sys

import pytest

import ostrel
from ostrel import client as oc

_here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_here, "..", "standins", "common"))

from process import StandinProcess  # noqa: E402

SERVER = os.path.join(_here, "..", "standins", "fujitsu", "server.py")
TOKEN = "da-token-0123"

# (variant name, client class, is v2), in declaration order.
VARIANTS = [
    ("DAPTSolver", oc.FujitsuDAPTSolverClient, False),
    ("DA2PTSolver", oc.FujitsuDA2PTSolverClient, True),
    ("DASolverExpert", oc.FujitsuDASolverExpertClient, False),
    ("DA2SolverExpert", oc.FujitsuDA2SolverExpertClient, True),
    ("DAMixedModeSolver", oc.FujitsuDAMixedModeSolverClient, False),
    ("DA2MixedModeSolver", oc.FujitsuDA2MixedModeSolverClient, True),
    ("DASolver", oc.FujitsuDASolverClient, False),
    ("DA2Solver", oc.FujitsuDA2SolverClient, True),
]
V1 = oc.FujitsuDASolverClient
V2 = oc.FujitsuDA2PTSolverClient


@pytest.fixture(scope="module")
def service():
    with StandinProcess(SERVER, ["--token", TOKEN]) as s:
        yield s


@pytest.fixture(autouse=True)
def fast_pauses():
    """Protocol pauses (health retries, poll intervals) in thousandths."""
    ostrel.client._set_pause_scale(0.001)
    yield
    ostrel.client._set_pause_scale(1.0)


def connect(cls, service, path="/da"):
    return cls(token=TOKEN, url=service.url + path)


def brute(energy, n, low=0):
    """Every assignment of n variables with its energy, best first."""
    found = [(energy(list(x)), list(x)) for x in itertools.product((low, 1), repeat=n)]
    return sorted(found, key=lambda e: e[0])


def posts(service, suffix="/qubo/solve"):
    return [r for r in service.requests() if r["method"] == "POST" and r["route"].endswith(suffix)]


def routes(service):
    return [(r["method"], r["route"]) for r in service.requests()]

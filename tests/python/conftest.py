import os
import sys

import pytest

# The module is built into build/python; the test command sets PYTHONPATH, and
# a plain `pytest tests/python` from the source tree finds it here.
_here = os.path.dirname(os.path.abspath(__file__))
_build = os.environ.get("OSTREL_BUILD_DIR", os.path.join(_here, "..", "..", "build"))
sys.path.insert(0, os.path.join(_build, "python"))

# The loopback stand-in of the annealing engine, importable as `standin`.
sys.path.insert(0, os.path.join(_here, "..", "standins", "quorvel"))
# The stand-in Gurobi library's helpers, importable as `gurobi_standin`.
sys.path.insert(0, os.path.join(_here, "..", "standins", "gurobi"))
# The stand-in Ocean and QAOA runner packages, importable as the real ones.
sys.path.insert(0, os.path.join(_here, "..", "standins", "ocean"))
sys.path.insert(0, os.path.join(_here, "..", "standins", "qaoa"))

from test_array_ops_support import BINARY_KIND_NAMES, KIND_NAMES, Kind  # noqa: E402


@pytest.fixture(scope="module")
def engine(request):
    """A stand-in engine for the whole test module, accepting the module's
    TOKEN."""
    from standin import Standin

    with Standin(token=request.module.TOKEN) as s:
        yield s


@pytest.fixture(params=KIND_NAMES)
def kind(request):
    """Each of the four polynomial kinds, as a test_array_ops_support.Kind."""
    return Kind(request.param)


@pytest.fixture(params=BINARY_KIND_NAMES)
def binary_kind(request):
    """The two kinds over binary variables, which have logical operators."""
    return Kind(request.param)


@pytest.fixture(params=("Binary", "Ising"))
def real_kind(request):
    """The two kinds with real coefficients."""
    return Kind(request.param)


@pytest.fixture(params=("BinaryInt", "IsingInt"))
def int_kind(request):
    """The two kinds with 32-bit integer coefficients."""
    return Kind(request.param)

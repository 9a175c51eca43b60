"""Solver with the ABS QUBO solver client against the loopback stand-in: models
of every kind solved to their optimum with every penalty folded in, the
padding's values dropped, the size limit and the stored results."""

import os
import subprocess
import sys
import textwrap

import pytest

import ostrel
from ostrel import Solver
from ostrel import constraint as C
from ostrel.client import ABSClient, ABSClientResult
from solve_cases import binary_cases, check_optimum, constrained_cases, cover_cases

import abs_standin


@pytest.fixture(scope="module")
def service():
    ostrel.client._set_pause_scale(0.001)
    with abs_standin.start() as s:
        yield s
    ostrel.client._set_pause_scale(1.0)


@pytest.fixture
def solver(service):
    service.reset()
    return Solver(ABSClient(service.url))


def matrix_rows(service):
    (upload,) = service.requests("upload.cgi")
    return upload["form"][0]["content"].split("\n")


@pytest.mark.parametrize("case", binary_cases() + constrained_cases() + cover_cases(), ids=repr)
def test_models_of_every_kind_reach_their_optimum(solver, service, case):
    result = solver.solve(case.make())
    check_optimum(case, result)
    stored = solver.client_result
    assert isinstance(stored, ABSClientResult) and len(stored) == 1
    # The padding's values are dropped at the logical level.
    assert len(stored[0].values) == 32
    assert len(solver.logical_result[0].values) < 32
    assert set(solver.logical_result[0].values) <= {case.low, 1}
    assert solver.execution_time == 125


def test_a_matrix_model_goes_with_its_penalties(solver, service):
    x = ostrel.gen_symbols(ostrel.BinaryIntPoly, 3)
    matrix = ostrel.BinaryIntMatrix(3, [-1, 0, 0, -1, 0, -1])
    model = ostrel.BinaryIntQuadraticModel(matrix, 2, 5 * C.one_hot(x[0] + x[1] + x[2]))
    result = solver.solve(model)
    rows = matrix_rows(service)
    # -x_i + 5 (x0 + x1 + x2 - 1)^2: diagonals -1 - 5, couplings 10.
    assert rows[0] == "32,16"
    assert [r.split(",")[:3 - k] for k, r in enumerate(rows[1:4])] == [["-6", "10", "10"], ["-6", "10"], ["-6"]]
    assert result[0].energy == 1 and result[0].is_feasible
    assert solver.logical_result[0].energy == 1  # the penalised problem's energy, 0 at a feasible point


def test_size_limit(solver, service):
    x = ostrel.gen_symbols(ostrel.BinaryIntPoly, 32769)
    solver.solve(x[0] - x[1])
    before = solver.client_result
    with pytest.raises(IndexError, match="^The problem size is 32769 and exceeds the maximum number of bits of 32768$"):
        solver.solve(x.sum())
    assert solver.client_result is not None and solver.client_result[0].values == before[0].values
    assert len(service.requests("upload.cgi")) == 1


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer reserves address space and aborts where memory runs out")
def test_the_limit_itself_reaches_the_client():
    """32768 variables pass the stage's check; the client then builds its
    dense 32768 x 32768 matrix (2 GiB of 32-bit cells), which this child's
    address-space limit refuses long before anything is sent."""
    script = textwrap.dedent("""
        import resource
        import ostrel
        from ostrel.client import ABSClient
        with open("/proc/self/status") as f:
            size = next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size + (1 << 30), resource.RLIM_INFINITY))
        x = ostrel.gen_symbols(ostrel.BinaryIntPoly, 32768)
        try:
            ostrel.Solver(ABSClient("http://127.0.0.1:1")).solve(x.sum())
        except MemoryError:
            print("MemoryError")
        """)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=120)
    assert out.stdout.strip() == "MemoryError", out.stderr

"""Solver with the Toshiba SBM and SQBM+ clients against the loopback
stand-in: models of every kind solved to their brute-force optimum, the
SQBM+ choice between folding constraints ("qubo") and sending linear rows
("qplib", read back with h5py), the energy offsets and the size limit."""

import functools
import io
import operator

import h5py
import numpy as np
import pytest

import ostrel
from ostrel import Solver
from ostrel import constraint as C
from ostrel.client import ToshibaClient, ToshibaClientResult, ToshibaSQBM2Client, ToshibaSQBM2ClientResult

from solve_cases import binary_cases, check_optimum, constrained_cases, cover_cases

import toshiba_standin
from standin_support import standin_service
from toshiba_standin import solves

TOKEN = "toshiba-solver-token"


service = standin_service(toshiba_standin.start, TOKEN)


CLIENTS = {
    "sbm": lambda url: ToshibaClient(TOKEN, url=url),
    "sqbm2": lambda url: ToshibaSQBM2Client(TOKEN, url),
    "sqbm2-qubo-matrixmarket": lambda url: configured(ToshibaSQBM2Client(TOKEN, url), "qubo", "matrixmarket"),
}


def configured(client, solver, data_type):
    client.solver = solver
    client.request_data_type = data_type
    return client


def model(objective, *constraints):
    if not constraints:
        return ostrel.BinaryQuadraticModel(objective)
    return ostrel.BinaryQuadraticModel(objective, functools.reduce(operator.add, constraints))


def qplib_file(service):
    (post,) = solves(service)
    assert post["route"] == "/solver/qplib"
    return h5py.File(io.BytesIO(post["raw"]), "r")


def dense(f, group, columns=None):
    """An object as a dense array (a compressed-row one square unless told)."""
    data = f[group]["data"]
    if data.attrs["format"] == "dense":
        return data[()]
    n = len(f[group]["indptr"]) - 1
    out = np.zeros((n, n if columns is None else columns), dtype=np.float32)
    indptr, indices = f[group]["indptr"][()], f[group]["indices"][()]
    for i in range(n):
        out[i, indices[indptr[i]:indptr[i + 1]]] = data[indptr[i]:indptr[i + 1]]
    return out


@pytest.mark.parametrize("name", CLIENTS)
# The servers refuse a matrix without a non-zero cell.
@pytest.mark.parametrize("case", binary_cases() + constrained_cases() + cover_cases(empty=False), ids=repr)
def test_models_of_every_kind_reach_their_optimum(service, name, case):
    service.reset()
    solver = Solver(CLIENTS[name](service.url))
    result = solver.solve(case.make())
    check_optimum(case, result)
    expected = ToshibaClientResult if name == "sbm" else ToshibaSQBM2ClientResult
    assert isinstance(solver.client_result, expected)
    assert solver.execution_time == 12


def test_sqbm2_sends_linear_rows_to_qplib(service):
    service.reset()
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 4)
    objective = 2 * q[0] * q[1] - q[0] - 3 * q[3]
    with pytest.warns(DeprecationWarning):
        above = C.penalty(q[0] + 0.5 * q[1], gt=0.25)
    with_rows = model(
        objective,
        3.0 * C.less_equal(q[0] + q[2], 1),          # a row
        C.equal_to(q[1] + q[3] - 1, 0),             # the constant moves to the bounds
        C.greater_equal(2 * q[0] + q[3], 1),        # lower bound only
        C.penalty(q[0] + q[3], lt=2),               # strict, whole: upper 1
        above,                                      # strict, halves: half a step above 0
        C.penalty(q[1] + q[2] - 1),                 # no condition: its penalty == 0
        C.equal_to(q[0] * q[2], 0),                 # quadratic: folded
    )
    result = Solver(ToshibaSQBM2Client(TOKEN, service.url)).solve(with_rows)
    # The rows hold only at q = (1, 1, 0, 0).
    assert (result[0].values, result[0].is_feasible) == ({0: 1, 1: 1, 2: 0, 3: 0}, True)
    with qplib_file(service) as f:
        assert sorted(f) == ["constraints", "linear", "qubo"]
        assert sorted(f["constraints"]) == ["coeff", "lower", "upper"] and not isinstance(
            f["constraints"].get("data"), h5py.Dataset)
        np.testing.assert_array_equal(f["linear"]["data"][()], np.zeros(4, np.float32))
        # The objective doubled, with the folded quadratic penalty (q0 q2, multiplier 1) in it.
        qubo = dense(f, "qubo")
        assert qubo[0, 1] == 4 and qubo[0, 0] == -2 and qubo[3, 3] == -6 and qubo[0, 2] == 2 * 1
        coeff = dense(f, "constraints/coeff", 4)
        np.testing.assert_array_equal(coeff, np.array([[1, 0, 1, 0], [0, 1, 0, 1], [2, 0, 0, 1], [1, 0, 0, 1],
                                                       [1, 0.5, 0, 0], [0, 1, 1, 0]], np.float32))
        lower, upper = f["constraints"]["lower"]["data"][()], f["constraints"]["upper"]["data"][()]
        inf = np.float32(np.inf)
        np.testing.assert_array_equal(lower, np.array([-inf, 1, 1, -inf, 0.25, 1], np.float32))
        np.testing.assert_array_equal(upper, np.array([1, 1, inf, 1, inf, 1], np.float32))
        assert f["constraints"]["coeff"]["data"].attrs["format"] == "csr"


def test_sqbm2_strict_rows_at_zero(service):
    service.reset()
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
    # -q0 < 0 and -0.5 q1 < 0 hold only at q = (1, 1), against the objective;
    # the second row's values -0.5 and 0 are cut halfway.
    strict = model(q[0] + q[1], C.penalty(-q[0], lt=0), C.penalty(-0.5 * q[1], lt=0))
    result = Solver(ToshibaSQBM2Client(TOKEN, service.url)).solve(strict)
    assert result[0].values == {0: 1, 1: 1} and result[0].is_feasible
    with qplib_file(service) as f:
        np.testing.assert_array_equal(f["constraints"]["upper"]["data"][()], np.array([-1, -0.25], np.float32))


def test_sqbm2_solver_choice(service):
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    objective = q[0] * q[1] - q[2]
    linear = C.equal_to(q[0] + q[1], 1)

    def run(solver_name, data_type, *constraints):
        service.reset()
        client = configured(ToshibaSQBM2Client(TOKEN, service.url), solver_name, data_type)
        solver = Solver(client)
        result = solver.solve(model(objective, *constraints))
        return solver, result, solves(service)

    _, _, posts = run("auto", "hdf5")
    assert [p["route"] for p in posts] == ["/solver/qubo"]
    _, _, posts = run("auto", "hdf5", C.equal_to(q[0] * q[1], 0))
    assert [p["route"] for p in posts] == ["/solver/qubo"]
    # Forced "qubo": the row's penalty, times its multiplier, is folded in.
    solver, result, posts = run("qubo", "hdf5", 3.0 * linear)
    assert [p["route"] for p in posts] == ["/solver/qubo"]
    with h5py.File(io.BytesIO(posts[0]["raw"]), "r") as f:
        assert list(f) == ["qubo"]
        np.testing.assert_array_equal(dense(f, "qubo"), np.array([[-3, 7, 0], [0, -3, 0], [0, 0, -1]], np.float32))
    # The client's energies carry the folded penalty's constant (3 x 1).
    assert solver.client_result[0].energy == result[0].energy + 0.0 == -1.0
    # Forced "qplib" without rows: m = 0.
    _, _, posts = run("qplib", "hdf5")
    with h5py.File(io.BytesIO(posts[0]["raw"]), "r") as f:
        assert posts[0]["route"] == "/solver/qplib"
        np.testing.assert_array_equal(f["constraints"]["coeff"]["indptr"][()], [0])
        assert f["constraints"]["lower"]["data"].shape == (0,) and f["constraints"]["coeff"]["data"].shape == (0,)
    # MatrixMarket cannot carry rows: refused before any request.
    for name in ("auto", "qplib"):
        service.reset()
        client = configured(ToshibaSQBM2Client(TOKEN, service.url), name, "matrixmarket")
        with pytest.raises(ValueError, match=r"^qplib solver only supports hdf5 format\.$"):
            Solver(client).solve(ostrel.BinaryQuadraticModel(objective, linear))
        assert service.requests() == []


def test_sqbm2_empty_objective_gets_one_more_variable(service):
    service.reset()
    q = ostrel.gen_symbols(ostrel.BinaryIntPoly, 2)
    solver = Solver(ToshibaSQBM2Client(TOKEN, service.url))
    result = solver.solve(C.greater_equal(q[0] + q[1], 1))
    assert result[0].is_feasible and result[0].energy == 0.0
    with qplib_file(service) as f:
        qubo = dense(f, "qubo")
        assert qubo.shape == (3, 3) and qubo[2, 2] == np.float32(0.002) and np.count_nonzero(qubo) == 1
        assert f["linear"]["data"].shape == (3,)
    # The extra variable is not one of the problem's.
    assert [len(s.values) for s in solver.client_result] == [2]


@pytest.mark.parametrize("solver_name, offset", [("qubo", 7.0), ("qplib", 5.0)])
def test_matrix_model_offsets(service, solver_name, offset):
    service.reset()
    matrix = ostrel.BinaryMatrix(2, [1.0, -4.0, 2.0])
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
    solver = Solver(configured(ToshibaSQBM2Client(TOKEN, service.url), solver_name, "hdf5"))
    result = solver.solve(ostrel.BinaryQuadraticModel(matrix, 5.0, 2.0 * C.equal_to(q[0] + q[1], 1)))
    assert (result[0].values, result[0].energy) in (({0: 1, 1: 0}, 6.0), ({0: 0, 1: 1}, 7.0))
    x = [result[0].values[0], result[0].values[1]]
    physical = x[0] - 4 * x[0] * x[1] + 2 * x[1]
    folded = 2 * (2 * x[0] * x[1] - x[0] - x[1]) if solver_name == "qubo" else 0
    assert solver.client_result[0].energy == physical + folded + offset


@pytest.mark.parametrize("make, path", [(lambda url: ToshibaClient(TOKEN, url=url), "/solver/ising"),
                                        (lambda url: ToshibaSQBM2Client(TOKEN, url), "/solver/qubo")])
def test_size_limit(service, make, path):
    service.reset()
    solver = Solver(make(service.url))
    solver.solve(ostrel.BinaryPoly((0, 1, -1.0)))
    before = solver.client_result
    too_big = ostrel.BinaryPoly(*[(i, 1.0) for i in range(100001)])
    with pytest.raises(IndexError) as e:
        solver.solve(too_big)
    assert str(e.value) == "The problem size is 100001 and exceeds the maximum number of bits of 100000"
    assert len(solves(service)) == 1 and solver.client_result is not None
    assert [s.values for s in solver.client_result] == [s.values for s in before]
    # Exactly 100000 variables reach the server (which answers without solutions here).
    service.script({"path": path, "status": 200, "body": {"time": 1.0}})
    result = solver.solve(ostrel.BinaryPoly(*[(i, 1.0) for i in range(100000)]))
    assert len(result) == 0 and solver.execution_time == 1000
    assert len(solves(service)) == 2


def test_a_failed_exchange_keeps_the_previous_result(service):
    service.reset()
    solver = Solver(ToshibaSQBM2Client(TOKEN, service.url))
    solver.solve(ostrel.BinaryPoly((0, -1.0)))
    service.script({"path": "/solver/qubo", "status": 500, "body": "down"})
    with pytest.raises(RuntimeError, match="^500 Internal Server Error\ndown$"):
        solver.solve(ostrel.BinaryPoly((0, 1.0)))
    assert solver.client_result[0].values == [1]

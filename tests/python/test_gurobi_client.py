"""The Gurobi client from Python, on the stand-in library.

A successful load is final for a process: this process loads the full
stand-in once (through `gurobi_path`); the loader's other outcomes run in
processes of their own.
"""

import gc
import itertools
import math
import os
import random
import re
import signal
import stat
import subprocess
import sys
import tempfile
import textwrap
import time
from decimal import Decimal
from fractions import Fraction

import pytest

import ostrel
from ostrel import (BinaryIntMatrix, BinaryIntPoly, BinaryMatrix, BinaryPoly, IsingIntMatrix, IsingIntPoly, IsingMatrix,
                    IsingPoly, Solver)
from ostrel.client import (ClientSolution, GurobiClient, GurobiClientParameters, GurobiClientResult,
                           GurobiClientResultStatus, GurobiClientResultTiming)

import gurobi_standin
from solve_cases import check_optimum, cover_cases

PARAMETERS = ["time_limit", "tune_time_limit", "prmfile", "threads", "node_file_start", "node_file_dir", "logfile",
              "mip_focus", "heuristics", "seed", "tune_file"]


@pytest.fixture(scope="module")
def library():
    GurobiClient().gurobi_path = gurobi_standin.library_path()
    return gurobi_standin.Standin()


@pytest.fixture
def grb(library):
    library.reset()
    yield library
    library.reset()


@pytest.fixture
def client(grb):
    return GurobiClient()


def best(energy, n, low=0, feasible=lambda x: True):
    """The least energy over every feasible assignment of n variables."""
    return min(energy(x) for x in itertools.product((low, 1), repeat=n) if feasible(x))


def between(log, first, last):
    """The calls after the first call named `first` up to the next named `last`."""
    names = [line.split()[0] for line in log]
    start = names.index(first) + 1
    return log[start:names.index(last, start)]


# ---------------------------------------------------------------------------
# Settings.

def test_a_new_client_has_nothing_set():
    c = GurobiClient()
    assert [getattr(c.parameters, name) for name in PARAMETERS] == [None] * 11
    assert c.write_model is None and c.write_solution is None
    assert c.num_bits == 2147483647


MODEL_FILE = ("Invalid file extension for saving the model: {}. Valid extensions are .mps, .rew, .lp, or .rlp for "
              "writing the model itself, .dua or .dlp for writing the dualized model (only pure LP).")
SOLUTION_FILE = "Invalid file extension for saving the solution: {}. Valid extensions are .sol or .json."


@pytest.mark.parametrize("target, name, good, bad, message", [
    ("parameters", "time_limit", 1.5, -1, "time_out must be >= 0"),
    ("parameters", "tune_time_limit", 0.0, -0.5, "time_out must be >= 0"),
    ("parameters", "threads", 0, -1, "threads must be >=0"),
    ("parameters", "node_file_start", 0.5, -1e-9, "node_file_start must be >=0"),
    ("parameters", "mip_focus", 3, 4, "mip_focus must be an integer between 0 and 3"),
    ("parameters", "mip_focus", 0, -1, "mip_focus must be an integer between 0 and 3"),
    ("parameters", "heuristics", 1.0, 1.0000001, "heuristics must be between 0 and 1"),
    ("parameters", "heuristics", 0.0, -0.5, "heuristics must be between 0 and 1"),
    ("parameters", "prmfile", "p.prm", "p.txt", 'prmfile must have extension ".prm"'),
    ("parameters", "prmfile", "p.prm.zip", "", 'prmfile must have extension ".prm"'),
    ("parameters", "prmfile", ".prm", "p.PRM", 'prmfile must have extension ".prm"'),
    ("parameters", "tune_file", "t.prm", "t.prm.tar", 'tunefile must have extension ".prm"'),
    ("client", "write_model", "out/model.lp", "model.gz", MODEL_FILE),
    ("client", "write_model", "model.mps.gz", "model.tar.gz", MODEL_FILE),
    ("client", "write_model", "m.dlp", "model.LP", MODEL_FILE),
    ("client", "write_model", "", "out.d/model", MODEL_FILE),
    ("client", "write_solution", "result.json", "result.txt", SOLUTION_FILE),
    ("client", "write_solution", "result.sol.7z", "result.sol.tar", SOLUTION_FILE),
])
def test_refused_values_keep_the_old_one(target, name, good, bad, message):
    c = GurobiClient()
    obj = c.parameters if target == "parameters" else c
    setattr(obj, name, good)
    with pytest.raises(ValueError) as e:
        setattr(obj, name, bad)
    assert str(e.value) == message.format(bad)
    assert getattr(obj, name) == good


def test_values_are_stored_as_their_python_types():
    p = GurobiClient().parameters
    p.time_limit = 10
    assert p.time_limit == 10.0 and type(p.time_limit) is float
    p.time_limit = float("nan")
    assert math.isnan(p.time_limit)
    p.seed = -5
    assert p.seed == -5
    for name, value in [("threads", 2.5), ("threads", None), ("time_limit", None), ("seed", 2 ** 31),
                        ("prmfile", 1), ("logfile", None)]:
        with pytest.raises(TypeError):
            setattr(p, name, value)
    c = GurobiClient()
    c.write_model = ""
    assert c.write_model == ""
    with pytest.raises(TypeError):
        c.write_solution = None


def test_library_path_is_shared_and_never_empty(library):
    a, b = GurobiClient(), GurobiClient()
    saved = a.gurobi_path
    try:
        a.gurobi_path = "/elsewhere/libgurobi95.so"
        assert b.gurobi_path == GurobiClient().gurobi_path == "/elsewhere/libgurobi95.so"
        with pytest.raises(ValueError, match="^gurobi_path is empty$"):
            b.gurobi_path = ""
        assert a.gurobi_path == "/elsewhere/libgurobi95.so"
    finally:
        a.gurobi_path = saved


def test_parameter_views_copies_and_closed_classes():
    c = GurobiClient()
    p = c.parameters
    del c
    gc.collect()
    p.threads = 2
    assert p.threads == 2  # the view keeps its client alive
    c = GurobiClient()
    c.parameters.mip_focus = 1
    c.write_model = "a.lp"
    solver = Solver(c)
    c.parameters.mip_focus = 2
    c.write_model = "b.lp"
    assert solver.client.parameters.mip_focus == 1 and solver.client.write_model == "a.lp"
    solver.client.parameters.mip_focus = 3
    assert c.parameters.mip_focus == 2
    with pytest.raises(AttributeError):
        c.parameters = p
    with pytest.raises(AttributeError):
        c.undeclared = 1
    with pytest.raises(AttributeError):
        c.num_bits = 1
    for cls in (GurobiClientParameters, GurobiClientResult, GurobiClientResultTiming, GurobiClientResultStatus):
        with pytest.raises(TypeError):
            cls()


def test_docstrings():
    assert GurobiClient.solve.__doc__.startswith("solve(*args, **kwargs)\nSolves a given polynomial or matrix model.")
    assert GurobiClient.tune.__doc__.startswith("tune(*args, **kwargs)\nTune parameters for a given model.")
    assert GurobiClient.__doc__ == "A class for using Gurobi client."
    assert GurobiClientParameters.__doc__ == "A parameter class of Gurobi client."
    assert GurobiClientParameters.logfile.__doc__ == "The logfile name.\n\n:type: :obj:`str`\n        "
    assert GurobiClientParameters.node_file_start.__doc__.startswith(
        "The max amount of memory (GB) used to store nodes.\n                If exceed")
    assert GurobiClient.gurobi_path.__doc__ == "The filepath to the shared library file of gurobi.\n\n:type: :obj:`str`\n"
    assert GurobiClientResultStatus.status_code.__doc__ == "Description of the status.\n\n:type: :obj:`str`\n"
    assert GurobiClientResultTiming.runtime.__doc__ == "Runtime in seconds.\n\n:type: :obj:`float`\n"


# ---------------------------------------------------------------------------
# One solve, call by call.

def test_parameters_reach_the_model_in_their_order(client, grb, tmp_path):
    prm = tmp_path / "p.prm"
    prm.write_text("Threads 3\nMIPFocus 2\n")
    p = client.parameters
    p.seed, p.heuristics, p.mip_focus, p.logfile, p.node_file_dir = 7, 0.25, 1, str(tmp_path / "g.log"), "/nodes"
    p.node_file_start, p.threads, p.tune_time_limit, p.time_limit, p.prmfile = 0.5, 2, 30, 60, str(prm)
    p.tune_file = str(tmp_path / "t.prm")  # read by tuning only
    client.solve(BinaryPoly((0, -1.0)))
    assert between(grb.log(), "GRBnewmodel", "GRBaddvars") == [
        "GRBsetintparam LogToConsole 0",
        "GRBread %s" % prm,
        "GRBsetdblparam TimeLimit 60",
        "GRBsetdblparam TuneTimeLimit 30",
        "GRBsetintparam Threads 2",
        "GRBsetdblparam NodefileStart 0.5",
        "GRBsetstrparam NodefileDir /nodes",
        "GRBsetstrparam LogFile %s" % (tmp_path / "g.log"),
        "GRBsetintparam MIPFocus 1",
        "GRBsetdblparam Heuristics 0.25",
        "GRBsetintparam Seed 7",
    ]


@pytest.mark.parametrize("seed, passed", [(2000000000, 2000000000), (0, 0), (2000000001, None), (-1, None),
                                          ("unset", "none")])
def test_seed_rule(client, grb, seed, passed):
    if seed != "unset":
        client.parameters.seed = seed
    client.solve(BinaryPoly((0, -1.0)))
    seeds = [int(words[1]) for words in grb.calls("GRBsetintparam") if words[0] == "Seed"]
    if passed == "none":
        assert seeds == []
    elif passed is None:
        assert len(seeds) == 1 and 0 <= seeds[0] <= 2000000000
    else:
        assert seeds == [passed]


@pytest.mark.parametrize("poly, variables, singles, pairs", [
    (BinaryPoly(), 1, set(), []),
    (BinaryPoly((3.0,)), 1, {("ObjCon", 3.0)}, []),
    (BinaryPoly((0, 5, 2.0), (0, -1.0), (1.5,)), 6, {("Obj", 0, -1.0), ("ObjCon", 1.5)}, [(0, 5, 2.0)]),
    (BinaryIntPoly((1, 2, 3), (2, -4)), 3, {("Obj", 2, -4.0)}, [(1, 2, 3.0)]),
])
def test_polynomial_objective(client, grb, poly, variables, singles, pairs):
    r = client.solve(poly)
    log = grb.log()
    assert grb.calls("GRBaddvars") == [[str(variables), "0", "NULL", "B" * variables]]
    objective = between(log, "GRBaddvars", "GRBoptimize")
    found = set()
    for line in objective:
        w = line.split()
        if w[0] == "GRBsetdblattrelement":
            found.add((w[1], int(w[2]), float(w[3])))
        elif w[0] == "GRBsetdblattr":
            found.add((w[1], float(w[2])))
    assert found == singles
    qp = [line for line in objective if line.startswith("GRBaddqpterms")]
    if pairs:
        # One call, after every linear term and the constant.
        assert objective[-1] == qp[0] and len(qp) == 1
        terms = [tuple(map(float, t.replace(":", ",").split(","))) for t in qp[0].split()[2:]]
        assert terms == [(float(i), float(j), c) for i, j, c in pairs]
    else:
        assert qp == []
    # The library's model has a variable even for a polynomial without any;
    # the answer holds the polynomial's own variables only.
    (s,) = r
    assert len(s.values) == (0 if poly.is_number() else variables)
    assert s.energy == best(lambda x: poly.decode(list(x)), variables)


def test_a_cubic_term_fails_before_a_model_is_made(client, grb):
    """The objective is formed and checked as the library takes it before
    the library makes a model."""
    with pytest.raises(IndexError, match="^Poly must be quadratic$"):
        client.solve(BinaryPoly((0, 1, 2, 1.0)))
    names = grb.names()
    assert "GRBnewmodel" not in names and "GRBoptimize" not in names


@pytest.mark.parametrize("size, cells, constant, expected", [
    (0, [], 5.0, ["GRBsetdblattr ObjCon 5"]),
    (1, [-2.0], 0.0, ["GRBsetdblattrelement Obj 0 -2", "GRBsetdblattr ObjCon 0"]),
    (3, [1.0, 0.0, -3.0, 0.0, 2.0, -1.0], 0.5, [
        "GRBaddqpterms 3 0,1:0 0,2:-3 1,2:2",
        "GRBsetdblattrelement Obj 0 1",
        "GRBsetdblattrelement Obj 1 0",
        "GRBsetdblattrelement Obj 2 -1",
        "GRBsetdblattr ObjCon 0.5"]),
])
def test_matrix_objective_passes_every_cell(client, grb, size, cells, constant, expected):
    m = BinaryMatrix(size, cells) if size else BinaryMatrix(0)
    r = client.solve(m, constant)
    assert grb.calls("GRBaddvars") == [[str(size), "0", "NULL", "B" * size if size else "NULL"]]
    assert between(grb.log(), "GRBaddvars", "GRBoptimize") == expected
    (s,) = r
    assert len(s.values) == size


def triangle_energy(cells, n, spin):
    def energy(x):
        e, k = 0, 0
        for i in range(n):
            for j in range(i, n):
                e += cells[k] * (x[i] if i == j else x[i] * x[j])
                k += 1
        return e
    return energy


@pytest.mark.parametrize("make, n, low", [
    (lambda: BinaryPoly((0, 1, 2.0), (0, -1.0), (2, -1.0), (1.0,)), 3, 0),
    (lambda: BinaryIntPoly((0, 1, 3), (1, -2), (3, 1)), 4, 0),
    (lambda: IsingPoly((0, 1, 1.0), (0, 0.5), (2, 1, -0.25), (0.75,)), 3, -1),
    (lambda: IsingIntPoly((0, 1, -1), (1, 2, 2), (2, 1), (3,)), 3, -1),
])
def test_each_polynomial_kind_reaches_the_optimum(client, make, n, low):
    p = make()
    (s,) = client.solve(p)
    assert set(s.values) <= {low, 1} and len(s.values) == n
    assert s.energy == pytest.approx(p.decode(s.values))
    assert s.energy == pytest.approx(best(lambda x: p.decode(list(x)), n, low))


@pytest.mark.parametrize("cls, cells, constant, low", [
    (BinaryMatrix, [1.0, -2.0, 0.5, -1.0, 3.0, -0.5], 0.25, 0),
    (BinaryIntMatrix, [1, -2, 1, -1, 3, 0], 4, 0),
    (IsingMatrix, [0.5, 1.0, -0.5, -1.0, 0.25, 0.75], -1.5, -1),
    (IsingIntMatrix, [1, 2, -1, -1, 1, 2], 2, -1),
])
def test_each_matrix_kind_reaches_the_optimum(client, cls, cells, constant, low):
    (s,) = client.solve(cls(3, cells), constant)
    energy = triangle_energy(cells, 3, low == -1)
    assert set(s.values) <= {low, 1}
    assert s.energy == pytest.approx(energy(s.values) + constant)
    assert s.energy == pytest.approx(best(energy, 3, low) + constant)


def test_ising_matrix_constant_and_conversion_offset_add_up(client, grb):
    # h0 = 3 converts to 6 q0 with the offset -3.
    client.solve(IsingIntMatrix(1, [3]), 2)
    assert grb.calls("GRBsetdblattr") == [["ObjCon", "-1"]]


@pytest.mark.parametrize("status, optimal, time_limit, name", [
    (2, True, False, "OPTIMAL"), (9, False, True, "TIME_LIMIT"), (13, False, False, "SUBOPTIMAL"),
    (1, False, False, "LOADED"), (15, False, False, "USER_OBJ_LIMIT"), (16, False, False, "UNKNOWN"),
    (-3, False, False, "UNKNOWN"),
])
def test_status(client, grb, status, optimal, time_limit, name):
    grb.status(status)
    st = client.solve(BinaryPoly((0, -1.0))).status
    assert (st.optimal, st.time_limit, st.value, st.status_code) == (optimal, time_limit, status, name)
    assert type(st.value) is int and type(st.status_code) is str


def test_run_time_and_the_result_sequence(client, grb):
    grb.runtime(0.0019)
    r = client.solve(BinaryPoly((0, 1, -1.0)))
    assert (r.annealing_time_ms, r.timing(), r.timing.runtime) == (1, pytest.approx(1.9), 0.0019)
    grb.runtime(0.0005)
    assert client.solve(BinaryPoly((0, -1.0))).annealing_time_ms == 0
    assert len(r) == 1 and isinstance(r[0], ClientSolution)
    assert r[0].values == [1, 1] and r[0].frequency == 1
    assert [s.values for s in r] == [[1, 1]] and [s.values for s in r.solutions] == [[1, 1]]
    assert r.solutions is not r.solutions
    assert [s.values for s in r[-1:]] == [s.values for s in r[::-1]] == [[1, 1]]
    with pytest.raises(TypeError):
        r[-1]
    with pytest.raises(IndexError):
        r[1]
    timing, status = r.timing, r.status
    del r
    gc.collect()
    assert timing.runtime == 0.0019 and status.status_code == "OPTIMAL"


@pytest.mark.parametrize("value, read", [(0.99995, 1), (0.00005, 0), (-0.00009, 0), (0.5, None), (1.0002, None)])
def test_returned_values_near_0_or_1(client, grb, value, read):
    grb.override_x(0, value)
    if read is None:
        with pytest.raises(RuntimeError, match="^gurobi returned non-binary number$"):
            client.solve(BinaryPoly((0, 1, 1.0)))
    else:
        assert client.solve(BinaryPoly((0, 1, 1.0)))[0].values[0] == read


def test_model_and_solution_files(client, grb, tmp_path):
    model, solution = tmp_path / "m.lp", tmp_path / "s.sol"
    client.write_model, client.write_solution = str(model), str(solution)
    client.solve(BinaryPoly((0, 1, -1.0)))
    names = grb.names()
    writes = [i for i, n in enumerate(names) if n == "GRBwrite"]
    assert [grb.log()[i] for i in writes] == ["GRBwrite %s" % model, "GRBwrite %s" % solution]
    assert writes[0] < names.index("GRBoptimize") < writes[1] < names.index("GRBgetintattr")
    assert "x0 * x1" in model.read_text() and "x1 1" in solution.read_text()
    # The empty path writes nothing.
    grb.reset()
    client.write_model, client.write_solution = "", ""
    client.solve(BinaryPoly((0, -1.0)))
    assert "GRBwrite" not in grb.names()


@pytest.mark.parametrize("refused, optimised", [(".lp", False), (".sol", True)])
def test_a_refused_write_fails_the_solve(client, grb, tmp_path, refused, optimised):
    client.write_model, client.write_solution = str(tmp_path / "m.lp"), str(tmp_path / "s.sol")
    grb.refuse_write(refused)
    path = str(tmp_path / ("m.lp" if refused == ".lp" else "s.sol"))
    with pytest.raises(RuntimeError) as e:
        client.solve(BinaryPoly((0, -1.0)))
    assert str(e.value) == "10013: Unable to write to file '%s'" % path
    assert ("GRBoptimize" in grb.names()) == optimised
    assert grb.names()[-1] == "GRBfreemodel"
    if optimised:
        assert (tmp_path / "m.lp").exists()
    # A missing message reads as empty.
    grb.null_messages(True)
    with pytest.raises(RuntimeError, match="^10013: $"):
        client.solve(BinaryPoly((0, -1.0)))


def test_a_variable_count_beyond_int_is_refused_before_the_library(client, grb):
    with pytest.raises(IndexError, match="2147483648"):
        client.solve(BinaryPoly((2147483647, 1.0)))
    assert "GRBaddvars" not in grb.names() and grb.names()[-1] == "GRBfreemodel"


def test_keyword_forms(client):
    m = BinaryMatrix(2, [-1.0, 0.0, -1.0])
    assert client.solve(matrix=m)[0].energy == -2.0
    assert client.solve(matrix=m, constant=1.5)[0].energy == -0.5
    with pytest.raises(TypeError):
        client.solve(poly=BinaryPoly((0, -1.0)))
    with pytest.raises(TypeError):
        client.tune(poly=BinaryPoly((0, -1.0)))
    os.unlink(client.tune(model=ostrel.BinaryQuadraticModel(BinaryPoly((0, -1.0)))))


# ---------------------------------------------------------------------------
# The solver pipeline.

@pytest.mark.parametrize("problem, args, n, low", [
    (BinaryPoly((0, 1, 2.0), (0, -1.0), (2, -1.0), (1.0,)), (), 3, 0),
    (BinaryIntPoly((0, 1, 3), (1, -2), (2, 1)), (), 3, 0),
    (IsingPoly((0, 1, 1.0), (0, 0.5), (2, 1, -0.25)), (), 3, -1),
    (IsingIntPoly((0, 1, -1), (1, 2, 2), (2, 1)), (), 3, -1),
    (BinaryIntMatrix(2, [1, -3, 1]), (2,), 2, 0),
    (IsingMatrix(2, [0.5, -1.0, 0.25]), (1.0,), 2, -1),
])
def test_solver_solves_every_kind(grb, problem, args, n, low):
    grb.runtime(0.0123)
    solver = Solver(GurobiClient())
    result = solver.solve(problem, *args)
    if isinstance(problem, (BinaryIntMatrix, IsingMatrix)):
        cells = [problem[i, j] for i in range(n) for j in range(i, n)]
        expected = best(triangle_energy(cells, n, low == -1), n, low) + args[0]
    else:
        expected = best(lambda x: problem.decode(list(x)), n, low)
    assert [s.energy for s in result] == [pytest.approx(expected)]
    assert set(result[0].values.values()) <= {low, 1}
    assert isinstance(solver.client_result, GurobiClientResult)
    assert solver.execution_time == 12
    assert ("GRBaddconstrs" in grb.names()) == (low == 0)  # binary models pass their (empty) constraint list


@pytest.mark.parametrize("args, energy", [
    ((BinaryPoly((3.0,)),), 3.0),
    ((IsingIntPoly((-2,)),), -2),
    ((BinaryMatrix(0), 2.5), 2.5),
    ((ostrel.BinaryQuadraticModel(BinaryPoly((1.5,)), ostrel.constraint.penalty(BinaryPoly())),), 1.5),
])
def test_solver_problems_without_variables(grb, args, energy):
    result = Solver(GurobiClient()).solve(*args)
    assert [(s.energy, dict(s.values)) for s in result] == [(energy, {})]


def rows_of(grb):
    """The constraints the library received, in order: (kind of call, sense,
    rhs, the set of terms: "i:c" linear, "i,j:c" quadratic)."""
    rows = []
    for line in grb.log():
        w = line.split()
        if w[0] == "GRBaddqconstr":
            rows.append(("q", w[-3], float(w[-2]), frozenset(w[1:-3]) - {";"}))
        elif w[0] == "GRBaddconstrs":
            for part in line.split(" | ")[1:]:
                t = part.split()
                if t[-1] == "NULL":
                    t = t[:-1]
                rows.append(("l", t[-2], float(t[-1]), frozenset(t[:-2])))
    return rows


q = [BinaryPoly((i, 1.0)) for i in range(4)]
C = ostrel.constraint


def tolerances_set(grb):
    """The feasibility tolerances the client gave the library's models."""
    return [float(v) for name, v in grb.calls("GRBsetdblparam") if name == "FeasibilityTol"]


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("make, rows, tolerance", [
    (lambda: C.less_equal(q[0] + q[1], 1), [("l", "<", 1 + 1e-10, {"0:1", "1:1"})], None),
    (lambda: C.greater_equal(q[0] + q[1] + 2, 3), [("l", ">", 1 - 1e-10, {"0:1", "1:1"})], None),
    (lambda: C.equal_to(q[0] * q[1], 1), [("q", ">", 1 - 1e-10, {"0,1:1"}), ("q", "<", 1 + 1e-10, {"0,1:1"})], None),
    # Strict bounds on whole values go to the next whole number past the bound.
    (lambda: C.penalty(q[0] + q[1], lt=2), [("l", "<", 1.0, {"0:1", "1:1"})], None),
    (lambda: C.penalty(q[0] + q[1] - 1, gt=0), [("l", ">", 2.0, {"0:1", "1:1"})], None),
    (lambda: C.penalty(q[0] + q[1], lt=1.000001), [("l", "<", 1.0, {"0:1", "1:1"})], None),
    (lambda: C.penalty(2.0 * q[0] * q[1] + 3.0 * q[2], gt=2.5), [("q", ">", 3.0, {"2:3", "0,1:2"})], None),
    # A bound within the comparison tolerance (1e-10) of a whole number is
    # that number, as the constraint itself tells it.
    (lambda: C.penalty(q[0] + q[1], lt=1 + 5e-11), [("l", "<", 0.0, {"0:1", "1:1"})], None),
    # Fractional coefficients: the last multiple of their step inside the row.
    (lambda: C.penalty(0.5 * q[0] + 0.25 * q[1], lt=0.6), [("l", "<", 0.5, {"0:0.5", "1:0.25"})], None),
    (lambda: C.penalty(0.5 * q[0] * q[1] + q[2], gt=0.5), [("q", ">", 1.0, {"2:1", "0,1:0.5"})], None),
    (lambda: C.penalty(0.1 * q[0] + 0.2 * q[1] + 0.05, gt=0.35), [("l", ">", 0.4, {f"0:{0.1:.17g}", f"1:{0.2:.17g}"})],
     None),
    # Every row of a lattice of a step on its values, non-strict and equality
    # rows too, a large constant meeting the bound first.
    (lambda: C.penalty(0.01 * q[0] + 0.02 * q[1] + 1e7, gt=10000000.01), [("l", ">", 0.02, {"0:0.01", "1:0.02"})], None),
    (lambda: C.less_equal(0.25 * q[0] + 0.5 * q[1], 0.7), [("l", "<", 0.5, {"0:0.25", "1:0.5"})], None),
    (lambda: C.penalty(4000000 - 0.03 * q[0] - 0.03 * q[1], le=3999999.94), [("l", "<", -0.06, {"0:-0.029999999999999999", "1:-0.029999999999999999"})],
     None),
    (lambda: C.equal_to(0.7 * q[0] + 0.1 * q[1], 0.8), [("l", "=", 0.8, {"0:0.69999999999999996", "1:0.10000000000000001"})],
     None),
    (lambda: C.penalty(0.5 * q[0] * q[1] + 0.25 * q[2] + 0.3, eq=0.55),
     [("q", ">", 0.25, {"2:0.25", "0,1:0.5"}), ("q", "<", 0.25, {"2:0.25", "0,1:0.5"})], None),
    # Left sides without a step: the model's tolerance becomes 1e-9, the margin 5e-9.
    (lambda: C.penalty(math.sqrt(2) * q[0] + 0.25 * q[1], lt=0.6), [("l", "<", 0.6 - 5e-9, {f"0:{math.sqrt(2):.17g}", "1:0.25"})],
     1e-9),
    (lambda: C.penalty(math.pi * q[0] * q[1] + q[2], gt=0.5), [("q", ">", 0.5 + 5e-9, {"2:1", f"0,1:{math.pi:.17g}"})], 1e-9),
    # A clamp is its range, p >= lo and p <= hi, each side by the same rule.
    (lambda: C.clamp(0.0001 * (q[0] + q[1] + q[2]), 0.0001, 0.0002),
     [("l", ">", 0.0001, {"0:0.0001", "1:0.0001", "2:0.0001"}), ("l", "<", 0.0002, {"0:0.0001", "1:0.0001", "2:0.0001"})],
     None),
    (lambda: C.clamp(0.1 * q[0] + 0.2 * q[1] + 0.4 * q[2] + 0.05, 0.3, 0.6),
     [("l", ">", 0.3, {f"0:{0.1:.17g}", f"1:{0.2:.17g}", f"2:{0.4:.17g}"}),
      ("l", "<", 0.5, {f"0:{0.1:.17g}", f"1:{0.2:.17g}", f"2:{0.4:.17g}"})], None),
    (lambda: C.clamp(q[0] + q[1] + q[2], 1, 2), [("l", ">", 1 - 1e-10, {"0:1", "1:1", "2:1"}),
                                                 ("l", "<", 2 + 1e-10, {"0:1", "1:1", "2:1"})], None),
    (lambda: C.clamp(0.5 * q[0] * q[1] + 0.25 * q[2], 0.25, 0.5),
     [("q", ">", 0.25, {"2:0.25", "0,1:0.5"}), ("q", "<", 0.5, {"2:0.25", "0,1:0.5"})], None),
    # An integer clamp in a real model keeps its range as it turns real.
    (lambda: C.clamp(3 * BinaryIntPoly((0, 1)) + 3 * BinaryIntPoly((1, 1)) + 3 * BinaryIntPoly((2, 1)), 3, 6),
     [("l", ">", 3 - 1e-10, {"0:3", "1:3", "2:3"}), ("l", "<", 6 + 1e-10, {"0:3", "1:3", "2:3"})], None),
    # Coefficients that like terms which cancelled left off their fractions
    # (-0.10999999940395355 for q0) go as their lattice values, as the model
    # files write them.
    (lambda: C.less_equal((1e7 + 0.12) * (1 - q[0]) - (1e7 + 0.01) * (1 - q[0]) + 0.03 * q[1] - 0.02 * q[2], 0.03),
     [("l", "<", -0.08, {f"0:{-0.11:.17g}", f"1:{0.03:.17g}", f"2:{-0.02:.17g}"})], None),
    # A penalty without a condition is its penalty "= 0".
    (lambda: C.penalty(q[0] + q[1] - 1), [("l", "=", 1.0, {"0:1", "1:1"})], None),
])
def test_constraint_rows(grb, make, rows, tolerance):
    c = make()
    model = ostrel.BinaryQuadraticModel(-1.0 * (q[0] + q[1] + q[2]), c)
    Solver(GurobiClient()).solve(model)
    got = rows_of(grb)
    assert [(k, s, t) for k, s, _, t in got] == [(k, s, t) for k, s, _, t in rows]
    assert [r for _, _, r, _ in got] == pytest.approx([r for _, _, r, _ in rows], abs=1e-13)
    assert tolerances_set(grb) == ([] if tolerance is None else [tolerance])


# Strict bounds against an objective that pushes across them: an assignment
# 1e-7 inside the bound is kept, one on the bound is not (left sides with a
# step keep every value they take inside the row).
@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("objective, left, op, bound", [
    (-2.0 * q[0] - 1.0 * q[1], q[0] + q[1], "lt", 1.000001),
    (-1.0 * (q[0] + q[1]), 0.5 * q[0] + 0.25 * q[1], "lt", 0.7500001),
    (-1.0 * (q[0] + q[1]), 0.5 * q[0] + 0.25 * q[1], "lt", 0.75),
    (q[0] + q[1], 0.5 * q[0] + 0.25 * q[1], "gt", 0.4999999),
    (q[0] + q[1], 0.5 * q[0] + 0.25 * q[1], "gt", 0.5),
    (q[0] + q[1], q[0] + q[1], "gt", 0.999999),
    (-1.0 * (q[0] + q[1] + q[2]), 0.375 * q[0] * q[1] + 0.25 * q[1] * q[2] + 0.125 * q[0], "lt", 0.7500001),
    (-1.0 * (q[0] + q[1] + q[2]), 0.375 * q[0] * q[1] + 0.25 * q[1] * q[2] + 0.125 * q[0], "lt", 0.75),
    (-1.0 * (q[0] + q[1]), math.sqrt(2) * (q[0] + q[1]), "lt", 2 * math.sqrt(2) + 1e-7),
    (-1.0 * (q[0] + q[1]), math.sqrt(2) * (q[0] + q[1]), "lt", 2 * math.sqrt(2)),
    (q[0] + q[1], math.sqrt(2) * (q[0] + q[1]), "gt", math.sqrt(2) - 1e-7),
    (q[0] + q[1], math.sqrt(2) * (q[0] + q[1]), "gt", math.sqrt(2)),
])
def test_strict_bounds_keep_what_meets_them(grb, objective, left, op, bound):
    model = ostrel.BinaryQuadraticModel(objective, C.penalty(left, **{op: bound}))
    result = Solver(GurobiClient()).solve(model)
    meets = (lambda v: v < bound) if op == "lt" else (lambda v: v > bound)
    expected = best(lambda x: objective.decode(list(x)), 3, feasible=lambda x: meets(left.decode(list(x))))
    assert len(result) == 1 and result[0].energy == expected and result[0].is_feasible


# A large constant beside cents: the library gets the rows on the lattice,
# and the solver keeps the optimum it finds as feasible.
@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("objective, left, op, bound", [
    (q[0] + 3 * q[1], 0.01 * q[0] + 0.02 * q[1] + 1e7, "gt", 10000000.01),
    (-1.0 * (q[0] + q[1]), 4000000 - 0.03 * q[0] - 0.03 * q[1], "le", 3999999.94),
    (-1.0 * (q[0] + q[1]), 0.01 * q[0] - 1234567.88 * q[1], "le", -1234567.87),
    (q[0] + q[1], 0.7 * q[0] + 0.1 * q[1], "ge", 0.8),
    (-1.0 * (q[0] + q[1] + q[2]), 19.99 * q[0] + 5.67 * q[1] + 0.01 * q[2] + 123456789, "lt", 123456814.66),
])
def test_rows_on_the_lattice_keep_the_optimum(grb, objective, left, op, bound):
    from fractions import Fraction

    model = ostrel.BinaryQuadraticModel(objective, C.penalty(left, **{op: bound}))
    (s,) = Solver(GurobiClient()).solve(model)
    exact = {m: Fraction(repr(c)) for m, c in left.asdict().items()}
    b = Fraction(repr(bound))

    def meets(x):
        v = sum(c * math.prod(x[i] for i in m) for m, c in exact.items())
        return {"lt": v < b, "le": v <= b, "gt": v > b, "ge": v >= b}[op]

    assert s.is_feasible and s.energy == pytest.approx(best(lambda x: objective.decode(list(x)), 3, feasible=meets))


# Cancelled like terms of 10^9 leave 0.11000001430511475 for q0: sent so, the
# row 0.11 q0 + 0.02 q1 <= 0.11 lost its point (1, 0) at the tolerance 1e-9
# that a strict row without a step gives the model; sent as their lattice
# values, the coefficients keep it.
def test_cancelled_coefficients_reach_the_library_on_their_lattice(grb):
    left = (1e9 + 0.01) * (1 - q[0]) - (1e9 + 0.12) * (1 - q[0]) + 0.02 * q[1]
    objective = -1.0 * q[0] - 0.5 * q[1] + q[3]
    c = C.less_equal(left, 0) + C.penalty(math.sqrt(2) * q[3], lt=1)
    (s,) = Solver(GurobiClient()).solve(ostrel.BinaryQuadraticModel(objective, c))
    assert tolerances_set(grb) == [1e-9]
    assert s.is_feasible and s.energy == -1.0 and (s.values[0], s.values[1]) == (1, 0)


# A clamp reaches the library as its range: at the library's default
# feasibility tolerance of 1e-6 its rows keep the optimum for steps from 0.01
# to 0.0001 and for cents. Its squared penalty "= 0", which the library got
# before, let a violation of one step g cost about g^2 (below the tolerance
# from g = 0.001 on), so the library returned an infeasible assignment.
SUM4 = q[0] + q[1] + q[2] + q[3]
CENTS = 19.99 * q[0] + 5.01 * q[1] + 24.99 * q[2] + 0.01 * q[3]


@pytest.mark.parametrize("objective, clamp, energy", [
    (-1.0 * SUM4, lambda: C.clamp(0.01 * SUM4, 0.01, 0.02), -2.0),
    (-1.0 * SUM4, lambda: C.clamp(0.001 * SUM4, 0.001, 0.002), -2.0),
    (-1.0 * SUM4, lambda: C.clamp(0.0001 * SUM4, 0.0001, 0.0002), -2.0),
    (-1.0 * SUM4, lambda: C.clamp(0.0001 * SUM4, 0.00015, 0.00035), -3.0),
    (-1.0 * CENTS, lambda: C.clamp(CENTS, 5.01, 30.01), -30.01),
    (q[0] - q[3], lambda: C.clamp(CENTS + 1e6, 1e6 + 5.02, 1e6 + 25), -1.0),
    (-1.0 * SUM4, lambda: C.clamp(0.0001 * q[0] * q[1] + 0.0001 * (q[2] + q[3]), 0.0001, 0.0002), -3.0),
])
def test_a_clamp_keeps_the_optimum_at_the_default_tolerance(grb, objective, clamp, energy):
    from fractions import Fraction

    c = clamp()
    model = ostrel.BinaryQuadraticModel(objective, c)
    solver = Solver(GurobiClient())
    solver.filter_solution = False
    (s,) = solver.solve(model)
    assert s.is_feasible and s.energy == pytest.approx(energy, abs=1e-9)
    assert tolerances_set(grb) == []
    assert len(rows_of(grb)) == 2
    # The optimum over the points the clamp holds, by brute force.
    assert energy == pytest.approx(best(lambda x: objective.decode(list(x)), 4,
                                        feasible=lambda x: c.is_satisfied(list(x))), abs=1e-9)


@pytest.mark.parametrize("tolerance, row", [
    # The margin, ten times the tolerance chosen, would pass the greatest
    # value, 1e-7 inside the bound, which the row keeps: the bound is that
    # value.
    (1e-5, 2 * math.sqrt(2)),
    (1e-9, 2 * math.sqrt(2) + 1e-7 - 1e-8),
])
def test_a_feasibility_tolerance_from_a_parameter_file_is_kept(grb, tmp_path, tolerance, row):
    prm = tmp_path / "p.prm"
    prm.write_text("FeasibilityTol %r\n" % tolerance)
    client = GurobiClient()
    client.parameters.prmfile = str(prm)
    # A left side without a step, whose value at (1, 1) lies 1e-7 inside the bound.
    bound = 2 * math.sqrt(2) + 1e-7
    model = ostrel.BinaryQuadraticModel(-1.0 * (q[0] + q[1]), C.penalty(math.sqrt(2) * (q[0] + q[1]), lt=bound))
    (s,) = Solver(client).solve(model)
    assert s.energy == -2.0 and s.is_feasible
    assert tolerances_set(grb) == []
    assert [r for _, _, r, _ in rows_of(grb)] == pytest.approx([row], abs=1e-13)


# Rows as the library reads them: it sums the terms at an assignment and the
# bound in doubles, in an order of its own, and holds the row where the
# violation is at most its feasibility tolerance. Every value the
# constraint keeps (decided on exact Fractions of the numbers typed) is held
# under every such sum, and every value it rejects fails under every one.
def library_holds(row, x, tolerance):
    """Whether the library holds the row (sense, rhs, terms) at x: True or
    False where every order of its sums agrees, None where they differ."""
    _, sense, rhs, terms = row
    on = []
    for term in terms:
        indices, c = term.split(":")
        if all(x[int(i)] for i in indices.split(",")):
            on.append(float(c))
    verdicts = set()
    for order in set(itertools.permutations(on + [None])):
        residual = 0.0
        for v in order:
            residual = residual + rhs if v is None else residual - v
        violation = {"<": -residual, ">": residual, "=": abs(residual)}[sense]
        verdicts.add(violation <= tolerance)
    return verdicts.pop() if len(verdicts) == 1 else None


def held_as_typed(coefficients, op, bound):
    """The test of `sum c_i x_i <op> bound` on exact Fractions of the text."""
    exact, b = [Fraction(c) for c in coefficients], Fraction(bound)
    compare = {"le": lambda v: v <= b, "ge": lambda v: v >= b, "eq": lambda v: v == b, "lt": lambda v: v < b,
               "gt": lambda v: v > b}[op]
    return lambda x: compare(sum(c * v for c, v in zip(exact, x)))


def check_rows_as_read(grb, n, holds_rows):
    """Every row the library got holds the points `holds_rows` lists, at the
    tolerance in force: the one the client set, else the default 1e-6."""
    tolerance = (tolerances_set(grb) or [1e-6])[-1]
    rows = rows_of(grb)
    for x in itertools.product((0, 1), repeat=n):
        held = [library_holds(row, x, tolerance) for row in rows]
        assert all(held) == holds_rows(x) and None not in held, (x, rows, tolerance, held)


def test_a_value_the_tolerance_past_a_bound_is_rejected_under_every_sum(grb):
    """(1, 1, 0, 1, 0, 1) lies exactly 1e-6 past the bound, and some sums of
    its terms and the bound in doubles lie within the default tolerance; the
    row keeps every other value and rejects that one under every sum."""
    coefficients = ["9774430.99198", "6504602.34812", "1489611.1899", "6783123.14207", "6068095.76529", "6082254.62432"]
    bound = "29144411.106489"
    v = [BinaryPoly((i, 1.0)) for i in range(6)]
    left = sum((float(c) * v[i] for i, c in enumerate(coefficients)), BinaryPoly())
    objective = -1.0 * (v[0] + v[1] + v[3] + v[5]) + 1.0 * (v[2] + v[4])  # least at (1, 1, 0, 1, 0, 1)
    solver = Solver(GurobiClient())
    solver.filter_solution = False
    (s,) = solver.solve(ostrel.BinaryQuadraticModel(objective, C.penalty(left, le=float(bound))))
    holds = held_as_typed(coefficients, "le", bound)
    assert not holds((1, 1, 0, 1, 0, 1))
    expected = best(lambda x: objective.decode(list(x)), 6, feasible=holds)
    assert s.is_feasible and s.energy == expected
    check_rows_as_read(grb, 6, holds)


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("coefficients, op, bound, strict_row, tolerance", [
    # Values 1e-6 apart, which no bound separates under the default
    # tolerance: the client sets 1e-9 and places the bound between them
    # (the rows were refused).
    (["1", "0.000001"], "le", "1", False, 1e-9),
    (["30000000", "0.000001"], "le", "30000000", False, 1e-9),
    (["30000000", "0.000001", "0.000002"], "ge", "30000000.000002", False, 1e-9),
    (["1", "0.000001"], "eq", "1", False, 1e-9),
    # Tenths beside 10^8 under the tolerance 1e-9 that a strict row without
    # a step sets: (1, 1, 1), on the bound, was lost to the sums' rounding;
    # the bound moves half a tenth out.
    (["0.7", "33333333.3", "66666666.1"], "le", "100000000.1", True, 1e-9),
    (["0.7", "33333333.3", "66666666.1"], "eq", "100000000.1", True, 1e-9),
    (["-0.7", "-33333333.3", "-66666666.1"], "ge", "-100000000.1", True, 1e-9),
    # The default tolerance leaves them alone.
    (["0.7", "33333333.3", "66666666.1"], "le", "100000000.1", False, None),
])
def test_values_closer_than_the_default_tolerance_are_told_apart(grb, coefficients, op, bound, strict_row, tolerance):
    n = len(coefficients)
    v = [BinaryPoly((i, 1.0)) for i in range(n + 1)]
    left = sum((float(c) * v[i] for i, c in enumerate(coefficients)), BinaryPoly())
    constraint = C.penalty(left, **{op: float(bound)})
    if strict_row:
        constraint = constraint + C.penalty(math.sqrt(2) * v[n], lt=1)  # holds at v[n] = 0
    objective = -1.0 * sum(v[:n], BinaryPoly()) + 1.0 * v[n]
    solver = Solver(GurobiClient())
    solver.filter_solution = False
    (s,) = solver.solve(ostrel.BinaryQuadraticModel(objective, constraint))
    holds = held_as_typed(coefficients, op, bound)
    expected = best(lambda x: objective.decode(list(x)), n + 1, feasible=lambda x: holds(x[:n]) and x[n] == 0)
    assert s.is_feasible and s.energy == expected
    assert tolerances_set(grb) == ([] if tolerance is None else [tolerance])
    check_rows_as_read(grb, n + 1, lambda x: holds(x[:n]) and (x[n] == 0 or not strict_row))


def test_a_row_no_bound_states_under_a_chosen_tolerance_is_refused(grb, tmp_path):
    # Under a tolerance of 0.01 that a parameter file chose, the lattice
    # value 0.0002 of the rejected (1, 1) lies within it of every bound that
    # keeps 0.0001.
    prm = tmp_path / "p.prm"
    prm.write_text("FeasibilityTol 0.01\n")
    client = GurobiClient()
    client.parameters.prmfile = str(prm)
    model = ostrel.BinaryQuadraticModel(-1.0 * (q[0] + q[1]), C.less_equal(0.0001 * q[0] + 0.0001 * q[1], 0.0001))
    with pytest.raises(ValueError) as e:
        Solver(client).solve(model)
    assert str(e.value) == ("Constraint 0: no bound the library holds to its feasibility tolerance of 0.01 keeps "
                            "exactly the values the constraint keeps (the values it keeps and rejects lie closer "
                            "than the library's sums in doubles and that tolerance can tell)")
    assert tolerances_set(grb) == [] and "GRBoptimize" not in grb.names() and rows_of(grb) == []


def random_library_rows():
    """Seeded rows of four terms: reals of five decimals up to 10^7 (no
    step) or of four up to 10 (a lattice), each comparison, the bound a value
    the row takes moved by up to a few millionths, most often by the
    default tolerance 1e-6."""
    rng = random.Random(96)
    rows = []
    for _ in range(150):
        large = rng.random() < 0.7
        coefficients = [("%.5f" if large else "%.4f") % (rng.choice([-1, 1]) * rng.uniform(0, 1e7 if large else 10))
                        for _ in range(4)]
        at = [rng.randint(0, 1) for _ in range(4)]
        value = sum(Decimal(c) * b for c, b in zip(coefficients, at))
        move = Decimal(rng.choice(["0", "0.000001", "-0.000001", "0.000001", "-0.000001", "0.0000005", "-0.000002"]))
        rows.append((coefficients, rng.choice(["le", "ge", "eq", "lt", "gt"]), str(value + move)))
    return rows


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
def test_random_rows_hold_their_values_under_every_sum_of_the_library(grb):
    v = [BinaryPoly((i, 1.0)) for i in range(4)]
    objective = -1.0 * sum(v, BinaryPoly()) + 0 * v[0] * v[1]
    for coefficients, op, bound in random_library_rows():
        grb.reset()
        left = sum((float(c) * v[i] for i, c in enumerate(coefficients)), BinaryPoly())
        holds = held_as_typed(coefficients, op, bound)
        solver = Solver(GurobiClient())
        solver.filter_solution = False
        result = solver.solve(ostrel.BinaryQuadraticModel(objective, C.penalty(left, **{op: float(bound)})))
        feasible = [x for x in itertools.product((0, 1), repeat=4) if holds(x)]
        assert [s.is_feasible for s in result] == ([True] if feasible else []), (coefficients, op, bound)
        if feasible:
            assert result[0].energy == min(-sum(x) for x in feasible), (coefficients, op, bound)
        check_rows_as_read(grb, 4, holds)


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("left, op, bound", [
    (q[0] + q[1], "lt", 1.000001),
    (0.5 * q[0] + 0.25 * q[1], "lt", 0.75),
    (-0.5 * q[0] - 0.25 * q[1], "gt", -0.75),
])
def test_a_returned_assignment_that_breaks_a_strict_bound_is_infeasible(grb, left, op, bound):
    # The library's answer {0: 1, 1: 0} is turned into {0: 1, 1: 1}.
    grb.override_x(1, 1.0)
    model = ostrel.BinaryQuadraticModel(-2.0 * q[0] - 1.0 * q[1], C.penalty(left, **{op: bound}))
    solver = Solver(GurobiClient())
    solver.filter_solution = False
    (s,) = solver.solve(model)
    assert (s.values[0], s.values[1]) == (1, 1) and not s.is_feasible and s.energy == -3.0
    solver.filter_solution = True
    assert len(solver.solve(model)) == 0


def test_constraints_hold_and_energies_leave_penalties_out(grb):
    objective = -1.0 * (q[0] + q[1] + q[2] + q[3]) + 0.5 * q[0] * q[3]
    cons = [C.less_equal(q[0] + q[1] + q[2], 2), C.equal_to(q[2] * q[3], 0), C.penalty(q[0] + q[1], lt=2)]
    model = ostrel.BinaryQuadraticModel(objective, cons[0] * 3.0 + cons[1] * 5.0 + cons[2])
    solver = Solver(GurobiClient())
    (s,) = solver.solve(model)
    x = [s.values[i] for i in range(4)]
    expected = best(lambda x: objective.decode(list(x)), 4,
                    feasible=lambda x: x[0] + x[1] + x[2] <= 2 and x[2] * x[3] == 0 and x[0] + x[1] < 2)
    assert s.energy == expected == objective.decode(x) and s.is_feasible
    assert solver.client_result[0].energy == expected
    # Quadratic constraints first, then every linear one in one call.
    names = grb.names()
    assert names.count("GRBaddconstrs") == 1
    assert max(i for i, n in enumerate(names) if n == "GRBaddqconstr") < names.index("GRBaddconstrs")


def test_a_constraint_without_bound_is_its_penalty_equal_to_0(grb):
    model = ostrel.BinaryQuadraticModel(-1.0 * (q[0] + q[1]), C.penalty(q[0] * q[1]))
    (s,) = Solver(GurobiClient()).solve(model)
    assert s.energy == -1.0
    assert [(k, sense) for k, sense, _, _ in rows_of(grb)] == [("q", ">"), ("q", "<")]


def test_an_infeasible_model_gives_no_solution(grb):
    model = ostrel.BinaryQuadraticModel(q[0] + q[1], C.greater_equal(q[0] + q[1], 1) + C.penalty(q[0] + q[1], lt=1))
    solver = Solver(GurobiClient())
    result = solver.solve(model)
    assert len(result) == 0 and len(solver.client_result) == 0 and len(solver.logical_result) == 0
    assert solver.client_result.status.status_code == "INFEASIBLE"


def test_a_matrix_model_covers_the_variables_of_its_constraints(grb):
    # Input variable 3 of the constraint is the model's logical variable 2.
    model = ostrel.BinaryQuadraticModel(BinaryMatrix(2, [-1.0, 0.0, -1.0]), 0.0, C.equal_to(q[0] + q[3], 1))
    (s,) = Solver(GurobiClient()).solve(model)
    assert model.num_logical_vars == 3 and grb.calls("GRBaddvars")[0][0] == "3"
    assert s.energy == -2.0 and (s.values[0], s.values[1], s.values[3]) == (1, 1, 0)


qi = [BinaryIntPoly((i, 1)) for i in range(3)]


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("make, rows, feasible", [
    (lambda: C.less_equal(qi[0] + qi[1], 1), [("l", "<", 1.0, {"0:1", "1:1"})], lambda x: x[0] + x[1] <= 1),
    # Integer values: a strict bound is the next integer.
    (lambda: C.penalty(qi[0] + qi[1] + qi[2], lt=2), [("l", "<", 1.0, {"0:1", "1:1", "2:1"})],
     lambda x: sum(x) < 2),
    (lambda: C.penalty(qi[0] + qi[1] - 1, gt=0), [("l", ">", 2.0, {"0:1", "1:1"})], lambda x: x[0] + x[1] > 1),
    (lambda: C.equal_to(qi[0] * qi[1], 1), [("q", ">", 1 - 1e-10, {"0,1:1"}), ("q", "<", 1.0, {"0,1:1"})],
     lambda x: x[0] * x[1] == 1),
])
def test_integer_constraints(grb, make, rows, feasible):
    # Alone (a real objective that is empty), then under an objective that
    # pushes against the bound.
    solver = Solver(GurobiClient())
    (alone,) = solver.solve(make())
    assert alone.energy == 0.0 and alone.is_feasible and type(solver.solve(make())) is ostrel.SolverResult
    got = rows_of(grb)[:len(rows)]
    assert [(k, sense, t) for k, sense, _, t in got] == [(k, sense, t) for k, sense, _, t in rows]
    assert [r for _, _, r, _ in got] == pytest.approx([r for _, _, r, _ in rows], abs=1e-13)
    objective = -1 * (qi[0] + qi[1] + qi[2]) + 3 * qi[0] * qi[2]
    (s,) = solver.solve(ostrel.BinaryIntQuadraticModel(objective, make()))
    assert s.energy == best(lambda x: objective.decode(list(x)), 3, feasible=feasible) and s.is_feasible
    assert type(s.energy) is int


def test_an_integer_constraint_nothing_meets(grb):
    solver = Solver(GurobiClient())
    assert len(solver.solve(C.penalty(qi[0] + qi[1], eq=3))) == 0
    assert len(solver.client_result) == 0 and solver.client_result.status.status_code == "INFEASIBLE"


s_ = [IsingPoly((i, 1.0)) for i in range(3)]


@pytest.mark.parametrize("multiplier, feasible", [(0.1, False), (5.0, True)])
def test_ising_constraints_act_as_penalties(grb, multiplier, feasible):
    objective = -1.0 * (s_[0] + s_[1] + s_[2])
    model = ostrel.IsingQuadraticModel(objective, C.equal_to(s_[0] + s_[1], 0) * multiplier)
    solver = Solver(GurobiClient())
    solver.filter_solution = False
    (s,) = solver.solve(model)
    assert s.is_feasible == feasible and s.energy == objective.decode(s.values)
    assert set(s.values.values()) <= {-1, 1}
    assert not {"GRBaddconstrs", "GRBaddqconstr"} & set(grb.names())
    solver.filter_solution = True
    assert len(solver.solve(model)) == (1 if feasible else 0)


# ---------------------------------------------------------------------------
# Tuning.

TUNE_NAME = re.compile(r"^[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}\.prm$")


def test_tune_writes_a_new_private_file_each_time(client, grb, tmp_path):
    client.write_model = str(tmp_path / "never.lp")
    first = client.tune(BinaryPoly((0, 1, -1.0)))
    second = client.tune(BinaryPoly((0, 1, -1.0)))
    try:
        assert first != second
        for path in (first, second):
            assert os.path.dirname(path) == tempfile.gettempdir() and TUNE_NAME.match(os.path.basename(path))
            assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
            assert "Heuristics" in open(path).read()
        assert grb.names().count("GRBoptimize") == 0 and not (tmp_path / "never.lp").exists()
        assert between(grb.log(), "GRBtunemodel", "GRBfreemodel") == [
            "GRBgetintattr TuneResultCount", "GRBgettuneresult 0", "GRBwrite %s" % first]
    finally:
        for path in (first, second):
            os.unlink(path)


@pytest.mark.parametrize("tune_file", [None, "t.prm"])
def test_tune_file_and_no_result(client, grb, tmp_path, tune_file):
    if tune_file:
        client.parameters.tune_file = str(tmp_path / tune_file)
        assert client.tune(BinaryPoly((0, -1.0))) == client.tune(BinaryPoly((0, -1.0))) == str(tmp_path / tune_file)
    grb.reset()
    grb.tune_results(0)
    assert client.tune(BinaryPoly((0, -1.0))) is None
    assert "GRBwrite" not in grb.names() and "GRBgettuneresult" not in grb.names()


def test_a_refused_tune_write_leaves_no_file(client, grb):
    grb.refuse_write(".prm")
    with pytest.raises(RuntimeError, match="^10013: Unable to write to file"):
        client.tune(BinaryPoly((0, -1.0)))
    (path,) = [words[0] for words in grb.calls("GRBwrite")]
    assert not os.path.exists(path)


@pytest.mark.parametrize("matrix", [BinaryMatrix(2, [1.0, -2.0, 0.5]), IsingMatrix(2, [1.0, -2.0, 0.5])])
def test_tuning_drops_a_matrix_constant(client, grb, matrix):
    logs = []
    for constant in (5.0, 0.0):
        grb.reset()
        os.unlink(client.tune(matrix, constant))
        logs.append([line for line in grb.log() if not line.startswith(("GRBwrite", "GRBsetintparam Seed"))])
    assert logs[0] == logs[1]
    assert grb.calls("GRBsetdblattr") == [["ObjCon", "0"]]


def test_tuning_an_ising_polynomial_keeps_the_converted_constant(client, grb):
    os.unlink(client.tune(IsingPoly((0, 2.0), (1.0,))))  # 2 s0 + 1 = 4 q0 - 1
    assert grb.calls("GRBsetdblattr") == [["ObjCon", "-1"]]


def test_tuning_models(client, grb):
    binary = ostrel.BinaryQuadraticModel(-1.0 * (q[0] + q[1]), C.less_equal(q[0] + q[1], 1))
    os.unlink(client.tune(binary))
    assert [(k, s) for k, s, _, _ in rows_of(grb)] == [("l", "<")]
    # An Ising model's constraint is in the objective, as multiplier times
    # penalty: (s0 + s1)^2 = 2 + 2 s0 s1 gives 8 q0 q1 more.
    grb.reset()
    model = ostrel.IsingQuadraticModel(IsingPoly((0, 1, 1.0)), C.equal_to(s_[0] + s_[1], 0) * 2.0)
    os.unlink(client.tune(model))
    assert "GRBaddconstrs" not in grb.names() and "GRBaddqconstr" not in grb.names()
    (qp,) = grb.calls("GRBaddqpterms")
    assert qp[0] == "1" and qp[1].startswith("0,1:") and float(qp[1][4:]) == pytest.approx(4.0 + 2.0 * 8.0)


# ---------------------------------------------------------------------------
# Processes of their own: the loader's outcomes and Ctrl-C.

def run_script(script, env=None, timeout=60):
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(ostrel.__file__),
                                                               os.path.dirname(gurobi_standin.__file__)]))
    environment.pop("GUROBI_HOME", None)
    environment.update(env or {})
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], env=environment, capture_output=True,
                          text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def test_loader_without_a_library_then_with_gurobi_path():
    lines = run_script("""
        import os
        import gurobi_standin
        from ostrel.client import GurobiClient
        c = GurobiClient()
        print(repr(c.gurobi_path), c.num_bits)
        for home in (None, "/g/"):
            if home:
                os.environ["GUROBI_HOME"] = home
            try:
                c.version
            except RuntimeError as e:
                print(str(e))
        c.gurobi_path = gurobi_standin.library_path()
        print(c.version)
    """)
    assert lines[0] == "'' 2147483647"
    head, tail = "Could not find the Gurobi shared library. Looked in: [", \
        "]. If you know where it is, pass the full path to 'LoadGurobiDynamicLibrary()'."
    for line, count in ((lines[1], 40), (lines[2], 60)):
        assert line.startswith(head) and line.endswith(tail)
        entries = line[len(head):-len(tail)].split(", ")
        assert len(entries) == count
        assert entries[-1] == "/opt/gurobi/linux64/lib64/libgurobi75.so"
    assert lines[1][len(head):].startswith("/opt/gurobi951/linux64/lib/libgurobi95.so, ")
    assert lines[2][len(head):].startswith("/g//lib/libgurobi95.so, /g//lib64/libgurobi95.so, /g//lib/libgurobi95.so")
    assert lines[3] == "9.5.1"


@pytest.mark.parametrize("variant, outcome", [
    ("noenv", ["10009: No Gurobi license found (user standin, host standin)"] * 2),
    ("nooptimize", ["9.5.1", "bad_function_call"]),
    ("empty", ["bad_function_call"] * 2),
])
def test_loader_variants_through_gurobi_home(variant, outcome):
    # The variant loads from GUROBI_HOME; a full library named afterwards is
    # not loaded any more.
    lines = run_script("""
        import gurobi_standin, ostrel
        from ostrel.client import GurobiClient
        c = GurobiClient()
        for step in (lambda: c.version, lambda: c.solve(ostrel.BinaryPoly((0, -1.0)))):
            try:
                print(step())
            except RuntimeError as e:
                print(str(e))
            c.gurobi_path = gurobi_standin.library_path("full")
    """, env={"GUROBI_HOME": gurobi_standin.variant_dir(variant)})
    assert lines == outcome


def test_an_environment_refused_after_the_probe():
    # The probe's environment is made, the kept one refused: the library's
    # message, and the refused environment is freed.
    lines = run_script("""
        import gurobi_standin
        from ostrel.client import GurobiClient
        c = GurobiClient()
        c.gurobi_path = gurobi_standin.library_path()
        grb = gurobi_standin.Standin()
        grb.refuse_env_after(1)
        try:
            c.version
        except RuntimeError as e:
            print(type(e).__name__, str(e))
        print(grb.log())
        grb.reset()
        print(c.version)
    """)
    assert lines == ["RuntimeError 10009: License limit reached",
                     str(["GRBloadenv NULL", "GRBfreeenv", "GRBloadenv NULL", "GRBfreeenv"]), "9.5.1"]


@pytest.mark.parametrize("slow, terminations", [
    ("delay", 1),  # the optimisation: the library is told to stop
    ("env_delay", 0),  # the licence check of the first environment: abandoned
])
def test_ctrl_c_during_a_slow_optimisation(tmp_path, slow, terminations):
    ready = tmp_path / "ready"
    script = """
        import sys, time
        import gurobi_standin, ostrel
        from ostrel.client import GurobiClient
        c = GurobiClient()
        c.gurobi_path = gurobi_standin.library_path()
        grb = gurobi_standin.Standin()
        getattr(grb, sys.argv[2])(60000)
        grb.ready_file(sys.argv[1])
        try:
            c.solve(ostrel.BinaryPoly((0, -1.0)))
            print("ANSWERED")
        except RuntimeError as e:
            print("ERROR", str(e), isinstance(e, KeyboardInterrupt), time.monotonic(), flush=True)
        print("TERMINATE", grb.names().count("GRBterminate"))
        grb.reset()
        print("AGAIN", [s.energy for s in c.solve(ostrel.BinaryPoly((0, -1.0)))])
    """
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(ostrel.__file__),
                                                               os.path.dirname(gurobi_standin.__file__)]))
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(script), str(ready), slow],
                             stdout=subprocess.PIPE, text=True, env=environment)
    try:
        for _ in range(600):
            if ready.exists() or child.poll() is not None:
                break
            time.sleep(0.02)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
    lines = out.splitlines()
    error = lines[0].split()
    assert error[:3] == ["ERROR", "KeyboardInterrupt", "True"]
    assert float(error[3]) - sent < 0.5
    assert lines[1:] == ["TERMINATE %d" % terminations, "AGAIN [-1.0]"]
    assert child.returncode == 0


@pytest.mark.parametrize("case", cover_cases(), ids=repr)
def test_every_variable_of_the_problem_is_answered(client, case):
    check_optimum(case, Solver(client).solve(case.make()))

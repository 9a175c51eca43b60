"""A problem holding a NaN or an infinite number is refused where every
solve begins, on every client alike: a client's own `solve` and a Solver's,
for polynomials, matrices and models, with one ValueError, before any
request reaches a server and before the optimiser library or the runner
and sampler packages are called."""

import math

import pytest

import ostrel
from ostrel import Solver
from ostrel import client as oc
from ostrel import constraint as C
from ostrel.client import ocean

import gurobi_standin
import ocean_standin
import qaoa_standin
from raw_support import HTTP_CLIENTS, RawServer

MESSAGE = "^The model has a coefficient that is not a finite number$"
NAN, INF = math.nan, math.inf

_x = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
_s = ostrel.gen_symbols(ostrel.IsingPoly, 2)
_cut = [[1.0, -2.0], [0.0, 1.0]]

# What a client's own solve takes: (the arguments of `solve`), each with a
# number that is not finite.
DIRECT = {
    "divided by zero": lambda: (_x[0] / 0 + _x[1],),
    "times nan": lambda: (_x[0] * NAN + _x[1],),
    "overflowed": lambda: (_x[0] * 1e308 * 10 - _x[1],),
    "ising nan": lambda: (_s[0] * _s[1] * NAN + _s[0],),
    "infinite constant": lambda: (_x[0] * _x[1] - INF,),
    "matrix cell": lambda: (ostrel.BinaryMatrix(2, [1.0, INF, 1.0]),),
    "matrix constant": lambda: (ostrel.BinaryMatrix(2, [1.0, -2.0, 1.0]), NAN),
    "ising matrix cell": lambda: (ostrel.IsingMatrix(2, [NAN, 1.0, 0.0]),),
}
# What a Solver takes besides: models, with and without constraint terms.
MODELS = {
    "model": lambda: (ostrel.BinaryQuadraticModel(_x[0] / 0 + _x[1]),),
    "constrained model": lambda: (ostrel.BinaryQuadraticModel(_x[0] * NAN + _x[1] - _x[2],
                                                              2.0 * C.one_hot(_x[0] + _x[1] + _x[2])),),
    "matrix model": lambda: (ostrel.BinaryQuadraticModel(ostrel.BinaryMatrix(_cut), INF),),
    "ising model": lambda: (ostrel.IsingQuadraticModel(_s[0] * 1e308 * 10 + _s[1]),),
    "integer constraint model": lambda: (ostrel.BinaryQuadraticModel(
        _x[0] / 0 + _x[1], C.less_equal(ostrel.BinaryIntPoly((0, 1), (1, 1)), 1)),),
}


@pytest.fixture(scope="module")
def server():
    with RawServer("answer") as s:
        yield s


@pytest.fixture(scope="module")
def gurobi():
    oc.GurobiClient().gurobi_path = gurobi_standin.library_path()
    return gurobi_standin.Standin()


def _gurobi_calls(world):
    return world.log()


# Every client but the web services': (how it is made, what the stand-in it
# calls recorded, how that record is cleared).
LOCAL = {
    "gurobi": (lambda world: oc.GurobiClient(), _gurobi_calls, lambda world: world.reset()),
    "qiskit": (lambda world: oc.QiskitClient(), lambda world: list(qaoa_standin.calls), lambda world: qaoa_standin.reset()),
    "qulacs": (lambda world: oc.QulacsClient(), lambda world: list(qaoa_standin.calls), lambda world: qaoa_standin.reset()),
    "dwave": (lambda world: ocean.DWaveSamplerClient(token="tok", solver="Advantage_system4.1"),
              lambda world: list(ocean_standin.calls), lambda world: ocean_standin.reset()),
    "leap": (lambda world: ocean.LeapHybridSamplerClient(token="tok"), lambda world: list(ocean_standin.calls),
             lambda world: ocean_standin.reset()),
}
CLIENTS = sorted(HTTP_CLIENTS) + sorted(LOCAL)


@pytest.fixture
def made(request, server, gurobi):
    """The client of `name` and what its service has been asked so far (a
    raw server's bytes, the stand-in library's or packages' calls)."""
    name = request.param
    if name in HTTP_CLIENTS:
        server.clear()
        client = HTTP_CLIENTS[name](server.url, "t")
        yield client, server.received
        return
    make, calls, clear = LOCAL[name]
    client = make(gurobi)
    clear(gurobi)
    yield client, lambda: calls(gurobi)
    clear(gurobi)


ROUTES = {
    "client": (DIRECT, lambda client, args: client.solve(*args)),
    "solver": (dict(DIRECT, **MODELS), lambda client, args: Solver(client).solve(*args)),
}


@pytest.mark.parametrize("route", sorted(ROUTES))
@pytest.mark.parametrize("made", CLIENTS, indirect=True)
def test_a_non_finite_problem_is_refused_before_anything_is_sent_or_called(made, route):
    client, asked = made
    problems, solve = ROUTES[route]
    for case, problem in problems.items():
        with pytest.raises(ValueError, match=MESSAGE):
            solve(client, problem())
        assert not asked(), case


def test_the_same_problems_with_finite_numbers_are_solved(gurobi):
    """The refusals above are the numbers', not the forms': each form solves
    on the optimiser once its numbers are finite."""
    client = oc.GurobiClient()
    finite = [(_x[0] / 2 + _x[1],), (_s[0] * _s[1] + _s[0],), (ostrel.BinaryMatrix(2, [1.0, -2.0, 1.0]), 0.5),
              (ostrel.BinaryQuadraticModel(_x[0] - _x[1] - _x[2], 2.0 * C.one_hot(_x[0] + _x[1] + _x[2])),)]
    for args in finite:
        gurobi.reset()
        result = Solver(client).solve(*args)
        assert all(math.isfinite(s.energy) for s in result) and len(result) > 0
        assert gurobi.log()


@pytest.mark.parametrize("client", [oc.QiskitClient, oc.QulacsClient])
def test_a_qaoa_solve_with_constraint_terms_is_refused_before_the_runner(client):
    qaoa_standin.reset()
    terms = C.one_hot(_x[0] + _x[1]) * 1.0 + C.one_hot(_x[1] + _x[2]) * 2.0
    with pytest.raises(ValueError, match=MESSAGE):
        client().solve(_x[0] / 0 + _x[1], terms)
    assert list(qaoa_standin.calls) == []


def test_gurobi_tunes_no_non_finite_problem(gurobi):
    gurobi.reset()
    client = oc.GurobiClient()
    for args in list(DIRECT.values()) + [MODELS["model"], MODELS["constrained model"]]:
        with pytest.raises(ValueError, match=MESSAGE):
            client.tune(*args())
    assert gurobi.log() == []

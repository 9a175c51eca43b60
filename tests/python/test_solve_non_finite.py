"""A problem holding a NaN or an infinite number is refused where every
solve begins, on every client alike: a client's own `solve` and a Solver's,
for polynomials, matrices and models, with one ValueError, before any
request reaches a server and before the optimiser library or the runner
and sampler packages are called. So is a problem of finite numbers that
overflows on the way to its client (in its bits or spins, every penalty
folded in by its multiplier, the constant included), and only where it does:
a problem that reaches its client finite is solved, every energy of its
results the exact value at the solution, and a solve whose energy is beyond
the range of doubles is refused with the same text."""

import math
from fractions import Fraction

import pytest

import ostrel
from ostrel import Solver
from ostrel import client as oc
from ostrel import constraint as C
from ostrel.client import ocean

import gurobi_standin
import ocean_standin
import qaoa_standin
from raw_support import HTTP_CLIENTS, SERVICES, RawServer, start_standin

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
    # A processor without a cached embedding (its graph comes through a cloud
    # client), and the service's default processor (asked for by name).
    "dwave_uncached": (lambda world: ocean.DWaveSamplerClient(token="tok", solver="Standin_cross6"),
                       lambda world: list(ocean_standin.calls), lambda world: ocean_standin.reset()),
    "dwave_default": (lambda world: ocean.DWaveSamplerClient(token="tok"), lambda world: list(ocean_standin.calls),
                      lambda world: ocean_standin.reset()),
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


# ---------------------------------------------------------------------------
# Finite numbers that overflow on the way to a client.

# What each client receives a problem in: bits, spins, or the problem's own
# variables.
RECEIVES = dict({name: "bits" for name in HTTP_CLIENTS}, hitachi="spins", gurobi="bits", qiskit="spins",
                qulacs="spins", dwave="given", dwave_uncached="given", dwave_default="given", leap="given")
# Through a Solver, Hitachi's machine and a D-Wave processor without a cached
# embedding get the problem placed on their graphs, with the couplings of its
# chains besides (the cached embeddings put these small problems on single
# qubits).
CHAINED = {"hitachi", "dwave_uncached"}
EVERY_FORM = {"bits", "spins", "given", "chains"}
_SAMPLERS = {"dwave", "dwave_uncached", "dwave_default", "leap"}
_xi = ostrel.gen_symbols(ostrel.BinaryIntPoly, 2)
_s3 = ostrel.gen_symbols(ostrel.IsingPoly, 3)


def _forms(name, route):
    """The forms a problem takes on its way to the client of `name`."""
    return {RECEIVES[name]} | ({"chains"} if route == "solver" and name in CHAINED else set())

_cells = [[-1e308, 1e308], [0.0, -1e308]]
_energies = 1e308 * _x[0] * _x[1] - 1e308 * _x[0] - 1e308 * _x[1]

# Problems of finite numbers with a number that is not finite where some
# clients receive them, or in what leaves the client: (the arguments of
# `solve`, the forms that overflow).
OVERFLOWING = {
    # 1e300 x 1e300 x0 x1 in the objective the client's answer is scored on.
    "multiplier times penalty": (
        lambda: (ostrel.BinaryQuadraticModel(_x[0] + _x[1], 1e300 * C.penalty(1e300 * _x[0] * _x[1])),), EVERY_FORM),
    "ising multiplier times penalty": (
        lambda: (ostrel.IsingQuadraticModel(_s[0] + _s[1], 1e300 * C.penalty(1e300 * _s[0] * _s[1])),), EVERY_FORM),
    # 1.7e308 x 2 x0 x1 of the penalty (x0 + x1 - 1)^2 of integer coefficients.
    "multiplier times integer penalty": (
        lambda: (ostrel.BinaryQuadraticModel(_x[0] + _x[1], 1.7e308 * C.equal_to(_xi[0] + _xi[1], 1)),), EVERY_FORM),
    # Two penalties of 1e308 on one term, each finite, their sum not.
    "penalties summed": (
        lambda: (ostrel.BinaryQuadraticModel(_x[0] - _x[1], 1e308 * C.penalty(_x[0] * _x[1])
                                             + 1e308 * C.penalty(_x[0] * _x[1] + _x[1])),), EVERY_FORM),
    "penalty of a matrix model": (
        lambda: (ostrel.BinaryQuadraticModel(ostrel.BinaryMatrix(_cut), 1e300 * C.penalty(1e300 * _x[0])),),
        EVERY_FORM),
    # In bits (s = 2q - 1) 4 x 0.5e308 q0 q1: the Gurobi answer of
    # the worst state, its energy infinite.
    "binary form": (lambda: (0.5e308 * _s[0] * _s[1] - 1e308 * _s[0] - 0.9e308 * _s[1],), {"bits"}),
    "binary form of a matrix": (lambda: (ostrel.IsingMatrix([[-1e308, 0.5e308], [0.0, -0.9e308]]), 0.0), {"bits"}),
    # In spins the constant 1.875e308 (and the energy of (1, 1), 4.5e308).
    "spin constant": (lambda: (1.5e308 * _x[0] * _x[1] + 1.5e308 * _x[0] + 1.5e308 * _x[1],), {"spins"}),
    "spin constant of a matrix": (
        lambda: (ostrel.BinaryMatrix([[1.5e308, 1.5e308], [0.0, 1.5e308]]), 0.0), {"spins"}),
    # In spins the constant 0.4e308 + 0.8e308 - 0.8e308, a double, but summed
    # in doubles as 0.8e308 + 0.8e308 first it is infinite: the client's order
    # is its own.
    "spin constant summed past the range": (
        lambda: (1.6e308 * _x[0] * _x[1] + 1.6e308 * _x[0] - 1.6e308 * _x[1],), {"spins"}),
    # Every number below is finite where the client receives it; the sum of
    # the magnitudes of what leaves it is not, and a service summing a state's
    # energy in its own order reaches an infinity.
    # In bits -1.7e308 q0 - 1.7e308 q1 + 1.7e308: 5.1e308 in all.
    "bits and offset summed past the range": (lambda: (-0.85e308 * _s[0] - 0.85e308 * _s[1],), {"bits"}),
    # 2.55e308 of couplings in every form.
    "couplings summed past the range": (
        lambda: (0.85e308 * (_s3[0] * _s3[1] + _s3[0] * _s3[2] + _s3[1] * _s3[2]),), EVERY_FORM),
    # Chains as strong as the coupling: a clique's chains on the king's graph
    # and on the processor without a cached embedding (in bits 2.4e308 and
    # 4e308 of the coupling alone).
    "chains past the range": (lambda: (0.6e308 * _s[0] * _s[1] - _s[1],), {"bits", "chains"}),
    "sampler's chains past the range": (lambda: (1e308 * _s[0] * _s[1] - 0.5e308 * _s[0],), {"bits", "chains"}),
    # 3e308 in bits, summed in term order -inf at (1, 1); 1.5e308 in spins.
    "energies summed past the range": (lambda: (_energies,), {"bits", "given", "chains"}),
    "matrix energies summed past the range": (lambda: (ostrel.BinaryMatrix(_cells), 0.0), {"bits", "given", "chains"}),
}


def _direct(args):
    return not isinstance(args[0], (ostrel.BinaryQuadraticModel, ostrel.IsingQuadraticModel))


def _overflowing(route):
    return [pytest.param(name, name, case, id=name + "-" + case) for name in CLIENTS for case in sorted(OVERFLOWING)
            if _forms(name, route) & OVERFLOWING[case][1] and (route == "solver" or _direct(OVERFLOWING[case][0]()))]


def _reached(name, case, asked):
    """What reached the client's service, library or packages: for a sampler
    refused on its chains alone, its sample calls (the embedding search that
    finds the chains asks for the processor's graph first, and sends nothing
    of the problem); else every call and byte."""
    if name in _SAMPLERS and RECEIVES[name] not in OVERFLOWING[case][1]:
        return [call for call, _ in asked() if call.startswith("sample")]
    return asked()


@pytest.mark.parametrize("made, name, case", _overflowing("solver"), indirect=["made"])
def test_a_solve_that_overflows_where_its_client_receives_it_is_refused_before_anything_is_sent_or_called(
        made, name, case):
    client, asked = made
    with pytest.raises(ValueError, match=MESSAGE):
        Solver(client).solve(*OVERFLOWING[case][0]())
    assert not _reached(name, case, asked)


@pytest.mark.parametrize("made, name, case", _overflowing("client"), indirect=["made"])
def test_a_clients_own_solve_refuses_what_overflows_where_it_receives_it(made, name, case):
    client, asked = made
    with pytest.raises(ValueError, match=MESSAGE):
        client.solve(*OVERFLOWING[case][0]())
    assert not _reached(name, case, asked)


@pytest.mark.parametrize("case", sorted(c for c in OVERFLOWING if "bits" in OVERFLOWING[c][1]))
def test_gurobi_tunes_nothing_that_overflows_in_bits(gurobi, case):
    gurobi.reset()
    with pytest.raises(ValueError, match=MESSAGE):
        oc.GurobiClient().tune(*OVERFLOWING[case][0]())
    assert gurobi.log() == []


def test_a_penalty_is_summed_at_the_weight_its_client_gives_it(server, gurobi):
    """0.9e308 x0 and a penalty of 0.9e8 x0 x1 weighed by 1e300: the engine
    that weighs the penalty itself sums 1.8e308 and is sent nothing; the
    optimiser, whose objective leaves the penalty out (the constraint goes as
    a row), solves it."""
    model = ostrel.BinaryQuadraticModel(0.9e308 * _x[0], 1e300 * C.penalty(0.9e8 * _x[0] * _x[1]))
    server.clear()
    with pytest.raises(ValueError, match=MESSAGE):
        Solver(HTTP_CLIENTS["quorvel"](server.url, "t")).solve(model)
    assert not server.received()
    gurobi.reset()
    result = Solver(oc.GurobiClient()).solve(model)
    assert [s.energy for s in result] == [0.0] and gurobi.log()


# The clients whose own `solve` takes a polynomial with constraint terms,
# each with terms whose penalties overflow folded in by their multipliers.
TERMS = {
    "binary": lambda: (_x[0] + _x[1], 1e300 * C.penalty(1e300 * _x[0] * _x[1]) + 1.0 * C.one_hot(_x[0] + _x[1])),
    "ising": lambda: (_s[0] + _s[1], 1e300 * C.penalty(1e300 * _s[0] * _s[1]) + 1.0 * C.penalty(_s[0] + _s[1])),
    "summed": lambda: (_x[0] - _x[1], 1e308 * C.penalty(_x[0] * _x[1]) + 1e308 * C.penalty(_x[0] * _x[1] + _x[1])),
}


@pytest.mark.parametrize("made", ["qiskit", "qulacs", "fujitsu_v3", "fujitsu_v4"], indirect=True)
@pytest.mark.parametrize("case", sorted(TERMS))
def test_a_solve_with_terms_whose_penalties_overflow_is_refused_before_anything_is_sent_or_called(made, case):
    client, asked = made
    with pytest.raises(ValueError, match=MESSAGE):
        client.solve(*TERMS[case]())
    assert not asked()


def _exact(terms, values):
    """The exact value of {indices: coefficient} at the values, as a float
    (None beyond the range of floats)."""
    total = sum(Fraction(c) * math.prod(values[i] for i in key) for key, c in terms.items())
    try:
        return float(total)
    except OverflowError:
        return None


def _matrix_terms(rows):
    return {((i,) if i == j else (i, j)): c for i, row in enumerate(rows) for j, c in enumerate(row) if j >= i and c}


_near = 1e154 * (_x[0] * _x[1] - _x[0] - _x[1] + _x[1] * _x[2])
_spins = 0.5e308 * _s[0] * _s[1] - 0.5e308 * _s[0] - 0.5e308 * _s[1]

_bits_offset = -0.85e308 * _s[0] - 0.85e308 * _s[1]
_chained = 0.6e308 * _s[0] * _s[1] - _s[1]
_sampled = 1e308 * _s[0] * _s[1] - 0.5e308 * _s[0]

# Problems near the range of doubles that leave some clients within it:
# (the arguments of `solve`, the objective's terms, the forms in which it
# holds). Each is solved there, with exact energies.
NEAR_RANGE = {
    # Every state but (0, 0) has energy -1e308; the magnitudes of its spins
    # sum to 1.5e308.
    "energies summed past the range in bits": (lambda: (_energies,), _energies.asdict(), {"spins"}),
    "matrix energies summed past the range in bits": (lambda: (ostrel.BinaryMatrix(_cells), 0.0),
                                                      _matrix_terms(_cells), {"spins"}),
    # Its binary form has 4 x 0.5e308 q0 q1; its spins are finite, and so is
    # every energy, -1.4e308 at (1, 1) among them once summed right.
    "binary form past the range": (lambda: (_spins,), _spins.asdict(), {"spins", "given"}),
    # The cases of the refusals above where no bits and no chains carry them.
    "bits and offset summed past the range": (lambda: (_bits_offset,), _bits_offset.asdict(),
                                              {"spins", "given", "chains"}),
    "chains past the range": (lambda: (_chained,), _chained.asdict(), {"spins", "given"}),
    "sampler's chains past the range": (lambda: (_sampled,), _sampled.asdict(), {"spins", "given"}),
    # Chain strengths: the square of a coupling of 1e154 is 1e308, two of
    # them sum past the range, their root does not.
    "couplings squared past the range": (lambda: (_near,), _near.asdict(), EVERY_FORM),
}
# The Toshiba SQBM+ request carries single-precision floats, which hold no
# number near these: it refuses them with a text of its own.
_NEAR_CLIENTS = [name for name in CLIENTS if name != "toshiba_sqbm2"]


@pytest.fixture(scope="module")
def services():
    """Every web service's stand-in, for the whole module."""
    started = {name: start_standin(name) for name in SERVICES}
    try:
        yield {name: (started[name], SERVICES[name][2]) for name in started}
    finally:
        for s in started.values():
            s.close()


@pytest.fixture
def solving(request, services, gurobi):
    """The client of `name`, able to solve: against its service's stand-in,
    or with its stand-in library or packages."""
    name = request.param
    oc._set_pause_scale(0.001)
    try:
        if name in services:
            standin, make = services[name]
            yield make(standin.url)
        else:
            yield LOCAL[name][0](gurobi)
    finally:
        oc._set_pause_scale(1.0)


@pytest.mark.parametrize("solving, case", [
    pytest.param(name, case, id=name + "-" + case) for name in _NEAR_CLIENTS for case in sorted(NEAR_RANGE)
    if _forms(name, "solver") <= NEAR_RANGE[case][2]], indirect=["solving"])
def test_a_problem_near_the_range_is_solved_where_it_reaches_its_client_finite_with_exact_energies(solving, case):
    make, terms, _ = NEAR_RANGE[case]
    solver = Solver(solving)
    result = solver.solve(*make())
    assert len(result) > 0
    for s in result:
        assert s.energy == _exact(terms, s.values), dict(s.values)
    assert all(math.isfinite(s.energy) for s in solver.logical_result)
    assert all(math.isfinite(s.energy) for s in solver.client_result)


# Finite problems with a state whose energy lies beyond the range of doubles
# (3e308 at (1, 1)), on clients whose answers would hold that state: the
# Gurobi stand-in made to give x0 = 1 where its optimum is (0, 1), the runner
# and the sampler, which answer every state they measured. The magnitudes of
# what would leave each client sum past the range, so nothing is called.
_beyond = 1.5e308 * _x[0] + 1.5e308 * _x[0] * _x[1] - 1e300 * _x[1]


@pytest.mark.parametrize("solving", ["gurobi", "qiskit", "qulacs", "dwave"], indirect=True)
def test_a_solve_with_an_energy_beyond_the_range_is_refused(solving, gurobi):
    gurobi.reset()
    gurobi.override_x(0, 1.0)
    qaoa_standin.reset()
    ocean_standin.reset()
    try:
        with pytest.raises(ValueError, match=MESSAGE):
            Solver(solving).solve(_beyond)
        assert gurobi.log() == [] and list(qaoa_standin.calls) == [] and list(ocean_standin.calls) == []
    finally:
        gurobi.reset()

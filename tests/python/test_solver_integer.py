"""Solves of integer models: energies are exact Python integers (beyond the
32-bit range of the coefficients) and results are sorted by them; every
number on the way to a client is exact, or OverflowError is raised before
anything is sent, saying what does not fit and that a model with real
coefficients helps. Runs against the service stand-ins, each in its own
process."""

import itertools

import pytest

import ostrel
from ostrel import BinaryIntPoly, BinaryIntQuadraticModel, IsingIntPoly, IsingPoly, Solver
from ostrel import constraint as C
from ostrel.client import NECClient, QuorvelClient, ToshibaClient, ToshibaSQBM2Client

import nec_standin
import toshiba_standin
from standin_support import standin_service

TOKEN = "integer-token"

service = standin_service(nec_standin.start, "--token", TOKEN)


@pytest.fixture(scope="module")
def toshiba():
    with toshiba_standin.start(TOKEN) as s:
        yield s


@pytest.fixture
def solver(engine):
    engine.reset()
    c = QuorvelClient(TOKEN, engine.url + "/v1")
    c.compression = False
    c.parameters.outputs.num_outputs = 0  # every assignment the stand-in finds
    return Solver(c)


def brute(objective, n, low=0):
    """{assignment: exact value} over every assignment of n variables."""
    terms = objective.asdict()
    found = {}
    for x in itertools.product((low, 1), repeat=n):
        total = 0
        for key, c in terms.items():
            for i in key:
                c *= x[i]
            total += c
        found[x] = total
    return found


def energies_are_exact_and_sorted(result, objective, n, low=0):
    exact = brute(objective, n, low)
    energies = [s.energy for s in result]
    assert all(type(e) is int for e in energies)
    assert energies == sorted(energies)
    for s in result:
        assert s.energy == exact[tuple(s.values[i] for i in range(n))]
    assert energies[0] == min(exact.values())


# ---------------------------------------------------------------------------
# Energies.

def test_energies_beyond_32_bits_are_exact_and_sorted(solver, engine):
    q = ostrel.gen_symbols(BinaryIntPoly, 3)
    objective = -(900000000 * q[0] + 800000000 * q[1] + 700000000 * q[2])
    result = solver.solve(objective)
    assert len(result) == 8
    assert result[0].values == {0: 1, 1: 1, 2: 1} and result[0].energy == -2400000000
    energies_are_exact_and_sorted(result, objective, 3)


def test_constrained_model_energies_are_the_objective_and_exact(solver, engine):
    q = ostrel.gen_symbols(BinaryIntPoly, 3)
    objective = -(900000000 * q[0] + 800000000 * q[1] + 700000000 * q[2])
    at_most_two = C.less_equal(q[0] + q[1] + q[2], 2)
    solver.filter_solution = False
    result = solver.solve(BinaryIntQuadraticModel(objective, 2000000000 * at_most_two))
    energies_are_exact_and_sorted(result, objective, 3)
    feasible = [s for s in result if s.is_feasible]
    assert feasible[0].energy == -1700000000
    assert [s.is_feasible for s in result if s.energy == -2400000000] == [False]


def test_matrix_energies_are_exact(solver, engine):
    matrix = ostrel.BinaryIntMatrix(3, [-900000000, 0, 0, -800000000, 0, -700000000])
    result = solver.solve(matrix, -100000000)
    assert result[0].energy == -2500000000 and type(result[0].energy) is int
    energies = [s.energy for s in result]
    assert energies == sorted(energies)


# ---------------------------------------------------------------------------
# Conversions on the way to a client.

def test_a_binary_form_beyond_32_bits_is_refused_before_sending(solver, engine):
    s = ostrel.gen_symbols(IsingIntPoly, 2)
    # s0 s1 = 4 q0 q1 - 2 q0 - 2 q1 + 1: the binary form has 2400000000 q0 q1.
    objective = 600000000 * s[0] * s[1] + s[0]
    with pytest.raises(OverflowError, match=r"2400000000 of q_0 q_1 .* binary form .* state the model with real"):
        solver.solve(objective)
    assert engine.requests() == []
    # Stated with real coefficients, the same model solves to its optimum.
    r = ostrel.gen_symbols(IsingPoly, 2)
    best = solver.solve(600000000 * r[0] * r[1] + r[0])[0]
    assert best.values == {0: -1, 1: 1} and best.energy == -600000001


@pytest.mark.parametrize("weights, fits", [
    ((12000, 11000, 10500, 9800), True),
    # 8 x 23000 x 22000 for q0 q1 in the binary form.
    ((23000, 22000, 1000), False),
])
def test_number_partitioning_is_exact_or_refused(solver, engine, weights, fits):
    s = ostrel.gen_symbols(IsingIntPoly, len(weights))
    objective = sum((w * v for w, v in zip(weights, s)), IsingIntPoly()) ** 2
    if not fits:
        with pytest.raises(OverflowError, match="4048000000 of q_0 q_1 .* binary form"):
            solver.solve(objective)
        assert engine.requests() == []
        return
    energies_are_exact_and_sorted(solver.solve(objective), objective, len(weights), low=-1)


def penalty_overflow_model():
    """A model whose one weighted penalty has coefficients beyond 32 bits
    (60 x 2 x 4000 x 5000 for q1 q2 among them)."""
    q = ostrel.gen_symbols(BinaryIntPoly, 3)
    c = C.equal_to(3000 * q[0] + 4000 * q[1] + 5000 * q[2], 8000)
    return BinaryIntQuadraticModel(q[0] - q[0], 60 * c)


OVERFLOW = r"the coefficient -?\d+ of (q_\d+ ?)+ is outside the 32-bit range .* "


def nec_client(service):
    service.reset()
    c = NECClient(TOKEN)
    c.url = service.url
    return c


def test_a_client_fold_beyond_32_bits_is_refused_before_sending(service):
    client = nec_client(service)
    with pytest.raises(OverflowError, match=OVERFLOW + "state the model with real coefficients"):
        Solver(client).solve(penalty_overflow_model())
    assert service.requests() == []


def sqbm2_folding(url):
    c = ToshibaSQBM2Client(TOKEN, url)
    c.solver = "qubo"  # linear rows folded too
    return c


@pytest.mark.parametrize("make, where", [
    (lambda url: ToshibaClient(TOKEN, url=url), "in the logical model .* smaller multipliers"),
    (sqbm2_folding, "state the model with real coefficients"),
], ids=["SBM", "SQBM+"])
def test_a_toshiba_fold_beyond_32_bits_is_refused_before_sending(toshiba, make, where):
    toshiba.reset()
    with pytest.raises(OverflowError, match=OVERFLOW + where):
        Solver(make(toshiba.url)).solve(penalty_overflow_model())
    assert toshiba_standin.solves(toshiba) == []


def test_a_client_fold_whose_sum_fits_is_exact(service):
    # Each weighted penalty adds 1200000000 to q0 q1; the objective brings
    # the sum back into the range.
    q = ostrel.gen_symbols(BinaryIntPoly, 2)
    first = C.equal_to(25000 * q[0] + 24000 * q[1], 25000)
    second = C.equal_to(25000 * q[0] + 24000 * q[1], 24000)
    objective = -2000000000 * q[0] * q[1]
    Solver(nec_client(service)).solve(BinaryIntQuadraticModel(objective, first + second))
    (document,) = [r["json"] for r in service.requests("/solve")]
    sent = {(int(i), int(j)): c for i, j, c in document["qubo_param"]}
    penalties = brute(objective, 2)
    for x in penalties:
        penalties[x] += (25000 * x[0] + 24000 * x[1] - 25000) ** 2 + (25000 * x[0] + 24000 * x[1] - 24000) ** 2
    for x, want in penalties.items():
        got = sent.get((0, 0), 0) * x[0] + sent.get((1, 1), 0) * x[1] + sent.get((0, 1), 0) * x[0] * x[1]
        assert got + document["solve_param"]["offset"] == want

"""Solver with the Hitachi CMOS annealing client against the loopback stand-in:
models of every kind embedded into the king's graph, solved to their optimum,
read back through the chains; the posted problem on intact chains;
feasibility, filtering, duplicates, the stored results and the failures of the
stage."""

import itertools
import math
import time

import pytest

import ostrel
from ostrel import Solver
from ostrel.client import HitachiClient, HitachiClientResult
from solve_cases import cancelling_cases, check_exact_energies, check_optimum, cover_cases, feasible_optimum

import hitachi_standin
from standin_support import standin_service

TOKEN = "hitachi-solver-token"


service = standin_service(hitachi_standin.start, TOKEN)


@pytest.fixture
def solver(service):
    service.reset()
    s = Solver(HitachiClient(TOKEN, service.url))
    # Chains stiff enough that breaking one never pays: the physical optimum
    # the stand-in returns is then the logical optimum.
    s.chain_strength = 4.0
    return s


def jobs(service):
    return [r["json"] for r in service.requests("/solve") if r["raw"]]


def brute_force(energy, variables, low):
    """(lowest energy, its assignments) over every assignment of `variables`."""
    found = {}
    for bits in itertools.product((low, 1), repeat=len(variables)):
        x = dict(zip(variables, bits))
        found.setdefault(energy(x), []).append(x)
    best = min(found)
    return best, found[best]


def poly_energy(terms):
    def energy(x):
        total = 0
        for *idx, c in terms:
            for i in idx:
                c *= x[i]
            total += c
        return total
    return energy


POLYS = [
    (ostrel.BinaryPoly, 0, [(0, 1, 2.0), (0, -1.0), (1, 2, -3.0), (3, 0.5), (2, 3, 1.5), (1.0,)]),
    (ostrel.BinaryIntPoly, 0, [(0, 1, 3), (1, -2), (2, 3, -4), (0, 3, 2), (5,)]),
    (ostrel.IsingPoly, -1, [(0, 1, 1.0), (0, 0.5), (2, 1, -0.25), (3, 2, 0.75), (2.5,)]),
    (ostrel.IsingIntPoly, -1, [(0, 1, -1), (1, 2, 2), (2, 1), (0, 3, 3)]),
]


@pytest.mark.parametrize("kind, low, terms", POLYS)
def test_polynomials_of_every_kind_reach_their_optimum(solver, service, kind, low, terms):
    solver.client.parameters.outputs.execution_time = True
    service.set(execution_time=12_999_999)
    result = solver.solve(kind(*terms))
    energy = poly_energy(terms)
    best, optima = brute_force(energy, [0, 1, 2, 3], low)
    assert result[0].energy == best and result[0].values in optima and result[0].is_feasible
    for s in result:
        assert s.energy == energy(s.values) and set(s.values) == {0, 1, 2, 3}
    assert isinstance(result[0].energy, int) == (kind in (ostrel.BinaryIntPoly, ostrel.IsingIntPoly))
    # The logical level: values of the kind, the logical model's energy.
    logical = solver.logical_result[0]
    assert set(logical.values) <= {low, 1} and logical.energy == best
    # The client level: the machine's grid.
    assert isinstance(solver.client_result, HitachiClientResult)
    assert solver.execution_time == 12
    (job,) = jobs(service)
    assert max(max(e[0], e[2]) for e in job["model"]) == 3  # the direct layout: rows 0..3
    assert max(max(e[1], e[3]) for e in job["model"]) == 3


# Six variables with odd couplings on every pair.
ODD_TERMS = [(-3,)] + [(i, 2 * i - 5) for i in range(6)] + [
    (i, j, c) for (i, j), c in zip(itertools.combinations(range(6), 2), itertools.cycle([9, -11, 7, 5, -9, 3, 13]))]


@pytest.mark.parametrize("kind", [ostrel.BinaryPoly, ostrel.BinaryIntPoly, ostrel.IsingPoly, ostrel.IsingIntPoly],
                         ids=lambda k: k.__name__)
def test_intact_chains_keep_the_logical_problem(solver, service, kind):
    # The posted model (spins; a binary model with q = (1 + s) / 2) read on
    # every state with each chain intact: its energy less the logical energy
    # is one constant, exactly for the integer kinds.
    service.set(fixed_spin=1)
    solver.chain_strength = 1000.0
    f = kind(*ODD_TERMS)
    solver.solve(f)
    (job,) = jobs(service)
    terms = [(r0 * 512 + c0, r1 * 512 + c1, v) for r0, c0, r1, c1, v in job["model"]]
    # The chains: the vertices joined by the stiff chain couplings. The
    # direct layout starts chain v at row 0, column v.
    group = {a: {a} for a, b, _ in terms} | {b: {b} for a, b, _ in terms}
    for a, b, v in terms:
        if a != b and abs(v) >= 100 and group[a] is not group[b]:
            merged = group[a] | group[b]
            for node in merged:
                group[node] = merged
    chains = [sorted(group[v]) for v in range(6)]
    assert sorted(map(len, chains)) == [6] * 6 and len({n for c in chains for n in c}) == 36

    def posted_energy(spins):
        return sum(v * spins[a] * (1 if a == b else spins[b]) for a, b, v in terms)

    low = 0 if kind in (ostrel.BinaryPoly, ostrel.BinaryIntPoly) else -1
    offsets = []
    for values in itertools.product((low, 1), repeat=6):
        spins = {node: 1 if value == 1 else -1 for chain, value in zip(chains, values) for node in chain}
        offsets.append(posted_energy(spins) - f.decode(dict(enumerate(values))))
    if kind in (ostrel.BinaryIntPoly, ostrel.IsingIntPoly):
        assert set(offsets) == {offsets[0]}
    else:
        assert offsets == pytest.approx([offsets[0]] * 64, abs=1e-9)


def test_a_matrix_with_its_constant(solver):
    result = solver.solve(ostrel.BinaryMatrix(3, [1.0, -2.0, 0.0, 1.0, -1.0, 0.5]), 2.0)
    best, optima = brute_force(
        lambda x: x[0] - 2 * x[0] * x[1] + x[1] - x[1] * x[2] + 0.5 * x[2] + 2.0, [0, 1, 2], 0)
    assert result[0].energy == best and result[0].values in optima


def one_hot_model():
    # 3 x0 + x1 + 2 x2 - x0 x2, one of x0..x2 set (multiplier 5).
    objective = ostrel.BinaryPoly((0, 3.0), (1, 1.0), (2, 2.0), (0, 2, -1.0))
    group = ostrel.BinaryPoly((0, 1.0), (1, 1.0), (2, 1.0))
    return ostrel.BinaryQuadraticModel(objective, ostrel.constraint.one_hot(group) * 5.0)


def test_constraints_feasibility_and_filtering(solver, service):
    # Several outputs: the stand-in answers the lowest states of the posted
    # model, best first, so infeasible assignments come back too.
    solver.client.parameters.num_executions = 10
    result = solver.solve(one_hot_model())
    assert [(s.values, s.energy) for s in result][0] == ({0: 0, 1: 1, 2: 0}, 1.0)
    assert all(s.is_feasible for s in result)
    logical = solver.logical_result
    assert len(logical) >= len(result)
    # Logical energies count the penalties.
    for s in logical:
        x = s.values
        assert s.energy == pytest.approx(3 * x[0] + x[1] + 2 * x[2] - x[0] * x[2] + 5 * (sum(x) - 1) ** 2)
    solver.filter_solution = False
    unfiltered = solver.solve(one_hot_model())
    assert len(unfiltered) == len(solver.logical_result) and not all(s.is_feasible for s in unfiltered)


def test_duplicates_and_order(solver, service):
    # Ten outputs that all vote the same: one solution of frequency 10.
    solver.client.parameters.num_executions = 10
    service.set(fixed_spin=1)
    (s,) = solver.solve(ostrel.BinaryPoly((0, 1, 1.0)))
    assert (s.values, s.frequency, s.energy) == ({0: 1, 1: 1}, 10, 1.0)
    assert len(solver.logical_result) == 1 and solver.logical_result[0].frequency == 10
    solver.deduplicate = False
    solver.sort_solution = False
    assert len(solver.solve(ostrel.BinaryPoly((0, 1, 1.0)))) == 10
    assert len(solver.logical_result) == 10 and len(solver.client_result) == 10


def test_outputs_without_spins_have_no_values(solver, service):
    service.script({"path": "solve"},
                   {"path": "solve", "status": 200, "body": {"result": {"energies": [3.0]}}})
    (s,) = solver.solve(ostrel.BinaryPoly((0, 1, 1.0)))
    assert s.values == {} and math.isnan(s.energy)
    (logical,) = solver.logical_result
    assert logical.values == [] and math.isnan(logical.energy)
    assert len(solver.client_result[0].values) == 262144  # the client keeps the grid's zeros


def test_a_model_without_variables(solver):
    (s,) = solver.solve(ostrel.BinaryPoly(4.5))
    assert (s.values, s.energy) == ({}, 4.5)


def test_more_than_512_variables_take_the_annealed_embedding(solver, service):
    # 513 variables, a few of them coupled: every chain reads the answer's spin.
    p = ostrel.BinaryPoly(*[(i, 1.0) for i in range(513)], (0, 512, -2.0), (7, 300, 1.0), (-3.0,))
    service.set(fixed_spin=1)
    ostrel.client._set_embedding_random_state(0x853c49e6748fea9b)  # a reproducible placement
    (s,) = solver.solve(p)
    assert s.values == {i: 1 for i in range(513)}
    assert s.energy == 513 - 2 + 1 - 3.0
    (job,) = jobs(service)
    assert max(e[2] for e in job["model"]) == 511  # chains run down the whole grid
    couplings = [e for e in job["model"] if e[:2] != e[2:4]]
    assert len(couplings) == 2 + (262144 - 513)  # the couplers, and a chain coupling per chain edge


def test_stage_failures_keep_the_previous_results(solver, service):
    first = solver.solve(ostrel.BinaryPoly((0, 1, 1.0)))
    stored = solver.client_result, solver.logical_result
    solver.chain_strength = -1.0
    with pytest.raises(IndexError, match="^chain_strength_ratio must be >= 0$"):
        solver.solve(ostrel.BinaryPoly((0, 1, 1.0)))
    solver.chain_strength = 1.0
    too_big = ostrel.BinaryPoly(*[(i, 1.0) for i in range(262145)])
    with pytest.raises(IndexError, match="^The problem size is 262145 and exceeds the maximum number of bits of "
                                         "262144$"):
        solver.solve(too_big)
    service.script({"path": "solve"}, {"path": "solve", "status": 500, "body": "down"})
    with pytest.raises(RuntimeError, match="^500 Internal Server Error\ndown$"):
        solver.solve(ostrel.BinaryPoly((0, 1, 1.0)))
    assert len(jobs(service)) == 2  # the failed solve's job was sent; the others were refused before
    assert (solver.client_result, solver.logical_result) == stored and len(first) == 1


@pytest.mark.parametrize("limit_ms", [1, 250])
def test_an_embedding_that_runs_out_of_time_fails_clearly(solver, service, limit_ms):
    dense = ostrel.BinaryPoly(*[(i, j, 1.0) for i in range(600) for j in range(i + 1, 600)])
    solver.embedding_time_limit = limit_ms
    start = time.monotonic()
    with pytest.raises(RuntimeError, match=r"quadratic terms of the model within embedding_time_limit "
                                           rf"\({limit_ms} ms\)"):
        solver.solve(dense)
    assert time.monotonic() - start >= limit_ms / 1000  # only once the limit has passed
    assert jobs(service) == []


def test_a_ring_of_1000_variables_embeds_at_the_default_limit(solver, service):
    ring = ostrel.BinaryPoly(*[(min(i, (i + 1) % 1000), max(i, (i + 1) % 1000), -1.0) for i in range(1000)])
    assert solver.embedding_time_limit == 1000
    service.set(fixed_spin=1)
    ostrel.client._set_embedding_random_state(0x853c49e6748fea9b)  # a reproducible placement
    (s,) = solver.solve(ring)
    assert s.values == {i: 1 for i in range(1000)} and s.energy == -1000.0
    (job,) = jobs(service)
    couplings = [e for e in job["model"] if e[:2] != e[2:4]]
    assert len(couplings) == 1000 + (262144 - 1000)  # a coupler per term, a chain coupling per chain edge


# ---------------------------------------------------------------------------
# Constraints of the other kinds, and integer constraints.

@pytest.mark.parametrize("kind, low, result_type", [
    (ostrel.BinaryIntPoly, 0, ostrel.SolverResultInt),
    (ostrel.IsingPoly, -1, ostrel.SolverResult),
    (ostrel.IsingIntPoly, -1, ostrel.SolverResultInt),
])
def test_constrained_models_of_the_other_kinds(solver, service, kind, low, result_type):
    oc = ostrel.constraint
    objective = kind((0, 1, 3), (1, 2, -2), (0, 2, 2), (2, -1), (1, 1))
    exactly = oc.equal_to(kind((0, 1), (1, 1), (2, 1)), 1 if low else 2, "exactly")
    model = objective + exactly * 3
    assert model.num_logical_vars == 3
    solver.client.parameters.num_executions = 8
    result = solver.solve(model)
    assert type(result) is result_type
    best = feasible_optimum(objective, [exactly], [0, 1, 2], low)
    assert result[0].energy == best and type(result[0].energy) is type(best)
    for s in result:
        assert s.is_feasible and s.energy == objective.decode(s.values)
    # Logical energies count the weighted penalty.
    for s in solver.logical_result:
        x = dict(enumerate(s.values))
        assert set(s.values) <= {low, 1}
        assert s.energy == objective.decode(x) + 3 * (sum(s.values) - (1 if low else 2)) ** 2
    solver.filter_solution = False
    assert any(not s.is_feasible for s in solver.solve(model))


def test_integer_constraints(solver, service):
    oc = ostrel.constraint
    c = oc.equal_to(ostrel.BinaryIntPoly((0, 2), (1, 1), (2, 1)), 2, "two")
    solver.client.parameters.num_executions = 4
    alone = solver.solve(c)  # a lone integer constraint: real energies
    assert type(alone) is ostrel.SolverResult
    assert sorted(tuple(s.values[i] for i in range(3)) for s in alone) == [(0, 1, 1), (1, 0, 0)]
    assert all(s.energy == 0.0 and type(s.energy) is float and s.is_feasible for s in alone)
    objective = ostrel.BinaryPoly((0, 1.5), (1, -0.5), (2, 0.25))
    r = solver.solve(objective + c)
    assert type(r) is ostrel.SolverResult
    assert r[0].energy == feasible_optimum(objective, [c], [0, 1, 2], 0) == -0.25


@pytest.mark.parametrize("case", cover_cases(), ids=repr)
def test_every_variable_of_the_problem_is_answered(solver, case):
    check_optimum(case, solver.solve(case.make()))


@pytest.mark.parametrize("case", cancelling_cases(), ids=repr)
def test_energies_are_exact(solver, case):
    # The king's graph takes the problem in spins with chains beside it, where
    # terms of 1 next to 1e20 do not decide the optimum: the energies of what
    # comes back are exact all the same.
    check_exact_energies(case, solver, solver.solve(case.make()), optimum=case.name.endswith("-1"))

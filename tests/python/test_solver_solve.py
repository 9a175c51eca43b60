"""Solver.solve with the maker's engine client against the loopback stand-in:
polynomials, models, matrices and constraints of every kind; solutions,
energies, feasibility, duplicate merging, filtering, sorting; the stored
results; the service's errors."""

import gc
import json
import math

import pytest

import ostrel
from ostrel import Solver
from ostrel.client import QuorvelClient, QuorvelClientResult
from solve_cases import assignments, check_optimum, cover_cases, feasible_optimum


needs_model = pytest.mark.skipif(not hasattr(ostrel, "BinaryQuadraticModel"), reason="no model classes")

TOKEN = "solver-token"
BINARY_KINDS = (ostrel.BinaryPoly, ostrel.BinaryIntPoly)
INT_KINDS = (ostrel.BinaryIntPoly, ostrel.IsingIntPoly)


@pytest.fixture
def client(engine):
    engine.reset()
    c = QuorvelClient(TOKEN, engine.url + "/v1")
    c.compression = False
    c.parameters.outputs.num_outputs = 0  # every assignment the stand-in finds
    return c


@pytest.fixture
def solver(client):
    return Solver(client)


def bodies(engine):
    return [json.loads(r["raw"]) for r in engine.requests("/solve")]


def check_sorted(result):
    energies = [s.energy for s in result]
    assert energies == sorted(energies)


# ---------------------------------------------------------------------------
# Polynomials of the four kinds.

POLYS = [
    (ostrel.BinaryPoly, [(0, 1, 2.0), (0, -1.0), (5, -1.0), (1.0,)]),
    (ostrel.BinaryIntPoly, [(0, 1, 3), (1, -2), (7, 1)]),
    (ostrel.IsingPoly, [(0, 1, 1.0), (0, 0.5), (3, 1, -0.25)]),
    (ostrel.IsingIntPoly, [(0, 1, -1), (1, 2, 2), (2, 1)]),
]


@pytest.mark.parametrize("kind, terms", POLYS)
def test_polynomial_of_each_kind(solver, engine, kind, terms):
    p = kind(*terms)
    result = solver.solve(p)
    is_int = kind in INT_KINDS
    assert type(result) is (ostrel.SolverResultInt if is_int else ostrel.SolverResult)
    low = 0 if kind in BINARY_KINDS else -1
    variables = sorted({i for t in terms for i in t[:-1]})
    expected = sorted(p.decode(x) for x in assignments(variables, low))
    # Every assignment once, best first, each with its own energy.
    assert [s.energy for s in result] == expected
    for s in result:
        assert sorted(s.values) == variables and set(s.values.values()) <= {low, 1}
        assert s.energy == p.decode(s.values) and type(s.energy) is (int if is_int else float)
        assert s.is_feasible and s.frequency == 1
    assert type(result[0]) is (ostrel.SolverSolutionInt if is_int else ostrel.SolverSolution)
    # What was stored: the engine's answer and the logical solutions, with real energies.
    assert isinstance(solver.client_result, QuorvelClientResult)
    assert len(solver.client_result) == len(result)
    logical = solver.logical_result
    assert type(logical) is ostrel.LogicalResult and len(logical) == len(result)
    assert all(type(s.energy) is float and len(s.values) == len(variables) for s in logical)
    assert solver.execution_time == int(solver.client_result.timing.annealing_time)
    # Binary models always send their (here empty) constraint list; Ising
    # problems reach the engine as binary ones with the penalties folded in.
    (body,) = bodies(engine)
    assert "polynomial" in body
    if kind in BINARY_KINDS:
        assert body["constraints"] == []
    else:
        assert "constraints" not in body


def test_keyword_and_refused_arguments(solver):
    p = ostrel.BinaryPoly((0, 1, -1.0))
    assert [s.energy for s in solver.solve(poly=p)] == [s.energy for s in solver.solve(p)]
    for bad in (3, "x", None, ostrel.BinaryPoly):
        with pytest.raises(TypeError):
            solver.solve(bad)


def test_cubic_terms_are_quadratised(solver):
    # -q0 q1 q2 + q3: one ancillary variable; its two values give equal
    # solutions over the input variables, which merge.
    p = ostrel.BinaryPoly((0, 1, 2, -1.0), (3, 1.0))
    result = solver.solve(p)
    assert len(solver.logical_result) == 32
    assert len(result) == 16
    assert result[0].energy == -1.0 and result[0].values == {0: 1, 1: 1, 2: 1, 3: 0}
    assert all(s.frequency == 2 and len(s.values) == 4 for s in result)
    assert p == ostrel.BinaryPoly((0, 1, 2, -1.0), (3, 1.0))


# ---------------------------------------------------------------------------
# Matrices.

@pytest.mark.parametrize("matrix, constant, result_type, low", [
    (ostrel.BinaryMatrix(2, [-1.0, 3.0, -2.0]), 0.5, ostrel.SolverResult, 0),
    (ostrel.BinaryIntMatrix(2, [-1, 3, -2]), -4, ostrel.SolverResultInt, 0),
    (ostrel.IsingMatrix(3, [0.0, 1.0, 2.0, 0.5, 3.0, 0.0]), 1.5, ostrel.SolverResult, -1),
    (ostrel.IsingIntMatrix(2, [1, -2, 0]), 3, ostrel.SolverResultInt, -1),
])
def test_matrix_with_constant(solver, matrix, constant, result_type, low):
    before = type(matrix)(matrix)
    result = solver.solve(matrix, constant)
    assert type(result) is result_type
    assert matrix == before and matrix.size() == before.size()
    n = matrix.size()
    assert len(result) == 2 ** n
    for s in result:
        x = [s.values[i] for i in range(n)]
        assert set(x) <= {low, 1}
        assert s.energy == matrix.evaluate(x) + constant
    check_sorted(result)
    # The keyword form is the same call; the constant defaults to 0.
    assert [s.energy for s in solver.solve(matrix=matrix, constant=constant)] == [s.energy for s in result]
    assert [s.energy - constant for s in result] == [s.energy for s in solver.solve(matrix)]


def test_matrix_constant_types(solver):
    m = ostrel.BinaryMatrix(1, [-1.0])
    assert solver.solve(m, 3)[0].energy == 2.0
    with pytest.raises(TypeError):
        solver.solve(ostrel.BinaryIntMatrix(1, [-1]), 2.5)
    with pytest.raises(OverflowError, match="^the integer 2147483648 is outside the 32-bit range "):
        solver.solve(ostrel.IsingIntMatrix(1, [1]), 2 ** 31)
    assert solver.solve(ostrel.IsingIntMatrix(1, [1]), -2 ** 31 + 1)[0].energy == -2 ** 31


# ---------------------------------------------------------------------------
# Constraints alone and models with constraints.

def pair_sum():
    return ostrel.BinaryPoly((0, 1.0), (1, 1.0), (2, 1.0))


@pytest.mark.parametrize("make", [
    lambda: ostrel.constraint.one_hot(pair_sum()),
    lambda: 2.0 * ostrel.constraint.one_hot(pair_sum()),
    lambda: ostrel.constraint.one_hot(pair_sum()) + ostrel.constraint.less_equal(ostrel.BinaryPoly((0, 1.0)), 0),
])
def test_constraints_alone(solver, engine, make):
    c = make()
    text = str(c)
    result = solver.solve(constraint=c)
    assert type(result) is ostrel.SolverResult
    # Only the feasible assignments, each with the empty objective's energy.
    assert len(result) >= 1
    for s in result:
        assert s.is_feasible and s.energy == 0.0
        assert s.values[0] + s.values[1] + s.values[2] == 1
    assert str(c) == text
    (body,) = bodies(engine)
    assert body["polynomial"] == [] and len(body["constraints"]) >= 1
    multiplier = body["constraints"][0]["multiplier"]
    assert multiplier == (2.0 if text.startswith("(") and ", 2" in text else 1.0)
    # Unfiltered, the infeasible ones come back flagged; the logical result holds every one.
    solver.filter_solution = False
    everything = solver.solve(c)
    assert len(everything) == 8 and len(solver.logical_result) == 8
    assert sorted(s.is_feasible for s in everything).count(True) == len(result)


def terms_as_sets(value):
    """A request body with every polynomial's term list as a set (their order is free)."""
    if isinstance(value, dict):
        return {k: terms_as_sets(v) for k, v in value.items()}
    if isinstance(value, list) and is_polynomial(value):
        return frozenset(json.dumps(t) for t in value)
    if isinstance(value, list):
        return [terms_as_sets(v) for v in value]
    return value


def is_polynomial(items):
    return all(isinstance(t, (int, float)) or (isinstance(t, list) and all(isinstance(x, (int, float)) for x in t))
               for t in items)


@pytest.mark.parametrize("multiplier", [1.0, 0.0, 2.5])
def test_constraint_forms_build_the_same_model(solver, engine, multiplier):
    c = ostrel.constraint.one_hot(pair_sum())
    term = multiplier * c
    forms = [term, ostrel.BinaryConstraints([term])] + ([c] if multiplier == 1.0 else [])
    sent = []
    for form in forms:
        engine.reset()
        solver.solve(form)
        (body,) = bodies(engine)
        sent.append(body)
    # The same request every time (term order aside), with the term's multiplier unchanged.
    assert all(terms_as_sets(body) == terms_as_sets(sent[0]) for body in sent)
    assert sent[0]["constraints"][0]["multiplier"] == multiplier


@needs_model
def test_model_with_constraints(solver, engine):
    objective = ostrel.BinaryPoly((0, 1, 2.0), (1, 2, -3.0), (0, 1.0))
    model = ostrel.BinaryQuadraticModel(objective, ostrel.constraint.one_hot(pair_sum()) * 5.0)
    result = solver.solve(model=model)
    # The constraint travels beside the logical polynomial, unfolded.
    (body,) = bodies(engine)
    assert body["constraints"][0]["multiplier"] == 5.0
    assert body["constraints"][0]["condition"]["op"] == "EQ" and body["constraints"][0]["condition"]["right"] == 1.0
    feasible = [x for x in assignments([0, 1, 2], 0) if sum(x.values()) == 1]
    assert sorted(s.energy for s in result) == sorted(objective.decode(x) for x in feasible)
    assert all(s.is_feasible for s in result)
    check_sorted(result)


@needs_model
@pytest.mark.parametrize("objective, energy", [(ostrel.BinaryPoly((0, 1.0)), 0.0), (ostrel.BinaryPoly(2.0), 2.0)])
def test_variables_only_a_never_violated_constraint_holds(solver, engine, objective, energy):
    """x1 appears only in a constraint that always holds, so the request never
    mentions it: it takes the lower value, and the solution is checked as usual."""
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
    model = ostrel.BinaryQuadraticModel(objective, ostrel.constraint.less_equal(x[0] + x[1], 5))
    solver.client.parameters.outputs.num_outputs = 0
    result = solver.solve(model)
    assert all(s.values[1] == 0 and s.is_feasible for s in result)
    assert result[0].values == {0: 0, 1: 0} and result[0].energy == energy
    (body,) = bodies(engine)
    assert body["constraints"][0]["penalty"] == [] and body["constraints"][0]["condition"]["left"] == []


# ---------------------------------------------------------------------------
# Post-processing: the engine's answer scripted.

def scripted(engine, spins, energies=None, feasibilities=None):
    body = {"spins": spins}
    if energies is not None:
        body["energies"] = energies
    engine.script({"path": "solve", "status": 200, "body": body})


def test_duplicates_filtering_and_sorting(solver, engine):
    c = ostrel.constraint.one_hot(ostrel.BinaryPoly((0, 1.0), (1, 1.0)))
    model_poly = ostrel.BinaryPoly((0, 2.0), (1, 1.0))
    spins = [[1, 1], [0, 1], [1, 0], [0, 1], [0, 0], [0, 1]]
    # A model whose only constraint is the one-hot pair: solve the objective
    # through a constraint list holding it, so that the engine sees both.
    problem = ostrel.constraint.one_hot(ostrel.BinaryPoly((0, 1.0), (1, 1.0)))
    del c

    def run(deduplicate, filter_solution, sort_solution):
        solver.deduplicate, solver.filter_solution, solver.sort_solution = deduplicate, filter_solution, sort_solution
        scripted(engine, spins)  # no energies: recomputed
        return solver.solve(problem)

    r = run(True, True, True)
    assert [(s.values, s.frequency) for s in r] in ([({0: 0, 1: 1}, 3), ({0: 1, 1: 0}, 1)],
                                                     [({0: 1, 1: 0}, 1), ({0: 0, 1: 1}, 3)])
    assert len(solver.logical_result) == 4 and sum(s.frequency for s in solver.logical_result) == 6
    r = run(True, False, True)
    assert len(r) == 4 and [s.is_feasible for s in r].count(False) == 2
    r = run(False, False, False)
    assert [tuple(s.values[i] for i in (0, 1)) for s in r] == [tuple(x) for x in spins]
    assert [tuple(s.values) for s in solver.logical_result] == [tuple(x) for x in spins]
    del model_poly


def test_logical_energies_are_the_problems_own_whatever_was_reported(solver, engine):
    p = ostrel.BinaryPoly((0, 1, 2.0), (0, -1.0))
    scripted(engine, [[1, 1], [1, 0]], energies=[7.5])  # a wrong energy, then a missing one
    result = solver.solve(p)
    logical = {tuple(s.values): s.energy for s in solver.logical_result}
    assert logical == {(1, 1): 1.0, (1, 0): -1.0}
    # Solver energies are always the objective's own.
    assert {(s.values[0], s.values[1]): s.energy for s in result} == {(1, 1): 1.0, (1, 0): -1.0}


def test_solutions_without_values(solver, engine):
    engine.script({"path": "solve", "status": 200, "body": {"energies": [1.0, 2.0]}})
    result = solver.solve(ostrel.BinaryPoly((0, 1, 1.0)))
    assert len(result) == 2
    for s in result:
        assert s.values == {} and math.isnan(s.energy) and s.is_feasible
    engine.script({"path": "solve", "status": 200, "body": {"energies": [1.0, 2.0]}})
    merged = solver.solve(ostrel.BinaryIntPoly((0, 1, 1)))
    assert len(merged) == 1 and merged[0].energy == 2 ** 31 - 1 and merged[0].frequency == 2


@pytest.mark.parametrize("problem, args, energy", [
    (ostrel.BinaryPoly(3.0), (), 3.0),
    (ostrel.IsingIntPoly(-2), (), -2),
    (ostrel.BinaryMatrix(0, []), (1.5,), 1.5),
    (ostrel.BinaryConstraints(), (), 0.0),
])
def test_a_problem_without_variables_has_the_constant_as_energy(solver, problem, args, energy):
    # The only assignment is the empty one, which the engine answers without values.
    (s,) = solver.solve(problem, *args)
    assert s.values == {} and s.energy == energy and type(s.energy) is type(energy) and s.is_feasible


def test_an_answer_with_too_few_values_is_refused(solver, engine):
    first = solver.solve(ostrel.BinaryPoly((0, 1, 1.0)))
    stored = solver.logical_result
    scripted(engine, [[1, 0, 1], [1]])
    with pytest.raises(RuntimeError):
        solver.solve(ostrel.BinaryPoly((0, 2, 1.0)))
    assert [s.values for s in solver.logical_result] == [s.values for s in stored]
    del first


@pytest.mark.parametrize("script, message", [
    ({"path": "solve", "status": 400, "body": {"error": "bad problem"}}, "bad problem"),
    ({"path": "health", "status": 503, "body": {"status": "down"}}, "status: down"),
    ({"path": "solve", "status": 200, "body": "["}, "Response json parse failed: "),
    ({"path": "solve", "status": 200, "body": {"spins": [[0, 1], [5, -7]], "energies": [1, 37]}},
     "The engine returned the value 5 for variable 0, which is neither 0 nor 1 (solution 1)"),
])
def test_service_errors_keep_the_previous_results(solver, engine, script, message):
    solver.solve(ostrel.BinaryPoly((0, 1.0)))
    client_result, logical_result = solver.client_result, solver.logical_result
    engine.script(script)
    with pytest.raises(RuntimeError) as e:
        solver.solve(ostrel.BinaryPoly((0, 1, 1.0)))
    assert str(e.value).startswith(message)
    assert len(solver.client_result) == len(client_result) == 2
    assert [s.values for s in solver.logical_result] == [s.values for s in logical_result]
    solver.solve(ostrel.BinaryPoly((0, -1.0)))  # and the solver still works
    assert solver.solve(ostrel.BinaryPoly((0, -1.0)))[0].energy == -1.0


@pytest.mark.parametrize("annealing_time, expected", [(123.9, 123), (0.4, 0), (1e300, None), (-1e300, None)])
def test_execution_time_is_whole_milliseconds(solver, engine, annealing_time, expected):
    # A figure no 64-bit count can hold reads as no figure at all.
    engine.script({"path": "solve", "status": 200,
                   "body": {"spins": [[1]], "execution_time": {"annealing_time": annealing_time}}})
    solver.solve(ostrel.BinaryPoly((0, 1.0)))
    assert solver.client_result.timing.annealing_time == annealing_time
    assert solver.execution_time == expected


def test_a_wrong_token_is_a_runtime_error(solver, engine):
    solver.client.token = "wrong"
    # The health check before the POST is refused first.
    with pytest.raises(RuntimeError, match="^status: unauthorized$"):
        solver.solve(ostrel.BinaryPoly((0, 1.0)))
    assert solver.client_result is None and solver.execution_time is None


# ---------------------------------------------------------------------------
# Results and the stored views.

def test_result_sequence(solver):
    r = solver.solve(ostrel.BinaryPoly((0, 1, 2.0), (0, -1.0)))
    assert len(r) == 4
    with pytest.raises(IndexError):
        r[4]
    with pytest.raises(TypeError):
        r[-1]
    with pytest.raises(TypeError):
        r[0:2]
    copy, items = r[0], r.solutions
    assert [s.values for s in r] == [s.values for s in items] == [s.values for s in r]
    values = copy.values
    values[0] = 9
    assert copy.values[0] != 9
    it = iter(r)
    del r
    gc.collect()
    assert next(it).energy == -1.0 and items[3].energy == 1.0
    with pytest.raises(AttributeError):
        copy.energy = 1.0
    assert not hasattr(solver.logical_result[0], "is_feasible")


def test_stored_views_outlive_later_solves_and_the_solver(client):
    s = Solver(client)
    s.solve(ostrel.BinaryPoly((0, 1, 1.0)))
    logical, answer, solutions = s.logical_result, s.client_result, s.logical_result.solutions
    assert s.logical_result is logical
    s.solve(ostrel.BinaryPoly((0, -1.0)))
    assert len(logical) == 4 and len(answer) == 4 and len(solutions) == 4  # the earlier run's, whole
    assert len(s.logical_result) == 2
    s.client = client  # a new client empties the stored results
    assert s.logical_result is None and s.client_result is None and s.execution_time is None
    assert len(logical) == 4
    it = iter(solutions[0].values)
    del s
    gc.collect()
    assert len(list(it)) == 2 and len(answer) == 4


def test_copied_solver_keeps_its_own_results(client):
    s = Solver(client)
    s.solve(ostrel.BinaryPoly((0, 1, 1.0)))
    t = Solver(s)
    assert [x.values for x in t.logical_result] == [x.values for x in s.logical_result]
    t.solve(ostrel.BinaryPoly((0, -1.0)))
    assert len(s.logical_result) == 4 and len(t.logical_result) == 2


# ---------------------------------------------------------------------------
# Models with constraints of the other kinds, and integer constraints.

@pytest.mark.parametrize("kind, low, result_type", [
    (ostrel.BinaryIntPoly, 0, ostrel.SolverResultInt),
    (ostrel.IsingPoly, -1, ostrel.SolverResult),
    (ostrel.IsingIntPoly, -1, ostrel.SolverResultInt),
])
def test_models_of_the_other_kinds_solve_to_their_feasible_optimum(solver, engine, kind, low, result_type):
    oc = ostrel.constraint
    objective = kind((0, 1, 3), (1, 2, -2), (0, 3, 2), (2, -1), (3, 1))
    total = kind((0, 1), (1, 1), (2, 1), (3, 1))
    # One constraint with slack variables (a range of width two or more) and
    # one with a cubic penalty term.
    at_most = oc.less_equal(total, 2 * low + 2 if low else 2, "at most")
    cubic = oc.penalty(kind((0, 1, 2, 1)), le=0 if low else 0, label="cubic")
    model = objective + (at_most * 4 + cubic * 2)
    assert type(model) is getattr(ostrel, type(objective).__name__.replace("Poly", "QuadraticModel"))
    assert model.num_logical_vars > 4  # slack and ancillary variables
    result = solver.solve(model)
    assert type(result) is result_type
    best = feasible_optimum(objective, [at_most, cubic], [0, 1, 2, 3], low)
    assert result[0].energy == best and type(result[0].energy) is type(best)
    for s in result:
        assert s.is_feasible and at_most.is_satisfied(s.values) and cubic.is_satisfied(s.values)
        assert s.energy == objective.decode(s.values)
    check_sorted(result)
    (body,) = bodies(engine)
    if low:  # spins: the weighted penalties are folded into one binary problem
        assert "constraints" not in body
    else:  # binary: the terms travel beside the objective, integer multipliers as given
        assert [t["multiplier"] for t in body["constraints"]] == [4, 2]
    # Every logical energy is the objective plus the weighted penalties.
    assert all(math.isfinite(s.energy) for s in solver.logical_result)
    solver.filter_solution = False
    everything = solver.solve(model)
    assert len(everything) == 16 and sum(not s.is_feasible for s in everything) > 0


def test_integer_constraints_and_their_result_classes(solver, engine):
    oc = ostrel.constraint
    c = oc.equal_to(ostrel.BinaryIntPoly((0, 2), (1, 1), (2, 1)), 2, "two")
    # A lone integer constraint: real objective and energies.
    alone = solver.solve(c)
    assert type(alone) is ostrel.SolverResult
    assert sorted(tuple(s.values[i] for i in range(3)) for s in alone) == [(0, 1, 1), (1, 0, 0)]
    assert all(s.energy == 0.0 and type(s.energy) is float and s.is_feasible for s in alone)
    (body,) = bodies(engine)
    assert body["constraints"][0]["multiplier"] == 1.0
    # A term or a list of them keeps integer coefficients throughout.
    for form in [c * 3, c + c * 2]:
        r = solver.solve(form)
        assert type(r) is ostrel.SolverResultInt and all(s.energy == 0 and type(s.energy) is int for s in r)
    # A real objective with the integer constraint: the real model.
    objective = ostrel.BinaryPoly((0, 1.5), (1, -0.5), (2, 0.25))
    model = objective + c
    assert type(model) is ostrel.BinaryQuadraticModel
    r = solver.solve(model)
    assert type(r) is ostrel.SolverResult
    assert r[0].energy == feasible_optimum(objective, [c], [0, 1, 2], 0) == -0.25
    assert [s.is_feasible for s in r] == [True, True]


@pytest.mark.parametrize("case", cover_cases(), ids=repr)
def test_every_variable_of_the_problem_is_answered(solver, case):
    check_optimum(case, solver.solve(case.make()))

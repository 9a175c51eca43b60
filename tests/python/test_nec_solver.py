"""Solver with the NEC vector annealing client against the loopback stand-in:
models of every kind solved to their optimum, the constraint sets of
polynomial models, the matrix and Ising forms, the size limit and the stored
results."""

import pytest

import ostrel
from ostrel import Solver
from ostrel import constraint as C
from ostrel.client import NECClient, NECClientResult
from solve_cases import binary_cases, check_optimum, constrained_cases, cover_cases

import nec_standin
from standin_support import standin_service

TOKEN = "nec-solver-token"
SWITCHES = ("set_onehot", "set_andzero", "set_orone", "set_maxone", "set_minmaxone")
SET_KEYS = ("onehot", "andzero", "orone", "maxone", "minmaxone")


service = standin_service(nec_standin.start, "--token", TOKEN)


@pytest.fixture
def client(service):
    service.reset()
    c = NECClient(TOKEN)
    c.url = service.url
    return c


def posted(service):
    return [r["json"] for r in service.requests("/solve")]


def sets_of(document):
    return {k: v for k, v in document["solve_param"].items() if k in SET_KEYS}


def all_switches(client, on=True):
    for name in SWITCHES:
        setattr(client, name, on)
    return client


@pytest.mark.parametrize("switches", [False, True])
@pytest.mark.parametrize("case", binary_cases() + constrained_cases() + cover_cases(), ids=repr)
def test_models_of_every_kind_reach_their_optimum(client, service, case, switches):
    client.parameters.num_results = 3
    solver = Solver(all_switches(client, switches))
    result = solver.solve(case.make())
    check_optimum(case, result)
    assert isinstance(solver.client_result, NECClientResult)
    assert solver.execution_time == 12
    low = case.low
    for s in solver.client_result:
        assert set(s.values) <= {low, 1}
    (document,) = posted(service)
    if not switches or case.low == -1:
        assert sets_of(document) == {}


def test_the_constraint_sets_of_a_polynomial_model(client, service):
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 5)
    objective = -x[0] - x[1] - x[2] - x[3] - x[4]
    model = ostrel.BinaryQuadraticModel(
        objective,
        2.0 * C.one_hot(x[0] + x[1] + x[2]) + 2.0 * C.less_equal(x[1] + x[2] + x[3], 2) +
        2.0 * C.less_equal(x[2] + x[3] + x[4], 1) + 2.0 * C.greater_equal(x[0] + x[4], 1) +
        2.0 * C.greater_equal(x[0] + x[3] + x[4], 2) +
        2.0 * C.less_equal(2 * x[0] + x[1], 2))  # a coefficient other than 1: no set
    result = Solver(all_switches(client)).solve(model)
    (document,) = posted(service)
    got = sets_of(document)
    assert [sorted(s) for s in got["onehot"]] == [["0", "1", "2"]]
    assert [sorted(s) for s in got["andzero"]] == [["1", "2", "3"]]
    assert [(k, sorted(s)) for k, s in got["maxone"]] == [(1, ["2", "3", "4"])]
    assert [sorted(s) for s in got["orone"]] == [["0", "4"]]
    assert [(lo, hi, sorted(s)) for lo, hi, s in got["minmaxone"]] == [(2, 3, ["0", "3", "4"])]
    assert list(got) == ["onehot", "andzero", "orone", "maxone", "minmaxone"]
    # The penalties are in the polynomial all the same, and the answer is feasible.
    assert len(document["qubo_param"]) > 5
    assert result[0].is_feasible


@pytest.mark.parametrize("make, key", [
    (lambda x: C.one_hot(x[0] + x[1] + x[2]), "onehot"),
    (lambda x: C.equal_to(x[0] + x[1] + x[2] - 1, 0), "onehot"),  # the constant moves into the bound
    (lambda x: C.equal_to(x[0] + x[1] + x[2] + 1, 2), "onehot"),
    (lambda x: C.equal_to(x[0] + x[1] + x[2], 2), None),
    (lambda x: C.less_equal(x[0] + x[1] + x[2], 3), None),
    (lambda x: C.greater_equal(x[0] + x[1] + x[2], 0), None),
    (lambda x: C.less_equal(x[0] * x[1] + x[2], 1), None),
    (lambda x: C.less_equal(x[0] - x[1], 0), None),
])
@pytest.mark.parametrize("kind", [ostrel.BinaryPoly, ostrel.BinaryIntPoly])
def test_which_constraints_make_sets(client, service, make, key, kind):
    x = ostrel.gen_symbols(kind, 3)
    model_class = ostrel.BinaryQuadraticModel if kind is ostrel.BinaryPoly else ostrel.BinaryIntQuadraticModel
    model = model_class(x[0] + x[1] + x[2], 3 * make(x))
    Solver(all_switches(client)).solve(model)
    got = sets_of(posted(service)[0])
    assert list(got) == ([key] if key else [])
    if key:
        assert [sorted(s) for s in got[key]] == [["0", "1", "2"]]


@pytest.mark.parametrize("make, sign, key, counts, best", [
    # 3.3 - 1.3 is 1.9999999999999998 in doubles (2 - 2^-52): the constant
    # meets the bound in whole counts.
    (lambda x: C.less_equal(x[0] + x[1] + x[2] + 1.3, 3.3), -1, "andzero", None, -2),
    (lambda x: C.greater_equal(x[0] + x[1] + x[2] + 0.7, 2.7), 1, "minmaxone", (2, 3), 2),
    (lambda x: C.penalty(x[0] + x[1] + x[2] + 0.7, lt=2.7), -1, "maxone", (1,), -1),
    # Within the tolerance of a count the bound holds it, as the model's test does.
    (lambda x: C.less_equal(x[0] + x[1] + x[2], 2 - 5e-11), -1, "andzero", None, -2),
])
def test_set_counts_are_the_models_counts(client, service, make, sign, key, counts, best):
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 4)
    # Multiplier 0: the set alone binds the service's answer.
    model = ostrel.BinaryQuadraticModel(sign * (x[0] + x[1] + x[2]) + 0 * x[3], 0 * make(x))
    client.parameters.num_results = 3
    result = Solver(all_switches(client)).solve(model)
    got = sets_of(posted(service)[0])
    assert list(got) == [key]
    assert got[key] == [["0", "1", "2"] if counts is None else [*counts, ["0", "1", "2"]]]
    assert result[0].is_feasible and result[0].energy == best


def test_switches_select_the_kinds(client, service):
    x = ostrel.gen_symbols(ostrel.BinaryIntPoly, 3)
    model = ostrel.BinaryIntQuadraticModel(x[0] - x[1], 3 * C.one_hot(x[0] + x[1] + x[2]) +
                                           3 * C.greater_equal(x[1] + x[2], 1))
    client.set_orone = True
    Solver(client).solve(model)
    client.set_orone, client.set_onehot = False, True
    Solver(client).solve(model)
    first, second = posted(service)
    assert list(sets_of(first)) == ["orone"] and list(sets_of(second)) == ["onehot"]
    # The penalties are sent either way (in the polynomial's own order).
    assert sorted(map(tuple, first["qubo_param"])) == sorted(map(tuple, second["qubo_param"]))
    assert all(type(c) is int for _, _, c in first["qubo_param"])
    assert type(first["solve_param"]["offset"]) is float


def test_a_lone_integer_constraint(client, service):
    x = ostrel.gen_symbols(ostrel.BinaryIntPoly, 3)
    client.set_onehot = True
    result = Solver(client).solve(C.one_hot(x[0] + x[1] + x[2]))
    (document,) = posted(service)
    assert [sorted(s) for s in sets_of(document)["onehot"]] == [["0", "1", "2"]]
    assert all(type(c) is float for _, _, c in document["qubo_param"])  # the penalty times 1.0
    assert result[0].is_feasible and result[0].energy == 0.0


def test_matrix_and_polynomial_forms_of_one_model(client, service):
    """A model given as a matrix reaches the service with its penalties folded
    and no sets; the same model given as a polynomial with its terms."""
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    one_hot = C.one_hot(x[0] + x[1] + x[2])
    matrix = ostrel.BinaryMatrix(3, [1.0, -1.0, 0.0, 2.0, 0.0, -0.5])
    by_matrix = ostrel.BinaryQuadraticModel(matrix, 1.5, 4.0 * one_hot)
    by_poly = ostrel.BinaryQuadraticModel(x[0] - x[0] * x[1] + 2 * x[1] - 0.5 * x[2] + 1.5, 4.0 * one_hot)
    solver = Solver(all_switches(client))
    a = solver.solve(by_matrix)
    b = solver.solve(by_poly)
    first, second = posted(service)
    assert sets_of(first) == {} and list(sets_of(second)) == ["onehot"]
    # The same folded problem either way.
    assert {(i, j): c for i, j, c in first["qubo_param"]} == pytest.approx(
        {(i, j): c for i, j, c in second["qubo_param"]})
    assert first["solve_param"]["offset"] == pytest.approx(second["solve_param"]["offset"])
    assert (a[0].values, a[0].energy) == (b[0].values, b[0].energy) == ({0: 0, 1: 0, 2: 1}, 1.0)


@pytest.mark.parametrize("kind, constrained", [
    (ostrel.IsingPoly, True), (ostrel.IsingIntPoly, True), (ostrel.IsingPoly, False)])
def test_ising_models_go_folded(client, service, kind, constrained):
    s = ostrel.gen_symbols(kind, 3)
    objective = s[0] * s[1] - s[2]
    model_class = ostrel.IsingQuadraticModel if kind is ostrel.IsingPoly else ostrel.IsingIntQuadraticModel
    model = model_class(objective, 2 * C.equal_to(s[0] + s[1] + s[2], 1)) if constrained else objective
    solver = Solver(all_switches(client))
    result = solver.solve(model)
    (document,) = posted(service)
    assert sets_of(document) == {}
    assert all(v in (-1, 1) for c in solver.client_result for v in c.values)
    assert result[0].is_feasible


def test_size_limit(client, service):
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 300001)
    solver = Solver(client)
    service.script({"path": "solve", "status": 200, "body": {"result": []}})
    exactly = x[:300000].sum()
    assert len(solver.solve(exactly)) == 0  # reaches the service
    stored = solver.client_result
    assert len(posted(service)[0]["qubo_param"]) == 300000
    with pytest.raises(IndexError, match="^The problem size is 300001 and exceeds the maximum number of bits of 300000$"):
        solver.solve(exactly + x[300000])
    assert len(posted(service)) == 1 and solver.client_result is not None
    assert len(stored) == 0


def test_answers_shorter_than_the_model(client, service):
    """Variables the service leaves out take the lower value; a value that is
    no bit is refused."""
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    service.script({"path": "solve", "status": 200, "body": {"result": [{"spin": {"0": 1}, "energy": -1}]}},
                   {"path": "solve", "status": 200, "body": {"result": [{"spin": {"0": 2}, "energy": -1}]}})
    solver = Solver(client)
    (s,) = solver.solve(x[0] * x[1] - x[0] + x[2])
    assert s.values == {0: 1, 1: 0, 2: 0}
    with pytest.raises(RuntimeError, match="returned the value 2 for variable 0"):
        solver.solve(x[0] * x[1] - x[0] + x[2])


def test_integer_penalties_beyond_32_bits_are_refused(client, service):
    x = ostrel.gen_symbols(ostrel.BinaryIntPoly, 3)
    model = ostrel.BinaryIntQuadraticModel(x[0], 2 ** 30 * C.one_hot(x[0] + x[1] + x[2]))
    with pytest.raises(OverflowError, match="32-bit"):
        Solver(client).solve(model)
    assert posted(service) == []

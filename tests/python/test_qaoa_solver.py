"""Solver with the QAOA clients against the stand-in runner package: models
of every kind solved to their optimum, the size limit, and how a model's
constraints reach the runner (as groups and penalties, or folded into a
matrix)."""

import pytest

import ostrel
from ostrel import Solver
from ostrel import constraint as C
from ostrel.client import QiskitClient, QulacsClient

import qaoa_standin as world
from standin_support import reset_each_test
from solve_cases import binary_cases, cancelling_cases, check_exact_energies, check_optimum, constrained_cases, cover_cases

CLIENTS = [QiskitClient, QulacsClient]


fresh_world = reset_each_test(world)


@pytest.mark.parametrize("cls", CLIENTS)
@pytest.mark.parametrize("case", binary_cases() + constrained_cases() + cover_cases(), ids=repr)
def test_models_are_solved_to_their_optimum(cls, case):
    check_optimum(case, Solver(cls()).solve(case.make()))


@pytest.mark.parametrize("cls", CLIENTS)
def test_size_limit(cls):
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 65)
    solver = Solver(cls())
    with pytest.raises(IndexError, match="^The problem size is 65 and exceeds the maximum number of bits of 64$"):
        solver.solve(sum(x[i] for i in range(65)))
    assert world.calls == [] and solver.client_result is None
    # 64 variables reach the client (the stand-in answers without searching).
    world.answer_hook = lambda runner, terms, groups: [[([1] * 64, 1)], {}]
    result = solver.solve(sum(x[i] for i in range(64)))
    assert len(world.calls_of("run")[0]["terms"]) == 64 and result[0].values[63] == 0


def test_constraints_reach_the_runner_by_the_models_form():
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    f = x[0] - 2 * x[1] + x[0] * x[2]
    group = C.one_hot(x[0] + x[1] + x[2])
    solver = Solver(QiskitClient())
    # A polynomial model: the one-hot term becomes a group, nothing is folded.
    result = solver.solve(ostrel.BinaryQuadraticModel(f, 4.0 * group))
    run = world.calls_of("run")[-1]
    assert [sorted(g) for g in run["group_list"]] == [[0, 1, 2]]
    assert run["terms"] == pytest.approx({k: v for k, v in f.to_Ising(False).asdict().items() if k != ()})
    assert result[0].values == {0: 0, 1: 1, 2: 0} and result[0].energy == -2.0
    # The logical energies leave the penalties out.
    assert solver.logical_result[0].energy == -2.0
    assert solver.execution_time == 1375
    # A matrix model: one matrix with the penalties folded in, no groups.
    matrix = ostrel.BinaryMatrix([[1.0, 0.0, 1.0], [0.0, -2.0, 0.0], [0.0, 0.0, 0.0]])
    result = solver.solve(ostrel.BinaryQuadraticModel(matrix, 0.0, 4.0 * group))
    run = world.calls_of("run")[-1]
    assert run["group_list"] == []
    folded = f + 4.0 * group.penalty
    assert run["terms"] == pytest.approx({k: v for k, v in folded.to_Ising(False).asdict().items() if k != ()})
    assert result[0].values == {0: 0, 1: 1, 2: 0}
    assert {v for s in solver.client_result for v in s.values} <= {0, 1}


@pytest.mark.parametrize("cls", CLIENTS)
@pytest.mark.parametrize("case", cancelling_cases(), ids=repr)
def test_energies_are_exact(cls, case):
    solver = Solver(cls())
    check_exact_energies(case, solver, solver.solve(case.make()))
    assert min(s.energy for s in solver.client_result) == case.exact

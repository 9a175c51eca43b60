"""Solver with the Fujitsu Digital Annealer v1/v2 clients against the
stand-in: models of every kind to their optimum, the size limits, folded
constraints and answers that leave variables out."""

import pytest

import ostrel
from ostrel import Solver
from ostrel import constraint as C

from fujitsu_support import TOKEN, V1, V2, VARIANTS, connect, fast_pauses, fresh, posts, service  # noqa: F401
from solve_cases import binary_cases, cancelling_cases, check_exact_energies, check_optimum, cover_cases


@pytest.mark.parametrize("cls", [V1, V2], ids=["v1", "v2"])
@pytest.mark.parametrize("case", binary_cases() + cover_cases(), ids=repr)
def test_models_are_solved_to_their_optimum(service, cls, case):
    solver = Solver(connect(cls, service))
    check_optimum(case, solver.solve(case.make()))
    assert solver.execution_time == 12
    (post,) = posts(service)
    assert "constraints" not in post["json"]  # penalties are folded in


@pytest.mark.parametrize("variant, cls, v2", VARIANTS, ids=[v[0] for v in VARIANTS])
def test_every_variant_solves(service, variant, cls, v2):
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    solver = Solver(connect(cls, service))
    result = solver.solve(2 * q[0] * q[1] - q[0] - q[2] + 1)
    assert result[0].energy == -1.0 and result[0].values == {0: 1, 1: 0, 2: 1}
    assert type(solver.client) is cls and type(solver.client_result).__name__ == "Fujitsu" + variant + "ClientResult"
    assert [s.values for s in solver.logical_result][0] == [1, 0, 1]


def test_an_integer_constraint_alone(service):
    c = C.equal_to(ostrel.BinaryIntPoly((0, 2), (1, 1), (2, 1)), 2, "two")
    for cls in (V1, V2):
        result = Solver(connect(cls, service)).solve(c)
        assert type(result) is ostrel.SolverResult
        assert sorted(tuple(s.values[i] for i in range(3)) for s in result) == [(0, 1, 1), (1, 0, 0)]
        assert all(s.energy == 0.0 and s.is_feasible for s in result)


@pytest.mark.parametrize("cls, limit", [(V1, 1024), (V2, 8192)], ids=["v1", "v2"])
def test_size_limits(service, cls, limit):
    solver = Solver(connect(cls, service))
    x = ostrel.gen_symbols(ostrel.BinaryPoly, limit + 1)
    assert len(solver.solve(x[:limit].sum() - 1)[0].values) == limit
    first = solver.client_result
    with pytest.raises(IndexError, match=f"^The problem size is {limit + 1} and exceeds the maximum number of bits "
                                         f"of {limit}$"):
        solver.solve(x.sum())
    assert len(posts(service)) == 1 and solver.client_result is not None
    assert len(solver.client_result) == len(first)


def test_variables_the_answer_leaves_out_take_the_lower_value(service):
    answer = {"qubo_solution": {"result_status": True, "solutions": [
        {"energy": 5.0, "frequency": 1, "configuration": {"0": True}}]}, "status": "Done"}
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    service.script({"path": "/qubo/solve", "body": answer})
    solver = Solver(connect(V1, service))
    r = solver.solve(q[0] + q[1] + 2 * q[2])
    assert r[0].values == {0: 1, 1: 0, 2: 0} and r[0].energy == 1.0
    assert solver.client_result[0].values == [1, 0, 0]
    service.script({"path": "/qubo/solve", "body": answer})
    assert connect(V1, service).solve(q[0] + q[1] + 2 * q[2])[0].values == [1]  # the client alone: as answered
    s = ostrel.gen_symbols(ostrel.IsingPoly, 3)
    service.script({"path": "/qubo/solve", "body": answer})
    assert solver.solve(s[0] + s[1] + 2 * s[2])[0].values == {0: 1, 1: -1, 2: -1}


@pytest.mark.parametrize("variant, cls, v2", VARIANTS, ids=[v[0] for v in VARIANTS])
@pytest.mark.parametrize("case", cancelling_cases(), ids=repr)
def test_energies_are_exact(service, variant, cls, v2, case):
    solver = Solver(connect(cls, service))
    check_exact_energies(case, solver, solver.solve(case.make()))

"""Integer quadratic models are exact: the logical model (objective plus
multiplier times penalty of every constraint, as a polynomial and as a
matrix) and the reduction of terms of degree three or more hold every
coefficient exactly, or raise OverflowError naming the value, its term and
where it arose. References are Python integers; exactness is checked by
brute force with the ancillary variables minimised out."""

import itertools
import re

import pytest

import ostrel
from ostrel import (BinaryIntMatrix, BinaryIntPoly, BinaryIntQuadraticModel, IsingIntPoly, IsingIntQuadraticModel,
                    QuadratizationMethod as QM)
from ostrel import constraint as C

from solve_cases import value

INT32 = (-2**31, 2**31 - 1)


def minimum_over_ancillary(model, poly, inputs, low):
    """{input assignment: the minimum of poly (over logical variables) over
    every logical variable that is no input variable}, by brute force."""
    terms = poly.asdict()
    mapping = model.logical_mapping
    free = [v for v in range(model.num_logical_vars) if v not in set(mapping.values())]
    assert len(free) <= 12
    result = {}
    for bits in itertools.product((low, 1), repeat=len(inputs)):
        x = [low] * model.num_logical_vars
        for i, b in zip(inputs, bits):
            x[mapping[i]] = b
        best = None
        for extra in itertools.product((low, 1), repeat=len(free)):
            for v, b in zip(free, extra):
                x[v] = b
            e = value(terms, x)
            best = e if best is None else min(best, e)
        result[bits] = best
    return result


def coefficients_fit(poly):
    return all(INT32[0] <= c <= INT32[1] for c in poly.asdict().values())


def knapsack(q, right):
    """25000 q0 + 24001 q1 == right, and its penalty as a Python function (the
    coefficients share no divisor, so the gap counts steps of 1)."""
    c = C.equal_to(25000 * q[0] + 24001 * q[1], right)
    return c, lambda x: (25000 * x[0] + 24001 * x[1] - right) ** 2


# ---------------------------------------------------------------------------
# Multiplier times penalty, summed with the objective.

def square_coefficients(weights, target, spins):
    """{indices: coefficient} of (sum of weights[i] x_i - target)^2, over bits
    (x^2 = x) or spins (s^2 = 1)."""
    out = {(): target * target}
    for i, a in enumerate(weights):
        if spins:
            out[()] += a * a
            out[(i,)] = -2 * target * a
        else:
            out[(i,)] = a * a - 2 * target * a
        for j in range(i + 1, len(weights)):
            out[(i, j)] = 2 * a * weights[j]
    return out


@pytest.mark.parametrize("kind, model_cls, symbol", [(BinaryIntPoly, BinaryIntQuadraticModel, "q"),
                                                     (IsingIntPoly, IsingIntQuadraticModel, "s")])
def test_a_weighted_penalty_beyond_32_bits_is_refused(kind, model_cls, symbol):
    q = ostrel.gen_symbols(kind, 3)
    weights, target = (3001, 4000, 5000), 8001  # steps of 1: the gap is not divided
    c = C.equal_to(sum((w * v for w, v in zip(weights, q)), kind()), target)
    penalty = square_coefficients(weights, target, kind is IsingIntPoly)
    model = model_cls(60 * c)  # q1 q2: 60 x 2 x 4000 x 5000
    # The polynomial names a term, the matrix a cell (the diagonal for a
    # linear term), or the constant.
    named = {"logical_model_poly": rf"the coefficient (-?\d+) of ((?:{symbol}_\d+ ?)+|the constant term) is outside",
             "logical_model_matrix": r"(?:the coefficient (-?\d+) of cell \((\d+), (\d+)\)|the constant (-?\d+)) is "
                                     r"outside"}
    where = r" the 32-bit range .* in the logical model.*: smaller multipliers"
    for form, text in named.items():
        with pytest.raises(OverflowError, match=text + where) as info:
            getattr(model, form)
        found = [g for g in re.search(text, str(info.value)).groups() if g is not None]
        if form == "logical_model_poly":
            value, term = found
            key = () if term == "the constant term" else tuple(int(v[2:]) for v in term.split())
        else:
            value, *cell = found
            key = tuple(sorted(set(int(i) for i in cell)))
        assert int(value) == 60 * penalty[key] and not INT32[0] <= int(value) <= INT32[1]
    # Within the range the same model is exact.
    assert model_cls(10 * c).logical_model_poly.asdict() == {k: 10 * v for k, v in penalty.items()}


@pytest.mark.parametrize("with_objective", [True, False])
def test_two_penalties_whose_sum_fits_are_exact(with_objective):
    q = ostrel.gen_symbols(BinaryIntPoly, 2)
    c1, p1 = knapsack(q, 25000)
    c2, p2 = knapsack(q, 24001)
    objective = -2000000000 * q[0] * q[1] if with_objective else BinaryIntPoly()
    model = BinaryIntQuadraticModel(objective, c1 + c2)
    if not with_objective:
        # 1200050000 + 1200050000 for q0 q1: the sum itself does not fit.
        with pytest.raises(OverflowError, match="2400100000 of q_0 q_1"):
            model.logical_model_poly
        return
    poly = model.logical_model_poly
    assert coefficients_fit(poly)
    terms = poly.asdict()
    assert terms[(0, 1)] == -2000000000 + 2 * 1200050000
    for x in itertools.product((0, 1), repeat=2):
        assert value(terms, x) == objective.decode(list(x)) + p1(x) + p2(x)


def test_the_logical_model_matrix_sums_each_cell_once():
    q = ostrel.gen_symbols(BinaryIntPoly, 2)
    c1, p1 = knapsack(q, 25000)
    c2, p2 = knapsack(q, 24001)
    # Cells (0, 0), (0, 1), (1, 1); the penalties add 2.4e9 to (0, 1) and
    # about -1.2e9 to each diagonal cell.
    matrix = BinaryIntMatrix(2, [1000000000, -2000000000, 1000000000])
    model = BinaryIntQuadraticModel(matrix, -1000000000, c1 + c2)
    folded, constant = model.logical_model_matrix
    cells = {(0, 0): folded[0, 0], (0, 1): folded[0, 1], (1, 1): folded[1, 1]}
    for x in itertools.product((0, 1), repeat=2):
        got = cells[0, 0] * x[0] + cells[0, 1] * x[0] * x[1] + cells[1, 1] * x[1] + constant
        objective = 1000000000 * x[0] - 2000000000 * x[0] * x[1] + 1000000000 * x[1] - 1000000000
        assert got == objective + p1(x) + p2(x)
    # The penalties' constant (625000000 + 576048001) on top of a large one.
    high = BinaryIntQuadraticModel(matrix, 2000000000, c1 + c2)
    with pytest.raises(OverflowError, match="the constant 3201048001 is outside .* in the logical model matrix"):
        high.logical_model_matrix


def test_feasible_points_cost_their_objective_and_infeasible_ones_more():
    q = ostrel.gen_symbols(BinaryIntPoly, 3)
    objective = -(900000000 * q[0] + 800000000 * q[1] + 700000000 * q[2])
    # The penalty of 3 q0 + 2 q1 + 2 q2 <= 4 has 9 q0 and 12 q0 q1: times the
    # multiplier, 1350000000 (with the objective's -900000000) and 1800000000.
    model = BinaryIntQuadraticModel(objective, 150000000 * C.less_equal(3 * q[0] + 2 * q[1] + 2 * q[2], 4))
    poly = model.logical_model_poly
    assert coefficients_fit(poly)
    assert (poly.asdict()[(0,)], poly.asdict()[(0, 1)]) == (450000000, 1800000000)
    for x, e in minimum_over_ancillary(model, poly, [0, 1, 2], 0).items():
        exact = -(900000000 * x[0] + 800000000 * x[1] + 700000000 * x[2])
        assert e == exact if 3 * x[0] + 2 * x[1] + 2 * x[2] <= 4 else e > exact


# ---------------------------------------------------------------------------
# The reduction of terms of degree three or more.

def product(q, indices):
    p = BinaryIntPoly(1)
    for i in indices:
        p = p * q[i]
    return p


REDUCTIONS = [
    # method, terms as (coefficient, indices), the refused coefficient or None
    (QM.SUBSTITUTION, [(800000000, (0, 1, 2)), (-1000, (2,))], "2424000000"),  # 3 w, w = 1.01 x 8e8
    (QM.ISHIKAWA_KZFD, [(800000000, (0, 1, 2)), (-1000, (2,))], None),
    (QM.ISHIKAWA, [(300000000, range(6))], None),  # an ancillary variable's 7c
    (QM.ISHIKAWA, [(310000000, range(6))], "2170000000"),
    (QM.ISHIKAWA_KZFD, [(-400000000, range(6))], None),  # KZFD: -(n - 1) c
    (QM.ISHIKAWA_KZFD, [(-450000000, range(6))], "2250000000"),
    (QM.SUBSTITUTION_KZFD, [(300000000, range(4)), (-200000000, (1, 2, 3))], None),
    (QM(4), [(500000000, range(5))], None),
    # Two terms share the pair q0 q1 (1.2e9 each): refused alone, exact with
    # a quadratic term that brings the sum back into the range.
    (QM.ISHIKAWA, [(1200000000, (0, 1, 2)), (1200000000, (0, 1, 3))], "2400000000"),
    (QM.ISHIKAWA, [(1200000000, (0, 1, 2)), (1200000000, (0, 1, 3)), (-1000000000, (0, 1))], None),
    (QM.SUBSTITUTION, [(300000000, (0, 1, 2)), (300000000, (0, 1, 3)), (-500000000, (0, 1))], None),
]


@pytest.mark.parametrize("method, terms, refused", REDUCTIONS)
def test_reductions_are_exact_or_refused(method, terms, refused):
    q = ostrel.gen_symbols(BinaryIntPoly, 6)
    objective = sum((c * product(q, idx) for c, idx in terms), BinaryIntPoly())
    if refused:
        with pytest.raises(OverflowError, match=f"the coefficient {refused} of .* in the objective reduced to degree"):
            BinaryIntQuadraticModel(objective, method=method)
        return
    model = BinaryIntQuadraticModel(objective, method=method)
    poly = model.logical_poly
    assert poly.degree() <= 2 and coefficients_fit(poly)
    inputs = sorted(model.logical_mapping)
    for x, e in minimum_over_ancillary(model, poly, inputs, 0).items():
        assert e == value(objective.asdict(), dict(zip(inputs, x)))


@pytest.mark.parametrize("coefficient, refused", [(700000000, None), (800000000, "2400000000 of the constant term")])
def test_the_spin_reduction_is_exact_or_refused(coefficient, refused):
    s = ostrel.gen_symbols(IsingIntPoly, 3)
    objective = coefficient * s[0] * s[1] * s[2] - s[0]
    if refused:
        with pytest.raises(OverflowError, match=refused):
            IsingIntQuadraticModel(objective)
        return
    model = IsingIntQuadraticModel(objective)
    for x, e in minimum_over_ancillary(model, model.logical_poly, [0, 1, 2], -1).items():
        assert e == coefficient * x[0] * x[1] * x[2] - x[0]

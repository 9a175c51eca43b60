"""Rows whose numbers doubles cannot all hold, decided as the numbers typed
decide them: like terms that cancel beside large numbers, coefficients
without a step beside a large constant, a quadratic row at its least value,
products whose double is whole. Every reference is the exact Fraction of
the numbers as the module receives them."""

import itertools
import math
import warnings
from fractions import Fraction

import pytest

import ostrel
from ostrel.constraint import equal_to, greater_equal, less_equal, penalty

from constraint_support import least_penalties

RELATIONS = {"le": lambda v, t: v <= t, "lt": lambda v, t: v < t, "ge": lambda v, t: v >= t,
             "gt": lambda v, t: v > t, "eq": lambda v, t: v == t}


def cancelled(n, c, big, form):
    """sum of c_i q_i over n variables, each formed beside `big`, in the
    given form, and the exact sum as typed."""
    q = ostrel.gen_symbols(ostrel.BinaryPoly, n)
    p = 0 * q[0]
    for i in range(n):
        if form == "terms":
            p = p + c[i] * q[i] + big * q[i] - big * q[i]
        elif form == "parens":
            p = p + (c[i] * q[i] + big * q[i] - big * q[i])
        else:  # the large part added, then taken away
            p = (p + (c[i] * q[i] + big * q[i])) - big * q[i]
    return p, [Fraction(x) for x in c]


def linear_values(coefs, constant=Fraction(0)):
    n = len(coefs)
    return {a: constant + sum(w * x for w, x in zip(coefs, a)) for a in itertools.product((0, 1), repeat=n)}


@pytest.mark.parametrize("form", ["terms", "parens", "added"])
@pytest.mark.parametrize("relation,bound", [("ge", -1.0), ("le", -1.2), ("ge", -0.5), ("le", -0.05)])
def test_fifteen_cancellations_beside_1e12_keep_the_range(form, relation, bound):
    p, exact = cancelled(15, [-0.1] * 15, 1e12, form)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        row = penalty(p, **{relation: bound})
    zeros = (0,) * 15
    assert row.is_satisfied(list(zeros)) == RELATIONS[relation](0, Fraction(bound))
    # The constraint functions take the bound inside the range, and decide
    # the assignments of one or two variables turned as typed.
    c = (greater_equal if relation == "ge" else less_equal)(p, bound)
    # (five ones lie at -0.5 itself, a bound typed as the values' sum)
    for ones in (0, 1, 2, 4, 6, 15):
        a = [1] * ones + [0] * (15 - ones)
        assert c.is_satisfied(a) == RELATIONS[relation](Fraction(-0.1) * ones, Fraction(bound)), ones


def test_a_cancelled_variable_beside_another_keeps_its_coefficients():
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
    p = 4667306.70904 * q[0] + 1e14 * q[1] - 1e14 * q[1] + 947628.7809 * q[1]
    values = linear_values([Fraction(4667306.70904), Fraction(947628.7809)])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        row = penalty(p, ge=0.1)
    for a, v in values.items():
        assert row.is_satisfied(list(a)) == (v >= Fraction(0.1)), a
    c = greater_equal(p, 947628.780899)
    for a, v in values.items():
        assert c.is_satisfied(list(a)) == (v >= Fraction(947628.780899)), a


K = 1e13 / 3


@pytest.mark.parametrize("coefs,bound", [
    ([math.sqrt(2), 1.2574767163695018], K + 0.5),
    ([10000.0, math.sqrt(2), 1.0], K + 2.0),
])
def test_coefficients_without_a_step_beside_a_large_constant_are_read_as_typed(coefs, bound):
    q = ostrel.gen_symbols(ostrel.BinaryPoly, len(coefs))
    p = K + 0 * q[0]
    for w, x in zip(coefs, q):
        p = p + w * x
    c = less_equal(p, bound)
    values = linear_values([Fraction(w) for w in coefs], Fraction(K))
    for a, v in values.items():
        assert c.is_satisfied(list(a)) == (v <= Fraction(bound)), a


def test_a_quadratic_row_at_its_least_value_costs_nothing_where_it_holds():
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    p = 1.00000000001 * q[0] - 0.0001 * q[1] - 6579.2 * q[0] * q[2]
    c = less_equal(p, -6578.2000999)
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), c)
    _, least = least_penalties(model, False)
    for a in itertools.product((0, 1), repeat=3):
        v = Fraction(1.00000000001) * a[0] - Fraction(0.0001) * a[1] - Fraction(6579.2) * a[0] * a[2]
        kept = v <= Fraction(-6578.2000999)
        assert c.is_satisfied(list(a)) == kept, a
        # the one kept assignment costs nothing; the nearest violation, 1.0001
        assert (least[a][1] <= 1e-9) == kept, (a, least[a][1])


def test_a_chain_of_sums_beside_a_large_number_meets_its_value():
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 4)
    c, big = 68275245.237579, 9070375658
    p = 0 * q[0]
    for x in q:
        p = (p + (c * x + big * x)) - big * x
    assert penalty(p, eq=4 * c).is_satisfied([1, 1, 1, 1])
    assert not penalty(p, eq=4 * c).is_satisfied([1, 1, 1, 0])


def test_a_cubic_spin_product_is_refused_or_sound():
    s = ostrel.gen_symbols(ostrel.IsingPoly, 3)
    a, b, d = 5726589.2622, 898708.729972, 5726589.2622
    p = (a * s[0] + 0.0031169) * (b * s[1] + 0.00001797) * (d * s[2] + 0.00001797)
    t = (a + 0.0031169) * (b + 0.00001797) * (d + 0.00001797)
    try:
        c = equal_to(p, t)
    except ValueError as e:
        assert "penalty of the constraint" in str(e)
        return
    model = ostrel.IsingQuadraticModel(ostrel.IsingPoly(), c)
    _, least = least_penalties(model, True)
    for key, (_, cost) in least.items():
        if key != (1, 1, 1):
            assert cost > 0, key


def test_an_infinite_bound_is_refused_without_a_step():
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
    with pytest.raises(ValueError):
        equal_to(q[0] / 3 + q[1] / 7, math.inf)

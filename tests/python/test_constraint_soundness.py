"""Every penalty a constraint builds sees every violation of its row, or the
row is refused. Checked by exact brute force: the penalty's stored
coefficients are read as fractions and summed exactly at every assignment
of its variables (slack variables minimised out). A row built costs 0 (to
the rounding of its coefficients) where it holds, where its values lie on
the numbers its slack counts; costs more than that rounding at every
violation; and is never below zero. A row that cannot be so is refused with
a ValueError naming the cost of its least violation (or the steps of a gap
doubles cannot resolve)."""

import itertools
import math
import re
from fractions import Fraction

import numpy as np
import pytest

import ostrel
from ostrel import InequalityFormulation as F
from ostrel.constraint import clamp, equal_to, greater_equal, less_equal

ENCODINGS = (F.Unary, F.Binary, F.InverseBinary, F.Linear, F.InverseLinear, F.Default)
RELAXATIONS = (F.Relaxation, F.RelaxationLinear, F.RelaxationQuadra)
# The rounding a penalty's coefficients carry: four units in the last place
# of their magnitudes added up.
PRECISION = 2.0 ** -50
# The most variables (slack ones included) a penalty is summed over.
MOST_VARIABLES = 16


class Row:
    """sum c_i v_i + constant on binary variables or spins, each number the
    double typed."""

    def __init__(self, kind, coefficients, constant=0.0):
        self.kind, self.spin = kind, kind == "Ising"
        self.coefficients, self.constant = coefficients, constant

    def poly(self):
        cls = getattr(ostrel, self.kind + "Poly")
        v = ostrel.gen_symbols(cls, len(self.coefficients))
        p = cls()
        for c, x in zip(self.coefficients, v):
            p = p + c * x
        return p + self.constant

    def points(self):
        return list(itertools.product((-1, 1) if self.spin else (0, 1), repeat=len(self.coefficients)))

    def value(self, a):
        """The exact value at a, each number read as the decimal typed."""
        return typed(self.constant) + sum(typed(c) * x for c, x in zip(self.coefficients, a))

    def values(self):
        return sorted({self.value(a) for a in self.points()})

    def __repr__(self):
        return f"{self.kind}({self.coefficients}, {self.constant})"


def typed(x):
    return Fraction(repr(float(x)))


def holds(rel, v, a, b):
    return {"eq": v == a, "le": v <= a, "ge": v >= a, "clamp": b is not None and a <= v <= b}[rel]


def build(p, rel, a, b, method):
    if rel == "eq":
        return equal_to(p, a)
    if rel == "clamp":
        return clamp(p, a, b, method=method)
    return (less_equal if rel == "le" else greater_equal)(p, a, method=method)


def exact_least_penalties(model, spin):
    """The penalty's stored coefficients as fractions, summed exactly at
    every assignment of the model's variables: the least over the ancillary
    ones of each assignment of the row's, the least of all, and the
    coefficients' magnitudes added up."""
    terms = list(model.logical_model_poly.asdict().items())
    fractions = [Fraction(c) for _, c in terms]
    den = max(f.denominator for f in fractions)
    whole = [int(f * den) for f in fractions]
    assert all(Fraction(w, den) == f for w, f in zip(whole, fractions))
    n = model.num_logical_vars
    x = np.array(list(itertools.product((-1, 1) if spin else (0, 1), repeat=n)), dtype=np.int64)
    factors = np.stack([np.prod(x[:, list(m)], axis=1) for m, _ in terms], axis=1).astype(object)
    pen = factors.dot(np.array(whole, dtype=object))
    inputs = sorted(model.logical_mapping)
    columns = [model.logical_mapping[i] for i in inputs]
    least = {}
    for row, value in zip(x[:, columns], pen):
        key = tuple(int(v) for v in row)
        least[key] = min(least.get(key, value), value)
    magnitude = sum(abs(c) for _, c in terms)
    return {k: Fraction(v, den) for k, v in least.items()}, Fraction(min(pen), den), magnitude


def check_sound_or_refused(row, rel, a, b, methods, zero_where_holds=True):
    """For each formulation: refused with the soundness message, or sound
    by exact brute force; returns how many were built."""
    built = 0
    for method in methods:
        try:
            c = build(row.poly(), rel, a, b, method)
        except ValueError as e:
            # Refused as unsound, or as needing too many slack variables.
            assert any(s in str(e) for s in ("at its least violation", "squares a gap of", "slack variables")), (
                method, str(e))
            continue
        built += 1
        model = getattr(ostrel, row.kind + "QuadraticModel")(getattr(ostrel, row.kind + "Poly")(), c)
        oks = [holds(rel, row.value(point), typed(a), None if b is None else typed(b)) for point in row.points()]
        assert [c.is_satisfied(list(point)) for point in row.points()] == oks, method
        if model.num_logical_vars > MOST_VARIABLES:
            continue
        least, lowest, magnitude = exact_least_penalties(model, row.spin)
        rounding = Fraction(PRECISION * magnitude)
        relaxed = method in RELAXATIONS
        assert lowest >= -rounding, (method, c, lowest)
        for point, ok in zip(row.points(), oks):
            pen = least[point]
            if not ok:
                assert pen > rounding, (method, c, point, float(pen))
            elif zero_where_holds and not relaxed:
                assert abs(pen) <= rounding, (method, c, point, float(pen))
    return built


# ---- the reported rows -----------------------------------------------------------------------

SQRT2, THIRD = 1.4142135623730951, 0.3333333333333333


@pytest.mark.parametrize("row, rel, a, methods, zero", [
    # Values 10^9 apart, the target 10^-6 below 10^9: a square of 10^18 whose
    # least violation costs 10^-12.
    (Row("Binary", [1e9, 2e9]), "eq", 999999999.999999, [None], True),
    (Row("Binary", [1e6, 2.5e6]), "eq", 3499999.999999999, [None], True),
    (Row("Ising", [1e6, 2.5e6]), "eq", 3499999.999999999, [None], True),
    (Row("Binary", [1e6, 2.5e6]), "eq", 1e-9, [None], True),
    (Row("Binary", [1.0, 1.0], 0.0), "eq", 1e-9, [None], True),
    # Without a step: the slack counts whole numbers from the bound, which
    # the values between them need not meet.
    (Row("Binary", [SQRT2, THIRD]), "ge", 1e-9, ENCODINGS + RELAXATIONS, False),
    (Row("Ising", [SQRT2, THIRD]), "ge", 1e-9, ENCODINGS, False),
])
def test_the_reported_rows_are_refused_or_sound(row, rel, a, methods, zero):
    check_sound_or_refused(row, rel, a, None, methods, zero)


# On spins 0 is no value of 1e6 s0 + 2.5e6 s1 (it takes +-1.5e6 and +-3.5e6)
# nor of s0 (+-1): a target beside 0 is far from every value, so the row
# holds nowhere and is built, every assignment costing far more than the
# rounding; a target beside a spin value is refused as on bits.
@pytest.mark.parametrize("row, a, built", [
    (Row("Ising", [1e6, 2.5e6]), 1e-9, True),
    (Row("Ising", [1.0], 0.0), 1e-6, True),
    (Row("Ising", [1e6, 2.5e6]), 1499999.999999999, False),
    (Row("Ising", [1e9, 2e9]), 999999999.999999, False),
])
def test_spin_rows_are_refused_beside_a_value_and_built_far_from_all(row, a, built):
    assert check_sound_or_refused(row, "eq", a, None, [None]) == int(built)


# A row refused as unsound names the cost of its least violation and the
# violation itself: in the text of a gap doubles cannot resolve, where its
# gap spans too many violations, else in a text of its own.
@pytest.mark.parametrize("make, cost, distance, text", [
    # The square of the distance: the gap counts in units of 1, the target's
    # distance from the constant being fractional.
    (lambda q: equal_to(1e9 * q[0] + 2e9 * q[1], 999999999.999999), 2.0 ** -40, 2.0 ** -20, "gap"),
    (lambda q: equal_to(1e6 * q[0] + 2.5e6 * q[1], 1e-9), 1e-18, 1e-9, "gap"),
    # Without a step the slack counts from the bound: the value 0 lies 1e-9
    # below it.
    (lambda q: greater_equal(SQRT2 * q[0] + THIRD * q[1], 1e-9, method=F.Unary), 1e-18, 1e-9, "gap"),
    # A gap of 1.7 million violations: refused for the cost alone, 10^-12,
    # which the zero test drops.
    (lambda q: greater_equal(SQRT2 * q[0] + THIRD * q[1], 1e-6, method=F.Binary), 1e-12, 1e-6,
     "from the values its penalty spares"),
])
def test_a_refusal_names_the_cost_of_the_least_violation(make, cost, distance, text):
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
    rounding = r", not more than the \S+ its coefficients can state \(their rounding"
    pattern = (r"squares a gap of \d+ steps of (\S+), more than .* \(it costs (\S+) at its least violation" + rounding
               if text == "gap" else r"costs (\S+) at its least violation, a value (\S+) " + text + rounding)
    with pytest.raises(ValueError, match=pattern) as e:
        make(q)
    groups = re.search(pattern, str(e.value)).groups()
    shown_distance, shown_cost = groups if text == "gap" else groups[::-1]
    assert float(shown_cost) == pytest.approx(cost, rel=1e-9)
    assert float(shown_distance) == pytest.approx(distance, rel=1e-9)


# ---- bounds a millionth or a billionth past a value --------------------------------------------

ROWS = [
    Row("Binary", [SQRT2, THIRD, 3.0 ** 0.5]),
    Row("Ising", [SQRT2, THIRD, 3.0 ** 0.5]),
    Row("Binary", [1e6, 3e6, 7e6]),
    Row("Ising", [1e6, 3e6, 7e6]),
    Row("Binary", [1234567.0, 7654321.0]),
    Row("Ising", [1234567.0, 7654321.0], 5e6),
]


def past_cases():
    """A value inside each row's range, and bounds `off` past it so that the
    value itself violates: a target beside it, a lower bound above it, an
    upper bound below it, a clamp's end on either side (its other end
    halfway between two values)."""
    cases = []
    for row in ROWS:
        values = [float(v) for v in row.values()]
        v = values[len(values) // 2]
        high, low = (values[-1] + values[-2]) / 2, (values[0] + values[1]) / 2
        for off in (1e-6, 1e-9):
            above, below = float(Fraction(v) + Fraction(off)), float(Fraction(v) - Fraction(off))
            cases += [(row, "eq", above, None), (row, "eq", below, None), (row, "ge", above, None),
                      (row, "le", below, None), (row, "clamp", above, high), (row, "clamp", low, below)]
    return cases


@pytest.mark.parametrize("row, rel, a, b", past_cases())
def test_bounds_just_past_a_value_are_refused_or_sound(row, rel, a, b):
    stepless = any(c != math.floor(c) for c in row.coefficients)
    methods = [None] if rel == "eq" else (F.Unary, F.Binary, F.Default) + (
        RELAXATIONS if row.kind == "Binary" and rel != "clamp" else ())
    check_sound_or_refused(row, rel, a, b, methods, zero_where_holds=not stepless)


# ---- ordinary rows keep being built ------------------------------------------------------------

@pytest.mark.parametrize("row, rel, a, b", [
    (Row("Binary", [1e6, 3e6, 7e6]), "le", 4e6, None),
    (Row("Ising", [1e6, 3e6, 7e6]), "ge", 1e6, None),
    (Row("Binary", [1234567.0, 7654321.0]), "eq", 7654321.0, None),
    (Row("Binary", [SQRT2, THIRD, 3.0 ** 0.5]), "ge", 1.5, None),
    (Row("Binary", [SQRT2, THIRD, 3.0 ** 0.5]), "clamp", 0.3, 2.0),
    (Row("Ising", [SQRT2, THIRD]), "le", 0.5, None),
    (Row("Binary", [1e9, 2e9]), "eq", 1e9, None),
    (Row("Binary", [0.01, 0.02, 0.05]), "clamp", 0.02, 0.06),
])
def test_rows_with_violations_far_from_rounding_are_built_and_sound(row, rel, a, b):
    stepless = any(c != math.floor(c) and c * 100 != math.floor(c * 100) for c in row.coefficients)
    methods = [None] if rel == "eq" else ENCODINGS + (RELAXATIONS if row.kind == "Binary" and rel != "clamp" else ())
    assert check_sound_or_refused(row, rel, a, b, methods, zero_where_holds=not stepless) == len(methods)

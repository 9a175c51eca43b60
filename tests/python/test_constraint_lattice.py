"""Constraints of real polynomials whose coefficients are decimal fractions
(tenths, quarters, cents), decided in whole steps of their value lattice.
The reference is exact: every coefficient, constant and bound is a decimal
written as text, read by fractions.Fraction, and handed to the module as the
float a user would type. Bounds at the least and greatest values are
accepted, large constants cost no precision, is_satisfied is exact, a
penalty is 0 on every satisfying assignment and at least about the step
squared on every violating one (ancillary variables minimised out), and a
penalty doubles cannot resolve is refused."""

import itertools
import random
import re
from fractions import Fraction

import pytest

import ostrel
from constraint_support import least_penalties
from ostrel import InequalityFormulation as F
from ostrel.constraint import clamp, equal_to, greater_equal, less_equal, one_hot, penalty

ENCODINGS = (F.Unary, F.Binary, F.InverseBinary, F.Linear, F.InverseLinear, F.Default)
RELAXATIONS = (F.Relaxation, F.RelaxationLinear, F.RelaxationQuadra)
EPS = 2.0 ** -52


class Decimal:
    """A polynomial given by decimal texts: terms {monomial: "0.01"} and a
    constant, on binary or spin variables."""

    def __init__(self, kind, terms, constant="0"):
        self.kind, self.spin = kind, kind == "Ising"
        self.terms = {m: Fraction(c) for m, c in terms.items()}
        self.constant = Fraction(constant)
        self.n = 1 + max(i for m in terms for i in m)

    def poly(self):
        """The polynomial as a user builds it: float coefficients times
        variables, then the constant."""
        x = ostrel.gen_symbols(getattr(ostrel, self.kind + "Poly"), self.n)
        p = getattr(ostrel, self.kind + "Poly")()
        for m, c in self.terms.items():
            t = float(c)
            for i in m:
                t = t * x[i]
            p = p + t
        return p + float(self.constant)

    def value(self, a):
        """The exact value at an assignment (a dict from index to value)."""
        v = self.constant
        for m, c in self.terms.items():
            prod = 1
            for i in m:
                prod *= a[i]
            v += c * prod
        return v

    def assignments(self):
        levels = (-1, 1) if self.spin else (0, 1)
        for values in itertools.product(levels, repeat=self.n):
            yield dict(enumerate(values))

    def step(self):
        """The step g: the largest decimal of which every coefficient is a
        whole multiple."""
        den = 1
        for c in self.terms.values():
            den = den * c.denominator // _gcd(den, c.denominator)
        g = 0
        for c in self.terms.values():
            g = _gcd(g, abs(int(c * den)))
        return Fraction(g, den)

    def left_magnitude(self):
        return sum(abs(c) for c in self.terms.values())

    def summed_magnitude(self):
        """The magnitude of the numbers the polynomial's coefficients were
        summed from, against which their rounding is measured."""
        return self.left_magnitude()

    def least(self):
        if self.spin:
            return self.constant - self.left_magnitude()
        return self.constant + sum(c for c in self.terms.values() if c < 0)

    def greatest(self):
        if self.spin:
            return self.constant + self.left_magnitude()
        return self.constant + sum(c for c in self.terms.values() if c > 0)


def _gcd(a, b):
    while b:
        a, b = b, a % b
    return a


def holds(rel, v, a, b=None):
    return {"le": v <= a, "ge": v >= a, "lt": v < a, "gt": v > a, "eq": v == a, "clamp": b is not None and a <= v <= b}[rel]


def build(p, rel, a, b, method):
    if rel == "le":
        return less_equal(p, float(a), method=method)
    if rel == "ge":
        return greater_equal(p, float(a), method=method)
    if rel == "eq":
        return equal_to(p, float(a))
    if rel == "one_hot":
        return one_hot(p)
    return clamp(p, float(a), float(b), method=method)


def check(d, c, rel, a, b=None, relaxed=False, tests_only=False, most_vars=20):
    """is_satisfied and the model's check_constraints exact at every
    assignment; unless `tests_only` (a penalty given as the polynomial), by
    brute force over the model's variables (at most `most_vars` of them) the
    least penalty is 0 (to the rounding of its terms) where the condition
    holds and at least half the step squared (or half the step, the cost of
    a linear penalty, when that is less) where it does not (a relaxation:
    never 0 where it does not)."""
    model = getattr(ostrel, d.kind + "QuadraticModel")(getattr(ostrel, d.kind + "Poly")(), c)
    for assignment in d.assignments():
        expected = holds(rel, d.value(assignment), a, b)
        assert c.is_satisfied(assignment) == expected, (c, assignment)
        assert [ok for _, ok in model.check_constraints(assignment)] == [expected], (c, assignment)
    if tests_only or model.num_logical_vars > most_vars:
        return
    _, least = least_penalties(model, d.spin)
    scale = float(2 * d.summed_magnitude() + 1) ** 2
    # A violation costs a step squared, or a step where the penalty is linear (a bound at an extreme).
    g = float(d.step())
    g2 = min(g * g, g)
    for assignment, pen in least.values():
        if holds(rel, d.value(assignment), a, b):
            if not relaxed:
                assert abs(pen) <= 64 * EPS * scale, (c, assignment, pen)
        else:
            assert pen >= (1e-12 if relaxed else g2 / 2), (c, assignment, pen)


# ---- the reported examples -------------------------------------------------------------------

BINARY = "Binary"
ISING = "Ising"

EXAMPLES = [
    (Decimal(BINARY, {(0,): "0.7", (1,): "0.1"}), "ge", "0.8", None),
    (Decimal(BINARY, {(0,): "19.99", (1,): "5.67"}), "eq", "25.66", None),
    (Decimal(BINARY, {(0,): "-0.02"}, "0.05"), "le", "0.03", None),
    (Decimal(BINARY, {(0,): "-0.01", (1,): "0.02"}, "4000000"), "le", "4000000", None),
    (Decimal(ISING, {(0,): "-0.01", (1,): "0.02", (2,): "0.05"}, "123456789"), "le", "123456788.94", None),
    # Resolvable: 1.2 million steps.
    (Decimal(BINARY, {(0,): "12345.67", (1,): "0.01", (2,): "0.02"}), "ge", "12345.68", None),
    (Decimal(BINARY, {(0,): "1234.56", (1,): "0.01", (2,): "-1234.55"}), "clamp", "0", "0.02"),
]


@pytest.mark.parametrize("d, rel, a, b", EXAMPLES)
def test_the_examples_decide_in_whole_steps(d, rel, a, b):
    a, b = Fraction(a), None if b is None else Fraction(b)
    for method in ENCODINGS if rel != "eq" else (None,):
        check(d, build(d.poly(), rel, a, b, method), rel, a, b)


# ---- prices of many digits ------------------------------------------------------------------
# A double near 10^6 and above lies within 1e-12 of itself of many fractions; the one it is read
# as is the one it is the rounding of, so the number typed is the number decided.

PRICES = ["959093.6521", "48259896365.9", "851006262.3007", "301069537001.6321", "8000000000.02", "123456.7891"]


@pytest.mark.parametrize("kind", [BINARY, ISING])
@pytest.mark.parametrize("price", PRICES)
def test_a_price_of_many_digits_equals_itself_alone_doubled_and_in_clamps(kind, price):
    c = Fraction(price)
    alone = Decimal(kind, {(0,): price})
    a = c if kind == BINARY else -c  # a value each kind takes
    assert penalty(alone.poly(), eq=float(c)).is_satisfied({0: 1})
    assert not penalty(alone.poly(), lt=float(c)).is_satisfied({0: 1})
    for rel in ("eq", "ge", "le"):
        check(alone, build(alone.poly(), rel, c, None, F.Default), rel, c)
    check(alone, build(alone.poly(), "clamp", a, a, F.Default), "clamp", a, a)
    doubled = Decimal(kind, {(0,): price, (1,): price})
    for v in sorted({doubled.value(x) for x in doubled.assignments()}):
        check(doubled, penalty(doubled.poly(), eq=float(v)), "eq", v, tests_only=True)
        check(doubled, build(doubled.poly(), "eq", v, None, None), "eq", v)
        check(doubled, build(doubled.poly(), "clamp", v, v, F.Default), "clamp", v, v)
    tripled = Decimal(kind, {(0,): price, (1,): price, (2,): price})
    two = 2 * c if kind == BINARY else c  # two of three variables up
    check(tripled, build(tripled.poly(), "clamp", two, two, F.Default), "clamp", two, two, tests_only=True)


def test_random_prices_are_decided_at_their_own_values():
    rng = random.Random(80)
    for _ in range(200):
        digits, decimals = rng.randint(5, 14), rng.randint(1, 4)
        price = f"{rng.randrange(10 ** (digits - 1), 10 ** digits)}.{rng.randrange(10 ** decimals):0{decimals}d}"
        for kind in (BINARY, ISING):
            d = Decimal(kind, {(0,): price, (1,): price})
            for v in {d.value(x) for x in d.assignments()}:
                check(d, penalty(d.poly(), eq=float(v)), "eq", v, tests_only=True)


def test_a_product_of_prices_is_decided_at_its_exact_value():
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 1)
    t = 8847.03 * x[0] - 2.38
    p = t * t - 8844.16 * x[0] * x[0]
    v = Fraction("8847.03") ** 2 - 2 * Fraction("8847.03") * Fraction("2.38") - Fraction("8844.16") + Fraction("2.38") ** 2
    assert v == Fraction("78218989.4625") and p.decode([1]) == float(v)
    assert less_equal(p, float(v)).is_satisfied([1])
    assert less_equal(p, float(v)).is_satisfied([0])  # 5.6644 <= v as well
    pinned = clamp(p, float(v), float(v))
    assert pinned.is_satisfied([1]) and not pinned.is_satisfied([0])
    assert equal_to(p, float(v)).is_satisfied([1])


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("d, rel, a", [
    (Decimal(BINARY, {(0,): "0.01", (1,): "-1234567.88"}), "eq", "-1234567.87"),
    (Decimal(BINARY, {(0,): "0.01", (1,): "0.02"}, "10000000"), "gt", "10000000.01"),
    (Decimal(BINARY, {(0,): "-0.03", (1,): "-0.03"}, "4000000"), "le", "3999999.94"),
    (Decimal(BINARY, {(0,): "0.25", (1,): "0.5"}), "lt", "0.75"),
    (Decimal(BINARY, {(0,): "0.25"}, "0.3"), "eq", "0.55"),
    (Decimal(ISING, {(0,): "0.1", (1,): "0.2"}, "0.05"), "ge", "0.35"),
    (Decimal(ISING, {(0,): "0.01", (1,): "0.02"}, "987654321"), "lt", "987654321.03"),
])
def test_penalty_conditions_test_on_the_lattice(d, rel, a):
    a = Fraction(a)
    c = penalty(d.poly(), **{rel: float(a)})
    model = getattr(ostrel, d.kind + "QuadraticModel")(getattr(ostrel, d.kind + "Poly")(), c)
    for assignment in d.assignments():
        expected = holds(rel, d.value(assignment), a)
        assert c.is_satisfied(assignment) == expected, assignment
        assert [ok for _, ok in model.check_constraints(assignment)] == [expected], assignment
    assert any(c.is_satisfied(a_) for a_ in d.assignments())


# ---- bounds at the least and greatest values -----------------------------------------------

EXTREMES = [
    Decimal(BINARY, {(0,): "0.7", (1,): "0.1"}),
    Decimal(BINARY, {(0,): "0.1", (1,): "0.2", (2,): "-0.3"}, "0.05"),
    Decimal(BINARY, {(0,): "19.99", (1,): "5.67", (2,): "-0.01"}),
    Decimal(BINARY, {(0, 1): "0.3", (2,): "0.6"}, "-0.1"),
    Decimal(ISING, {(0,): "0.1", (1,): "0.2"}, "0.05"),
    Decimal(ISING, {(0,): "0.7", (1,): "0.1", (2,): "-0.3"}),
    Decimal(ISING, {(0,): "19.99", (1,): "5.67"}, "0.01"),
]


@pytest.mark.parametrize("d", EXTREMES)
def test_bounds_at_the_extremes_are_accepted(d):
    p, lo, hi = d.poly(), d.least(), d.greatest()
    # The bounds as a user writes them, from decimals: never the rounded sums.
    cases = [("le", lo, None), ("ge", hi, None), ("le", hi, None), ("ge", lo, None), ("eq", lo, None),
             ("eq", hi, None), ("clamp", lo, hi), ("clamp", lo, lo), ("clamp", hi, hi)]
    for rel, a, b in cases:
        for method in (ENCODINGS + (RELAXATIONS if not d.spin and rel in ("le", "ge") else ())
                       if rel != "eq" else (None,)):
            c = build(p, rel, a, b, method)
            check(d, c, rel, a, b, relaxed=method in RELAXATIONS)


@pytest.mark.parametrize("d, rel, a, b", [
    (Decimal(BINARY, {(0,): "0.7", (1,): "0.1"}), "ge", "0.8000000001", None),
    (Decimal(BINARY, {(0,): "0.7", (1,): "0.1"}), "le", "-0.0000000001", None),
    (Decimal(BINARY, {(0,): "19.99", (1,): "5.67"}), "eq", "25.6600000001", None),
    (Decimal(ISING, {(0,): "0.1", (1,): "0.2"}, "0.05"), "clamp", "0.3500000001", "1"),
])
def test_bounds_past_the_extremes_are_refused(d, rel, a, b):
    with pytest.raises(ValueError, match="expected"):
        build(d.poly(), rel, Fraction(a), None if b is None else Fraction(b), F.Default)


def test_a_range_between_two_values_is_refused_with_numbers_told_apart():
    d = Decimal(BINARY, {(0,): "0.25", (1,): "0.5"})
    with pytest.raises(ValueError, match=r"^the admissible range \[0.3, 0.3000000001\] holds no value the "
                                         r"polynomial takes \(0 plus a whole multiple of 0.25\)$"):
        clamp(d.poly(), 0.3, 0.3000000001)
    # Within a few units in the last place of a value: that value.
    assert clamp(d.poly(), 0.25 * (1 + 2 * EPS), 0.5).is_satisfied([1, 0])


# ---- large constants -------------------------------------------------------------------------

LARGE = []
for constant in ("1000000", "10000000", "123456789", "1000000000", "-987654321.5"):
    LARGE += [
        (Decimal(BINARY, {(0,): "-0.01", (1,): "0.02", (2,): "0.05"}, constant), "le", "0.01"),
        (Decimal(BINARY, {(0,): "-0.01", (1,): "0.02", (2,): "0.05"}, constant), "ge", "0.02"),
        (Decimal(BINARY, {(0,): "0.25", (1,): "-0.75", (2,): "0.5"}, constant), "clamp", ("-0.5", "0.25")),
        (Decimal(ISING, {(0,): "0.01", (1,): "-0.02", (2,): "0.03"}, constant), "ge", "-0.02"),
        (Decimal(ISING, {(0,): "0.25", (1,): "0.75"}, constant), "le", "0.5"),
        (Decimal(BINARY, {(0,): "0.01", (1,): "0.03"}, constant), "eq", "0.04"),
    ]


@pytest.mark.parametrize("d, rel, offset", LARGE)
def test_large_constants_cost_no_precision(d, rel, offset):
    """Bounds given as the constant plus an offset, as one decimal."""
    a, b = (offset, None) if rel != "clamp" else offset
    a = d.constant + Fraction(a)
    b = None if b is None else d.constant + Fraction(b)
    for method in ENCODINGS if rel != "eq" else (None,):
        check(d, build(d.poly(), rel, a, b, method), rel, a, b)


# ---- what doubles cannot resolve -------------------------------------------------------------

@pytest.mark.parametrize("d, rel, a, steps", [
    (Decimal(BINARY, {(0,): "123456789", (1,): "1"}), "ge", "123456790", "246913580"),
    # The nearest value below the bound is 10000000, two cents from it.
    (Decimal(BINARY, {(0,): "9999999.99", (1,): "0.01", (2,): "0.03"}), "ge", "10000000.02", "1000000003"),
    (Decimal(BINARY, {(0,): "0.01", (1,): "-1234567.88"}), "eq", "-1234567.87", "246913576"),
    # A target between two values: the least violation is its distance to
    # the nearer one (0.5 from 0.5, 0.7 from 0.3), on spins as on binary
    # variables, as with a whole constant.
    (Decimal(ISING, {(0,): "100000000", (1,): "100000000"}, "0.5"), "eq", "1", "400000001"),
    (Decimal(BINARY, {(0,): "100000000", (1,): "100000000"}, "0.5"), "eq", "1", "400000001"),
    (Decimal(ISING, {(0,): "100000000", (1,): "100000000"}, "1"), "eq", "2", "200000001"),
    (Decimal(ISING, {(0,): "2000000000", (1,): "2000000000"}, "0.3"), "one_hot", "1", "5714285715"),
    (Decimal(BINARY, {(0,): "2000000000", (1,): "2000000000"}, "0.3"), "one_hot", "1", "5714285715"),
])
def test_penalties_doubles_cannot_resolve_are_refused(d, rel, a, steps):
    with pytest.raises(ValueError, match=r"squares a gap of (\d+) steps of .*a coarser step .*, a narrower range or "
                                         r"smaller values need fewer") as e:
        for method in ENCODINGS if rel not in ("eq", "one_hot") else (None,):
            build(d.poly(), rel, Fraction(a), None, method)
    if steps is not None:
        # Counted on the penalty as built, whose coefficients are doubles:
        # the count is the exact one to their rounding.
        counted = int(re.search(r"a gap of (\d+) steps", str(e.value)).group(1))
        assert abs(counted - int(steps)) <= 1e-6 * int(steps), str(e.value)


# A squared penalty whose least violation costs no more than its
# coefficients can state (their rounding, and a coefficient of magnitude
# 1e-10 or less is not kept) is refused: its violation could cost nothing, or
# less than nothing.
@pytest.mark.parametrize("d, a, cost", [
    (Decimal(BINARY, {(0,): "0.01"}), "0.00999999", "1e-16"),  # 1e-8 below the value 0.01
    (Decimal(BINARY, {(0,): "0.01"}), "0.00000001", "1e-16"),  # 1e-8 beside the value 0
    (Decimal(ISING, {(0,): "0.01"}), "0.00999999", "1e-16"),
    (Decimal(BINARY, {(0,): "1"}), "0.000001", "1e-12"),  # whole values
    (Decimal(ISING, {(0,): "1", (1,): "1"}), "0.000003", "9e-12"),
    (Decimal(BINARY, {(0,): "0.5", (1,): "0.25"}, "3"), "3.249995", "2.5e-11"),
])
def test_penalties_whose_least_violation_cannot_be_stated_are_refused(d, a, cost):
    with pytest.raises(ValueError, match=r'^the penalty of the constraint ".* == .*" costs (\S+) at its least '
                                         r"violation, a value \S+ from the target, not more than the \S+ its "
                                         r"coefficients can state \(their rounding, a few units in the last place of "
                                         r"their magnitudes added up, and a coefficient of magnitude 1e-10 or less is "
                                         r"not kept\); a target farther from the polynomial's values or larger "
                                         r"coefficients cost more$") as e:
        equal_to(d.poly(), float(Fraction(a)))
    shown = re.search(r"costs (\S+) at", str(e.value)).group(1)
    assert float(shown) == pytest.approx(float(cost), rel=1e-6)


def sign_cases(seed, count):
    """Random small rows of decimal coefficients (whole numbers, halves,
    tenths, cents) on both kinds, with bounds on, near and between their
    values: a value, then that value moved by nothing, by a billionth to a
    ten-thousandth, or by half a step."""
    rng = random.Random(seed)
    cases = []
    for _ in range(count):
        kind = rng.choice([BINARY, ISING])
        step = Fraction(rng.choice(["1", "0.5", "0.1", "0.01", "0.25"]))
        n = rng.randint(1, 3)
        terms = {(i,): str(step * rng.choice([-1, 1]) * rng.randint(1, 12)) for i in range(n)}
        d = Decimal(kind, terms, str(step * rng.randint(-20, 20)))
        values = sorted({d.value(x) for x in d.assignments()})
        offsets = [0, Fraction("1e-9"), Fraction("1e-8"), Fraction("1e-6"), Fraction("1e-4"), step / 2]
        moved = lambda: rng.choice(values) + rng.choice([-1, 1]) * rng.choice(offsets)
        rel = rng.choice(["eq", "le", "ge", "clamp"])
        a = moved()
        b = None
        if rel == "clamp":
            a, b = sorted((a, moved()))
        cases.append((d, rel, a, b))
    return cases


# Every penalty built is never below zero and zero exactly where its
# condition holds (to the rounding of its terms); a penalty that cannot be
# so is refused with a ValueError.
@pytest.mark.parametrize("d, rel, a, b", sign_cases(75, 150))
def test_penalties_are_never_below_zero_and_positive_exactly_at_violations(d, rel, a, b):
    scale = float(2 * d.summed_magnitude() + abs(a) + 1) ** 2
    for method in (F.Unary, F.Binary, F.Default) if rel != "eq" else (None,):
        try:
            c = build(d.poly(), rel, a, b, method)
        except ValueError:
            return
        model = getattr(ostrel, d.kind + "QuadraticModel")(getattr(ostrel, d.kind + "Poly")(), c)
        if model.num_logical_vars > 16:
            continue
        _, least = least_penalties(model, d.spin)
        for assignment, pen in least.values():
            if holds(rel, d.value(assignment), a, b):
                assert abs(pen) <= 64 * EPS * scale, (c, assignment, pen)
            else:
                assert pen > 64 * EPS * scale, (c, assignment, pen)


# The least violation is the nearest value the row rejects, not the step or
# multiple next to the bound, which the polynomial need not take: these rows,
# refused when a step was weighed, are built, and so is an equality no value
# meets whose values lie far enough from the target (no subset of the
# weights sums to 1.00: 0.99 and 1.01 lie 0.009999 from 0.999999).
@pytest.mark.parametrize("d, rel, a", [
    (Decimal(ISING, {(0,): "0.01", (1,): "300000"}), "le", "-299999.99"),
    (Decimal(BINARY, {(0,): "100000001", (1,): "100000000"}), "eq", "200000001"),
    (Decimal(BINARY, {(0,): "0.18", (1,): "0.13", (2,): "0.37", (3,): "0.11", (4,): "0.33"}), "eq", "0.999999"),
    (Decimal(ISING, {(0,): "0.18", (1,): "0.13", (2,): "0.37", (3,): "0.11", (4,): "0.33"}), "eq", "0.359999"),
])
def test_rows_whose_rejected_values_lie_far_from_the_bound_are_built(d, rel, a):
    for method in ENCODINGS if rel != "eq" else (None,):
        check(d, build(d.poly(), rel, Fraction(a), None, method), rel, Fraction(a))


def test_whole_coefficients_with_far_apart_values_are_resolved():
    # Values 10^9 apart: a violation costs far more than the rounding.
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
    c = less_equal(10**9 * (x[0] + x[1]), 1500000000, method=F.Binary)
    assert [c.is_satisfied(list(a)) for a in itertools.product((0, 1), repeat=2)] == [True, True, True, False]


# Whole coefficients of 2^52 and more have no exact step, yet their values lie
# a common factor apart (2^60, 10^39 as a double), so an equality's squared
# penalty is resolved: exactly 0 on the satisfying points, the gap's square
# (to rounding) elsewhere.
@pytest.mark.parametrize("kind, scale, target", [
    (ostrel.BinaryPoly, 2**60, 2**60),
    (ostrel.BinaryPoly, 1e39, 1e39),
    (ostrel.IsingPoly, 2**60, 0),
    (ostrel.IsingPoly, 3 * 2**70, 6 * 2**70),
])
def test_whole_coefficients_beyond_the_exact_step_are_resolved(kind, scale, target):
    v = ostrel.gen_symbols(kind, 2)
    c = equal_to(scale * v[0] + scale * v[1], target)
    points = (0, 1) if kind is ostrel.BinaryPoly else (-1, 1)
    for a in itertools.product(points, repeat=2):
        gap = Fraction(scale) * sum(a) - Fraction(target)
        assert c.is_satisfied(list(a)) == (gap == 0)
        value = c.penalty.decode(list(a))
        assert value == 0 if gap == 0 else value == pytest.approx(float(gap * gap), rel=1e-12)


# ---- however the polynomial was built --------------------------------------------------------

@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
def test_equal_polynomials_built_differently_give_the_same_answers():
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    s = ostrel.gen_symbols(ostrel.IsingPoly, 3)
    pairs = [
        ((0.1 + 0.2) * x[0] + 0.7 * x[1], 0.3 * x[0] + 0.7 * x[1]),
        (0.1 * x[0] + 0.1 * x[0] + 0.1 * x[0] - 0.2 * x[2] + 1e6, 0.3 * x[0] - 0.2 * x[2] + 1e6),
        (0.3 * 3 * s[0] + 0.01 * s[1] + 0.07, 0.9 * s[0] + 0.01 * s[1] + 0.07),
    ]
    for one, other in pairs:
        values = sorted({one.decode(list(a)) for a in itertools.product(
            (-1, 1) if isinstance(one, ostrel.IsingPoly) else (0, 1), repeat=3)})
        n = 3
        levels = (-1, 1) if isinstance(one, ostrel.IsingPoly) else (0, 1)
        for bound in values:
            for rel in ("eq", "le", "ge", "lt", "gt"):
                c1, c2 = penalty(one, **{rel: bound}), penalty(other, **{rel: bound})
                for a in itertools.product(levels, repeat=n):
                    assert c1.is_satisfied(list(a)) == c2.is_satisfied(list(a)), (one, other, rel, bound, a)


# ---- constants that carry the rounding of larger sums ----------------------------------------
#
# A polynomial summed from terms much larger than its constant, as a program
# writes it (58.44 (1 - q0) - 70.99 (1 - q1) + 12.75 (1 - q2) has the
# constant 0.20000000000000284), or converted between binary variables and
# spins, which sums a share of every term into the constant: its values are
# still the exact decimals, and every decision takes them as they are.


class Built(Decimal):
    """A Decimal whose polynomial the module builds its own way (`build`), so
    that its constant carries the rounding of that way's sums."""

    def __init__(self, kind, terms, constant, build, text):
        super().__init__(kind, terms, constant)
        self.build, self.text = build, text

    def poly(self):
        return self.build()

    def __repr__(self):
        return self.text


def complement(kind, coefficients):
    """The sum of a_i (1 - x_i), term by term in order."""
    a = [Fraction(c) for c in coefficients]

    def build():
        x = ostrel.gen_symbols(getattr(ostrel, kind + "Poly"), len(a))
        p = getattr(ostrel, kind + "Poly")()
        for i, c in enumerate(a):
            p = p + float(c) * (1 - x[i])
        return p
    return Built(kind, {(i,): -c for i, c in enumerate(a)}, sum(a), build, f"{kind} complement {coefficients}")


def converted(kind, terms, constant="0"):
    """The polynomial of the decimal terms and constant over the other kind's
    variables, converted to `kind` (to_Ising: x = (1 + s) / 2; to_Binary:
    s = 2 x - 1), with its exact expansion."""
    source = "Binary" if kind == ISING else "Ising"
    exact = {(): Fraction(constant)}
    for m, c in terms.items():
        for r in range(len(m) + 1):
            for sub in itertools.combinations(m, r):
                share = Fraction(c) / 2 ** len(m) if kind == ISING else Fraction(c) * 2 ** r * (-1) ** (len(m) - r)
                exact[sub] = exact.get(sub, 0) + share

    def build():
        p = getattr(ostrel, source + "Poly")({m: float(Fraction(c)) for m, c in terms.items()})
        p = p + float(Fraction(constant))
        return p.to_Ising() if kind == ISING else p.to_Binary()
    left = {m: c for m, c in exact.items() if m and c}
    return Built(kind, left, exact[()], build, f"{source} {terms} + {constant} to {kind}")


ROUNDED = [
    complement(BINARY, ["58.44", "-70.99", "12.75"]),
    complement(BINARY, ["-0.7", "-9", "9.6"]),
    complement(ISING, ["7.1", "-1.2", "-5.7"]),
    converted(ISING, {(0,): "0.2", (1,): "40.85", (2,): "-38.35"}),
    converted(ISING, {(0,): "24.3", (1,): "14.2", (2,): "19.1", (0, 1): "-6.8"}, "-24.9"),
    converted(BINARY, {(0,): "14.1", (1,): "5.9", (2,): "-3.2"}, "16.2"),
    converted(BINARY, {(0,): "-20.1", (1,): "-21.5", (2,): "9.2", (0, 1): "2.6"}, "-29.2"),
]


def rounded_cases(d, off=Fraction("1e-9")):
    """(relation, a, b) at every value v the polynomial takes: the value
    itself, a bound a step away, and bounds `off` (1e-9 unless given) off it
    (far beyond the rounding, far within the step), which must not be taken
    for it."""
    values = sorted({d.value(x) for x in d.assignments()})
    g = d.step()
    for v, after in zip(values, values[1:] + [values[-1] + g]):
        yield from [("eq", v, None), ("le", v, None), ("ge", v, None), ("lt", v, None), ("gt", v, None),
                    ("clamp", v, v), ("clamp", v, after), ("le", v - g, None), ("ge", v + g, None),
                    ("eq", v + off, None), ("le", v - off, None), ("ge", v + off, None), ("lt", v + off, None),
                    ("gt", v - off, None), ("clamp", v + off, v + g - off)]


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("d", ROUNDED, ids=repr)
def test_constants_that_carry_rounding_decide_every_assignment_exactly(d):
    """Every form at every value agrees with the exact decimals on every
    assignment: is_satisfied, check_constraints, the penalty's zero set; a
    range is refused only where it holds no value."""
    p = d.poly()
    for rel, a, b in rounded_cases(d):
        if rel in ("lt", "gt"):
            check(d, penalty(p, **{rel: float(a)}), rel, a, tests_only=True)
            continue
        methods = (None,) if rel == "eq" else (F.Default,) + (
            (F.RelaxationLinear, F.RelaxationQuadra) if rel in ("le", "ge") and not d.spin else ())
        held = any(holds(rel, d.value(x), a, b) for x in d.assignments())
        for method in methods:
            try:
                c = build(p, rel, a, b, method)
            except ValueError as e:
                assert not held, (rel, a, b, method, e)
                continue
            # An equality between two values holds nowhere, and its squared
            # gap is as small as the distance to the nearest value.
            check(d, c, rel, a, b, relaxed=method in RELAXATIONS, tests_only=rel == "eq" and not held, most_vars=16)


@pytest.mark.parametrize("kind", [BINARY, ISING])
def test_a_long_sum_keeps_its_values_on_the_lattice(kind):
    """0.1 (1 - x_0) + ... + 0.1 (1 - x_99): a hundred sums of 0.1 make the
    constant 9.99999999999998, more units of its magnitude off 10 than a
    sum of a few terms rounds by. Its values are the multiples of 0.1 (0.2
    on spins) from 0 to 10 (20), taken where the first k terms are not 0."""
    n = 100
    d = complement(kind, ["0.1"] * n)
    p = d.poly()
    nonzero, zero = (-1, 1) if d.spin else (0, 1)
    assignments = [[nonzero] * k + [zero] * (n - k) for k in range(n + 1)]
    model_of = getattr(ostrel, kind + "QuadraticModel")
    g = 2 * d.step() if d.spin else d.step()
    for rel, a, b in [("eq", d.least(), None), ("le", d.least(), None), ("ge", d.greatest(), None),
                      ("eq", d.greatest(), None), ("clamp", d.least(), d.least() + g), ("le", 19 * g, None),
                      ("ge", 19 * g, None), ("clamp", 19 * g, 19 * g), ("le", d.least() + g, None)]:
        c = build(p, rel, a, b, None if rel == "eq" else F.Default)
        model = model_of(getattr(ostrel, kind + "Poly")(), c)
        for x in assignments:
            expected = holds(rel, d.value(dict(enumerate(x))), a, b)
            assert c.is_satisfied(x) == expected, (c, x.count(nonzero))
            assert [ok for _, ok in model.check_constraints(x)] == [expected], (c, x.count(nonzero))
            if rel == "eq" or (rel == "clamp" and a == b):
                # No slack: the published penalty is 0 (to the rounding of
                # its sums) where it holds, at least half a step squared
                # where it does not.
                pen = c.penalty.decode(x)
                assert abs(pen) <= 1e-9 if expected else pen >= float(g) ** 2 / 2, (c, x.count(nonzero), pen)


# ---- like terms that cancel ------------------------------------------------------------------
#
# Revenue minus cost per item, as a program writes it: r (1 - x) - c (1 - x)
# leaves a coefficient and a constant much smaller than the numbers that met
# (81.93 (1 - q0) - 80.50 (1 - q0) has the coefficient -1.4300000000000068),
# so the rounding they carry is that of the cancelled magnitudes, not of what
# is left.


def cancelling(kind, items, extra=None, constant="0"):
    """sum over items (price, cost) of price (1 - v_i) - cost (1 - v_i), then
    the extra terms {i: coefficient} times v_i, then the constant."""
    extra = extra or {}
    n = len(items) + len(extra)
    exact = {}
    for i, (price, cost) in enumerate(items):
        exact[(i,)] = -(Fraction(price) - Fraction(cost))
    for i, c in extra.items():
        exact[(i,)] = exact.get((i,), 0) + Fraction(c)
    total = Fraction(constant) + sum(Fraction(p) - Fraction(c) for p, c in items)

    def build():
        v = ostrel.gen_symbols(getattr(ostrel, kind + "Poly"), n)
        p = getattr(ostrel, kind + "Poly")()
        for i, (price, cost) in enumerate(items):
            p = p + float(price) * (1 - v[i]) - float(cost) * (1 - v[i])
        for i, c in extra.items():
            p = p + float(c) * v[i]
        return p + float(constant)
    text = f"{kind} revenue {items} + {extra} + {constant}"
    d = Built(kind, {m: c for m, c in exact.items() if c}, total, build, text)
    summed = 2 * sum(abs(Fraction(p)) + abs(Fraction(c)) for p, c in items) + sum(abs(Fraction(c)) for c in extra.values())
    d.summed_magnitude = lambda: summed
    return d


def _revenue_family():
    """The reported forms, and items priced 50 to 100 (then up to 10^5)
    whose costs are up to 3 less, on binary variables and spins."""
    rng = random.Random(7)
    forms = [
        cancelling(BINARY, [("81.93", "80.50")], {1: "1.22"}, "2.80"),
        cancelling(BINARY, [("62.1", "60.9")]),
        cancelling(ISING, [("81.93", "80.50")], {1: "1.22"}, "2.80"),
        cancelling(BINARY, [("100000.01", "99999.99"), ("99999.97", "99998.5")], {2: "0.03"}),
        cancelling(ISING, [("99999.99", "99997.02"), ("50.05", "49.98")], {2: "-0.07"}, "-12.5"),
    ]
    for k in range(7):
        kind = BINARY if k % 2 == 0 else ISING
        items = []
        for _ in range(3):
            scale = 100 if k < 5 else 100000
            price = rng.randint(50 * scale // 100 * 100, scale * 100)
            cost = price - rng.randint(1, 300)
            items.append((f"{price / 100:.2f}", f"{cost / 100:.2f}"))
        forms.append(cancelling(kind, items, constant=f"{rng.randint(-500, 500) / 100:.2f}"))
    return forms


REVENUE = _revenue_family()


def cancelled_cases(d):
    """(relation, a, b) at every value v: the value, a step off, and bounds a
    millionth of a cent (1e-8) off it."""
    off = Fraction("1e-8")
    yield from rounded_cases(d, off)
    for v in sorted({d.value(x) for x in d.assignments()}):
        yield from [("le", v + off, None), ("ge", v - off, None), ("clamp", v - off, v + off)]


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("d", REVENUE, ids=repr)
def test_like_terms_that_cancel_decide_every_assignment_exactly(d):
    """Every relation at every value of the polynomial and a millionth of a
    cent beside it agrees with the exact decimals: is_satisfied,
    check_constraints and the penalty's zero set; a range is refused only
    where it holds no value."""
    p = d.poly()
    for rel, a, b in cancelled_cases(d):
        if rel in ("lt", "gt"):
            check(d, penalty(p, **{rel: float(a)}), rel, a, tests_only=True)
            continue
        held = any(holds(rel, d.value(x), a, b) for x in d.assignments())
        for method in (None,) if rel == "eq" else (F.Default, F.Binary):
            try:
                c = build(p, rel, a, b, method)
            except ValueError as e:
                assert not held, (rel, a, b, method, e)
                continue
            check(d, c, rel, a, b, tests_only=rel == "eq" and not held, most_vars=12)


def test_the_reported_cancellations():
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
    p = 81.93 * (1 - x[0]) - 80.50 * (1 - x[0]) + 1.22 * x[1] + 2.80
    assert less_equal(p, 4.02).is_satisfied([1, 1])
    assert not less_equal(p, 4.01).is_satisfied([1, 1])
    least = less_equal(p, 2.8)
    assert [least.is_satisfied(list(a)) for a in itertools.product((0, 1), repeat=2)] == [False, False, True, False]
    # Satisfied: the penalty is 0 to the rounding of its sums, not a step
    # squared (no slack is needed at the least value).
    assert abs(least.penalty.decode([1, 0])) <= 1e-13
    q = 62.1 * (1 - x[0]) - 60.9 * (1 - x[0])
    for c in (less_equal(q, 0), equal_to(q, 0), clamp(q, 0, 0)):
        assert [c.is_satisfied([v, 0]) for v in (0, 1)] == [False, True]
    r = 95.05 * x[0] + 91.56 * (1 - x[0]) - 91.58
    assert less_equal(r, 3.47).is_satisfied([1, 0])
    assert not less_equal(r, 3.46).is_satisfied([1, 0])


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("kind", [BINARY, ISING])
def test_the_rounding_is_carried_by_products_conversions_and_arrays(kind):
    """Built once, the cancelled form keeps deciding exactly through a
    product with a whole number, a conversion there and back, an array's
    sum and a product with another polynomial."""
    d = cancelling(kind, [("81.93", "80.50")], {1: "1.22"}, "2.80")
    cls = getattr(ostrel, kind + "Poly")
    v = ostrel.gen_symbols(cls, 2)
    p = d.poly()
    there = p.to_Binary() if kind == ISING else p.to_Ising()
    back = there.to_Ising() if kind == ISING else there.to_Binary()
    parts = [81.93 * (1 - v[0]), -80.50 * (1 - v[0]), 1.22 * v[1], cls(2.80)]
    total = getattr(ostrel, kind + "PolyArray")(parts).sum()
    for form, factor in ((p, 1), (back, 1), (total, 1), (3 * p, 3), (p * cls(-2), -2), (p / 4, Fraction(1, 4))):
        for x in d.assignments():
            value = d.value(x) * factor
            for rel, a in (("le", value), ("ge", value), ("eq", value), ("le", value + Fraction("1e-8")),
                           ("ge", value - Fraction("1e-8")), ("lt", value + Fraction("1e-8")),
                           ("gt", value - Fraction("1e-8"))):
                if rel in ("lt", "gt"):
                    c = penalty(form, **{rel: float(a)})
                else:
                    c = equal_to(form, float(a)) if rel == "eq" else build(form, rel, a, None, F.Default)
                for y in d.assignments():
                    assert c.is_satisfied(y) == holds(rel, d.value(y) * factor, a), (form, rel, a, y)



# ---- products of cancelled prices ---------------------------------------------------------

def _factor(v, spec):
    """A factor as a user builds it, and its exact value at an assignment:
    ("cancel", price, cost, i) is price (1 - v_i) - cost (1 - v_i), ("line",
    c, i) is c v_i + 1."""
    if spec[0] == "cancel":
        _, price, cost, i = spec
        exact = Fraction(price) - Fraction(cost)
        return float(price) * (1 - v[i]) - float(cost) * (1 - v[i]), lambda a: exact * (1 - a[i])
    _, c, i = spec
    return float(c) * v[i] + 1, lambda a: Fraction(c) * a[i] + 1


def _in_place(f, g):
    r = f + 0
    r *= g
    return r


def _element_wise(f, g):
    cls = getattr(ostrel, type(f).__name__ + "Array")
    return (cls([f, g]) * cls([g, f]))[0]


def _einsum(f, g):
    cls = getattr(ostrel, type(f).__name__ + "Array")
    return ostrel.einsum("i,i->", cls([f]), cls([g]))


PRODUCT_FORMS = {
    "product": lambda f, g: f * g,
    "in place": _in_place,
    "power": lambda f, g: f ** 2,
    "array": _element_wise,
    "einsum": _einsum,
}

P1 = ("cancel", "10000000.12", "10000000.01", 0)
P2 = ("cancel", "100000043.73", "100000043.72", 0)
PRODUCTS = [(P1, P1, form) for form in PRODUCT_FORMS] + [
    (P2, ("line", c, 1), "product") for c in ("10.01", "1.01", "26.49", "100.01")] + [
    (P2, ("line", "10.01", 1), form) for form in ("in place", "array", "einsum")] + [
    (("line", "0.37", 1), P2, "product")]

RELATIONS = [
    (lambda p, v: equal_to(p, v), lambda x, v: x == v),
    (lambda p, v: penalty(p, eq=v), lambda x, v: x == v),
    (lambda p, v: penalty(p, le=v), lambda x, v: x <= v),
    (lambda p, v: penalty(-p, le=-v), lambda x, v: x >= v),
]
# With slack: on binary variables only (spins draw one slack spin per step
# of these fine lattices).
SLACK_RELATIONS = [
    (lambda p, v: less_equal(p, v, method=F.Binary), lambda x, v: x <= v),
    (lambda p, v: greater_equal(p, v, method=F.Binary), lambda x, v: x >= v),
]


def _decided_as_typed(kind, form, value, n):
    """Every relation at each exact value of the form holds exactly where
    the exact value does (a bound at the least or greatest value built)."""
    points = [list(x) for x in itertools.product((-1, 1) if kind == ISING else (0, 1), repeat=n)]
    exact = [value(dict(enumerate(a))) for a in points]
    for v in sorted(set(exact)):
        for make, rel in RELATIONS + (SLACK_RELATIONS if kind == BINARY else []):
            c = make(form, float(v))
            assert [c.is_satisfied(a) for a in points] == [rel(x, v) for x in exact], (form, v)


@pytest.mark.parametrize("kind", [BINARY, ISING])
@pytest.mark.parametrize("f, g, form", PRODUCTS, ids=lambda x: repr(x))
def test_products_of_cancelled_prices_decide_as_typed(kind, f, g, form):
    """A product carries its factors' rounding times the other's
    coefficients as they are, not as they were before they cancelled:
    0.11 (1 - q0) formed from 10^7 + 0.12 and 10^7 + 0.01 squares to 0.0121
    (1 - q0) within about 1e-9, which its lattice of 0.0001 tells apart."""
    v = ostrel.gen_symbols(getattr(ostrel, kind + "Poly"), 2)
    (pf, xf), (pg, xg) = _factor(v, f), _factor(v, g)
    _decided_as_typed(kind, PRODUCT_FORMS[form](pf, pg), lambda a: xf(a) * xg(a), 2)


@pytest.mark.parametrize("kind", [BINARY, ISING])
def test_random_products_of_decimals_decide_as_typed(kind):
    """Products of cancelled prices and of decimal sums, drawn at random,
    against the exact fractions of the numbers typed."""
    rng = random.Random(75)
    v = ostrel.gen_symbols(getattr(ostrel, kind + "Poly"), 2)
    def cents(n):
        return f"{n // 100}.{n % 100:02d}"

    for _ in range(40):
        price = rng.randrange(10 ** 6, 10 ** 9)
        f = ("cancel", cents(price), cents(price - rng.randrange(1, 30)), 0)
        g = ("line", cents(rng.randrange(1, 10 ** 4)), 1)
        (pf, xf), (pg, xg) = _factor(v, f), _factor(v, g)
        _decided_as_typed(kind, pf * pg, lambda a: xf(a) * xg(a), 2)


# ---- squares expanded without lost partial terms -------------------------------------------

@pytest.mark.parametrize("c, t", [(0.01, 0.00999999), (0.02, 0.0199999995), (0.001, 0.0009999)])
def test_squares_sum_each_key_before_the_zero_test(c, t):
    """(c x - t)^2 has the coefficient c^2 - 2ct for x, whose partial sum
    c (c - t) lies below the zero test: nothing is lost, so neither the
    square nor a penalty of the target is ever below zero."""
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 1)[0]
    d = c * x - t
    exact = (Fraction(c) - Fraction(t)) ** 2
    for square in (d * d, d ** 2, _in_place(d, d)):
        assert square.asdict() == {(0,): c * c - 2 * (c * t), (): t * t}
        # (c - t)^2 to the rounding of terms of about c^2.
        assert 0 < square.decode([1])
        assert abs(Fraction(square.decode([1])) - exact) <= 4 * EPS * (c * c + t * t)
    # A penalty of the target is built, never below zero, or refused as one
    # doubles cannot resolve or whose least violation costs no more than its
    # coefficients can state.
    try:
        p = equal_to(c * x, t).penalty
    except ValueError as e:
        assert "tell a violation" in str(e) or "at its least violation" in str(e)
        return
    assert all(p.decode([a]) > 0 for a in (0, 1))


# ---- bounds decided on the numbers typed ------------------------------------------------------

@pytest.mark.parametrize("scale, constant", [(1e10, "0.5"), (1e11, "0.5"), (1e12, "0.5"), (1e13, "0.5"),
                                             (-1.2e13, "0.25"), (3e12, "-0.75")])
@pytest.mark.parametrize("kind", [BINARY, ISING])
def test_bounds_beside_large_whole_coefficients_are_decided_on_the_numbers_typed(kind, scale, constant):
    """scale v0 + c (on spins scale s0 + |scale| + c, whose values are c and
    2 |scale| + c) carries no rounding beyond c's own: whole numbers times
    whole numbers are exact, so a bound a thousandth or a millionth beside
    the value c is decided as the decimals typed decide it, at every
    assignment, or refused where no value meets it."""
    cls = getattr(ostrel, kind + "Poly")
    v0 = ostrel.gen_symbols(cls, 1)[0]
    spin = kind == ISING
    p = scale * v0 + abs(scale) + float(constant) if spin else scale * v0 + float(constant)
    points = (-1, 1) if spin else (0, 1)
    exact = [Fraction(scale) * a + (abs(Fraction(scale)) if spin else 0) + Fraction(constant) for a in points]
    assert Fraction(constant) in exact
    for off in ("-0.001", "-0.000001", "0", "0.000001", "0.001"):
        bound = Fraction(constant) + Fraction(off)
        for rel, make in (("le", less_equal), ("ge", greater_equal), ("eq", equal_to)):
            try:
                c = make(p, float(bound))
            except ValueError:
                assert not any(holds(rel, x, bound) for x in exact), (rel, off)
                continue
            assert [c.is_satisfied([a]) for a in points] == [holds(rel, x, bound) for x in exact], (rel, off)

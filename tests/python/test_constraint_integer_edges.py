"""Constraints of the integer kinds at the edges of their 32-bit coefficients.

Ranges, bounds, tested values and penalties never wrap: a penalty is built
exactly where its coefficients fit 32 bits, and is an OverflowError naming the
constraint where they do not. Checked by brute force over every assignment
(slack and ancillary variables minimised out) against values computed here
with Python's integers, and against the penalties of the real kinds, which
compute the same forms in floating point."""

import itertools
import math
import random
import re

import pytest

import ostrel
from constraint_support import least_penalties
from ostrel import InequalityFormulation as F, QuadratizationMethod as QM
from ostrel.constraint import clamp, equal_to, greater_equal, less_equal, one_hot

INT32_MAX = 2 ** 31 - 1
ENCODINGS = [F.Unary, F.Binary, F.InverseBinary, F.Linear, F.InverseLinear, F.Default]
RELAXATIONS = [F.Relaxation, F.RelaxationLinear, F.RelaxationQuadra]
REAL_KIND = {"BinaryInt": "Binary", "IsingInt": "Ising"}


def exact_value(terms, assignment):
    total = 0
    for mono, c in terms.items():
        prod = 1
        for i in mono:
            prod *= assignment[i]
        total += c * prod
    return total


def holds(builder, bound, v):
    if builder == "le":
        return v <= bound
    if builder == "ge":
        return v >= bound
    if builder == "clamp":
        return bound[0] <= v <= bound[1]
    return v == (1 if builder == "one_hot" else bound)


def build(poly, builder, bound, formulation):
    if builder == "le":
        return less_equal(poly, bound, method=formulation)
    if builder == "ge":
        return greater_equal(poly, bound, method=formulation)
    if builder == "clamp":
        return clamp(poly, *bound, method=formulation)
    return one_hot(poly) if builder == "one_hot" else equal_to(poly, bound)


def text_of(builder, bound):
    """The condition part of the constraint's text."""
    if builder == "le":
        return f" <= {bound}"
    if builder == "ge":
        return f" >= {bound}"
    if builder == "clamp":
        return f" <= {bound[1]}"
    return f" == {1 if builder == 'one_hot' else bound}"


def model_of(kind, c, method=QM.DEFAULT):
    return getattr(ostrel, kind + "QuadraticModel")(getattr(ostrel, kind + "Poly")(), c, method)


def built(kind, terms, builder, bound, formulation, method=QM.DEFAULT):
    """The model of one constraint, or the OverflowError that refused it
    (checked to name the constraint)."""
    try:
        c = build(getattr(ostrel, kind + "Poly")(terms), builder, bound, formulation)
        return c, model_of(kind, c, method)
    except OverflowError as e:
        assert str(e).startswith('the penalty of the constraint "'), e
        assert text_of(builder, bound) + '" ' in str(e), e
        assert "32-bit range of integer coefficients" in str(e), e
        return None, None


def check_by_brute_force(kind, terms, builder, bound, c, model, relaxed):
    """Never negative; 0 on every satisfying assignment (relaxations: may
    charge one); more than 0 on every violating one; is_satisfied from the
    exact value."""
    pen, least = least_penalties(model, kind.startswith("Ising"))
    assert pen.min() >= 0, f"negative penalty {pen.min()}"
    low = -1 if kind.startswith("Ising") else 0
    for assignment, p in least.values():
        # Variables whose coefficient is 0 are not in the model: any value.
        full = {i: assignment.get(i, low) for i in range(1 + max(i for m in terms for i in m))}
        v = exact_value(terms, full)
        ok = holds(builder, bound, v)
        assert c.is_satisfied(full) == ok, (assignment, v)
        if ok and not relaxed:
            assert p == 0, f"penalty {p} on the satisfying {assignment}"
        if not ok:
            assert p > 0, f"no penalty on the violating {assignment} (value {v})"


# The reproducers of wrapped penalties and tests, and cases whose penalties
# fit only because the arithmetic does not wrap on the way.
EDGE_CASES = [
    ({(0,): 50000, (1,): 50000}, "eq", 50000),
    ({(0,): 50000}, "eq", 25000),  # 50000^2 leaves 32 bits, the penalty 625000000 q-free does not
    ({(0,): 2000000000, (1,): 2000000000}, "le", 0),
    ({(0,): 2000000000, (1,): 2000000000}, "ge", 1),
    ({(0,): 2000000000, (1,): 2000000000}, "le", 2000000000),
    ({(0,): 70000, (1,): 70000, (2,): 3}, "le", 70002),
    ({(0,): 60000, (1,): 60000, (2,): 1}, "clamp", (60000, 60001)),
    ({(0,): 40000, (1,): 40000}, "eq", 0),
    ({(0,): 30000, (1,): 30000, (2,): 2}, "le", 2),  # fits: 2 * 30000^2 < 2^31
    ({(0,): 30000, (1,): -30000, (2,): 3}, "clamp", (-30000, -29998)),
    ({(0,): 23170, (1,): 23170, (2,): 23170}, "one_hot", None),
    ({(0,): INT32_MAX, (1,): INT32_MAX, (2,): 2}, "eq", 0),  # 2^32 wraps to 0
    ({(0,): -2 ** 31, (1,): 1, (): 5}, "ge", -3),  # its negation leaves 32 bits
    ({(0,): -2 ** 31, (1,): -2 ** 31}, "le", -2 ** 31),
    ({(0,): 46340, (): -46340}, "ge", -46340),
    # Squares of quadratic polynomials have terms of degree three and four,
    # which the reduction to degree two multiplies further.
    ({(0, 1): 10000, (2,): 10000}, "eq", 10000),
    ({(0, 1): 20000, (2,): 20000}, "eq", 20000),
    ({(0, 1): 30000, (2,): 30000}, "eq", 30000),  # fits until reduced: 3 * 2 * 30000^2 does not
]


@pytest.mark.parametrize("kind", ["BinaryInt", "IsingInt"])
@pytest.mark.parametrize("terms, builder, bound", EDGE_CASES)
def test_integer_penalties_are_sound_or_refused(kind, terms, builder, bound):
    spin = kind.startswith("Ising")
    try:
        getattr(ostrel, kind + "Poly")(terms)
    except OverflowError:
        pytest.skip("a coefficient beyond 32 bits")
    for formulation in ENCODINGS + RELAXATIONS:
        relaxed = formulation in RELAXATIONS and builder in ("le", "ge")
        for method in ([QM.DEFAULT] if spin else [QM.DEFAULT, QM.SUBSTITUTION]):
            try:
                c, model = built(kind, terms, builder, bound, formulation, method)
            except RuntimeError as e:
                assert spin and relaxed, e  # spins have no relaxations
                break
            except ValueError as e:
                # A bound outside the range, a range that holds no value, or a
                # range too wide for the slack.
                assert "expected" in str(e) or "holds no value" in str(e) or "slack variables" in str(e), e
                break
            if model is not None:
                check_by_brute_force(kind, terms, builder, bound, c, model, relaxed)


def fits(poly):
    return all(abs(c) <= INT32_MAX for c in poly.asdict().values())


def random_cases(seed, count):
    rng = random.Random(seed)
    cases = []
    while len(cases) < count:
        n = rng.randint(1, 3)
        # Magnitudes around the square root of 2^31 (46341), where squares and
        # doubled products of two coefficients cross the 32-bit range.
        terms = {(i,): rng.choice([-1, 1]) * rng.randint(10000, 70000) for i in range(n)}
        terms[()] = rng.randint(-50000, 50000)
        values_ = [exact_value(terms, dict(enumerate(a))) for a in itertools.product((0, 1), repeat=n)]
        lo, hi = min(values_), max(values_)
        builder = rng.choice(["le", "ge", "clamp", "eq"])
        if builder == "clamp":
            a = rng.randint(lo, hi)
            bound = (a, min(hi, a + rng.choice([0, 1, 2, 7, 1000])))
        else:
            bound = rng.choice(values_) + rng.choice([0, 0, 1, -1])
            if not lo <= bound <= hi:
                continue
        # Sums without a common divisor of their coefficients, whose slack
        # counts every whole number of the range (a divisor d counts d times
        # fewer, and builds the Unary slack of ranges d times wider).
        if n > 1 and math.gcd(*(c for m, c in terms.items() if m)) != 1:
            continue
        cases.append((terms, builder, bound))
    return cases


@pytest.mark.parametrize("kind", ["BinaryInt", "IsingInt"])
@pytest.mark.parametrize("terms, builder, bound", random_cases(2026, 60))
def test_integer_penalties_are_exact_where_they_fit(kind, terms, builder, bound):
    """Where the real kind's penalty (the same forms, exact in float64 for
    these sizes) fits 32 bits, the integer kind builds exactly it; where it
    does not, an OverflowError."""
    for formulation in ENCODINGS:
        try:
            real_c = build(getattr(ostrel, REAL_KIND[kind] + "Poly")(terms), builder, bound, formulation)
            real = model_of(REAL_KIND[kind], real_c).logical_model_poly
        except ValueError as e:  # a range too wide for the slack or holding no value: the integer kind says the same
            assert "slack variables" in str(e) or "holds no value" in str(e)
            with pytest.raises(ValueError, match=re.escape(str(e))):
                build(getattr(ostrel, kind + "Poly")(terms), builder, bound, formulation)
            continue
        c, model = built(kind, terms, builder, bound, formulation)
        if fits(real):
            assert model is not None, f"refused although {real} fits"
            assert model.logical_model_poly.asdict() == {k: int(v) for k, v in real.asdict().items()}
        else:
            assert model is None, f"built {model.logical_model_poly} where {real} does not fit"


def test_is_satisfied_takes_the_exact_value():
    q = ostrel.gen_symbols(ostrel.BinaryIntPoly, 3)
    big = 2000000000 * q[0] + 2000000000 * q[1]
    c = less_equal(big, 0)
    assert not c.is_satisfied([1, 0]) and not c.is_satisfied({0: 1, 1: 1}) and c.is_satisfied([0, 0])
    assert not c.is_satisfied(lambda i: 1)
    assert greater_equal(big, 1).is_satisfied([1, 1])  # 4e9
    wraps = INT32_MAX * q[0] + INT32_MAX * q[1] + 2 * q[2]  # 2^32 at all ones
    assert not equal_to(wraps, 0).is_satisfied([1, 1, 1])
    assert not clamp(wraps, 0, 5).is_satisfied([1, 1, 1])
    model = ostrel.BinaryIntQuadraticModel(q[2], less_equal(big, 0))
    assert [ok for _, ok in model.check_constraints({0: 1, 1: 1, 2: 0})] == [False]
    assert [ok for _, ok in model.check_constraints({0: 0, 1: 0, 2: 1})] == [True]
    s = ostrel.gen_symbols(ostrel.IsingIntPoly, 2)
    spins = INT32_MAX * s[0] + INT32_MAX * s[1] + 2  # 2^32 at (1, 1), -2^32 + 4 at (-1, -1)
    assert not ostrel.constraint.penalty(spins, le=0).is_satisfied([1, 1])
    assert ostrel.constraint.penalty(spins, le=0).is_satisfied([-1, -1])
    assert not ostrel.constraint.penalty(spins, eq=0).is_satisfied([1, 1])  # 2^32 wrapped to 0


def test_the_issues_of_wrapping_are_gone():
    q = ostrel.gen_symbols(ostrel.BinaryIntPoly, 2)
    # Built exactly where the penalty fits, though 50000^2 does not (a gap
    # of steps of 1: 25001 shares no divisor with 50000).
    m = ostrel.BinaryIntQuadraticModel(equal_to(50000 * q[0], 25001, "half"))
    assert m.logical_model_poly == ostrel.BinaryIntPoly({(0,): -100000, (): 625050001})
    with pytest.raises(OverflowError, match=r'^the penalty of the constraint "half: 50000 q_0 \+ 50001 q_1 == 50000" '
                                            r'has the coefficient -?\d+, outside the 32-bit range'):
        ostrel.BinaryIntQuadraticModel(equal_to(50000 * q[0] + 50001 * q[1], 50000, "half"))
    # The maximum 4e9 no longer wraps below the bound.
    assert str(greater_equal(2000000000 * q[0] + 2000000000 * q[1], 1)) == "2000000000 q_0 + 2000000000 q_1 >= 1"
    # A penalty published outside a model is refused the same way.
    with pytest.raises(OverflowError, match="the penalty of the constraint"):
        equal_to(50000 * q[0] + 50001 * q[1], 100001).penalty
    # A slack coefficient that does not fit is refused as the constraint is built.
    x = ostrel.gen_symbols(ostrel.BinaryIntPoly, 3)
    with pytest.raises(OverflowError, match=r'^the penalty of the constraint "c: .* <= -1" has the '
                                            r'coefficient 2147483648, outside'):
        less_equal(-2147483647 * x[0] - 2147483646 * x[1] - 2147483647 * x[2], -1, "c", method=F.Binary)
    # Coefficients with a common divisor count the slack in its steps.
    assert less_equal(-2147483647 * x[0] - 2147483647 * x[1] - 2147483647 * x[2], -1, method=F.Binary).is_satisfied(
        [1, 0, 0])


def test_relaxation_reproducer():
    b = ostrel.gen_symbols(ostrel.BinaryIntPoly, 4)
    c = less_equal(b[0] + b[1] + b[2] + 3 * b[3], 2, method=F.RelaxationLinear)
    penalty = ostrel.BinaryIntQuadraticModel(c).logical_model_poly
    assert penalty.decode([1, 1, 1, 0]) > 0  # the value 3 > 2
    assert penalty == b[0] + b[1] + b[2] + 3 * b[3]  # the width 2 divides no coefficient


INT32_MIN = -2 ** 31
HALVES = {(0,): -2 ** 30, (1,): -2 ** 30, (2,): -1}  # least value -2^31 - 1


# Greater-or-equal relaxations of polynomials whose negation, or the negated
# bound, needs 2^31: the penalty they build (None: refused, as it does not
# fit), for the linear and the quadratic relaxation.
NEGATION_CASES = [
    ({(0,): INT32_MIN}, INT32_MIN, {}, {}),  # always satisfied
    ({(0,): INT32_MIN, (): INT32_MAX}, -1, {}, {}),
    # (2^31 q0) / 2^30; in steps of 2^31 q0 and the point 0 (2^31 q0 - 2^29
    # unscaled would not fit).
    ({(0,): INT32_MIN}, -2 ** 30, {(0,): 2}, {(0,): 1}),
    ({(0, 1): INT32_MIN}, -2 ** 30, {(0, 1): 2}, {(0, 1): 1}),
    ({(0,): -1, (): INT32_MIN}, INT32_MIN, {(0,): 1}, {(0,): 1}),  # the greatest value: -p + M
    (HALVES, INT32_MIN, {m: -c for m, c in HALVES.items()}, None),  # -L = 2^31
]


@pytest.mark.parametrize("terms, bound, linear, quadratic", NEGATION_CASES)
def test_greater_equal_relaxations_need_no_32_bit_negation(terms, bound, linear, quadratic):
    q = ostrel.BinaryIntPoly(terms)
    automatic = linear if any(len(m) > 1 for m in terms) else quadratic
    for formulation, want in [(F.RelaxationLinear, linear), (F.RelaxationQuadra, quadratic),
                              (F.Relaxation, automatic)]:
        c = greater_equal(q, bound, "c", method=formulation)
        assert str(c) == f"c: {q} >= {bound}"
        if want is None:
            with pytest.raises(OverflowError, match=re.escape(f'the penalty of the constraint "c: {q} >= {bound}" ')):
                model_of("BinaryInt", c)
            continue
        model = model_of("BinaryInt", c)
        assert model.logical_model_poly == ostrel.BinaryIntPoly(want)
        check_by_brute_force("BinaryInt", terms, "ge", bound, c, model, relaxed=True)
    # Spins have no relaxations, whatever the coefficients.
    with pytest.raises(RuntimeError, match="RelaxationMethod is not implemented for Ising polynomials"):
        greater_equal(ostrel.IsingIntPoly(terms), bound, method=F.Relaxation)


@pytest.mark.parametrize("seed", range(8))
def test_integer_relaxations_never_spare_a_violation(seed):
    rng = random.Random(seed)
    for _ in range(12):
        terms = {(i,): rng.randint(-6, 6) for i in range(4)}
        terms[(0, 1)] = rng.randint(-3, 3)
        terms[()] = rng.randint(-4, 4)
        vals = [exact_value(terms, dict(enumerate(a))) for a in itertools.product((0, 1), repeat=4)]
        builder = rng.choice(["le", "ge"])
        bound = rng.randint(min(vals), max(vals))
        for formulation in RELAXATIONS:
            for method in (QM.DEFAULT, QM.SUBSTITUTION):
                c, model = built("BinaryInt", terms, builder, bound, formulation, method)
                check_by_brute_force("BinaryInt", terms, builder, bound, c, model, relaxed=True)

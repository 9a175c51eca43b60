"""The exactness of numbers in constraints, as properties Hypothesis checks
against exact fractions.

Every reference is exact arithmetic on fractions.Fraction of the doubles
the module receives (exact_programs). A number is typed as a decimal text
(0 to 6 decimals, 4 to 17 significant digits, 1e-4 to 1e14) and handed to
the module as the float a program would pass; programs of the families
exact_programs draws (like terms that cancel beside 1e9 to 1e14 in every
form, coefficients without a step beside large constants through to_Binary
and to_Ising, quadratics at their least value, weights of 1e-10 beside large
constants, prices times whole numbers, products on spins) form the rest.
Whole numbers whose products pass 2^53 are ints. The properties:

- a typed number equals itself in every relation and form: alone, doubled,
  in sums, in products, on spins and in clamps;
- is_satisfied decides at every assignment as the exact values do, wherever
  they lie outside the zone of doubt about the bound (the rounding the
  doubles may carry: 2^-50 of the magnitudes that met, 2^-49 of the bound,
  2e-10 for the allowance's floor and for each coefficient the zero test
  may decide either way), and a value whose nearest double is the bound
  meets a non-strict bound;
- a refusal that says a bound lies past the values, or that a range holds
  none, is true beyond doubt;
- a product whose partial products pass 2^53 is decided at its exact value;
- a penalty is 0 (to its rounding) where its row holds and positive where
  it is violated, its slack minimised out;
- a refusal names the row's exact least violation.

CI runs the profile "ci" (a fixed seed and example count); set
OSTREL_HYPOTHESIS_PROFILE=long to search much further by hand. Inputs in the
region of a fault known and reported are passed over, and their property
reported xfail (exact_programs' known faults)."""

import itertools
import math
import re
from fractions import Fraction

import pytest
from hypothesis import assume, example, given
from hypothesis import strategies as st

import exact_programs as ex
import ostrel
from exact_programs import cases
from ostrel.constraint import clamp, equal_to, greater_equal, less_equal, penalty

pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

KINDS = {"Binary": (ostrel.BinaryPoly, (0, 1)), "Ising": (ostrel.IsingPoly, (-1, 1))}


@st.composite
def typed(draw, least=Fraction(1, 10**4), most=Fraction(10**14), signed=False):
    """A decimal text of 0 to 6 decimals and 4 to 17 significant digits
    within [least, most] in magnitude, as the float a program passes."""
    decimals = draw(st.integers(0, 6))
    digits = draw(st.integers(4, 17))
    mantissa = draw(st.integers(10 ** (digits - 1), 10**digits - 1))
    value = Fraction(mantissa, 10**decimals)
    assume(least <= value <= most)
    if signed and draw(st.booleans()):
        value = -value
    return float(_text(value, decimals))


def _text(value, decimals):
    sign = "-" if value < 0 else ""
    value = abs(value)
    whole, rest = divmod(value.numerator * 10**decimals // value.denominator, 10**decimals)
    return f"{sign}{whole}.{rest:0{decimals}d}" if decimals else f"{sign}{whole}"


def program_of(kind, coefs, constant=0.0):
    """sum c_i v_i + constant, as a user types it."""
    v = "q" if kind == "Binary" else "s"
    source = " + ".join(f"{ex.num(c)}*{v}[{i}]" for i, c in enumerate(coefs))
    return ex.Program("typed", f"{source} + {ex.num(constant)}", len(coefs), (("kind", kind),))


# ---- a typed number equals itself ----------------------------------------------------------

@cases(60)
@given(typed())
@example(6558637.16953)
@example(52692790.320629)
@example(7097060.15429)
# Read on the step 10000000000.0001, 6.5e-6 away: twice it was not the point of 2 c.
@example(10000000000.000093)
def test_a_typed_number_equals_itself_alone_doubled_and_in_clamps(c):
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
    one = c * q[0]
    for rel in ("eq", "le", "ge"):
        assert penalty(one, **{rel: c}).is_satisfied([1]), rel
    for build in (equal_to, less_equal, greater_equal):
        assert build(one, c).is_satisfied([1]), build
    two = c * q[0] + c * q[1]
    for build in (equal_to, less_equal, greater_equal):
        assert build(two, 2 * c).is_satisfied([1, 1]), build
    try:
        r = clamp(two, c, 2 * c)
    except ValueError as e:
        # Without a step the slack counts whole numbers: at most 2^31 - 1.
        assert "too wide for the constraint's slack" in str(e)
    else:
        assert [r.is_satisfied(x) for x in ([0, 0], [1, 0], [0, 1], [1, 1])] == [False, True, True, True]
    # The constraint that holds everywhere costs nothing anywhere.
    le = less_equal(two, 2 * c)
    assert all(le.penalty.decode(list(x)) == 0 for x in itertools.product((0, 1), repeat=2))


@cases(60)
@given(typed())
@example(751746305.933513)
def test_a_typed_number_equals_itself_on_spins(c):
    s = ostrel.gen_symbols(ostrel.IsingPoly, 2)
    two = c * s[0] + c * s[1]
    for build in (equal_to, less_equal, greater_equal):
        assert build(two, -2 * c).is_satisfied([-1, -1]), build
        assert build(two, 2 * c).is_satisfied([1, 1]), build
    assert greater_equal(c * s[0] + c * s[0], -2 * c).is_satisfied([-1])
    # A clamp of its whole range holds everywhere (a narrower one draws a
    # slack spin per unit of its width).
    assert clamp(two, -2 * c, 2 * c).is_satisfied([1, -1])


@cases(60)
@given(typed(), typed(), st.sampled_from(["Binary", "Ising"]))
def test_a_typed_number_equals_itself_in_sums_and_products(c, d, kind):
    cls, levels = KINDS[kind]
    v = ostrel.gen_symbols(cls, 2)
    top = levels[1]
    # A sum of two typed numbers, formed by the program (one rounding).
    p = c * v[0] + d * v[1]
    for rel in ("eq", "le", "ge"):
        assert penalty(p, **{rel: c + d}).is_satisfied([top, top]), rel
    # Built where doubles resolve it (values 1000 apart beside 1e10 do not).
    try:
        assert equal_to(p, c + d).is_satisfied([top, top])
    except ValueError as e:
        assert "squares a gap" in str(e) or "least violation" in str(e)
    # A product of two typed numbers: the polynomial's coefficient is the
    # program's own product of the two doubles.
    product = (c * v[0]) * d
    for rel in ("eq", "le", "ge"):
        assert penalty(product, **{rel: c * d}).is_satisfied([top]), rel


# ---- is_satisfied decides as exact arithmetic does --------------------------------------

@cases(60)
@given(st.sampled_from(["Binary", "Ising"]),
       st.lists(typed(least=Fraction(1, 100), most=Fraction(10**6), signed=True), min_size=1, max_size=5),
       typed(least=Fraction(1, 10**4), most=Fraction(10**14), signed=True),
       st.integers(0, 31), st.sampled_from([0, 1, -1, 7, -7]), st.sampled_from(["eq", "le", "ge", "lt", "gt"]))
def test_is_satisfied_decides_typed_numbers_as_their_exact_values(kind, coefs, constant, pick, nudge, rel):
    program = program_of(kind, coefs, constant)
    values = ex.values_of(program)
    # A bound at one of the values, or a step of the smallest coefficient's
    # last digit beside it.
    r = float(values.exact(pick % len(values.ints)) + nudge * Fraction(1, 10**6))
    row = ex.Row(program, rel, (r,))
    ex.judge(ex.check_decisions(row.constraint(), row.values(), row.condition()), row)


@ex.with_known_faults
@cases(1500)
@ex.with_examples(ex.ISSUE_DECISIONS)
@given(ex.program_rows())
def test_programs_are_decided_as_their_exact_values(row):
    """Every family of programs, every relation: is_satisfied at every
    assignment as the exact values decide, or a refusal that is true."""
    values, condition = row.values(), row.condition()
    try:
        c = row.constraint()
    except (ValueError, MemoryError) as e:
        wrong = ex.wrong_refusal(str(e), condition, values)
        ex.judge([wrong] if wrong else [], row, ex.known_faults(row))
        return
    ex.judge(ex.check_decisions(c, values, condition), row, ex.known_faults(row))


# ---- products past 2^53 -----------------------------------------------------------------

@cases(60)
@given(st.integers(-10**10, 10**10), st.integers(-10**11, 10**11), st.integers(-10**10, 10**10),
       st.integers(-10**11, 10**11), st.sampled_from(["Binary", "Ising"]), st.booleans())
@example(-897947650, 874687978, -897947650, 874687978, "Binary", True)
def test_a_product_past_2_53_is_decided_at_its_exact_value(a, b, c, d, kind, square):
    cls, levels = KINDS[kind]
    v = ostrel.gen_symbols(cls, 2)
    p = (a * v[0] + b) ** 2 if square else (a * v[0] + b) * (c * v[1] + d)
    for x in itertools.product(levels, repeat=2):
        # The bound is the double nearest the exact value (the value itself
        # where a double holds it).
        exact = (a * x[0] + b) ** 2 if square else (a * x[0] + b) * (c * x[1] + d)
        r = float(exact)
        for rel in ("eq", "le", "ge"):
            assert penalty(p, **{rel: r}).is_satisfied(list(x)), (rel, x, exact)


def test_the_reported_products():
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
    assert penalty(12345 * 5676096518381.2 * q[0], eq=70071411519415914).is_satisfied([1])
    p = (909347567.38 * q[0] + 63210094734.5) * (2734087700.89 * q[1] + 82726309249.93)
    exact = (Fraction(909347567.38) + Fraction(63210094734.5)) * (Fraction(2734087700.89) + Fraction(82726309249.93))
    assert penalty(p, eq=float(exact)).is_satisfied([1, 1])


# ---- beside large constants --------------------------------------------------------------

@cases(60)
@given(st.sampled_from(["Binary", "Ising"]),
       st.lists(st.sampled_from([1 / 3, 1 / 7, 2 / 3, math.sqrt(2), 0.16, 0.02, 0.01]), min_size=1, max_size=4),
       typed(least=Fraction(10**5), most=Fraction(10**14), signed=True), st.integers(0, 15),
       st.sampled_from(["eq", "le", "ge"]))
@example("Binary", [0.16, 0.02], 99481551527755.59, 3, "le")
@example("Ising", [0.01, 0.02], -9992430158197.7, 1, "eq")
def test_a_bound_that_is_a_value_is_that_value_beside_a_large_constant(kind, coefs, constant, pick, rel):
    program = program_of(kind, coefs, constant)
    values = ex.values_of(program)
    at = values.points[pick % len(values.points)]
    # The double nearest the exact value at `at`: the bound a program takes
    # from exact arithmetic on the numbers it typed.
    r = float(values.exact(pick % len(values.points)))
    assert penalty(values.twin.poly, **{rel: r}).is_satisfied(list(at))
    built = {"eq": equal_to, "le": less_equal, "ge": greater_equal}[rel]
    try:
        row = built(values.twin.poly, r)
    except ValueError as e:
        # Refused only as one doubles cannot resolve (or one whose slack
        # spins, one a step, would be too many), never moved.
        assert "least violation" in str(e) or "squares a gap" in str(e) or "slack variables" in str(e), str(e)
        return
    assert row.is_satisfied(list(at))


# ---- penalties: 0 where the row holds, positive where it does not -------------------------

@cases(60)
@given(st.sampled_from(["Binary", "Ising"]),
       st.lists(st.integers(-300, 300).filter(bool), min_size=1, max_size=3),
       st.integers(-500, 500), st.integers(0, 7), st.sampled_from([0, 1, -1, 50]),
       st.sampled_from(["equal_to", "less_equal", "greater_equal", "clamp"]), st.sampled_from([2, 4, 100]))
def test_a_penalty_is_zero_where_its_row_holds_and_positive_where_it_is_violated(kind, cents, constant, pick, nudge,
                                                                                 relation, scale):
    # Coefficients of a step (cents, quarters or whole numbers) beside a
    # constant, bounds at or beside their values.
    program = program_of(kind, [c / scale for c in cents], constant / scale)
    values = ex.values_of(program)
    a = values.exact(pick % len(values.points)) + Fraction(nudge, 4 * scale)
    bounds = (float(a), float(a + Fraction(abs(cents[0]), scale))) if relation == "clamp" else (float(a),)
    row = ex.Row(program, relation, bounds)
    try:
        c = row.constraint()
    except ValueError as e:
        # A bound past the values, or a range that holds none.
        wrong = ex.wrong_refusal(str(e), row.condition(), row.values(), plain=True)
        assert not wrong, wrong
        return
    failures = ex.check_decisions(c, row.values(), row.condition())
    model = ex.model_of(c, kind)
    costs = ex.least_costs(model, kind, row.n) if model is not None else None
    if costs is not None:
        failures += ex.weigh(c, costs, stepped=True)
    ex.judge(failures, row)


# ---- a refusal names the exact least violation ---------------------------------------------

# "a value X from the target" and its kin, or the gap's "steps of X".
NAMED = re.compile(r"a value (\S+) (?:from the target|from the values its penalty spares|past the bound)|steps of (\S+),")


def named_violation(message):
    found = NAMED.search(message)
    assert found, message
    return float(found.group(1) or found.group(2))


@cases(60)
@given(st.sampled_from(["Binary", "Ising"]),
       st.lists(st.sampled_from(["0.18", "0.13", "0.37", "0.11", "0.33", "1.41421356237", "0.333333333333333",
                                 "1234567.89", "0.0001"]),
                min_size=2, max_size=5, unique=True),
       st.integers(0, 31), st.sampled_from([1e-6, 3e-7, 1e-8, 1e-9, -1e-6, -1e-9]))
def test_a_refusal_names_the_exact_least_violation(kind, texts, pick, offset):
    program = program_of(kind, [float(t) for t in texts])
    values = ex.values_of(program)
    ordered = values.sorted_values()
    target = float(ordered[pick % len(ordered)] + Fraction(offset))
    t = Fraction(target)
    # A value in the zone of doubt about the target may count as held: only
    # rows whose values all lie clear of it tell the least violation.
    doubt = ex.outer(values.twin, t)
    assume(all(abs(v - t) > doubt for v in ordered))
    try:
        equal_to(values.twin.poly, target)
    except ValueError as e:
        row = ex.Row(program, "equal_to", (target,))
        if "expected range" in str(e):
            wrong = ex.wrong_refusal(str(e), row.condition(), row.values())
            assert not wrong, wrong
            return
        # Every value lies farther from the target than the zone of doubt:
        # each is a violation, the nearest the least (as the values are
        # read, within that zone of the exact ones).
        least = min(abs(v - t) for v in ordered)
        named = Fraction(named_violation(str(e)))
        assert abs(named - least) <= doubt + least / 10**12, (str(e), float(least))


def test_the_reported_refusals_and_rows_built():
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 5)
    # No subset of these weights sums to 1.00: the nearest values, 0.99 and
    # 1.01, lie 0.009999 from 0.999999, and the row is built.
    weights = [0.18, 0.13, 0.37, 0.11, 0.33]
    row = equal_to(sum(w * x for w, x in zip(weights, q)), 0.999999)
    assert not any(row.is_satisfied(list(x)) for x in itertools.product((0, 1), repeat=5))
    # A target a millionth from a value is refused, naming that millionth.
    with pytest.raises(ValueError) as e:
        equal_to(sum(w * x for w, x in zip(weights, q)), 0.990001)
    assert named_violation(str(e.value)) == pytest.approx(1e-6, rel=1e-9)


# ---- the allowance as it is computed ------------------------------------------------------

@pytest.mark.parametrize("b, spacings", [
    (1414213.562373095, 7),   # 2^-52 b + 2^-50 b = 6.7 spacings of 2^-32
    (2 ** 21 - 1 / 3, 10),    # just below 2^21: 5 * 2^-52 b is ten spacings
    (2 ** 20 + 1 / 3, 5),     # just above 2^20: five
])
def test_the_allowance_is_twice_the_rounding_and_2_to_the_minus_50_of_the_bound(b, spacings):
    # One typed number carries 2^-53 b; the test keeps the doubles below b up to
    # the double nearest the bound plus max(1e-10, 2 * 2^-53 b + 2^-50 |bound|).
    p = ostrel.BinaryPoly((0, b))
    c, held = b, []
    for _ in range(spacings + 3):
        c = math.nextafter(c, -math.inf)
        held.append(ostrel.constraint.less_equal(p, c).is_satisfied([1]))
    assert held == [True] * spacings + [False] * 3

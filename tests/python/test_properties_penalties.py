"""The penalties the constraint builders form, as properties Hypothesis
checks against exact fractions.

A row is built over 1 to 6 binary variables or spins (up to 15 where the
slack is small) from coefficients of these kinds: decimals typed with up
to four places, numbers without a step (k/3, k/7, square roots, five or
six decimals), coefficients formed by +, -, * and / of short decimals
before they reach the polynomial ((0.1 + 0.2) q0), and like terms that
cancel beside a large number (0.1 q0 + 1e11 q0 - 1e11 q0); sometimes
beside a constant of 1e9 to 1e15; and from the families of programs
exact_programs draws (like terms that cancel over 2 to 15 variables in
every form, coefficients without a step beside 1e13/3 through to_Binary and
to_Ising, quadratics at their least value, weights of 1e-10 beside large
constants, prices times whole numbers, products of three factors on spins).
Its relation is equal_to, less_equal, greater_equal or clamp, at every
formulation, its bound on one of the polynomial's values, between two of
them, just beside one or past them all.

The penalty's least cost over its slack (and a product's ancillary
variables) is taken at every assignment, each coefficient the exact
fraction it is, and the properties are:

- is_satisfied decides as the exact values of the numbers the module
  received do, outside the zone of doubt about the bound
  (exact_programs.Condition), and a refusal that claims the bound past the
  values or the range empty is true beyond doubt;
- where is_satisfied rejects an assignment, the penalty costs more than its
  rounding there (a few units in the last place of its coefficients'
  magnitudes added up: the penalty is weighed as delivered, exactly, so a
  term the zero test dropped is already absent);
- where it holds, the penalty costs no less than minus that rounding and
  1e-10 for each term (what terms dropped could have added), and no more
  than it for a row plainly on a lattice of a step and, on any row, at the
  value its slack counts from (the target of an equality, the least value
  of a less_equal, the lower bound of a greater_equal or a clamp); the
  relaxations approximate by design, and a row without a step may charge
  the values between the whole numbers its slack counts;
- a row plainly on a lattice of a step and of few steps, whose bounds lie
  on its values or clear of them, is built on every formulation, not
  refused.

CI runs the profile "ci" (a fixed seed and example count); set
OSTREL_HYPOTHESIS_PROFILE=long to search much further by hand. Failures it
shrank to are kept below as plain cases; inputs in the region of a fault
known and reported are passed over, and their property reported xfail
(exact_programs' known faults)."""

import itertools
import math
from fractions import Fraction

import pytest
from hypothesis import given
from hypothesis import strategies as st

import exact_programs as ex
import ostrel
from exact_programs import cases

pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

F = ostrel.InequalityFormulation
KINDS = {"Binary": (0, 1), "Ising": (-1, 1)}


# ---- weighing a row ----------------------------------------------------------------------------

def origin(row, values):
    """The assignments at the value a builder's slack counts from, where its
    penalty costs nothing but what the distance between the module's value
    and that one costs: the target of an equality, the least value of a
    less_equal, the lower bound of a greater_equal or a clamp where a value
    meets it (the bound the double nearest the value); and a bound of that
    distance (that nearness and the doubles' rounding)."""
    if row.method in ex.RELAXATIONS or row.relation not in ("equal_to", "less_equal", "greater_equal", "clamp"):
        return set(), Fraction(0)
    if row.relation == "less_equal":
        s = min(values.ints)
        at = Fraction(s, values.denominator)
    else:
        at = Fraction(row.bounds[0])
        s = values.scaled(at)
    near = ex.inner(values.twin, at)
    scaled = math.floor(near * values.denominator)
    points = {values.points[k] for k, v in enumerate(values.ints) if abs(v - s) <= scaled}
    return points, near + values.twin.spread / 2**50


def weigh_row(row, stepped=False, plain=False):
    """The failures of a row: a refusal that is not true, decisions, and
    the properties of its penalty (see the top of this file)."""
    values, condition = row.values(), row.condition()
    try:
        c = row.constraint()
    except MemoryError:
        return []  # a penalty of thousands of slack variables, refused for its size
    except ValueError as e:
        wrong = ex.wrong_refusal(str(e), condition, values, plain)
        return [wrong] if wrong else []
    failures = ex.check_decisions(c, values, condition)
    model = ex.model_of(c, row.kind)
    costs = ex.least_costs(model, row.kind, row.n) if model is not None else None
    if costs is not None:
        failures += ex.weigh(c, costs, stepped, row.method in ex.RELAXATIONS, *origin(row, values))
    return failures


# ---- the rows ----------------------------------------------------------------------------------

def short_decimal(draw, places=4, most=10**6):
    """A decimal of up to `places` places, as the float a program types."""
    p = draw(st.integers(0, places))
    n = draw(st.integers(1, most * 10**p))
    text = "%s%d" % ("-" if draw(st.booleans()) else "", n)
    value = Fraction(int(text), 10**p)
    return float(value), value, p


@st.composite
def coefficient(draw):
    """(the float, the number a program meant, whether it has a short
    decimal step, the largest magnitude cancelled beside it or 0): typed,
    formed by arithmetic, without a step, or cancelled beside a large
    number (`cancel` is then the number added and taken away)."""
    how = draw(st.sampled_from(["typed", "formed", "none", "cancelled"]))
    if how == "typed":
        f, v, _ = short_decimal(draw)
        return f, v, True, 0
    if how == "formed":
        a, va, _ = short_decimal(draw, 2, 1000)
        b, vb, _ = short_decimal(draw, 2, 1000)
        op = draw(st.sampled_from("+-*/m"))
        # A sum or difference that cancels can lie many units of its last
        # place from its decimal: no plain step then.
        if op in "+-":
            r, vr = (a + b, va + vb) if op == "+" else (a - b, va - vb)
            return r, vr, vr != 0 and abs(vr) >= max(abs(va), abs(vb)), 0
        if op == "*":
            return a * b, va * vb, True, 0
        if op == "m":
            k = draw(st.integers(2, 9))
            return k * a, k * va, True, 0
        # A quotient is a short decimal only where the division leaves one.
        q = va / vb
        return a / b, q, q.denominator in (1, 2, 4, 5, 8, 10, 16, 20, 25, 40, 50, 100), 0
    if how == "none":
        k = draw(st.integers(1, 200))
        f = draw(st.sampled_from([k / 3, k / 7, math.sqrt(k + 1), k + 0.123457, k / 100000.0 + 0.000013]))
        return f, Fraction(f), False, 0
    f, v, _ = short_decimal(draw, 2, 100)
    return f, v, True, draw(st.sampled_from([1e9, 3e10, 1e11, 7e11, 1e12, 1e13]))


@st.composite
def rows(draw):
    """A row (exact_programs.Row), whether it plainly lies on a lattice of a
    step (short decimals, whose rounding, cancelled magnitudes included,
    stays far below a quarter of a step) and whether it is plainly decidable
    besides (its bounds on values or a quarter of a step or more from
    them)."""
    kind = draw(st.sampled_from(["Binary", "Ising"]))
    v = "q" if kind == "Binary" else "s"
    n = draw(st.integers(1, 6))
    coefs = [draw(coefficient()) for _ in range(n)]
    constant_how = draw(st.sampled_from(["none", "small", "large"]))
    if constant_how == "none":
        constant = (0.0, Fraction(0))
    elif constant_how == "small":
        f, value, _ = short_decimal(draw, 2, 1000)
        constant = (f, value)
    else:
        k = draw(st.integers(9, 15))
        f = float(draw(st.integers(10**k, 10**(k + 1) - 1))) / draw(st.sampled_from([1, 10, 100]))
        constant = (f, Fraction(f))
    parts = []
    for i, (f, _, _, cancel) in enumerate(coefs):
        parts.append(f"{ex.num(f)}*{v}[{i}]")
        if cancel:
            parts[-1] += f" + {ex.num(cancel)}*{v}[{i}] - {ex.num(cancel)}*{v}[{i}]"
    program = ex.Program("terms", " + ".join(parts) + f" + {ex.num(constant[0])}", n, (("kind", kind),))
    relation = draw(st.sampled_from(["equal_to", "less_equal", "greater_equal", "clamp"]))
    formulations = ex.ENCODINGS + (ex.RELAXATIONS if kind == "Binary" and relation in ("less_equal", "greater_equal")
                                   else [])
    formulation = draw(st.sampled_from(formulations))
    # The values as meant, and the bounds on, between or past them.
    levels = KINDS[kind]
    values = sorted({constant[1] + sum(value * x for (_, value, _, _), x in zip(coefs, xs))
                     for xs in itertools.product(levels, repeat=n)})

    def bound():
        where = draw(st.sampled_from(["at", "at", "between", "beside", "past"]))
        i = draw(st.integers(0, len(values) - 1))
        value = values[i]
        if where == "at":
            return float(value)
        if where == "between" and i + 1 < len(values):
            return float((value + values[i + 1]) / 2)
        if where == "past":
            return float(values[0] - 1) if draw(st.booleans()) else float(values[-1] + 1)
        nudge = draw(st.sampled_from([1e-10, -1e-10, 1e-6, -1e-6, 1e-3, -1e-3]))
        return float(value) + nudge * max(1.0, abs(float(value))) * draw(st.sampled_from([1.0, 1e-6]))

    bounds = tuple(sorted([bound(), bound()]) if relation == "clamp" else [bound()])
    # A bound a hair from a value (closer than a quarter of a step) may lie
    # closer than doubles resolve: only the others are plainly decidable.
    near = min((abs(Fraction(b) - value) for b in bounds for value in values), default=Fraction(0))
    # Plainly on a lattice: every coefficient a short decimal (of step at
    # least 1e-4), the constant one too, the magnitudes and the cancelled
    # ones far below the point where a quarter of a step is lost, and few
    # steps.
    meant = [value for _, value, _, _ in coefs]
    stepped = all(s for _, _, s, _ in coefs) and all((value * 10**4).denominator == 1
                                                    for value in meant + [constant[1]])
    if stepped:
        g = Fraction(math.gcd(*[int(value * 10**4) for value in meant]), 10**4)
        magnitude = sum(abs(float(value)) for value in meant) + abs(constant[0]) + sum(k for _, _, _, k in coefs)
        stepped = magnitude * 2.0**-44 < float(g) and sum(abs(value) for value in meant) / g < 2**20
    plain = stepped and (near == 0 or near >= (g if kind == "Binary" else 2 * g) / 4)
    return ex.Row(program, relation, bounds, formulation), stepped, plain


@ex.with_known_faults
@cases(300)
@given(rows())
def test_a_penalty_costs_nothing_where_its_row_holds_and_more_than_its_rounding_where_it_does_not(case):
    row, stepped, plain = case
    ex.judge(weigh_row(row, stepped, plain), case, ex.known_faults(row))


@ex.with_known_faults
@cases(1000)
@ex.with_examples(ex.ISSUE_PENALTIES)
@given(ex.program_rows(relations=("equal_to", "less_equal", "greater_equal", "clamp")))
def test_the_penalties_of_programs(row):
    """Every family of programs: the same properties."""
    ex.judge(weigh_row(row), row, ex.known_faults(row))


# ---- the reported rows -----------------------------------------------------------------------

def typed_row(kind, coefs, constant, relation, bounds, formulation=None, cancelled=()):
    """The row of sum c_i v_i + constant as typed (each term with the number
    in `cancelled` added and taken away beside it, where one is given)."""
    v = "q" if kind == "Binary" else "s"
    parts = []
    for i, c in enumerate(coefs):
        parts.append(f"{ex.num(c)}*{v}[{i}]")
        big = cancelled[i] if cancelled else 0
        if big:
            parts[-1] += f" + {ex.num(big)}*{v}[{i}] - {ex.num(big)}*{v}[{i}]"
    program = ex.Program("reported", " + ".join(parts) + f" + {ex.num(constant)}", len(coefs), (("kind", kind),))
    return ex.Row(program, relation, tuple(bounds), formulation)


REPORTED = [
    # A row without a step beside a large constant keeps its bound.
    ("Binary", [-0.11, -3, -69.17], 12048114174803, "clamp", [12048114174733.72, 12048114174733.73]),
    ("Binary", [0.7071067811865476, 0.3], 1e11, "greater_equal", [1e11 + 0.3]),
    ("Binary", [-63203681726.74398, -63203681726.74398], 0, "clamp", [-63203681726.74398, -63203681726.74397]),
    ("Ising", [0.3, 37.435], -7506855082375, "less_equal", [-7506855082412.1350001], "InverseLinear"),
    # Coefficients formed by arithmetic read as their decimals.
    ("Binary", [0.1 + 0.2], 0, "greater_equal", [0.15]),
    ("Ising", [0.1 + 0.2], 0, "greater_equal", [0.0]),
    ("Binary", [7 * -98.7746, 0.0042], 0, "clamp", [-691.4222, -691.418]),
    ("Binary", [0.08, 7 * 0.645], 0, "less_equal", [0.08]),
    ("Binary", [-7.32 - 0.8, 1], 0, "greater_equal", [-7.5]),
    # A least value typed beside a large constant costs nothing, never less.
    ("Ising", [0.1 + 0.2], 16887935163, "clamp", [16887935162.7, 16887935162.7]),
    # A bound just above the least value beside 1.1e11 that keeps only what
    # the least value keeps, where a slack's squared gap is too fine to tell.
    ("Binary", [-1.1167e11, 1 / 3, 1 / 3, 1 / 3, 0.0001], 0, "less_equal", [-1.1167e11 + 0.1], "Unary"),
    ("Binary", [-1.1167e11, 1 / 3, 1 / 3, 1 / 3, 0.0001], 0, "clamp", [-1.2e11, -1.1167e11 + 0.1]),
]
for k in [1e9, 1e10, 1e11, 1e12, 1e13]:
    REPORTED.append(("Binary", [math.sqrt(2)] * 3, k, "greater_equal", [k + 1.5]))


@pytest.mark.parametrize("case", REPORTED)
def test_the_reported_penalties(case):
    row = typed_row(*case)
    assert not weigh_row(row)


# Quadratic rows at or just above their least value, whose builders' least
# (the sum of the negative terms: -6579.2001, -1e7 - 0.785) lies below every
# value they take (-6578.20009999999, -1e7), where a squared penalty cannot
# resolve their values: as typed, beside a large constant, and as the file
# states them; a clamp from below that least; equalities at it and 1e-9
# above it.
QUADRATIC = "1.00000000001*q[0] - 0.0001*q[1] - 6579.2*q[0]*q[2]"
BESIDE_1E7 = "(-10000000.0)*q[0] + q[1]/3 - 0.7853981633974483*q[2] + q[0]*q[2]"


@ex.with_known_faults
@pytest.mark.parametrize("source, relation, bounds, formulation", [
    (QUADRATIC, "less_equal", (-6578.200099945068,), None),
    (QUADRATIC + " + 999000000.0", "less_equal", (998993421.7999,), None),
    (QUADRATIC + " + 999000000.0", "clamp", (998992763.0, 998993421.7999), None),
    (QUADRATIC, "less_equal", (-6578.2000999,), "Unary"),
    (QUADRATIC, "less_equal", (-6578.2000999,), None),
    (QUADRATIC, "equal_to", (-6578.20009999999,), None),
    (BESIDE_1E7, "less_equal", (-1e7,), None),
    (BESIDE_1E7, "equal_to", (-1e7,), None),
    (BESIDE_1E7, "equal_to", (-1e7 + 1e-9,), None),
], ids=["le", "le beside 999000000", "clamp beside 999000000", "le unary", "le at its least", "eq at its least",
        "le at 1e7", "eq at 1e7", "eq 1e-9 above 1e7"])
def test_a_quadratic_row_at_or_just_above_its_least_value(source, relation, bounds, formulation):
    row = ex.Row(ex.Program("quadratic", source, 3, (("kind", "Binary"), ("degree", 2))), relation, bounds, formulation)
    ex.judge(weigh_row(row), row, ex.known_faults(row))


@pytest.mark.parametrize("kind, terms, relation, target, formulation", [
    # Like terms that cancel beside a large number read as their lattice
    # values in the penalty as in the test (each term a weight and the
    # number added and taken away beside it): twelve spins at their least
    # value, three at a sum, three bits on the 0.1 step.
    ("Ising", [(0.1, 1e11)] * 12, "equal_to", -1.2, None),
    ("Ising", [(0.1, 0), (0.1, 1e11), (0.7, 0)], "equal_to", -0.9, None),
    ("Binary", [(0.1, 0), (0.1, 1e12), (0.7, 0)], "less_equal", 0.8, "Binary"),
    ("Ising", [(0.1, 0), (0.1, 1e12), (0.7, 0)], "less_equal", 0.5, None),
    # The cancelled 0.1 is 819/8192 beside a whole 1: a typed step of 1/8192
    # that the rounding carried cannot keep, read on the 0.1 step instead.
    ("Binary", [(1.0, 1e9), (0.1, 7e11)], "equal_to", 0.1, None),
    ("Binary", [(1.0, 0), (0.1, 1e12)], "less_equal", 0.1, "Unary"),
])
def test_like_terms_that_cancel_beside_a_large_number(kind, terms, relation, target, formulation):
    row = typed_row(kind, [w for w, _ in terms], 0.0, relation, [target], formulation, [big for _, big in terms])
    assert not weigh_row(row, stepped=True)

"""The penalties the constraint builders form, as properties Hypothesis
checks against exact fractions.

A row is built over 1 to 6 binary variables or spins (up to 10 where the
slack is small) from coefficients of these kinds: decimals typed with up
to four places, numbers without a step (k/3, k/7, square roots, five or
six decimals), coefficients formed by +, -, * and / of short decimals
before they reach the polynomial ((0.1 + 0.2) q0), and like terms that
cancel beside a large number (0.1 q0 + 1e11 q0 - 1e11 q0); sometimes
beside a constant of 1e9 to 1e15. Its relation is equal_to, less_equal,
greater_equal or clamp, at every formulation, its bound on one of the
polynomial's values (as is_satisfied reads it), between two of them, just
beside one or past them all.

The penalty's least cost over its slack is taken at every assignment,
each coefficient the exact fraction it is, and the properties are:

- where the row's is_satisfied rejects an assignment, the penalty costs
  more than its rounding there (a few units in the last place of its
  coefficients' magnitudes added up: the penalty is weighed as delivered,
  exactly, so a term the zero test dropped is already absent);
- where it holds, the penalty costs no less than minus that rounding and
  1e-10 for each term (what terms dropped could have added), and,
  for a row plainly on a lattice of a step, no more than it (the
  relaxations approximate by design, and a row without a step may charge
  the values between the whole numbers its slack counts);
- a row plainly on a lattice of a step and of few steps, whose bounds lie
  on its values or clear of them, is built on every formulation, not
  refused.

CI runs the profile "ci" (a fixed seed and example count); set
OSTREL_HYPOTHESIS_PROFILE=long to search much further by hand. Failures it
shrank to are kept below as plain cases."""

import contextlib
import itertools
import math
import os
import resource
from fractions import Fraction

import pytest
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

import ostrel
from ostrel.constraint import clamp, equal_to, greater_equal, less_equal

settings.register_profile("ci", max_examples=60, derandomize=True, deadline=None,
                          suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much])
settings.register_profile("long", max_examples=5000, deadline=None,
                          suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much])
settings.load_profile(os.environ.get("OSTREL_HYPOTHESIS_PROFILE", "ci"))

pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

F = ostrel.InequalityFormulation
ENCODINGS = [F.Default, F.Unary, F.Binary, F.InverseBinary, F.Linear, F.InverseLinear]
RELAXATIONS = [F.Relaxation, F.RelaxationLinear, F.RelaxationQuadra]
KINDS = {"Binary": (ostrel.BinaryPoly, ostrel.BinaryQuadraticModel, (0, 1)),
         "Ising": (ostrel.IsingPoly, ostrel.IsingQuadraticModel, (-1, 1))}
# The most variables, the row's and its slack's together, whose every
# assignment a case weighs.
MOST_VARIABLES = 15


# ---- the penalty's least cost at every assignment, exactly -----------------------------------

@contextlib.contextmanager
def address_space_within(room):
    """The address space limited to what the process maps now and `room`
    more, the module's memory checks reading that limit; unchanged under
    the sanitizer build, whose runtime maps far more than it uses."""
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        yield
        return
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    with open("/proc/self/status") as status:
        used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    limit = used + room
    if soft != resource.RLIM_INFINITY:
        limit = min(limit, soft)
    if hard != resource.RLIM_INFINITY:
        limit = min(limit, hard)
    resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))


def least_costs(c, kind, n):
    """The least cost of c's penalty over its slack at every assignment of
    the row's n variables (a dict from the tuple of their values), each
    coefficient the exact fraction it is; and the rounding its coefficients
    can carry. The assignments are visited in Gray-code order, one variable
    turned at a time, in integers of the coefficients' least unit."""
    cls, model_class, levels = KINDS[kind]
    # A row of thousands of slack variables squares into a penalty of
    # gigabytes, far past the variables weighed here: the module refuses
    # it within the room given (a MemoryError), and the row is not weighed.
    try:
        with address_space_within(1 << 30):
            model = model_class(cls(), c)
    except MemoryError:
        assume(False)
    total = model.num_logical_vars
    assume(total <= MOST_VARIABLES)
    terms = model.logical_model_poly.asdict()
    exact = {m: Fraction(v) for m, v in terms.items()}
    # The rounding of evaluating the penalty delivered, and with it 1e-10
    # for each of its terms, which bounds what terms the zero test dropped
    # could have added where the row holds.
    evaluation = Fraction(2) ** -50 * sum(abs(v) for v in exact.values())
    rounding = evaluation + Fraction(1, 10**10) * len(exact)
    assert all(len(m) <= 2 for m in exact), "a penalty of degree three or more"
    unit = max(v.denominator for v in exact.values()) if exact else 1
    ints = {m: int(v * unit) for m, v in exact.items()}
    spins = kind == "Ising"
    linear = [0] * total
    pairs = [[] for _ in range(total)]
    constant = 0
    for m, v in ints.items():
        if len(m) == 0:
            constant += v
        elif len(m) == 1:
            linear[m[0]] += v
        else:
            pairs[m[0]].append((m[1], v))
            pairs[m[1]].append((m[0], v))
    x = [1 if spins else 0] * total
    field = list(linear)  # the change a variable's turn makes, before its sign
    value = constant
    if spins:
        value += sum(linear) + sum(v for m, v in ints.items() if len(m) == 2)
        for i in range(total):
            field[i] = linear[i] + sum(v for _, v in pairs[i])
    mapping = model.logical_mapping
    # A variable whose terms cancelled is not in the model: the cost does
    # not depend on it.
    inputs = [mapping.get(i) for i in range(n)]
    least = {}
    key_bits = {logical: bit for bit, logical in enumerate(inputs) if logical is not None}
    key = 0
    for step in range(1 << total):
        if step:
            j = (step & -step).bit_length() - 1
            if spins:
                value += -2 * x[j] * field[j]
                for k, v in pairs[j]:
                    field[k] += -2 * x[j] * v
                x[j] = -x[j]
            else:
                sign = 1 if x[j] == 0 else -1
                value += sign * field[j]
                for k, v in pairs[j]:
                    field[k] += sign * v
                x[j] = 1 - x[j]
            if j in key_bits:
                key ^= 1 << key_bits[j]
        if key not in least or value < least[key]:
            least[key] = value
    out = {}
    for k in range(1 << n):
        # A bit set: the variable turned from the kind's point 0 (0, or +1).
        values = tuple((-1 if spins else 1) if (k >> i) & 1 else (1 if spins else 0) for i in range(n))
        seen = sum(1 << i for i in range(n) if inputs[i] is not None and (k >> i) & 1)
        out[values] = Fraction(least[seen], unit)
    return out, evaluation, rounding


def weigh(c, kind, n, stepped, relaxed):
    """The properties of c's penalty at every assignment (see the top of
    this file); the failures, as text."""
    least, evaluation, rounding = least_costs(c, kind, n)
    failures = []
    for x, cost in least.items():
        if not c.is_satisfied(list(x)):
            if not cost > evaluation:
                failures.append("rejected %s costs %s, not more than its rounding %s" % (x, float(cost), float(evaluation)))
        elif cost < -rounding:
            failures.append("held %s costs %s, below minus its rounding %s" % (x, float(cost), float(rounding)))
        elif stepped and not relaxed and cost > rounding:
            failures.append("held %s on a lattice costs %s, more than its rounding %s" % (x, float(cost), float(rounding)))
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
    """A row: the kind, its polynomial's terms and constant, the relation
    and its bounds, the formulation, and whether it plainly lies on a
    lattice of a step (short decimals, whose rounding, cancelled magnitudes
    included, stays far below a quarter of a step) and is plainly decidable
    besides (its bounds on values or a quarter of a step or more from
    them)."""
    kind = draw(st.sampled_from(["Binary", "Ising"]))
    n = draw(st.integers(1, 6))
    coefs = [draw(coefficient()) for _ in range(n)]
    constant_how = draw(st.sampled_from(["none", "small", "large"]))
    if constant_how == "none":
        constant = (0.0, Fraction(0))
    elif constant_how == "small":
        f, v, _ = short_decimal(draw, 2, 1000)
        constant = (f, v)
    else:
        k = draw(st.integers(9, 15))
        f = float(draw(st.integers(10**k, 10**(k + 1) - 1))) / draw(st.sampled_from([1, 10, 100]))
        constant = (f, Fraction(f))
    relation = draw(st.sampled_from(["eq", "le", "ge", "clamp"]))
    formulations = ENCODINGS + (RELAXATIONS if kind == "Binary" and relation in ("le", "ge") else [])
    formulation = draw(st.sampled_from(formulations))
    # The values as meant, and the bounds on, between or past them.
    cls, _, levels = KINDS[kind]
    values = sorted({constant[1] + sum(v * x for (_, v, _, _), x in zip(coefs, xs))
                     for xs in itertools.product(levels, repeat=n)})

    def bound():
        where = draw(st.sampled_from(["at", "at", "between", "beside", "past"]))
        i = draw(st.integers(0, len(values) - 1))
        v = values[i]
        if where == "at":
            return float(v)
        if where == "between" and i + 1 < len(values):
            return float((v + values[i + 1]) / 2)
        if where == "past":
            return float(values[0] - 1) if draw(st.booleans()) else float(values[-1] + 1)
        nudge = draw(st.sampled_from([1e-10, -1e-10, 1e-6, -1e-6, 1e-3, -1e-3]))
        return float(v) + nudge * max(1.0, abs(float(v))) * draw(st.sampled_from([1.0, 1e-6]))

    bounds = sorted([bound(), bound()]) if relation == "clamp" else [bound()]
    # A bound a hair from a value (closer than a quarter of a step) may lie
    # closer than doubles resolve: only the others are plainly decidable.
    near = min((abs(Fraction(b) - v) for b in bounds for v in values), default=Fraction(0))
    # Plainly on a lattice: every coefficient a short decimal (of step at
    # least 1e-4), the constant one too, the magnitudes and the cancelled
    # ones far below the point where a quarter of a step is lost, and few
    # steps.
    meant = [v for _, v, _, _ in coefs]
    stepped = all(s for _, _, s, _ in coefs) and all((v * 10**4).denominator == 1 for v in meant + [constant[1]])
    if stepped:
        g = Fraction(math.gcd(*[int(v * 10**4) for v in meant]), 10**4)
        magnitude = sum(abs(float(v)) for v in meant) + abs(constant[0]) + sum(k for _, _, _, k in coefs)
        stepped = magnitude * 2.0**-44 < float(g) and sum(abs(v) for v in meant) / g < 2**20
    plain = stepped and (near == 0 or near >= (g if kind == "Binary" else 2 * g) / 4)
    return kind, n, coefs, constant[0], relation, bounds, formulation, stepped, plain


def build(kind, coefs, constant, relation, bounds, formulation):
    cls, _, _ = KINDS[kind]
    x = ostrel.gen_symbols(cls, len(coefs))
    p = cls()
    for (f, _, _, cancel), v in zip(coefs, x):
        p = p + f * v
        if cancel:
            p = p + cancel * v - cancel * v
    p = p + constant
    if relation == "clamp":
        return clamp(p, bounds[0], bounds[1], method=formulation)
    if relation == "eq":
        return equal_to(p, bounds[0])
    return {"le": less_equal, "ge": greater_equal}[relation](p, bounds[0], method=formulation)


# Refusals that say the bound lies past the values or that the range holds
# none: the row has no penalty to weigh.
NO_ROW = ("expected", "holds no", "must NOT", "range")


@given(rows())
def test_a_penalty_costs_nothing_where_its_row_holds_and_more_than_its_rounding_where_it_does_not(row):
    kind, n, coefs, constant, relation, bounds, formulation, stepped, plain = row
    try:
        c = build(kind, coefs, constant, relation, bounds, formulation)
    except MemoryError:
        # A penalty of thousands of slack variables that the memory left
        # cannot hold: refused for its size, not weighed here.
        assume(False)
    except ValueError as e:
        message = str(e)
        if any(w in message for w in NO_ROW) and "least violation" not in message:
            return
        # Plainly decidable rows are built.
        assert not plain, message
        return
    failures = weigh(c, kind, n, stepped, formulation in RELAXATIONS)
    assert not failures, failures[:4]


# ---- the reported rows -----------------------------------------------------------------------

REPORTED = [
    # A row without a step beside a large constant keeps its bound.
    ("Binary", [-0.11, -3, -69.17], 12048114174803, "clamp", [12048114174733.72, 12048114174733.73], F.Default),
    ("Binary", [0.7071067811865476, 0.3], 1e11, "ge", [1e11 + 0.3], F.Default),
    ("Binary", [-63203681726.74398, -63203681726.74398], 0, "clamp", [-63203681726.74398, -63203681726.74397],
     F.Default),
    ("Ising", [0.3, 37.435], -7506855082375, "le", [-7506855082412.1350001], F.InverseLinear),
    # Coefficients formed by arithmetic read as their decimals.
    ("Binary", [0.1 + 0.2], 0, "ge", [0.15], F.Default),
    ("Ising", [0.1 + 0.2], 0, "ge", [0.0], F.Default),
    ("Binary", [7 * -98.7746, 0.0042], 0, "clamp", [-691.4222, -691.418], F.Default),
    ("Binary", [0.08, 7 * 0.645], 0, "le", [0.08], F.Default),
    ("Binary", [-7.32 - 0.8, 1], 0, "ge", [-7.5], F.Default),
    # A least value typed beside a large constant costs nothing, never less.
    ("Ising", [0.1 + 0.2], 16887935163, "clamp", [16887935162.7, 16887935162.7], F.Default),
    # A bound just above the least value beside 1.1e11 that keeps only what
    # the least value keeps, where a slack's squared gap is too fine to tell.
    ("Binary", [-1.1167e11, 1 / 3, 1 / 3, 1 / 3, 0.0001], 0, "le", [-1.1167e11 + 0.1], F.Unary),
    ("Binary", [-1.1167e11, 1 / 3, 1 / 3, 1 / 3, 0.0001], 0, "clamp", [-1.2e11, -1.1167e11 + 0.1], F.Default),
]
for k in [1e9, 1e10, 1e11, 1e12, 1e13]:
    REPORTED.append(("Binary", [math.sqrt(2)] * 3, k, "ge", [k + 1.5], F.Default))


@pytest.mark.parametrize("kind, coefs, constant, relation, bounds, formulation", REPORTED)
def test_the_reported_penalties(kind, coefs, constant, relation, bounds, formulation):
    c = build(kind, [(f, Fraction(f), False, 0) for f in coefs], constant, relation, bounds, formulation)
    assert not weigh(c, kind, len(coefs), False, False)


# Quadratic rows at or just above their least value, whose builders' least
# (the sum of the negative terms: -6579.2001, -1e7 - 0.785) lies below every
# value they take (-6578.20009999999, -1e7), where a squared penalty cannot
# resolve their values: as typed, beside a large constant, and as the file
# states them; a clamp from below that least; equalities at it and 1e-9
# above it.
Q = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
QUADRATIC = 1.00000000001 * Q[0] - 0.0001 * Q[1] - 6579.2 * Q[0] * Q[2]
BESIDE_1E7 = -1e7 * Q[0] + Q[1] / 3 - 0.7853981633974483 * Q[2] + Q[0] * Q[2]


@pytest.mark.parametrize("make", [
    lambda: less_equal(QUADRATIC, -6578.200099945068),
    lambda: less_equal(QUADRATIC + 999000000, 998993421.7999),
    lambda: clamp(QUADRATIC + 999000000, 998992763.0, 998993421.7999),
    lambda: less_equal(QUADRATIC, -6578.2000999, method=F.Unary),
    lambda: less_equal(BESIDE_1E7, -1e7),
    lambda: equal_to(BESIDE_1E7, -1e7),
    lambda: equal_to(BESIDE_1E7, -1e7 + 1e-9),
], ids=["le", "le beside 999000000", "clamp beside 999000000", "le unary", "le at 1e7", "eq at 1e7",
        "eq 1e-9 above 1e7"])
def test_a_quadratic_row_at_or_just_above_its_least_value(make):
    assert not weigh(make(), "Binary", 3, False, False)


@pytest.mark.parametrize("kind, terms, relation, target, formulation", [
    # Like terms that cancel beside a large number read as their lattice
    # values in the penalty as in the test (each term a weight and the
    # number added and taken away beside it): twelve spins at their least
    # value, three at a sum, three bits on the 0.1 step.
    ("Ising", [(0.1, 1e11)] * 12, "eq", -1.2, F.Default),
    ("Ising", [(0.1, 0), (0.1, 1e11), (0.7, 0)], "eq", -0.9, F.Default),
    ("Binary", [(0.1, 0), (0.1, 1e12), (0.7, 0)], "le", 0.8, F.Binary),
    ("Ising", [(0.1, 0), (0.1, 1e12), (0.7, 0)], "le", 0.5, F.Default),
    # The cancelled 0.1 is 819/8192 beside a whole 1: a typed step of 1/8192
    # that the rounding carried cannot keep, read on the 0.1 step instead.
    ("Binary", [(1.0, 1e9), (0.1, 7e11)], "eq", 0.1, F.Default),
    ("Binary", [(1.0, 0), (0.1, 1e12)], "le", 0.1, F.Unary),
])
def test_like_terms_that_cancel_beside_a_large_number(kind, terms, relation, target, formulation):
    coefs = [(w, Fraction(str(w)), True, big) for w, big in terms]
    c = build(kind, coefs, 0.0, relation, [target], formulation)
    assert not weigh(c, kind, len(terms), True, False)

import itertools
import math
import os
import random
import re
import subprocess
import sys
import time
import warnings
from fractions import Fraction

import pytest

import ostrel
from ostrel import BinaryConstraint, BinaryPoly, InequalityFormulation as F
from ostrel.constraint import clamp, equal_to, greater_equal, less_equal, one_hot, penalty

GE_WARNING = ("Using the keyword argument `ge` or `gt` on `penalty` function will cause an unintended result. "
              "\nUse penalty(-f, le=-t) instead of penalty(f, ge=t).")


def poly(terms):
    return BinaryPoly({tuple(k): v for k, v in terms})


def total(n):
    """q_0 + ... + q_{n-1}"""
    return poly([((i,), 1) for i in range(n)])


# A term whose coefficient 1 keeps the common divisor of a sum's coefficients
# at 1.
Q3 = BinaryPoly({(3,): 1})


def assignments(n):
    return [list(bits) for bits in itertools.product([0, 1], repeat=n)]


def test_penalty_without_bound_is_the_polynomial_equal_to_zero():
    f = total(2)
    for c in [penalty(f), penalty(f, eq=None, le=None, ge=None, lt=None, gt=None), penalty(f, "")]:
        assert str(c) == "q_0 + q_1 == 0"
        assert c.penalty == f and c.label == ""
        assert c.is_satisfied([0, 0]) and not c.is_satisfied([1, 0])
    assert str(penalty(f, "lab")) == "lab: q_0 + q_1 == 0"  # a string is the label
    assert str(penalty(f, 2.0)) == "q_0 + q_1 == 2"  # a number is eq
    cubic = poly([((0, 1, 2), 1)])
    with pytest.raises(RuntimeError, match="Publishing ancillary variables is prohibited."):
        penalty(cubic).penalty


@pytest.mark.parametrize("bounds, text, warns", [
    (dict(eq=1, le=2, gt=3), "q_0 + q_1 == 1", False),
    (dict(le=1, ge=0), "q_0 + q_1 <= 1", False),
    (dict(ge=0), "q_0 + q_1 >= 0", True),
    (dict(lt=0, gt=1), "q_0 + q_1 < 0", False),
    (dict(gt=1), "q_0 + q_1 > 1", True),
    (dict(le=100), "q_0 + q_1 <= 100", False),
])
def test_penalty_takes_the_first_given_bound(bounds, text, warns):
    f = total(2)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        c = penalty(f, label="", **bounds)
    assert str(c) == text
    assert c.penalty == f  # the bound never changes the penalty
    assert [(w.category, str(w.message)) for w in caught] == ([(DeprecationWarning, GE_WARNING)] if warns else [])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        if warns:
            with pytest.raises(DeprecationWarning):
                penalty(f, **bounds)
        else:
            penalty(f, **bounds)


def test_penalty_tests_with_tolerance():
    f = total(1)
    assert penalty(f, le=0.5).is_satisfied([0]) and not penalty(f, le=0.5).is_satisfied([1])
    assert penalty(f, lt=1).is_satisfied([0]) and not penalty(f, lt=1).is_satisfied([1])
    with pytest.warns(DeprecationWarning):
        assert penalty(f, gt=0.5).is_satisfied([1])
    with pytest.raises(ValueError):
        penalty(f, le=math.nan)


@pytest.mark.parametrize("terms, target, ok", [
    ([((0,), 1), ((1,), 1)], 0, True),
    ([((0,), 1), ((1,), 1)], 2, True),
    ([((0,), 1), ((1,), 1)], 3, False),
    ([((0,), 1), ((1,), 1)], -1, False),
    ([((0,), -1), ((), 2)], 1, True),
    ([((0,), -1), ((), 2)], 2.5, False),
    ([((0, 1), 1), ((0,), -1), ((1,), -1)], 1, True),  # the range is counted term by term
    ([], 0, True),
    ([], 0.5, False),
])
def test_equal_to_range_check(terms, target, ok):
    f = poly(terms)
    if ok:
        c = equal_to(f, target)
        assert str(c) == f"{f} == {target:g}"
    else:
        with pytest.raises(ValueError, match="second argument must be in expected range"):
            equal_to(f, target)


def test_equal_to_and_one_hot_penalties():
    f = total(2)
    assert equal_to(f, 0).penalty == f  # the least value: linear
    assert equal_to(f, 1).penalty == (f - 1) * (f - 1)
    assert equal_to(f, 2, "top").penalty == (f - 2) * (f - 2)
    c = one_hot(total(3), "pick")
    assert str(c) == "pick: q_0 + q_1 + q_2 == 1" and c.label == "pick"
    assert [c.is_satisfied(x) for x in assignments(3)] == [sum(x) == 1 for x in assignments(3)]
    for bad in [BinaryPoly(), BinaryPoly(3), poly([((0,), -1)]), poly([((0,), 0.5)])]:
        with pytest.raises(ValueError, match="second argument must be in expected range"):
            one_hot(bad)
    assert f == total(2)  # the argument is untouched


def test_the_relations_say_once_how_their_penalty_counts():
    for name in ("equal_to", "one_hot", "less_equal", "greater_equal", "clamp"):
        doc = getattr(ostrel.constraint, name).__doc__
        assert doc.count("counts the gap in the polynomial's own steps") == 1, name
        assert doc.count("multiplying them all by a whole number gives the same penalty") == 1, name


@pytest.mark.parametrize("call, message", [
    (lambda f: less_equal(f, -1), "second argument must NOT be less than expected minimum value"),
    (lambda f: less_equal(f, -0.5, method=F.RelaxationQuadra), "second argument must NOT be less than expected minimum value"),
    (lambda f: greater_equal(f, 3.5), "second argument must NOT be greater than expected maximum value"),
    (lambda f: greater_equal(f, 4, method=F.Relaxation), "second argument must NOT be greater than expected maximum value"),
    (lambda f: clamp(f, 3, 1), "third argument must NOT be less than second one"),
    (lambda f: clamp(f, -3, -1), "third argument must NOT be less than expected minimum value"),
    (lambda f: clamp(f, 4, 5), "second argument must NOT be greater than expected maximum value"),
    # Whole coefficients have exact extremes: a bound past one is refused however near.
    (lambda f: less_equal(f, -1e-11), "second argument must NOT be less than expected minimum value"),
    (lambda f: greater_equal(f, 3 + 1e-11), "second argument must NOT be greater than expected maximum value"),
    (lambda f: clamp(f, -1, -1e-11), "third argument must NOT be less than expected minimum value"),
    (lambda f: clamp(f, 0.2, 0.4),
     r"^the admissible range \[0.2, 0.4\] holds no value the polynomial takes \(0 plus a whole multiple of 1\)$"),
    (lambda f: clamp(0.25 * f, 0.3, 0.45),
     r"^the admissible range \[0.3, 0.45\] holds no value the polynomial takes \(0 plus a whole multiple of 0.25\)$"),
    (lambda f: less_equal(f, math.nan), "second argument must not be NaN"),
    (lambda f: clamp(f, 0, math.nan), "third argument must not be NaN"),
    (lambda f: less_equal(f, 2, method=F.RelaxationQuadra, ratio=math.nan), "ratio must not be NaN"),
    (lambda f: greater_equal(f, 1, ratio=math.nan), "ratio must not be NaN"),
    (lambda f: less_equal(f, 3, method=F.Relaxation, ratio=math.nan), "ratio must not be NaN"),
    # Encodings whose slack variables (and the penalty's pairs of them) would
    # not fit; a term q3 keeps the common divisor of the coefficients, whose
    # steps the slack counts, at 1.
    (lambda f: less_equal(10**9 * f + Q3, 1500000000, method=F.Unary), "needs 1500000000 slack variables"),
    (lambda f: greater_equal(5 * 10**8 * f + Q3, 750000000, method=F.Linear), r"needs \d+ slack variables"),
    (lambda f: less_equal(10**9 * f + Q3, 1500000000, method=F.InverseLinear), "needs 77459 slack variables"),
    (lambda f: clamp(f * 10000 + Q3, 1, 16386, method=F.Unary),
     "^this encoding of the range needs 16385 slack variables, more than the limit of 16384; "
     "the Binary and Default formulations need only a few$"),
    # A fractional step counts its slack in steps, and says so.
    (lambda f: less_equal(0.01 * f + poly([((3,), 300)]), 200, method=F.Unary),
     r"^this encoding of the range needs 20000 slack variables, more than the limit of 16384: the polynomial's values "
     r"lie 0.01 apart, one slack step each; a coarser step \(coefficients that are multiples of a larger number\) or a "
     r"narrower range needs fewer; the Binary and Default formulations need only a few$"),
])
def test_bound_checks(call, message):
    with pytest.raises(ValueError, match=message):
        call(total(3))


# Coefficients without a step: a bound within the allowance of their test
# (at least 1e-10: twice the rounding the polynomial carries and four units
# in the last place of the bound) of the least or greatest value is that value, as the penalty's condition
# takes it there; the builders refused these bounds. The first left side is
# what 75805.88 (1 - q0) - 75805.85 (1 - q0) + 0.02 q1 leaves, written out.
CANCELLED = poly([((0,), -0.029999999998835847), ((1,), 0.02)])
THIRD = poly([((0,), 1 / 3), ((), -1 / 3)])


@pytest.mark.parametrize("f, rel, bound, refused", [
    (CANCELLED, "le", -0.03, -0.0300000002),
    (CANCELLED, "eq", -0.03, -0.0300000002),
    (CANCELLED, "ge", 0.02 + 5e-11, 0.0200000002),
    (CANCELLED, "le", 0.02 + 5e-11, None),
    (CANCELLED, "ge", -0.03, None),
    (CANCELLED, "eq", 0.02 + 5e-11, 0.0200000002),
    (CANCELLED, "clamp", (-0.04, -0.03), (-0.04, -0.0300000002)),
    (CANCELLED, "clamp", (0.02 + 5e-11, 0.03), (0.0200000002, 0.03)),
    (THIRD, "le", -1 / 3 - 1e-11, -1 / 3 - 2e-10),
    (THIRD, "ge", 1e-10, None),
    # A few units in the last place of the bound, beyond 1e-10.
    (1e6 * THIRD, "le", -1e6 / 3 - 3e-10, -1e6 / 3 - 3e-9),
])
@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
def test_bounds_within_the_tolerance_of_an_extreme_without_a_step_are_that_extreme(f, rel, bound, refused):
    from constraint_support import least_penalties

    def build(bound, method=None):
        if rel == "clamp":
            return clamp(f, *bound, method=method)
        if rel == "eq":
            return equal_to(f, bound)
        return (less_equal if rel == "le" else greater_equal)(f, bound, method=method)

    tests = [penalty(f, ge=bound[0]), penalty(f, le=bound[1])] if rel == "clamp" else [penalty(f, **{rel: bound})]
    methods = [None] if rel == "eq" else list(F.__members__.values()) if rel != "clamp" else [F.Unary, F.Default]
    for method in methods:
        c = build(bound, method)
        model = ostrel.BinaryQuadraticModel(BinaryPoly(), c)
        _, least = least_penalties(model, False)
        for x in assignments(2):
            held = all(t.is_satisfied(x) for t in tests)
            assert c.is_satisfied(x) == held, (method, x)
            # The least penalty over the slack: 0 where the condition holds
            # (a relaxation may charge a point it holds), never 0 elsewhere.
            _, pen = least[tuple(x[i] for i in sorted(model.logical_mapping))]
            if method not in (F.Relaxation, F.RelaxationLinear, F.RelaxationQuadra):
                assert (abs(pen) < 1e-12) == held, (method, x, pen)
            elif not held:
                assert pen > 1e-12, (method, x, pen)
    # Further than the tolerance, the bound is refused.
    if refused is not None:
        with pytest.raises(ValueError, match="expected"):
            build(refused, methods[-1])


@pytest.mark.parametrize("method", [F.Binary, F.InverseBinary, F.Default])
def test_wide_ranges_encode_in_few_slack_variables(method):
    f = 10**9 * total(2)
    model = ostrel.BinaryQuadraticModel(total(2), less_equal(f, 1500000000, method=method))
    assert model.num_logical_vars <= 2 + 32


def test_the_slack_limit_admits_its_own_count():
    assert clamp(total(3) * 10000 + Q3, 1, 16385, method=F.Unary).is_satisfied([1, 0, 0, 0])


# Constraints on a million variables, whose penalties would square a million
# terms (about 16 TB), in every form that squares: each is refused with a
# MemoryError when it is built, before anything grows.
HUGE_PENALTIES = """
import resource
import ostrel
from ostrel import InequalityFormulation as F
from ostrel.constraint import clamp, equal_to, greater_equal, less_equal
n = 10 ** 6
for kind in ("Binary", "BinaryInt", "Ising", "IsingInt"):
    x = ostrel.gen_symbols(getattr(ostrel, kind + "Poly"), n)
    least = -n if kind.startswith("Ising") else 0
    calls = [lambda: less_equal(x, least + 2), lambda: greater_equal(x, n - 1), lambda: equal_to(x, n // 2),
             lambda: clamp(x, least + 10, least + 12)]
    if not kind.startswith("Ising"):
        calls.append(lambda: less_equal(x, n // 2, method=F.RelaxationQuadra))
    for call in calls:
        try:
            call()
            print("built", flush=True)
        except MemoryError as e:
            print(e, flush=True)
print("peak", resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024, flush=True)
"""


def test_penalties_too_large_for_memory_are_refused_before_they_grow():
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    child = subprocess.Popen([sys.executable, "-c", HUGE_PENALTIES], stdout=subprocess.PIPE, text=True, env=env)
    peak, limit, start = 0, 2 << 30, time.monotonic()
    try:
        while child.poll() is None:  # watch the resident size, and stop a runaway
            try:
                with open(f"/proc/{child.pid}/status") as f:
                    rss = next((int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:")), 0)
            except OSError:
                rss = 0
            peak = max(peak, rss)
            assert peak < limit and time.monotonic() - start < 120, f"the child grew to {peak} bytes"
            time.sleep(0.01)
        lines = child.stdout.read().splitlines()
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 0
    *refusals, last = lines
    assert len(refusals) == 4 * 4 + 2
    for line in refusals:
        assert re.fullmatch(r"a penalty of up to \d+ terms needs [\d.]+ GB of memory; [\d.]+ GB is available", line)
    assert int(last.split()[1]) < limit


@pytest.mark.parametrize("method", list(F.__members__.values()))
def test_inequalities_test_and_print_the_callers_bounds(method):
    f = total(3)
    le = less_equal(f, 1.5, "le", method)
    assert str(le) == "le: q_0 + q_1 + q_2 <= 1.5"
    assert [le.is_satisfied(x) for x in assignments(3)] == [sum(x) <= 1.5 for x in assignments(3)]
    ge = greater_equal(f, 2, "ge", method, 0.3)
    assert str(ge) == "ge: q_0 + q_1 + q_2 >= 2"
    assert [ge.is_satisfied(x) for x in assignments(3)] == [sum(x) >= 2 for x in assignments(3)]
    cl = clamp(f, 1, 2, "cl", method)
    assert str(cl) == "cl: 1 <= q_0 + q_1 + q_2 <= 2"
    assert [cl.is_satisfied(x) for x in assignments(3)] == [1 <= sum(x) <= 2 for x in assignments(3)]
    assert f == total(3)


def test_defaults_and_published_penalties():
    f = total(3)
    assert str(less_equal(f, 3)) == str(less_equal(f, 3, "", F.Default, 0.5))
    # Width one: the product penalty needs no slack variable and can be published.
    assert less_equal(f, 1).penalty == f * (f - 1)
    assert clamp(f, 1, 2, method=F.Relaxation).penalty == (f - 1) * (f - 2)
    # Always satisfied: an empty penalty.
    assert less_equal(f, 7).penalty == BinaryPoly()
    # Wider ranges need slack variables, which are never published.
    with pytest.raises(RuntimeError, match="Publishing ancillary variables is prohibited."):
        less_equal(f, 2).penalty
    # The relaxations need none.
    lin = greater_equal(f, 1, method=F.RelaxationLinear)
    assert lin.penalty == poly([((), 1.5), ((0,), -0.5), ((1,), -0.5), ((2,), -0.5)])
    assert lin.penalty == lin.penalty
    quad = less_equal(f, 2, method=F.RelaxationQuadra, ratio=0.5).penalty
    zero = [x for x in assignments(3) if abs(quad.decode(x)) < 1e-9]
    assert zero and all(sum(x) == 1 for x in zero)


def test_is_satisfied_forms():
    c = less_equal(poly([((0, 1), 1), ((0,), 1)]), 1)
    assert c.is_satisfied([1, 0]) and not c.is_satisfied([1, 1])
    assert c.is_satisfied({0: 1, 1: 0, 7: 3})
    with pytest.raises(IndexError, match="unordered_map::at"):
        c.is_satisfied({0: 1})
    with pytest.raises(IndexError, match="list size is too small"):
        c.is_satisfied([1])
    calls = []

    def values(i):
        calls.append(i)
        return 1

    assert not c.is_satisfied(values)
    assert sorted(calls) == [0, 0, 1]
    assert c.is_satisfied(lambda i: True) is False
    with pytest.raises(TypeError, match="'float' object cannot be interpreted as an integer"):
        c.is_satisfied(lambda i: 1.0)
    with pytest.raises(ZeroDivisionError):
        c.is_satisfied(lambda i: 1 / 0)


def test_texts_of_terms_and_lists_with_labels():
    a = equal_to(total(2), 1, "a")
    b = equal_to(total(2), 1)
    assert str(a * 0.5) == "(a: q_0 + q_1 == 1, 0.5)"
    assert str(b * 1) == "(q_0 + q_1 == 1, 1)"
    assert str(a + b) == "[(a: q_0 + q_1 == 1, 1), (q_0 + q_1 == 1, 1)]"
    t = a * 3.0
    assert t.label == "a" and t[0].label == "a" and str(t[0]) == str(a)
    lst = sum([a, b * 2, a])
    assert [u.label for u in lst] == ["a", "", "a"]
    assert [u[1] for u in lst] == [1.0, 2.0, 1.0]
    copy = BinaryConstraint(a)
    assert str(copy) == str(a) and copy.penalty == a.penalty


# ---- the other kinds ------------------------------------------------------------------

KINDS = ["Binary", "BinaryInt", "Ising", "IsingInt"]


def kind_sum(kind, n):
    return getattr(ostrel, kind + "Poly")({(i,): 1 for i in range(n)})


@pytest.mark.parametrize("kind", KINDS)
def test_functions_of_every_kind(kind):
    spin = kind.startswith("Ising")
    f = kind_sum(kind, 3)
    v = "s" if spin else "q"
    con = getattr(ostrel, kind + "Constraint")
    text = f"{v}_0 + {v}_1 + {v}_2"
    made = [
        (penalty(f, "p"), f"p: {text} == 0"),
        (penalty(f, le=1), f"{text} <= 1"),
        (equal_to(f, 1, "e"), f"e: {text} == 1"),
        (one_hot(f), f"{text} == 1"),
        (less_equal(f, 1), f"{text} <= 1"),
        (greater_equal(f, 1, method=F.Binary), f"{text} >= 1"),
        (clamp(f, 0, 1, method=F.RelaxationQuadra), f"0 <= {text} <= 1"),
    ]
    for c, want in made:
        assert type(c) is con and str(c) == want
    with pytest.warns(DeprecationWarning):
        assert str(penalty(f, gt=0)) == f"{text} > 0"
    low = -3 if spin else 0
    assert less_equal(f, low).penalty == f - low  # the least value: linear
    with pytest.raises(RuntimeError, match="Publishing ancillary variables is prohibited."):
        less_equal(f, low + 2 if not spin else 0).penalty  # a slack is never published


@pytest.mark.parametrize("kind", ["BinaryInt", "IsingInt"])
def test_integer_kinds_take_integer_bounds(kind):
    f = kind_sum(kind, 2)
    for call in [lambda: equal_to(f, 1.0), lambda: less_equal(f, 1.5), lambda: clamp(f, 0.0, 1),
                 lambda: penalty(f, le=0.5)]:
        with pytest.raises(TypeError):
            call()
    with pytest.raises(OverflowError, match="^the integer 2147483648 is outside the 32-bit range "):
        greater_equal(f, 2 ** 31)


@pytest.mark.parametrize("kind, call, error, message", [
    ("Ising", lambda f: less_equal(f, -4, method=F.Relaxation), ValueError,
     "second argument must NOT be less than expected minimum value"),
    ("IsingInt", lambda f: less_equal(f, 0, method=F.RelaxationLinear), RuntimeError,
     "RelaxationMethod is not implemented for Ising polynomials"),
    ("Ising", lambda f: greater_equal(f, 4, method=F.RelaxationQuadra), ValueError,
     "second argument must NOT be greater than expected maximum value"),
    ("IsingInt", lambda f: greater_equal(f, 0, method=F.RelaxationQuadra), RuntimeError,
     "RelaxationMethod is not implemented for Ising polynomials"),
    ("Ising", lambda f: clamp(f, 0.2, 0.4), ValueError,
     r"^the admissible range \[0.2, 0.4\] holds no value the polynomial takes \(3 plus a whole multiple of 2\)$"),
    ("IsingInt", lambda f: clamp(f, 1, -1), ValueError, "third argument must NOT be less than second one"),
    ("BinaryInt", lambda f: equal_to(f, 4), ValueError, "second argument must be in expected range"),
    ("BinaryInt", lambda f: clamp(f, -3, -1), ValueError, "third argument must NOT be less than expected minimum value"),
    ("Ising", lambda f: one_hot(f + 10), ValueError, "second argument must be in expected range"),
    # Spins take one slack spin per unit of width (coefficients whose common
    # divisor is 1), whatever the encoding.
    ("IsingInt", lambda f: less_equal(10000 * f - ostrel.IsingIntPoly({(0,): 1}), 9000, method=F.Binary), ValueError,
     "^this encoding of the range needs 38999 slack variables, more than the limit of 16384; spin constraints draw "
     "one slack spin per unit of the range's width whatever the formulation: narrow the range, or state the "
     "constraint on binary variables, whose Binary and Default formulations need only a few$"),
    ("Ising", lambda f: clamp(10000 * f - ostrel.IsingPoly({(0,): 1}), -10000, 9000, method=F.Default), ValueError,
     "needs 19000 slack variables.*narrow the range"),
    ("Ising", lambda f: clamp(0.005 * f + 100 * ostrel.IsingPoly({(3,): 1}), -100, 99, method=F.Binary), ValueError,
     r"^this encoding of the range needs 19899 slack variables, more than the limit of 16384: the polynomial's values "
     r"lie 0.01 apart, .* spin constraints draw one slack spin per step whatever the formulation: state the constraint "
     r"on binary variables, whose Binary and Default formulations need only a few$"),
    ("Ising", lambda f: clamp(0.25 * f, 0.3, 0.45), ValueError,
     r"holds no value the polynomial takes \(0.75 plus a whole multiple of 0.5\)"),
    ("BinaryInt", lambda f: less_equal(100000 * f + ostrel.BinaryIntPoly({(3,): 1}), 20000, method=F.Unary), ValueError,
     "needs 20000 slack variables"),
])
def test_refusals_of_the_other_kinds(kind, call, error, message):
    with pytest.raises(error, match=message):
        call(kind_sum(kind, 3))


def whole(kind, coefficients, constant=0):
    """A polynomial of the kind with the coefficients on variables 0, 1, ...
    and the constant (ints for the integer kinds, floats for the real ones)."""
    cast = int if kind.endswith("Int") else float
    terms = {(i,): cast(c) for i, c in enumerate(coefficients)}
    if constant:
        terms[()] = cast(constant)
    return getattr(ostrel, kind + "Poly")(terms)


# Ranges of polynomials with whole values, on both coefficient types of each
# kind: a range that holds none of the values (the value at point 0, every
# variable 0 or every spin +1, plus whole multiples of the coefficients'
# divisor, twice it on spins) is refused as a range between two steps of
# fractional coefficients is, with the same text; one that holds a value is
# built, and its penalty is 0 exactly on the values it holds and positive
# elsewhere.
@pytest.mark.parametrize("real", [True, False], ids=["real", "int"])
@pytest.mark.parametrize("kind, coefficients, constant, bounds, values", [
    ("Binary", (2, 2), 0, (3, 3), "0 plus a whole multiple of 2"),
    ("Binary", (2, 2), 0, (2, 2), None),
    ("Binary", (4, 4), 0, (5, 7), "0 plus a whole multiple of 4"),
    ("Binary", (4, 4), 0, (3, 5), None),
    ("Binary", (4, 4), 1, (2, 4), "1 plus a whole multiple of 4"),
    ("Binary", (4, -4), 1, (-2, 0), "1 plus a whole multiple of 4"),
    ("Binary", (4, 4), 1, (4, 6), None),
    ("Binary", (6, 10, 14), 0, (17, 17.5), "0 plus a whole multiple of 2"),
    ("Binary", (6, 10, 14), 0, (15, 17), None),
    # Only the multiples are counted: [17, 19] holds 18, which no sum of
    # the coefficients is, and is built as a range that holds nowhere.
    ("Binary", (6, 10, 14), 0, (17, 19), None),
    ("Ising", (4,), 0, (0, 3), "4 plus a whole multiple of 8"),
    ("Ising", (4,), 0, (-3, 3), "4 plus a whole multiple of 8"),
    ("Ising", (4,), 0, (3, 5), None),
    ("Ising", (2, 2), 0, (2, 2), "4 plus a whole multiple of 4"),
    ("Ising", (4, 4), 1, (2, 4), "9 plus a whole multiple of 8"),
    ("Ising", (4, 4), 1, (-1, 1), None),
    ("Ising", (1, 1, 1), 0, (0, 0), "3 plus a whole multiple of 2"),
    ("Ising", (1, 1, 1), 0, (-2, 0), None),
    ("Ising", (6, 10, 14), 0, (19, 21), "30 plus a whole multiple of 4"),
    ("Ising", (6, 10, 14), 0, (1, 3), None),
])
def test_whole_ranges_that_hold_no_value_are_refused(real, kind, coefficients, constant, bounds, values):
    from constraint_support import least_penalties
    spin = kind == "Ising"
    kind = kind if real else kind + "Int"
    f = whole(kind, coefficients, constant)
    if not real and any(b != int(b) for b in bounds):
        pytest.skip("the integer kinds take whole bounds")
    lo, hi = (float(b) for b in bounds) if real else bounds
    methods = (F.Unary, F.Binary, F.Linear, F.Default)
    if values is not None:
        for method in methods:
            with pytest.raises(ValueError, match=f"^the admissible range \\[{lo:g}, {hi:g}\\] holds no value the "
                                                 f"polynomial takes \\({re.escape(values)}\\)$"):
                clamp(f, lo, hi, method=method)
        return
    levels = (-1, 1) if spin else (0, 1)
    for method in methods:
        c = clamp(f, lo, hi, method=method)
        model = getattr(ostrel, kind + "QuadraticModel")(getattr(ostrel, kind + "Poly")(), c)
        _, least = least_penalties(model, spin)
        for x in itertools.product(levels, repeat=len(coefficients)):
            v = constant + sum(a * b for a, b in zip(coefficients, x))
            assert c.is_satisfied(list(x)) == (lo <= v <= hi)
            assert least[x][1] >= 0
            assert (least[x][1] == 0) == (lo <= v <= hi), (x, least[x][1])


def test_spin_relaxation_methods_of_clamp_are_the_default():
    f = kind_sum("Ising", 3)
    assert clamp(f, 0, 1, method=F.Relaxation).penalty == clamp(f, 0, 1).penalty == f * (f - 1)


def test_binary_int_relaxations_divide_exactly():
    # The linear relaxation divides f - min by the width where it divides
    # every coefficient, else by their greatest common divisor (here 1).
    three = ostrel.BinaryIntPoly({(0,): 3, (1,): 3, (2,): 3})
    assert less_equal(three, 3, method=F.RelaxationLinear).penalty == kind_sum("BinaryInt", 3)
    mixed = ostrel.BinaryIntPoly({(0,): 2, (1,): 3, (2,): -1})
    assert less_equal(mixed, 3, method=F.RelaxationLinear).penalty == mixed + 1
    even = ostrel.BinaryIntPoly({(0,): 4, (1,): 6, (2,): 2})  # width 6, common divisor 2
    assert less_equal(even, 6, method=F.RelaxationLinear).penalty == ostrel.BinaryIntPoly({(0,): 2, (1,): 3, (2,): 1})
    four = kind_sum("BinaryInt", 4)
    assert less_equal(four, 2, method=F.RelaxationQuadra, ratio=1.5).penalty == (four - 1) * (four - 1)
    ge = greater_equal(four, 1, method=F.RelaxationQuadra)
    assert str(ge) == "q_0 + q_1 + q_2 + q_3 >= 1"
    assert ge.penalty == (2 - four) * (2 - four)  # stated on -f: (-f + 2)^2


def exact_square(terms, constant):
    """(sum c_i q_i + constant)^2 on 0/1 variables (q q = q), exactly: a
    dict from monomial to Fraction."""
    out = {(): constant * constant}
    items = sorted(terms.items())
    for i, (a, ca) in enumerate(items):
        out[a] = out.get(a, 0) + ca * ca + 2 * ca * constant
        for b, cb in items[i + 1:]:
            key = tuple(sorted(set(a) | set(b)))
            out[key] = out.get(key, 0) + 2 * ca * cb
    return out


def relaxation_cases(seed, count):
    """Random linear rows on binary variables (whole, decimal and thirds'
    coefficients) with a bound strictly between the least value and the
    greatest and a ratio, for both relations."""
    rng = random.Random(seed)
    cases = []
    while len(cases) < count:
        step = rng.choice([Fraction(1), Fraction(1, 4), Fraction(1, 100), Fraction(3, 10), None])
        n = rng.randint(2, 4)
        if step is None:  # no step: thirds and sevenths, a single negative one
            terms = {(i,): Fraction(rng.randint(1, 9), rng.choice([3, 7])) for i in range(n)}
            terms[(0,)] = -terms[(0,)]
            constant = Fraction(0)
        else:
            terms = {(i,): step * rng.choice([-1, 1]) * rng.randint(1, 40) for i in range(n)}
            constant = step * rng.randint(-30, 30)
        low = constant + sum(c for c in terms.values() if c < 0)
        high = constant + sum(c for c in terms.values() if c > 0)
        bound = low + (high - low) * Fraction(rng.randint(15, 85), 100)
        ratio = rng.choice([0.5, 0.3, 0.1, 0.77, 0.98, 0.0, 1.5])
        cases.append((terms, constant, step, bound, ratio, rng.choice(["le", "ge"])))
    return cases


# The relaxations' coefficients are the nearest doubles of their exact
# values, computed here in fractions: the linear one (g - m) / (h - m), the
# quadratic one ((g - m - r (h - m)) / ((1 - r) (h - m)))^2, for g <= h with
# least value m (g = -f and h = -bound for f >= bound), where h is the bound
# itself, or on a lattice of a step the last value it admits. Coefficients of
# decimals are the decimals typed; others the doubles they are.
@pytest.mark.parametrize("terms, constant, step, bound, ratio, rel", relaxation_cases(76, 60))
def test_relaxation_coefficients_are_the_nearest_doubles(terms, constant, step, bound, ratio, rel):
    f = BinaryPoly({m: float(c) for m, c in terms.items()}) + float(constant)
    typed = dict(terms) if step is not None else {m: Fraction(float(c)) for m, c in terms.items()}
    sign = 1 if rel == "le" else -1
    g = {m: sign * c for m, c in typed.items()}
    gc = sign * constant
    m = gc + sum(c for c in g.values() if c < 0)
    # The bound as typed: a decimal on a lattice of a step, which decides it
    # in whole steps; the double it is elsewhere.
    h = sign * Fraction(float(bound))
    whole = all(c.denominator == 1 for c in g.values()) and gc.denominator == 1
    if step is not None and not whole:  # the last value of g at or below h, g's step apart
        h = sign * bound
        den = math.lcm(*(c.denominator for c in g.values()))
        step = Fraction(math.gcd(*(int(c * den) for c in g.values())), den)
        h = gc + ((h - gc) // step) * step
    r = Fraction(min(max(ratio, 0.0), 0.98))
    build = less_equal if rel == "le" else greater_equal
    linear = {k: v / (h - m) for k, v in g.items()}
    linear[()] = (gc - m) / (h - m)
    quadratic = exact_square(g, gc - m - r * (h - m))
    quadratic = {k: v / ((1 - r) * (h - m)) ** 2 for k, v in quadratic.items()}
    for method, expected in [(F.RelaxationLinear, linear), (F.RelaxationQuadra, quadratic),
                             (F.Relaxation, quadratic)]:
        c = build(f, float(bound), method=method, ratio=ratio)
        want = {k: float(v) for k, v in expected.items() if abs(float(v)) > 1e-10}
        assert c.penalty.asdict() == want, (method, str(c))


def test_the_quadratic_relaxation_states_the_nearest_doubles():
    q = ostrel.gen_symbols(BinaryPoly, 3)
    c = less_equal(-10 * q[0] + 20 * q[1] + 30 * q[2] + 10, 56, method=F.RelaxationQuadra)
    assert c.penalty.asdict()[(2,)] == -45 / 196 == -0.22959183673469388


NON_FINITE_BUILDERS = [
    ("equal_to", lambda f, m: equal_to(f, 1)),
    ("one_hot", lambda f, m: one_hot(f)),
    ("less_equal", lambda f, m: less_equal(f, 1, method=m)),
    ("greater_equal", lambda f, m: greater_equal(f, 1, method=m)),
    ("clamp", lambda f, m: clamp(f, 0, 1, method=m)),
]


@pytest.mark.parametrize("kind", ["Binary", "Ising"])
@pytest.mark.parametrize("name, call", NON_FINITE_BUILDERS)
@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf])
def test_non_finite_coefficients_are_refused(kind, name, call, bad):
    P = getattr(ostrel, kind + "Poly")
    v = "s" if kind == "Ising" else "q"
    cases = [
        (P({(0,): bad, (1,): 1.0}), f"the coefficient of {v}_0 is {bad}"),
        (P({(0, 1): 1.0, (1, 2): bad, (2,): 1.0}), f"the coefficient of {v}_1 {v}_2 is {bad}"),
        (P({(0,): 1.0, (1,): 1.0, (): bad}), f"the constant term is {bad}"),
    ]
    methods = list(F.__members__.values()) if name in ("less_equal", "greater_equal", "clamp") else [F.Default]
    for f, what in cases:
        for method in methods:
            with pytest.raises(ValueError, match=f"^{re.escape(what)}; a constraint takes finite coefficients only$"):
                call(f, method)
    # The array forms (of the sum of the elements) reach the same builders.
    x = ostrel.gen_symbols(getattr(ostrel, kind + "Poly"), 2)
    x[0] = x[0] * bad
    with pytest.raises(ValueError, match="a constraint takes finite coefficients only"):
        call(x, F.Default)


# A bound is a finite number: an infinite one is refused where it is given,
# as a NaN one is, on every relation (penalty's five bounds included) and
# every formulation. A bound past the polynomial's range keeps the refusal it
# had (the range check comes first).
INFINITE_BOUNDS = [
    (lambda f, m, inf: penalty(f, le=inf), "bound"),
    (lambda f, m, inf: penalty(f, eq=inf), "bound"),
    (lambda f, m, inf: penalty(f, lt=inf), "bound"),
    (lambda f, m, inf: penalty(-f, ge=-inf), "bound"),
    (lambda f, m, inf: penalty(f, gt=-inf), "bound"),
    (lambda f, m, inf: penalty(f, le=-inf), "bound"),
    (lambda f, m, inf: less_equal(f, inf, method=m), "second"),
    (lambda f, m, inf: greater_equal(f, -inf, method=m), "second"),
    (lambda f, m, inf: clamp(f, -inf, 1, method=m), "second"),
    (lambda f, m, inf: clamp(f, 0, inf, method=m), "third"),
    (lambda f, m, inf: clamp(f, -inf, inf, method=m), "second"),
]


@pytest.mark.parametrize("kind", ["Binary", "Ising"])
@pytest.mark.parametrize("coefficients", [(1.0, 1.0), (0.25, 0.5), (1 / 3, 1 / 7)], ids=["whole", "step", "no_step"])
@pytest.mark.parametrize("call, which", INFINITE_BOUNDS)
@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
def test_infinite_bounds_are_refused(kind, coefficients, call, which):
    P = getattr(ostrel, kind + "Poly")
    f = P({(0,): coefficients[0], (1,): coefficients[1]})
    x = ostrel.gen_symbols(P, 2) * list(coefficients)
    methods = [F.Default] if kind == "Ising" else list(F.__members__.values())
    for g in (f, x):
        for method in methods:
            with pytest.raises(ValueError, match=f"^{which} argument must not be infinite$"):
                call(g, method, math.inf)


@pytest.mark.parametrize("kind", ["Binary", "Ising"])
@pytest.mark.parametrize("call, message", [
    (lambda f: less_equal(f, -math.inf), "second argument must NOT be less than expected minimum value"),
    (lambda f: greater_equal(f, math.inf), "second argument must NOT be greater than expected maximum value"),
    (lambda f: equal_to(f, math.inf), "second argument must be in expected range"),
    (lambda f: equal_to(f, -math.inf), "second argument must be in expected range"),
    (lambda f: clamp(f, math.inf, math.inf), "second argument must NOT be greater than expected maximum value"),
    (lambda f: clamp(f, -math.inf, -math.inf), "third argument must NOT be less than expected minimum value"),
    (lambda f: clamp(f, 1, -math.inf), "third argument must NOT be less than second one"),
])
def test_infinite_bounds_past_the_range_keep_their_refusal(kind, call, message):
    for f in (kind_sum(kind, 2), 0.25 * kind_sum(kind, 2)):
        with pytest.raises(ValueError, match=f"^{message}$"):
            call(f)


@pytest.mark.parametrize("kind", ["BinaryInt", "IsingInt"])
def test_integer_kinds_take_no_infinite_bound(kind):
    f = kind_sum(kind, 2)
    for call in [lambda: less_equal(f, math.inf), lambda: clamp(f, 0, math.inf), lambda: penalty(f, le=math.inf)]:
        with pytest.raises(TypeError):
            call()

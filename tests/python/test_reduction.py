"""sum_poly, pair_sum, product, union, intersection and symmetric_difference
over a callable applied to a range or an iterable."""
import functools
import itertools

import pytest

import ostrel
from ostrel import BinaryIntPoly, BinaryPoly, IsingIntPoly, IsingPoly

CLASSES = [BinaryPoly, BinaryIntPoly, IsingPoly, IsingIntPoly]
ALL_KINDS = ["sum_poly", "pair_sum", "product"]
BINARY_ONLY = ["union", "intersection", "symmetric_difference"]
IDENTITY = {"sum_poly": 0, "pair_sum": 0, "product": 1, "union": 0, "intersection": 1, "symmetric_difference": 0}


def fold(name, values):
    """The reduction of 0/1 (or +-1) values the polynomial reductions mirror."""
    if name == "sum_poly":
        return sum(values)
    if name == "pair_sum":
        return sum(a * b for a, b in itertools.combinations(values, 2))
    acc = IDENTITY[name]
    for v in values:
        acc = {
            "product": lambda u: u * v,
            "intersection": lambda u: u * v,
            "union": lambda u: u + v - u * v,
            "symmetric_difference": lambda u: u + v - 2 * u * v,
        }[name](acc)
    return acc


def reduction(name):
    return getattr(ostrel, name)


def assert_folds(result, name, indices, binary):
    """result, evaluated at every assignment, is the fold of the variables."""
    size = max(indices, default=0) + 1
    for a in itertools.product((0, 1) if binary else (-1, 1), repeat=size):
        assert result.decode(list(a)) == pytest.approx(fold(name, [a[i] for i in indices])), a


KIND_CASES = [(n, c) for n in ALL_KINDS for c in CLASSES] + [
    (n, c) for n in BINARY_ONLY for c in (BinaryPoly, BinaryIntPoly)
]


@pytest.mark.parametrize("name, cls", KIND_CASES, ids=[f"{n}-{c.__name__}" for n, c in KIND_CASES])
def test_class_name_selects_the_variables(name, cls):
    r = reduction(name)(1, 7, 2, cls)  # the class is recognised by its name and never called
    assert type(r) is cls
    assert_folds(r, name, [1, 3, 5], cls in (BinaryPoly, BinaryIntPoly))
    # Any function whose name begins with the prefix does the same.
    def BinaryIntVars(i):
        raise AssertionError("never called")

    assert type(reduction(name)(3, BinaryIntVars)) is BinaryIntPoly


@pytest.mark.parametrize("name, cls", KIND_CASES, ids=[f"{n}-{c.__name__}" for n, c in KIND_CASES])
def test_callable_results_choose_the_kind(name, cls):
    calls = []

    def var(i):
        calls.append(i)
        return cls((i, 1))

    r = reduction(name)(3, var)
    assert type(r) is cls
    assert_folds(r, name, [0, 1, 2], cls in (BinaryPoly, BinaryIntPoly))
    if name == "pair_sum":
        assert calls == [0, 0, 1, 0, 2, 1, 2]  # the probe, then both factors of every pair
    else:
        assert calls == [0, 1, 2]


@pytest.mark.parametrize("name", BINARY_ONLY)
def test_binary_only_reductions(name):
    def Ising_like(i):  # noqa: N802 - an Ising prefix is not a variable name here
        return IsingPoly((i, 1))

    with pytest.raises(ValueError, match="Invalid argument"):
        reduction(name)(3, Ising_like)
    with pytest.raises(ValueError, match="Invalid argument"):
        reduction(name)(3, IsingPoly)


@pytest.mark.parametrize("name", ALL_KINDS + BINARY_ONLY)
def test_empty_ranges_give_the_identity(name):
    def never(i, *rest):
        raise AssertionError("called on an empty range")

    for args in ((0,), (5, 5), (5, 0), (0, 5, -1)):
        r = reduction(name)(*args, never)
        assert type(r) is BinaryPoly and r == IDENTITY[name]
        named = reduction(name)(*args, BinaryIntPoly)
        assert type(named) is BinaryIntPoly and named == IDENTITY[name]


@pytest.mark.parametrize("name", ALL_KINDS + BINARY_ONLY)
def test_ranges(name):
    seen = []

    def record(i):
        seen.append((i,))
        return BinaryPoly((0, 1)) * (i + 3)

    r = reduction(name)(-2, 2, record)
    values = [i + 3 for i in (-2, -1, 0, 1)]
    # Negative values reach the function as the negative numbers they are.
    if name == "pair_sum":
        assert seen[0] == (-2,) and sorted(set(seen)) == [(-2,), (-1,), (0,), (1,)]
    else:
        assert seen == [(-2,), (-1,), (0,), (1,)]
    assert r.decode({0: 1}) == pytest.approx(fold(name, values))
    # One value: the function's result itself (except pair_sum: no pair).
    sentinel = BinaryPoly((5, 1))
    single = reduction(name)(7, 8, lambda i: sentinel)
    assert (single is sentinel) if name != "pair_sum" else single == 0
    with pytest.raises(ValueError, match="arg 3 must not be zero"):
        reduction(name)(0, 5, 0, record)
    assert reduction(name)(5, 0, -2, BinaryPoly) == reduction(name)([5, 3, 1], BinaryPoly)
    assert reduction(name)(stop=3, func=BinaryPoly) == reduction(name)(0, 3, 1, BinaryPoly)


@pytest.mark.parametrize("name", ALL_KINDS + BINARY_ONLY)
def test_overloads(name):
    doc = reduction(name).__doc__
    forms = ["(stop: int, func", "(start: int, stop: int, func", "(start: int, stop: int, step: int, func",
             "(iterable: Iterable, func"]
    positions = [doc.index(f"{name}{form}") for form in forms]
    assert positions == sorted(positions)


def test_range_limits():
    assert ostrel.sum_poly(2**31 - 3, 2**31 - 1, BinaryPoly) == BinaryPoly((2**31 - 3, 1), (2**31 - 2, 1))
    assert ostrel.sum_poly(-1, 0, BinaryPoly) == BinaryPoly((2**32 - 1, 1))
    seen = []
    ostrel.sum_poly(-(2**31), -(2**31) + 2**30 * 3, 2**30, lambda i: seen.append(i) or BinaryPoly(i))
    assert seen == [-(2**31), -(2**30), 0]
    for bad in ((2.0,), (2**31,)):
        with pytest.raises(TypeError):
            ostrel.sum_poly(*bad, BinaryPoly)


def test_iterables():
    assert ostrel.sum_poly([3, 3, 5], BinaryPoly) == BinaryPoly({(3,): 2, (5,): 1})
    assert ostrel.pair_sum([3, 3, 5], BinaryPoly) == BinaryPoly({(3,): 1, (3, 5): 2})
    assert ostrel.pair_sum([3, 3, 5], IsingPoly) == IsingPoly({(): 1, (3, 5): 2})
    assert ostrel.product([4, 4], IsingPoly) == 1 and ostrel.product([4, 4, 4], IsingPoly) == IsingPoly((4, 1))
    assert ostrel.symmetric_difference([3, 3], BinaryPoly) == 0
    assert ostrel.union([1, 1], BinaryPoly) == BinaryPoly((1, 1))
    assert ostrel.intersection([2, 5, 2], BinaryIntPoly) == BinaryIntPoly((2, 5, 1))
    # A generator is read to the end before the function is called.
    seen = []
    gen = (i for i in (4, 2))
    r = ostrel.sum_poly(gen, lambda i: seen.append(i) or IsingIntPoly((i, 1)))
    assert seen == [4, 2] and type(r) is IsingIntPoly and r == IsingIntPoly((2, 1), (4, 1))
    sentinel = object()
    assert ostrel.product([3], lambda i: sentinel) is sentinel
    assert ostrel.sum_poly(range(3), BinaryPoly) == ostrel.sum_poly(3, BinaryPoly)


@pytest.mark.parametrize("name", ALL_KINDS + BINARY_ONLY)
@pytest.mark.parametrize("real_at", [0, 1, 2])
def test_mixed_coefficient_types_give_real_results(name, real_at):
    """Results of the integer and the real class of one kind, in any order,
    fold into a real polynomial that keeps every fraction; so do lists."""
    for integer, real in ((BinaryIntPoly, BinaryPoly), (IsingIntPoly, IsingPoly)):
        if name in BINARY_ONLY and integer is IsingIntPoly:
            continue
        def term(i):
            return real((i, 0.5)) if i == real_at else integer((i, 2))
        r = reduction(name)(3, term)
        assert type(r) is real
        expected = reduction(name)(3, lambda i: real((i, 0.5)) if i == real_at else real((i, 2.0)))
        assert r == expected
        if name != "pair_sum":
            assert reduction(name)([term(i) for i in range(3)]) == expected
    assert type(ostrel.sum_poly([BinaryIntPoly((0, 1)), BinaryIntPoly((1, 1))])) is BinaryIntPoly


def test_pair_sum_forms():
    two = []
    r = ostrel.pair_sum(3, lambda a, b: two.append((a, b)) or BinaryPoly((a, b, 1)))
    assert two == [(0, 1), (0, 1), (0, 2), (1, 2)]
    assert r == BinaryPoly((0, 1, 1), (0, 2, 1), (1, 2, 1))
    one = ostrel.pair_sum(1, lambda i: IsingIntPoly((i, 1)))
    assert type(one) is IsingIntPoly and one == 0
    assert ostrel.pair_sum(1, lambda a, b: 1 / 0) == 0  # no pair inside the range: not called
    # Every parameter counts, so *args alone makes the one-parameter form.
    assert ostrel.pair_sum(2, lambda *args: BinaryPoly((args[0], 1))) == BinaryPoly((0, 1, 1))
    for bad in (lambda: BinaryPoly(), lambda a, b, c: BinaryPoly()):
        with pytest.raises(ValueError, match="Invalid argument"):
            ostrel.pair_sum(3, bad)


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: ostrel.sum_poly([], BinaryPoly), ValueError, "Invalid argument"),
        (lambda: ostrel.product([], lambda i: 1 / 0), ValueError, "Invalid argument"),
        (lambda: ostrel.pair_sum([7], BinaryPoly), ValueError, "Invalid argument"),
        (lambda: ostrel.sum_poly(2, lambda i: 1), ValueError, "Invalid argument"),
        (lambda: ostrel.union(2, lambda i: IsingPoly((i, 1))), ValueError, "Invalid argument"),
        # A text first argument reaches the subscript (Einstein summation) form.
        (lambda: ostrel.sum_poly("ab", BinaryPoly), RuntimeError, "operand is not polynomial array"),
        (lambda: ostrel.sum_poly(3, 5), TypeError, ""),
        (lambda: ostrel.sum_poly([1, -1], BinaryPoly), RuntimeError, "Unable to cast Python instance of type"),
        (lambda: ostrel.sum_poly([1.0, 2.0], BinaryPoly), TypeError, "'float' object cannot be interpreted as an integer"),
        (
            lambda: ostrel.sum_poly(2, lambda i: IsingIntPoly((i, 1)) if i else BinaryPoly((i, 1))),
            RuntimeError,
            "Unable to cast Python instance of type",
        ),
        (lambda: ostrel.sum_poly(3, lambda i: None if i == 2 else BinaryPoly()), TypeError, "None"),
        (lambda: ostrel.sum_poly(3, functools.partial(lambda k, i: BinaryPoly(), 0)), AttributeError, ""),
        (lambda: ostrel.sum_poly(3, lambda i: 1 / 0), ZeroDivisionError, ""),
    ],
)
def test_errors(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_results_are_moved_or_copied():
    held = BinaryPoly((0, 1))
    r = ostrel.sum_poly(3, lambda i: held)
    assert r == 3 * held and held == BinaryPoly((0, 1))
    assert ostrel.product(2, lambda i: BinaryPoly((i, 1)) + 1) == BinaryPoly({(0, 1): 1, (0,): 1, (1,): 1, (): 1})

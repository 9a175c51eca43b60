"""Element-wise == and != of polynomial arrays and views of the four kinds:
numpy boolean results of the broadcast shape, the element test (within 1e-10
for real coefficients, exact for integer ones, which compare with real numbers
and with integers of any size as Python compares the numbers), integers of any
size met by the real kinds, and the operands that no overload takes."""
import math
import operator

import numpy as np
import pytest

from test_array_ops_support import KIND_NAMES, OPERAND_FORMS, SCALAR_FORMS, Kind

INCOMPATIBLE = "Incompatible dimension of arrays, compile in DEBUG for more info"
X = np.array([[1.0, 2.0, 3.0], [3.0, 5.0, 1.0]])
Y_ROW = np.array([1.0, 5.0, 3.0])
SCALAR = {"poly": 3.0, "float": 3.0, "int": 3}


@pytest.mark.parametrize("form", OPERAND_FORMS)
@pytest.mark.parametrize("depth", range(4))
def test_every_operand_form_compares_like_numpy(kind, depth, form):
    y = SCALAR[form] if form in SCALAR_FORMS else Y_ROW
    recv = kind.receiver(X, depth)
    operand = kind.operand(form, y)
    for f in (operator.eq, operator.ne):
        r = f(recv, operand)
        assert type(r) is np.ndarray and r.dtype == np.bool_
        np.testing.assert_array_equal(r, f(X, y))
        assert r.flags.c_contiguous and r.flags.writeable
    if form in ("float", "int", "list", "numpy"):
        # On the left, the value hands the comparison to the array.
        np.testing.assert_array_equal(operand == recv, X == y)
        np.testing.assert_array_equal(operand != recv, X != y)


@pytest.mark.parametrize(
    "lshape, rshape",
    [((2, 3), (3,)), ((3,), (2, 3)), ((2, 1), (1, 3)), ((1,), (0,)), ((0, 3), (1, 3)), ((2, 3), (2,)), ((4,), (0,))],
)
@pytest.mark.parametrize("depth", range(4))
def test_broadcast_shapes(kind, depth, lshape, rshape):
    x = np.arange(np.prod(lshape, dtype=int), dtype=float).reshape(lshape) % 3
    y = np.arange(np.prod(rshape, dtype=int), dtype=float).reshape(rshape) % 3
    recv, operand = kind.receiver(x, depth), kind.array_of(y)
    try:
        np.broadcast_shapes(lshape, rshape)
    except ValueError:
        for f in (operator.eq, operator.ne):
            with pytest.raises(RuntimeError, match=INCOMPATIBLE):
                f(recv, operand)
        return
    expected = x == y
    np.testing.assert_array_equal(recv == operand, expected)
    np.testing.assert_array_equal(recv != operand, ~expected)


def test_zero_dimensional_arrays_give_zero_dimensional_results(kind):
    r = kind.array_of(2) == 2
    assert r.shape == () and bool(r)


def test_real_element_test_tolerance(real_kind):
    q = real_kind.variables(2)
    A = real_kind.A
    a = A([0.0, 3.0, 0.5 * q[0], 1.2e-10, q[0] + q[1]])
    cases = [
        (0, [True, False, False, False, False]),
        (1e-11, [True, False, False, False, False]),
        (3.00000000005, [False, True, False, False, False]),
        (3.0000000002, [False, False, False, False, False]),
        (5e-11, [True, False, False, False, False]),
        (A([0.0, 3.0, 0.50000000005 * q[0], 1.2e-10, q[1] + q[0]]), [True] * 5),
        (A([0.0, 3.0, 0.5000000002 * q[0], 0.0, q[0]]), [True, True, False, False, False]),
        (float("nan"), [False] * 5),
        (2**40, [False] * 5),
    ]
    for operand, expected in cases:
        np.testing.assert_array_equal(a == operand, expected)
        np.testing.assert_array_equal(a != operand, np.logical_not(expected))


def test_infinite_and_nan_coefficients_differ_from_themselves(real_kind):
    a = real_kind.A([1.0, float("inf"), float("nan")])
    np.testing.assert_array_equal(a == a, [True, False, False])
    np.testing.assert_array_equal(a[:] != a, [False, True, True])


def test_integer_element_test(int_kind):
    q = int_kind.variables(2)
    A = int_kind.A
    a = A([0, 3, 2 * q[0], q[0] + q[1], -(2**31)])
    cases = [
        (0, [True, False, False, False, False]),
        (-0.7, [False, False, False, False, False]),
        (3.99, [False, False, False, False, False]),
        (3.0, [False, True, False, False, False]),
        (3, [False, True, False, False, False]),
        (-(2**31), [False, False, False, False, True]),
        (A([0, 3, 2 * q[0], q[1] + q[0], 0]), [True, True, True, True, False]),
        (A([1, 3, 3 * q[0], q[0], -(2**31)]), [False, True, False, False, True]),
        ([0.0, 3.5, 2 * q[0], q[0] + q[1], -(2.0**31)], [True, False, True, True, True]),
    ]
    for operand, expected in cases:
        np.testing.assert_array_equal(a == operand, expected)
        np.testing.assert_array_equal(a != operand, np.logical_not(expected))


# Constant elements of the integer kinds, and the numbers they meet: each
# comparison is Python's for the two numbers, never a truncation or an error.
INT_ELEMENTS = [0, 3, -2, 2**31 - 1, -(2**31)]
REAL_NUMBERS = [0.5, -0.5, 3.0, 3.75, -2.5, 2.0**31 - 1, 2.0**31 - 0.5, -(2.0**31), -(2.0**31) - 0.5,
                np.float64(3.0), np.float64(0.5), np.float32(-2.5), np.float32(-2.0), np.float16(3.0),
                float("inf"), float("-inf"), float("nan"), np.array(3.5)]
WIDE_INTEGERS = [2**31, -(2**31) - 1, 2**63, -(2**63) - 1, 10**400, -(10**400), np.int64(2**40), np.uint64(2**64 - 1)]


@pytest.mark.parametrize("number", REAL_NUMBERS + WIDE_INTEGERS, ids=repr)
@pytest.mark.parametrize("depth", range(4))
def test_integer_kinds_compare_numbers_exactly(int_kind, depth, number):
    recv = int_kind.receiver(INT_ELEMENTS, depth)
    expected = [e == number for e in INT_ELEMENTS]
    assert (recv == number).tolist() == expected
    assert (recv != number).tolist() == [not e for e in expected]
    assert (number == recv).tolist() == expected


# Lists and NumPy arrays of numbers, element by element with INT_ELEMENTS.
ELEMENT_WISE = [
    [0.0, 3.75, -2.5, 2.0**31 - 1, -(2.0**31) - 0.5],
    [0.5, 3.0, -2.0, 2**31, -(2**63)],
    [np.float32(0.0), np.float64(3.5), np.float16(-2.0), 10**400, -(2**31)],
    np.array([3.75, 3.0, -2.5, 2**31 - 1, -(2**31)]),
    np.array([0.0, 3.0, -2.0, 2**31 - 0.5, -3.0], dtype=np.float32),
    np.array([0, 3, -3, 2**40, -(2**31)], dtype=np.int64),
    np.array([0, 3, 2**64 - 2, 2**31, 2**63], dtype=np.uint64),
]


@pytest.mark.parametrize("values", ELEMENT_WISE, ids=repr)
@pytest.mark.parametrize("depth", range(4))
def test_integer_kinds_compare_lists_and_arrays_exactly(int_kind, depth, values):
    recv = int_kind.receiver(INT_ELEMENTS, depth)
    expected = np.array([e == v for e, v in zip(INT_ELEMENTS, values)])
    for operand, result in ((values, expected), ([values, values], np.array([expected, expected]))):
        np.testing.assert_array_equal(recv == operand, result)
        np.testing.assert_array_equal(recv != operand, ~result)


# The real kinds compare an integer of any size as its nearest double (the
# infinity of its sign beyond the double range) with the 1e-10 test of real
# elements: element by element, in lists too, never one answer for the whole
# array or an OverflowError.
REAL_ELEMENTS = [0.0, 1.0, 2.0**53, -(2.0**63), 1.7976931348623157e308]
HUGE_INTEGERS = [2**1024, -(2**1024), 10**400, 2**1024 - 1, 2**53 + 1, -(2**63) - 1, int(1.7976931348623157e308),
                 np.uint64(2**64 - 1), np.int64(-(2**63))]


def _as_double(n):
    try:
        return float(n)
    except OverflowError:
        return math.inf if n > 0 else -math.inf


def _real_equal(element, n):
    return abs(element - _as_double(n)) <= 1e-10


@pytest.mark.parametrize("number", HUGE_INTEGERS, ids=repr)
@pytest.mark.parametrize("depth", range(4))
def test_real_kinds_compare_integers_of_any_size_element_by_element(real_kind, depth, number):
    recv = real_kind.receiver(REAL_ELEMENTS, depth)
    expected = [_real_equal(e, number) for e in REAL_ELEMENTS]
    assert (recv == number).tolist() == expected
    assert (recv != number).tolist() == [not e for e in expected]
    assert (number == recv).tolist() == expected
    assert (number != recv).tolist() == [not e for e in expected]


HUGE_ROWS = [
    [2**1024, 1, 2**53 + 1, -(2**63) - 1, 10**400],
    [-(2**1024), 1.0, np.uint64(2**64 - 1), np.int64(-(2**63)), int(1.7976931348623157e308)],
    np.array([2**1024, 0, 2**53, -(2**63), -(10**400)], dtype=object),
]


@pytest.mark.parametrize("values", HUGE_ROWS, ids=repr)
@pytest.mark.parametrize("depth", range(4))
def test_real_kinds_compare_lists_of_integers_of_any_size(real_kind, depth, values):
    recv = real_kind.receiver(REAL_ELEMENTS, depth)
    expected = np.array([_real_equal(e, v) for e, v in zip(REAL_ELEMENTS, values)])
    for operand, result in ((values, expected), ([values, values], np.array([expected, expected]))):
        np.testing.assert_array_equal(recv == operand, result)
        np.testing.assert_array_equal(recv != operand, ~result)
    np.testing.assert_array_equal(real_kind.A([0.0, 1.0]) == [2**1024, 1], [False, True])


def test_views_compare_in_their_own_order(kind):
    q = kind.variables(3, 4)
    v = q[:, ::-2].T
    np.testing.assert_array_equal(v == v.copy(), np.ones((2, 3), dtype=bool))
    np.testing.assert_array_equal(v == q[:, 1::2].T, np.zeros((2, 3), dtype=bool))
    np.testing.assert_array_equal(q[0] == q, [[True] * 4, [False] * 4, [False] * 4])


def test_result_is_independent_of_the_operands(kind):
    a = kind.A([1, 2])
    r = a == 1
    r[1] = True
    np.testing.assert_array_equal(kind.values(a), [1, 2])
    a[1] = 1
    np.testing.assert_array_equal(r, [True, True])
    np.testing.assert_array_equal(a == 1, [True, True])


@pytest.mark.parametrize("depth", range(4))
def test_operands_no_overload_takes_and_hashing(kind, depth):
    recv = kind.receiver(X, depth)
    assert (recv == None) is False  # noqa: E711
    assert (recv != None) is True  # noqa: E711
    assert recv.__eq__(object()) is NotImplemented
    with pytest.raises(TypeError):
        hash(recv)
    with pytest.raises(TypeError):
        recv == "ab"
    with pytest.raises(ValueError, match="^Cannot cast an element of list to Poly: True$"):
        recv == [True, 1.0, 2.0]
    # True through the int overload, as 1.
    np.testing.assert_array_equal(kind.receiver([1, 2], depth) == True, [True, False])  # noqa: E712


# Complex numbers, Python's and NumPy's, scalars, 0-d arrays, list items and
# NumPy arrays, on either side: compared as NumPy compares them (equal where
# the imaginary part is 0 and the real part equals), never raising.
COMPLEX_OPERANDS = [
    1j, 3 + 0j, 3 + 1j, np.complex128(3), np.complex128(3 + 1j), np.complex64(1), np.complex64(1 + 1j),
    np.clongdouble(5), np.array(3 + 0j), np.array(3 + 1j, np.complex64), [1 + 0j, 5j, 3], [[1j], [3 + 0j]],
    np.array([1, 5, 3 + 0j]), np.array([1j, 5, 3], np.complex64), np.array([[1 + 0j], [3j]], np.clongdouble),
]


@pytest.mark.parametrize("operand", COMPLEX_OPERANDS, ids=repr)
@pytest.mark.parametrize("depth", range(4))
def test_complex_numbers_compare_as_numpy_compares_them(kind, depth, operand):
    recv = kind.receiver(X, depth)
    for f in (operator.eq, operator.ne):
        for r in (f(recv, operand), f(operand, recv)):
            assert type(r) is np.ndarray and r.dtype == np.bool_
            np.testing.assert_array_equal(r, f(X, np.asarray(operand)))


@pytest.mark.parametrize(
    "kind, other",
    [pytest.param(Kind(k), o, id=f"{k}-{o}") for k in KIND_NAMES for o in KIND_NAMES if k[:5] != o[:5]],
)
def test_arrays_of_the_other_variable_kind_are_iterables(kind, other):
    a = kind.A([1])
    with pytest.raises(ValueError, match="^Cannot cast an element of list to Poly: "):
        a == Kind(other).A([1])
    np.testing.assert_array_equal(kind.A([]) == Kind(other).A([]), np.zeros((0,), dtype=bool))

"""Element-wise arithmetic of polynomial arrays and views of the four kinds:
which operand forms each operator takes, the class of its result,
broadcasting with its errors, in-place writes through views, and operands
that share elements with the target, checked against numpy on arrays of
constants. The integer kinds truncate real operands toward zero, divide with
truncation, and give exact results or raise OverflowError (never a wrapped
number); Ising spins square to 1."""
import math
import operator
import re

import numpy as np
import pytest

import ostrel

from test_array_ops_support import KIND_NAMES, OPERAND_FORMS, SCALAR_FORMS, Kind, same

INCOMPATIBLE = "Incompatible dimension of arrays, compile in DEBUG for more info"
FEWER = "Broadcast shape has fewer elements than original expression."
INT_MIN, INT_MAX = -(2**31), 2**31 - 1

X = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
Y_ROW = np.array([0.5, -2.0, 3.0])
SCALAR = {"poly": 1.5, "float": 2.5, "int": 3}


def operand_values(form):
    return SCALAR[form] if form in SCALAR_FORMS else Y_ROW


ARITHMETIC = {
    "+": (operator.add, operator.iadd, np.add),
    "-": (operator.sub, operator.isub, np.subtract),
    "*": (operator.mul, operator.imul, np.multiply),
}


def kinds_and(values, keep=lambda kind, value: True):
    """(kind, value) pairs for a parametrisation over the kinds, without the
    pairs `keep` refuses."""
    return [
        pytest.param(Kind(k), v, id=f"{k}-{getattr(v, '__name__', v)}")
        for k in KIND_NAMES
        for v in values
        if keep(Kind(k), v)
    ]


# ---- which overload a call reaches, and what it returns --------------------------------------


@pytest.mark.parametrize("form", OPERAND_FORMS)
@pytest.mark.parametrize("op", list(ARITHMETIC))
@pytest.mark.parametrize("depth", range(4))
def test_out_of_place_operators(kind, depth, op, form):
    f, _, expected = ARITHMETIC[op]
    y = operand_values(form)
    recv = kind.receiver(X, depth)
    r = f(recv, kind.operand(form, y))
    assert type(r) is kind.A
    np.testing.assert_array_equal(kind.values(r), expected(X, kind.const(y)))
    np.testing.assert_array_equal(kind.values(recv), X)


@pytest.mark.parametrize("form", ["poly", "float", "int", "list", "numpy"])
@pytest.mark.parametrize("op", list(ARITHMETIC))
@pytest.mark.parametrize("depth", range(4))
def test_reflected_operators(kind, depth, op, form):
    f, _, expected = ARITHMETIC[op]
    y = operand_values(form)
    recv = kind.receiver(X, depth)
    operand = kind.operand(form, y)
    # A polynomial on the left keeps the call in its own class; the reflected
    # form serves the direct call.
    name = {"+": "__radd__", "-": "__rsub__", "*": "__rmul__"}[op]
    r = getattr(recv, name)(operand) if form == "poly" else f(operand, recv)
    assert type(r) is kind.A
    np.testing.assert_array_equal(kind.values(r), expected(kind.const(y), X))


@pytest.mark.parametrize("form", OPERAND_FORMS)
@pytest.mark.parametrize("op", list(ARITHMETIC))
@pytest.mark.parametrize("depth", range(4))
def test_in_place_operators_write_through(kind, depth, op, form):
    _, f, expected = ARITHMETIC[op]
    y = operand_values(form)
    recv = kind.receiver(X, depth)
    r = f(recv, kind.operand(form, y))
    assert r is recv
    np.testing.assert_array_equal(kind.values(recv), expected(X, kind.const(y)))


# Every in-place operator: the receiver's values, the operand, the values it
# leaves (numpy's, for `kind`), and whether `kind` has the operator.
IN_PLACE_OPERATORS = {
    "+=": (operator.iadd, [2, 0, 3], 5, lambda kind, x, y: x + y, lambda kind: True),
    "-=": (operator.isub, [2, 0, 3], 5, lambda kind, x, y: x - y, lambda kind: True),
    "*=": (operator.imul, [2, 0, 3], [1, 2, 3], lambda kind, x, y: x * y, lambda kind: True),
    "/=": (operator.itruediv, [2, 0, 3], 2, lambda kind, x, y: kind.divide(x, y), lambda kind: True),
    "//=": (operator.ifloordiv, [2, 0, 3], 2, lambda kind, x, y: kind.divide(x, y), lambda kind: kind.is_int),
    "**=": (operator.ipow, [2, 0, 3], 2, lambda kind, x, y: x**y, lambda kind: True),
    "&=": (operator.iand, [1, 0, 1], [1, 1, 0], lambda kind, x, y: x * y, lambda kind: kind.has_logic),
    "|=": (operator.ior, [1, 0, 1], [1, 1, 0], lambda kind, x, y: x + y - x * y, lambda kind: kind.has_logic),
    "^=": (operator.ixor, [1, 0, 1], [1, 1, 0], lambda kind, x, y: x + y - 2 * x * y, lambda kind: kind.has_logic),
}


def views_down_to(kind, x, depth):
    """An array whose odd positions hold the one-dimensional x, then views of
    it one level deeper each down to class classes[depth], the last showing
    x; at depth 0, only an array of x."""
    if depth == 0:
        return [kind.A(x)]
    wide = np.full(2 * len(x), 99.0)
    wide[1::2] = x
    root = kind.A(wide)
    chain = [root, root[1::2]]
    while len(chain) <= depth:
        chain.append(chain[-1][:])
    return chain


@pytest.mark.parametrize("depth", range(4))
@pytest.mark.parametrize("kind, op", kinds_and(IN_PLACE_OPERATORS, lambda kind, op: IN_PLACE_OPERATORS[op][4](kind)))
def test_in_place_operators_change_and_return_their_own_object(kind, op, depth):
    """`a OP= y` leaves `a` the object it was: aliases, views taken before
    and elements handed out by iteration see the change, and later writes
    through `a` too."""
    f, x, y, value, _ = IN_PLACE_OPERATORS[op]
    x = np.asarray(x, dtype=float)
    chain = views_down_to(kind, x, depth)
    a = chain[-1]
    # The objects that show a's elements, each with where it shows them: the
    # array a views, the views between, and a view of a.
    showing = [(v, lambda n: n) for v in chain[1:-1]]
    if depth > 0:
        showing.append((chain[0], lambda n: n[1::2]))
    if depth < 3:
        showing.append((a[::-1], lambda n: n[::-1]))
    b = a
    element = first_element(a, 0)
    a = f(a, y)  # what `a OP= y` does
    assert a is b
    expected = value(kind, x, np.asarray(y, dtype=float))
    for v, shown in [(a, lambda n: n)] + showing:
        assert shown(kind.values(v)).tolist() == expected.tolist()
    a[0] = 7
    assert kind.number(element) == 7 and all(shown(kind.values(v))[0] == 7 for v, shown in showing)


# Divisors: a real one divides the integer kinds' coefficients in real
# arithmetic and truncates the quotients; lists and arrays of divisors are
# integers there.
DIVISORS = {"poly": 2.0, "float": 2.5, "int": 3}
DIVISOR_ROW = np.array([2.5, -2.0, 4.0])


def divisor(kind, form):
    """A divisor of the form and numpy's value of it for `kind`."""
    if form in DIVISORS:
        y = DIVISORS[form]
        return kind.operand(form, y), (y if form == "float" else kind.const(y))
    y = kind.const(DIVISOR_ROW)
    if kind.is_int and form in ("list", "numpy"):
        y = y.astype(np.int64)
    return kind.operand(form, y), y


@pytest.mark.parametrize("form", ["poly", "array", "view2", "float", "int", "list", "numpy"])
@pytest.mark.parametrize("depth", range(4))
def test_true_division(kind, depth, form):
    d, y = divisor(kind, form)
    recv = kind.receiver(X, depth)
    r = recv / d
    assert type(r) is kind.A
    np.testing.assert_allclose(kind.values(r), kind.divide(X, y), rtol=1e-15)
    r = operator.itruediv(recv, d)
    assert r is recv
    np.testing.assert_allclose(kind.values(recv), kind.divide(X, y), rtol=1e-15)


@pytest.mark.parametrize(
    "divisors, expected_shape",
    [([[2]], (2, 3)), ([2], (2, 3)), ([[1], [2]], (2, 3)), (np.array([True, 2, 4]), (2, 3)),
     ([[[1, 2, 4]]], (1, 2, 3)), (np.array([[3], [7]], dtype=np.uint8), (2, 3))],
)
def test_division_by_lists_broadcasts(kind, divisors, expected_shape):
    r = kind.A(X) / divisors
    assert r.shape == expected_shape
    np.testing.assert_allclose(kind.values(r), kind.divide(X, np.asarray(divisors).astype(float)))


def test_real_division_details(real_kind):
    A = real_kind.A
    a = A([2.0, 0.0])
    # IEEE division of every coefficient; the zero polynomial stays zero.
    np.testing.assert_array_equal(real_kind.values(a / 0.0), [np.inf, 0.0])
    # Quotients of size at most 1e-10 are dropped.
    assert real_kind.values(A([1e-5]) / 1e6)[0] == 0.0
    # A ragged list is a flat list of its numbers.
    np.testing.assert_allclose(real_kind.values(A([6.0, 6.0, 6.0]) / [[1, 2], [3]]), [6.0, 3.0, 2.0])
    with pytest.raises(ValueError, match="^Cannot cast an element of list to double: None$"):
        a / [1, None]
    with pytest.raises(RuntimeError, match=INCOMPATIBLE):
        A([1.0, 2.0, 3.0]) / [1.0, 2.0]
    with pytest.raises(TypeError):
        2 / a


def test_floor_division_is_refused_on_real_kinds(real_kind):
    a = real_kind.A([1.0, 2.0])
    for f in (lambda: a // 2, lambda: a // [1, 2], lambda: operator.ifloordiv(a, 2), lambda: a[:] // 2):
        with pytest.raises(RuntimeError, match="^not implemented$"):
            f()
    with pytest.raises(TypeError):
        a // 2.5
    np.testing.assert_array_equal(real_kind.values(a), [1.0, 2.0])


def test_integer_division(int_kind):
    A = int_kind.A
    a = A([7, -7, 1, 5])
    # Toward zero, not toward minus infinity as Python's // on ints.
    for r in (a // 2, a / 2, a / np.int64(2), a / 2.0, a // [2], a / [2], a // np.array([2]), a / [np.uint8(2)]):
        assert type(r) is A
        np.testing.assert_array_equal(int_kind.values(r), [3, -3, 0, 2])
    np.testing.assert_array_equal(int_kind.values(a / 2.5), [2, -2, 0, 2])
    np.testing.assert_array_equal(int_kind.values(a / -0.5), [-14, 14, -2, -10])
    np.testing.assert_array_equal(int_kind.values(a // [[1], [-2]]), [[7, -7, 1, 5], [-3, 3, 0, -2]])
    np.testing.assert_array_equal(int_kind.values(a / float("inf")), [0, 0, 0, 0])
    with pytest.raises(ValueError, match="^Cannot cast an element of list to int: 2.5$"):
        a / [2.5]
    with pytest.raises(ValueError, match="^Cannot cast an element of list to int: 1.0$"):
        a // np.array([1.0])
    with pytest.raises(TypeError):
        a // 2.0
    with pytest.raises(TypeError):
        2 // a
    np.testing.assert_array_equal(int_kind.values(a), [7, -7, 1, 5])


# Divisions without an integer quotient, by each operator and divisor form.
# The in-place forms leave the target as it was, also when earlier elements
# had a quotient.
DIVISIONS = {"//": (operator.floordiv, operator.ifloordiv), "/": (operator.truediv, operator.itruediv)}
ELEMENT_BEYOND = (r"^element \[1\]: the coefficient 2147483648 of the constant term is outside the 32-bit range of "
                  r"integer coefficients \[-2147483648, 2147483647\]$")


def beyond_32_bits(v):
    return "^" + re.escape(f"the integer {v} is outside the 32-bit range [-2147483648, 2147483647]") + "$"


NO_QUOTIENT = [
    ("//", 0, ZeroDivisionError, "^integer division by zero$"),
    ("/", 0, ZeroDivisionError, "^integer division by zero$"),
    ("/", -0.0, ZeroDivisionError, "^integer division by zero$"),
    ("//", [1, 0], ZeroDivisionError, "^integer division by zero$"),
    ("/", np.array([1, 0], dtype=np.int16), ZeroDivisionError, "^integer division by zero$"),
    ("//", -1, OverflowError, ELEMENT_BEYOND),
    ("/", -1, OverflowError, ELEMENT_BEYOND),
    ("/", np.int64(-1), OverflowError, ELEMENT_BEYOND),
    ("/", [-1], OverflowError, ELEMENT_BEYOND),
    ("/", -1.0, OverflowError, "32-bit"),
    ("/", 1e-9, OverflowError, "32-bit"),
    ("/", float("nan"), ValueError, "NaN"),
    # An int divisor beyond 32 bits is refused by / as by //, never read as a float.
    ("/", 2**31, OverflowError, beyond_32_bits(2**31)),
    ("/", np.int64(2**40), OverflowError, beyond_32_bits(2**40)),
    ("/", -(2**31) - 1, OverflowError, beyond_32_bits(-(2**31) - 1)),
    ("//", [2**31], OverflowError, beyond_32_bits(2**31)),
    ("/", [[1], [np.int64(-(2**40))]], OverflowError, beyond_32_bits(-(2**40))),
    ("//", np.array([2**32 + 2]), OverflowError, beyond_32_bits(2**32 + 2)),
    ("/", np.array([2**32], dtype=np.uint64), OverflowError, beyond_32_bits(2**32)),
]


@pytest.mark.parametrize("op, divisor, exc, message", NO_QUOTIENT)
@pytest.mark.parametrize("depth", range(4))
def test_divisions_without_an_integer_quotient(int_kind, depth, op, divisor, exc, message):
    target = int_kind.receiver([5, INT_MIN], depth)
    for f in DIVISIONS[op]:
        with pytest.raises(exc, match=message):
            f(target, divisor)
        np.testing.assert_array_equal(int_kind.values(target), [5, INT_MIN])


def test_integer_arithmetic_never_wraps(int_kind):
    """A result beyond 32 bits raises OverflowError naming the element, the
    exact coefficient and its term; one at the edge is kept."""
    A = int_kind.A
    q = int_kind.variables(1)[0]
    beyond = [
        (lambda: A([INT_MAX]) + 1, "[0]", 2**31, "the constant term"),
        (lambda: A([INT_MIN + 1]) - 2, "[0]", INT_MIN - 1, "the constant term"),
        (lambda: -A([3, INT_MIN]), "[1]", 2**31, "the constant term"),
        (lambda: 0 - A([INT_MIN]), "[0]", 2**31, "the constant term"),
        (lambda: A([INT_MIN]) * -1, "[0]", 2**31, "the constant term"),
        (lambda: A([65536 * q]) * 65536, "[0]", 2**32, f"{int_kind.symbol}_0"),
    ]
    for f, element, value, term in beyond:
        with pytest.raises(OverflowError) as info:
            f()
        assert str(info.value) == (f"element {element}: the coefficient {value} of {term} is outside the 32-bit "
                                   "range of integer coefficients [-2147483648, 2147483647]")
    np.testing.assert_array_equal(int_kind.values(A([INT_MAX - 1]) + 1), [INT_MAX])
    np.testing.assert_array_equal(int_kind.values(-A([INT_MAX])), [INT_MIN + 1])
    np.testing.assert_array_equal(int_kind.values(-1 - A([INT_MAX])), [INT_MIN])
    assert same(A([3 * q]) - A([3 * q]), A([0]))


@pytest.mark.parametrize("depth", range(4))
def test_powers(kind, depth):
    x = np.array([[0.0, 1.0, 2.0], [3.0, -1.0, 0.5]])
    for n in (0, 1, 3):
        r = kind.receiver(x, depth) ** n
        assert type(r) is kind.A
        np.testing.assert_allclose(kind.values(r), kind.const(x) ** n)
    recv = kind.receiver(x, depth)
    r = operator.ipow(recv, 2)
    assert r is recv
    np.testing.assert_allclose(kind.values(recv), kind.const(x) ** 2)
    with pytest.raises(ValueError, match="^exponent value must be greater than or equal to 0$"):
        recv**-1
    # ** has no operator fallback: the binding library refuses at once.
    for bad in (2.0, 2**31, None):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            recv**bad
    np.testing.assert_allclose(kind.values(recv), kind.const(x) ** 2)


def test_products_of_variables(kind):
    """x * x = x for binary variables, s * s = 1 for spins."""
    q = kind.variables(3)
    square = q[0] if kind.is_binary else kind.poly(1)
    s = kind.A([q[0] + q[1]])
    expected = q[0] + q[1] + 2 * q[0] * q[1] if kind.is_binary else 2 + 2 * q[0] * q[1]
    assert same(s**2, kind.A([expected]))
    assert same(s * s, kind.A([expected]))
    assert same(s**0, kind.A([1]))
    assert same(kind.A([q[0], q[1]]) * kind.A([q[0], q[2]]), kind.A([square, q[1] * q[2]]))
    assert same(kind.A([q[0] * q[1]]) * q[1], kind.A([q[0] if not kind.is_binary else q[0] * q[1]]))
    t = kind.A([q[0], q[1]])
    t *= t
    assert same(t, kind.A([square, q[1] if kind.is_binary else kind.poly(1)]))


@pytest.mark.parametrize("depth", range(4))
def test_signs(kind, depth):
    recv = kind.receiver(X, depth)
    neg = -recv
    assert type(neg) is kind.A
    np.testing.assert_array_equal(kind.values(neg), -X)
    pos = +recv
    assert type(pos) is kind.classes[depth] and pos is not recv
    pos[0, 0] = 7
    # +view shows the same elements; +array is a copy.
    assert (kind.values(recv)[0, 0] == 7) == (depth > 0)


# Arrays whose elements cancelled to empty term storages, shared between
# elements and copies: each operation gives what it gives on zeros.
ON_CANCELLED_ELEMENTS = {
    "a + 1": lambda a: a + 1,
    "-a": operator.neg,
    "a * 2": lambda a: a * 2,
    "a / 2": lambda a: a / 2,
    "a -= 1": lambda a: operator.isub(a, 1),
    "a[0] += a[1]": lambda a: a.__setitem__(0, a[0] + a[1]) or a,
    "a ** 2": lambda a: a**2,
    "sum": lambda a: a.sum(),
}


@pytest.mark.parametrize("op", list(ON_CANCELLED_ELEMENTS))
def test_operations_on_cancelled_elements(kind, op):
    def numbers(r):
        return kind.values(r) if isinstance(r, kind.classes) else kind.number(r)

    x = kind.variables(2)
    f = ON_CANCELLED_ELEMENTS[op]
    np.testing.assert_array_equal(numbers(f(x - x)), numbers(f(kind.A(np.zeros(2)))))


def test_operands_no_overload_takes(kind):
    a = kind.A([1, 2])
    for bad in (None, object(), 1j):
        for f in (operator.add, operator.sub, operator.mul, operator.truediv, operator.iadd, operator.imul):
            with pytest.raises(TypeError):
                f(a, bad)
    assert a.__add__(None) is NotImplemented
    for f in (operator.add, operator.truediv, operator.floordiv, operator.isub):
        with pytest.raises(TypeError):
            f(a, "ab")
    with pytest.raises(ValueError, match="^Cannot cast an element of list to Poly: True$"):
        a + [True, 1.0]
    np.testing.assert_array_equal(kind.values(a), [1, 2])


# A number added to the zero array: the element it becomes on the real kinds
# and on the integer kinds (or the exception the integer kinds raise).
NUMBERS = [
    (2**40, 2.0**40, OverflowError),
    (-(2**31), -(2.0**31), INT_MIN),
    (2**31, 2.0**31, OverflowError),
    (True, 1.0, 1),
    (np.float64(0.5), 0.5, 0),
    (np.int64(3), 3.0, 3),
    (np.float32(-2.75), -2.75, -2),
    (2.75, 2.75, 2),
    (float("nan"), np.nan, ValueError),
    (float("-inf"), -np.inf, OverflowError),
    (np.int32(-5), -5.0, -5),
    (np.uint8(200), 200.0, 200),
    (np.uint64(2**63), 2.0**63, OverflowError),
    (np.int64(-(2**40)), -(2.0**40), OverflowError),
    (np.True_, 1.0, 1),
    (np.False_, 0.0, 0),
    (np.float16(1.5), 1.5, 1),
    (np.float32("nan"), np.nan, ValueError),
]


@pytest.mark.parametrize("number, real, integer", NUMBERS, ids=repr)
def test_numbers_reach_their_overloads(kind, number, real, integer):
    a = kind.A([0])
    expected = integer if kind.is_int else real
    # A comparison refuses no number: it is Python's answer for the value.
    assert (a == number).tolist() == [0 == number] and (a != number).tolist() == [0 != number]
    if isinstance(expected, type):
        for f in (operator.add, operator.iadd, lambda a, n: a.fill(n), lambda a, n: a.__setitem__(0, n)):
            with pytest.raises(expected):
                f(a, number)
        np.testing.assert_array_equal(kind.values(a), [0])
        return
    if math.isfinite(expected):  # equality of elements is up to a tolerance
        assert (kind.A([expected]) == number).tolist() == [expected == number]
    expected = np.asarray([expected], dtype=kind.dtype)
    np.testing.assert_array_equal(kind.values(a + number), expected)
    np.testing.assert_array_equal(kind.values(number + a), expected)
    if kind.is_int and integer == INT_MIN:
        # 0 - (-2^31) has no 32-bit value.
        with pytest.raises(OverflowError, match="^element \\[0\\]: the coefficient 2147483648 of the constant term"):
            a - number
    else:
        np.testing.assert_array_equal(kind.values(a - number), -expected)


def assigned(a, x):
    a[:] = x
    return a


# Every way a list reaches an array, given a one-element list: what the zero
# array `a` becomes (or the new array made of it).
LIST_PATHS = {
    "A(list)": lambda a, x: type(a)(x),
    "a + list": operator.add,
    "list + a": lambda a, x: x + a,
    "a += list": operator.iadd,
    "a[:] = list": assigned,
    "einsum": lambda a, x: ostrel.einsum("i,i->i", a + 1, x),
    "a | list": operator.or_,
}


# A number in a list is the element it is on its own: NumPy integers and bools
# by the integer rule, NumPy reals as floats. Only a Python bool is no
# element of a list.
@pytest.mark.parametrize("path", list(LIST_PATHS))
@pytest.mark.parametrize("number, real, integer", NUMBERS, ids=repr)
def test_numbers_as_list_elements(kind, path, number, real, integer):
    if path == "a | list" and not kind.has_logic:
        pytest.skip("no logic on spins")
    f = LIST_PATHS[path]
    a = kind.A([0])
    expected = integer if kind.is_int else real
    if type(number) is bool:
        expected = ValueError
        with pytest.raises(ValueError):
            a == [number]
    else:
        # A comparison refuses no number: it is Python's answer for the value.
        assert (a == [number]).tolist() == [0 == number]
    if isinstance(expected, type):
        with pytest.raises(expected):
            f(a, [number])
        np.testing.assert_array_equal(kind.values(a), [0])
        return
    np.testing.assert_array_equal(kind.values(f(a, [number])), np.asarray([expected], dtype=kind.dtype))
    if math.isfinite(expected):  # equality of elements is up to a tolerance
        assert (kind.A([expected]) == [number]).tolist() == [expected == number]


def test_element_symbols_and_pruning(real_kind):
    q = real_kind.variables(2)
    A = real_kind.A
    a = A([q[0] + 1e-6 * q[1]])
    # Terms that cancel, or whose coefficient falls to 1e-10, are erased.
    assert same(a - a, A([0.0]))
    assert same(a * 1e-6, A([1e-6 * q[0]]))
    assert same(a + (-1e-6 + 5e-11) * q[1], A([q[0]]))
    # A NaN factor never passes the zero test: every term stays, as NaN.
    nan = float("nan")
    for r in (a * nan, nan * a, a[:] * nan, a * [nan], a * np.array([nan]), operator.imul(A(a), nan)):
        d = r[0].asdict()
        assert set(d) == {(0,), (1,)} and all(math.isnan(c) for c in d.values())


# ---- broadcasting ------------------------------------------------------------------------------

SHAPES = [
    ((2, 3), (3,)),
    ((3,), (2, 3)),
    ((2, 1), (1, 3)),
    ((4, 1, 5), (3, 1)),
    ((0,), (1,)),
    ((1,), (0,)),
    ((0, 3), (1, 3)),
    ((2, 3), (2,)),
    ((0,), (2,)),
    ((4,), (0,)),
    ((2, 3), (3, 2)),
]


def numbered(shape, start=1):
    return np.arange(start, start + np.prod(shape, dtype=int)).reshape(shape)


@pytest.mark.parametrize("lshape, rshape", SHAPES)
@pytest.mark.parametrize("depth", range(4))
def test_out_of_place_broadcasting(kind, depth, lshape, rshape):
    x, y = numbered(lshape), numbered(rshape, 10)
    recv, operand = kind.receiver(x, depth), kind.A(y)
    try:
        expected = x * y
    except ValueError:
        for f in (operator.add, operator.sub, operator.mul, operator.truediv):
            with pytest.raises(RuntimeError, match=INCOMPATIBLE):
                f(recv, operand if f is not operator.truediv else y)
        return
    for f in (operator.add, operator.sub, operator.mul):
        r = f(recv, operand)
        assert r.shape == expected.shape
        np.testing.assert_array_equal(kind.values(r), f(x, y))
    np.testing.assert_allclose(kind.values(recv / y), kind.divide(x, y))


def test_zero_dimensional_operands(kind):
    a, b = kind.array_of(2), kind.array_of(3)
    r = a * b
    assert r.shape == () and kind.values(r) == 6
    assert (a + kind.A(numbered((2, 2)))).shape == (2, 2)


# The target's shape, the operand's shape, and what the in-place operator of
# a view does: write, do nothing, or refuse with an exception and text.
VIEW_TARGETS = [
    ((2, 3), (3,), "write"),
    ((2, 3), (2, 1), "write"),
    ((2, 3), (), "write"),
    ((3,), (2, 3), (RuntimeError, FEWER)),
    ((3,), (1, 3), (RuntimeError, FEWER)),
    ((3,), (4,), (RuntimeError, INCOMPATIBLE)),
    ((3,), (2, 4), (RuntimeError, INCOMPATIBLE)),
    ((3,), (0,), (RuntimeError, INCOMPATIBLE)),
    ((1, 3), (2, 3), (ValueError, "cannot be broadcast into a view of shape")),
    ((2, 1), (3,), (ValueError, "cannot be broadcast into a view of shape")),
    ((1, 3), (0, 3), "nothing"),
    ((0,), (1,), "nothing"),
]


LOGIC_IN_PLACE = {"&=": operator.iand, "|=": operator.ior, "^=": operator.ixor}
LOGIC_VALUES = {"&=": lambda a, b: a * b, "|=": lambda a, b: a + b - a * b, "^=": lambda a, b: a + b - 2 * a * b}
IN_PLACE_BY_TEXT = {"+=": operator.iadd, "-=": operator.isub, "*=": operator.imul, "/=": operator.itruediv,
                    **LOGIC_IN_PLACE}
IN_PLACE_BY_TEXT_FOR_KIND = kinds_and(IN_PLACE_BY_TEXT, lambda kind, op: kind.has_logic or op not in LOGIC_IN_PLACE)


@pytest.mark.parametrize("kind, op", IN_PLACE_BY_TEXT_FOR_KIND)
@pytest.mark.parametrize("tshape, oshape, outcome", VIEW_TARGETS)
@pytest.mark.parametrize("depth", [1, 2, 3])
def test_in_place_broadcasting_into_views(depth, tshape, oshape, outcome, kind, op):
    logic = op in LOGIC_IN_PLACE
    x = numbered(tshape) % 2 if logic else numbered(tshape)
    y = numbered(oshape, 1) % 2 if logic else numbered(oshape, 10)
    # The view lies inside a larger array whose other elements must not move.
    big = np.full((3,) + tuple(max(e, 1) * 2 for e in tshape), 7)
    root = kind.A(big)
    key = (1,) + tuple(slice(0, 2 * e, 2) for e in tshape)
    root[key] = x
    view = root[key]
    for _ in range(depth - 1):
        view = view[(slice(None),) * len(tshape)]
    f = IN_PLACE_BY_TEXT[op]
    operand = y if op == "/=" else kind.array_of(y)
    expected = big.astype(float)
    expected[key] = x
    if outcome == "write":
        expected[key] = (
            LOGIC_VALUES[op](x, y) if logic else kind.divide(x, y) if op == "/=" else f(x.astype(float), y)
        )
    if isinstance(outcome, tuple):
        with pytest.raises(outcome[0], match=outcome[1]):
            f(view, operand)
    else:
        r = f(view, operand)
        assert r is view and r.shape == tshape
    np.testing.assert_allclose(kind.values(root), expected)


@pytest.mark.parametrize(
    "tshape, oshape",
    [((3,), (2, 3)), ((3,), (2, 1)), ((1,), (0,)), ((), (3,)), ((2, 3), (3,)), ((3,), (0,)), ((2,), (3,))],
)
def test_in_place_array_takes_the_broadcast_shape(kind, tshape, oshape):
    x, y = numbered(tshape), numbered(oshape, 10)
    a = kind.array_of(x)
    view = a[(Ellipsis,)] if tshape else None
    try:
        expected = x + y
    except ValueError:
        with pytest.raises(RuntimeError, match=INCOMPATIBLE):
            a += kind.array_of(y)
        np.testing.assert_array_equal(kind.values(a), x)
        return
    b = a
    a += kind.array_of(y)
    assert a is b and a.shape == expected.shape
    np.testing.assert_array_equal(kind.values(b), expected)
    if view is not None:
        # A view taken before keeps its own geometry and stays readable: the
        # new elements when the shape stayed, the old ones otherwise.
        np.testing.assert_array_equal(kind.values(view), expected if expected.shape == x.shape else x)


# ---- operands that share elements with the target ------------------------------------------

def shifted_add(r):
    v = r[1:4]
    v += r[0:3]


def shifted_add_back(r):
    v = r[0:3]
    v += r[1:4]


def view_doubled(r):
    v = r[1:4]
    v += v


def view_cancelled(r):
    v = r[::2]
    v -= v


def view_squared(r):
    v = r[1:]
    v *= v


def reversed_array_into_view(r):
    v = r[::-1]
    v += r


def array_plus_reversed(r):
    r += r[::-1]


def array_minus_shifted_window(r):
    r[1:] -= r[:-1]


def nested_windows(r):
    v = r[0:5][1:4]
    v *= r[0:4][0:3]


def deepest_window(r):
    v = r[:][:][2:]
    v += r[:][:][:3]


@pytest.mark.parametrize(
    "statement",
    [shifted_add, shifted_add_back, view_doubled, view_cancelled, view_squared, reversed_array_into_view,
     array_plus_reversed, array_minus_shifted_window, nested_windows, deepest_window],
)
def test_overlapping_operands_give_numpys_answer(kind, statement):
    n = np.array([1.0, 2.0, 4.0, 8.0, 16.0])
    a = kind.A(n)
    statement(n)
    statement(a)
    np.testing.assert_array_equal(kind.values(a), n)


def transposed_into_array(r):
    r += r.T


def transposed_into_view(r):
    v = r[:, :]
    v *= r.T


def rows_into_columns(r):
    v = r[:, 0:2]
    v -= r[0:2, :].T


@pytest.mark.parametrize("statement", [transposed_into_array, transposed_into_view, rows_into_columns])
def test_overlapping_two_dimensional_operands(kind, statement):
    n = numbered((3, 3))
    a = kind.A(n)
    statement(n)
    statement(a)
    np.testing.assert_array_equal(kind.values(a), n)


def test_overlapping_integer_division(int_kind):
    a = int_kind.A([2, 8, -9, 30])
    v = a[1:]
    v //= a[:3]
    np.testing.assert_array_equal(int_kind.values(a), [2, 4, -1, -3])
    w = a[::-1]
    w /= a
    np.testing.assert_array_equal(int_kind.values(a), [0, -4, 0, -1])


def first_element(obj, position=0):
    """The element at a position, as iteration hands it out: a reference to
    the element itself, not a copy."""
    for i, p in enumerate(obj):
        if i == position:
            return p
    raise AssertionError


IN_PLACE = [operator.iadd, operator.isub, operator.imul, operator.iand, operator.ior, operator.ixor]
LOGIC = (operator.iand, operator.ior, operator.ixor)


@pytest.mark.parametrize("kind, f", kinds_and(IN_PLACE, lambda kind, f: kind.has_logic or f not in LOGIC))
@pytest.mark.parametrize("depth, position", [(0, 0), (0, 2), (1, 1), (2, 0), (3, 2)])
def test_polynomial_operand_inside_the_target_is_read_before_the_call(depth, position, kind, f):
    q = kind.variables(4)
    target = kind.A(q.tolist())
    for _ in range(depth):
        target = target[:]
    p = first_element(target, position)
    before = [q[i] for i in range(4)]
    operand = before[position]
    f(target, p)
    op = {"iadd": operator.add, "isub": operator.sub, "imul": operator.mul, "iand": operator.and_,
          "ior": operator.or_, "ixor": operator.xor}[f.__name__]
    assert same(target, kind.A([op(e, operand) for e in before]))

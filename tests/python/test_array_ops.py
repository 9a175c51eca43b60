"""Element-wise arithmetic of polynomial arrays and views: which operand kinds
each operator takes, the class of its result, broadcasting with its errors,
in-place writes through views, and operands that share elements with the
target, checked against numpy on arrays of constants."""
import operator

import numpy as np
import pytest

from test_array_ops_support import CLASSES, OPERANDS, SCALAR_KINDS, A, array_of, receiver, same, values, variables

INCOMPATIBLE = "Incompatible dimension of arrays, compile in DEBUG for more info"
FEWER = "Broadcast shape has fewer elements than original expression."

X = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
Y_ROW = np.array([0.5, -2.0, 3.0])
SCALAR = {"poly": 1.5, "float": 2.5, "int": 3}


def operand_values(kind):
    return SCALAR[kind] if kind in SCALAR_KINDS else Y_ROW


ARITHMETIC = {
    "+": (operator.add, operator.iadd, np.add),
    "-": (operator.sub, operator.isub, np.subtract),
    "*": (operator.mul, operator.imul, np.multiply),
}


# ---- which overload a call reaches, and what it returns --------------------------------------


@pytest.mark.parametrize("kind", list(OPERANDS))
@pytest.mark.parametrize("op", list(ARITHMETIC))
@pytest.mark.parametrize("depth", range(4))
def test_out_of_place_operators(depth, op, kind):
    f, _, expected = ARITHMETIC[op]
    y = operand_values(kind)
    recv = receiver(X, depth)
    r = f(recv, OPERANDS[kind](y))
    assert type(r) is A
    np.testing.assert_array_equal(values(r), expected(X, y))
    np.testing.assert_array_equal(values(recv), X)


@pytest.mark.parametrize("kind", ["poly", "float", "int", "list", "numpy"])
@pytest.mark.parametrize("op", list(ARITHMETIC))
@pytest.mark.parametrize("depth", range(4))
def test_reflected_operators(depth, op, kind):
    f, _, expected = ARITHMETIC[op]
    y = operand_values(kind)
    recv = receiver(X, depth)
    operand = OPERANDS[kind](y)
    # A polynomial on the left keeps the call in its own class; the reflected
    # form serves the direct call.
    name = {"+": "__radd__", "-": "__rsub__", "*": "__rmul__"}[op]
    r = getattr(recv, name)(operand) if kind == "poly" else f(operand, recv)
    assert type(r) is A
    np.testing.assert_array_equal(values(r), expected(y, X))


@pytest.mark.parametrize("kind", list(OPERANDS))
@pytest.mark.parametrize("op", list(ARITHMETIC))
@pytest.mark.parametrize("depth", range(4))
def test_in_place_operators_write_through(depth, op, kind):
    _, f, expected = ARITHMETIC[op]
    y = operand_values(kind)
    recv = receiver(X, depth)
    r = f(recv, OPERANDS[kind](y))
    # A new object: a copy of the updated array, or a view of the same class
    # over the same elements.
    assert type(r) is CLASSES[depth] and r is not recv
    np.testing.assert_array_equal(values(r), expected(X, y))
    np.testing.assert_array_equal(values(recv), expected(X, y))
    if depth > 0:
        r[0, 0] = 100.0
        assert values(recv)[0, 0] == 100.0
    else:
        r[0, 0] = 100.0
        assert values(recv)[0, 0] != 100.0


@pytest.mark.parametrize("kind", ["poly", "array", "view2", "float", "int", "list", "numpy"])
@pytest.mark.parametrize("depth", range(4))
def test_true_division(depth, kind):
    y = operand_values(kind)
    recv = receiver(X, depth)
    r = recv / OPERANDS[kind](y)
    assert type(r) is A
    np.testing.assert_allclose(values(r), X / y, rtol=1e-15)
    r = operator.itruediv(recv, OPERANDS[kind](y))
    assert type(r) is CLASSES[depth]
    np.testing.assert_allclose(values(recv), X / y, rtol=1e-15)


@pytest.mark.parametrize(
    "divisor, expected_shape",
    [([[2.0]], (2, 3)), ([2.0], (2, 3)), ([[1.0], [2.0]], (2, 3)), (np.array([True, 2, 4]), (2, 3)),
     ([[[1.0, 2.0, 4.0]]], (1, 2, 3))],
)
def test_division_by_lists_broadcasts(divisor, expected_shape):
    r = A(X) / divisor
    assert r.shape == expected_shape
    np.testing.assert_allclose(values(r), X / np.asarray(divisor, dtype=float))


def test_division_details():
    a = A([2.0, 0.0])
    # IEEE division of every coefficient; the zero polynomial stays zero.
    np.testing.assert_array_equal(values(a / 0.0), [np.inf, 0.0])
    # Quotients of size at most 1e-10 are dropped.
    assert values(A([1e-5]) / 1e6)[0] == 0.0
    # A ragged list is a flat list of its numbers.
    np.testing.assert_allclose(values(A([6.0, 6.0, 6.0]) / [[1, 2], [3]]), [6.0, 3.0, 2.0])
    with pytest.raises(ValueError, match="^Cannot cast an element of list to double: None$"):
        a / [1, None]
    with pytest.raises(RuntimeError, match=INCOMPATIBLE):
        A([1.0, 2.0, 3.0]) / [1.0, 2.0]
    with pytest.raises(TypeError):
        2 / a


def test_floor_division_is_refused():
    a = A([1.0, 2.0])
    for f in (lambda: a // 2, lambda: a // [1, 2], lambda: operator.ifloordiv(a, 2), lambda: a[:] // 2):
        with pytest.raises(RuntimeError, match="^not implemented$"):
            f()
    with pytest.raises(TypeError):
        a // 2.5
    np.testing.assert_array_equal(values(a), [1.0, 2.0])


@pytest.mark.parametrize("depth", range(4))
def test_powers(depth):
    x = np.array([[0.0, 1.0, 2.0], [3.0, -1.0, 0.5]])
    for n in (0, 1, 3):
        r = receiver(x, depth) ** n
        assert type(r) is A
        np.testing.assert_allclose(values(r), x**n)
    recv = receiver(x, depth)
    r = operator.ipow(recv, 2)
    assert type(r) is CLASSES[depth] and r is not recv
    np.testing.assert_allclose(values(recv), x**2)
    with pytest.raises(ValueError, match="^exponent value must be greater than or equal to 0$"):
        recv**-1
    # ** has no operator fallback: the binding library refuses at once.
    for bad in (2.0, 2**31, None):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            recv**bad
    np.testing.assert_allclose(values(recv), x**2)


def test_power_of_variables():
    q = variables(2)
    s = A([q[0] + q[1]])
    assert same(s**2, A([q[0] + q[1] + 2 * q[0] * q[1]]))
    assert same(s**0, A([1.0]))


@pytest.mark.parametrize("depth", range(4))
def test_signs(depth):
    recv = receiver(X, depth)
    neg = -recv
    assert type(neg) is A
    np.testing.assert_array_equal(values(neg), -X)
    pos = +recv
    assert type(pos) is CLASSES[depth] and pos is not recv
    pos[0, 0] = 7.0
    # +view shows the same elements; +array is a copy.
    assert (values(recv)[0, 0] == 7.0) == (depth > 0)


def test_operands_no_overload_takes():
    a = A([1.0, 2.0])
    for bad in (None, object(), 1j):
        for f in (operator.add, operator.sub, operator.mul, operator.truediv, operator.iadd, operator.imul):
            with pytest.raises(TypeError):
                f(a, bad)
    assert a.__add__(None) is NotImplemented
    with pytest.raises(TypeError):
        a + "ab"
    with pytest.raises(TypeError):
        a / "ab"
    with pytest.raises(TypeError):
        a // "ab"
    with pytest.raises(ValueError, match="^Cannot cast an element of list to Poly: True$"):
        a + [True, 1.0]


def test_numbers_reach_their_overloads():
    a = A([0.0])
    assert values(a + 2**40)[0] == 2.0**40
    assert values(a + True)[0] == 1.0
    assert values(a + np.float64(0.5))[0] == 0.5
    assert values(a + np.int64(3))[0] == 3.0
    assert values(a + np.float32(0.25))[0] == 0.25


def test_element_symbols_and_pruning():
    q = variables(2)
    a = A([q[0] + 1e-6 * q[1]])
    # Terms that cancel, or whose coefficient falls to 1e-10, are erased.
    assert same(a - a, A([0.0]))
    assert same(a * 1e-6, A([1e-6 * q[0]]))
    assert same(a + (-1e-6 + 5e-11) * q[1], A([q[0]]))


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


def numbered(shape, start=1.0):
    return np.arange(start, start + np.prod(shape, dtype=int)).reshape(shape)


@pytest.mark.parametrize("lshape, rshape", SHAPES)
@pytest.mark.parametrize("depth", range(4))
def test_out_of_place_broadcasting(depth, lshape, rshape):
    x, y = numbered(lshape), numbered(rshape, 10.0)
    recv, operand = receiver(x, depth), A(y)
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
        np.testing.assert_array_equal(values(r), f(x, y))
    np.testing.assert_allclose(values(recv / y), x / y)


def test_zero_dimensional_operands():
    a, b = A([2.0]).reshape(), A([3.0]).reshape()
    r = a * b
    assert r.shape == () and values(r) == 6.0
    assert (a + A(numbered((2, 2)))).shape == (2, 2)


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


@pytest.mark.parametrize("op", list(IN_PLACE_BY_TEXT))
@pytest.mark.parametrize("tshape, oshape, outcome", VIEW_TARGETS)
@pytest.mark.parametrize("depth", [1, 2, 3])
def test_in_place_broadcasting_into_views(depth, tshape, oshape, outcome, op):
    logic = op in LOGIC_IN_PLACE
    x = numbered(tshape) % 2 if logic else numbered(tshape)
    y = numbered(oshape, 1.0) % 2 if logic else numbered(oshape, 10.0)
    # The view lies inside a larger array whose other elements must not move.
    big = np.full((3,) + tuple(max(e, 1) * 2 for e in tshape), 7.0)
    root = A(big)
    key = (1,) + tuple(slice(0, 2 * e, 2) for e in tshape)
    root[key] = x
    view = root[key]
    for _ in range(depth - 1):
        view = view[(slice(None),) * len(tshape)]
    f = IN_PLACE_BY_TEXT[op]
    operand = y if op == "/=" else array_of(y)
    expected = big.copy()
    expected[key] = x
    if outcome == "write":
        expected[key] = LOGIC_VALUES[op](x, y) if logic else f(x.copy(), y)
    if isinstance(outcome, tuple):
        with pytest.raises(outcome[0], match=outcome[1]):
            f(view, operand)
    else:
        r = f(view, operand)
        assert type(r) is CLASSES[depth] and r.shape == tshape
    np.testing.assert_allclose(values(root), expected)


@pytest.mark.parametrize(
    "tshape, oshape",
    [((3,), (2, 3)), ((3,), (2, 1)), ((1,), (0,)), ((), (3,)), ((2, 3), (3,)), ((3,), (0,)), ((2,), (3,))],
)
def test_in_place_array_takes_the_broadcast_shape(tshape, oshape):
    x, y = numbered(tshape), numbered(oshape, 10.0)
    a = array_of(x)
    view = a[(Ellipsis,)] if tshape else None
    try:
        expected = x + y
    except ValueError:
        with pytest.raises(RuntimeError, match=INCOMPATIBLE):
            a += array_of(y)
        np.testing.assert_array_equal(values(a), x)
        return
    b = a
    a += array_of(y)
    assert a is not b and a.shape == expected.shape == b.shape
    np.testing.assert_array_equal(values(b), expected)
    if view is not None:
        # A view taken before keeps its own geometry and stays readable: the
        # new elements when the shape stayed, the old ones otherwise.
        np.testing.assert_array_equal(values(view), expected if expected.shape == x.shape else x)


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
def test_overlapping_operands_give_numpys_answer(statement):
    n = np.array([1.0, 2.0, 4.0, 8.0, 16.0])
    a = A(n)
    statement(n)
    statement(a)
    np.testing.assert_array_equal(values(a), n)


def transposed_into_array(r):
    r += r.T


def transposed_into_view(r):
    v = r[:, :]
    v *= r.T


def rows_into_columns(r):
    v = r[:, 0:2]
    v -= r[0:2, :].T


@pytest.mark.parametrize("statement", [transposed_into_array, transposed_into_view, rows_into_columns])
def test_overlapping_two_dimensional_operands(statement):
    n = numbered((3, 3))
    a = A(n)
    statement(n)
    statement(a)
    np.testing.assert_array_equal(values(a), n)


def first_element(obj, position=0):
    """The element at a position, as iteration hands it out: a reference to
    the element itself, not a copy."""
    for i, p in enumerate(obj):
        if i == position:
            return p
    raise AssertionError


IN_PLACE = [operator.iadd, operator.isub, operator.imul, operator.iand, operator.ior, operator.ixor]


@pytest.mark.parametrize("f", IN_PLACE, ids=lambda f: f.__name__)
@pytest.mark.parametrize("depth, position", [(0, 0), (0, 2), (1, 1), (2, 0), (3, 2)])
def test_polynomial_operand_inside_the_target_is_read_before_the_call(depth, position, f):
    q = variables(4)
    target = A(q.tolist())
    for _ in range(depth):
        target = target[:]
    p = first_element(target, position)
    before = [q[i] for i in range(4)]
    operand = before[position]
    f(target, p)
    op = {"iadd": operator.add, "isub": operator.sub, "imul": operator.mul, "iand": operator.and_,
          "ior": operator.or_, "ixor": operator.xor}[f.__name__]
    assert same(target, A([op(e, operand) for e in before]))

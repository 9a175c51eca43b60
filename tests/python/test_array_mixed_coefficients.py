"""Arrays meeting polynomials, arrays and views of the same variable kind with
the other coefficient type: the combination is computed in real arithmetic
and gives the real array class, so no real coefficient is truncated; an
integer view refuses a real operand in place; storing into an integer array
takes whole numbers only."""
import operator

import numpy as np
import pytest

from test_array_ops_support import Kind, same

X = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
# The operand's values: real ones with fractions, integer ones whole.
REAL_ROW, INT_ROW = np.array([0.5, -2.0, 3.25]), np.array([2.0, -2.0, 3.0])
REAL_SCALAR, INT_SCALAR = 1.5, 3.0

OPS = {
    "+": (operator.add, operator.iadd, "__radd__", np.add),
    "-": (operator.sub, operator.isub, "__rsub__", np.subtract),
    "*": (operator.mul, operator.imul, "__rmul__", np.multiply),
}

# (receiver kind, operand kind): an integer receiver with real operands and
# a real receiver with integer operands, for both variable kinds.
PAIRS = [
    pytest.param(Kind(r), Kind(o), id=f"{r}-{o}")
    for v in ("Binary", "Ising")
    for r, o in ((v + "Int", v), (v, v + "Int"))
]


def operand_values(kind, form):
    if form == "poly":
        return INT_SCALAR if kind.is_int else REAL_SCALAR
    return INT_ROW if kind.is_int else REAL_ROW


@pytest.mark.parametrize("receiver_kind, operand_kind", PAIRS)
@pytest.mark.parametrize("form", ["poly", "array", "view1", "view3"])
@pytest.mark.parametrize("op", list(OPS))
@pytest.mark.parametrize("depth", [0, 2])
def test_mixed_operands_give_the_real_class(receiver_kind, operand_kind, form, op, depth):
    real = operand_kind if receiver_kind.is_int else receiver_kind
    f, fi, reflected, expected = OPS[op]
    y = operand_values(operand_kind, form)
    recv = receiver_kind.receiver(X, depth)
    operand = operand_kind.operand(form, y)
    r = f(recv, operand)
    assert type(r) is real.A
    np.testing.assert_array_equal(real.values(r), expected(X, y))
    if form == "poly":
        r = getattr(recv, reflected)(operand)
        assert type(r) is real.A
        np.testing.assert_array_equal(real.values(r), expected(y, X))
    np.testing.assert_array_equal(recv == operand, X == y)
    np.testing.assert_array_equal(recv != operand, X != y)
    np.testing.assert_array_equal(receiver_kind.values(recv), X)


@pytest.mark.parametrize("receiver_kind, operand_kind", PAIRS)
@pytest.mark.parametrize("op", list(OPS))
@pytest.mark.parametrize("depth", range(4))
def test_mixed_in_place_operators(receiver_kind, operand_kind, op, depth):
    _, fi, _, expected = OPS[op]
    y = operand_values(operand_kind, "array")
    recv = receiver_kind.receiver(X, depth)
    operand = operand_kind.array_of(y)
    if not receiver_kind.is_int:
        # A real receiver takes integer operands in place.
        r = fi(recv, operand)
        assert r is recv
        np.testing.assert_array_equal(receiver_kind.values(recv), expected(X, y))
        return
    if depth > 0:
        # The elements of an integer view cannot hold real coefficients.
        with pytest.raises(TypeError, match="cannot take real coefficients in place"):
            fi(recv, operand)
        np.testing.assert_array_equal(receiver_kind.values(recv), X)
        return
    # An integer array: the name is bound to a new real array; the integer
    # array object itself keeps its values.
    r = fi(recv, operand)
    assert type(r) is operand_kind.A
    np.testing.assert_array_equal(operand_kind.values(r), expected(X, y))
    np.testing.assert_array_equal(receiver_kind.values(recv), X)


@pytest.mark.parametrize("name", ["Binary", "Ising"])
def test_mixed_operands_of_variables(name):
    i, r = Kind(name + "Int"), Kind(name)
    q = i.variables(2)
    half = r.variables(2)[1] * 0.5
    got = q * half
    assert type(got) is r.A
    square = q[1] * 0.5 if i.is_binary else r.poly(0.5)
    assert same(got, r.A([q[0] * half, square]))
    # A mixed product of two arrays, both at the broadcast positions.
    m = i.A(q.tolist()).reshape(2, 1) + r.A([0.25, 0.75])
    assert m.shape == (2, 2) and type(m) is r.A
    assert same(m, r.A([[q[0] + 0.25, q[0] + 0.75], [q[1] + 0.25, q[1] + 0.75]]))


def test_mixed_logic():
    i, r = Kind("BinaryInt"), Kind("Binary")
    a = i.A([0, 1, 1])
    for f, expected in ((operator.and_, [0, 0.5, 1]), (operator.or_, [0.5, 1, 1]), (operator.xor, [0.5, 0.5, 0])):
        got = f(a, r.A([0.5, 0.5, 1]))
        assert type(got) is r.A
        np.testing.assert_array_equal(r.values(got), expected)
    assert type(a & r.poly(0.5)) is r.A and type(r.poly(0.5) & a) is r.A
    b = a
    b |= r.A([0.5, 0, 0])
    assert type(b) is r.A and i.values(a).tolist() == [0, 1, 1]


@pytest.mark.parametrize("name", ["Binary", "Ising"])
@pytest.mark.parametrize("depth", range(4))
def test_storing_the_other_coefficient_type(name, depth):
    i, r = Kind(name + "Int"), Kind(name)
    # Into an integer array or view: whole numbers only, never truncated.
    target = i.receiver([1, 2, 3], depth)
    target[0] = r.poly(7.0)
    target[1:] = r.A([-2.0, 4.0])
    np.testing.assert_array_equal(i.values(target), [7, -2, 4])
    for value in (r.poly(7.5), r.A([0.5, 1.0]), r.A([1.0, 2.0**31])):
        with pytest.raises(ValueError, match="is no 32-bit integer"):
            target[1:] = value
    with pytest.raises(ValueError, match="^the coefficient 0.5 is no 32-bit integer"):
        target.fill(r.poly(0.5))
    np.testing.assert_array_equal(i.values(target), [7, -2, 4])
    target.fill(r.poly(-3.0))
    np.testing.assert_array_equal(i.values(target), [-3, -3, -3])
    # Into a real array or view: integer coefficients exactly.
    real = r.receiver([0.5, 0.5, 0.5], depth)
    real[0] = i.poly(-(2**31))
    real[1:] = i.A([5, 6])
    np.testing.assert_array_equal(r.values(real), [-(2.0**31), 5, 6])
    real.fill(i.variables(1)[0] * 3)
    assert same(real, i.A([i.variables(1)[0] * 3] * 3))

"""A polynomial beside an array works element by element: with a polynomial
array or view it gives the array's result, and with a NumPy array of one or
more axes (in either order, in place too) it gives the array class of its
kind, exactly as the 0-d array holding the polynomial would. A 0-d NumPy array
stays the number it holds, and the constructor still reads a NumPy array as a
term."""
import operator

import numpy as np
import pytest

import ostrel

ARRAY_CLASS = {
    ostrel.BinaryPoly: ostrel.BinaryPolyArray,
    ostrel.BinaryIntPoly: ostrel.BinaryIntPolyArray,
    ostrel.IsingPoly: ostrel.IsingPolyArray,
    ostrel.IsingIntPoly: ostrel.IsingIntPolyArray,
}
KINDS = list(ARRAY_CLASS)
BINARY_KINDS = [ostrel.BinaryPoly, ostrel.BinaryIntPoly]
INTEGER_KINDS = [ostrel.BinaryIntPoly, ostrel.IsingIntPoly]


def polynomial(kind):
    """A polynomial with a constant and terms of two degrees: 3 x0 x1 - 2 x2 + 1."""
    x = ostrel.gen_symbols(kind, 3)
    return 3 * x[0] * x[1] - 2 * x[2] + 1


def zero_dim(p):
    """The 0-d array of p's kind holding p."""
    a = ARRAY_CLASS[type(p)](())
    a.fill(p)
    return a


# Each operator with the operator of the 0-d array that gives its result: an
# in-place form gives the new array of its plain form, which Python binds to
# the target name (the polynomial object cannot hold an array).
ARITHMETIC = [(op, op) for op in (operator.add, operator.sub, operator.mul, operator.eq, operator.ne)] + [
    (operator.iadd, operator.add),
    (operator.isub, operator.sub),
    (operator.imul, operator.mul),
]
# Division has no reflected form on polynomials or arrays.
DIVISION = [
    (operator.truediv, operator.truediv),
    (operator.floordiv, operator.floordiv),
    (operator.itruediv, operator.truediv),
    (operator.ifloordiv, operator.floordiv),
]
LOGIC = [(op, op) for op in (operator.and_, operator.or_, operator.xor)] + [
    (operator.iand, operator.and_),
    (operator.ior, operator.or_),
    (operator.ixor, operator.xor),
]

NUMPY_OPERANDS = {
    "int": np.array([3, -4]),
    # Would also convert to a number, where an operator has a number overload.
    "one element": np.array([2]),
    "float": np.array([0.5, -1.5]),
    "float32": np.array([0.1, 2.5], dtype=np.float32),
    "bool": np.array([True, False]),
    "big int": np.array([2, 2**40]),
    "2-d int32": np.array([[1, 2, 3], [4, 5, 6]], dtype=np.int32),
    "column": np.array([[2.0], [-1.0]]),
    "broadcast view": np.broadcast_to(np.array([[1], [2]]), (2, 3)),
    "transposed": np.arange(1, 7).reshape(2, 3).T,
    "empty": np.zeros((2, 0)),
    "subclass": np.ma.masked_array([1.5, -2.0]),
}


def outcome(f, *args):
    """What f(*args) gives: its value, or the type and text of what it raises."""
    try:
        return f(*args)
    except Exception as e:  # noqa: BLE001 - every refusal is compared
        return e


def assert_same(result, expected, kind):
    if isinstance(expected, Exception):
        assert type(result) is type(expected), result
        # A refusal may name the operand's class.
        assert str(result) == str(expected).replace(ARRAY_CLASS[kind].__name__, kind.__name__)
    elif isinstance(expected, np.ndarray):
        assert type(result) is type(expected), result
        assert result.dtype == expected.dtype
        assert result.shape == expected.shape
        assert (result == expected).all()
    else:
        assert type(result) is type(expected), result
        assert result.shape == expected.shape
        assert repr(result) == repr(expected)


def cases():
    for kind in KINDS:
        rows = [(row, False) for row in ARITHMETIC + (LOGIC if kind in BINARY_KINDS else [])]
        rows += [(row, True) for row in DIVISION]
        for (op, array_op), divides in rows:
            for name in NUMPY_OPERANDS:
                yield pytest.param(kind, op, array_op, divides, name, id=f"{kind.__name__}-{op.__name__}-{name}")


@pytest.mark.parametrize("kind, op, array_op, divides, name", list(cases()))
def test_polynomial_and_numpy_array_give_what_the_0d_array_gives(kind, op, array_op, divides, name):
    p = polynomial(kind)
    arr = NUMPY_OPERANDS[name]
    target = kind(p)
    expected = outcome(array_op, zero_dim(p), arr)
    # Only the integer kinds refuse a value, one beyond 32 bits, outside division.
    if not divides and not (kind in INTEGER_KINDS and name == "big int"):
        assert not isinstance(expected, Exception), expected
    assert_same(outcome(op, target, arr), expected, kind)
    # The polynomial object is left as it was, by the in-place forms too.
    assert type(target) is kind and target == p
    if not divides:
        assert_same(outcome(op, arr.copy(), p), outcome(op, arr.copy(), zero_dim(p)), kind)


def test_integer_kinds_take_numpy_values_as_their_arrays_do():
    for kind in INTEGER_KINDS:
        x = ostrel.gen_symbols(kind, 1)[0]
        # A real is truncated and the result stays integer; an integer beyond
        # 32 bits is refused, never rounded into a real result.
        r = x + np.array([0.5, 1.5])
        assert type(r) is ARRAY_CLASS[kind]
        assert r[0] == x and r[1] == x + 1
        with pytest.raises(OverflowError, match="1099511627776"):
            x * np.array([2, 2**40])


@pytest.mark.parametrize("kind", [ostrel.BinaryPoly, ostrel.IsingPoly])
def test_numpy_array_operand_is_no_term(kind):
    x = ostrel.gen_symbols(kind, 4)
    r = np.array([3, 4]) - x[0]
    assert type(r) is ARRAY_CLASS[kind]
    assert r[0] == 3 - x[0] and r[1] == 4 - x[0]
    r = x[0] * np.array([2, 2**40])
    assert r[0] == 2 * x[0] and r[1] == 2**40 * x[0]
    r = x[0] + np.array([0.5, 1.5])
    assert r[0] == x[0] + 0.5 and r[1] == x[0] + 1.5
    # (0, 1) read as a term would be x0 itself.
    assert (x[0] == np.array([0, 1])).tolist() == [False, False]


@pytest.mark.parametrize("kind", KINDS)
def test_an_object_array_of_polynomials_is_an_array_operand(kind):
    x = ostrel.gen_symbols(kind, 3)
    objects = np.array([x[1], x[2]], dtype=object)
    r = objects * x[0]
    assert type(r) is ARRAY_CLASS[kind]
    assert r[0] == x[1] * x[0] and r[1] == x[2] * x[0]
    assert (x[1] == objects).tolist() == [True, False]


@pytest.mark.parametrize("kind", KINDS)
def test_numpy_numbers_tuples_and_lists_keep_their_meaning(kind):
    x = ostrel.gen_symbols(kind, 3)
    p = x[0] + 0
    # A 0-d array is the number it holds.
    for zero_d in (np.array(2), np.array(2.5)):
        assert type(p + zero_d) is type(p + zero_d.item())
        assert p + zero_d == p + zero_d.item()
        assert zero_d - p == zero_d.item() - p
    # Tuples and lists are terms, and the constructor reads a NumPy array as one.
    assert p + (1, 2) == p + [1, 2] == x[0] + 2 * x[1]
    assert p == (0, 1)
    assert kind(np.array([1, 2, 3])) == 3 * x[1] * x[2]


@pytest.mark.parametrize("kind", KINDS)
def test_numpy_functions_over_lists_of_polynomials_still_work(kind):
    x = ostrel.gen_symbols(kind, 2)
    assert np.sum([x[0], x[1]]) == x[0] + x[1]
    assert np.prod([x[0], x[1]]) == x[0] * x[1]
    objects = np.array([x[0], x[1]], dtype=object)
    assert objects.dtype == object and objects[1] == x[1]
    assert objects.sum() == x[0] + x[1]


@pytest.mark.parametrize("kind", KINDS)
def test_numpy_runs_no_loop_of_its_own_over_a_polynomial(kind):
    x = ostrel.gen_symbols(kind, 1)[0]
    for call in (lambda: np.add(np.array([1, 2]), x), lambda: np.sum(x), lambda: np.multiply(x, 2.0)):
        with pytest.raises(TypeError, match="does not support ufuncs"):
            call()


@pytest.mark.parametrize("op", [operator.add, operator.sub, operator.mul])
def test_polynomial_left_operand_gives_elementwise_array(op):
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    p = ostrel.BinaryPoly(1) + q[0]
    r = op(p, q)
    assert isinstance(r, ostrel.BinaryPolyArray)
    assert tuple(r.shape) == (3,)
    for i in range(3):
        assert r[i] == op(p, q[i])


def test_polynomial_compared_with_array_is_elementwise():
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
    r = q[0] == q
    assert isinstance(r, np.ndarray)
    assert r.tolist() == [True, False]

"""Element-wise logic of the arrays and views of the two binary kinds
(a & b = ab, a | b = a + b - ab, a ^ b = a + b - 2ab, ~a = 1 - a), and the
array, view and list forms of union, intersection and symmetric_difference,
which the Ising kinds do not have."""
import functools
import operator

import numpy as np
import pytest

import ostrel
from test_array_ops_support import same

INDICATORS = {
    "&": (operator.and_, operator.iand, lambda a, b: a * b),
    "|": (operator.or_, operator.ior, lambda a, b: a + b - a * b),
    "^": (operator.xor, operator.ixor, lambda a, b: a + b - 2 * a * b),
}

# Operand forms of the logical operators: the polynomial, the arrays and
# views, and iterables; truth values take the place of numbers.
LOGIC_FORMS = ("poly", "array", "view1", "view2", "view3", "list", "numpy")
X01 = np.array([[0.0, 1.0, 1.0], [1.0, 0.0, 0.0]])
Y01 = np.array([1.0, 1.0, 0.0])


def variable_receiver(kind, depth, shape=(2, 3)):
    """Variables q0, q1, ... in an object of class kind.classes[depth]; views
    read them with gaps."""
    n = int(np.prod(shape))
    if depth == 0:
        return kind.variables(*shape)
    wide = kind.variables(2 * n).reshape(*shape[:-1], 2 * shape[-1])
    v = wide[(slice(None),) * (len(shape) - 1) + (slice(None, None, 2),)]
    for _ in range(depth - 1):
        v = v[(slice(None),) * len(shape)]
    return v


@pytest.mark.parametrize("form", LOGIC_FORMS)
@pytest.mark.parametrize("op", list(INDICATORS))
@pytest.mark.parametrize("depth", range(4))
def test_constants_follow_the_truth_tables(binary_kind, depth, op, form):
    kind = binary_kind
    f, fi, g = INDICATORS[op]
    y = 1.0 if form == "poly" else Y01
    recv = kind.receiver(X01, depth)
    operand = kind.operand(form, y)
    r = f(recv, operand)
    assert type(r) is kind.A
    np.testing.assert_array_equal(kind.values(r), g(X01, y))
    if form in ("list", "numpy"):
        np.testing.assert_array_equal(kind.values(f(operand, recv)), g(X01, y))
    r = fi(recv, operand)
    assert r is recv
    np.testing.assert_array_equal(kind.values(recv), g(X01, y))


@pytest.mark.parametrize("op", list(INDICATORS))
@pytest.mark.parametrize("depth", range(4))
def test_variables_give_the_indicator_polynomials(binary_kind, depth, op):
    f, fi, g = INDICATORS[op]
    a = variable_receiver(binary_kind, depth)
    b = binary_kind.variables(3, start=100)
    p = binary_kind.variables(1, start=200)[0]
    expected = g(a, b)  # through the arithmetic operators
    assert same(f(a, b), expected)
    assert same(f(a, b[:]), expected)
    assert same(f(a, b.tolist()), expected)
    assert same(f(a, p), g(a, p))
    assert same(getattr(a, "__r" + f.__name__.strip("_") + "__")(p), g(a, p))
    before = a.copy()
    r = fi(a, b)
    assert same(a, expected) and same(r, expected)
    assert not same(a, before)
    assert same(~before, 1 - before)


@pytest.mark.parametrize("depth", range(4))
def test_truth_values(binary_kind, depth):
    a = variable_receiver(binary_kind, depth)
    one, zero = binary_kind.A([1]), binary_kind.A([0])
    table = {
        (operator.and_, True): a, (operator.and_, False): zero * a,
        (operator.or_, True): one + zero * a, (operator.or_, False): a,
        (operator.xor, True): 1 - a, (operator.xor, False): a,
    }
    for (f, truth), expected in table.items():
        # Numbers, None and numpy booleans act by their truth value.
        for operand in ((True, 1, 2.5, np.bool_(True), np.int64(3)) if truth else (False, 0, 0.0, None)):
            assert same(f(a, operand), expected), (f, operand)
            assert same(f(operand, a), expected), (f, operand)
    with pytest.raises(ValueError, match="^Cannot cast an element of list to Poly: True$"):
        a & [True, False, True]
    with pytest.raises(TypeError):
        a & "ab"
    with pytest.raises(TypeError):
        a & object()
    assert a.__and__(object()) is NotImplemented


@pytest.mark.parametrize(
    "tshape, oshape",
    [((3,), (2, 3)), ((3,), (2, 1)), ((1,), (0,)), ((2,), (3,)), ((0, 2), (1, 2)), ((), ())],
)
def test_array_receivers_take_the_broadcast_shape(binary_kind, tshape, oshape):
    kind = binary_kind
    x = np.arange(np.prod(tshape, dtype=int)).reshape(tshape) % 2
    y = (np.arange(np.prod(oshape, dtype=int)).reshape(oshape) + 1) % 2
    try:
        expected = x + y - x * y
    except ValueError:
        with pytest.raises(RuntimeError, match="^Incompatible dimension of arrays, compile in DEBUG for more info$"):
            kind.array_of(x) | kind.array_of(y)
        return
    a = kind.array_of(x)
    np.testing.assert_array_equal(kind.values(a | kind.array_of(y)), expected)
    a |= kind.array_of(y)
    assert a.shape == expected.shape
    np.testing.assert_array_equal(kind.values(a), expected)


def test_overlapping_operands(binary_kind):
    A = binary_kind.A
    q = binary_kind.variables(4)
    a = A(q.tolist())
    v, w = a[0:3], a[1:4]
    v &= w
    assert same(a, A([q[0] * q[1], q[1] * q[2], q[2] * q[3], q[3]]))
    b = A(q.tolist())
    b ^= b
    assert same(b, A([0] * 4))
    c = A([q[0] + q[1]])
    c[:] |= c
    assert same(c, A([q[0] + q[1] - 2 * q[0] * q[1]]))


# ---- union, intersection, symmetric_difference ---------------------------------------------

FOLDS = {
    ostrel.union: (operator.or_, 0.0),
    ostrel.intersection: (operator.and_, 1.0),
    ostrel.symmetric_difference: (operator.xor, 0.0),
}


def folded(kind, fold, elements):
    op, start = FOLDS[fold]
    return functools.reduce(op, elements, kind.poly(start))


@pytest.mark.parametrize("fold", list(FOLDS), ids=lambda f: f.__name__)
@pytest.mark.parametrize("depth", range(4))
def test_folds_agree_with_the_element_wise_fold(binary_kind, depth, fold):
    a = variable_receiver(binary_kind, depth, (3, 2))
    # Views read with gaps, and transposed ones, whose row-major order is not
    # the storage order.
    for v in [a, a.T] if depth < 3 else [a]:
        elements = [e for row in v.tolist() for e in row]
        r = fold(v)
        assert type(r) is binary_kind.P
        assert r == folded(binary_kind, fold, elements)
        assert fold(elements) == r
        assert fold(tuple(elements)) == r


def test_fold_values(binary_kind):
    A, P = binary_kind.A, binary_kind.P
    x, y = binary_kind.variables(2)
    cases = [
        (ostrel.union, [x, y], x + y - x * y),
        (ostrel.intersection, [x, y], x * y),
        (ostrel.symmetric_difference, [x, y], x + y - 2 * x * y),
        (ostrel.union, [x, x], x),
        (ostrel.symmetric_difference, [x, x], P()),
        (ostrel.union, [x, P(1)], P(1)),
        (ostrel.intersection, [x, P()], P()),
        (ostrel.union, [], P()),
        (ostrel.intersection, [], P(1)),
        (ostrel.symmetric_difference, [], P()),
    ]
    for fold, elements, expected in cases:
        assert fold(elements) == expected
        assert fold(A(elements) if elements else A([])) == expected
        assert fold(A(elements)[:] if elements else A([])[:]) == expected
    assert ostrel.intersection(A([]).reshape(0, 3)[:, 1:]) == P(1)
    assert ostrel.union(list=[x, y]) == x + y - x * y
    with pytest.raises(TypeError):
        ostrel.union("ab")
    with pytest.raises(TypeError):
        ostrel.union([x, 1])


def test_ising_kinds_have_no_logic(kind):
    """Only the binary kinds have logical operators and array forms of the
    folds; an Ising array or view is refused by every fold form."""
    logic = ("__and__", "__rand__", "__iand__", "__or__", "__ror__", "__ior__", "__xor__", "__rxor__", "__ixor__",
             "__invert__")
    for depth in range(4):
        obj = kind.receiver([1, 0], depth)
        assert all(hasattr(obj, name) == kind.has_logic for name in logic), type(obj)
    a = kind.receiver([1, 0], 1)
    if kind.has_logic:
        assert type(a & True) is kind.A
        return
    for f in (operator.and_, operator.or_, operator.xor):
        with pytest.raises(TypeError):
            f(a, True)
    with pytest.raises(TypeError):
        ~a
    for fold in FOLDS:
        with pytest.raises(TypeError):
            fold(a)
        with pytest.raises(TypeError):
            fold(a.tolist())

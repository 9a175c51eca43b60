"""Shape operations and reductions of polynomial arrays of the four kinds,
checked against numpy on arrays of constants, directly and through views."""
import numpy as np
import pytest

import ostrel


# Receivers: the array itself, and views whose index order differs from the
# storage order (reversed, stepped, transposed) at every depth.
RECEIVERS = {
    "array": lambda a: a,
    "reversed": lambda a: a[::-1],
    "transposed": lambda a: a.T,
    "stepped depth 2": lambda a: a[:, ::-1].view(),
    "depth 3": lambda a: a.view().T.T,
}
NUMPY_RECEIVERS = {
    "array": lambda d: d,
    "reversed": lambda d: d[::-1],
    "transposed": lambda d: d.T,
    "stepped depth 2": lambda d: d[:, ::-1],
    "depth 3": lambda d: d,
}

OPERATIONS = [
    ("T", lambda x: x.T, lambda d: d.T),
    ("transpose()", lambda x: x.transpose(), lambda d: d.transpose()),
    ("transpose(axes)", lambda x: x.transpose((1, 2, 0)), lambda d: d.transpose((1, 2, 0))),
    ("transpose(*args)", lambda x: x.transpose(2, 0, 1), lambda d: d.transpose(2, 0, 1)),
    ("view", lambda x: x.view() if not type(x).__name__.endswith("View3") else x.copy(), lambda d: d),
    ("copy", lambda x: x.copy(), lambda d: d.copy()),
    ("flatten", lambda x: x.flatten(), lambda d: d.flatten()),
    ("ravel", lambda x: x.ravel(), lambda d: d.ravel()),
    ("reshape list", lambda x: x.reshape([4, -1]), lambda d: d.reshape(4, -1)),
    ("reshape args", lambda x: x.reshape(2, 2, 3, 2), lambda d: d.reshape(2, 2, 3, 2)),
    ("reshape tuple", lambda x: x.reshape((-1,)), lambda d: d.reshape(-1)),
    ("roll", lambda x: x.roll(5), lambda d: np.roll(d, 5)),
    ("roll negative", lambda x: x.roll(-13), lambda d: np.roll(d, -13)),
    ("roll axis", lambda x: x.roll(1, 0), lambda d: np.roll(d, 1, 0)),
    ("roll last axis", lambda x: x.roll(-4, -1), lambda d: np.roll(d, -4, -1)),
    ("diagonal", lambda x: x.diagonal(), lambda d: d.diagonal()),
    ("diagonal offset", lambda x: x.diagonal(1, 2, 0), lambda d: d.diagonal(1, 2, 0)),
    ("diagonal negative", lambda x: x.diagonal(-1, axis1=1, axis2=2), lambda d: d.diagonal(-1, 1, 2)),
    ("diagonal empty", lambda x: x.diagonal(7), lambda d: d.diagonal(7)),
    ("sum", lambda x: x.sum(), lambda d: d.sum()),
    ("sum axis", lambda x: x.sum(1), lambda d: d.sum(1)),
    ("sum negative axis", lambda x: x.sum(axis=-1), lambda d: d.sum(-1)),
    ("sum axes", lambda x: x.sum((0, 2)), lambda d: d.sum((0, 2))),
    ("sum first axes", lambda x: x.sum((0, 1)), lambda d: d.sum((0, 1))),
    ("sum all axes", lambda x: x.sum((0, 1, 2)), lambda d: d.sum()),
    ("sum no axes", lambda x: x.sum(()), lambda d: d),
    ("sum_poly", lambda x: ostrel.sum_poly(x), lambda d: d.sum()),
]


@pytest.mark.parametrize("name, op, np_op", OPERATIONS, ids=[o[0] for o in OPERATIONS])
@pytest.mark.parametrize("receiver", list(RECEIVERS))
def test_operations_match_numpy(kind, name, op, np_op, receiver):
    data = np.arange(24.0).reshape(2, 3, 4) - 7.0
    if receiver == "transposed":
        data = np.ascontiguousarray(data.transpose(2, 1, 0))
    arr = kind.A(data)
    x = RECEIVERS[receiver](arr)
    d = NUMPY_RECEIVERS[receiver](data)
    got = op(x)
    np.testing.assert_array_equal(kind.as_numpy(got), np_op(d))
    np.testing.assert_array_equal(kind.values(arr), data)  # the receiver is never changed


@pytest.mark.parametrize("depth", range(4))
def test_result_classes(kind, depth):
    x = kind.A(np.zeros((2, 3)))
    for _ in range(depth):
        x = x.view()
    # Transposes are views one level deeper; the deepest view transposes into
    # a new array.
    cls = kind.classes[depth + 1] if depth < 3 else kind.A
    for result in (x.T, x.transpose(), x.transpose((1, 0)), x.transpose(1, 0)):
        assert type(result) is cls
    for result in (x.copy(), x.flatten(), x.ravel(), x.reshape(6), x.roll(1), x.diagonal(), x.sum(0)):
        assert type(result) is kind.A
    for result in (x.sum(), x.sum((0, 1)), ostrel.sum_poly(x), ostrel.pair_sum(x), ostrel.product(x)):
        assert type(result) is kind.P


def test_views_share_and_copies_do_not(kind):
    a = kind.A(np.zeros((2, 3)))
    a.T[2, 1] = 5
    a.transpose((1, 0))[0] = 1
    a.view()[1, 1] = 2
    np.testing.assert_array_equal(a.numpy(), [[1, 0, 0], [1, 2, 5]])
    for copy in (a.copy(), a.flatten(), a.ravel(), a.reshape(6), a.roll(0), a.sum(()), a.view().view().view().T):
        copy.fill(9)
    np.testing.assert_array_equal(a.numpy(), [[1, 0, 0], [1, 2, 5]])


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda a: a.transpose((0,)), RuntimeError, "Permutation does not have the same size as shape"),
        (lambda a: a.transpose((0, 2)), RuntimeError, "Permutation contains wrong axis"),
        (lambda a: a.transpose((-1, 0)), RuntimeError, "Permutation contains wrong axis"),
        (lambda a: a.transpose((0, 0)), RuntimeError, "Permutation contains wrong axis"),
        (lambda a: a.transpose(1, 1), RuntimeError, "Permutation contains wrong axis"),
        (lambda a: a.transpose([1, 0]), RuntimeError, "Unable to cast Python instance of type <class 'list'>"),
        (lambda a: a.transpose((1.0, 0)), TypeError, "^'float' object cannot be interpreted as an integer$"),
        (lambda a: a.transpose(2**31, 0), RuntimeError, "Unable to cast Python instance of type <class 'int'>"),
        (lambda a: a.transpose(axes=[1, 0]), TypeError, None),
        (lambda a: a.roll(1, 2), RuntimeError, "axis is no within shape dimension."),
        (lambda a: a.roll(1, -3), RuntimeError, "axis is no within shape dimension."),
        (lambda a: a.roll(None), TypeError, None),
        (lambda a: a.reshape(4), RuntimeError, "Negative axis size cannot be inferred. Shape mismatch."),
        (lambda a: a.reshape(-1, 4), RuntimeError, "Negative axis size cannot be inferred. Shape mismatch."),
        (lambda a: a.reshape(3), RuntimeError, "Cannot reshape with incorrect number of elements. Do you mean to resize?"),
        (lambda a: a.reshape(), RuntimeError, "Cannot reshape with incorrect number of elements"),
        (lambda a: a.reshape(0), RuntimeError, "Cannot reshape with incorrect number of elements"),
        (lambda a: a.reshape(-2, -3), RuntimeError, "Cannot reshape with incorrect number of elements. Do you mean to resize?"),
        (lambda a: a.reshape([-1, -1]), RuntimeError, "Cannot reshape with incorrect number of elements. Do you mean to resize?"),
        (lambda a: a.reshape([2.5, 2]), TypeError, "^'float' object cannot be interpreted as an integer$"),
        (lambda a: a.reshape(["2", 2]), RuntimeError, "Unable to cast Python instance of type <class 'str'>"),
        (lambda a: a.reshape(shape=6), TypeError, None),
        (lambda a: a.sum(2), RuntimeError, "Axis 2 out of bounds for reduction."),
        # A negative axis counts from the end once, then reads as an unsigned
        # 64-bit number.
        (lambda a: a.sum(-3), RuntimeError, "^Axis 18446744073709551615 out of bounds for reduction.$"),
        (lambda a: a.sum((0, -5)), RuntimeError, "^Axis 18446744073709551613 out of bounds for reduction.$"),
        (lambda a: a.sum((-5, 0)), RuntimeError, "^Reducing axes should be sorted.$"),
        (lambda a: a[0, 0:1].reshape().sum(-1), RuntimeError, "^Axis 18446744073709551615 out of bounds for reduction.$"),
        (lambda a: a.sum((1, 0)), RuntimeError, "Reducing axes should be sorted."),
        (lambda a: a.sum((5, 0)), RuntimeError, "Reducing axes should be sorted."),
        (lambda a: a.sum((0, 0)), RuntimeError, "Reducing axes should not contain duplicates."),
        (lambda a: a.sum((1, -1)), RuntimeError, "Reducing axes should not contain duplicates."),
        (lambda a: a.sum((0, 5, 7)), RuntimeError, "Axis 7 out of bounds for reduction."),
        (lambda a: a.sum((0.0, 1)), TypeError, "^'float' object cannot be interpreted as an integer$"),
        (lambda a: a.sum([0, 1]), TypeError, None),
        (lambda a: a.sum(None), TypeError, None),
        (lambda a: a.diagonal(0, 1, 1), ValueError, "axis1 and axis2 cannot be the same"),
        (lambda a: a.diagonal(0, 0, 2), ValueError, "axis2: axis 2 is out of bounds for array of dimension 2"),
        (lambda a: a[0].diagonal(), ValueError, "diagonal requires an array of at least two dimensions"),
        (lambda a: a.diagonal(0, -1, 0), TypeError, None),
        (lambda a: a.diagonal(0.0), TypeError, None),
        (lambda a: a.fill(None), TypeError, None),
        (lambda a: a.view().view().view().view(), RuntimeError, "Nested array view too deep"),
    ],
)
def test_refusals(kind, call, exc, message):
    a = kind.A(np.arange(6.0).reshape(2, 3))
    with pytest.raises(exc, match=message):
        call(a)
    np.testing.assert_array_equal(a.numpy(), np.arange(6.0).reshape(2, 3))


@pytest.mark.parametrize(
    "shape, call, want_shape",
    [
        ((0, 3), lambda a: a.roll(4), (0, 3)),
        ((0, 3), lambda a: a.roll(4, 0), (0, 3)),
        ((3, 0), lambda a: a.roll(2, 0), (3, 0)),
        ((0,), lambda a: a.reshape(-1, 3), (0, 3)),
        ((0,), lambda a: a.reshape(0, 5), (0, 5)),
        ((2, 0), lambda a: a.reshape(-1), (0,)),
        ((2, 0), lambda a: a.flatten(), (0,)),
        ((3, 0), lambda a: a.sum(0), (0,)),
        ((3, 0), lambda a: a.sum(1), (3,)),
        ((0, 3, 2), lambda a: a.sum((1, 2)), (0,)),
        ((2, 0, 3), lambda a: a.sum((0, 1)), (3,)),
        ((0, 4), lambda a: a.diagonal(), (0,)),
        ((), lambda a: a.roll(3), ()),
        ((), lambda a: a.reshape(-1), (1,)),
        ((), lambda a: a.flatten(), (1,)),
    ],
)
def test_empty_and_zero_dimensional_receivers(kind, shape, call, want_shape):
    data = np.zeros(shape)
    a = kind.A(data) if shape else kind.A()
    got = call(a)
    assert got.shape == want_shape
    np.testing.assert_array_equal(kind.values(got), np.zeros(want_shape))


def test_zero_dimensional_sums(kind):
    z = kind.A()
    z.fill(3)
    assert kind.number(z.sum()) == 3.0
    assert kind.number(z.sum(())) == 3.0
    for bad in (lambda: z.sum(0), lambda: z.sum((0,)), lambda: z.roll(1, 0)):
        with pytest.raises(RuntimeError):
            bad()
    assert kind.number(kind.A(np.zeros((2, 0))).sum((0, 1))) == 0.0


def test_fill(kind):
    a = kind.A(np.zeros((3, 4)))
    a[::2, ::-3].fill(2)
    a.T[1].fill(-(2**31))
    d = np.zeros((3, 4))
    d[::2, ::-3] = 2
    d.T[1] = -(2**31)
    np.testing.assert_array_equal(kind.values(a), d)
    for value in (0, 0.0, 1e-11, True, 2.5, -2.5) + (() if kind.is_int else (2**40,)):
        a.fill(value)
        d.fill(kind.const(value) if abs(value) > 1e-10 else 0.0)
        np.testing.assert_array_equal(kind.values(a), d)
    q = ostrel.gen_symbols(kind.name + "Poly", 2)
    a.fill(q[1])
    np.testing.assert_array_equal(a.decode([3, 8], 0), np.full((3, 4), 8.0))
    # Filling with one of the array's own elements.
    b = ostrel.gen_symbols(kind.name + "Poly", 3)
    b.fill(b.data)
    np.testing.assert_array_equal(b.decode([3, 8, 9], 0), [3.0, 3.0, 3.0])


def test_fill_refuses_numbers_without_an_integer_value(int_kind):
    a = int_kind.A([1, 2])
    for value, exc in ((2**40, OverflowError), (2.0**31, OverflowError), (float("nan"), ValueError)):
        with pytest.raises(exc):
            a.fill(value)
        with pytest.raises(exc):
            a[:].fill(value)
    np.testing.assert_array_equal(int_kind.values(a), [1, 2])


def test_reductions_of_variables(kind):
    x = ostrel.gen_symbols(kind.name + "Poly", 3)
    sol = [2, 3, 5]

    def at(p):
        return kind.A([p]).decode(sol, 0)[0]

    for form in (x, x[::-1], x.view().view(), x.view().view().view(), list(x)):
        assert at(ostrel.sum_poly(form)) == 10.0
        assert at(ostrel.pair_sum(form)) == 2 * 3 + 2 * 5 + 3 * 5
        assert at(ostrel.product(form)) == 30.0
    assert at(ostrel.sum_poly(list=[x[0], x[1]])) == 5.0
    # A variable paired with itself: x * x = x, s * s = 1.
    assert at(ostrel.pair_sum([x[0], x[0]])) == (2.0 if kind.is_binary else 1.0)
    assert at(ostrel.product([x[0], x[1], x[0]])) == (6.0 if kind.is_binary else 3.0)
    # Views of two or more axes at every depth reach their own kind's form.
    m = ostrel.gen_symbols(kind.name + "Poly", 2, 2)
    for form in (m, m.T, m.view().T, m.view().view().T):
        assert type(ostrel.sum_poly(form)) is kind.P
        assert kind.A([ostrel.sum_poly(form)]).decode([1, 2, 3, 4], 0)[0] == 10.0
    for empty in (kind.A(0), kind.A(2, 0)):
        assert kind.number(ostrel.sum_poly(empty)) == 0.0
        assert kind.number(ostrel.pair_sum(empty)) == 0.0
        assert kind.number(ostrel.product(empty)) == 1.0
    with pytest.raises(TypeError):
        ostrel.sum_poly([x[0], 1.0])

"""Reading and assigning elements and sub-arrays of polynomial arrays of the
four kinds, checked against numpy on arrays of constants."""
import gc

import numpy as np
import pytest

import ostrel


def pair(kind, shape):
    data = np.arange(float(np.prod(shape))).reshape(shape) + 1.0
    return kind.A(data), data


# ---- reading ---------------------------------------------------------------------------------

READ_KEYS = [
    1,
    -1,
    slice(None),
    slice(1, None, 2),
    slice(None, None, -1),
    slice(-10, 2),
    slice(3, 1),
    slice(2, -10, -1),
    (1, 2),
    (1, 2, 3),
    (-1, -2, -3),
    (slice(None), 2),
    (Ellipsis, 1),
    (1, Ellipsis),
    (None, 0),
    (slice(1, None, 2), None, slice(None, None, -1)),
    (),
    (Ellipsis,),
    (slice(None, None, -2), 1, slice(1, 4)),
    (0, slice(2, -10, -1)),
    (None, None, Ellipsis, None),
    (slice(1, 2), slice(None), slice(4, 5)),
]


@pytest.mark.parametrize("key", READ_KEYS, ids=repr)
@pytest.mark.parametrize("through", [None, (slice(None, None, -1), slice(None), slice(None, None, -1))])
def test_reading_matches_numpy(kind, key, through):
    a, data = pair(kind, (3, 4, 5))
    if through is not None:
        # Reads from a second-level view: their sub-arrays are third-level views.
        a, data = a[through].view(), data[through]
    got = a[key]
    np.testing.assert_array_equal(kind.as_numpy(got), data[key])
    if isinstance(got, kind.classes[1:]):
        assert got.shape == data[key].shape


def test_reading_results(kind):
    a, _ = pair(kind, (2, 3, 4))
    _, V1, V2, V3 = kind.classes
    assert type(a[0]) is V1
    assert type(a[0][0]) is V2
    assert type(a[0][0][1:]) is V3
    assert type(a[0][0][1:][1]) is kind.P
    assert kind.number(a[0][0][1:][1]) == 3.0
    # A key with an index for every axis names the element even with new axes.
    assert kind.number(a[0, None, 1, 2]) == 7.0
    assert kind.number(a.__getitem__(1, 2)[3]) == 24.0
    assert kind.number(a.__getitem__(1, 2, 3)) == 24.0
    z = kind.A()
    z.fill(4)
    assert kind.number(z[()]) == 4.0
    assert kind.number(z[(Ellipsis, None)]) == 4.0


def test_element_reads_are_copies(kind):
    a, _ = pair(kind, (3,))
    p = a[1]
    a[1] = 10
    assert kind.number(p) == 2.0


def _loop_leftover(a):
    for x in a:  # noqa: B007 - the loop variable refers to the last element in place
        pass
    return x


def _row_loop_leftover(a):
    for row in a:
        for x in row:  # noqa: B007
            pass
    return x


# What refers to an element in place while the element is read by keys that
# fix every axis: the variable a loop leaves (over a 1-D array, over the rows
# of a 2-D one and a row's elements, over a reversed view), the `data`
# reference of the first element.
HOLDERS = [
    ("loop", (3,), _loop_leftover, [lambda a: a[2], lambda a: a[-1], lambda a: a[(2,)], lambda a: a.__getitem__(2)]),
    ("data", (3,), lambda a: a.data, [lambda a: a[0], lambda a: a[:][0], lambda a: a[..., 0]]),
    (
        "rows",
        (2, 2),
        _row_loop_leftover,
        [
            lambda a: a[1, 1],
            lambda a: a[1][1],
            lambda a: a[1, -1],
            lambda a: a[..., 1, 1],
            lambda a: a[1, None, 1],
            lambda a: a.__getitem__(1, 1),
            lambda a: a[1][None, 1],
            lambda a: a.T[1, 1],
        ],
    ),
    ("view", (2, 3), lambda a: _loop_leftover(a[1][::-1]), [lambda a: a[1, 0], lambda a: a[1][::-1][2]]),
]


@pytest.mark.parametrize("shape, hold, reads", [h[1:] for h in HOLDERS], ids=[h[0] for h in HOLDERS])
def test_element_reads_are_copies_whatever_refers_to_the_element(kind, shape, hold, reads):
    q = ostrel.gen_symbols(kind.P, 10, shape)
    before = str(q)
    held = hold(q)
    x = ostrel.gen_symbols(kind.P, 1)[0]
    for read in reads:
        y = read(q)
        assert type(y) is kind.P
        assert y is not held
        y += x
        assert str(q) == before
    # The reference itself still changes the array in place.
    held += x
    assert str(q) != before


@pytest.mark.parametrize(
    "shape, key, exc, message",
    [
        ((5,), 5, IndexError, "index 5 is out of bounds for axis 0 with size 5"),
        ((5,), -6, IndexError, "index -6 is out of bounds for axis 0 with size 5"),
        ((3, 4), (0, 4), IndexError, "index 4 is out of bounds for axis 1 with size 4"),
        ((2, 3, 4), (Ellipsis, -5), IndexError, "index -5 is out of bounds for axis 2 with size 4"),
        ((5,), (None, 9), IndexError, "index 9 is out of bounds for axis 0 with size 5"),
        ((3, 4), (0, 0, 0), IndexError, "too many indices for array: array is 2-dimensional, but 3 were indexed"),
        ((), slice(None), IndexError, "too many indices for array: array is 0-dimensional, but 1 were indexed"),
        ((), 0, IndexError, "IndexError: too many indices for array: array is 0-dimensional, but 1 were indexed"),
        ((3, 4), (Ellipsis, 0, Ellipsis, 1.5, 1, 1), IndexError, r"an index can only have a single ellipsis \('...'\)"),
        ((3, 4), slice(None, None, 0), ValueError, "slice step cannot be zero"),
        ((3, 4), (0, slice(1, 2, 0)), ValueError, "slice step cannot be zero"),
        # A real where an index is taken: TypeError, as everywhere.
        ((3, 4), (1.5, 0), TypeError, "^'float' object cannot be interpreted as an integer$"),
        ((3, 4), ("x", 0), ValueError, "Invalid index/slice"),
        ((3, 4), ([0], 0), ValueError, "Invalid index/slice"),
        ((3, 4), ((0,), 0), ValueError, "Invalid index/slice"),
        ((3, 4), (slice(0, 1.5),), TypeError, "^'float' object cannot be interpreted as an integer$"),
        ((3, 4), (2**31, 0), ValueError, "Invalid index/slice"),
        ((3, 4), 2**31, TypeError, None),
        ((3, 4), Ellipsis, TypeError, None),
        ((3, 4), None, TypeError, None),
        ((3, 4), [0, 1], TypeError, None),
        ((3, 4), 1.0, TypeError, None),
    ],
)
def test_reading_refusals(kind, shape, key, exc, message):
    a = kind.A(np.zeros(shape)) if shape else kind.A()
    with pytest.raises(exc, match=message):
        a[key]


def test_dimension_message_of_the_integer_argument_forms(kind):
    a, _ = pair(kind, (3, 4))
    with pytest.raises(IndexError, match="^IndexError: too many indices for array: array is 2-dimensional, but 3 were indexed$"):
        a.__getitem__(0, 0, 0)
    with pytest.raises(IndexError, match="^index 3 is out of bounds for axis 0 with size 3$"):
        a.__getitem__(3, 0)


def test_view_nesting_limit(kind):
    a, data = pair(kind, (2, 3, 4))
    v3 = a.view().view().view()
    assert type(v3) is kind.classes[3]
    for read in (lambda: v3[0], lambda: v3[0:1], lambda: v3[(0,)], lambda: v3.view(), lambda: v3.__getitem__(0, 1)):
        with pytest.raises(RuntimeError, match="^Nested array view too deep$"):
            read()
    assert kind.number(v3[1, 2, 3]) == data[1, 2, 3]
    # Writes through the deepest view work (and hand back None for a selection).
    assert v3.__setitem__((0, slice(None), 0), 5) is None
    data[0, :, 0] = 5
    np.testing.assert_array_equal(a.numpy(), data)
    # Transposing the deepest view copies.
    t = v3.T
    assert type(t) is kind.A
    t.fill(0)
    np.testing.assert_array_equal(a.numpy(), data)


def test_views_read_and_write_through_to_the_root(kind):
    a, data = pair(kind, (4, 5))
    v1 = a[1:]
    v2 = v1.T
    v3 = v2[::2]
    v3[0] = -1
    data[1:].T[::2][0] = -1
    np.testing.assert_array_equal(a.numpy(), data)
    a[2] = 9
    data[2] = 9
    for view, ref in ((v1, data[1:]), (v2, data[1:].T), (v3, data[1:].T[::2])):
        np.testing.assert_array_equal(view.numpy(), ref)


def test_views_keep_their_storage_alive(kind):
    v = kind.A(np.arange(6.0).reshape(2, 3)).T[1:]
    gc.collect()
    np.testing.assert_array_equal(v.numpy(), np.arange(6.0).reshape(2, 3).T[1:])
    rows = list(kind.A(np.arange(6.0).reshape(2, 3)))
    gc.collect()
    np.testing.assert_array_equal(rows[1].numpy(), [3.0, 4.0, 5.0])


# ---- assignment ---------------------------------------------------------------------------------


def val(kind, form, data):
    """The value `data` in one of the forms __setitem__ takes."""
    if form == "list":
        return np.asarray(data).tolist()
    if form == "numpy":
        return np.asarray(data)
    if np.ndim(data) == 0:
        zero_d = kind.array_of(data)
        return zero_d if form == "array" else zero_d.view()
    if form == "array":
        return kind.A(np.asarray(data, dtype=float))
    if form == "view":  # a reversed view of a reversed copy
        return kind.A(np.asarray(data, dtype=float)[::-1])[::-1]
    raise AssertionError(form)


WRITES = [
    (1, 7.0),
    (1, [1.0, 2.0, 3.0, 4.0]),
    ((slice(None), 2), [10.0, 20.0, 30.0]),
    ((slice(None), slice(1, 3)), [[1.0], [2.0], [3.0]]),
    ((slice(None), slice(1, 3)), [5.0, 6.0]),
    ((slice(None, None, -1), slice(None, None, 2)), np.arange(6.0).reshape(3, 2)),
    ((Ellipsis, 0), [-1.0, -2.0, -3.0]),
    ((), np.arange(12.0).reshape(3, 4)),
    ((None, 1), [[4.0, 3.0, 2.0, 1.0]]),
    (slice(1, 1), [1.0, 2.0, 3.0, 4.0]),
    (slice(2, None), [[8.0]]),
    ((1, slice(2, 3)), [3.5]),
]


@pytest.mark.parametrize("key, value", WRITES, ids=repr)
@pytest.mark.parametrize("form", ["list", "numpy", "array", "view"])
def test_assignment_matches_numpy(kind, key, value, form):
    a, data = pair(kind, (3, 4))
    data[key] = kind.const(value)
    a[key] = val(kind, form, value)
    np.testing.assert_array_equal(kind.values(a), data)


@pytest.mark.parametrize("key", [0, -1, (1, 2), (slice(None), 1), slice(None, None, 2), Ellipsis, None, ()], ids=repr)
@pytest.mark.parametrize("value", [2, 2.5, -2.5, True, -0.0, 1e-11, -(2**31), 2**40], ids=repr)
def test_assigning_numbers_matches_numpy(kind, key, value):
    a, data = pair(kind, (3, 4))
    if kind.is_int and not -(2**31) <= value < 2**31:
        # No 32-bit integer value: refused, nothing written.
        with pytest.raises(OverflowError):
            a[key] = value
    else:
        data[key] = kind.const(value) if abs(value) > 1e-10 else 0.0
        a[key] = value
    np.testing.assert_array_equal(kind.values(a), data)


def test_assignment_through_views_and_to_itself(kind):
    a, data = pair(kind, (5,))
    a[1:] = a[:4]
    data[1:] = data[:4].copy()
    np.testing.assert_array_equal(a.numpy(), data)
    a[::-1] = a
    np.testing.assert_array_equal(a.numpy(), data[::-1])
    m, mdata = pair(kind, (3, 4))
    m.T[1:3] = m[:, :2].T
    mdata.T[1:3] = mdata[:, :2].T.copy()
    np.testing.assert_array_equal(m.numpy(), mdata)


def test_assignment_of_polynomials(kind):
    a = kind.A(np.zeros((2, 3)))
    q = ostrel.gen_symbols(kind.name + "Poly", 2)
    a[0] = q[1]
    a[1, 0] = q[0]
    ids = a.decode([5, 7], 0)
    np.testing.assert_array_equal(ids, [[7, 7, 7], [5, 0, 0]])


def test_assignment_results(kind):
    a, _ = pair(kind, (4,))
    one = a.__setitem__(0, 2)
    assert type(one) is kind.P and kind.number(one) == 2.0
    sel = a.__setitem__(slice(1, 3), 5)
    assert type(sel) is kind.classes[1]
    a[1] = 6
    np.testing.assert_array_equal(sel.numpy(), [6, 5])
    assert kind.number(one) == 2.0
    assert a.__setitem__(slice(1, 1), 1).shape == (0,)
    assert type(a[1:].__setitem__(slice(None), [1, 2, 3])) is kind.classes[2]
    assert a.view().view().view().__setitem__(slice(None), kind.A([1])) is None


@pytest.mark.parametrize(
    "shape, key, value, exc, message",
    [
        ((3,), 5, 1.0, IndexError, "index 5 is out of bounds for axis 0 with size 3"),
        ((3,), [0], 1.0, ValueError, "Invalid index/slice"),
        ((3,), (0, None), lambda kind: kind.A([1]), IndexError, "the number of arguments exceeds the dimension of array"),
        ((), slice(None), [1.0], IndexError, "the number of arguments exceeds the dimension of array"),
        ((), 0, lambda kind: kind.A([1]), IndexError, "the number of arguments exceeds the dimension of array"),
        ((2, 3), slice(None), [1.0, 2.0], RuntimeError, "Incompatible dimension of arrays, compile in DEBUG for more info"),
        ((3,), slice(2, 2), [1.0, 2.0, 3.0], RuntimeError, "Incompatible dimension of arrays"),
        ((3,), slice(None), [[1.0, 2.0, 3.0]] * 2, RuntimeError, "Broadcast shape has fewer elements than original expression."),
        ((3,), 0, lambda kind: kind.A([1, 2]), RuntimeError, "Broadcast shape has fewer elements than original expression."),
        # A selection axis of extent 1 does not stretch to a longer value axis.
        ((2, 3), (slice(None), slice(0, 1)), np.ones((2, 3)), RuntimeError, "Incompatible dimension of arrays"),
        ((2, 3), slice(0, 1), [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]], RuntimeError, "Incompatible dimension of arrays"),
        ((2, 2), slice(None), [[1, 2], [3]], RuntimeError, "Incompatible dimension of arrays"),
        ((3,), slice(None), None, TypeError, None),
        # The value is converted before the key is looked at.
        ((3,), (0, 0, 0, 0), [None], ValueError, "Cannot cast an element of list to Poly: None"),
        ((3,), slice(None), [True], ValueError, "Cannot cast an element of list to Poly: True"),
    ],
)
def test_assignment_refusals_leave_the_array_unchanged(kind, shape, key, value, exc, message):
    if callable(value):  # an array of the kind
        value = value(kind)
    a = kind.A(np.arange(float(np.prod(shape))).reshape(shape)) if shape else kind.A()
    before = a.numpy()
    with pytest.raises(exc, match=message):
        a[key] = value
    np.testing.assert_array_equal(a.numpy(), before)


def test_assigning_empty_values(kind):
    a, data = pair(kind, (1,))
    a[:] = kind.A(np.zeros(0))
    np.testing.assert_array_equal(a.numpy(), data)
    b, bdata = pair(kind, (3,))
    b[1:1] = []
    b[1:1] = 5.0
    np.testing.assert_array_equal(b.numpy(), bdata)

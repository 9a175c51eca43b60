"""The array classes of the four kinds themselves: construction, properties,
export to lists, numpy and numbers, iteration, text form and decoding of
solutions."""
import gc
import operator

import numpy as np
import pytest

import ostrel


def at_depth(arr, depth):
    for _ in range(depth):
        arr = arr.view()
    return arr


# ---- construction ------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, kwargs, shape, strides",
    [
        ((), {}, (), ()),
        (((),), {}, (), ()),
        ((3,), {}, (3,), (1,)),
        ((2, 3), {}, (2, 3), (3, 1)),
        (((2, 3),), {}, (2, 3), (3, 1)),
        ((), {"shape": (2, 3)}, (2, 3), (3, 1)),
        (((2, 1, 3),), {}, (2, 1, 3), (3, 0, 1)),
        (((2, 0),), {}, (2, 0), (0, 1)),
        ((True,), {}, (1,), (0,)),
        ((np.int64(3),), {}, (3,), (1,)),
    ],
)
def test_zero_arrays_of_a_shape(kind, args, kwargs, shape, strides):
    a = kind.A(*args, **kwargs)
    assert a.shape == shape and a.strides == strides
    np.testing.assert_array_equal(a.numpy(), np.zeros(shape))


@pytest.mark.parametrize(
    "args, kwargs, exc",
    [
        ((2.0,), {}, TypeError),
        ((-1,), {}, RuntimeError),
        ((np.float64(2.0),), {}, TypeError),
        (((2, -1),), {}, RuntimeError),
        ((), {"shape": [2, 3]}, TypeError),
        ((), {"size": 3}, TypeError),
        ((2**40, 2**40), {}, ValueError),
    ],
)
def test_construction_refusals(kind, args, kwargs, exc):
    with pytest.raises(exc):
        kind.A(*args, **kwargs)


def test_construction_from_data_and_copies(kind):
    np.testing.assert_array_equal(kind.A([2, 3]).numpy(), [2.0, 3.0])
    np.testing.assert_array_equal(kind.A(object=[1, 2]).numpy(), [1.0, 2.0])
    a = kind.A(np.arange(6.0).reshape(2, 3))
    b = kind.A(a)
    b[0, 0] = 9.0
    assert a.numpy()[0, 0] == 0.0 and b.strides == a.strides
    c = kind.A(a.T)  # a view goes through iteration
    np.testing.assert_array_equal(c.numpy(), np.arange(6.0).reshape(2, 3).T)
    q = ostrel.gen_symbols(kind.name + "Poly", 2)
    with pytest.raises(RuntimeError):
        kind.A((q[0], q[1]))  # a tuple is always a shape
    np.testing.assert_array_equal(kind.A([q[0], q[1]]).decode([4, 5], 0), [4.0, 5.0])
    with pytest.raises(TypeError, match="No constructor defined"):
        kind.classes[1]()


# NumPy scalars met as list items, also those a NumPy array of an element type
# read item by item hands out, are the numbers they hold; the integer kinds
# truncate the reals.
@pytest.mark.parametrize(
    "value, real, integer",
    [
        ([np.array([1, 2]), np.array([3, 4])], [[1.0, 2.0], [3.0, 4.0]], [[1, 2], [3, 4]]),
        ([[np.int8(-1), np.float32(2.5)], [np.uint32(3), np.True_]], [[-1.0, 2.5], [3.0, 1.0]], [[-1, 2], [3, 1]]),
        (np.array([1.5, -2.5], dtype=np.float16), [1.5, -2.5], [1, -2]),
        ([np.longdouble("0.75"), np.False_, np.uint64(7)], [0.75, 0.0, 7.0], [0, 0, 7]),
        (np.array([np.int64(5), 2.5], dtype=object), [5.0, 2.5], [5, 2]),
    ],
)
def test_construction_from_numpy_scalars(kind, value, real, integer):
    a = kind.A(value)
    np.testing.assert_array_equal(a.numpy(), integer if kind.is_int else real)
    assert a.numpy().dtype == kind.dtype


# A NumPy array of any element type keeps every axis, those after one of
# length 0 included, as a value and as an operand: with a polynomial on
# either side, with an array, in a comparison, as divisors.
@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.float16, np.longdouble, object, np.int16, np.bool_],
                         ids=lambda t: np.dtype(t).name)
@pytest.mark.parametrize("shape", [(0,), (0, 3), (2, 0, 3), (3, 0)], ids=str)
def test_numpy_arrays_keep_their_axes_of_length_zero(kind, dtype, shape):
    z = np.zeros(shape, dtype)
    q = ostrel.gen_symbols(kind.P, 1)[0]
    row = kind.A(np.ones(shape[-1]))
    uses = {
        "value": lambda: kind.A(z),
        "poly + array": lambda: q + z,
        "array - poly": lambda: z - q,
        "poly * array in place": lambda: operator.imul(q + 1, z),
        "array + array": lambda: row + z,
        "array / array": lambda: row / z,
        "array == array": lambda: row == z,
        "poly == array": lambda: q == z,
    }
    for name, use in uses.items():
        assert use().shape == shape, name


# A constant polynomial or array of another kind offers __index__ and
# __float__, yet it is no number to a list of this kind.
@pytest.mark.parametrize("other", ["Binary", "BinaryInt", "Ising", "IsingInt"])
def test_constants_of_other_kinds_are_no_list_items(kind, other):
    if other == kind.name:
        pytest.skip("the kind's own")
    for item in (getattr(ostrel, other + "Poly")(3), getattr(ostrel, other + "PolyArray")(())):
        for f in (kind.A, lambda x: kind.A([0]) + x, lambda x: kind.A([0]) == x):
            with pytest.raises(ValueError, match="^Cannot cast an element of list to Poly: [03]$"):
                f([item])


# ---- properties -------------------------------------------------------------------------------------


def test_properties_of_arrays_and_views(kind):
    a = kind.A(np.arange(6.0))
    v = a[1::2].view()
    assert (v.shape, v.strides, v.size, v.ndim, len(v), v.itemsize, v.isview) == ((3,), (2,), 3, 1, 3, 80, True)
    assert (a.size, a.ndim, len(a), a.itemsize, a.isview) == (6, 1, 6, 80, False)
    assert a[::-1].strides == (-1,)
    assert a[None, 1:2].strides == (0, 1)
    z = kind.A()
    assert (z.shape, z.ndim, z.size, len(z)) == ((), 0, 1, 0)
    e = kind.A(2, 0)
    assert (e.size, len(e), e.data) == (0, 2, None)
    assert e[:, :].data is None
    # data is the root's first element, whatever the view's offset.
    assert kind.number(a[3:].view().view().data) == 0.0
    for attr in ("size", "ndim", "strides", "isview", "itemsize", "data"):
        with pytest.raises(AttributeError):
            setattr(a, attr, 1)
    with pytest.raises(AttributeError):
        v.shape = (3,)
    with pytest.raises(AttributeError):
        a.name = 1
    with pytest.raises(TypeError):
        hash(a)
    for cls in (kind.A, kind.classes[1], kind.classes[2], kind.classes[3]):
        assert cls.__array_priority__ == 10 and type(cls.__array_priority__) is int


def test_data_refers_to_the_element_in_place(kind):
    a = ostrel.gen_symbols(kind.name + "Poly", 2, 3)
    d = a.data
    d += d  # in place on the stored polynomial
    np.testing.assert_array_equal(a.decode([1] * 6, 1).ravel()[:2], [2.0, 1.0])
    del a
    gc.collect()
    assert kind.A([d]).decode([1], 0)[0] == 2.0  # the reference keeps its storage alive


@pytest.mark.parametrize(
    "entries, shape, strides",
    [
        ([3, -1], (3, 2), (2, 1)),
        ([-1], (6,), (1,)),
        ((2, 3), (2, 3), (3, 1)),
        ([1, 6, 1], (1, 6, 1), (0, 1, 0)),
    ],
)
def test_shape_setter(kind, entries, shape, strides):
    a = kind.A(np.arange(6.0))
    a.shape = entries
    assert (a.shape, a.strides) == (shape, strides)
    np.testing.assert_array_equal(a.numpy().ravel(), np.arange(6.0))


@pytest.mark.parametrize(
    "entries, exc, message",
    [
        ([4], RuntimeError, "Negative axis size cannot be inferred. Shape mismatch."),
        ([3], RuntimeError, "Cannot reshape with incorrect number of elements. Do you mean to resize?"),
        ([6, 0], RuntimeError, "Cannot reshape with incorrect number of elements. Do you mean to resize?"),
        # Negative extents never pass, even when their product matches.
        ([-2, -3], RuntimeError, "Cannot reshape with incorrect number of elements. Do you mean to resize?"),
        ([-1, -1], RuntimeError, "Cannot reshape with incorrect number of elements. Do you mean to resize?"),
        ([-1, -1, 6], RuntimeError, "Cannot reshape with incorrect number of elements. Do you mean to resize?"),
        (6, TypeError, None),
        ([2.0, 3], TypeError, None),
        ("23", TypeError, None),
    ],
)
def test_shape_setter_refusals(kind, entries, exc, message):
    a = kind.A(np.arange(6.0))
    with pytest.raises(exc, match=message):
        a.shape = entries
    assert a.shape == (6,)


def test_shape_setter_edge_shapes(kind):
    one = kind.A(1)
    one.shape = []
    assert one.shape == ()
    one.shape = [1, 1]
    assert one.strides == (0, 0)
    empty = kind.A(0)
    empty.shape = [0, 5]
    assert empty.shape == (0, 5)


def test_new_shape_leaves_earlier_views_on_the_old_elements(kind):
    a = kind.A(np.arange(6.0))
    v = a[2:]
    rows = a.T
    a.shape = (2, 3)
    a[1] = -1.0
    # Earlier views keep reading (and writing) the elements they were made on.
    np.testing.assert_array_equal(v.numpy(), [2, 3, 4, 5])
    v[0] = 7.0
    np.testing.assert_array_equal(a.numpy(), [[0, 1, 2], [-1, -1, -1]])
    np.testing.assert_array_equal(rows.numpy(), [0, 1, 7, 3, 4, 5])


# ---- export ------------------------------------------------------------------------------------------


@pytest.mark.parametrize("depth", [0, 1, 2, 3])
def test_tolist(kind, depth):
    base = ostrel.gen_symbols(kind.name + "Poly", 2, 3)
    a = at_depth(base, depth)
    lst = a.tolist()
    assert [len(r) for r in lst] == [3, 3]
    ids = [[kind.A([p]).decode(list(range(1, 7)), 0)[0] for p in row] for row in lst]
    assert ids == [[1, 2, 3], [4, 5, 6]]
    lst[0][0] += lst[0][1]  # copies: the array is unchanged
    np.testing.assert_array_equal(base.decode(list(range(1, 7)), 0), [[1, 2, 3], [4, 5, 6]])
    t = at_depth(base.T, min(depth, 2)).tolist()
    assert [len(r) for r in t] == [2, 2, 2]
    assert kind.A(2, 1).tolist()[1][0] is not None


# tolist() as NumPy's: a 0-d array's is its element (a copy), an axis of
# length 0 gives empty lists at its depth.
@pytest.mark.parametrize("shape", [(), (0,), (3, 0), (0, 3), (2, 0, 1), (2, 1, 0)], ids=str)
@pytest.mark.parametrize("depth", [0, 1, 2, 3])
def test_tolist_of_empty_and_zero_dimensional_arrays_is_numpys(kind, shape, depth):
    data = np.full(shape, 2.0)
    a = at_depth(kind.A(data), depth)
    got = a.tolist()
    if shape == ():
        assert type(got) is kind.P and got == 2
        got += 1
        assert a.numpy().tolist() == 2
    else:
        assert got == data.tolist()


def test_numpy_export(kind):
    a = kind.A([0.0, 1.5, -2.0])
    n = a.numpy()
    # float64 for real coefficients, int32 for integer ones.
    assert n.dtype == kind.dtype and n.flags.c_contiguous and n.flags.writeable
    np.testing.assert_array_equal(n, kind.const([0.0, 1.5, -2.0]))
    n[0] = 5
    assert a.numpy()[0] == 0
    stepped = kind.A(np.arange(10.0))[1::3].view()
    assert stepped.numpy().flags.c_contiguous
    np.testing.assert_array_equal(stepped.numpy(), [1.0, 4.0, 7.0])
    assert kind.A().numpy().shape == () and kind.A(2, 0).numpy().shape == (2, 0)
    assert kind.A(2, 0).numpy().dtype == kind.dtype
    with pytest.raises(RuntimeError, match="std::bad_cast"):
        ostrel.gen_symbols(kind.name + "Poly", 2).numpy()


@pytest.mark.parametrize(
    "make, value",
    [
        (lambda kind: kind.A([[3.9]]), 3.9),
        (lambda kind: kind.A([-3.9]), -3.9),
        (lambda kind: kind.A(), 0.0),
        (lambda kind: kind.A(np.arange(6.0))[4:5], 4.0),
        (lambda kind: kind.A(np.arange(6.0))[4:3:-1].view(), 4.0),
        (lambda kind: kind.A(np.arange(6.0).reshape(2, 3))[1, 1:2].view().view(), 4.0),
    ],
)
def test_number_conversions(kind, make, value):
    x = make(kind)
    value = float(kind.const(value))
    assert float(x) == value
    assert int(x) == int(value) == operator.index(x)
    assert [10, 20, 30, 40, 50][x] == [10, 20, 30, 40, 50][int(value)]


@pytest.mark.parametrize(
    "make",
    [
        lambda kind: kind.A([1.0, 2.0]),
        lambda kind: kind.A(0),
        lambda kind: kind.A(1, 0),
        lambda kind: ostrel.gen_symbols(kind.name + "Poly", 1),
    ],
)
def test_number_conversion_refusals(kind, make):
    x = make(kind)
    for convert in (int, float, operator.index):
        with pytest.raises(RuntimeError, match="std::bad_cast"):
            convert(x)


def test_integer_conversion_of_numbers_outside_32_bits(real_kind):
    big = real_kind.A([3e10])
    assert float(big) == 3e10
    with pytest.raises(OverflowError):
        int(big)
    with pytest.raises(ValueError):
        int(real_kind.A([float("nan")]))


# ---- iteration -------------------------------------------------------------------------------------------


def test_iteration_yields_elements_in_place_and_rows_as_views(kind):
    x = ostrel.gen_symbols(kind.name + "Poly", 3)
    for p in x:
        p += kind.P(1)
    np.testing.assert_array_equal(x.decode([0, 0, 0]), [1, 1, 1])
    m = kind.A(np.arange(6.0).reshape(2, 3))
    rows = list(m)
    assert [type(r) for r in rows] == [kind.classes[1], kind.classes[1]]
    rows[1][0] = -1.0
    assert m.numpy()[1, 0] == -1.0
    cube = kind.A(np.zeros((2, 3, 4)))
    assert [type(r) for r in cube[0:2]] == [kind.classes[2], kind.classes[2]]
    assert [r.shape for r in cube.view()[0]] == [(4,)] * 3
    column = list(kind.A(np.arange(6.0).reshape(2, 3))[:, 1])
    assert [kind.number(p) for p in column] == [1.0, 4.0]
    assert [kind.number(p) for p in kind.A(np.arange(4.0))[::-2]] == [3.0, 1.0]


@pytest.mark.parametrize(
    "make, count",
    [
        (lambda kind: kind.A(), 1),
        (lambda kind: kind.A(0), 0),
        (lambda kind: kind.A(0, 3), 0),
        (lambda kind: kind.A(3, 0), 3),
        (lambda kind: kind.A(np.zeros(2)).view().view(), 2),
    ],
)
def test_iteration_counts(kind, make, count):
    it = iter(make(kind))
    assert iter(it) is it
    assert len(list(it)) == count
    with pytest.raises(StopIteration):
        next(it)
    with pytest.raises(StopIteration):
        next(it)


def test_iterating_the_deepest_view(kind):
    v3 = kind.A(np.zeros((2, 3))).view().view().view()
    it = iter(v3)
    for _ in range(2):
        with pytest.raises(RuntimeError, match="Nested array view too deep"):
            next(it)
    with pytest.raises(StopIteration):
        next(it)
    assert len(list(kind.A(np.zeros(3)).view().view().view())) == 3


def test_iterators_outlive_their_array(kind):
    it = iter(kind.A(np.arange(3.0)))
    rows = list(kind.A(np.arange(6.0).reshape(2, 3)))
    gc.collect()
    assert [kind.number(p) for p in it] == [0.0, 1.0, 2.0]
    np.testing.assert_array_equal(rows[0].numpy(), [0.0, 1.0, 2.0])


# ---- text --------------------------------------------------------------------------------------------------


def test_text_form(kind):
    def text(t):
        return t.replace("q_", kind.symbol + "_")

    q = ostrel.gen_symbols(kind.name + "Poly", 20)
    assert repr(q[:3]) == text("[q_0, q_1, q_2]")
    assert str(ostrel.gen_symbols(kind.name + "Poly", 2, 2, 2)) == text(
        "[[[q_0, q_1],\n  [q_2, q_3]],\n [[q_4, q_5],\n  [q_6, q_7]]]"
    )
    assert repr(q) == text(
        "[ q_0,  q_1,  q_2,  q_3,  q_4,  q_5,  q_6,  q_7,  q_8,  q_9, q_10, q_11,\n"
        " q_12, q_13, q_14, q_15, q_16, q_17, q_18, q_19]"
    )
    assert repr(ostrel.gen_symbols(kind.name + "Poly", 1001)) == text(
        "[   q_0,    q_1,    q_2, ...,  q_998,  q_999, q_1000]"
    )
    assert repr(kind.A(2, 0)) == "[]" and repr(kind.A(0)) == "[]"
    assert repr(q[4:5].view().view()) == text("[q_4]")
    assert repr(kind.A()) == "0"
    zero_d = ostrel.gen_symbols(kind.name + "Poly", 3)[1:2].reshape()
    assert repr(zero_d) == text("q_1")
    big = ostrel.gen_symbols(kind.name + "Poly", 7, 200)
    lines = repr(big).split("\n")
    assert len(lines) == 7 and lines[3] == " ...,"
    assert lines[0].startswith("[[") and "..., " in lines[0]
    # repr and str agree on every class.
    for v in (q, q.view(), q.view().view(), q.view().view().view()):
        assert repr(v) == str(v) == repr(q)


def test_text_of_constants(kind):
    a = kind.A([0.0, 1.5, -2.0, 1.0 / 3.0, 1.5e6])
    if kind.is_int:
        assert repr(a) == "[      0,       1,      -2,       0, 1500000]"
        low = [kind.P({(0,): -(2**31), (): c}) for c in (1, -1)]
        assert repr(kind.A(low)) == f"[- 2147483648 {kind.symbol}_0 + 1, - 2147483648 {kind.symbol}_0 - 1]"
    else:
        assert repr(a) == "[       0,      1.5,       -2, 0.333333,  1.5e+06]"


def test_elements_print_with_their_own_symbol(kind):
    """An element keeps the symbol of the polynomial it was made from; a new
    element (a number, a sum, a product) takes the kind's symbol: "q" for
    binary variables, the process-wide Ising symbol "s" for spins."""
    q = ostrel.gen_symbols(kind.name + "Poly", 2)
    p = kind.P(q[0])
    p.symbol = "z"
    a = kind.A([p, q[1]])
    assert repr(a) == f"[z_0, {kind.symbol}_1]"
    r = a + q[1]
    assert [e.symbol for e in r] == [kind.symbol] * 2
    assert repr(a * 2) == f"[2 {kind.symbol}_0, 2 {kind.symbol}_1]"
    assert repr(a * a) == ("[q_0, q_1]" if kind.is_binary else "[1, 1]")
    # Any character is a symbol; elements align by characters, not bytes.
    p.symbol = "\u03bb"
    assert repr(kind.A([p, q[1] + 1])) == f"[    \u03bb_0, {kind.symbol}_1 + 1]"


# ---- decoding ------------------------------------------------------------------------------------------------


@pytest.mark.parametrize("depth", [0, 1, 2, 3])
def test_decode_forms(kind, depth):
    q = ostrel.gen_symbols(kind.name + "Poly", 2, 3)
    x = at_depth(q, depth)
    sol = {0: 1, 1: 0, 5: 3}
    got = x.decode(sol)
    assert got.dtype == kind.dtype and got.shape == (2, 3)
    np.testing.assert_array_equal(got, [[1, 0, 1], [1, 1, 3]])
    np.testing.assert_array_equal(x.decode(sol, 0), [[1, 0, 0], [0, 0, 3]])
    np.testing.assert_array_equal(x.decode([1, 0], 5), [[1, 0, 5], [5, 5, 5]])
    np.testing.assert_array_equal(x.decode((1, 0), default=5), x.decode([1, 0], 5))
    for args in ((sol,), (sol, 0), ([1, 0], 5)):
        np.testing.assert_array_equal(ostrel.decode_solution(x, *args), x.decode(*args))
    sub = x.decode({0: 1, 1: 0}, None)
    assert type(sub) is kind.A and sub.shape == (2, 3)
    np.testing.assert_array_equal(sub.decode({}, 7), [[1, 0, 7], [7, 7, 7]])
    sub2 = ostrel.decode_solution(x, {0: 1}, default=None)
    np.testing.assert_array_equal(sub2.decode({}, 0), [[1, 0, 0], [0, 0, 0]])
    with pytest.raises(TypeError):
        x.decode([1, 0], None)
    with pytest.raises(TypeError):
        x.decode({0: 1.5})


def test_decode_of_views_follows_their_order(kind):
    q = ostrel.gen_symbols(kind.name + "Poly", 2, 3)
    np.testing.assert_array_equal(q[:, 1].decode(list(range(1, 7))), [2.0, 5.0])
    np.testing.assert_array_equal(q.T[::-1].decode(list(range(1, 7))), [[3, 6], [2, 5], [1, 4]])
    assert kind.A(0, 3).decode({}).shape == (0, 3) and kind.A().decode({}).shape == ()
    assert kind.A([2]).decode({}).dtype == kind.dtype
    assert ostrel.decode_solution(kind.A([2]), [1]).dtype == kind.dtype

"""Module-level array functions: symbol generators, gen_symbols, einsum,
decode_solution and the conversion of Python values into arrays."""
import collections

import numpy as np
import pytest

import ostrel
from interrupt_support import CAUGHT_BOTH_WAYS, ENDED_EARLY, interrupt_twice
from test_array_ops_support import Kind

number = Kind("Binary").number

KINDS = ["Binary", "BinaryInt", "Ising", "IsingInt"]


def var_ids(arr):
    """The variable index of every element of an array of single variables."""
    n = 1 + max(64, int(np.prod(arr.shape)) + 64)
    return (arr.decode(list(range(1, n)), 0) - 1).astype(int)


def values(arr):
    return np.asarray(arr.numpy())


def make(data):
    """A BinaryPolyArray of the constants in a numpy array of any rank."""
    if np.ndim(data) == 0:
        a = ostrel.BinaryPolyArray()
        a.fill(float(data))
        return a
    return ostrel.BinaryPolyArray(np.asarray(data, dtype=float))


# ---- module attributes and classes -------------------------------------------------


def test_module_attributes_and_class_names():
    assert ostrel.MAX_VIEW_NEST_DEPTH == 3 and type(ostrel.MAX_VIEW_NEST_DEPTH) is int
    assert ostrel.newaxis is None
    for kind in KINDS:
        base = getattr(ostrel, kind + "PolyArray")
        assert base.__name__ == kind + "PolyArray"
        for d in (1, 2, 3):
            assert getattr(ostrel, f"{kind}PolyArrayView{d}").__name__ == f"{kind}PolyArrayView{d}"
        assert getattr(ostrel, kind + "SymbolGenerator").__name__ == kind + "SymbolGenerator"
    # The subscript form of sum_poly comes last; einsum has that one form only.
    assert ostrel.sum_poly.__doc__.rstrip().endswith("sum_poly(arg0: str, *args) -> object")
    assert "Overloaded" not in ostrel.einsum.__doc__


# ---- symbol generators ------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, shape, first",
    [
        (("BinaryPoly", 3), (3,), 0),
        (("BinaryPoly", 2, 3), (2, 3), 0),
        (("BinaryPoly", 5, (2, 3)), (2, 3), 5),
        (("BinaryPoly", 1, (2, 1, 2)), (2, 1, 2), 1),
    ],
)
def test_gen_symbols_numbers_variables_row_major(args, shape, first):
    a = ostrel.gen_symbols(*args)
    assert a.shape == shape
    np.testing.assert_array_equal(var_ids(a), first + np.arange(int(np.prod(shape))).reshape(shape))
    # No state: the same call gives the same variables.
    np.testing.assert_array_equal(var_ids(ostrel.gen_symbols(*args)), var_ids(a))


@pytest.mark.parametrize(
    "poly_type, cls",
    [
        ("IsingIntPoly", "IsingIntPolyArray"),
        ("BinaryIntPoly", "BinaryIntPolyArray"),
        ("Binary", "BinaryPolyArray"),
        ("BinaryPolyArray", "BinaryPolyArray"),
        ("IsingPolyArrayView2", "IsingPolyArray"),
    ],
)
def test_gen_symbols_selects_kind_by_name_prefix(poly_type, cls):
    assert type(ostrel.gen_symbols(poly_type, 4)).__name__ == cls
    assert type(ostrel.gen_symbols(getattr(ostrel, cls), 4)).__name__ == cls


@pytest.mark.parametrize(
    "args, exc, message",
    [
        (("BinaryPoly", 0, (2,)), ValueError, "start index must be positive"),
        (("BinaryPoly", 1, ()), ValueError, "no shape is given"),
        (("BinaryPoly",), ValueError, "no argument"),
        ((float, 1, (2,)), ValueError, "Invalid PolyType name: float"),
        ((float, 0, ()), ValueError, "no shape is given"),
        (("BinaryPoly", (2, 3)), RuntimeError, "Unable to cast Python instance of type"),
        (("BinaryPoly", 1, [2, 3]), RuntimeError, "Unable to cast Python instance of type"),
        (("BinaryPoly", -1), RuntimeError, "Unable to cast Python instance of type"),
        (("BinaryPoly", 2.0), TypeError, "'float' object cannot be interpreted as an integer"),
        (("BinaryPoly", 5, (2.0,)), TypeError, "'float' object cannot be interpreted as an integer"),
        ((object(), 1, (2,)), AttributeError, "__name__"),
    ],
)
def test_gen_symbols_refusals(args, exc, message):
    with pytest.raises(exc, match=message.replace("(", r"\(").replace(")", r"\)")):
        ostrel.gen_symbols(*args)


def test_symbol_generator_hands_out_consecutive_indices():
    g = ostrel.SymbolGenerator("BinaryPoly")
    assert type(g).__name__ == "BinarySymbolGenerator"
    a = g.array(2)
    b = g.array((2, 2))
    c = g.array(shape=(1,))
    zero_d = g.array()
    empty = g.array(3, 0)
    d = g.array(())
    np.testing.assert_array_equal(var_ids(a), [0, 1])
    np.testing.assert_array_equal(var_ids(b), [[2, 3], [4, 5]])
    np.testing.assert_array_equal(var_ids(c), [6])
    assert zero_d.shape == () and int(var_ids(zero_d)) == 7
    assert empty.shape == (3, 0)
    assert int(var_ids(d)) == 8
    # A failed shape conversion draws nothing.
    with pytest.raises(RuntimeError):
        g.array([2, 3])
    np.testing.assert_array_equal(var_ids(g.array(1)), [9])
    assert type(ostrel.SymbolGenerator(ostrel.IsingIntPolyArray, 10)).__name__ == "IsingIntSymbolGenerator"
    np.testing.assert_array_equal(var_ids(ostrel.SymbolGenerator("Binary", 10).array(2)), [10, 11])


@pytest.mark.parametrize(
    "call, exc",
    [
        (lambda: ostrel.SymbolGenerator(float), RuntimeError),
        (lambda: ostrel.SymbolGenerator("BinaryPoly", -1), ValueError),
        (lambda: ostrel.BinarySymbolGenerator(-1), TypeError),
        (lambda: ostrel.BinarySymbolGenerator(1.0), TypeError),
        # The last index is 2**32 - 1: a generator never wraps around to 0.
        (lambda: ostrel.BinarySymbolGenerator(4294967295).array(2), OverflowError),
    ],
)
def test_symbol_generator_refusals(call, exc):
    with pytest.raises(exc):
        call()


def test_symbol_generator_last_index():
    g = ostrel.BinarySymbolGenerator(4294967295)
    np.testing.assert_array_equal(g.array(1).decode({4294967295: 7}), [7.0])
    with pytest.raises(OverflowError):
        g.array(1)
    # Element counts beyond 64 bits are refused before anything is allocated.
    with pytest.raises(ValueError):
        ostrel.BinarySymbolGenerator().array(2**40, 2**40)


# ---- einsum --------------------------------------------------------------------------------


RNG = np.random.default_rng(7)


@pytest.mark.parametrize(
    "subscripts, shapes",
    [
        ("ij,jk->ik", [(2, 3), (3, 4)]),
        ("ij->ji", [(2, 3)]),
        ("ii->i", [(3, 3)]),
        ("ijk,k->ji", [(2, 3, 4), (4,)]),
        ("i,j->ij", [(2,), (3,)]),
        ("ij,ij->i", [(2, 3), (2, 3)]),
        ("i,i,i->i", [(4,), (4,), (4,)]),
        ("iij,j->ij", [(2, 2, 3), (3,)]),
        (",ij->ji", [(), (2, 3)]),
    ],
)
def test_einsum_matches_numpy(subscripts, shapes):
    datas = [RNG.integers(-3, 4, size=s).astype(float) for s in shapes]
    arrays = [make(d) for d in datas]
    got = ostrel.einsum(subscripts, *arrays)
    np.testing.assert_allclose(values(got), np.einsum(subscripts, *datas))
    # sum_poly with a subscript string is the same function.
    np.testing.assert_allclose(values(ostrel.sum_poly(subscripts, *arrays)), values(got))


def test_einsum_operands_of_other_forms():
    a = ostrel.BinaryPolyArray(np.arange(6.0).reshape(2, 3))
    want = np.arange(6.0).reshape(2, 3) @ np.array([1.0, 2.0, 3.0])
    for v in ([1, 2, 3], np.array([1, 2, 3], dtype=np.int16), ostrel.BinaryPolyArray([1.0, 2, 3])[::1]):
        np.testing.assert_allclose(values(ostrel.einsum("ij,j->i", a, v)), want)
    # A view is read in its own index order.
    np.testing.assert_allclose(values(ostrel.einsum("ij->ij", a.T)), np.arange(6.0).reshape(2, 3).T)
    assert ostrel.einsum("ij->ij", a.T).shape == (3, 2)


def test_einsum_products_of_variables():
    x = ostrel.gen_symbols("BinaryPoly", 3)
    s = ostrel.gen_symbols("IsingPoly", 3)
    # x * x = x for binary variables, s * s = 1 for spins.
    np.testing.assert_array_equal(var_ids(ostrel.einsum("i,i->i", x, x)), [0, 1, 2])
    np.testing.assert_array_equal(values(ostrel.einsum("i,i->i", s, s)), [1.0, 1.0, 1.0])
    outer = ostrel.einsum("i,j->ij", x, x)
    sol = [2, 3, 5]
    np.testing.assert_array_equal(outer.decode(sol), np.where(np.eye(3, dtype=bool), sol, np.outer(sol, sol)))


@pytest.mark.parametrize(
    "subscripts, shapes, exc, message",
    [
        ("ij->ii", [(2, 2)], ValueError, "einstein sum subscripts string includes output subscript 'i' multiple times"),
        ("ab->baa", [(2, 2)], ValueError, "includes output subscript 'a' multiple times"),
        # An output axis that no operand has, as numpy refuses it.
        ("i->j", [(3,)], ValueError,
         "einstein sum subscripts string included output subscript 'j' which never appeared in an input"),
        ("i->ij", [(3,)], ValueError, "included output subscript 'j' which never appeared in an input"),
        ("ij,jk->il", [(2, 3), (3, 4)], ValueError, "output subscript 'l' which never appeared"),
        ("ij, jk->ik", [(3, 3), (3, 3)], ValueError, "dimension of array does not match the number of indices"),
        ("ii", [(2, 3)], ValueError, "operands could not be broadcast together with remapped shapes"),
        ("ij,jk->ik", [(2, 3), (1, 4)], ValueError, "operands could not be broadcast together"),
        ("ij,jk->ik", [(2, 3)], ValueError, "fewer operands provided to einstein sum function"),
        ("ij", [(2, 3), (2, 3)], ValueError, "more operands provided to einstein sum function"),
    ],
)
def test_einsum_refusals(subscripts, shapes, exc, message):
    arrays = [ostrel.BinaryPolyArray(np.zeros(s)) for s in shapes]
    with pytest.raises(exc, match=message):
        ostrel.einsum(subscripts, *arrays)


# Subscripts of extent 0, as NumPy has them: an output axis of length 0
# gives an empty result, a summed one empty sums, 0.
@pytest.mark.parametrize(
    "subscripts, shapes",
    [
        ("ij,jk->ik", [(2, 0), (0, 3)]),
        ("ij->i", [(2, 0)]),
        ("ij->j", [(2, 0)]),
        ("i->", [(0,)]),
        ("ij->", [(0, 3)]),
        ("ij,jk->ik", [(0, 2), (2, 3)]),
        ("i,i->i", [(0,), (0,)]),
        ("ij,j->i", [(3, 0), (0,)]),
    ],
)
def test_einsum_of_zero_length_axes_matches_numpy(subscripts, shapes):
    want = np.einsum(subscripts, *[np.zeros(s) for s in shapes])
    for f in (ostrel.einsum, ostrel.sum_poly):
        got = f(subscripts, *[ostrel.gen_symbols(ostrel.BinaryPoly, *s) for s in shapes])
        if np.ndim(want) == 0:
            assert type(got) is ostrel.BinaryPoly and got == 0
        else:
            assert type(got) is ostrel.BinaryPolyArray and got.shape == want.shape
            np.testing.assert_array_equal(values(got), want)


def test_einsum_kind_decision():
    with pytest.raises(RuntimeError, match="operand is not polynomial array. Maybe numpy einsum should be called."):
        ostrel.einsum("i,i", [1, 2], [3, 4])
    with pytest.raises(ValueError, match="operand is not iterable object"):
        ostrel.einsum("i,i", ostrel.BinaryPolyArray([1.0]), 5)
    # Binary is decided first, whatever the operand order; the Ising array is
    # then refused at its first element.
    with pytest.raises(ValueError, match="Cannot cast an element of list to Poly: "):
        ostrel.einsum("i,i", ostrel.gen_symbols("IsingPoly", 2), ostrel.gen_symbols("BinaryPoly", 2))
    assert type(ostrel.einsum("i,i->i", [1, 2], ostrel.IsingIntPolyArray([1, 2]))).__name__ == "IsingIntPolyArray"
    # Without output subscripts everything is summed into one polynomial;
    # trailing commas alone are accepted.
    for subscripts in ("ij", "ij,", "ij->"):
        assert number(ostrel.einsum(subscripts, make(np.arange(4.0).reshape(2, 2)))) == 6.0
    # Products that cancel leave no term.
    q = ostrel.gen_symbols("BinaryPoly", 1)
    twice = ostrel.einsum("i,j->ij", q, [1.0])[:, 0]
    assert number(ostrel.einsum("i,i", ostrel.BinaryPolyArray([twice[0], twice[0]]), [1, -1])) == 0.0


# ---- decode_solution ------------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, kwargs, want",
    [
        (({},), {}, np.zeros(0, dtype=np.int32)),
        (({2: 5},), {}, [1, 1, 5]),
        (({2: 5},), {"default": 0}, [0, 0, 5]),
        (({0: -7},), {}, [-7]),
        (({}, (2, 3)), {}, np.ones((2, 3))),
        (({0: 1, 5: 0}, (2, 2)), {}, [[1, 1], [1, 1]]),
        (({0: 7}, ()), {}, np.array(7)),
        (({0: 7}, (2, 0)), {}, np.zeros((2, 0))),
        (({3: 2, 1: 0},), {"default": 9}, [9, 0, 9, 2]),
    ],
)
def test_decode_solution_to_int32(args, kwargs, want):
    got = ostrel.decode_solution(*args, **kwargs)
    assert got.dtype == np.int32 and got.flags.c_contiguous and got.flags.writeable
    np.testing.assert_array_equal(got, np.asarray(want))
    assert got.shape == np.asarray(want).shape


@pytest.mark.parametrize(
    "args, exc",
    [
        (({0: 1}, (3.0,)), TypeError),
        (({0: 1}, [3]), TypeError),
        (({-1: 1},), TypeError),
        (({0: 1.5},), TypeError),
        (({0: 1}, (-2,)), ValueError),
    ],
)
def test_decode_solution_refusals(args, exc):
    with pytest.raises(exc):
        ostrel.decode_solution(*args)


class Leaf:
    def __init__(self):
        self.calls = []

    def replace_all(self, solution, default):
        self.calls.append(("replace_all", solution, default))
        return default

    def replace(self, solution):
        self.calls.append(("replace", solution))
        return "replaced"


def test_decode_solution_walks_nested_lists():
    p, q = Leaf(), Leaf()
    t = (p,)
    src = [p, [q, 3, t], None, []]
    got = ostrel.decode_solution(src, {0: 1}, 0)
    assert got == [0, [0, 3, t], None, []]
    assert got[3] is not src[3]
    assert ostrel.decode_solution(src, {0: 1}, None) == ["replaced", ["replaced", 3, t], None, []]
    assert p.calls == [("replace_all", {0: 1}, 0), ("replace", {0: 1})]
    assert ostrel.decode_solution([[], [[]]], {}) == [[], [[]]]


def test_decode_solution_refuses_a_list_that_contains_itself():
    loop = [1]
    loop.append(loop)
    with pytest.raises(ValueError):
        ostrel.decode_solution(loop, {})

    class Shrinking:
        def replace_all(self, solution, default):
            holder.clear()
            return 1

    holder = [Shrinking(), Shrinking(), object()]
    assert ostrel.decode_solution(holder, {})[:2] == [1, 1]


# ---- conversion of Python values ---------------------------------------------------------------


@pytest.mark.parametrize(
    "value, shape, data",
    [
        ([], (0,), []),
        ([[], []], (2, 0), []),
        ([[1, 2], [3, 4]], (2, 2), [1, 2, 3, 4]),
        ([[[1], [2]], [[3], [4]]], (2, 2, 1), [1, 2, 3, 4]),
        ([[1, 2], [3]], (3,), [1, 2, 3]),
        ([1, [2, 3]], (3,), [1, 2, 3]),
        ([[1, 2, 3], [4], [5, 6]], (3, 2), [1, 2, 3, 4, 5, 6]),
        (lambda: (x * 0.5 for x in range(3)), (3,), [0, 0.5, 1]),
        ([np.float64(1.5), 2], (2,), [1.5, 2]),
        ([np.array([1.0, 2.0]), np.array([3.0, 4.0])], (2, 2), [1, 2, 3, 4]),
        (np.array([True, False]), (2,), [1, 0]),
        (np.zeros((0, 3)), (0, 3), []),
        (np.arange(6.0).reshape(2, 3).T, (3, 2), [0, 3, 1, 4, 2, 5]),
        (np.arange(4.0)[::-1], (4,), [3, 2, 1, 0]),
        (np.array([2147483647, -5], dtype=np.int64), (2,), [2147483647, -5]),
        (np.array([7, 8], dtype=np.uint8)[::-1], (2,), [8, 7]),
        ([2147483647], (1,), [2147483647]),
        ([2147483648.0], (1,), [2147483648.0]),
        # Every int is a real coefficient, whatever its size.
        ([2**40, -(2**70)], (2,), [2.0**40, -(2.0**70)]),
        (np.array([2**40], dtype=np.int64), (1,), [2.0**40]),
    ],
)
def test_conversion_of_python_values(real_kind, value, shape, data):
    a = real_kind.A(value() if callable(value) else value)  # a generator is made afresh
    assert a.shape == shape
    np.testing.assert_array_equal(real_kind.values(a).ravel(), np.asarray(data, dtype=float))


# Values converted into an integer kind's array: reals truncate toward zero;
# a value without a 32-bit integer value is refused, never wrapped.
@pytest.mark.parametrize(
    "value, expected",
    [
        ([1.9, -1.9, 2.5, 0.4], [1, -1, 2, 0]),
        (np.array([1.9, -1.9]), [1, -1]),
        ([np.float64(3.7), 2147483647.9, -2147483648.9], [3, 2147483647, -2147483648]),
        (np.array([2147483647, -2147483648], dtype=np.int64), [2147483647, -2147483648]),
        (np.array([True, False]), [1, 0]),
        ([2**31], OverflowError),
        ([-(2**31) - 1], OverflowError),
        ([2**70], OverflowError),
        (np.array([2**31], dtype=np.int64), OverflowError),
        (np.array([-(2**31) - 1], dtype=np.int64), OverflowError),
        (np.array([4294967295], dtype=np.uint32), OverflowError),
        (np.array([2**32 + 5], dtype=np.uint64), OverflowError),
        (np.array([3e9], dtype=np.float32), OverflowError),
        ([float("inf")], OverflowError),
        ([float("nan")], ValueError),
        (np.array([1.0, np.nan]), ValueError),
    ],
)
def test_conversion_of_integer_kinds(int_kind, value, expected):
    if isinstance(expected, type):
        with pytest.raises(expected):
            int_kind.A(value)
        return
    np.testing.assert_array_equal(int_kind.values(int_kind.A(value)), expected)


@pytest.mark.parametrize(
    "value, exc, message",
    [
        ([True], ValueError, "Cannot cast an element of list to Poly: True"),
        ([None], ValueError, "Cannot cast an element of list to Poly: None"),
        ([1j], ValueError, r"Cannot cast an element of list to Poly: 1j"),
        ([np.complex64(2j)], ValueError, r"Cannot cast an element of list to Poly: 2j"),
        (np.array([2j]), ValueError, r"Cannot cast an element of list to Poly: 2j"),
        # Text never reaches a leaf by iteration: it is refused, at any depth.
        ("ab", TypeError, "Cannot cast an element of list to Poly: ab"),
        ([[1, "x"]], TypeError, "Cannot cast an element of list to Poly: x"),
    ],
)
def test_conversion_refusals(kind, value, exc, message):
    with pytest.raises(exc, match=message):
        kind.A(value)


def test_conversion_refuses_values_that_never_end(kind):
    loop = [1.0]
    loop.append(loop)
    with pytest.raises(ValueError):
        kind.A(loop)
    deep = []
    for _ in range(10000):
        deep = [deep]
    with pytest.raises(ValueError):
        kind.A(deep)


def test_conversion_across_kinds():
    with pytest.raises(ValueError, match="Cannot cast an element of list to Poly: "):
        ostrel.BinaryPolyArray(ostrel.gen_symbols("IsingPoly", 2))
    assert ostrel.BinaryPolyArray(ostrel.IsingPolyArray(0)).shape == (0,)


# Arrays and views as operands are read by their shape and elements, never
# row by row: 2**40 rows without elements convert at once, keep every extent
# and refuse what does not broadcast.
HUGE = 2**40
Refused = collections.namedtuple("Refused", "exc message")


@pytest.mark.parametrize(
    "call, outcome",
    [
        (lambda: ostrel.IsingPolyArray(ostrel.gen_symbols(ostrel.BinaryPoly, HUGE, 0)).shape, (HUGE, 0)),
        (lambda: ostrel.BinaryPolyArray(ostrel.gen_symbols(ostrel.IsingPoly, HUGE, 0)[1:]).shape, (HUGE - 1, 0)),
        (lambda: ostrel.BinaryIntPolyArray(ostrel.IsingPolyArray(np.zeros((0, 5))).T).shape, (5, 0)),
        (lambda: ostrel.BinaryPolyArray([ostrel.gen_symbols(ostrel.IsingPoly, HUGE, 0)] * 2).shape, (2, HUGE, 0)),
        (lambda: ostrel.gen_symbols(ostrel.BinaryPoly, 2, 0) + ostrel.IsingPolyArray(np.zeros((0, 3))),
         Refused(RuntimeError, "Incompatible dimension of arrays")),
        (lambda: ostrel.gen_symbols(ostrel.BinaryPoly, 2, 0) + ostrel.gen_symbols(ostrel.IsingPoly, HUGE, 0),
         Refused(RuntimeError, "Incompatible dimension of arrays")),
        (lambda: ostrel.einsum("ij,ij->ij", ostrel.gen_symbols(ostrel.BinaryPoly, 2, 0),
                               ostrel.gen_symbols(ostrel.IsingPoly, HUGE, 0)),
         Refused(ValueError, "operands could not be broadcast together with remapped shapes")),
        # Elements of another kind are refused as list items are.
        (lambda: ostrel.BinaryPolyArray(ostrel.gen_symbols(ostrel.IsingPoly, 1, 2).T),
         Refused(ValueError, "^Cannot cast an element of list to Poly: s_0$")),
    ],
)
def test_array_operands_convert_by_shape_and_elements(call, outcome):
    if isinstance(outcome, Refused):
        with pytest.raises(outcome.exc, match=outcome.message):
            call()
    else:
        assert call() == outcome


def test_views_of_every_depth_convert_with_their_elements(kind):
    a = kind.A(np.arange(6.0).reshape(2, 3))
    # The deepest view class hands out no rows; its elements still convert.
    deepest = a.view().view()[::-1, ::-1]
    expected = np.arange(6.0).reshape(2, 3)[::-1, ::-1]
    assert type(deepest) is kind.classes[3]
    for value, shape in ((deepest, (2, 3)), ([deepest, deepest], (2, 2, 3))):
        converted = kind.A(value)
        np.testing.assert_array_equal(kind.values(converted), np.broadcast_to(expected, shape))
    converted.fill(0)
    np.testing.assert_array_equal(kind.values(a), np.arange(6.0).reshape(2, 3))


def test_ctrl_c_stops_a_conversion_walk():
    """In a process of its own: SIGINT while a value of 2**40 empty rows
    (iterated in native code, where Python never looks for signals) is
    walked ends the walk at once."""
    for call in ("ostrel.BinaryPolyArray(itertools.repeat((), 2**40))",
                 "ostrel.IsingIntPolyArray([1]) * itertools.repeat([[]], 2**40)"):
        outcomes, slowest, rest = interrupt_twice("import itertools", call)
        assert outcomes == CAUGHT_BOTH_WAYS
        assert slowest < ENDED_EARLY
        assert rest == ["HANDLER True", "RESTORED"]

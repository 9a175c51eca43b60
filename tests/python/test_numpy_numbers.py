"""NumPy numbers are the numbers they are. A whole number (an index, axis,
shift, offset, exponent, count, shape extent, start, cell or variable index,
count or seed of a client) takes a NumPy integer or a 0-d integer array as the
Python int it stands for, and refuses every real (a NumPy real of any
precision, a 0-d real array) and every complex number as it refuses a Python
float, with TypeError, as an argument and as an item of one. A real value (a
fill value, item, operand, factor, divisor, bound, multiplier, cell,
constant) takes a NumPy real of every precision as the float it converts to.
A complex number, Python's or NumPy's, a scalar or an array, is refused
wherever a number is taken but by == and !=, which compare it as the number
it is (test_array_compare.py, test_poly_classes.py): no imaginary part is
dropped. A NumPy array given to an array class is a value, a 0-d one too.

Each table row is one place that takes a number; every NumPy form meets it
against the Python int, float or complex of the same value: the same result,
or an exception of the same type."""
import warnings

import numpy as np
import pytest

import ostrel
from ostrel.constraint import clamp, equal_to, greater_equal, less_equal, penalty

ComplexWarning = getattr(np, "exceptions", np).ComplexWarning

SIGNED = (np.int8, np.int16, np.int32, np.int64)
UNSIGNED = (np.uint8, np.uint16, np.uint32, np.uint64)


def integer_forms(n):
    """NumPy's forms of the integer n."""
    types = SIGNED + (UNSIGNED if n >= 0 else ())
    return [t(n) for t in types] + [np.array(n), np.array(n, np.int16)]


def real_forms(x):
    """NumPy's forms of the real number x, in every precision."""
    return [np.float16(x), np.float32(x), np.float64(x), np.longdouble(x), np.array(x), np.array(x, np.float32)]


def complex_forms(x):
    """NumPy's complex forms of x (an imaginary part of 0 included)."""
    return [np.complex128(x), np.complex128(complex(x, 1)), np.complex64(complex(x, 1)),
            np.clongdouble(complex(x, 1)), np.array(complex(x, 1)), np.array(complex(x, 1), np.complex64)]


def shown(r):
    """A comparable form of a result."""
    if isinstance(r, (tuple, list)):
        return type(r).__name__, [shown(x) for x in r]
    if isinstance(r, np.ndarray):
        return r.dtype.str, r.shape, r.tolist()
    return type(r).__name__, str(r), getattr(r, "shape", None)


def outcome(f, *args):
    """What f(*args) gives: ("value", its shown form) or ("raises", the type of
    its exception); a value given with NumPy's ComplexWarning is a complex
    number read by its real part."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            r = f(*args)
        except Exception as e:  # noqa: BLE001 - the type is what is compared
            return "raises", type(e)
    if any(issubclass(w.category, ComplexWarning) for w in caught):
        return "imaginary part dropped", shown(r)
    return "value", shown(r)


def check(f, reference, forms):
    """Every form gives what the reference value gives."""
    expected = outcome(f, reference)
    for form in forms:
        assert outcome(f, form) == expected, f"{form!r} ({type(form).__name__}) against {reference!r}"


# ---- receivers -------------------------------------------------------------------------------

def grid(k):
    """The 3 x 3 array of the constants 0 .. 8."""
    return k.A([[0, 1, 2], [3, 4, 5], [6, 7, 8]])


def xs(k, n=3):
    return ostrel.gen_symbols(k.P, n)


def matrix(k):
    m = getattr(ostrel, k.name + "Matrix")(3)
    m[0, 1] = 2
    m[1, 2] = 3
    return m


def constraint(k):
    x = xs(k)
    return equal_to(x[0] + x[1], 1)


def after(receiver, change):
    """The receiver after change(receiver); the change's result where it
    gives a new object (an in-place operator that makes one)."""
    r = change(receiver)
    return receiver if r is None else r


def setitem(target, key, value):
    target[key] = value
    return target


def set_shape(a, shape):
    a.shape = shape
    return a


def ipow(x, n):
    x **= n
    return x


def imul(x, y):
    x *= y
    return x


def idiv(x, y):
    x /= y
    return x


# ---- whole numbers ---------------------------------------------------------------------------

# (place, n, call(kind, n)): the real forms of n + 0.7 would truncate to n.
WHOLE_NUMBERS = [
    ("index", 1, lambda k, n: grid(k)[n]),
    ("negative index", -1, lambda k, n: grid(k)[n]),
    ("tuple key", 2, lambda k, n: grid(k)[0, n]),
    ("slice start", 1, lambda k, n: grid(k)[n:]),
    ("slice step", 2, lambda k, n: grid(k)[::n]),
    ("assigned key", 1, lambda k, n: setitem(grid(k), n, 7)),
    ("sum axis", 1, lambda k, n: grid(k).sum(axis=n)),
    ("sum axes", 1, lambda k, n: grid(k).sum(axis=(n,))),
    ("roll shift", 1, lambda k, n: grid(k).roll(n)),
    ("roll axis", 1, lambda k, n: grid(k).roll(1, n)),
    ("diagonal offset", 1, lambda k, n: grid(k).diagonal(n)),
    ("diagonal axes", 1, lambda k, n: grid(k).diagonal(0, n, 0)),
    ("transpose axes", 1, lambda k, n: grid(k).transpose(n, 0)),
    ("reshape", 1, lambda k, n: grid(k).reshape(n, 9)),
    ("reshape list", 1, lambda k, n: grid(k).reshape([9, n])),
    ("shape setter", 1, lambda k, n: set_shape(grid(k), [n, 9])),
    ("array power", 2, lambda k, n: grid(k) ** n),
    ("view power in place", 2, lambda k, n: ipow(grid(k)[1:], n)),
    ("power", 2, lambda k, n: (xs(k)[0] + xs(k)[1]) ** n),
    ("power in place", 2, lambda k, n: ipow(xs(k)[0] + xs(k)[1], n)),
    ("gen_symbols count", 2, lambda k, n: ostrel.gen_symbols(k.P, n)),
    ("gen_symbols extents", 2, lambda k, n: ostrel.gen_symbols(k.P, 1, n)),
    ("gen_symbols start", 2, lambda k, n: ostrel.gen_symbols(k.P, n, (2,))),
    ("gen_symbols shape item", 2, lambda k, n: ostrel.gen_symbols(k.P, 5, (n,))),
    ("transpose tuple", 1, lambda k, n: grid(k).transpose((n, 0))),
    ("reshape tuple", 1, lambda k, n: grid(k).reshape((9, n))),
    ("tuple key slice", 1, lambda k, n: grid(k)[n:, 0]),
    ("decode_solution shape", 2, lambda k, n: ostrel.decode_solution({0: 1}, (n,))),
    ("generator start", 2, lambda k, n: ostrel.SymbolGenerator(k.P, n).array(1)),
    ("generator class start", 2, lambda k, n: getattr(ostrel, k.name + "SymbolGenerator")(n).scalar()),
    ("generator array", 2, lambda k, n: ostrel.SymbolGenerator(k.P).array(n)),
    ("array extent", 2, lambda k, n: k.A(n)),
    ("array extents", 2, lambda k, n: k.A(n, 1)),
    ("array shape", 2, lambda k, n: k.A((n, 1))),
    ("matrix size", 2, lambda k, n: getattr(ostrel, k.name + "Matrix")(n)),
    ("matrix resize", 2, lambda k, n: after(matrix(k), lambda m: m.resize(n))),
    ("matrix cell key", 1, lambda k, n: matrix(k)[n, 2]),
    ("matrix assigned key", 1, lambda k, n: setitem(matrix(k), (0, n), 5)),
    ("convert_to_matrix size", 4, lambda k, n: ostrel.convert_to_matrix(xs(k)[0] * xs(k)[1], n)),
    ("term index", 2, lambda k, n: k.P((n, 1))),
    ("change_variables list", 2, lambda k, n: xs(k)[0].change_variables([n])),
    ("change_variables dict", 2, lambda k, n: xs(k)[0].change_variables({0: n})),
    ("constraint term item", 1, lambda k, n: (constraint(k) * 2)[n]),
    ("constraints item", 1, lambda k, n: (constraint(k) + constraint(k))[n]),
    ("decode default", 1, lambda k, n: grid(k).decode({}, default=n)),
]


# A single NumPy array given to an array class is its value, not a shape
# (test_zero_dimensional_arrays_are_values).
ARRAYS_ARE_VALUES = {"array extent"}
# A matrix takes a table too, so the error of a refused size depends on how
# NumPy makes an array of it; any error will do.
ANY_REFUSAL = {"matrix size"}


@pytest.mark.parametrize("place, n, call", WHOLE_NUMBERS, ids=[row[0] for row in WHOLE_NUMBERS])
def test_whole_numbers_take_integers_and_refuse_reals(kind, place, n, call):
    f = lambda v: call(kind, v)  # noqa: E731
    keep = (lambda v: not isinstance(v, np.ndarray)) if place in ARRAYS_ARE_VALUES else (lambda v: True)
    assert outcome(f, n)[0] == "value"
    check(f, n, filter(keep, integer_forms(n)))
    # A real is refused as a Python float of its value is, a whole one too:
    # with TypeError, as an argument and as an item of one.
    x = n + 0.7 if n >= 0 else n - 0.7
    assert outcome(f, x) == ("raises", TypeError) or place in ANY_REFUSAL
    refused = real_forms(x) + [np.float32(n), np.array(float(n))] + complex_forms(n) + [complex(n, 0)]
    if place in ANY_REFUSAL:
        assert all(outcome(f, v)[0] == "raises" for v in refused)
    else:
        check(f, x, filter(keep, refused))


# NumPy reals where a whole number is taken: refused, never truncated.
@pytest.mark.parametrize("call, error", [
    (lambda A, q: A ** np.float32(1.9), TypeError),
    (lambda A, q: (q[0] + q[1]) ** np.float32(2.7), TypeError),
    (lambda A, q: A[np.float32(1.9)], TypeError),
    (lambda A, q: A[0, np.array(2.9)], TypeError),
    (lambda A, q: A.sum(axis=np.float16(1.5)), TypeError),
    (lambda A, q: A.roll(np.float32(1.9)), TypeError),
    (lambda A, q: A.diagonal(np.longdouble(1.7)), TypeError),
    (lambda A, q: ostrel.gen_symbols(ostrel.BinaryPoly, np.float32(2.9)), TypeError),
    (lambda A, q: ostrel.gen_symbols(ostrel.BinaryPoly, 2.0), TypeError),
    (lambda A, q: ostrel.gen_symbols(ostrel.BinaryPoly, 5, (2.0,)), TypeError),
    (lambda A, q: A.reshape(6.0), TypeError),
    (lambda A, q: A.reshape([2.5, 2]), TypeError),
    (lambda A, q: ostrel.BinaryPolyArray((np.array(2.0), 2)), TypeError),
])
def test_truncating_reals_are_refused(call, error):
    a = ostrel.BinaryPolyArray([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    with pytest.raises(error):
        call(a, ostrel.gen_symbols(ostrel.BinaryPoly, 2))


@pytest.mark.parametrize("make, name, value", [
    (lambda: ostrel.client.NECClient().parameters, "num_reads", 3),
    (lambda: ostrel.client.GurobiClient().parameters, "seed", -5),
    (lambda: ostrel.client.GurobiClient().parameters, "threads", 2),
])
def test_client_counts_and_seeds(make, name, value):
    def set_value(v):
        p = make()
        setattr(p, name, v)
        return getattr(p, name)

    check(set_value, value, integer_forms(value))
    check(set_value, value + 0.5, real_forms(value + 0.5) + complex_forms(value))


# ---- real values -----------------------------------------------------------------------------

# (place, call(kind, x)) for a real value x.
REAL_VALUES = [
    ("fill", lambda k, x: after(k.A([1, 2]), lambda a: a.fill(x))),
    ("view fill", lambda k, x: after(k.A([[1, 2]])[0], lambda v: v.fill(x))),
    ("item", lambda k, x: setitem(k.A([1, 2]), 0, x)),
    ("items", lambda k, x: setitem(k.A([1, 2]), slice(None), x)),
    ("view item", lambda k, x: setitem(k.A([[1, 2]])[0], (0,), x)),
    ("add", lambda k, x: k.A([1, 2]) + x),
    ("reflected add", lambda k, x: x + k.A([1, 2])),
    ("multiply", lambda k, x: k.A([1, 2]) * x),
    ("reflected multiply", lambda k, x: x * k.A([1, 2])),
    ("multiply in place", lambda k, x: imul(k.A([1, 2]), x)),
    ("view multiply in place", lambda k, x: imul(k.A([[1, 2]])[0], x)),
    ("divide", lambda k, x: k.A([1, 2]) / x),
    ("divide in place", lambda k, x: idiv(k.A([1, 2]), x)),
    ("compare", lambda k, x: k.A([1, 2]) == x),
    ("list item", lambda k, x: k.A([x, 1])),
    ("poly add", lambda k, x: xs(k)[0] + x),
    ("poly reflected add", lambda k, x: x + xs(k)[0]),
    ("poly multiply", lambda k, x: xs(k)[0] * x),
    ("poly reflected multiply", lambda k, x: x * xs(k)[0]),
    ("poly multiply in place", lambda k, x: imul(xs(k)[0] + 1, x)),
    ("poly divide", lambda k, x: xs(k)[0] / x),
    ("poly compare", lambda k, x: xs(k)[0] == x),
    ("poly term", lambda k, x: k.P((0, x))),
    ("matrix multiply", lambda k, x: matrix(k) * x),
    ("matrix reflected multiply", lambda k, x: x * matrix(k)),
    ("matrix multiply in place", lambda k, x: imul(matrix(k), x)),
    ("matrix divide", lambda k, x: matrix(k) / x),
    ("matrix divide in place", lambda k, x: idiv(matrix(k), x)),
    ("matrix cell", lambda k, x: setitem(matrix(k), (0, 0), x)),
    ("matrix cells", lambda k, x: getattr(ostrel, k.name + "Matrix")(2, [x, 1, x])),
    ("equal_to bound", lambda k, x: equal_to(xs(k)[0] + xs(k)[1], x)),
    ("less_equal bound", lambda k, x: less_equal(xs(k)[0] + xs(k)[1], x)),
    ("greater_equal bound", lambda k, x: greater_equal(xs(k)[0] + xs(k)[1], x)),
    ("clamp bound", lambda k, x: clamp(xs(k)[0] + xs(k)[1], x, 2)),
    ("penalty bound", lambda k, x: penalty(xs(k)[0] + xs(k)[1], le=x)),
    ("multiplier", lambda k, x: constraint(k) * x),
    ("reflected multiplier", lambda k, x: x * constraint(k)),
    ("term multiplier in place", lambda k, x: imul(constraint(k) * 2, x)),
    ("constraints multiplier in place", lambda k, x: imul(constraint(k) + constraint(k), x)),
    ("model constant",
     lambda k, x: getattr(ostrel, k.name + "QuadraticModel")(matrix(k), x, constraint(k)).input_matrix),
]


@pytest.mark.parametrize("place, call", REAL_VALUES, ids=[row[0] for row in REAL_VALUES])
@pytest.mark.parametrize("x", [0.1, -2.5])
def test_real_values_keep_their_precision_and_refuse_complex_numbers(kind, place, call, x):
    f = lambda v: call(kind, v)  # noqa: E731
    for form in real_forms(x):
        check(f, float(form), [form])
    # Python's complex and NumPy's, an imaginary part of 0 included.
    check(f, complex(x, 1), complex_forms(x) + [complex(x, 0)])


# A NumPy real value never reaches an integer overload tried before the real
# one (fill, *=).
@pytest.mark.parametrize("call, expected", [
    (lambda: after(ostrel.BinaryPolyArray((2,)), lambda a: a.fill(np.float32(0.1))), [0.10000000149011612] * 2),
    (lambda: after(ostrel.BinaryPolyArray((2,)), lambda a: a.fill(np.float16(-2.5))), [-2.5, -2.5]),
    (lambda: after(ostrel.IsingPolyArray((2,)), lambda a: a.fill(np.float32(0.5))), [0.5, 0.5]),
    (lambda: after(ostrel.BinaryPolyArray((1, 2))[0], lambda v: v.fill(np.float32(0.5))), [0.5, 0.5]),
])
def test_fills_keep_numpy_reals(call, expected):
    assert call().numpy().tolist() == expected


@pytest.mark.parametrize("cls", [ostrel.BinaryMatrix, ostrel.IsingMatrix])
def test_matrix_scaled_in_place_by_a_numpy_real(cls):
    m = cls(2)
    m[0, 1] = 1
    m *= np.float32(0.5)
    assert m[0, 1] == 0.5


# A complex number is refused before anything changes, with no imaginary
# part dropped on the way.
@pytest.mark.parametrize("call, error", [
    (lambda A, q: A * np.complex128(2 + 3j), TypeError),
    (lambda A, q: A / np.array([1, 2, 3 + 1j]), ValueError),
    (lambda A, q: q[0] * np.complex128(2 + 3j), RuntimeError),
    (lambda A, q: setitem(A, 0, np.complex128(1 + 2j)), TypeError),
    (lambda A, q: A.fill(np.complex128(1 + 2j)), TypeError),
    (lambda A, q: less_equal(q[0] + q[1], np.complex128(1 + 2j)), TypeError),
])
def test_complex_numbers_keep_the_receiver_unchanged(call, error):
    a = ostrel.BinaryPolyArray([1.0, 2.0, 3.0])
    assert outcome(call, a, ostrel.gen_symbols(ostrel.BinaryPoly, 2)) == ("raises", error)
    assert a.numpy().tolist() == [1.0, 2.0, 3.0]


# A complex array as an operand or a value is read by the list rule, which
# refuses its items as it refuses Python's complex numbers in a list (but for
# == and !=, which compare them).
@pytest.mark.parametrize("call", [
    lambda k, y: k.A([1, 2]) * y,
    lambda k, y: k.A([1, 2]) / y,
    lambda k, y: setitem(k.A([1, 2]), slice(None), y),
    lambda k, y: k.A(y),
    lambda k, y: getattr(ostrel, k.name + "Matrix")(2, y),
    lambda k, y: getattr(ostrel, k.name + "Matrix")(2).evaluate(y),
])
def test_complex_arrays_are_refused_as_complex_lists(kind, call):
    f = lambda v: call(kind, v)  # noqa: E731
    assert outcome(f, [1, 2 + 1j])[0] == "raises"
    check(f, [1, 2 + 1j], [np.array([1, 2 + 1j]), np.array([1, 2 + 1j], np.complex64)])
    check(f, [1, 2 + 0j], [np.array([1, 2 + 0j])])


# ---- arrays given to the array classes ---------------------------------------------------------

@pytest.mark.parametrize("value", [
    np.array(2.5), np.array(-1.5), np.array(True), np.array(2**31 - 1, np.int32), np.array(3, np.uint8),
    np.array(0.75, np.float16), np.array(-0.5, np.float32), np.array(1.25, np.longdouble),
], ids=repr)
def test_zero_dimensional_arrays_are_values(kind, value):
    a = kind.A(value)
    assert a.shape == () and type(a) is kind.A
    # The 0-d array of the element the list rule makes of its value.
    assert shown(a) == shown(kind.A([value[()]]).reshape())
    assert shown(kind.A([value, 1])) == shown(kind.A([value[()], 1]))


def test_zero_dimensional_arrays_hold_their_values():
    assert ostrel.BinaryPolyArray(np.array(2.5)).numpy().tolist() == 2.5
    assert ostrel.BinaryIntPolyArray(np.array(True)).numpy().tolist() == 1
    assert ostrel.BinaryPolyArray(np.array(2**31 - 1, np.int32)).numpy().tolist() == 2**31 - 1
    assert ostrel.IsingPolyArray(np.array(-1.5)).numpy().tolist() == -1.5


@pytest.mark.parametrize("value, error", [
    (np.array(1 + 2j), ValueError),
    (np.array(1 + 0j, np.complex64), ValueError),
    (np.array("2"), ValueError),
    (np.array(None), ValueError),
])
def test_zero_dimensional_arrays_of_other_values_are_refused_as_list_items(kind, value, error):
    with pytest.raises(error, match="^Cannot cast an element of list to Poly: "):
        kind.A(value)
    with pytest.raises(error, match="^Cannot cast an element of list to Poly: "):
        kind.A([value])


def test_arrays_defer_to_their_own_operators():
    # NumPy never runs its own loop over an array class's elements: an
    # operand the class refuses is a TypeError, and a NumPy operand on the
    # left reaches the reflected operator.
    a = ostrel.BinaryPolyArray([1.0, 2.0])
    assert ostrel.BinaryPolyArray.__array_ufunc__ is None
    assert (np.float32(0.5) * a).numpy().tolist() == [0.5, 1.0]
    assert (np.array([1.0, 2.0]) + a).numpy().tolist() == [2.0, 4.0]
    for operand in (np.complex128(2 + 3j), np.array(2 + 3j), 2 + 3j):
        with pytest.raises(TypeError):
            a * operand
        with pytest.raises(TypeError):
            operand * a

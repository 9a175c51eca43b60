"""The four polynomial classes: surface, construction, comparison, queries,
conversions and the kind-specific algebra."""
import functools
import math
import operator

import numpy as np
import pytest

import ostrel
from ostrel import BinaryIntPoly, BinaryPoly, IsingIntPoly, IsingPoly

BEYOND_32_BITS = r"^the integer -?\d+ is outside the 32-bit range \[-2147483648, 2147483647\]$"

CLASSES = [BinaryPoly, BinaryIntPoly, IsingPoly, IsingIntPoly]
INTEGER = {BinaryIntPoly, IsingIntPoly}
BINARY = {BinaryPoly, BinaryIntPoly}
REAL_OF = {BinaryPoly: BinaryPoly, BinaryIntPoly: BinaryPoly, IsingPoly: IsingPoly, IsingIntPoly: IsingPoly}
BINARY_OF = {BinaryPoly: BinaryPoly, BinaryIntPoly: BinaryIntPoly, IsingPoly: BinaryPoly, IsingIntPoly: BinaryIntPoly}
ids = [c.__name__ for c in CLASSES]
has_matrices = pytest.mark.skipif(not hasattr(ostrel, "BinaryMatrix"), reason="matrix classes not registered")

METHODS = [
    "__init__", "symbol", "__eq__", "__ne__", "__add__", "__radd__", "__sub__", "__rsub__", "__pos__", "__neg__",
    "__mul__", "__rmul__", "__truediv__", "__floordiv__", "__pow__", "__iadd__", "__isub__", "__imul__",
    "__itruediv__", "__ifloordiv__", "__ipow__", "change_variables", "count", "is_number", "is_linear",
    "is_quadratic", "degree", "constant", "max_index", "to_Matrix", "to_Ising", "to_Binary", "decode",
    "replace_all", "replace", "__repr__", "__str__", "__int__", "__index__", "__float__", "asdict",
]


@pytest.mark.parametrize("cls", CLASSES, ids=ids)
def test_class_surface(cls):
    for name in METHODS:
        assert name in vars(cls), name
    assert cls.__doc__ == "no docstring"
    assert cls.__array_priority__ == 10
    with pytest.raises(TypeError):
        hash(cls())
    # Each name carries the text once, on its first overload.
    assert cls.__add__.__doc__.count("no docstring") == 1
    assert cls.constant.__doc__.count("no docstring") == 1
    assert cls.asdict.__doc__.count("no docstring") == (0 if cls is BinaryPoly else 1)
    assert "ascending: bool = True" in cls.to_Ising.__doc__
    with pytest.raises(TypeError):
        cls().count(1)
    with pytest.raises(TypeError):
        cls(x=1)


def test_module_replace_all_serves_every_class():
    doc = ostrel.replace_all.__doc__
    assert doc.index("BinaryPoly") < doc.index("BinaryIntPoly") < doc.index("IsingPoly") < doc.index("IsingIntPoly")
    assert doc.count("no docstring") == 4
    for cls in CLASSES:
        p = cls({(0,): 2, (1,): 3})
        r = ostrel.replace_all(p, [1, 1])
        assert r == 5 and type(r) is (int if cls in INTEGER else float)
        assert ostrel.replace_all(p, {0: 1, 1: 1}) == 5
        assert ostrel.replace_all(p, lambda i: 1) == 5
        with pytest.raises(IndexError, match="list size is too small"):
            ostrel.replace_all(p, [1])
        with pytest.raises(IndexError, match="unordered_map::at"):
            ostrel.replace_all(p, {0: 1})


# (arguments, terms over binary variables, terms over spins)
CONSTRUCTION = [
    ((), {}, {}),
    ((3,), {(): 3}, {(): 3}),
    ((True,), {(): 1}, {(): 1}),
    (([5],), {(): 5}, {(): 5}),
    (((3, 2),), {(3,): 2}, {(3,): 2}),
    (((2, 1, 3),), {(1, 2): 3}, {(1, 2): 3}),
    ((([1, 0, 1], 4),), {(0, 1): 4}, {(0,): 4}),
    ((((), 7),), {(): 7}, {(): 7}),
    (((np.int64(4), 1),), {(4,): 1}, {(4,): 1}),
    ((np.array([1, 2, 3]),), {(1, 2): 3}, {(1, 2): 3}),
    (({(0, 1): 2, (1, 0): 3},), {(0, 1): 5}, {(0, 1): 5}),
    (({(2, 2): 1},), {(2,): 1}, {(): 1}),
    (({(3, 3, 3): 2},), {(3,): 2}, {(3,): 2}),
    (({0: 1, (0,): -1},), {}, {}),
    (({True: 3, 4294967295: 1},), {(1,): 3, (4294967295,): 1}, {(1,): 3, (4294967295,): 1}),
    (((0, 1), (0, -1)), {}, {}),
    ((1, (0, 2), {(1, 2): 3}), {(): 1, (0,): 2, (1, 2): 3}, {(): 1, (0,): 2, (1, 2): 3}),
]


@pytest.mark.parametrize("cls", CLASSES, ids=ids)
@pytest.mark.parametrize("args, binary, ising", CONSTRUCTION)
def test_construction(cls, args, binary, ising):
    p = cls(*args)
    assert p.asdict() == (binary if cls in BINARY else ising)
    coef_type = int if cls in INTEGER else float
    assert all(type(c) is coef_type for c in p.asdict().values())
    assert p.symbol == ("q" if cls in BINARY else "s")


@pytest.mark.parametrize("cls", CLASSES, ids=ids)
@pytest.mark.parametrize(
    "args, error, text",
    [
        (([],), ValueError, "^$"),
        (({1.5: 1},), ValueError, "^$"),
        (({"a": 1},), ValueError, "^$"),
        ((None,), RuntimeError, "^Unable to cast Python object to Poly term$"),
        (("x",), RuntimeError, "^Unable to cast Python object to Poly term$"),
        (((0, None),), RuntimeError, "^Unable to cast Python object to Poly term$"),
        (((-1, 2),), RuntimeError, "^Unable to cast Python instance of type"),
        (((4294967296, 1),), RuntimeError, "^Unable to cast Python instance of type"),
        (((1.0, 2),), TypeError, "^'float' object cannot be interpreted as an integer$"),
        (({-1: 1},), RuntimeError, "^Unable to cast Python instance of type"),
        (([(0, 1.0), (1, 2.0)],), TypeError, "^'float' object cannot be interpreted as an integer$"),
        ((("", 1),), RuntimeError, "^Unable to cast Python instance of type <class 'str'>"),
        (((b"\x01\x02", 3),), RuntimeError, "^Unable to cast Python instance of type <class 'bytes'>"),
    ],
)
def test_construction_errors(cls, args, error, text):
    with pytest.raises(error, match=text):
        cls(*args)


@pytest.mark.parametrize("cls", CLASSES, ids=ids)
def test_construction_coefficient_types(cls):
    big = {(0,): 2**31}
    if cls in INTEGER:
        for args in ((2.5,), ({(0,): 1.5},), ((5, 2.0),), (np.float64(1.0),)):
            with pytest.raises(RuntimeError, match="^Unable to cast Python object to Poly term$"):
                cls(*args)
        for args in ((big,), ((0, -(2**31) - 1),), (2**70,)):
            with pytest.raises(OverflowError, match=BEYOND_32_BITS):
                cls(*args)
        assert cls({(0,): -(2**31)}).asdict() == {(0,): -(2**31)}
    else:
        assert cls(big).asdict() == {(0,): 2147483648.0}
        assert cls((0, 1e-11)) == 0 and cls((0, 1.0), (0, -1.0)) == 0
        assert math.isnan(cls({(2,): float("nan")}).asdict()[(2,)])
    # A polynomial among the arguments counts as its number.
    assert cls(cls(5), 1) == 6
    with pytest.raises(RuntimeError, match="Unable to cast Python object to Poly term"):
        cls(cls((0, 1)), 0)


@pytest.mark.parametrize("cls", CLASSES, ids=ids)
def test_copy_construction_and_symbol(cls):
    p = cls((0, 1))
    p.symbol = "x"
    c = cls(p)
    assert c == p and c.symbol == "x" and c is not p
    c.symbol = "y"
    c += cls((1, 1))
    assert p.symbol == "x" and p.asdict() == {(0,): 1}
    assert str(p) == "x_0" and repr(c) == "x_0 + x_1".replace("x", "y")
    for bad, text in [
        ("", "Cannot convert empty string to a character"),
        ("ab", "Expected a character, but multi-character string found"),
        (None, "Cannot convert None to a character"),
        ("e\u0301", "Expected a character, but multi-character string found"),
        (b"\xff\xfe", "Expected a character, but multi-character string found"),
        (b"", "Cannot convert empty string to a character"),
        ("\ud800", "lone surrogate"),
        (b"\xed\xa0\x80", "Expected a character, but multi-character string found"),
    ]:
        with pytest.raises(ValueError, match=text):
            p.symbol = bad
        assert p.symbol == "x"
    with pytest.raises(TypeError):
        p.symbol = 5
    p.symbol = b"z"
    assert str(p) == "z_0"
    # Any one character is stored and printed as UTF-8 text; a single byte is
    # read as Latin-1, longer bytes as UTF-8.
    for symbol, given in (
        ("\u00e9", "\u00e9"),
        ("\u00e9", b"\xe9"),
        ("\u00ff", "\u00ff"),
        ("\u03bb", "\u03bb"),
        ("\u03bb", "\u03bb".encode()),
        ("\u20ac", bytearray("\u20ac".encode())),
        ("\u4e2d", "\u4e2d"),
        ("\U0001f600", "\U0001f600"),
    ):
        p.symbol = given
        assert p.symbol == symbol and str(p + 1) == f"{symbol}_0 + 1" and repr(p) == f"{symbol}_0"


# (left, right, equal) for every class; `right` is given as a factory.
COMPARISONS = [
    ({}, lambda c: 0, True),
    ({}, lambda c: 0.0, True),
    ({}, lambda c: 1e-11, True),
    ({}, lambda c: 1.1e-10, False),
    ({}, lambda c: {}, True),
    ({}, lambda c: [0], True),
    ({}, lambda c: (3, 0), True),
    ({}, lambda c: 1, False),
    ({(): 2}, lambda c: 2, True),
    ({(): 2}, lambda c: 2.00000000005, True),
    ({(): 2}, lambda c: 2.1, False),
    ({(): 2}, lambda c: {(): 2}, True),
    ({(): 2}, lambda c: [2], True),
    ({(): 2}, lambda c: True, False),
    ({(0,): 1}, lambda c: (0, 1), True),
    ({(0,): 1}, lambda c: [0, 1], True),
    ({(0,): 1}, lambda c: 1, False),
    ({(0,): 1}, lambda c: c((0, 1)), True),
    ({(0,): 1}, lambda c: c((1, 1)), False),
    ({(0, 1): 5}, lambda c: {(1, 0): 2, (0, 1): 3}, True),
    ({(0,): 1, (1,): 1}, lambda c: (0, 1), False),
    ({(0,): 1}, lambda c: float("nan"), False),
    # Integers of any size compare as Python compares them, never raising.
    ({}, lambda c: 0.5, False),
    ({(): -2}, lambda c: np.float32(-2.5), False),
    ({(): 7}, lambda c: np.int64(7), True),
    ({}, lambda c: 2**31, False),
    ({(): 2147483647}, lambda c: 2**31 - 1, True),
    ({(): -2147483648}, lambda c: -(2**31) - 1, False),
    ({}, lambda c: np.uint64(2**63), False),
    ({(0,): 1}, lambda c: 2**70, False),
    ({}, lambda c: 10**400, False),
    ({}, lambda c: -(10**400), False),
    # Every number in a term or a dict, on every class: as the real number it
    # is, never refused for its size or its type.
    ({(): 2}, lambda c: [2.0], True),
    ({(): 2}, lambda c: [2.5], False),
    ({(0,): 2}, lambda c: (0, np.float16(2)), True),
    ({(0,): 2}, lambda c: {(0,): 2.0}, True),
    ({(0,): 2}, lambda c: {(0,): 2.5}, False),
    ({(): 1}, lambda c: [2**40], False),
    ({(): 1}, lambda c: [10**400], False),
    ({(): 1}, lambda c: {(): -(2**2000)}, False),
    # Complex numbers as Python and NumPy compare them: the real part where
    # the imaginary part is 0, else equal to nothing.
    ({(): 1}, lambda c: 1j, False),
    ({(): 1}, lambda c: 1 + 0j, True),
    ({}, lambda c: 0j, True),
    ({(): 1}, lambda c: np.complex128(1), True),
    ({(): 1}, lambda c: np.complex64(1 + 1j), False),
    ({(): 1}, lambda c: np.clongdouble(1), True),
    ({(): 1}, lambda c: np.array(1 + 0j), True),
    ({(): 1}, lambda c: np.array(1j, np.complex64), False),
    ({(): 1}, lambda c: [1j], False),
    ({(): 1}, lambda c: [1 + 0j], True),
    ({(0,): 1}, lambda c: (0, 1 + 0j), True),
    ({(0,): 1}, lambda c: (0, np.complex64(1j)), False),
    ({(): 1}, lambda c: {(): 1j}, False),
    ({(): 1}, lambda c: {(): 1 + 0j}, True),
    # NumPy bools, scalars and 0-d arrays, as 1 and 0.
    ({(): 1}, lambda c: np.True_, True),
    ({}, lambda c: np.False_, True),
    ({(): 1}, lambda c: np.array(True), True),
    ({(): 1}, lambda c: np.array(False), False),
    ({(): 1}, lambda c: [np.True_], True),
]


@pytest.mark.parametrize("cls", CLASSES, ids=ids)
@pytest.mark.parametrize("left, right, equal", COMPARISONS)
def test_comparisons(cls, left, right, equal):
    p, x = cls(left), right(cls)
    assert (p == x) is equal
    assert (p != x) is (not equal)


# NumPy numbers on the left hand the comparison to the polynomial.
@pytest.mark.parametrize("cls", CLASSES, ids=ids)
@pytest.mark.parametrize("left, right, equal", [
    ({(): 1}, np.True_, True),
    ({}, np.False_, True),
    ({(): 1}, np.False_, False),
    ({(): 1}, np.array(True), True),
    ({(): 1}, np.int64(1), True),
    ({(): 1}, np.float32(1), True),
    ({(): 1}, np.complex128(1), True),
    ({(): 1}, np.complex64(1j), False),
    ({(): 1}, np.array(1 + 0j), True),
])
def test_numpy_numbers_on_the_left(cls, left, right, equal):
    p = cls(left)
    assert bool(right == p) is equal and bool(right != p) is (not equal)


@pytest.mark.parametrize("cls", CLASSES, ids=ids)
def test_comparison_tolerance_and_errors(cls):
    other = {BinaryPoly: BinaryIntPoly, BinaryIntPoly: BinaryPoly, IsingPoly: IsingIntPoly, IsingIntPoly: IsingPoly}[cls]
    p = cls((0, 1))
    real = cls if cls not in INTEGER else REAL_OF[cls]
    assert (p == real((0, 1.0 + 5e-11))) is True
    assert (p == real((0, 1.0 + 2e-10))) is False
    assert p == other((0, 1)) and not p != other((0, 1))
    with pytest.raises(RuntimeError, match="Unable to cast Python object to Poly term"):
        p == None  # noqa: E711
    with pytest.raises(ValueError):
        p == []
    if cls in INTEGER:
        # Integer classes compare the real numbers of dicts and terms as they
        # are.
        assert p == {(0,): 1.0} and p == (0, 1.0) and not p == (0, 1.5) and p != {(0,): 1.5}
        assert not p == 2**40 and p != 2**40
    else:
        assert p == {(0,): 1.0 + 1e-12} and not p == (0, 1.0 + 1e-12)
        assert cls(2**40) == 2**40 and cls(1e300) == 10**300
    # A polynomial of the other variable kind is a number only when constant.
    foreign = (IsingPoly if cls in BINARY else BinaryPoly)((0, 1))
    for op in (lambda: p == foreign, lambda: p + foreign):
        with pytest.raises(RuntimeError, match="Unable to cast Python object to Poly term"):
            op()


# polynomial terms, (count, is_number, is_linear, is_quadratic, degree, constant, max_index)
QUERIES = [
    ({}, (0, True, True, True, -1, 0, 0)),
    ({(): 5}, (1, True, True, True, 0, 5, 0)),
    ({(0, 1): 2, (2,): -1, (): 3}, (3, False, False, True, 2, 3, 2)),
    ({(0, 2, 7): 1, (): 4}, (2, False, False, False, 3, 4, 7)),
    ({(1,): 1, (): 1}, (2, False, True, True, 1, 1, 1)),
]


@pytest.mark.parametrize("cls", CLASSES, ids=ids)
@pytest.mark.parametrize("terms, expect", QUERIES)
def test_queries(cls, terms, expect):
    p = cls(terms)
    got = (p.count(), p.is_number(), p.is_linear(), p.is_quadratic(), p.degree(), p.constant(), p.max_index())
    assert got == expect
    assert type(p.constant()) is (int if cls in INTEGER else float)


@pytest.mark.parametrize("cls", CLASSES, ids=ids)
def test_numbers_text_and_dicts(cls):
    assert (int(cls()), float(cls()), cls().asdict(), repr(cls())) == (0, 0.0, {}, "0")
    c = cls(-3)
    assert (int(c), float(c), c.__index__(), str(c), c.asdict()) == (-3, -3.0, -3, "-3", {(): -3})
    p = cls({(0, 1): 2, (2,): -1, (): 3})
    sym = "q" if cls in BINARY else "s"
    assert repr(p) == str(p) == f"2 {sym}_0 {sym}_1 - {sym}_2 + 3"
    assert repr(cls({(0,): -1, (1,): 1})) == f"- {sym}_0 + {sym}_1"
    if cls in INTEGER:
        # After "- " stands the magnitude, also of the most negative integer.
        low = cls({(0,): -(2**31), (1, 2): -(2**31), (): -(2**31)})
        assert repr(low) == f"- 2147483648 {sym}_1 {sym}_2 - 2147483648 {sym}_0 - 2147483648"
        assert repr(cls({(0,): 1, (): -(2**31)})) == f"{sym}_0 - 2147483648"
        assert repr(cls(-(2**31))) == "-2147483648"
        if cls in BINARY:
            c = ostrel.constraint.equal_to(cls({(0,): -(2**31), (1,): 1}), 0)
            assert str(c) == "- 2147483648 q_0 + q_1 == 0"
    for conv in (int, float):
        with pytest.raises(RuntimeError, match="std::bad_cast"):
            conv(p)
    # No integer for Python's index protocol (sequence repetition among others).
    with pytest.raises(TypeError, match=f"^a {cls.__name__} with variables cannot be interpreted as an integer$"):
        p.__index__()
    if cls not in INTEGER:
        assert int(cls(2.7)) == 2 and int(cls(-2.7)) == -2 and repr(cls(-3.5)) == "-3.5"
        assert repr(cls({(0,): 1, (): -3.5})) == f"{sym}_0 - 3.5"
        # A constant with no 32-bit integer value is refused, not wrapped.
        with pytest.raises(ValueError):
            int(cls(float("nan")))
        with pytest.raises(OverflowError):
            int(cls(1e12))


@pytest.mark.parametrize("cls", CLASSES, ids=ids)
def test_change_variables(cls):
    ising = cls not in BINARY
    x01 = cls((0, 1, 1))
    assert cls((0, 1), (1, 1)).change_variables({0: 1}) == cls((1, 2))
    assert x01.change_variables({0: 1}) == (1 if ising else cls((1, 1)))
    assert x01.change_variables({0: 1, 1: 0}) == x01
    assert cls((0, 1), (1, -1)).change_variables({1: 0}) == 0
    assert x01.change_variables([2, 0]) == cls((0, 2, 1))
    assert x01.change_variables(lambda i: i + 10) == cls((10, 11, 1))
    p = cls((0, 1))
    p.symbol = "x"
    assert p.change_variables({}).symbol == ("q" if not ising else "s")
    with pytest.raises(IndexError):
        cls((3, 1)).change_variables([0, 1])
    with pytest.raises(RuntimeError, match="Unable to cast Python instance of type"):
        x01.change_variables(lambda i: -1)
    with pytest.raises(ZeroDivisionError):
        x01.change_variables(lambda i: 1 / 0)
    with pytest.raises(TypeError):
        x01.change_variables(m={0: 1})
    calls = []
    cls((0, 1, 1), (1, 1)).change_variables(lambda i: calls.append(i) or i)
    assert sorted(calls) == [0, 1, 1]


@pytest.mark.parametrize("cls", CLASSES, ids=ids)
def test_decode_and_replace(cls):
    p = cls({(0, 1): 1, (5,): 3})
    number = int if cls in INTEGER else float
    for method in (p.decode, p.replace_all):
        assert method([1, 1]) == 4 and type(method([1, 1])) is number
        assert method([1, 1], default=0) == 1
        assert method({0: 1}) == 4
        assert method({0: 1}, 0) == 0
        assert method(lambda i: 1) == 4
        assert method(functools.partial(lambda k, i: k, 1)) == 4
    # Substitution: a number when no variable is left, the polynomial else.
    q = cls({(0,): 2, (): 3})
    assert q.decode({0: 1}, None) == 5 and type(q.decode({0: 1}, None)) is number
    assert q.decode({0: 0}, default=None) == 3
    rest = cls((0, 1, 2)).decode({0: 1}, None)
    assert type(rest) is cls and rest == cls((1, 2))
    assert type(q.replace({0: 1})) is cls and q.replace({0: 1}) == 5
    assert cls().decode({}, None) == 0
    with pytest.raises(TypeError):
        p.decode([0.5])
    with pytest.raises(TypeError):
        p.decode([1], None)
    with pytest.raises(TypeError):
        p.replace_all({0: 1}, None)
    calls = []
    cls((0, 1, 1), (1, 1)).decode(lambda i: calls.append(i) or 1)
    assert sorted(calls) == [0, 1, 1]


def test_ising_algebra():
    for cls in (IsingPoly, IsingIntPoly):
        s0, s1 = cls((0, 1)), cls((1, 1))
        assert s0 * s0 == 1 and s0**2 == 1 and s0**3 == s0
        assert (s0 * s1) * (s1 * cls((2, 1))) == cls((0, 2, 1))
        assert (s0 + s1) * (s0 - s1) == 0
        p = cls({(0, 1): 1, (2,): 1})
        assert p.decode([1, -1]) == 0 and p.decode([1, -1], default=-1) == -2
        assert cls({(0, 1): 1, (1,): 2}).decode([1, -1]) == -3
    assert IsingPoly((0, 1)) * IsingIntPoly((0, 2)) == 2
    assert type(IsingIntPoly((0, 1)) * 0.5) is IsingPoly


@pytest.mark.parametrize("cls", [IsingPoly, IsingIntPoly], ids=["IsingPoly", "IsingIntPoly"])
@pytest.mark.parametrize("ascending", [True, False])
def test_spins_to_binary(cls, ascending):
    p = cls({(0, 1, 2): 3, (0,): 2, (1, 2): -1, (): 1})
    b = p.to_Binary(ascending)
    assert type(b) is BINARY_OF[cls] and b.symbol == "q"
    for bits in range(8):
        x = [(bits >> i) & 1 for i in range(3)]
        s = [2 * v - 1 if ascending else 1 - 2 * v for v in x]
        assert b.decode(x) == p.decode(s)
    assert p.to_Binary() == p.to_Binary(True)
    assert cls((0, 1)).to_Binary() == BINARY_OF[cls]({(0,): 2, (): -1})
    assert cls((0, 1)).to_Binary(False) == BINARY_OF[cls]({(0,): -2, (): 1})


@pytest.mark.parametrize("cls", [BinaryPoly, BinaryIntPoly], ids=["BinaryPoly", "BinaryIntPoly"])
@pytest.mark.parametrize("ascending", [True, False])
def test_binary_to_spins(cls, ascending):
    p = cls({(0, 1, 2): 4, (0,): 2, (1, 2): -1, (): 1})
    s = p.to_Ising(ascending=ascending)
    assert type(s) is IsingPoly and s.symbol == "s"
    for signs in range(8):
        spins = [1 if (signs >> i) & 1 else -1 for i in range(3)]
        x = [(1 + v) // 2 if ascending else (1 - v) // 2 for v in spins]
        assert s.decode(spins) == pytest.approx(p.decode(x))
    assert cls((0, 1)).to_Ising() == IsingPoly({(): 0.5, (0,): 0.5})


@pytest.mark.parametrize("cls", CLASSES, ids=ids)
def test_same_kind_conversions_copy(cls):
    p = cls((0, 1))
    p.symbol = "x"
    same = p.to_Binary(False) if cls in BINARY else p.to_Ising(False)
    assert same == p and same is not p and type(same) is (cls if cls in BINARY else IsingPoly)
    # A copy keeps the symbol; a conversion to real coefficients does not.
    assert same.symbol == ("s" if cls is IsingIntPoly else "x")
    with pytest.raises(TypeError):
        p.to_Binary("yes")


@pytest.mark.parametrize(
    "cls, divisor, terms, expect",
    [
        (BinaryIntPoly, 2, {(0,): -7, (1,): 7, (2,): 3, (): 1}, {(0,): -3, (1,): 3, (2,): 1}),
        (BinaryIntPoly, -2, {(0,): -7, (1,): 7}, {(0,): 3, (1,): -3}),
        (IsingIntPoly, 2, {(0,): 3, (1,): -3, (2,): 1}, {(0,): 1, (1,): -1}),
        (IsingIntPoly, 5, {(0,): 4}, {}),
    ],
)
def test_integer_floor_division(cls, divisor, terms, expect):
    p = cls(terms)
    p.symbol = "x"
    r = p // divisor
    assert type(r) is cls and r.asdict() == expect and r.symbol == ("q" if cls is BinaryIntPoly else "s")
    assert p.asdict() == terms
    target = p
    p //= divisor
    assert p.asdict() == expect and target.asdict() == expect and p is not target and p.symbol == "x"


@pytest.mark.parametrize("cls", [BinaryIntPoly, IsingIntPoly], ids=["BinaryIntPoly", "IsingIntPoly"])
def test_integer_division_faults(cls):
    # No quotient by 0; the quotient 2^31 of -2^31 by -1 does not fit 32 bits.
    p = cls((0, 7))
    low = cls((1, 3), (0, -(2**31)))
    for q, divisor, refusal, message in [(p, 0, ZeroDivisionError, "^integer division by zero$"),
                                         (low, -1, OverflowError, r"^the coefficient 2147483648 of [qs]_0 is outside")]:
        before = q.asdict()
        with pytest.raises(refusal, match=message):
            q // divisor
        target = q
        with pytest.raises(refusal, match=message):
            q //= divisor
        assert q is target and q.asdict() == before
    assert cls() // 0 == 0
    assert (cls((0, 3)) / 2).asdict() == {(0,): 1.5}
    with pytest.raises(TypeError):
        p // 2.0
    # Integer arithmetic is exact or refused, never wrapped.
    with pytest.raises(OverflowError, match=r"the coefficient 2147483648 of the constant term is outside"):
        cls(2**31 - 1) + 1
    with pytest.raises(OverflowError, match=r"the coefficient 4294967296 of [qs]_0 is outside"):
        cls((0, 2**30)) * 4
    assert cls((0, 1)) + 0.5 == REAL_OF[cls]({(0,): 1, (): 0.5})


# Products and quotients with a NaN scalar: NaN never passes the zero test, so
# every term stays, with a NaN coefficient (a real polynomial for every kind).
NAN_SCALAR_FORMS = {
    "p * nan": lambda p, n: p * n,
    "nan * p": lambda p, n: n * p,
    "p *= nan": operator.imul,
    "p * numpy nan": lambda p, n: p * np.float64(n),
    "p / nan": operator.truediv,
    "p /= nan": operator.itruediv,
}


@pytest.mark.parametrize("cls", CLASSES, ids=ids)
@pytest.mark.parametrize("form", list(NAN_SCALAR_FORMS))
def test_nan_scalars_keep_every_term(cls, form):
    r = NAN_SCALAR_FORMS[form](cls({(0,): 2, (0, 1): -3, (): 1}), float("nan"))
    assert type(r) is REAL_OF[cls]
    d = r.asdict()
    assert set(d) == {(0,), (0, 1), ()} and all(math.isnan(c) for c in d.values())


@pytest.mark.parametrize("cls", [BinaryPoly, IsingPoly], ids=["BinaryPoly", "IsingPoly"])
def test_real_floor_division_refused(cls):
    p = cls((0, 2.0))
    with pytest.raises(RuntimeError, match="^not implemented$"):
        p // 2
    with pytest.raises(TypeError):
        p // 2.0
    # An in-place scalar product prunes nothing; the plain one drops tiny products.
    q = cls((0, 5e-5))
    assert (q * 1e-6) == 0
    target = q
    q *= 1e-6
    assert q is target and q.asdict() == {(0,): pytest.approx(5e-11)}
    q *= 0.0
    assert q is target and q == 0
    r = cls((0, 2.0)) / 0
    assert r.asdict() == {(0,): math.inf}


@has_matrices
@pytest.mark.parametrize("cls", CLASSES, ids=ids)
def test_to_matrix(cls):
    matrix, constant = cls({(0, 3): 2, (1,): -1, (): 5}).to_Matrix()
    assert constant == 5 and type(constant) is (int if cls in INTEGER else float)
    assert type(matrix).__name__ == cls.__name__.replace("Poly", "Matrix")


def test_to_matrix_refuses_higher_degree():
    for cls in CLASSES:
        with pytest.raises(ValueError, match="argument poly must be quadratic equation"):
            cls((0, 1, 2, 1)).to_Matrix()


def test_numpy_operands():
    p = BinaryIntPoly((0, 1))
    assert type(np.float64(2.0) + p) is BinaryPoly
    assert type(np.int64(2) + p) is BinaryIntPoly
    assert type(p + np.int32(2)) is BinaryIntPoly
    assert (p + np.float32(0.5)).asdict() == {(0,): 1.0, (): 0.5}
    assert BinaryPoly((np.int64(3), 1)) == BinaryPoly((3, 1))


import doctest
import itertools
import random

import numpy as np
import pytest

import ostrel
from ostrel import BinaryIntMatrix, BinaryMatrix, IsingIntMatrix, IsingMatrix

REAL = [BinaryMatrix, IsingMatrix]
INTEGER = [BinaryIntMatrix, IsingIntMatrix]
ALL = REAL + INTEGER
SIBLING = {BinaryMatrix: BinaryIntMatrix, BinaryIntMatrix: BinaryMatrix, IsingMatrix: IsingIntMatrix,
           IsingIntMatrix: IsingMatrix}
REAL_OF = {BinaryMatrix: BinaryMatrix, BinaryIntMatrix: BinaryMatrix, IsingMatrix: IsingMatrix,
           IsingIntMatrix: IsingMatrix}
DTYPES = [np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16, np.uint32, np.uint64, np.float32, np.float64]


def triangle(m):
    """The stored cells in storage order."""
    a = m.to_numpy()
    return [a[i, j] for i in range(len(a)) for j in range(i, len(a))]


def example(cls):
    m = cls(3)
    m[0, 1] = 1
    m[0, 2] = 2
    m[1, 2] = 3
    return m


# ---- construction -------------------------------------------------------------------

@pytest.mark.parametrize("cls", ALL)
def test_size_constructor_and_copies(cls):
    m = cls(size=3)
    assert m.size() == 3 and triangle(m) == [0] * 6
    m[0, 1] = 5
    copy = cls(m)
    m[0, 1] = 6
    assert copy[0, 1] == 5  # independent
    with pytest.raises(TypeError):
        cls(arg0=m)
    with pytest.raises(TypeError):
        cls(-1.0, [1.0])


def test_converting_constructors_truncate_toward_zero():
    real = BinaryMatrix(2, [1.9, -1.9, 2.5])
    assert triangle(BinaryIntMatrix(real)) == [1, -1, 2]
    assert triangle(BinaryMatrix(BinaryIntMatrix(real))) == [1.0, -1.0, 2.0]
    assert triangle(IsingIntMatrix(IsingMatrix(2, [1.9, -1.9, 2.5]))) == [1, -1, 2]


@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("dtype", DTYPES)
def test_numpy_constructors_of_every_dtype(cls, dtype):
    full = np.array([1, 2, 3, 4], dtype=dtype)
    tri = np.array([1, 2, 4], dtype=dtype)
    table = np.array([[1, 2], [3, 4]], dtype=dtype)
    for m in (cls(2, full), cls(2, tri), cls(table)):
        assert triangle(m) == [1, 2, 4]  # the 3 below the diagonal is ignored
    assert cls(0, np.zeros(0, dtype=dtype)).size() == 0
    assert cls(np.zeros((0, 3), dtype=dtype)).size() == 0


@pytest.mark.filterwarnings("ignore:In future, it will be an error for 'np.bool_'")
@pytest.mark.parametrize("cls", ALL)
def test_numpy_views_are_read_by_their_logical_elements(cls):
    assert triangle(cls(2, np.arange(6.0)[::2])) == [0, 2, 4]
    assert triangle(cls(2, np.arange(3.0)[::-1])) == [2, 1, 0]
    assert triangle(cls(np.array([[1.0, 9.0], [2.0, 3.0]]).T)) == [1, 2, 3]
    assert triangle(cls(2, np.array([True, False, True]))) == [1, 0, 1]


def test_integer_classes_convert_numpy_elements():
    assert triangle(BinaryIntMatrix(2, np.array([1.9, -1.9, 2.5]))) == [1, -1, 2]
    assert triangle(BinaryIntMatrix(2, [1.5, 2.5, 3.5])) == [1, 2, 3]
    assert triangle(IsingIntMatrix(1, np.array([-2 ** 31], dtype=np.int64))) == [-2 ** 31]
    # Values with no 32-bit counterpart are refused, never wrapped or made up.
    for value in [np.array([4294967295], dtype=np.uint32), np.array([2 ** 32 + 1], dtype=np.int64),
                  np.array([2 ** 63], dtype=np.uint64), np.array([np.inf]), np.array([3e9])]:
        with pytest.raises(OverflowError):
            BinaryIntMatrix(1, value)
        with pytest.raises(OverflowError):
            IsingIntMatrix(np.array([value]))
    with pytest.raises(ValueError):
        BinaryIntMatrix(1, np.array([np.nan]))
    with pytest.raises(OverflowError):
        BinaryIntMatrix(1, [1]).evaluate(np.array([4294967297], dtype=np.int64))


@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("args, cells", [
    ((2, [1.0, 2.0, 3.0, 4.0]), [1, 2, 4]),
    ((2, [1.0, 2.0, 3.0]), [1, 2, 3]),
    ((1, [5.0]), [5]),
    ((0, []), []),
    ((3, [1, 2, 3, 4, 5, 6]), [1, 2, 3, 4, 5, 6]),
    ((3, (1.0, 2.0, 3.0, 4.0, 5.0, 6.0)), [1, 2, 3, 4, 5, 6]),
    ((2, [1, 2, "x", 4]), [1, 2, 4]),  # the string lies below the diagonal and is never read
    (([[1.0, 2.0], [4.0]],), [1, 2, 4]),
    (([[1.0, 2.0], [0.0, 4.0]],), [1, 2, 4]),
    (([[1, 2], [3]],), [1, 2, 3]),
    (([[1, 2], ["x", 4]],), [1, 2, 4]),
    (([],), []),
])
def test_list_and_sequence_constructors(cls, args, cells):
    assert triangle(cls(*args)) == cells


@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("args, error, text", [
    ((0, [1.0]), ValueError, "matrix size is not the same"),
    ((3, np.zeros(5)), ValueError, "matrix size is not the same"),
    ((np.zeros((2, 3)),), ValueError, "matrix size is not the same"),
    (([[1.0, 2.0], [3.0, 4.0, 5.0]],), ValueError, "matrix size is not the same"),
    (([[1, 2, 3], [4]],), ValueError, "matrix size is not the same"),
    ((2, np.zeros((2, 2))), RuntimeError, "Number of dimensions must be one"),
    ((2, 5), RuntimeError, "Number of dimensions must be one"),
    ((np.zeros(4),), RuntimeError, "Number of dimensions must be two"),
    ((2.5,), RuntimeError, "Number of dimensions must be two"),
    ((-1,), RuntimeError, "Number of dimensions must be two"),
    (([[1, 2], 3],), TypeError, "Object of type 'int' is not an instance of 'sequence'"),
    ((2, [1, "x", 3]), RuntimeError, "Unable to cast Python instance of type "),
    ((2 ** 62,), MemoryError, ""),
    ((2 ** 62, [1.0]), MemoryError, ""),
])
def test_constructor_errors(cls, args, error, text):
    with pytest.raises(error) as info:
        cls(*args)
    assert str(info.value).startswith(text)


# ---- comparison ---------------------------------------------------------------------

@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("other, equal", [
    ([[1, 2], [0, 3]], True),
    ([[1.0, 2.0], [0.0, 3.0]], True),
    ([[1, 2.0], [0, 3]], True),  # mixed: read item by item
    (((1.0, 2.0), (0.0, 3.0)), True),
    ([[1, 2], [1, 3]], False),  # below the diagonal
    ([[1.0, 2.0], [1e-11, 3.0]], True),
    ([[1, 2], [0]], False),  # ragged
    ([[1, 2], [0, 3], [0, 0]], False),
    (np.array([[1, 2], [0, 3]], dtype=np.int8), True),
    (np.array([[1, 2], [0, 3]], dtype=np.float32), True),
    (np.array([[1, 2], [0, 4]], dtype=np.uint64), False),
    (np.array([[1, 2, 0], [0, 3, 0]]), False),
    (np.asfortranarray(np.array([[1.0, 2.0], [0.0, 3.0]])), True),
    (np.array([[1, 2], [0, 3]], dtype=np.float16), True),
])
def test_equality_forms(cls, other, equal):
    m = cls(2, [1, 2, 3])
    assert (m == other) is equal
    assert (m != other) is (not equal)


@pytest.mark.parametrize("cls", ALL)
def test_equality_between_matrices(cls):
    assert cls(2) == cls(2)
    assert cls(2) != cls(3)
    assert cls(0) == np.zeros((0, 3))
    assert cls(2, [1, 2, 3]) == SIBLING[cls](2, [1, 2, 3])
    assert not (cls(2, [1, 2, 3]) == SIBLING[cls](2, [1, 2, 4]))


def test_equality_tolerance_differs_between_matrices_and_tables():
    m = BinaryMatrix(2)
    m[0, 1] = 1e-10
    assert m != BinaryMatrix(2)
    assert m == np.zeros((2, 2))
    assert m == [[0.0, 0.0], [0.0, 0.0]]
    nan = BinaryMatrix(1, [float("nan")])
    assert nan == BinaryMatrix(1) and nan == [[0.0]]


@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("other, error, text", [
    (np.zeros(2), RuntimeError, "Number of dimensions must be two"),
    (5, RuntimeError, "Number of dimensions must be two"),
    ([1, 2, 3], None, None),
    ([[1, 2, 3], [1, 2, 3], 4], None, None),
])
def test_equality_errors(cls, other, error, text):
    if error is None:  # a non-sequence row: only when the rows before it are read
        three = cls(3)
        with pytest.raises(TypeError, match="is not an instance of 'sequence'"):
            three == [1, 2, 3]
        assert (cls(2) == [1, 2, 3]) is False  # row count decides first
        return
    for op in ("__eq__", "__ne__"):
        with pytest.raises(error, match=text):
            getattr(cls(2), op)(other)


@pytest.mark.parametrize("cls", ALL)
def test_unrelated_objects_and_hash(cls):
    m = cls(2)
    assert (m == object()) is False
    assert (m != object()) is True
    with pytest.raises(TypeError):
        hash(m)
    other_kind = IsingMatrix if cls in (BinaryMatrix, BinaryIntMatrix) else BinaryMatrix
    # A matrix of the other variable kind has no form of its own: it is read
    # as a sequence of rows, which it is not.
    with pytest.raises(TypeError):
        m == other_kind(2)
    with pytest.raises(TypeError):
        m + other_kind(2)


# ---- arithmetic -------------------------------------------------------------------------

@pytest.mark.parametrize("cls", ALL)
def test_arithmetic_result_classes_and_cells(cls):
    a = cls(2, [1, 2, 3])
    sib = SIBLING[cls](2, [10, 20, 30])
    real = REAL_OF[cls]
    cases = [
        (a + a, cls, [2, 4, 6]),
        (a + sib, real, [11, 22, 33]),
        (a - sib, real, [-9, -18, -27]),
        (a * 2, cls, [2, 4, 6]),
        (2 * a, cls, [2, 4, 6]),
        (a * True, cls, [1, 2, 3]),
        (a * 0.5, real, [0.5, 1, 1.5]),
        (0.5 * a, real, [0.5, 1, 1.5]),
        (a / 2, real, [0.5, 1, 1.5]),
    ]
    # An int beyond 32 bits is a real factor of a real matrix; an integer
    # matrix refuses it rather than turn real and round it.
    if cls in INTEGER:
        with pytest.raises(OverflowError, match=r"^the integer 1099511627776 is outside the 32-bit range "):
            a * 2 ** 40
    else:
        cases.append((a * 2 ** 40, real, [2.0 ** 40, 2.0 ** 41, 3 * 2.0 ** 40]))
    for result, result_cls, cells in cases:
        assert type(result) is result_cls
        assert triangle(result) == cells
    assert triangle(a) == [1, 2, 3]  # operands unchanged
    # Sizes differ: the larger one wins, so no cell of either operand is lost.
    small, large = cls(2, [1, 2, 3]), cls(3, [10, 20, 30, 40, 50, 60])
    assert triangle(small + large) == triangle(large + small) == [11, 22, 30, 43, 50, 60]
    assert triangle(small - large) == [-9, -18, -30, -37, -50, -60]
    grown = small
    grown += large
    assert grown is small and small.size() == 3 and triangle(small) == [11, 22, 30, 43, 50, 60]


@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("expr", ["2 + m", "m - 2", "-m", "m * m", "m // 2.5", "2 / m"])
def test_operations_without_a_form(cls, expr):
    m = cls(2)
    with pytest.raises(TypeError):
        eval(expr)


@pytest.mark.parametrize("cls", ALL)
def test_in_place_operators_keep_identity(cls):
    m = cls(2, [1, 2, 3])
    alias = m
    m += m
    m -= cls(2, [1, 1, 1])
    m *= 3
    assert m is alias
    assert triangle(alias) == [3, 9, 15]
    if cls in REAL:
        m += SIBLING[cls](2, [1, 1, 1])
        m *= 0.5
        m /= 2
        assert m is alias and triangle(m) == [1, 2.5, 4]
    else:
        m //= 2
        assert m is alias and triangle(m) == [1, 4, 7]


@pytest.mark.parametrize("cls", ALL)
def test_refused_operations_leave_the_matrix_unchanged(cls):
    m = cls(2, [1, 2, 3])
    refused = ["m // 2", "m.__ifloordiv__(2)"] if cls in REAL else \
        ["m.__iadd__(s)", "m.__isub__(s)", "m.__imul__(2.0)", "m.__itruediv__(2.0)"]
    s = SIBLING[cls](2, [1, 1, 1])
    for expr in refused:
        with pytest.raises(RuntimeError, match="^not implemented$"):
            eval(expr, {"m": m, "s": s})
        assert triangle(m) == [1, 2, 3]
    if cls in INTEGER:
        with pytest.raises(RuntimeError, match="^not implemented$"):
            m *= 2.0
        assert triangle(m) == [1, 2, 3]


@pytest.mark.parametrize("cls", INTEGER)
def test_integer_floor_division(cls):
    m = cls(2, [7, -7, 3])
    q = m // 2
    assert type(q) is cls and triangle(q) == [3, -3, 1]
    with pytest.raises(ZeroDivisionError):
        m // 0
    with pytest.raises(ZeroDivisionError):
        m //= 0
    assert triangle(m) == [7, -7, 3]


@pytest.mark.parametrize("cls", ALL)
def test_real_division_by_zero_follows_ieee(cls):
    cells = triangle(cls(2, [1, -1, 0]) / 0.0)
    assert cells[0] == float("inf") and cells[1] == float("-inf") and np.isnan(cells[2])


# ---- cells and size -------------------------------------------------------------------------

@pytest.mark.parametrize("cls", ALL)
def test_cell_access(cls):
    m = cls(3)
    m[1, 0] = 3  # the cell (0, 1)
    assert m[0, 1] == 3 and m[1, 0] == 3
    assert type(m[0, 1]) is (int if cls in INTEGER else float)
    m[np.int64(2), 2] = 4
    assert m[2, 2] == 4


@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("key, error, text", [
    ((0, 1, 2), RuntimeError, "tuple size error"),
    ((0,), RuntimeError, "tuple size error"),
    ((-1, 0), RuntimeError, "Unable to cast Python instance of type "),
    ((0.5, 0), TypeError, "^'float' object cannot be interpreted as an integer$"),
    ((0, 3), IndexError, "index out of range"),
    ((5, 1), IndexError, "index out of range"),
])
def test_cell_access_errors(cls, key, error, text):
    m = cls(3)
    with pytest.raises(error, match=text):
        m[key]
    with pytest.raises(error, match=text):
        m[key] = 1
    assert triangle(m) == [0] * 6
    with pytest.raises(TypeError):
        m[0]


@pytest.mark.parametrize("cls", ALL)
def test_resize(cls):
    m = cls(2)
    m[0, 1] = 1
    m.resize(size=3)
    assert triangle(m) == [0, 1, 0, 0, 0, 0]
    m.resize(3)
    assert triangle(m) == [0, 1, 0, 0, 0, 0]
    m.resize(2)
    assert triangle(m) == [0, 1, 0]
    with pytest.raises(TypeError):
        m.resize(-1)
    with pytest.raises(MemoryError):
        m.resize(2 ** 62)
    assert triangle(m) == [0, 1, 0]


# ---- conversions, numpy, text ---------------------------------------------------------------

TO_ISING = [[0.75, 0.25, 0.5], [0, 1, 0.75], [0, 0, 1.25]]
TO_ISING_DESCENDING = [[-0.75, 0.25, 0.5], [0, -1, 0.75], [0, 0, -1.25]]
TO_BINARY = [[-6, 4, 8], [0, -8, 12], [0, 0, -10]]


@pytest.mark.parametrize("cls, method, args, result_cls, table, constant", [
    (BinaryMatrix, "to_IsingMatrix", (), IsingMatrix, TO_ISING, 1.5),
    (BinaryMatrix, "to_IsingMatrix", (False,), IsingMatrix, TO_ISING_DESCENDING, 1.5),
    (BinaryMatrix, "to_IsingMatrix", (None,), IsingMatrix, TO_ISING_DESCENDING, 1.5),
    (IsingMatrix, "to_BinaryMatrix", (), BinaryMatrix, TO_BINARY, 6.0),
    (IsingIntMatrix, "to_BinaryMatrix", (), BinaryIntMatrix, TO_BINARY, 6),
    (BinaryMatrix, "to_BinaryMatrix", (False,), BinaryMatrix, [[0, 1, 2], [0, 0, 3], [0, 0, 0]], 0.0),
    (IsingIntMatrix, "to_IsingMatrix", (), IsingIntMatrix, [[0, 1, 2], [0, 0, 3], [0, 0, 0]], 0),
])
def test_kind_conversions(cls, method, args, result_cls, table, constant):
    m = example(cls)
    result, c = getattr(m, method)(*args)
    assert type(result) is result_cls and result == np.array(table, dtype=float)
    assert c == constant and type(c) is type(constant)
    result[0, 0] = 100  # a new object, also for the own kind
    assert m[0, 0] == 0


def test_integer_to_ising_is_exact_or_refused():
    m = BinaryIntMatrix([[4, 8], [0, -4]])
    j, c = m.to_IsingMatrix()
    assert type(j) is IsingIntMatrix and j == [[4, 2], [0, 0]] and c == 2
    assert m.to_IsingMatrix(False)[0] == [[-4, 2], [0, 0]]
    for bits in itertools.product([0, 1], repeat=2):
        assert j.evaluate([2 * x - 1 for x in bits]) + c == m.evaluate(list(bits))
    with pytest.raises(ValueError, match=r"the Ising coefficient of cell \(0, 0\) is 0.75, not an integer"):
        example(BinaryIntMatrix).to_IsingMatrix()


def test_ascending_by_keyword_and_refused_values():
    m = example(BinaryMatrix)
    assert m.to_IsingMatrix(ascending=False)[0] == m.to_IsingMatrix(np.bool_(False))[0]
    with pytest.raises(TypeError):
        m.to_IsingMatrix([])


@pytest.mark.parametrize("n", [1, 2, 3, 5])
@pytest.mark.parametrize("ascending", [True, False])
def test_kind_conversions_preserve_energies(n, ascending):
    rng = random.Random(n)
    q = BinaryMatrix(n, [rng.randint(-8, 8) / 4 for _ in range(n * (n + 1) // 2)])
    s = IsingIntMatrix(n, [rng.randint(-8, 8) for _ in range(n * (n + 1) // 2)])
    j, cj = q.to_IsingMatrix(ascending)
    b, cb = s.to_BinaryMatrix(ascending)
    for bits in itertools.product([0, 1], repeat=n):
        spins = [(2 * x - 1) if ascending else (1 - 2 * x) for x in bits]
        assert j.evaluate(spins) + cj == pytest.approx(q.evaluate(list(bits)))
        assert b.evaluate(list(bits)) + cb == s.evaluate(spins)


@pytest.mark.parametrize("cls", ALL)
def test_to_numpy_and_text(cls):
    a = cls(2, [1, 2, 3]).to_numpy()
    assert a.dtype == np.float64 and a.flags.c_contiguous
    assert a.tolist() == [[1.0, 2.0], [0.0, 3.0]]
    assert cls(0).to_numpy().shape == (0, 0)
    assert repr(cls(0)) == str(cls(0)) == "[]"
    assert repr(cls(2, [1, 2, 3])) == "[[1, 2],\n [0, 3]]"


@pytest.mark.parametrize("cells, text", [([0.5], "[[0.5]]"), ([-2.5], "[[-2.5]]"), ([1e6], "[[1e+06]]"),
                                         ([1e-7], "[[1e-07]]"), ([0.75], "[[0.75]]")])
def test_real_text(cells, text):
    assert str(BinaryMatrix(1, cells)) == text


# ---- evaluate ------------------------------------------------------------------------------------

@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("dtype", DTYPES)
def test_evaluate_numpy_of_every_dtype(cls, dtype):
    m = example(cls)
    value = m.evaluate(object=np.array([0, 1, 1], dtype=dtype))
    assert value == 3 and type(value) is (int if cls in INTEGER else float)
    assert m.evaluate(np.array([0, 9, 1, 9, 1, 9], dtype=dtype)[::2]) == 3


@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("values, energy", [
    ([0, 1, 1], 3),
    ((0.0, 1.0, 1.0), 3),
    ([1, 1], 1),  # fewer values: the leading variables
    ([0, 1, 1, 7, 7], 3),  # more values: the extra ones ignored
    ([], 0),
    # Mixed: the values as reals, never cast to a narrower type; integer
    # cells truncate them (1.5 is 1).
    ([0, 1.5, 1], {"real": 4.5, "integer": 3}),
])
def test_evaluate_lists(cls, values, energy):
    if isinstance(energy, dict):
        energy = energy["integer" if cls in INTEGER else "real"]
    assert example(cls).evaluate(values) == energy


def test_evaluate_ising_diagonal_and_integer_truncation():
    assert IsingMatrix(1, [2.0]).evaluate([1]) == 2.0
    assert IsingMatrix(1, [2.0]).evaluate([-1]) == -2.0
    assert BinaryMatrix(2, [1, 0, 1]).evaluate([0.5, 1.0]) == 1.25
    value = BinaryIntMatrix(2, [1, 0, 1]).evaluate([0.9, 1.0])
    assert value == 1 and type(value) is int


@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("values, error", [
    (np.zeros((2, 2)), RuntimeError),
    (5, RuntimeError),
    ({0: 1}, TypeError),
])
def test_evaluate_errors(cls, values, error):
    with pytest.raises(error):
        example(cls).evaluate(values)


# ---- docstrings ----------------------------------------------------------------------------------

def test_class_docstrings():
    assert BinaryMatrix.__doc__.startswith(
        "Upper triangular matrix representation of QUBO model with real coefficients.\n\n"
        "    The QUBO model will be the form of :math:`y = \\min_q q^{T} Q q`")
    assert BinaryIntMatrix.__doc__.split("\n")[0].endswith("integer coefficients.")
    assert IsingIntMatrix.__doc__.split("\n")[0] == \
        "Upper triangular matrix representation of the Ising model with integer coefficients."
    assert IsingMatrix.__doc__.endswith(
        "            * Floor Division: ``a // b`` (:func:`__floordiv__`, :func:`__rfloordiv__`, :func:`__ifloordiv__`)\n")


@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("name", ["to_IsingMatrix", "to_BinaryMatrix"])
def test_conversion_examples_run_as_written(cls, name):
    doc = getattr(cls, name).__doc__
    test = doctest.DocTestParser().get_doctest(doc, {}, f"{cls.__name__}.{name}", None, 0)
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    report = []
    runner.run(test, out=report.append)
    assert runner.failures == 0, "".join(report)


def test_method_docstrings():
    assert IsingIntMatrix.__init__.__doc__ == (
        "__init__(size)\nReturns a zero-matirx with specified size.\n\nArgs:\n    size (:obj:`int`): Size of the matrix.\n\n"
        ".. admonition:: Example\n\n    >>> from ostrel import IsingIntMatrix\n    >>> m = IsingIntMatrix(3)\n"
        "    >>> m[0, 1] = 1\n    >>> m[0, 2] = 2\n    >>> m[1, 2] = 3\n    >>> m\n    [[0, 1, 2],\n     [0, 0, 3],\n"
        "     [0, 0, 0]]\n")
    assert BinaryMatrix.to_Poly.__doc__.rstrip().endswith("q_0 q_1 + 2.000000 q_0 q_2 + 3.000000 q_1 q_2")
    assert IsingIntMatrix.to_Poly.__doc__.rstrip().endswith("s_0 s_1 + 2 s_0 s_2 + 3 s_1 s_2")
    assert BinaryMatrix.evaluate.__doc__.startswith("evaluate(self , object)\nEvaluates the matrix with array `q`.")
    assert BinaryMatrix.evaluate.__doc__.endswith("[0, 1, 1])\n    3.0\n")
    assert IsingIntMatrix.evaluate.__doc__.startswith("evaluate(self , object)\nEvaluates the matrix with array `s`.")
    assert IsingIntMatrix.evaluate.__doc__.endswith("[0, 1, 1])\n    3\n")
    assert "to :class:`IsingMatrix`.\n\n\n\nThis function returns" in IsingMatrix.to_IsingMatrix.__doc__
    assert "By this function, the QUBO formulation" in BinaryMatrix.to_IsingMatrix.__doc__
    assert "6.0)\n" in IsingMatrix.to_BinaryMatrix.__doc__
    assert "no docstring" in BinaryMatrix.__eq__.__doc__ and "no docstring" in BinaryMatrix.to_numpy.__doc__
    mul = BinaryMatrix.__mul__.__doc__
    assert mul.index("2. __mul__") < mul.index("no docstring")
    imul = BinaryMatrix.__imul__.__doc__
    assert imul.index("no docstring") < imul.index("2. __imul__")
    assert ostrel.convert_to_matrix.__doc__.startswith("convert_to_matrix(poly, size = None)\nConverts Poly class")
    assert ostrel.convert_to_matrix.__doc__.count("Converts Poly class to Matrix class.") == 1

"""Integer matrices are exact: every cell, constant and energy is the exact integer, or OverflowError."""
import itertools
import math
import operator
import random
import re

import numpy as np
import pytest

import ostrel
from ostrel import BinaryIntMatrix, IsingIntMatrix

INT32_MIN, INT32_MAX = -2 ** 31, 2 ** 31 - 1
INT64_MIN, INT64_MAX = -2 ** 63, 2 ** 63 - 1
RANGE32 = "[-2147483648, 2147483647]"
RANGE64 = "[-9223372036854775808, 9223372036854775807]"
BINARY = {BinaryIntMatrix: True, IsingIntMatrix: False}


def cell_text(value, i, j):
    return f"the coefficient {value} of cell ({i}, {j}) is outside the 32-bit range of integer coefficients {RANGE32}"


def fits32(v):
    return INT32_MIN <= v <= INT32_MAX


def cells(m):
    n = m.size()
    return {(i, j): m[i, j] for i in range(n) for j in range(i, n)}


def build(cls, n, table):
    """A matrix of size n from {(i, j): value}."""
    m = cls(n)
    for (i, j), v in table.items():
        m[i, j] = v
    return m


def energy(binary, table, x):
    """The matrix energy at x as an exact Python int: the sum of c x_i x_j over the cells (i <= j),
    plus (x_i - 1) c_ii for Ising matrices."""
    e = sum(c * x[i] * x[j] for (i, j), c in table.items() if i < len(x) and j < len(x))
    if not binary:
        e += sum((x[i] - 1) * c for (i, j), c in table.items() if i == j and i < len(x))
    return e


def points(binary, n):
    return itertools.product((0, 1) if binary else (-1, 1), repeat=n)


def to_other_kind(binary, n, table, ascending):
    """The exact cells and constant of the other kind with the same energies, in Python ints (quarters
    that do not divide by 4 cannot occur for the multiples of 4 that the tests use)."""
    sign = 1 if ascending else -1
    full = {(i, j): table.get((i, j), 0) for i in range(n) for j in range(i, n)}
    couplings = {i: sum(c for (a, b), c in full.items() if a != b and i in (a, b)) for i in range(n)}
    trace = sum(full[i, i] for i in range(n))
    out = {}
    if binary:  # q = (1 + s)/2 ascending, (1 - s)/2 descending
        for (i, j), c in full.items():
            out[i, j] = sign * (2 * c + couplings[i]) // 4 if i == j else c // 4
        constant = (2 * trace + sum(couplings.values()) // 2) // 4
    else:  # s = 2q - 1 ascending, 1 - 2q descending
        for (i, j), c in full.items():
            out[i, j] = 2 * sign * c - 2 * couplings[i] if i == j else 4 * c
        constant = sum(couplings.values()) // 2 - sign * trace
    return out, constant


def image(binary, x, ascending):
    """The point of the converted matrix that corresponds to x."""
    if binary:
        return [(2 * v - 1) if ascending else (1 - 2 * v) for v in x]
    return [(1 + v) // 2 if ascending else (1 - v) // 2 for v in x]


def convert(m, ascending):
    return m.to_IsingMatrix(ascending) if isinstance(m, BinaryIntMatrix) else m.to_BinaryMatrix(ascending)


def assert_refusal_names_a_cell(error, expected, constant):
    """The OverflowError names a cell (or the constant) with its exact value, which is out of range."""
    text = str(error)
    found = re.fullmatch(r"the coefficient (-?\d+) of cell \((\d+), (\d+)\) is outside the 32-bit range "
                         r"of integer coefficients \[-2147483648, 2147483647\]", text)
    if found:
        value, i, j = map(int, found.groups())
        assert expected[i, j] == value and not fits32(value)
    else:
        assert text == f"the constant {constant} is outside the 32-bit range {RANGE32}"
        assert not fits32(constant)


# Cells and constants whose shares add up beyond 32 bits although the result fits (the cells of
# binary matrices multiples of 4, so that their Ising coefficients are integers).
PARTIAL_SUMS_BEYOND_32_BITS = [
    # Q_00 = 2 h_0 - 2 (J_01 + J_02) = 2^31 - 2^30.
    (IsingIntMatrix, 3, {(0, 0): 2 ** 30, (0, 1): 2 ** 28, (0, 2): 2 ** 28}, True),
    # Q_00 = -2 h_0 - 2 (J_01 + J_02) = 2^31 - 2^30.
    (IsingIntMatrix, 3, {(0, 0): -2 ** 30, (0, 1): 2 ** 28, (0, 2): 2 ** 28}, False),
    # The constant, J_01 + J_02 - h_0 - h_1 - h_2, sums fields of 3 (2^30 - 1).
    (IsingIntMatrix, 3, {(0, 0): 1 - 2 ** 30, (1, 1): 1 - 2 ** 30, (2, 2): 1 - 2 ** 30, (0, 1): 1 - 2 ** 29,
                         (0, 2): 1 - 2 ** 29}, True),
    # 4 J_00 = 2 Q_00 + Q_01 + Q_02 = 2^32 - 8 - 2^31 - 2^31 + 4 = -4; the constant is -1.
    (BinaryIntMatrix, 3, {(0, 0): INT32_MAX - 3, (0, 1): INT32_MIN, (0, 2): INT32_MIN + 4}, True),
    (BinaryIntMatrix, 3, {(0, 0): INT32_MAX - 3, (0, 1): INT32_MIN, (0, 2): INT32_MIN + 4}, False),
    # 4 J_11 = 2 Q_11 + Q_01 = -2^31 - 4; the constant is (2^32 - 8 - 2^32 + 2^31 - 4) / 4.
    (BinaryIntMatrix, 2, {(0, 0): INT32_MAX - 3, (1, 1): INT32_MIN, (0, 1): INT32_MAX - 3}, True),
    (BinaryIntMatrix, 2, {(0, 0): INT32_MAX - 3, (1, 1): INT32_MIN, (0, 1): INT32_MAX - 3}, False),
]


@pytest.mark.parametrize("cls, n, table, ascending", PARTIAL_SUMS_BEYOND_32_BITS)
def test_conversions_whose_partial_sums_exceed_32_bits(cls, n, table, ascending):
    binary = BINARY[cls]
    m = build(cls, n, table)
    expected, constant = to_other_kind(binary, n, table, ascending)
    assert all(map(fits32, expected.values())) and fits32(constant)
    result, c = convert(m, ascending)
    assert cells(result) == expected and c == constant and type(c) is int
    for x in points(binary, n):
        assert result.evaluate(image(binary, x, ascending)) + c == m.evaluate(list(x)) == energy(binary, table, x)


@pytest.mark.parametrize("cls, table, ascending, text", [
    # 4 J_01 = 4 (2^29) = 2^31.
    (IsingIntMatrix, {(0, 1): 2 ** 29}, True, cell_text(2 ** 31, 0, 1)),
    # Q_11 = -2 h_1 - 2 J_01, descending.
    (IsingIntMatrix, {(0, 1): 2 ** 28, (1, 1): 2 ** 30}, False, cell_text(-2 ** 31 - 2 ** 29, 1, 1)),
    # The constant: -h_0 - h_1 - h_2, every Q_ii = 2^31 - 2 fitting.
    (IsingIntMatrix, {(i, i): 2 ** 30 - 1 for i in range(3)}, True,
     f"the constant {-3 * (2 ** 30 - 1)} is outside the 32-bit range {RANGE32}"),
    # J_00 = (2 Q_00 + Q_01 + Q_02 + Q_03) / 4 = 5 (2^31 - 4) / 4.
    (BinaryIntMatrix, {(0, j): INT32_MAX - 3 for j in range(4)}, False, cell_text(-5 * (2 ** 29 - 1), 0, 0)),
    # The constant: (2 (2^31 - 4) 3 + 3 (2^31 - 4)) / 4, every J_ii = 2^31 - 4 fitting.
    (BinaryIntMatrix, {(i, j): INT32_MAX - 3 for i in range(3) for j in range(i, 3)}, True,
     f"the constant {9 * (2 ** 31 - 4) // 4} is outside the 32-bit range {RANGE32}"),
])
def test_conversions_that_do_not_fit_name_the_cell(cls, table, ascending, text):
    n = 1 + max(j for _, j in table)
    m = build(cls, n, table)
    expected, constant = to_other_kind(BINARY[cls], n, table, ascending)
    with pytest.raises(OverflowError) as info:
        convert(m, ascending)
    assert str(info.value) == text
    assert_refusal_names_a_cell(info.value, expected, constant)
    assert cells(m) == {**dict.fromkeys(cells(m), 0), **table}  # the source is unchanged


@pytest.mark.parametrize("cls", [BinaryIntMatrix, IsingIntMatrix])
@pytest.mark.parametrize("ascending", [True, False])
def test_random_large_conversions_are_exact_or_refused(cls, ascending):
    binary = BINARY[cls]
    rng = random.Random(17 if binary else 23)
    large = [INT32_MIN, INT32_MIN + 4, -2 ** 30, -2 ** 29, -2 ** 28 - 4, -4, 0, 4, 2 ** 28, 2 ** 29 - 4, 2 ** 30,
             INT32_MAX - 3]
    outcomes = set()
    for _ in range(150):
        n = rng.randint(1, 4)
        table = {(i, j): rng.choice(large) for i in range(n) for j in range(i, n)}
        m = build(cls, n, table)
        expected, constant = to_other_kind(binary, n, table, ascending)
        if all(map(fits32, expected.values())) and fits32(constant):
            result, c = convert(m, ascending)
            assert cells(result) == expected and c == constant
            for x in points(binary, n):
                assert result.evaluate(image(binary, x, ascending)) + c == energy(binary, table, x)
            outcomes.add("exact")
        else:
            with pytest.raises(OverflowError) as info:
                convert(m, ascending)
            assert_refusal_names_a_cell(info.value, expected, constant)
            outcomes.add("refused")
    assert outcomes == {"exact", "refused"}


# ---- energies -----------------------------------------------------------------------------------

@pytest.mark.parametrize("cls", [BinaryIntMatrix, IsingIntMatrix])
def test_energies_beyond_32_bits_over_every_assignment(cls):
    binary = BINARY[cls]
    rng = random.Random(3)
    beyond = 0
    for n in (1, 2, 3, 4, 5):
        table = {(i, j): rng.choice([INT32_MIN, INT32_MAX, INT32_MIN + 1, 2 ** 30 + 7, -12345])
                 for i in range(n) for j in range(i, n)}
        m = build(cls, n, table)
        for x in points(binary, n):
            value = m.evaluate(list(x))
            assert value == energy(binary, table, x) and type(value) is int
            assert m.evaluate(np.array(x, dtype=np.int8)) == value
            beyond += not fits32(value)
    assert beyond > 0
    everything = build(cls, 4, {(i, j): INT32_MIN for i in range(4) for j in range(i, 4)})
    assert everything.evaluate([1, 1, 1, 1]) == 10 * INT32_MIN


# Values far from 0/1 and spins: row sums beyond 64 bits, and energies beyond.
M = INT32_MAX


@pytest.mark.parametrize("cls", [BinaryIntMatrix, IsingIntMatrix])
@pytest.mark.parametrize("table, x", [
    # Row 0 sums 3 M^2 (beyond 64 bits); rows 1 and 2 take it back: the energy is 5 + diagonal corrections.
    ({(0, 0): 5, (0, 1): M, (0, 2): M, (0, 3): M, (1, 2): -2, (1, 3): -1}, [1, M, M, M]),
    ({(0, 0): M, (1, 1): M, (0, 1): INT32_MIN}, [M, M]),
    ({(0, 0): M}, [M]),
    ({(0, 0): INT32_MIN, (0, 1): INT32_MIN}, [INT32_MIN, INT32_MIN]),
    ({(0, 0): 3, (0, 1): -7}, [-5, 9, 100]),
    # M 2^32 fits 64 bits; the Ising correction (2^16 - 1) M takes it beyond.
    ({(0, 0): M}, [2 ** 16]),
])
def test_energies_of_large_values_are_exact_or_refused(cls, table, x):
    binary = BINARY[cls]
    m = build(cls, 1 + max(j for _, j in table), table)
    exact = energy(binary, table, x)
    if INT64_MIN <= exact <= INT64_MAX:
        assert m.evaluate(x) == exact
        assert m.evaluate(np.array(x, dtype=np.int64)) == exact
    else:
        with pytest.raises(OverflowError, match=re.escape(
                f"the energy {exact} is outside the 64-bit range {RANGE64}")):
            m.evaluate(x)


# Values are taken exactly or refused, whatever form they come in: never cast
# to a narrower type (numpy's int8 would wrap 2^31 to 0 and 2^32 + 3 to 3).
@pytest.mark.parametrize("cls", [BinaryIntMatrix, IsingIntMatrix])
@pytest.mark.parametrize("x", [[2 ** 31], [2 ** 32 + 3], [-(2 ** 31) - 1], [2 ** 70], (0, 2 ** 31),
                               [np.int64(2 ** 31)], np.array([2 ** 31]), np.array([2 ** 63]), [0.5, 2 ** 31],
                               [0.5, 2.0 ** 31]])
def test_values_beyond_32_bits_are_refused(cls, x):
    m = build(cls, 2, {(0, 0): 1})
    with pytest.raises(OverflowError):
        m.evaluate(x)


# Every form of values, each value as it is (integer cells truncate a real
# value toward zero); a real matrix takes an int beyond 32 bits as a real.
@pytest.mark.parametrize("cls", [ostrel.BinaryMatrix, ostrel.IsingMatrix, BinaryIntMatrix, IsingIntMatrix])
def test_values_of_every_form_are_exact(cls):
    integer = cls in BINARY
    binary = cls in (ostrel.BinaryMatrix, BinaryIntMatrix)
    table = {(0, 0): 1, (0, 1): 2}
    m = build(cls, 2, table)
    for x, values in [
        ([3, 5], [3, 5]),
        ((np.int64(3), np.uint8(5)), [3, 5]),
        (np.array([3, 5], dtype=np.uint64), [3, 5]),
        (np.array([True, False]), [1, 0]),
        ([0.5, 3], [0, 3] if integer else [0.5, 3.0]),
        ([np.float32(0.5), 3], [0, 3] if integer else [0.5, 3.0]),
    ]:
        got = m.evaluate(x)
        assert got == energy(binary, table, values) and type(got) is (int if integer else float)
    if not integer:
        assert m.evaluate([2 ** 31, 1]) == energy(binary, table, [2.0 ** 31, 1.0])
    for x, error in [([[3, 5]], RuntimeError), (5, RuntimeError), ({0: 1}, TypeError), (["3", "5"], TypeError)]:
        with pytest.raises(error):
            m.evaluate(x)


# ---- polynomials ----------------------------------------------------------------------------------

@pytest.mark.parametrize("poly_cls, values", [(ostrel.BinaryIntPoly, (0, 1)), (ostrel.IsingIntPoly, (-1, 1))])
def test_extreme_coefficients_go_through_matrices_exactly(poly_cls, values):
    terms = {(0,): INT32_MAX, (1,): INT32_MIN, (0, 1): INT32_MIN, (0, 2): INT32_MAX, (1, 2): INT32_MAX, (): INT32_MIN}
    p = poly_cls(terms)
    for m, constant in (ostrel.convert_to_matrix(p), ostrel.convert_to_matrix(p, 3), p.to_Matrix()):
        assert constant == INT32_MIN
        assert cells(m) == {(0, 0): INT32_MAX, (0, 1): INT32_MIN, (0, 2): INT32_MAX, (1, 1): INT32_MIN,
                            (1, 2): INT32_MAX, (2, 2): 0}
        assert m.to_Poly() + constant == p
        for x in itertools.product(values, repeat=3):
            exact = sum(c * math.prod(x[i] for i in key) for key, c in terms.items())
            assert m.evaluate(list(x)) + constant == exact


# ---- arithmetic -------------------------------------------------------------------------------------

@pytest.mark.parametrize("cls", [BinaryIntMatrix, IsingIntMatrix])
@pytest.mark.parametrize("op, in_place, other, text", [
    (operator.add, operator.iadd, [1, 1, 1], cell_text(2 ** 31, 0, 1)),
    (operator.sub, operator.isub, [1, 1, 1], cell_text(-2 ** 31 - 1, 1, 1)),
    (operator.sub, operator.isub, [0, -INT32_MAX, 0], cell_text(2 ** 32 - 2, 0, 1)),
    (operator.mul, operator.imul, 2, cell_text(2 ** 32 - 2, 0, 1)),
    (operator.mul, operator.imul, 65536, cell_text(65536 * INT32_MAX, 0, 1)),
    # The cells before (1, 1) fit: in place they are undone before the refusal.
    (operator.mul, operator.imul, -1, cell_text(2 ** 31, 1, 1)),
])
def test_arithmetic_that_does_not_fit_names_the_cell(cls, op, in_place, other, text):
    m = cls(2, [1, INT32_MAX, INT32_MIN])
    operand = cls(2, other) if isinstance(other, list) else other
    forms = [lambda: op(m, operand), lambda: in_place(m, operand)]
    if isinstance(other, int):
        forms.append(lambda: op(operand, m))
    for form in forms:
        with pytest.raises(OverflowError) as info:
            form()
        assert str(info.value) == text
        assert cells(m) == {(0, 0): 1, (0, 1): INT32_MAX, (1, 1): INT32_MIN}


@pytest.mark.parametrize("cls", [BinaryIntMatrix, IsingIntMatrix])
def test_arithmetic_at_the_limits_is_exact(cls):
    m = cls(2, [1, INT32_MAX, INT32_MIN])
    assert cells(m + cls(2, [-1, INT32_MIN, INT32_MAX])) == {(0, 0): 0, (0, 1): -1, (1, 1): -1}
    assert cells(m - m) == dict.fromkeys(cells(m), 0)
    assert cells(cls(1, [INT32_MIN + 1]) * -1) == {(0, 0): INT32_MAX}
    # Of two sizes: the larger one's cells outside the smaller one take part exactly too.
    grown = cls(1, [INT32_MAX])
    alias = grown
    grown -= cls(2, [INT32_MAX, INT32_MIN + 1, INT32_MIN + 1])
    assert grown is alias and cells(grown) == {(0, 0): 0, (0, 1): INT32_MAX, (1, 1): INT32_MAX}
    with pytest.raises(OverflowError, match=re.escape(cell_text(2 ** 31, 1, 1))):
        cls(1) - cls(2, [0, 0, INT32_MIN])
    # In place over many cells: the cells before the one that does not fit are undone.
    large = cls(40, [3] * 820)
    large[25, 30] = 2 ** 30
    with pytest.raises(OverflowError, match=re.escape(cell_text(-3 * 2 ** 30, 25, 30))):
        large *= -3
    assert cells(large) == {**dict.fromkeys(cells(large), 3), (25, 30): 2 ** 30}
    # Integer floor division: the one quotient outside the range, -2^31 // -1, is an overflow naming
    # its cell; the target is unchanged.
    low = cls(2, [1, 2, INT32_MIN])
    for divide in (operator.floordiv, operator.ifloordiv):
        with pytest.raises(OverflowError, match=re.escape(cell_text(2 ** 31, 1, 1))):
            divide(low, -1)
    assert cells(low) == {(0, 0): 1, (0, 1): 2, (1, 1): INT32_MIN}


# ---- models' logical matrices ----------------------------------------------------------------------

@pytest.mark.parametrize("matrix_cls, poly_cls, model_cls", [
    (BinaryIntMatrix, ostrel.BinaryIntPoly, ostrel.BinaryIntQuadraticModel),
    (IsingIntMatrix, ostrel.IsingIntPoly, ostrel.IsingIntQuadraticModel),
])
def test_logical_model_matrix_adds_penalties_exactly_or_names_the_cell(matrix_cls, poly_cls, model_cls):
    """The penalties go into the cells of a matrix model exactly; a cell that leaves 32 bits is named."""
    objective = matrix_cls(2, [INT32_MAX, INT32_MIN, 7])
    fits = model_cls(objective, INT32_MIN, ostrel.constraint.penalty(poly_cls({(0,): -5, (0, 1): INT32_MAX, (): 1})))
    matrix, constant = fits.logical_model_matrix
    assert cells(matrix) == {(0, 0): INT32_MAX - 5, (0, 1): -1, (1, 1): 7} and constant == INT32_MIN + 1
    beyond = model_cls(objective, 0, ostrel.constraint.penalty(poly_cls({(1,): 3, (0, 1): -1})))
    with pytest.raises(OverflowError, match=re.escape(cell_text(INT32_MIN - 1, 0, 1))):
        beyond.logical_model_matrix
    assert cells(beyond.logical_matrix[0]) == cells(objective)  # the model's own matrix is unchanged

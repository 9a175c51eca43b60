"""Exactness of values as properties, checked against exact fractions: a
real matrix's energy at real or integer values, and a polynomial's value at
values whose products are long, are the exact sum of their terms rounded
once (an infinity only where that sum is beyond the range of doubles); an
integer one is the exact integer, refused only beyond 64 bits. Hypothesis
draws the cases with a fixed seed, so every run checks the same ones."""

import math
from fractions import Fraction

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import ostrel

def fixed(examples):
    """The same `examples` cases in every run, with no example database."""
    return settings(derandomize=True, database=None, deadline=None, max_examples=examples)

MATRICES = [ostrel.BinaryMatrix, ostrel.IsingMatrix]
INT_MATRICES = [ostrel.BinaryIntMatrix, ostrel.IsingIntMatrix]
REAL_POLYS = [ostrel.BinaryPoly, ostrel.IsingPoly]
INT_POLYS = [ostrel.BinaryIntPoly, ostrel.IsingIntPoly]
INT64 = (-(2**63), 2**63 - 1)


def rounded(q):
    """The exact number q rounded once to the nearest double (ties to even),
    an infinity beyond the range."""
    try:
        return float(q)
    except OverflowError:
        return math.inf if q > 0 else -math.inf


def same(got, want):
    """Equal as doubles, 0.0 and -0.0 alike."""
    assert got == want, (got, want)


def exact_energy(cells, x, ising):
    """sum of cells[i][j] x_i x_j over i <= j, and on spins (x_i - 1) J_ii."""
    n = len(cells)
    q = [Fraction(v) for v in x]
    total = Fraction(0)
    for i in range(n):
        for j in range(i, n):
            total += Fraction(cells[i][j]) * q[i] * q[j]
        if ising:
            total += (q[i] - 1) * Fraction(cells[i][i])
    return total


# Magnitudes across the whole range of doubles, so that products of a cell
# and two values overflow and underflow on the way while the sum need not.
def spread(least, most):
    return st.builds(lambda m, e: m * 2.0**e, st.floats(-1, 1), st.integers(least, most))


REALS = st.one_of(
    st.floats(allow_nan=False, allow_infinity=False),
    spread(-1074, 1023),
    st.sampled_from([0.0, 1.0, -1.0, 0.5, 1e300, -1e300, 1.7e308, 5e-324, 2.0**-1022]),
)
# Values of variables: reals of any size, whole numbers past 2^31 and below
# it, and bits and spins.
VALUES = st.one_of(
    REALS,
    st.integers(-(2**40), 2**40).map(float),
    st.integers(-(2**31), 2**31).map(float),
    st.sampled_from([0.0, 1.0, -1.0]),
)


@st.composite
def matrices(draw, cells, values):
    n = draw(st.integers(1, 4))
    rows = [[draw(cells) if j >= i else 0 for j in range(n)] for i in range(n)]
    # Cells of one magnitude with both signs, which cancel.
    if draw(st.booleans()):
        g = draw(cells)
        for i in range(n):
            for j in range(i, n):
                rows[i][j] = draw(st.sampled_from([g, -g, rows[i][j]]))
    return rows, [draw(values) for _ in range(n)]


@pytest.mark.parametrize("matrix", MATRICES, ids=["binary", "ising"])
@fixed(300)
@given(case=matrices(REALS, VALUES))
def test_real_matrix_energy_is_the_exact_sum_rounded_once(matrix, case):
    rows, x = case
    got = matrix(rows).evaluate(x)
    same(got, rounded(exact_energy(rows, x, matrix is ostrel.IsingMatrix)))


@st.composite
def near_the_edges(draw):
    """A matrix of size 2 whose products of a cell and two values lie near
    where their parts as doubles stop being exact (the least subnormal, the
    greatest double and the margins the sum keeps below and above them)."""
    rows, x = [[0.0, 0.0], [0, 0.0]], [1.0, 1.0]
    target = draw(st.sampled_from([-1074, -968, -912, 1020, 1023])) + draw(st.integers(-6, 6))
    # x_0 x_0 Q_00 near 2^target, x_0 x_1 Q_01 and x_1 x_1 Q_11 of any size.
    e = draw(st.integers(max(-400, -((1023 - target) // 2)), min(400, (target + 1074) // 2)))
    x[0] = math.ldexp(draw(st.floats(1, 2, exclude_max=True)), e)
    rows[0][0] = math.ldexp(draw(st.floats(-2, 2, exclude_min=True, exclude_max=True)), target - 2 * e)
    x[1] = draw(REALS)
    rows[0][1], rows[1][1] = draw(REALS), draw(REALS)
    return rows, x


@pytest.mark.parametrize("matrix", MATRICES, ids=["binary", "ising"])
@fixed(200)
@given(case=near_the_edges())
def test_real_matrix_energy_near_the_edges_of_exact_parts(matrix, case):
    rows, x = case
    same(matrix(rows).evaluate(x), rounded(exact_energy(rows, x, matrix is ostrel.IsingMatrix)))


@pytest.mark.parametrize("matrix", INT_MATRICES, ids=["binary", "ising"])
@fixed(150)
@given(case=matrices(st.integers(-(2**31), 2**31 - 1), st.integers(-(2**31), 2**31 - 1)))
def test_integer_matrix_energy_is_the_exact_integer(matrix, case):
    rows, x = case
    want = exact_energy(rows, x, matrix is ostrel.IsingIntMatrix)
    assert want.denominator == 1
    m = matrix(rows)
    if INT64[0] <= want <= INT64[1]:
        assert m.evaluate(x) == want
    else:
        with pytest.raises(OverflowError):
            m.evaluate(x)


# Cases the properties found, and the energies of products out of the range
# of doubles that were NaN: each the exact sum rounded once.
MATRIX_CASES = [
    (ostrel.BinaryMatrix, [[0, 1e300], [0, -1e300]], [100000.5, 100000.5], 0.0),
    (ostrel.BinaryMatrix, [[0, 1e300], [0, -1e300]], [100000.0, 100000.0], 0.0),
    (ostrel.IsingMatrix, [[1.7e308, 0], [0, -1.7e308]], [1.5, 1.5], 0.0),
    (ostrel.BinaryMatrix, [[1e290]], [1e10], math.inf),
    (ostrel.BinaryMatrix, [[-1e290]], [1e10], -math.inf),
    (ostrel.BinaryMatrix, [[1e308, 1e308], [0, -1e308]], [2.5, -3.5], -math.inf),
    # Products below the least subnormal that add up to it, or to half of
    # it (a tie, rounded to the even 0).
    (ostrel.BinaryMatrix, [[2.0**-1000]], [2.0**-37.5, 0], 2.0**-1074),
    (ostrel.BinaryMatrix, [[2.0**-1000, 0], [0, 2.0**-1000]], [2.0**-37.5, 2.0**-37.5], 2.0**-1074),
    (ostrel.BinaryMatrix, [[2.0**-1000, 0], [0, 2.0**-1000]], [2.0**-38, 2.0**-38], 0.0),
    (ostrel.BinaryMatrix, [[2.0**-1000, 0], [0, 2.0**-1000]], [2.0**-38, 2.0**-37.9], 2.0**-1074),
]


@pytest.mark.parametrize("matrix, rows, x, want", MATRIX_CASES)
def test_real_matrix_energies_out_of_the_range_of_products(matrix, rows, x, want):
    same(matrix(rows).evaluate(x), want)
    same(want, rounded(exact_energy(rows, x, matrix is ostrel.IsingMatrix)))


def exact_value(terms, values):
    return sum(Fraction(c) * math.prod(values[i] for i in key) for key, c in terms.items())


VALUE = st.one_of(st.integers(-(2**31), 2**31 - 1), st.integers(-4, 4), st.sampled_from([2, 3, -3]))


@st.composite
def long_products(draw, coefficients, fits=lambda c: True):
    """A polynomial of up to four terms, one a product of many variables
    (up to thousands, so that the product takes many words), at 32-bit
    values none 0 in the long term (which would make it 0 at once): a few
    values drawn, repeated over the variables."""
    n = draw(st.integers(40, 3000))
    base = draw(st.lists(VALUE.filter(lambda v: v != 0), min_size=1, max_size=12))
    values = [base[i % len(base)] for i in range(n)]
    terms = {tuple(range(n)): draw(coefficients)}
    for _ in range(draw(st.integers(0, 3))):
        key = tuple(sorted(set(draw(st.lists(st.integers(0, n - 1), min_size=1, max_size=6)))))
        terms[key] = draw(coefficients)
    head = tuple(range(n - 1))
    cancel = terms.get(head, 0) - terms[tuple(range(n))] * values[n - 1]
    if fits(cancel) and draw(st.booleans()):
        terms[head] = cancel
    return terms, values


@pytest.mark.parametrize("poly", REAL_POLYS, ids=["binary", "ising"])
@fixed(60)
@given(case=long_products(st.sampled_from([1.0, -1.0, 0.5, 3.25, 1e-9, -1e300, 0.1])))
def test_real_value_of_long_products_is_the_exact_sum_rounded_once(poly, case):
    terms, values = case
    p = poly(terms)
    want = rounded(exact_value(terms, values))
    same(p.decode(values), want)
    same(ostrel.replace_all(p, values), want)
    same(p.decode(lambda i: values[i]), want)
    # Substitution: each term's coefficient times its product, rounded once.
    longest = {tuple(range(len(values))): terms[tuple(range(len(values)))]}
    same(poly(longest).decode(dict(enumerate(values)), None), rounded(exact_value(longest, values)))


@pytest.mark.parametrize("poly", INT_POLYS, ids=["binary", "ising"])
@fixed(60)
@given(case=long_products(st.integers(-(2**31), 2**31 - 1).filter(lambda c: c != 0), lambda c: -(2**31) <= c < 2**31))
def test_integer_value_of_long_products_is_the_exact_integer(poly, case):
    terms, values = case
    p = poly(terms)
    want = exact_value(terms, values)
    for value in (lambda: p.decode(values), lambda: ostrel.replace_all(p, dict(enumerate(values)))):
        if INT64[0] <= want <= INT64[1]:
            assert value() == want
        else:
            with pytest.raises(OverflowError):
                value()

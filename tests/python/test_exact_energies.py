"""Values and energies of real polynomials and matrices are the exact sums of
their terms rounded once, on bits and on spins: cancelling magnitudes from 1
to 1e300 in any order, compared with math.fsum (which rounds the exact sum
once too)."""

import math
import random
from fractions import Fraction

import pytest

import ostrel

KINDS = [(ostrel.BinaryPoly, ostrel.BinaryMatrix, 0), (ostrel.IsingPoly, ostrel.IsingMatrix, -1)]
MAGNITUDES = [1.0, 1e10, 1e16, 1e20, 1e100, 1e300]


def term_values(p, x):
    """The terms' values of p at x, as doubles (each a product of +-1s and 0s
    with the coefficient, so exact)."""
    values = []
    for key, c in p.asdict().items():
        for i in key:
            c *= x[i]
        values.append(c)
    return values


@pytest.mark.parametrize("poly, matrix, low", KINDS, ids=["binary", "ising"])
@pytest.mark.parametrize("g", MAGNITUDES)
def test_cancelling_magnitudes(poly, matrix, low, g):
    v = ostrel.gen_symbols(poly, 4)
    ones = [1, 1, 1, 1]
    # The magnitudes cancel wherever they stand in the term order.
    for p in (1.0 * v[0] + g * v[1] - g * v[2] + 0.5,
              g * v[0] + 1.0 * v[1] - g * v[2] + 0.5,
              -g * v[0] * v[1] + 0.25 * v[2] + g * v[3] - 0.125):
        exact = math.fsum(term_values(p, ones))
        assert p.decode(ones) == exact
        assert p.decode(dict(enumerate(ones))) == exact
        assert p.decode(lambda i: 1) == exact
        assert ostrel.replace_all(p, ones) == exact
    # A matrix's diagonal 1, g, -g at all ones, and in the other order.
    for cells in ([1.0, g, -g], [g, 1.0, -g], [g, -g, 1.0]):
        m = matrix([[cells[0], 0, 0], [0, cells[1], 0], [0, 0, cells[2]]])
        assert m.evaluate([1, 1, 1]) == 1.0
        assert m.evaluate([1.0, 1.0, 1.0]) == 1.0
    # On spins a state of -1s: the linear terms change sign.
    p = 1.0 * v[0] + g * v[1] - g * v[2] + 0.5
    x = [low, low, low, 1]
    assert p.decode(x) == math.fsum(term_values(p, x))


@pytest.mark.parametrize("poly, matrix, low", KINDS, ids=["binary", "ising"])
def test_random_cancelling_sums_match_fsum(poly, matrix, low):
    rng = random.Random(75)
    n = 12
    v = ostrel.gen_symbols(poly, n)
    for _ in range(200):
        p = poly()
        cells = [[0.0] * n for _ in range(n)]
        for _ in range(10):
            i, j = sorted(rng.sample(range(n), 2))
            c = rng.choice([-1, 1]) * rng.uniform(1, 10) * 10.0 ** rng.randint(-300, 300)
            # Each large coefficient goes in twice, with both signs, on
            # different monomials.
            p += c * v[i] * v[j] - c * v[j]
            cells[i][j] += c
            cells[j][j] -= c
        p += rng.uniform(-1, 1) * v[0]
        x = [rng.choice([low, 1]) for _ in range(n)]
        assert p.decode(x) == math.fsum(term_values(p, x))
        m = matrix(cells)
        # The diagonal counts x_i on both kinds (x_i^2 on bits, J_ii s_i on spins).
        expected = math.fsum(cells[i][j] * (x[i] * x[j] if i != j else x[i]) for i in range(n) for j in range(i, n))
        assert m.evaluate(x) == expected


def test_an_exact_value_beyond_the_range_is_infinite_but_partial_sums_are_not():
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    m = 1.7e308
    assert (m * x[0] + m * x[1] - m * x[2]).decode([1, 1, 1]) == m
    assert (m * x[0] + m * x[1]).decode([1, 1]) == math.inf
    assert ostrel.BinaryMatrix([[m, 0, 0], [0, m, 0], [0, 0, -m]]).evaluate([1, 1, 1]) == m


def test_a_callable_is_asked_once_for_every_variable_of_every_term():
    # The errors of the first pass's additions (1.00001 and that of 1 +
    # 1e-5) do not sum exactly, so the exact pass runs; it reads the values
    # the first pass asked for.
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    p = 1.0 * x[0] + 1e300 * x[1] * x[2] + 1e-5 * x[1] - 1e300 * x[2]
    calls = []
    assert p.decode(lambda i: calls.append(i) or 1) == math.fsum([1.0, 1e-5])
    assert sorted(calls) == [0, 1, 1, 2, 2]


M = 2**31 - 1


def exact_value(terms, values):
    """The exact value of the terms {key: coefficient} at the values."""
    return sum(Fraction(c) * math.prod(values[i] for i in key) for key, c in terms.items())


# Values of variables whose products leave 32 bits, 64 bits, and cancel
# there: every term's product is exact, and the value is the exact sum
# rounded once.
LARGE_VALUES = [
    ({(0, 1): 0.5}, [46341, 46341]),  # 2147488281 / 2, where a 32-bit product was refused
    ({(0, 1, 2): 0.5, (0,): 1.0}, [2000, 2000, 2000]),
    ({(0, 1, 2, 3): 1.0, (0, 1, 2): -3.5, (): 0.25}, [M, -M - 1, M, 7]),  # a product of 124 bits
    ({(0, 1, 2, 3): 1.0, (4, 5, 6, 7): -1.0, (0,): 1e-3}, [M] * 8),  # products of 2^124 that cancel
    ({tuple(range(8)): 0.5, (0,): -1.5}, [-M - 1] * 8),  # 2^247 and 1.5 2^31
]


@pytest.mark.parametrize("poly", [ostrel.BinaryPoly, ostrel.IsingPoly], ids=["binary", "ising"])
@pytest.mark.parametrize("terms, values", LARGE_VALUES)
def test_values_beyond_32_bits_are_multiplied_exactly(poly, terms, values):
    p = poly(terms)
    want = float(exact_value(terms, values))
    as_dict = dict(enumerate(values))
    array = getattr(ostrel, poly.__name__ + "Array")([p, p])
    assert p.decode(values) == want
    assert p.decode(as_dict) == want
    assert p.decode(lambda i: values[i]) == want
    assert p.replace_all(values) == want
    assert ostrel.replace_all(p, values) == want
    assert ostrel.replace_all(p, as_dict) == want
    assert ostrel.replace_all(p, lambda i: values[i]) == want
    assert list(ostrel.decode_solution(array, values)) == [want, want]
    # Substitution: each term's coefficient times its values' product,
    # rounded once.
    for key, c in terms.items():
        term = poly({key: c})
        assert term.decode(as_dict, None) == float(exact_value({key: c}, values))
        if key:
            rest = term.replace({i: values[i] for i in key[1:]})
            assert rest.asdict() == {key[:1]: float(Fraction(c) * math.prod(values[i] for i in key[1:]))}


# decode at small values is above (test_a_callable_is_asked_once...).
CALLABLE_CASES = [(form, values) for form in ["decode", "replace_all", "is_satisfied", "check_constraints"]
                  for values in ([2, 3, 5], [M, M, M]) if values[0] == M or form not in ("decode", "replace_all")]


@pytest.mark.parametrize("poly", [ostrel.BinaryPoly, ostrel.IsingPoly], ids=["binary", "ising"])
@pytest.mark.parametrize("form, values", CALLABLE_CASES, ids=[f"{f}-{v[0]}" for f, v in CALLABLE_CASES])
def test_a_callable_is_asked_once_per_occurrence_at_any_values(poly, form, values):
    """Values other than bits and spins take the exact pass, and products
    beyond 64 bits a third one: each reads the values the first asked for,
    in every form that takes a callable."""
    x = ostrel.gen_symbols(poly, 3)
    terms = {(0, 1): 1.0, (0,): 1.0, (0, 1, 2): 0.5}
    if form == "check_constraints":
        del terms[(0, 1, 2)]  # a model reduces a cubic row to a quadratic one
    p = poly(terms)
    want = float(exact_value(terms, values))
    calls = []

    def value(i):
        calls.append(i)
        return values[i]

    if form == "decode":
        assert p.decode(value) == want
    elif form == "replace_all":
        assert ostrel.replace_all(p, value) == want
    elif form == "is_satisfied":
        ostrel.constraint.penalty(p, eq=want).is_satisfied(value)
    else:
        model = getattr(ostrel, poly.__name__.replace("Poly", "QuadraticModel"))(x[0], ostrel.constraint.penalty(p))
        model.check_constraints(value)
    assert sorted(calls) == sorted(i for key in terms for i in key)

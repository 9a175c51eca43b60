import itertools
import random

import pytest

import ostrel

KINDS = [
    ("BinaryPoly", "BinaryMatrix", float, (0, 1)),
    ("BinaryIntPoly", "BinaryIntMatrix", int, (0, 1)),
    ("IsingPoly", "IsingMatrix", float, (-1, 1)),
    ("IsingIntPoly", "IsingIntMatrix", int, (-1, 1)),
]


def poly_class(name):
    return getattr(ostrel, name)


def random_quadratic(rng, coef_type, n, terms):
    d = {}
    for _ in range(terms):
        key = tuple(sorted(set(rng.randrange(n) for _ in range(rng.randint(0, 2)))))
        value = rng.randint(-9, 9)
        d[key] = d.get(key, 0) + (value / 4 if coef_type is float else value)
    return d


@pytest.mark.parametrize("poly_name, matrix_name, coef_type, values", KINDS)
def test_round_trip_and_energies(poly_name, matrix_name, coef_type, values):
    P = poly_class(poly_name)
    M = getattr(ostrel, matrix_name)
    rng = random.Random(5)
    for _ in range(20):
        p = P(random_quadratic(rng, coef_type, 5, 10))
        m, constant = ostrel.convert_to_matrix(p)
        assert type(m) is M and type(constant) is coef_type
        assert m.size() == p.max_index() + 1
        assert constant == p.constant()
        back = m.to_Poly()
        assert type(back) is P
        assert back + constant == p
        assert p.to_Matrix()[0] == m
        for x in itertools.product(values, repeat=m.size()):
            assert m.evaluate(list(x)) + constant == pytest.approx(p.decode(list(x)))


@pytest.mark.parametrize("poly_name, matrix_name, coef_type, values", KINDS)
def test_sizes_and_refusals(poly_name, matrix_name, coef_type, values):
    P = poly_class(poly_name)
    M = getattr(ostrel, matrix_name)
    p = P({(0, 1): 2, (1,): -1, (): 3})
    m, c = ostrel.convert_to_matrix(p)
    assert m == [[0, 2], [0, -1]] and c == 3 and type(c) is coef_type

    m5, _ = ostrel.convert_to_matrix(p, 5)
    assert m5.size() == 5 and m5 == [[0, 2, 0, 0, 0], [0, -1, 0, 0, 0]] + [[0] * 5] * 3
    m1, five = ostrel.convert_to_matrix(P({(): 5}))
    assert m1 == M(1) and five == 5
    m0, five = ostrel.convert_to_matrix(P({(): 5}), 0)
    assert m0.size() == 0 and five == 5
    assert ostrel.convert_to_matrix(P())[0] == M(1)

    with pytest.raises(ValueError, match="^argument poly must be quadratic equation$"):
        ostrel.convert_to_matrix(p + P({(0, 1, 2): 1}), 10)
    with pytest.raises(IndexError):  # variable 1 has no cell in a 1 x 1 matrix
        ostrel.convert_to_matrix(p, 1)
    for size in (None, -1, 2.0):
        with pytest.raises(TypeError):
            ostrel.convert_to_matrix(p, size)


def test_to_poly_of_the_documented_example():
    P = poly_class("BinaryPoly")
    m = ostrel.BinaryMatrix(3)
    m[0, 1] = 1
    m[0, 2] = 2
    m[1, 2] = 3
    m[2, 2] = 1e-11  # within the tolerance: no term
    assert m.to_Poly() == P({(0, 1): 1.0, (0, 2): 2.0, (1, 2): 3.0})

    # Round trip: the size follows the largest variable still present.
    m[1, 2] = 0
    m[0, 2] = 0
    assert ostrel.convert_to_matrix(m.to_Poly())[0].size() == 2


def test_ising_matrix_from_polynomial():
    P = poly_class("IsingPoly")
    m, c = ostrel.convert_to_matrix(P({(0,): 0.5, (0, 2): 1.0}))
    assert type(m) is ostrel.IsingMatrix
    assert m == [[0.5, 0, 1], [0, 0, 0], [0, 0, 0]] and c == 0.0

"""A polynomial on the left of an array operator works element by element."""
import operator

import numpy as np
import pytest

import ostrel


@pytest.mark.parametrize("op", [operator.add, operator.sub, operator.mul])
def test_polynomial_left_operand_gives_elementwise_array(op):
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    p = ostrel.BinaryPoly(1) + q[0]
    r = op(p, q)
    assert isinstance(r, ostrel.BinaryPolyArray)
    assert tuple(r.shape) == (3,)
    for i in range(3):
        assert r[i] == op(p, q[i])


def test_polynomial_compared_with_array_is_elementwise():
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
    r = q[0] == q
    assert isinstance(r, np.ndarray)
    assert r.tolist() == [True, False]

"""One rule for the integers given to the objects of the integer kinds: a
Python or NumPy integer (a coefficient, factor, divisor, constant or
multiplier of a polynomial, array, matrix, constraint, constraint term or
list, model, or the constant of Solver.solve) is taken exactly when it fits
32 bits and refused with OverflowError naming it otherwise. It never turns
the result real (where it would be rounded), and a float still does.

Every operation runs on a table of operands against its exact value over
Python ints: a result that fits is the exact integer object, one that does
not is refused."""
import operator
import re

import numpy as np
import pytest

import ostrel
from ostrel.constraint import equal_to

LO, HI = -(2**31), 2**31 - 1
FITTING = [HI, LO, 5, -7, np.int64(-7), np.int32(LO), np.uint16(60000), True, np.True_]
WIDE = [2**31, LO - 1, 2**53 + 1, -(10**30), np.int64(2**53 + 1), np.uint64(2**63), np.int64(-(2**40))]
NAMES = ("BinaryInt", "IsingInt")


def beyond(v):
    return "^" + re.escape(f"the integer {int(v)} is outside the 32-bit range [-2147483648, 2147483647]") + "$"


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def fits(*values):
    return all(LO <= v <= HI for v in values)


class Kind:
    def __init__(self, name):
        self.P = getattr(ostrel, name + "Poly")
        self.A = getattr(ostrel, name + "PolyArray")
        self.M = getattr(ostrel, name + "Matrix")
        self.Term = getattr(ostrel, name + "ConstraintTerm")
        self.List = getattr(ostrel, name + "Constraints")
        self.Model = getattr(ostrel, name + "QuadraticModel")
        self.x = ostrel.gen_symbols(self.P, 2)

    def constraint(self):
        return equal_to(self.x[0] + self.x[1], 1)


@pytest.fixture(params=NAMES)
def k(request):
    return Kind(request.param)


def cells(m):
    n = m.size()
    return [m[i, j] for i in range(n) for j in range(i, n)]


def assign(target, key, v):
    target[key] = v
    return target


# Each row: (label, build(k) -> the object, f(object, v) -> the result,
# read(result) -> its numbers, reference(v) -> their exact values).
def poly_rows():
    p = lambda k: k.P({(0,): 1})
    d = lambda k: k.P({(0,): HI, (): -3})
    terms = lambda r: r.asdict()
    return [
        ("p * v", p, lambda p, v: p * v, terms, lambda v: {(0,): v}),
        ("v * p", p, lambda p, v: v * p, terms, lambda v: {(0,): v}),
        ("p + v", p, lambda p, v: p + v, terms, lambda v: {(0,): 1, (): v}),
        ("v + p", p, lambda p, v: v + p, terms, lambda v: {(0,): 1, (): v}),
        ("p - v", p, lambda p, v: p - v, terms, lambda v: {(0,): 1, (): -v}),
        ("v - p", p, lambda p, v: v - p, terms, lambda v: {(0,): -1, (): v}),
        ("p += v", p, operator.iadd, terms, lambda v: {(0,): 1, (): v}),
        ("p *= v", p, operator.imul, terms, lambda v: {(0,): v}),
        ("p // v", d, lambda p, v: p // v, terms, lambda v: {(0,): trunc_div(HI, v), (): trunc_div(-3, v)}),
        ("p //= v", d, operator.ifloordiv, terms,
         lambda v: {(0,): trunc_div(HI, v), (): trunc_div(-3, v)}),
        ("p + {0: v}", p, lambda p, v: p + {(0,): v}, terms, lambda v: {(0,): 1 + v}),
        ("p * {(): v}", p, lambda p, v: p * {(): v}, terms, lambda v: {(0,): v}),
        ("p + (1, v)", p, lambda p, v: p + (1, v), terms, lambda v: {(0,): 1, (1,): v}),
    ]


def leaf(v):
    """v as an element of a list of polynomials: a Python bool is none (a
    NumPy bool is), so it goes in as its int."""
    return int(v) if type(v) is bool else v


def array_rows():
    a = lambda k: k.A([k.P({(0,): 1}), k.P(-3)])
    elements = lambda r: [e.asdict() for e in r.tolist()]
    quotients = lambda v: [{(0,): trunc_div(1, v)}, {(): trunc_div(-3, v)}]
    return [
        ("a * v", a, lambda a, v: a * v, elements, lambda v: [{(0,): v}, {(): -3 * v}]),
        ("v * a", a, lambda a, v: v * a, elements, lambda v: [{(0,): v}, {(): -3 * v}]),
        ("a + v", a, lambda a, v: a + v, elements, lambda v: [{(0,): 1, (): v}, {(): v - 3}]),
        ("a *= v", a, operator.imul, elements, lambda v: [{(0,): v}, {(): -3 * v}]),
        ("a // v", a, lambda a, v: a // v, elements, quotients),
        # / by an int is //.
        ("a / v", a, lambda a, v: a / v, elements, quotients),
        ("a /= v", a, operator.itruediv, elements, quotients),
        ("a[:] / v", a, lambda a, v: a[:] / v, elements, quotients),
        ("a / [v, 1]", a, lambda a, v: a / [v, 1], elements, lambda v: [{(0,): trunc_div(1, v)}, {(): -3}]),
        ("a // [[v]]", a, lambda a, v: a // [[v]], lambda r: elements(r[0]), quotients),
        # The elements of lists that become arrays.
        ("A([v, -3])", a, lambda a, v: type(a)([leaf(v), -3]), elements, lambda v: [{(): v}, {(): -3}]),
        ("a + [v, 0]", a, lambda a, v: a + [leaf(v), 0], elements, lambda v: [{(0,): 1, (): v}, {(): -3}]),
        ("[[v], [0]] * a", a, lambda a, v: [[leaf(v)], [0]] * a, lambda r: elements(r[0]),
         lambda v: [{(0,): v}, {(): -3 * v}]),
        ("a[:] = [v, 0]", a, lambda a, v: assign(a, slice(None), [leaf(v), 0]), elements, lambda v: [{(): v}, {}]),
        ("einsum(a, [v, 1])", a, lambda a, v: ostrel.einsum("i,i->i", a, [leaf(v), 1]), elements,
         lambda v: [{(0,): v}, {(): -3}]),
        ("a.fill(v)", a, lambda a, v: (a.fill(v), a)[1], elements, lambda v: [{(): v}, {(): v}]),
        ("a[1] = v", a, lambda a, v: assign(a, 1, v), elements, lambda v: [{(0,): 1}, {(): v}]),
    ]


def matrix_rows():
    m = lambda k: k.M(2, [1, -3, 2])
    return [
        ("m * v", m, lambda m, v: m * v, cells, lambda v: [v, -3 * v, 2 * v]),
        ("v * m", m, lambda m, v: v * m, cells, lambda v: [v, -3 * v, 2 * v]),
        ("m *= v", m, operator.imul, cells, lambda v: [v, -3 * v, 2 * v]),
        ("m // v", m, lambda m, v: m // v, cells, lambda v: [trunc_div(c, v) for c in (1, -3, 2)]),
        ("m[0, 1] = v", m, lambda m, v: assign(m, (0, 1), v), cells, lambda v: [1, v, 2]),
        ("M(2, [v, 0, 1])", m, lambda m, v: type(m)(2, [v, 0, 1]), cells, lambda v: [v, 0, 1]),
        ("M([[v, 1], [0, 2]])", m, lambda m, v: type(m)([[v, 1], [0, 2]]), cells, lambda v: [v, 1, 2]),
    ]


def constraint_rows():
    c = lambda k: k.constraint()
    t = lambda k: k.constraint() * 3
    lst = lambda k: k.constraint() * 3 + k.constraint() * -2
    factor = lambda r: r[1]
    factors = lambda r: [u[1] for u in r]
    return [
        ("c * v", c, lambda c, v: c * v, factor, lambda v: v),
        ("v * c", c, lambda c, v: v * c, factor, lambda v: v),
        ("t * v", t, lambda t, v: t * v, factor, lambda v: 3 * v),
        ("t *= v", t, operator.imul, factor, lambda v: 3 * v),
        ("t // v", t, lambda t, v: t // v, factor, lambda v: trunc_div(3, v)),
        ("t[1] = v", t, lambda t, v: assign(t, 1, v), factor, lambda v: v),
        ("Term(c, v)", c, lambda c, v: type(c * 1)(c, v), factor, lambda v: v),
        ("list * v", lst, lambda l, v: l * v, factors, lambda v: [3 * v, -2 * v]),
        ("list *= v", lst, operator.imul, factors, lambda v: [3 * v, -2 * v]),
        ("list // v", lst, lambda l, v: l // v, factors, lambda v: [trunc_div(3, v), trunc_div(-2, v)]),
    ]


def model_rows():
    matrix = lambda k: (k.Model, k.M(1, [2]))
    constant = lambda model: model.input_matrix[1]
    return [("Model(matrix, v)", matrix, lambda o, v: o[0](o[1], v), constant, lambda v: v)]


ROWS = poly_rows() + array_rows() + matrix_rows() + constraint_rows() + model_rows()


def numbers_of(x):
    """Every number a reference or a result holds, flattened."""
    if isinstance(x, dict):
        return list(x.values())
    if isinstance(x, list):
        return [n for item in x for n in numbers_of(item)]
    return [x]


@pytest.mark.parametrize("row", ROWS, ids=[r[0] for r in ROWS])
@pytest.mark.parametrize("v", FITTING, ids=repr)
def test_integers_within_32_bits_are_exact(k, row, v):
    _, build, f, read, reference = row
    obj = build(k)
    want = reference(int(v))
    want = {m: c for m, c in want.items() if c} if isinstance(want, dict) else want
    if isinstance(want, list):
        want = [{m: c for m, c in w.items() if c} if isinstance(w, dict) else w for w in want]
    if not fits(*numbers_of(want)):
        with pytest.raises(OverflowError):
            f(obj, v)
        return
    result = f(obj, v)
    assert "Int" in type(result).__name__  # an object of an integer kind, never a real one
    got = read(result)
    assert got == want
    assert all(type(n) is int for n in numbers_of(got))


@pytest.mark.parametrize("row", ROWS, ids=[r[0] for r in ROWS])
@pytest.mark.parametrize("v", WIDE, ids=repr)
def test_integers_beyond_32_bits_are_refused(k, row, v):
    _, build, f, _, _ = row
    with pytest.raises(OverflowError, match=beyond(v)):
        f(build(k), v)


def test_integers_that_used_to_turn_real_and_round():
    q = ostrel.gen_symbols(ostrel.BinaryIntPoly, 2)
    c = equal_to(q[0] + q[1], 1)
    with pytest.raises(OverflowError, match=beyond(2**53 + 1)):
        q[0] + (2**53 + 1) * c
    model = q[0] + (2**30 - 1) * c
    assert type(model) is ostrel.BinaryIntQuadraticModel
    m = 2**30 - 1  # (q0 + q1 - 1)^2 = 1 - q0 - q1 + 2 q0 q1 on bits
    assert model.logical_model_poly.asdict() == {(0,): 1 - m, (1,): -m, (0, 1): 2 * m, (): m}
    with pytest.raises(OverflowError, match=beyond(2**53 + 1)):
        ostrel.BinaryIntMatrix(1, [3]) * (2**53 + 1)
    with pytest.raises(OverflowError, match=beyond(2**53 + 1)):
        q[0] * np.int64(2**53 + 1)
    with pytest.raises(OverflowError, match=beyond(2**31)):
        q[0] * 2**31


@pytest.mark.parametrize("name", NAMES)
def test_solver_constant_beyond_32_bits_is_refused(name):
    # Refused while the arguments are read, before the client is asked.
    solver = ostrel.Solver(ostrel.client.QuorvelClient(url="http://127.0.0.1:9"))
    matrix = getattr(ostrel, name + "Matrix")(1, [1])
    for v in (2**40, np.int64(-(2**40))):
        with pytest.raises(OverflowError, match=beyond(v)):
            solver.solve(matrix, v)


# Floats (and real objects) still make the result real; a NumPy float is no
# integer, so it is never truncated to one.
@pytest.mark.parametrize("name", NAMES)
def test_floats_still_turn_the_result_real(name):
    k = Kind(name)
    real = name.replace("Int", "")
    p = k.P({(0,): 3})
    for x in (0.5, np.float32(0.5), np.float64(0.5)):
        assert type(p * x) is getattr(ostrel, real + "Poly") and (p * x).asdict() == {(0,): 1.5}
        assert type(k.M(1, [3]) * x) is getattr(ostrel, real + "Matrix")
        assert type(k.constraint() * x) is getattr(ostrel, real + "ConstraintTerm")
    assert type(p * getattr(ostrel, real + "Poly")(2)) is getattr(ostrel, real + "Poly")
    with pytest.raises(TypeError):
        p // np.float32(2.0)


# The bounds of the constraint functions, on polynomials and on arrays.
@pytest.mark.parametrize("name", NAMES)
def test_constraint_bounds_are_exact_or_refused(name):
    k = Kind(name)
    p = k.x[0] + k.x[1]
    a = k.A([k.x[0], k.x[1]])
    makes = [
        lambda x, v: ostrel.constraint.equal_to(x, v),
        lambda x, v: ostrel.constraint.less_equal(x, v),
        lambda x, v: ostrel.constraint.greater_equal(x, v),
        lambda x, v: ostrel.constraint.clamp(x, 0, v),
        lambda x, v: ostrel.constraint.penalty(x, le=v),
    ]
    for make in makes:
        for x in (p, a):
            c = make(x, np.int64(1))
            assert type(c).__name__ == name + "Constraint" and c.is_satisfied([1, 0])
            for v in WIDE:
                with pytest.raises(OverflowError, match=beyond(v)):
                    make(x, v)

"""Operators of the four polynomial classes, checked by value.

A binary polynomial is determined by its values on all 0/1 assignments and an
Ising polynomial by its values on all +-1 assignments, so every result is
checked against the operator applied to the operands' values, for every
assignment of three variables. Besides the value, each row checks the result's
class and whether the result is the left operand itself.
"""
import itertools
import operator
from fractions import Fraction

import pytest

import ostrel
from interrupt_support import CAUGHT_BOTH_WAYS, ENDED_EARLY, interrupt_twice

BEYOND_32_BITS = r"^the integer -?\d+ is outside the 32-bit range \[-2147483648, 2147483647\]$"


class Kind:
    def __init__(self, cls, real, other, binary):
        self.P, self.R, self.Q = cls, real, other
        self.binary = binary
        self.integer = cls is not real
        self.values = (0, 1) if binary else (-1, 1)
        self.default_symbol = "q" if binary else "s"

    def __repr__(self):
        return self.P.__name__


KINDS = [
    Kind(ostrel.BinaryPoly, ostrel.BinaryPoly, ostrel.BinaryIntPoly, True),
    Kind(ostrel.BinaryIntPoly, ostrel.BinaryPoly, ostrel.BinaryPoly, True),
    Kind(ostrel.IsingPoly, ostrel.IsingPoly, ostrel.IsingIntPoly, False),
    Kind(ostrel.IsingIntPoly, ostrel.IsingPoly, ostrel.IsingPoly, False),
]
BY_NAME = {k.P.__name__: k for k in KINDS}
# What +p, and +=, -=, *= with the class's own polynomial or number, hand back.
OWN_HANDBACK = {"BinaryPoly": "same", "BinaryIntPoly": "same", "IsingPoly": "same", "IsingIntPoly": "copy"}
POS_HANDBACK = {"BinaryPoly": "copy", "BinaryIntPoly": "same", "IsingPoly": "same", "IsingIntPoly": "copy"}

NVARS = 3


def assignments(kind):
    return [list(a) for a in itertools.product(kind.values, repeat=NVARS)]


def monomial_value(key, a):
    key = (key,) if isinstance(key, int) else key
    v = 1
    for i in key:
        v *= a[i]
    return v


def value(x, a):
    """The value of an operand at the assignment a."""
    if isinstance(x, (int, float)):
        return x
    if isinstance(x, dict):
        return sum(c * monomial_value(k, a) for k, c in x.items())
    if isinstance(x, tuple):
        return x[-1] * monomial_value(x[0], a)
    return x.decode(a)


def left(kind):
    return kind.P({(0,): 2, (0, 1): -3, (): 1})


def operand(kind, name):
    return {
        "P": lambda: kind.P({(1,): 1, (2,): 4}),
        "Q": lambda: kind.Q({(1,): 1, (0, 2): 2}),
        "float": lambda: 0.5,
        "int": lambda: 3,
        "dict_int": lambda: {(1,): 2, (): 1},
        "dict_real": lambda: {(2,): 0.5},
        "term_int": lambda: ((0, 2), 3),
        "term_real": lambda: (1, 1.5),
    }[name]()


OPERANDS = ["P", "Q", "float", "int", "dict_int", "dict_real", "term_int", "term_real"]


def is_real_operand(kind, name):
    return name in ("float", "dict_real", "term_real") or (name == "Q" and kind.Q is kind.R)


def expected_class(kind, name):
    return kind.R if is_real_operand(kind, name) else kind.P


def assert_values(result, expect, kind):
    for a in assignments(kind):
        assert result.decode(a) == pytest.approx(expect(a), abs=1e-9), a


PLAIN = {
    "+": (operator.add, lambda u, v: u + v),
    "-": (operator.sub, lambda u, v: u - v),
    "*": (operator.mul, lambda u, v: u * v),
}


# Reflected forms only for operands that are not polynomials (a polynomial on
# the left runs its own operator).
DIRECTIONS = [(n, False) for n in OPERANDS] + [(n, True) for n in OPERANDS if n not in ("P", "Q")]


@pytest.mark.parametrize("kind", KINDS, ids=repr)
@pytest.mark.parametrize("name, reflected", DIRECTIONS, ids=[n + ("-reflected" if r else "") for n, r in DIRECTIONS])
@pytest.mark.parametrize("op", list(PLAIN))
def test_binary_operators(kind, name, reflected, op):
    fn, expect = PLAIN[op]
    p, x = left(kind), operand(kind, name)
    before = p.asdict()
    r = fn(x, p) if reflected else fn(p, x)
    assert type(r) is expected_class(kind, name)
    assert r is not p and p.asdict() == before
    if reflected:
        assert_values(r, lambda a: expect(value(x, a), p.decode(a)), kind)
    else:
        assert_values(r, lambda a: expect(p.decode(a), value(x, a)), kind)


IN_PLACE = {
    "+=": (operator.iadd, lambda u, v: u + v),
    "-=": (operator.isub, lambda u, v: u - v),
    "*=": (operator.imul, lambda u, v: u * v),
}


@pytest.mark.parametrize("kind", KINDS, ids=repr)
@pytest.mark.parametrize("name", OPERANDS)
@pytest.mark.parametrize("op", list(IN_PLACE))
def test_in_place_operators(kind, name, op):
    fn, expect = IN_PLACE[op]
    p, x = left(kind), operand(kind, name)
    own_number = "int" if kind.integer else "float"
    handback = OWN_HANDBACK[kind.P.__name__] if name in ("P", own_number) else "new"
    target = p
    values_before = [p.decode(a) for a in assignments(kind)]
    before = p.asdict()
    r = fn(p, x)
    assert type(r) is expected_class(kind, name)
    assert_values(r, lambda a: expect(values_before[assignments(kind).index(a)], value(x, a)), kind)
    if handback == "same":
        assert r is target
    elif handback == "copy":
        assert r is not target and r == target
    else:
        assert r is not target and target.asdict() == before


@pytest.mark.parametrize("kind", KINDS, ids=repr)
@pytest.mark.parametrize(
    "op, arg, handback",
    [
        ("/=", 2.0, "self-real"),
        ("/=", 4, "self-real"),
        ("**=", 2, "copy"),
        ("**=", 0, "copy"),
        ("//=", 2, "copy-int"),
    ],
)
def test_division_and_power_in_place(kind, op, arg, handback):
    p = left(kind)
    target = p
    snapshot = [p.decode(a) for a in assignments(kind)]
    if op == "//=" and not kind.integer:
        with pytest.raises(RuntimeError, match="not implemented"):
            p //= arg
        assert p is target and [p.decode(a) for a in assignments(kind)] == snapshot
        return
    if op == "/=":
        p /= arg
        expect = [v / arg for v in snapshot]
        assert type(p) is kind.R
        # Real classes divide themselves and hand back a copy; integer ones
        # give a new real polynomial and stay as they were.
        changed = not kind.integer
    elif op == "**=":
        p **= arg
        expect = [v**arg for v in snapshot]
        assert type(p) is kind.P
        changed = True
    else:
        p //= arg
        expect = None
        assert type(p) is kind.P
        changed = True
    assert p is not target
    if expect is not None:
        assert [p.decode(a) for a in assignments(kind)] == pytest.approx(expect)
    if changed:
        assert target == p
    else:
        assert [target.decode(a) for a in assignments(kind)] == snapshot


@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_unary_and_true_division(kind):
    p = left(kind)
    pos = +p
    assert type(pos) is kind.P and pos == p
    assert (pos is p) == (POS_HANDBACK[kind.P.__name__] == "same")
    neg = -p
    assert type(neg) is kind.P and neg is not p
    assert_values(neg, lambda a: -p.decode(a), kind)
    q = p / 4
    assert type(q) is kind.R
    assert_values(q, lambda a: p.decode(a) / 4, kind)
    assert_values(p**3, lambda a: p.decode(a) ** 3, kind)
    assert p**0 == 1 and kind.P() ** 0 == 1
    x = kind.P((0, 1))
    assert x ** (2**31 - 1) == x  # by squaring, at once
    with pytest.raises(ValueError, match="exponent value must be greater than or equal to 0"):
        p**-1
    for bad in (0.5, 2.0, 2**31):
        with pytest.raises(TypeError):
            p**bad
    with pytest.raises(TypeError):
        2 / p


# Operations on a polynomial whose terms all cancelled, so that it holds an
# empty term storage, shared with the copies the operations make: each must
# give what it gives on a fresh zero polynomial.
ON_CANCELLED = {
    "e + 1": lambda e: e + 1,
    "1 - e": lambda e: 1 - e,
    "-e": operator.neg,
    "e * 3": lambda e: e * 3,
    "e ** 2": lambda e: e**2,
    "e += 2": lambda e: operator.iadd(e, 2),
    "e -= 1": lambda e: operator.isub(e, 1),
    "e *= 2": lambda e: operator.imul(e, 2),
    "e += e": lambda e: operator.iadd(e, e),
    "~e": operator.invert,
    "e ^= 2": lambda e: operator.ixor(e, 2),
    "e |= 1": lambda e: operator.ior(e, 1),
    "e & 1": lambda e: e & 1,
}


@pytest.mark.parametrize("kind", KINDS, ids=repr)
@pytest.mark.parametrize("op", list(ON_CANCELLED))
def test_operations_on_a_cancelled_polynomial(kind, op):
    if op.startswith(("~", "e ^", "e |", "e &")) and not kind.binary:
        pytest.skip("logic is for binary variables only")
    x = ostrel.gen_symbols(kind.P, 2)
    e = x.sum() - x.sum()
    keep = kind.P(e)
    r = ON_CANCELLED[op](e)
    assert r == ON_CANCELLED[op](kind.P())
    assert keep == 0


def test_ctrl_c_stops_a_huge_power():
    """In a process of its own: SIGINT during a power of a polynomial with
    2**18 terms ends it at once, as an error that is both a KeyboardInterrupt
    and a RuntimeError."""
    setup = "p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 18)) + 1"
    outcomes, slowest, rest = interrupt_twice(setup, "p ** (2**31 - 1)")
    assert outcomes == CAUGHT_BOTH_WAYS
    assert slowest < ENDED_EARLY
    assert rest == ["HANDLER True", "RESTORED"]


def exact_product(factors, binary):
    """The exact coefficients of the product of the polynomials, by the
    kind's product rule (x x = x, s s = 1), as Fractions."""
    r = {frozenset(): Fraction(1)}
    for f in factors:
        step = {}
        for ka, ca in r.items():
            for kb, cb in f.asdict().items():
                k = ka | frozenset(kb) if binary else ka ^ frozenset(kb)
                step[k] = step.get(k, 0) + ca * Fraction(cb)
        r = step
    return r


def in_place_power(p, n):
    q = p * 1.0
    q **= n
    return q


# The forms of a product of n factors of one polynomial p.
PRODUCT_FORMS = {
    "p ** n": lambda p, n: p ** n,
    "p **= n": in_place_power,
    "product(list)": lambda p, n: ostrel.product([p] * n),
    "product(callable)": lambda p, n: ostrel.product(n, lambda i: p),
    "product(array)": lambda p, n: ostrel.product(array_of(p, n)),
    "array ** n": lambda p, n: (array_of(p, 1) ** n)[0],
    "einsum": lambda p, n: ostrel.einsum(",".join("i" * n) + "->", *[array_of(p, 1)] * n),
}


def array_of(p, n):
    return getattr(ostrel, type(p).__name__ + "Array")([p] * n)


@pytest.mark.parametrize("kind", [k for k in KINDS if not k.integer], ids=repr)
@pytest.mark.parametrize("form", list(PRODUCT_FORMS))
@pytest.mark.parametrize("n", [3, 4])
def test_products_of_more_factors_zero_test_each_key_once(kind, form, n):
    """A power and a product of three or four factors keep every partial
    product of a key until the product is complete: the partial square's
    2e-11 x0 x1 of 1000 + 1e-6 x0 + 1e-5 x1 counts in its cube (6e-08 x0 x1,
    not 4e-08). A key whose exact coefficient passes the zero test (at most
    1e-10) is left out."""
    p = kind.P({(): 1000, (0,): 1e-6, (1,): 1e-5})
    got = {frozenset(k): c for k, c in PRODUCT_FORMS[form](p, n).asdict().items()}
    want = {k: float(c) for k, c in exact_product([p] * n, kind.binary).items() if abs(c) > 1e-10}
    assert got.keys() == want.keys()
    for k, c in want.items():
        assert got[k] == pytest.approx(c, rel=1e-12, abs=1e-20), sorted(k)


# Products of many factors of one term (and a few of more): the running
# coefficient (1e-12, 1e-18) passes the zero test on the way, in the order
# of a list and in that of a callable's results (the first one last), and
# the product's is 1 or more; indices out of order and repeated fold by the
# kind's rule (x x = x, s s = 1), beside factors of two terms and numbers.
FACTOR_ROWS = [
    [{(0,): 1e-6}, {(1,): 1e-6}, {(2,): 1e-6}, {(3,): 1e6}, {(4,): 1e6}, {(5,): 1e6}],
    [{(7,): 1e-6}, {(2,): -1e-6}, {(9,): 1e-6}, {(7,): 1.0}, {(0,): 1.0, (): 0.5}, {(): 1e6}, {(5,): 1e6},
     {(2,): 3.0}, {(): 1e6}],
    [{(12,): 1e-6}] * 3 + [{(i % 11,): 1.0 + i / 64} for i in range(40, 0, -1)] + [{(13,): 1.0, (14,): -1.0}]
    + [{(12,): 1e6}] * 3,
]


@pytest.mark.parametrize("kind", [k for k in KINDS if not k.integer], ids=repr)
@pytest.mark.parametrize("form", ["list", "callable", "array"])
@pytest.mark.parametrize("row", FACTOR_ROWS, ids=["through 1e-12", "mixed", "repeated"])
def test_products_of_many_terms_zero_test_each_key_once(kind, form, row):
    factors = [kind.P(d) for d in row]
    got = {"list": lambda: ostrel.product(factors),
           "callable": lambda: ostrel.product(len(factors), lambda i: factors[i]),
           "array": lambda: ostrel.product(getattr(ostrel, kind.P.__name__ + "Array")(factors))}[form]()
    got = {frozenset(k): c for k, c in got.asdict().items()}
    want = {k: float(c) for k, c in exact_product(factors, kind.binary).items() if abs(c) > 1e-10}
    assert got.keys() == want.keys()
    for k, c in want.items():
        assert got[k] == pytest.approx(c, rel=1e-12), sorted(k)


LOGIC = {
    "&": (operator.and_, operator.iand, lambda u, v: u * v),
    "|": (operator.or_, operator.ior, lambda u, v: u + v - u * v),
    "^": (operator.xor, operator.ixor, lambda u, v: u + v - 2 * u * v),
}
BINARY_KINDS = [k for k in KINDS if k.binary]


@pytest.mark.parametrize("kind", BINARY_KINDS, ids=repr)
@pytest.mark.parametrize("op", list(LOGIC))
@pytest.mark.parametrize("other", ["poly", True, False, 2, 0.0, None])
def test_logic_operators(kind, op, other):
    plain, in_place, expect = LOGIC[op]
    p = kind.P((0, 1), (1, 1))  # x0 + x1
    y = kind.P((0, 2, 1)) if other == "poly" else other
    truth = bool(y) if other != "poly" else None

    def rhs(a):
        return y.decode(a) if truth is None else int(truth)

    r = plain(p, y)
    assert type(r) is kind.P and r is not p
    assert_values(r, lambda a: expect(p.decode(a), rhs(a)), kind)
    if truth is not None:
        assert plain(y, p) == r  # the reflected form
    snapshot = [p.decode(a) for a in assignments(kind)]
    q = p
    q = in_place(q, y)
    assert q is p
    assert [q.decode(a) for a in assignments(kind)] == [
        expect(s, rhs(a)) for s, a in zip(snapshot, assignments(kind))
    ]


@pytest.mark.parametrize("kind", BINARY_KINDS, ids=repr)
def test_logic_identities_and_refusals(kind):
    x = kind.P((0, 1))
    assert (x | x) == x and (x ^ x) == 0 and (x & ~x) == 0
    assert ~x == 1 - x
    for bad in ("x", [1], kind.Q((0, 1.0) if kind.integer else (0, 1))):
        for op in (operator.and_, operator.or_, operator.xor):
            with pytest.raises(TypeError):
                op(x, bad)
    p = kind.P((0, 1))
    p.symbol = "x"
    p &= False
    assert p == 0 and p.symbol == "q"


@pytest.mark.parametrize("kind", [k for k in KINDS if not k.binary], ids=repr)
def test_ising_classes_have_no_logic(kind):
    for name in ("__and__", "__rand__", "__or__", "__ror__", "__xor__", "__rxor__", "__iand__", "__ior__",
                 "__ixor__", "__invert__"):
        assert not any(name in vars(c) for c in kind.P.__mro__)
    s = kind.P((0, 1))
    for op in (operator.and_, operator.or_, operator.xor):
        with pytest.raises(TypeError):
            op(s, s)
    with pytest.raises(TypeError):
        ~s


# Which symbol a result carries: the left operand's, the right operand's or
# the kind's default.
SYMBOL_ROWS = [
    ("p + 1", lambda p, q: p + 1, "self"),
    ("1 + p", lambda p, q: 1 + p, "self"),
    ("p - 1", lambda p, q: p - 1, "self"),
    ("1 - p", lambda p, q: 1 - p, "self"),
    ("-p", lambda p, q: -p, "self"),
    ("p ** 1", lambda p, q: p**1, "self"),
    ("p - q", lambda p, q: p - q, "other"),
    ("p + q", lambda p, q: p + q, "default"),
    ("p * 2", lambda p, q: p * 2, "default"),
    ("p ** 0", lambda p, q: p**0, "default"),
    ("p / 2", lambda p, q: p / 2, "default"),
    ("p + (0, 1)", lambda p, q: p + (0, 1), "default"),
    ("p + 0.5", lambda p, q: p + 0.5, "self-if-real"),
    ("0.5 - p", lambda p, q: 0.5 - p, "self-if-real"),
]


@pytest.mark.parametrize("kind", KINDS, ids=repr)
@pytest.mark.parametrize("label, fn, which", SYMBOL_ROWS, ids=[r[0] for r in SYMBOL_ROWS])
def test_result_symbols(kind, label, fn, which):
    p, q = kind.P((0, 1), (1, 2)), kind.P((2, 1))
    p.symbol, q.symbol = "x", "y"
    if which == "self-if-real":
        which = "default" if kind.integer else "self"
    expect = {"self": "x", "other": "y", "default": kind.default_symbol}[which]
    assert fn(p, q).symbol == expect


@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_catch_all_operands(kind):
    p = kind.P((0, 1))
    # A str is no term: arithmetic gives Python's TypeError, == and != fall
    # back to identity. (p * "x" is str repetition, which p's __index__ refuses.)
    loop, head_loop, nested = [1], [], [0, [1.0]]
    loop.append(loop)
    head_loop += [head_loop, 2]
    for bad in ("x", loop, head_loop, nested, [[]], (0, (1,))):
        for op in (operator.add, operator.sub, operator.mul, operator.iadd, operator.isub, operator.imul):
            with pytest.raises(TypeError):
                op(p, bad)
            with pytest.raises(TypeError):
                op(bad, p)
        assert (p == bad) is False and (p != bad) is True
    # Operands read the index list of a pair item by item: bytes are indices,
    # an empty str is the constant monomial (constructors refuse both).
    assert (p * 0 + (b"\x01\x02", 3)).asdict() == {(1, 2): 3}
    assert (p * 0 + ("", 1)).asdict() == {(): 1}
    with pytest.raises(RuntimeError, match="Unable to cast Python object to Poly term"):
        p + None
    # Every Python int is a real coefficient of the real kinds; the integer
    # kinds take 32 bits.
    for big in (2**31, -(2**31) - 1, 2**40, 10**30):
        if kind.integer:
            for op in (operator.add, operator.mul, operator.sub, operator.iadd):
                with pytest.raises(OverflowError, match=BEYOND_32_BITS):
                    op(p, big)
        else:
            assert (p * big).asdict() == {(0,): float(big)} and (p + big).constant() == float(big)
            assert (big - p).constant() == float(big) and (p + {(1,): big}).asdict()[(1,)] == float(big)
    if not kind.integer:
        with pytest.raises(OverflowError):
            p + 10**400
    with pytest.raises(ValueError):
        p + []
    with pytest.raises(ValueError):
        p - {"a": 1}


@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_constant_polynomials_as_numbers(kind):
    """A constant polynomial of the other coefficient type has __index__; the
    integer classes always take it as a polynomial, so mixing the two gives
    real coefficients and nothing is truncated."""
    p = kind.P((0, 1))
    q = kind.Q(2.5) if kind.Q is kind.R else kind.Q(2)
    r = p + q
    if kind.integer:
        assert type(r) is kind.R and r.constant() == 2.5
        assert (kind.P(2) == q) is False
        for op in (operator.add, operator.sub, operator.mul, operator.iadd, operator.isub, operator.imul):
            mixed = op(kind.P((0, 1), 3), q)
            assert type(mixed) is kind.R and mixed == op(kind.R((0, 1.0), 3.0), 2.5)
    else:
        assert type(r) is kind.P and r.constant() == 2
        assert kind.P(2) == q
    # As divisor and exponent a constant polynomial is its number.
    assert p / kind.P(4) == p / 4 and p ** kind.P(2) == p**2
    with pytest.raises(TypeError):
        p / kind.P((0, 1))

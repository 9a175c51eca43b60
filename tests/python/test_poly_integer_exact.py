"""Integer polynomials are exact: every coefficient of a result is the exact
integer, or the operation raises OverflowError naming a coefficient that does
not fit (its exact value, its term and the 32-bit range); never a wrapped
number. Partial sums beyond 32 bits whose result fits are kept, and an
in-place operation that raises leaves its target as it was.

Every operation runs on a table of operand pairs against a reference over
Python ints (monomials as sorted index tuples: binary variables fold x x = x,
spins s s = 1)."""
import itertools
import math
import re

import numpy as np
import pytest

import ostrel

LO, HI = -(2**31), 2**31 - 1
KINDS = {"BinaryInt": (ostrel.BinaryIntPoly, True), "IsingInt": (ostrel.IsingIntPoly, False)}
MESSAGE = re.compile(r"the coefficient (-?\d+) of (.+) is outside the 32-bit range of integer coefficients "
                     r"\[-2147483648, 2147483647\]")


# ---- the reference -----------------------------------------------------------

def clean(d):
    return {k: c for k, c in d.items() if c != 0}


def mono(a, b, binary):
    return tuple(sorted(set(a) | set(b))) if binary else tuple(sorted(set(a) ^ set(b)))


def add(p, q, sign=1):
    r = dict(p)
    for k, c in q.items():
        r[k] = r.get(k, 0) + sign * c
    return clean(r)


def mul(p, q, binary):
    r = {}
    for (a, x), (b, y) in itertools.product(p.items(), q.items()):
        k = mono(a, b, binary)
        r[k] = r.get(k, 0) + x * y
    return clean(r)


def scale(p, k):
    return clean({m: c * k for m, c in p.items()})


def power(p, n, binary):
    r = {(): 1}
    for _ in range(n):
        r = mul(r, p, binary)
    return r


def fits(d):
    return all(LO <= c <= HI for c in d.values())


def term_of(text):
    if text == "the constant term":
        return ()
    return tuple(int(v.split("_")[1]) for v in text.split())


def check(kind, compute, reference, chained=False):
    """compute() against the reference dict: equal when it fits, else an
    OverflowError naming one coefficient of the reference that does not fit
    (for a chain of products, p ** 3, a coefficient of a step of the chain)."""
    if fits(reference):
        assert compute().asdict() == reference
        return
    with pytest.raises(OverflowError) as info:
        compute()
    m = MESSAGE.fullmatch(str(info.value))
    assert m, str(info.value)
    value, term = int(m.group(1)), term_of(m.group(2))
    assert not LO <= value <= HI
    if not chained:
        assert reference.get(term) == value


# ---- operands ---------------------------------------------------------------

def unsorted_long(c):
    """Many terms added out of order (the polynomial then has an index)."""
    return {(i, i + 1): c - i for i in reversed(range(60))}


# Pairs (p, q): at the edges of the range, just beyond, the least value
# subtracted, products beyond 32 bits that cancel, long polynomials.
PAIRS = {
    "edge": ({(0,): HI - 1, (0, 1): LO + 5, (): -7}, {(0,): 1, (1,): 3, (0, 1): -5}),
    "one past": ({(0,): HI, (1,): 5, (): LO}, {(0,): 1, (): -1}),
    "least": ({(0,): -1, (): LO}, {(0,): LO, (1,): 2}),
    "cancelling products": ({(0,): 65536, (1,): 65536, (0, 1): 65536}, {(0,): 65536, (1,): -65536, (2,): 1}),
    "large": ({(0,): 2000000000, (1,): 2000000000, (0, 1): -3}, {(0,): 2000000000, (1,): -2000000000}),
    "long": (unsorted_long(30000), {(i,): 40000 + i for i in range(50)}),
    "long against few": (unsorted_long(HI), {(3, 4): 4, (7, 8): -(2**31) + 100}),
}

BINARY_OPS = {
    "p + q": (lambda p, q: p + q, lambda p, q, b: add(p, q)),
    "p - q": (lambda p, q: p - q, lambda p, q, b: add(p, q, -1)),
    "q - p": (lambda p, q: q - p, lambda p, q, b: add(q, p, -1)),
    "p * q": (lambda p, q: p * q, lambda p, q, b: mul(p, q, b)),
    "p * p": (lambda p, q: p * p, lambda p, q, b: mul(p, p, b)),
    "p ** 3": (lambda p, q: p ** 3, lambda p, q, b: power(p, 3, b)),
    "-p": (lambda p, q: -p, lambda p, q, b: scale(p, -1)),
    "p * -1": (lambda p, q: p * -1, lambda p, q, b: scale(p, -1)),
    "3 * p": (lambda p, q: 3 * p, lambda p, q, b: scale(p, 3)),
    "p + 5": (lambda p, q: p + 5, lambda p, q, b: add(p, {(): 5})),
    "p - -2^31": (lambda p, q: p - LO, lambda p, q, b: add(p, {(): LO}, -1)),
    "1 - p": (lambda p, q: 1 - p, lambda p, q, b: add({(): 1}, p, -1)),
    "-2^31 - p": (lambda p, q: LO - p, lambda p, q, b: add({(): LO}, p, -1)),
}

IN_PLACE_OPS = {
    "p += q": (lambda p, q: p.__iadd__(q), lambda p, q, b: add(p, q)),
    "p -= q": (lambda p, q: p.__isub__(q), lambda p, q, b: add(p, q, -1)),
    "p *= q": (lambda p, q: p.__imul__(q), lambda p, q, b: mul(p, q, b)),
    "p *= 2": (lambda p, q: p.__imul__(2), lambda p, q, b: scale(p, 2)),
    "p *= -1": (lambda p, q: p.__imul__(-1), lambda p, q, b: scale(p, -1)),
    "p -= 2^31 - 1": (lambda p, q: p.__isub__(HI), lambda p, q, b: add(p, {(): -HI})),
    "p **= 2": (lambda p, q: p.__ipow__(2), lambda p, q, b: power(p, 2, b)),
}


def build(cls, d):
    p = cls()
    for k, c in d.items():  # in the dict's order, so the long ones go in out of order
        p += cls({k: c})
    return p


@pytest.mark.parametrize("pair", list(PAIRS))
@pytest.mark.parametrize("op", list(BINARY_OPS))
@pytest.mark.parametrize("kind", list(KINDS))
def test_results_are_exact_or_refused(kind, op, pair):
    cls, binary = KINDS[kind]
    pd, qd = PAIRS[pair]
    run, reference = BINARY_OPS[op]
    p, q = build(cls, pd), build(cls, qd)
    check(kind, lambda: run(p, q), reference(pd, qd, binary), chained=op == "p ** 3")
    assert p.asdict() == pd and q.asdict() == qd


@pytest.mark.parametrize("pair", list(PAIRS))
@pytest.mark.parametrize("op", list(IN_PLACE_OPS))
@pytest.mark.parametrize("kind", list(KINDS))
def test_in_place_results_are_exact_or_leave_the_target(kind, op, pair):
    cls, binary = KINDS[kind]
    pd, qd = PAIRS[pair]
    run, reference = IN_PLACE_OPS[op]
    p, q = build(cls, pd), build(cls, qd)
    expected = reference(pd, qd, binary)
    if fits(expected):
        assert run(p, q).asdict() == expected
        return
    check(kind, lambda: run(p, q), expected)
    assert p.asdict() == pd  # the target is unchanged


@pytest.mark.parametrize("kind", list(KINDS))
def test_values_are_exact_beyond_32_bits(kind):
    cls, binary = KINDS[kind]
    p = cls({(0,): 2000000000, (1,): 2000000000, (0, 1): -3, (): LO})
    for a in itertools.product((0, 1) if binary else (-1, 1), repeat=2):
        value = 2000000000 * (a[0] + a[1]) - 3 * a[0] * a[1] + LO
        assert p.decode(list(a)) == value and type(p.decode(list(a))) is int
        assert p.decode({0: a[0], 1: a[1]}) == value
        assert p.decode(lambda i: a[i]) == value
        assert ostrel.replace_all(p, list(a)) == value
        assert ostrel.replace_all(p, {0: a[0], 1: a[1]}) == value
    # The example: 4000000000, not -294967296.
    q = cls({(0,): 2000000000, (1,): 2000000000})
    assert q.decode([1, 1, 0]) == 4000000000


# Substitution and renaming merge terms: the merged sums are exact.
@pytest.mark.parametrize("kind", list(KINDS))
def test_substitution_and_renaming_sum_exactly(kind):
    cls, binary = KINDS[kind]
    one = 1
    p = cls({(0, 2): 2000000000, (1, 2): 2000000000, (2,): -2000000000, (0,): HI})
    # q_0 = q_1 = 1 (or s = 1): the three terms of index 2 meet; 2e9 fits.
    assert p.replace({0: one, 1: one}).asdict() == {(2,): 2000000000, (): HI}
    check(kind, lambda: p.replace({0: one, 1: one, 2: one}), {(): 2000000000 + HI})
    assert p.decode({0: one, 1: one, 2: one}, None) == 2000000000 + HI
    # Renaming 1 to 0 merges q_0 q_2 and q_1 q_2: 4e9 does not fit.
    check(kind, lambda: p.change_variables({1: 0}), {(0, 2): 4000000000, (2,): -2000000000, (0,): HI})
    r = cls({(0,): 2000000000, (1,): -2000000000, (2,): 5})
    assert r.change_variables([0, 0, 1]).asdict() == {(1,): 5}


@pytest.mark.parametrize("kind", list(KINDS))
def test_reductions_over_callables_sum_exactly(kind):
    cls, binary = KINDS[kind]
    terms = [2000000000, 2000000000, -2100000000, HI, -HI]
    assert ostrel.sum_poly(len(terms), lambda i: cls({(0,): terms[i]})).asdict() == {(0,): sum(terms)}
    check(kind, lambda: ostrel.sum_poly(3, lambda i: cls({(0,): 2000000000})), {(0,): 6000000000})
    # pair_sum: the products of every pair of results, summed.
    for coefs in ([65536, 30000, -7], [65536, 40000, 1]):
        want = {}
        for x, y in itertools.combinations(range(3), 2):
            want = add(want, mul({(x,): coefs[x]}, {(y,): coefs[y]}, binary))
        check(kind, lambda: ostrel.pair_sum(3, lambda i: cls({(i,): coefs[i]})), want)
    check(kind, lambda: ostrel.product(3, lambda i: cls({(i,): 2000}) + 1),
          mul(mul(add({(0,): 2000}, {(): 1}), add({(1,): 2000}, {(): 1}), binary),
              add({(2,): 2000}, {(): 1}), binary))


# Ising to binary: s = 2 q - 1 expands every spin product into subsets with
# coefficients 2^k; the sums of the expansions are exact, so the binary
# polynomial has the spin polynomial's value at every point, or is refused.
@pytest.mark.parametrize("coefs, fits_32", [
    ((1000, 700, -300, 250), True),
    ((12000, 11000, 10000, 9000, 8000, 7500, 7000, 6800, 6500, 6300), False),  # number partitioning
])
def test_spin_to_binary_is_exact(coefs, fits_32):
    n = len(coefs)
    s = ostrel.gen_symbols(ostrel.IsingIntPoly, n)
    total = sum((c * s[i] for i, c in enumerate(coefs)), ostrel.IsingIntPoly())
    square = total ** 2
    if not fits_32:
        with pytest.raises(OverflowError, match=MESSAGE.pattern):
            square.to_Binary()
        return
    for ascending in (True, False):
        b = square.to_Binary(ascending)
        for x in itertools.product((0, 1), repeat=n):
            spins = [2 * v - 1 if ascending else 1 - 2 * v for v in x]
            assert b.decode(list(x)) == square.decode(spins)


def test_binary_to_spin_is_exact():
    q = ostrel.gen_symbols(ostrel.BinaryIntPoly, 3)
    p = HI * q[0] * q[1] * q[2] + LO * q[0] + HI * q[1] * q[2] - 12345
    s = p.to_Ising()
    for x in itertools.product((0, 1), repeat=3):
        assert s.decode([2 * v - 1 for v in x]) == p.decode(list(x))


# Logic on binary polynomials: a | b = a + b - ab and a ^ b = a + b - 2ab,
# formed exactly: a partial sum beyond 32 bits does not refuse a result that
# fits, and a refused |= or ^= leaves its target.
@pytest.mark.parametrize("a, b", [
    ({(): HI}, {(): 1}),                          # (2^31 - 1) | 1 = 1
    ({(0,): HI, (1,): 3}, {(0,): 1, (1,): -1}),
    ({(0,): 65536}, {(0,): 65536, (1,): 1}),      # products 2^32
    ({(0,): LO}, {(0,): 1}),
    ({(0,): HI, (0, 1): HI}, {(0,): HI, (1,): HI, (0, 1): HI}),  # ab of q_0 q_1 is 5 HI^2, beyond 64 bits
])
def test_binary_logic_is_exact(a, b):
    cls = ostrel.BinaryIntPoly
    ab = mul(a, b, True)
    union = add(add(a, b), ab, -1)
    xor = add(add(a, b), scale(ab, 2), -1)
    check("BinaryInt", lambda: cls(a) | cls(b), union)
    check("BinaryInt", lambda: cls(a) ^ cls(b), xor)
    for op, want in ((cls.__ior__, union), (cls.__ixor__, xor)):
        p = cls(a)
        if fits(want):
            assert op(p, cls(b)).asdict() == want
        else:
            with pytest.raises(OverflowError):
                op(p, cls(b))
            assert p.asdict() == a


# Folds keep their running value in 64 bits: a product whose partial product
# leaves 32 bits but whose result fits is not refused.
@pytest.mark.parametrize("kind", list(KINDS))
def test_fold_partials_beyond_32_bits(kind):
    cls, binary = KINDS[kind]
    factors = [cls({(0,): 2**20}), cls({(0,): 2**20}), cls({(0,): 1, (1,): 1}) - cls({(0,): 1, (1,): 1})]
    assert ostrel.product(3, lambda i: factors[i]).asdict() == {}
    assert ostrel.product(factors).asdict() == {}
    halves = [cls({(0,): 2**20}), cls({(0,): 2**11})]
    check(kind, lambda: ostrel.product(2, lambda i: halves[i]), mul(halves[0].asdict(), halves[1].asdict(), binary))


# ---- folds, evaluation and substitution beyond 64 bits ----------------------------------------

def fold(binary, step, items):
    acc = items[0]
    for x in items[1:]:
        acc = step(acc, x, binary)
    return acc


def union(a, b, binary):
    return add(add(a, b), mul(a, b, binary), -1)


def xor(a, b, binary):
    return add(add(a, b), scale(mul(a, b, binary), 2), -1)


def pair_sum(items, binary):
    r = {}
    for a, b in itertools.combinations(items, 2):
        r = add(r, mul(a, b, binary))
    return r


# The running values of folds leave 32 and 64 bits where their results do
# not: pair products of 2^32 that cancel, a partial product beyond 64 bits
# that a factor of 0 (or x (1 - x), or (s + 1) (s - 1)) takes back to 0.
# Each fold runs over a list, a callable and an array; a refusal names a
# coefficient of the result.
FOLDS = {
    "pair_sum": (lambda items, b: pair_sum(items, b), True),
    "product": (lambda items, b: fold(b, mul, items), True),
    "union": (lambda items, b: fold(b, union, items), False),
    "symmetric_difference": (lambda items, b: fold(b, xor, items), False),
}
FOLD_CASES = [
    ("pair_sum", [{(): 65536}] * 3 + [{(): -65536}]),                     # 0, after pair products of 2^32
    ("pair_sum", [{(): HI}] * 3 + [{(): -HI}]),                           # partial sums beyond 64 bits
    ("pair_sum", [{(0,): 65536, (): 1}, {(0,): 65536}, {(1,): -65536}]),
    ("pair_sum", [{(): 65536}] * 3),                                      # 3 * 2^32: refused
    ("product", [{(): HI}] * 3 + [{}]),                                   # 0, after a partial beyond 64 bits
    ("product", [{}] + [{(): HI}] * 3),                                   # the same in another order
    ("product", [{(0,): HI}] * 3 + [{(0,): 1, (): -1}, {(0,): 1}]),       # x (x - 1) = 0 on bits
    ("product", [{(): HI}] * 4),                                          # refused: (2^31 - 1)^4
    ("product", [{(): LO}, {(): -1}]),                                    # refused: 2^31
    ("product", [{(0,): 65536}, {(0,): 65536}, {(0,): -1}, {(1,): 0}]),   # 0: the last factor is 0
    ("union", [{(0,): HI}] * 3 + [{}]),
    ("union", [{(0,): HI}, {(0,): HI}, {(1,): 1}]),
    ("symmetric_difference", [{(0,): 65536}, {(0,): 65536}, {(0,): 1}]),
    ("symmetric_difference", [{(0,): 2}] * 40),                           # partials beyond 64 bits: refused
]


@pytest.mark.parametrize("form", ["list", "callable", "array"])
@pytest.mark.parametrize("name, items", FOLD_CASES, ids=[f"{n}-{i}" for i, (n, _) in enumerate(FOLD_CASES)])
@pytest.mark.parametrize("kind", list(KINDS))
def test_folds_never_refuse_a_result_that_fits(kind, name, items, form):
    cls, binary = KINDS[kind]
    reference, all_kinds = FOLDS[name]
    if not binary and not all_kinds:
        pytest.skip("logic is for binary variables")
    if not binary and items[-2:] == [{(0,): 1, (): -1}, {(0,): 1}]:
        items = items[:-2] + [{(0,): 1, (): 1}, {(0,): 1, (): -1}]  # (s + 1) (s - 1) = 0 on spins
    polys = [cls(d) for d in items]
    f = getattr(ostrel, name)
    run = {"list": lambda: f(polys),
           "callable": lambda: f(len(polys), lambda i: polys[i]),
           "array": lambda: f(getattr(ostrel, kind + "PolyArray")(polys))}[form]
    check(kind, run, reference(items, binary))


# decode and replace_all: term values and their sums of any size, so a value
# that fits 64 bits is never refused for a term's.
@pytest.mark.parametrize("kind", list(KINDS))
def test_values_whose_terms_leave_64_and_128_bits(kind):
    cls, _ = KINDS[kind]
    cases = [
        # 2^63 - 2^62: the first term alone leaves 64 bits
        ({(0, 1, 2): 1, (0, 1, 3): -1}, [LO, LO, 2, 1], 2**62),
        # terms beyond 128 bits that cancel
        ({(0, 1, 2, 3, 4): HI, (0, 1, 2, 3, 5): -HI, (): 7}, [LO, LO, LO, LO, 3, 3], 7),
        # a factor of 0 takes the term to 0
        ({(0, 1, 2, 3, 4, 5): HI, (6,): 5}, [LO, LO, LO, LO, LO, 0, 1], 5),
    ]
    for terms, x, value in cases:
        p = cls(terms)
        assert value == sum(c * math.prod(x[i] for i in m) for m, c in terms.items())
        for get in (lambda: p.decode(x), lambda: p.decode(dict(enumerate(x))), lambda: p.decode(lambda i: x[i]),
                    lambda: ostrel.replace_all(p, x), lambda: ostrel.replace_all(p, dict(enumerate(x))),
                    lambda: p.decode(dict(enumerate(x)), None)):
            got = get()
            assert got == value and type(got) is int
    # A value beyond 64 bits is refused by its own exact value.
    p = cls({(0, 1, 2, 3, 4): HI, (0, 1, 2, 3, 5): -1})
    x = [LO, LO, LO, LO, 3, 3]
    want = (3 * HI - 3) * 2**124
    with pytest.raises(OverflowError, match=f"^the value {want} is outside the 64-bit range "):
        p.decode(x)


@pytest.mark.parametrize("kind", list(KINDS))
def test_substitution_whose_terms_leave_64_bits(kind):
    cls, _ = KINDS[kind]
    p = cls({(0, 1, 2, 4): 1, (0, 1, 3, 4): -1, (4,): 5, (0, 1, 2): HI, (0, 1, 3): -HI})
    values = {0: LO, 1: LO, 2: 2, 3: 2}  # each term 2^63 (times HI): they cancel
    assert p.replace(values).asdict() == {(4,): 5}
    assert p.decode(values, None).asdict() == {(4,): 5}
    # What is left does not fit: refused naming the exact coefficient.
    q = cls({(0, 1, 2, 4): 1, (4,): 5})
    check(kind, lambda: q.replace(values), {(4,): 2**63 + 5})


# Values of variables are 32-bit integers, taken exactly or refused: never
# wrapped, never a real value truncated.
@pytest.mark.parametrize("kind", list(KINDS) + ["Binary", "Ising"])
def test_values_are_integers_of_32_bits(kind):
    cls = getattr(ostrel, kind + "Poly")
    p = cls({(0,): 3, (1,): 1})
    for wide in (2**31, -(2**31) - 1, np.int64(2**40)):
        message = f"^the integer {int(wide)} is outside the 32-bit range "
        for get in (lambda: p.decode([wide, 1]), lambda: p.decode({0: wide}), lambda: p.decode(lambda i: wide),
                    lambda: p.decode([1], wide), lambda: ostrel.replace_all(p, [wide, 0]),
                    lambda: p.replace({0: wide})):
            with pytest.raises(OverflowError, match=message):
                get()
    assert p.decode([np.int64(-2), np.uint8(7)]) == 1
    for real in (np.float32(1.0), np.float64(1.0), 1.0):
        with pytest.raises(TypeError):
            p.decode([real, 1])
        with pytest.raises(TypeError):
            p.decode({0: real})
        # A callable's real value is refused as a real in a list is.
        with pytest.raises(TypeError, match="object cannot be interpreted as an integer$"):
            p.decode(lambda i: real)

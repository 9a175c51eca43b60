"""Integer polynomial arrays and views are exact: every coefficient of an
element-wise result, a reduction or an Einstein sum is the exact integer, and
every value a decoded array holds (int32) is exact; otherwise the operation
raises OverflowError naming the element, the exact coefficient (or value) and
its term, never a wrapped number. Partial sums and products beyond 32 bits
whose result fits are kept, and an in-place operation that raises leaves its
array or view, and the storage the view shows, as they were.

References are computed from the element polynomials' terms over Python ints
(test_poly_integer_exact's dict algebra)."""
import itertools
import operator
import re

import numpy as np
import pytest

import ostrel
from test_poly_integer_exact import HI, LO, add, fits, mul, power, scale, term_of

RANGE = r"is outside the 32-bit range of integer coefficients \[-2147483648, 2147483647\]"
COEFFICIENT = re.compile(r"(?:element \[([\d, ]+)\]: )?the coefficient (-?\d+) of (.+) " + RANGE)
VALUE = re.compile(r"element \[([\d, ]+)\]: the value (-?\d+) is outside the 32-bit range \[-2147483648, 2147483647\]")


@pytest.fixture
def kind(int_kind):
    """The two integer kinds."""
    return int_kind


# ---- arrays of polynomials given as term dicts ------------------------------------------

def flat(nested):
    if isinstance(nested, list):
        return [x for item in nested for x in flat(item)]
    return [nested]


def dicts(x):
    """The elements of an array or view (or a polynomial) as term dicts,
    row-major."""
    if isinstance(x, (ostrel.BinaryIntPoly, ostrel.IsingIntPoly)):
        return [x.asdict()]
    return [p.asdict() for p in flat(x.tolist())]


def polys(kind, rows):
    """Nested lists of term dicts as nested lists of the kind's polynomials."""
    if isinstance(rows, list):
        return [polys(kind, r) for r in rows]
    return kind.P(rows)


FILLER = {(9,): 77, (): -1}


def target(kind, rows, depth):
    """An object of class classes[depth] showing the 2-D `rows`, and the array
    that holds its elements: views read every second column of their storage,
    whose other columns hold FILLER."""
    if depth == 0:
        a = kind.A(polys(kind, rows))
        return a, a
    wide = [[x for d in row for x in (d, FILLER)] for row in rows]
    storage = kind.A(polys(kind, wide))
    v = storage[:, ::2]
    for _ in range(depth - 1):
        v = v[:, :]
    assert type(v) is kind.classes[depth]
    return v, storage


def refused(compute, reference, shape=None):
    """compute() raises OverflowError naming the first element (row-major) of
    the reference that does not fit, with one of its coefficients that does
    not fit; `shape` None for a single polynomial (no element named)."""
    with pytest.raises(OverflowError) as info:
        compute()
    m = COEFFICIENT.fullmatch(str(info.value))
    assert m, str(info.value)
    first = next(i for i, d in enumerate(reference) if not fits(d))
    if shape is None:
        assert m.group(1) is None
    else:
        assert tuple(int(v) for v in m.group(1).split(", ")) == np.unravel_index(first, shape)
    value, term = int(m.group(2)), term_of(m.group(3))
    assert not LO <= value <= HI and reference[first].get(term) == value


def check(compute, reference, shape=None):
    """compute() gives the reference's elements when they all fit, else
    raises as `refused` says."""
    if all(fits(d) for d in reference):
        assert dicts(compute()) == reference
    else:
        refused(compute, reference, shape)


# ---- element-wise operations ---------------------------------------------------------------

# The target: a 2 x 3 array of small polynomials whose last element (row-major)
# is replaced by a case's `hot` element.
BASE = [[{(j,): i + j + 1, (j, j + 1): -(i + 2), (): 3} for j in range(3)] for i in range(2)]


def rows_with(hot):
    rows = [[dict(d) for d in row] for row in BASE]
    rows[1][2] = hot
    return rows


def elementwise(rows, operand, f):
    """f(element, operand element) over the target's elements, row-major; a
    list operand is a row broadcast along the first axis."""
    return [f(rows[i][j], operand[j] if isinstance(operand, list) else operand) for i in range(2) for j in range(3)]


def const(k):
    return {(): k} if k else {}


# name: (operation, its in-place form or None, reference over term dicts).
OPS = {
    "+": (operator.add, operator.iadd, lambda e, y, b: add(e, y)),
    "-": (operator.sub, operator.isub, lambda e, y, b: add(e, y, -1)),
    "y - a": (lambda a, y: y - a, None, lambda e, y, b: add(y, e, -1)),
    "*": (operator.mul, operator.imul, lambda e, y, b: mul(e, y, b)),
    "| (binary)": (operator.or_, operator.ior, lambda e, y, b: add(add(e, y), mul(e, y, b), -1)),
    "** 2": (lambda a, y: a ** 2, lambda a, y: operator.ipow(a, 2), lambda e, y, b: power(e, 2, b)),
    "-a": (lambda a, y: -a, None, lambda e, y, b: scale(e, -1)),
}

# (op, operand form, operand, hot element at the edge, hot element one past
# it): the operand meets every element, only the hot one reaches the edge.
# Operand forms: an int, a polynomial, a row broadcast along the first axis.
CASES = [
    ("+", "int", 7, {(): HI - 7}, {(): HI - 6}),
    ("+", "poly", {(2,): 5, (): 1}, {(2,): HI - 5}, {(2,): HI - 4}),
    ("+", "row", [{(0,): 1}, {(1,): -1}, {(2,): -5}], {(2,): LO + 5}, {(2,): LO + 4}),
    ("-", "int", 7, {(): LO + 7}, {(): LO + 6}),
    ("-", "poly", {(2,): 5}, {(2,): LO + 5}, {(2,): LO + 4}),
    ("-", "row", [{(0,): 1}, {(1,): -1}, {(2,): -5}], {(2,): HI - 5}, {(2,): HI - 4}),
    ("y - a", "int", 0, {(): LO + 1}, {(): LO}),
    ("y - a", "poly", {(5,): 1}, {(2,): LO + 1}, {(2,): LO}),
    ("*", "int", -32768, {(3,): 65536}, {(3,): -65536}),
    ("*", "poly", {(3,): -32768}, {(4,): 65536}, {(4,): -65536}),
    ("*", "row", [const(2), const(3), {(3,): -32768}], {(4,): 65536}, {(4,): -65536}),
    ("| (binary)", "poly", {(7,): 1}, {(2,): LO + 1}, {(2,): LO}),
    ("| (binary)", "row", [{(6,): 1}, {(7,): 1}, {(7,): 1}], {(2,): LO + 1}, {(2,): LO}),
    ("** 2", None, None, {(4,): 46340}, {(4,): 46341}),
    ("-a", None, None, {(): LO + 1}, {(): LO}),
]


def operand_of(kind, form, y):
    if form == "poly":
        return kind.P(y)
    if form == "row":
        return kind.A(polys(kind, y))
    return y


def params(cases):
    return [pytest.param(c, id=f"{c[0]} {c[1] or ''}".strip()) for c in cases]


def prepare(kind, case, edge):
    """The case's target rows (the hot element at the edge or one past it),
    its operand in its form, and the reference of every result element."""
    op, form, y, hot_edge, hot_past = case
    if op.endswith("(binary)") and not kind.is_binary:
        pytest.skip("logic is for binary variables")
    rows = rows_with(hot_edge if edge == "at the edge" else hot_past)
    ref = OPS[op][2]
    reference = elementwise(rows, y, lambda e, x: ref(e, const(x) if isinstance(x, int) else x or {}, kind.is_binary))
    assert fits(reference[-1]) == (edge == "at the edge")
    return rows, operand_of(kind, form, y), reference


@pytest.mark.parametrize("depth", range(4))
@pytest.mark.parametrize("edge", ["at the edge", "one past"])
@pytest.mark.parametrize("case", params(CASES))
def test_element_wise_results_are_exact_or_refused(kind, case, edge, depth):
    rows, y, reference = prepare(kind, case, edge)
    a, storage = target(kind, rows, depth)
    before = dicts(storage)
    check(lambda: OPS[case[0]][0](a, y), reference, (2, 3))
    assert dicts(storage) == before


@pytest.mark.parametrize("depth", range(4))
@pytest.mark.parametrize("edge", ["at the edge", "one past"])
@pytest.mark.parametrize("case", params(c for c in CASES if OPS[c[0]][1]))
def test_in_place_results_are_exact_or_leave_the_target(kind, case, edge, depth):
    rows, y, reference = prepare(kind, case, edge)
    f = OPS[case[0]][1]
    a, storage = target(kind, rows, depth)
    before = dicts(storage)
    if all(fits(d) for d in reference):
        r = f(a, y)
        assert dicts(a) == reference and dicts(r) == reference
        if depth:  # a view writes its own elements only
            assert dicts(storage)[1::2] == before[1::2]
    else:
        # The last element is the one refused: those before it are unchanged too.
        refused(lambda: f(a, y), reference, (2, 3))
        assert dicts(a) == [d for row in rows for d in row]
        assert dicts(storage) == before


def test_products_beyond_32_bits_that_cancel(kind):
    """Term products of 2^32 that meet and cancel in one element give its
    exact coefficients, in new arrays and in place."""
    x = [{(0,): 65536, (0, 1): -65536, (): 1}, {(0,): 65536, (1,): 65536}]
    y = [{(1,): 65536, (): 2}, {(1,): 65536, (): -3}]
    reference = [mul(e, f, kind.is_binary) for e, f in zip(x, y)]
    a, b = kind.A(polys(kind, x)), kind.A(polys(kind, y))
    check(lambda: a * b, reference, (2,))
    check(lambda: operator.imul(kind.A(a), b), reference, (2,))


# ---- reductions ------------------------------------------------------------------------------

BIG = [HI, HI, -HI, -HI + 5]  # partial sums reach 2^32; the sum is 5


def grid(values, shape, term):
    """Elements {term(index): value} in row-major order, as a numpy array of
    term dicts of the given shape."""
    it = iter(values)
    out = np.empty(shape, dtype=object)
    for idx in np.ndindex(shape):
        out[idx] = {term(idx): next(it)}
    return out


def reduce_reference(arr, axes):
    """The sums over `axes` of a numpy array of term dicts, row-major, and
    their shape."""
    kept = [k for k in range(arr.ndim) if k not in axes]
    out = np.empty(tuple(arr.shape[k] for k in kept), dtype=object)
    for idx in np.ndindex(out.shape):
        out[idx] = {}
    for full in np.ndindex(arr.shape):
        idx = tuple(full[k] for k in kept)
        out[idx] = add(out[idx], arr[full])
    return list(out.ravel()), out.shape


# (shape of the input, its coefficients row-major, the term of each element,
# the axes summed); "one past" cases end just beyond the range. A result
# element of a few elements (up to 8) and one of many are summed apart.
SUMS = {
    "axis 1": ((2, 4), BIG + BIG[::-1], lambda idx: (idx[0],), (1,)),
    "axis 1, one past": ((2, 4), BIG + [HI, HI, -HI, 5], lambda idx: (idx[0],), (1,)),
    "axis 1, many": ((2, 10), [HI] * 3 + [-HI] * 3 + [1, 2, 3, 4] + [LO, HI] * 5, lambda idx: (idx[0],), (1,)),
    "axis 1, many, one past": ((2, 10), [1] * 10 + [HI] * 5 + [-HI] * 4 + [5], lambda idx: (idx[0],), (1,)),
    "axis 0": ((4, 2), [v for v in BIG for _ in range(2)], lambda idx: (idx[1],), (0,)),
    "axis 0, one past": ((4, 2), [HI, 1, HI, 1, -HI, 1, -HI, HI], lambda idx: (idx[1],), (0,)),
    "axes 0 and 2": ((2, 2, 2), [HI, HI, LO, -5, -HI, -HI, HI, HI], lambda idx: (), (0, 2)),
    "axes 0 and 2, one past": ((2, 2, 2), [HI, HI, HI, 1, -HI, -HI, 5, -4], lambda idx: (), (0, 2)),
    "axes 0 and 1": ((2, 2, 2), [HI, HI, HI, HI, -HI, -HI, -HI + 3, LO], lambda idx: (idx[2] + 1,), (0, 1)),
    "all axes": ((2, 2), BIG, lambda idx: (3,), (0, 1)),
    "all axes, one past": ((2, 2), [HI, HI, -HI, 1], lambda idx: (3,), (0, 1)),
}


@pytest.mark.parametrize("through", ["array", "transposed view", "sliced view"])
@pytest.mark.parametrize("name", list(SUMS))
def test_sums_over_axes_are_exact(kind, name, through):
    shape, values, term, axes = SUMS[name]
    elements = grid(values, shape, term)
    reference, out_shape = reduce_reference(elements, axes)
    assert all(fits(d) for d in reference) == ("one past" not in name)
    a = kind.A(polys(kind, elements.tolist()))
    # The same elements through views: transposed twice, sliced.
    if through == "transposed view":
        a = a.T.T if len(shape) == 2 else a.transpose(2, 1, 0).transpose(2, 1, 0)
    elif through == "sliced view":
        a = a[::1]
    single = len(out_shape) == 0
    compute = (lambda: a.sum()) if single else (lambda: a.sum(axis=axes if len(axes) > 1 else axes[0]))
    check(compute, reference, None if single else out_shape)
    if single:
        check(lambda: a.sum(axis=axes), reference)
        check(lambda: ostrel.sum_poly(a), reference)


@pytest.mark.parametrize("values, fits_32", [
    ([40000, 40000, 40000, -39999], True),   # the pair products sum to 3 * 40000 after 3.2e9
    ([40000, 40000, 40000, -10000], False),  # 3.6e9
])
def test_pair_sum_sums_exactly(kind, values, fits_32):
    a = kind.A([kind.P({(): v}) for v in values])
    total = sum(x * y for x, y in itertools.combinations(values, 2))
    assert LO <= total <= HI if fits_32 else not LO <= total <= HI
    check(lambda: ostrel.pair_sum(a), [const(total)])
    check(lambda: ostrel.pair_sum(a[::1]), [const(total)])


def test_product_is_exact_or_refused(kind):
    for values in ([65536, 32767, -1], [-65536, 32768, 1], [65536, 32768]):
        a = kind.A([kind.P({(): v}) for v in values])
        check(lambda: ostrel.product(a), [const(int(np.prod(values, dtype=object)))])


# ---- Einstein summation ---------------------------------------------------------------------

def shape_of(nested):
    s = []
    while isinstance(nested, list):
        s.append(len(nested))
        nested = nested[0]
    return tuple(s)


def at(nested, idx):
    for i in idx:
        nested = nested[i]
    return nested


def einsum_reference(subscripts, operands, binary):
    """Every output element: the sum over the summed subscripts of the
    products of the operands' elements (term dicts in nested lists)."""
    inputs, output = subscripts.split("->")
    inputs = inputs.split(",")
    extent = {}
    for letters, op in zip(inputs, operands):
        for letter, n in zip(letters, shape_of(op)):
            extent[letter] = n
    summed = [c for c in dict.fromkeys("".join(inputs)) if c not in output]
    out = []
    for o in itertools.product(*(range(extent[c]) for c in output)):
        total = {}
        for s in itertools.product(*(range(extent[c]) for c in summed)):
            value = dict(zip(output, o)) | dict(zip(summed, s))
            p = {(): 1}
            for letters, op in zip(inputs, operands):
                p = mul(p, at(op, [value[c] for c in letters]), binary)
            total = add(total, p)
        out.append(total)
    return out, tuple(extent[c] for c in output)


# Products of 2^31 and more, partial sums beyond 32 bits; each case's
# operands for a result that fits and for one past it. The paths: products
# of single terms, tables of single terms (8 x 8 matrices, into 64 outputs or
# one), several terms, three operands, one operand.
S = [1, -1, 1, -1, 1, -1, -1, 0]  # column sums of -1: products of 2^31 that sum to -2^31
EINSUMS = {
    "single terms": ("i,i->", [[{(0,): 65536}] * 4, [const(32768), const(32768), const(-32768), const(-32767)]],
                     [[{(0,): 65536}] * 4, [const(32768), const(32768), const(-32768), const(1)]]),
    "tables": ("ij,jk->ik", [[[{(i,): 65536}] * 8 for i in range(8)],
                             [[{(k + 8,): 32768 * S[j]} for k in range(8)] for j in range(8)]],
               [[[{(i,): 65536}] * 8 for i in range(8)],
                [[{(k + 8,): 32768 * (S[j] if k != 5 or j != 7 else 2)} for k in range(8)] for j in range(8)]]),
    "several terms": ("i,i->", [[{(0,): 65536, (1,): 1}] * 4,
                                [{(): c, (2,): 1} for c in (32768, 32768, -32768, -32767)]],
                      [[{(0,): 65536, (1,): 1}] * 4, [{(): c, (2,): 1} for c in (32768, 32768, -32768, 1)]]),
    "three operands": ("i,i,i->", [[{(0,): 256, (1,): 1}] * 3, [{(): 256, (2,): 1}] * 3,
                                   [{(): c, (3,): 1} for c in (32768, 32768, -65535)]],
                       [[{(0,): 256, (1,): 1}] * 3, [{(): 256, (2,): 1}] * 3,
                        [{(): c, (3,): 1} for c in (32768, 32768, 1)]]),
    "one operand": ("ij->i", [[[{(0,): v} for v in BIG], [{(1,): v} for v in BIG[::-1]]]],
                    [[[{(0,): v} for v in BIG], [{(1,): v} for v in [HI, HI, -HI, 5]]]]),
}
EINSUMS["tables, one output"] = ("ij,jk->",) + EINSUMS["tables"][1:]


@pytest.mark.parametrize("edge", ["fits", "one past"])
@pytest.mark.parametrize("name", list(EINSUMS))
def test_einsum_sums_products_exactly(kind, name, edge):
    subscripts, fitting, past = EINSUMS[name]
    operands = fitting if edge == "fits" else past
    reference, shape = einsum_reference(subscripts, operands, kind.is_binary)
    assert all(fits(d) for d in reference) == (edge == "fits")
    arrays = [kind.A(polys(kind, op)) for op in operands]
    check(lambda: ostrel.einsum(subscripts, *arrays), reference, shape or None)
    # Views (strided: read backwards twice) and lists give the same.
    views = [a[::-1][::-1] for a in arrays]
    check(lambda: ostrel.einsum(subscripts, *views), reference, shape or None)
    check(lambda: ostrel.einsum(subscripts, arrays[0], *[polys(kind, op) for op in operands[1:]]), reference,
          shape or None)


# ---- values ----------------------------------------------------------------------------------

ELEMENTS = [
    {(0,): 2000000000, (1,): 2000000000, (2,): -2000000000},  # 2e9 after 4e9
    {(0, 1): HI, (2,): HI, (): LO},
    {(0,): 2000000000, (1,): 2000000000},  # 4e9 at (1, 1)
]


def value_at(d, x):
    return sum(c * int(np.prod([x[i] for i in m], dtype=object)) for m, c in d.items())


@pytest.mark.parametrize("depth", range(4))
def test_decoded_values_are_exact_or_refused(kind, depth):
    points = list(itertools.product((0, 1) if kind.is_binary else (-1, 1), repeat=3))
    a, _ = target(kind, [ELEMENTS[:2], ELEMENTS[1:]], depth)
    for x in points:
        values = [value_at(d, x) for d in ELEMENTS[:2] + ELEMENTS[1:]]
        as_dict = {i: v for i, v in enumerate(x)}
        forms = [lambda: a.decode(as_dict), lambda: a.decode(list(x)), lambda: ostrel.decode_solution(a, as_dict),
                 lambda: ostrel.decode_solution(a, list(x))]
        if all(LO <= v <= HI for v in values):
            for f in forms:
                r = f()
                assert r.dtype == np.int32 and r.ravel().tolist() == values
            continue
        first = next(i for i, v in enumerate(values) if not LO <= v <= HI)
        for f in forms:
            with pytest.raises(OverflowError) as info:
                f()
            m = VALUE.fullmatch(str(info.value))
            assert m, str(info.value)
            assert tuple(int(v) for v in m.group(1).split(", ")) == np.unravel_index(first, (2, 2))
            assert int(m.group(2)) == values[first]


def test_substituted_arrays_are_exact_or_refused(kind):
    """decode with default None substitutes; terms that meet sum exactly."""
    one = 1
    a = kind.A(polys(kind, [{(0, 2): 2000000000, (2,): -2000000000, (1,): 7},
                            {(0,): 2000000000, (): 2000000000}]))
    with pytest.raises(OverflowError, match=r"^element \[1\]: the coefficient 4000000000 of the constant term "):
        a.decode({0: one}, None)
    assert dicts(a[:1].decode({0: one}, None)) == [{(1,): 7}]

"""Penalties by brute force: every kind, every formulation and quadratization
method, a table of small constraints with integer and real coefficients, built
through ostrel.constraint and through the LP reader. At every assignment of
every variable of the model (slack and ancillary variables included) a
penalty is non-negative; its least value over the added variables is more
than 0 on every violating assignment and 0 on every satisfying one. Real
coefficients that are fractions (halves, quarters, tenths, twentieths,
cents) put the slack on the values the polynomial takes; coefficients
without such a step keep whole-number slack, which spares only the whole
values. The relaxations are 0 at one value of the polynomial only."""

import itertools
import math

import numpy as np
import pytest

import ostrel
from constraint_support import least_penalties
from ostrel import InequalityFormulation as F, QuadratizationMethod as QM
from ostrel.constraint import clamp, equal_to, greater_equal, less_equal, one_hot

RELAXATIONS = (F.Relaxation, F.RelaxationLinear, F.RelaxationQuadra)
ENCODINGS = (F.Unary, F.Binary, F.InverseBinary, F.Linear, F.InverseLinear, F.Default)
BINARY_METHODS = list(QM.__members__.values())
TOLERANCE = 1e-9


def check_penalty(model, constraint, value_of, zero_required, spin, scale=1.0):
    """Brute force over the model's logical variables. The model's only
    constraint is `constraint`; `value_of(assignment)` is the value of its
    polynomial at an assignment of the input variables, and
    `zero_required(value)` tells whether a satisfying value must leave no
    penalty. `scale` is the size of the penalty's terms (rounding is
    measured against it)."""
    pen, least = least_penalties(model, spin)
    assert pen.min() >= -TOLERANCE * scale, f"negative penalty {pen.min()}"
    for assignment, p in least.values():
        if constraint.is_satisfied(assignment):
            if zero_required(value_of(assignment)):
                assert abs(p) <= TOLERANCE * scale, f"penalty {p} on the satisfying assignment {assignment}"
        else:
            assert p > TOLERANCE * scale, f"penalty {p} on the violating assignment {assignment}"


def integer_value(v):
    return abs(v - round(v)) <= 1e-9


def always(v):
    return True


def never(v):
    return False


def value_at(terms, assignment):
    return sum(c * np.prod([assignment[i] for i in m]) for m, c in terms.items())


def scale_of(terms):
    return (1 + sum(abs(c) for c in terms.values())) ** 2


# ---- ostrel.constraint -------------------------------------------------------------------------

# (terms, builder, bounds): the polynomials have at most four variables, some
# with a term of degree two.
REAL = [
    ({(0,): 0.5, (1,): 0.5, (2,): 1}, "le", 1),
    ({(0,): 0.5, (1,): 0.5, (2,): 1}, "le", 1.5),
    ({(0,): 0.5, (1,): 1.5, (2,): 1}, "ge", 1.5),
    ({(0,): 0.5, (1,): 1.5, (2,): 1}, "ge", 2),
    ({(0,): 0.7, (1,): -0.4, (2,): 1.3, (): 0.2}, "ge", 1.2),  # spins step by 0.2 over 4.8: a narrow range
    ({(0,): 0.7, (1,): -0.4, (2,): 1.3, (): 0.2}, "clamp", (-0.1, 1.1)),
    ({(0,): 0.25, (1,): 0.25, (2,): 0.5, (3,): 1}, "clamp", (0.5, 2.5)),
    ({(0,): 1.5, (1,): 1.5, (2,): 1.5}, "le", 3),
    ({(0, 1): 0.5, (2,): 1, (3,): 0.5}, "le", 1),
    ({(0, 1): 0.5, (2,): 1, (3,): 0.5}, "ge", 1),
    ({(0,): 0.5, (1,): 0.5, (): 0.5}, "le", 1),  # spins: -0.5, 0.5 and 1.5
    ({(0,): 0.5, (1,): 0.5, (2,): 0.5}, "eq", 1),
    ({(0,): 0.5, (1,): 0.5, (2,): 0.5}, "eq", 0.5),
    # Quarters above a bound whose range [0.5, 0.75] holds no whole number,
    # and two-sided.
    ({(0,): 0.25, (1,): 0.5}, "ge", 0.5),
    ({(0,): 0.25, (1,): 0.5, (2,): -0.25}, "clamp", (0.25, 0.5)),
    # Tenths with mixed signs and a constant.
    ({(0,): 0.1, (1,): 0.2, (2,): -0.3, (): 0.05}, "le", 0.1),
    ({(0,): 0.1, (1,): 0.2, (2,): -0.3, (): 0.05}, "clamp", (0.0, 0.25)),
    # Twentieths.
    ({(0,): 0.05, (1,): 0.15, (2,): 0.35}, "le", 0.4),
    ({(0,): 0.05, (1,): 0.15, (2,): 0.35}, "ge", 0.2),
    # Cents over a narrow range.
    ({(0,): 0.01, (1,): 0.02, (2,): -0.03, (3,): 0.05}, "clamp", (0.01, 0.05)),
    ({(0,): 0.01, (1,): 0.02, (2,): -0.03, (3,): 0.05}, "ge", 0.04),
    # Whole coefficients with a fractional constant.
    ({(0,): 1, (1,): 1, (2,): 1, (): 0.5}, "le", 1.5),
    ({(0,): 1, (1,): 1, (2,): 1, (): 0.5}, "clamp", (1, 2.5)),
    # Large values with a fractional part.
    ({(0,): 1000.5, (1,): -999.75, (2,): 0.25}, "clamp", (0.5, 1.25)),
    ({(0,): 1000.5, (1,): -999.75, (2,): 0.25, (): 0.1}, "clamp", (-999.4, -998.9)),
    # Quarters on a product of two variables.
    ({(0, 1): 0.75, (2,): -0.25, (3,): 0.5}, "le", 0.5),
]
# Coefficients without a step keep whole-number slack: only whole values are
# spared.
NO_STEP = [
    ({(0,): math.sqrt(2), (1,): 1, (2,): -1}, "le", 1),
    ({(0,): math.sqrt(2), (1,): 1, (2,): -1}, "clamp", (-1, 1.5)),
]
# A clamp counts its whole steps from its own low end, also one below the
# least value (14 + 2/3 on binary variables): the values 14 + k are spared.
NO_STEP_FROM_LOW_END = [
    ({(0,): 5 / 3, (1,): 5 / 3, (2,): -4 / 3, (): 16}, "clamp", (14, 17.8)),
]
INTEGER = [
    ({(0,): 1, (1,): 1, (2,): 1}, "le", 1),
    ({(0,): 1, (1,): 1, (2,): 1}, "le", 2),
    ({(0,): 1, (1,): 1, (2,): 1}, "ge", 2),
    ({(0,): 2, (1,): -1, (2,): 1, (): 1}, "clamp", (0, 2)),
    ({(0,): 2, (1,): 3, (2,): -1}, "le", 3),
    ({(0, 1): 1, (2,): 1, (3,): 1}, "clamp", (1, 2)),
    ({(0, 1): 2, (1, 2): -1}, "ge", 1),
    ({(0,): 1, (1,): 1, (2,): 1}, "one_hot", None),
]
CASES = ([(kind, *row, always) for kind in ("Binary", "Ising") for row in REAL] +
         [(kind, *row, integer_value) for kind in ("Binary", "Ising") for row in NO_STEP] +
         [(kind, *row, lambda v, low=row[2][0]: integer_value(v - low))
          for kind in ("Binary", "Ising") for row in NO_STEP_FROM_LOW_END] +
         [(kind, *row, always) for kind in ("Binary", "BinaryInt", "Ising", "IsingInt") for row in INTEGER])


def build(poly, builder, bound, formulation):
    if builder == "le":
        return less_equal(poly, bound, method=formulation, ratio=0.3)
    if builder == "ge":
        return greater_equal(poly, bound, method=formulation, ratio=0.9)
    if builder == "clamp":
        return clamp(poly, *bound, method=formulation)
    return equal_to(poly, bound) if builder == "eq" else one_hot(poly)


@pytest.mark.parametrize("kind, terms, builder, bound, spared", CASES)
def test_penalties_of_the_constraint_functions(kind, terms, builder, bound, spared):
    spin = kind.startswith("Ising")
    P = getattr(ostrel, kind + "Poly")
    for formulation in F.__members__.values():
        relaxed = formulation in RELAXATIONS and builder in ("le", "ge")
        try:
            c = build(P(terms), builder, bound, formulation)
        except RuntimeError as e:  # spins have no relaxations
            assert spin and relaxed, e
            continue
        # The relaxations are zero at one value of the polynomial only.
        zero_required = never if relaxed else spared
        for method in (BINARY_METHODS if not spin else [QM.DEFAULT]):
            model = getattr(ostrel, kind + "QuadraticModel")(P(), c, method)
            check_penalty(model, c, lambda a: value_at(terms, a), zero_required, spin, scale_of(terms))


# The cents of a wide range (5000 steps), with the encodings whose slack
# counts bits.
@pytest.mark.parametrize("builder, bound", [("le", 45), ("ge", 25.01), ("clamp", (19.99, 30.01))])
@pytest.mark.parametrize("formulation", [F.Binary, F.InverseBinary, F.Default])
def test_cents_of_a_wide_range_cost_nothing_where_they_hold(builder, bound, formulation):
    terms = {(0,): 19.99, (1,): 5.01, (2,): 24.99, (3,): 0.01}
    c = build(ostrel.BinaryPoly(terms), builder, bound, formulation)
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), c)
    assert model.num_logical_vars <= 4 + 13
    check_penalty(model, c, lambda a: value_at(terms, a), always, False, scale_of(terms))


def test_the_product_form_serves_ranges_of_two_values():
    # Half coefficients on spins still step by whole numbers: the product
    # form needs no slack; on 0/1 variables they step by halves, and [0, 1]
    # holds three of their values.
    spins = ostrel.IsingPoly({(0,): 0.5, (1,): 0.5})
    assert less_equal(spins, 0).penalty == (spins + 1) * spins  # values -1, 0, 1
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    real = 0.5 * x[0] + 0.5 * x[1] + x[2]
    with pytest.raises(RuntimeError, match="Publishing ancillary variables is prohibited."):
        less_equal(real, 1).penalty  # the square of a slack gap instead of the product
    assert less_equal(x[0] + x[1] + x[2], 1).penalty == (x[0] + x[1] + x[2]) * (x[0] + x[1] + x[2] - 1)
    # Two values a step apart: their product, for both real kinds.
    quarters = 0.25 * x[0] + 0.5 * x[1] + 0.1
    assert less_equal(quarters, 0.4).penalty == (quarters - 0.1) * (quarters - 0.35)
    s = ostrel.gen_symbols(ostrel.IsingPoly, 2)
    tenths = 0.1 * s[0] + 0.2 * s[1]
    assert greater_equal(tenths, 0.05).penalty == (tenths - 0.1) * (tenths - 0.3)


# ---- the LP reader -------------------------------------------------------------------------------

LP_ROWS = [
    ({(0,): 0.5, (1,): 0.5, (2,): 1}, "<=", 1),
    ({(0,): 0.5, (1,): 0.5, (2,): 1}, ">=", 1),
    ({(0,): 0.5, (1,): 1.5, (2,): 1}, ">=", 1.5),
    ({(0,): 0.7, (1,): -0.4, (2,): 1.3}, "<=", 1),
    ({(0,): 1, (1,): 1, (2,): 1}, "<=", 1),
    ({(0,): 2, (1,): 3, (2,): -1}, ">=", 2),
    ({(0,): 0.5, (1,): 0.5, (2,): 0.5}, "=", 1),
    ({(0,): 0.5, (1,): 1, (0, 2): 1}, "<=", 1),
    ({(0,): 0.25, (1,): 0.5, (2,): -0.25}, ">=", 0.5),
    ({(0,): 0.1, (1,): 0.05, (2,): 19.99}, "<=", 0.12),
    ({(0,): 0.1, (1,): 0.05, (2,): 19.99}, ">=", 20.02),
]


def lp_text(terms):
    parts = []
    for mono, c in terms.items():
        sign = "-" if c < 0 else "+"
        if len(mono) == 1:
            parts.append(f"{sign} {abs(c):g} x{mono[0]}")
        else:
            parts.append(f"{sign} [ {abs(c):g} {' * '.join(f'x{i}' for i in mono)} ]")
    return " ".join(parts)


@pytest.mark.parametrize("terms, relation, bound", LP_ROWS)
def test_penalties_of_the_lp_reader(tmp_path, terms, relation, bound):
    path = tmp_path / "m.lp"
    path.write_text(f"Minimize\n obj: x0 + x1 + x2\nSubject To\n c: {lp_text(terms)} {relation} {bound}\n"
                    "Binaries\n x0 x1 x2\nEnd\n")
    for formulation in F.__members__.values():
        relaxed = formulation in RELAXATIONS and relation != "="
        for method in BINARY_METHODS:
            model, names = ostrel.load_lp(str(path), formulation, method)
            assert names == {"x0": 0, "x1": 1, "x2": 2}
            assert len(model.input_constraints) == 1
            check_penalty(model, model.input_constraints[0][0], lambda a: value_at(terms, a), never if relaxed else always,
                          False, scale_of(terms))


# QPLIB rows (linear, over three variables) with a lower bound, an upper bound
# or both: a range becomes a two-sided constraint.
QPLIB_ROWS = [
    ({(0,): 0.25, (1,): 0.5, (2,): -0.25}, 0.25, 0.5),
    ({(0,): 0.25, (1,): 0.5, (2,): -0.25}, 0.5, None),
    ({(0,): 0.1, (1,): 0.05, (2,): 19.99}, None, 0.12),
    ({(0,): 0.1, (1,): 0.05, (2,): 19.99}, 19.99, 20.1),
]


def qplib_text(terms, lower, upper):
    linear = "".join(f"1 {m[0] + 1} {c!r}\n" for m, c in terms.items())
    lowers = "-2.0e+20\n" + ("0\n" if lower is None else f"1\n1 {lower!r}\n")
    uppers = "2.0e+20\n" + ("0\n" if upper is None else f"1\n1 {upper!r}\n")
    return (f"m\nLBL\nminimize\n3\n1\n0\n3\n1 1\n2 1\n3 1\n0\n{len(terms)}\n{linear}1.0e+20\n{lowers}{uppers}"
            "0\n0\n0\n0\n0\n0\n0\n0\n")


@pytest.mark.parametrize("terms, lower, upper", QPLIB_ROWS)
def test_penalties_of_the_qplib_reader(tmp_path, terms, lower, upper):
    path = tmp_path / "m.qplib"
    path.write_text(qplib_text(terms, lower, upper))
    for formulation in F.__members__.values():
        relaxed = formulation in RELAXATIONS and (lower is None or upper is None)
        model, _ = ostrel.load_qplib(str(path), formulation)
        assert len(model.input_constraints) == 1
        check_penalty(model, model.input_constraints[0][0], lambda a: value_at(terms, a), never if relaxed else always,
                      False, scale_of(terms))


# Whole numbers beyond 32 bits: the slack counts the polynomial's own steps
# from the range's low end, so neither a large constant nor large
# coefficients with a common divisor reach the slack or the penalty's
# coefficients: built on every formulation, decided exactly, penalties
# exactly 0 where the constraint holds.
BEYOND_32_BITS = [
    ("le", {(0,): 1, (1,): 1, (): 2147483647}, 2147483648, ("Binary", "Ising")),
    ("le", {(0,): 1e9, (1,): 1e9, (): 2e9}, 3e9, ("Binary", "Ising")),
    ("ge", {(0,): 1e9, (1,): 2e9}, 2e9, ("Binary", "BinaryInt", "Ising", "IsingInt")),
    ("le", {(0,): 3e12, (1,): 5e12, (2,): 7e12}, 8e12, ("Binary", "Ising")),
    ("clamp", {(0,): 3e12, (1,): 5e12, (2,): 7e12, (): 1e15}, (1e15 + 5e12, 1e15 + 1e13), ("Binary", "Ising")),
    ("le", {(0,): 1e9, (1,): 1e9, (): -2e9}, -1e9, ("Binary", "BinaryInt", "Ising", "IsingInt")),
    ("clamp", {(0,): 1e9, (1,): 2e9, (): -2147483648}, (-1147483648, -147483648),
     ("Binary", "BinaryInt", "Ising", "IsingInt")),
]


@pytest.mark.parametrize("builder, terms, bound, kinds", BEYOND_32_BITS)
def test_whole_numbers_beyond_32_bits_count_their_own_steps(builder, terms, bound, kinds):
    from fractions import Fraction
    import itertools
    for kind in kinds:
        spin = kind.startswith("Ising")
        integer = kind.endswith("Int")
        P = getattr(ostrel, kind + "Poly")
        typed = {m: int(c) if integer else c for m, c in terms.items()}
        b = tuple(int(v) if integer else v for v in bound) if builder == "clamp" else (
            int(bound) if integer else bound)
        n = 1 + max(i for m in terms for i in m)
        exact = {m: Fraction(c) for m, c in terms.items()}

        def holds(point):
            v = sum(c * math.prod(point[i] for i in m) for m, c in exact.items())
            if builder == "le":
                return v <= Fraction(b)
            if builder == "ge":
                return v >= Fraction(b)
            return Fraction(b[0]) <= v <= Fraction(b[1])

        for formulation in F.__members__.values():
            relaxed = formulation in RELAXATIONS and builder != "clamp"
            if spin and relaxed:
                with pytest.raises(RuntimeError):
                    build(P(typed), builder, b, formulation)
                continue
            c = build(P(typed), builder, b, formulation)
            for point in itertools.product((-1, 1) if spin else (0, 1), repeat=n):
                assert c.is_satisfied(list(point)) == holds(point), (kind, formulation, point)
            model = getattr(ostrel, kind + "QuadraticModel")(P(), c)
            if model.num_logical_vars > 20:
                continue
            _, least = least_penalties(model, spin)
            for assignment, p in least.values():
                point = tuple(assignment[i] for i in range(n))
                if relaxed:
                    assert p > 0 or holds(point), (kind, formulation, point, p)
                else:
                    assert (p == 0) == holds(point), (kind, formulation, point, p)


# Whole coefficients, constant and bounds multiplied by a whole number g give
# exactly the same penalty in every form of the row (the one-value forms and
# clamp(p, v, v) included), on every formulation and kind: the gap is counted
# in the polynomial's own steps (its coefficients' greatest common divisor;
# on spins its values lie twice that apart). "min" and "max" stand for the
# polynomial's least and greatest value on the kind.
SCALED_ROWS = [
    ("eq", {(0,): 3, (1,): 5, (2,): 7}, 8),
    ("eq", {(0,): 3, (1,): 5, (2,): -7, (): 4}, "min"),  # linear
    ("eq", {(0,): 2, (1,): 4}, 3),  # between two values
    ("one_hot", {(0,): 1, (1,): 1, (2,): 1}, 1),
    ("ge", {(0,): 3, (1,): 5, (2,): 7}, "max"),
    ("le", {(0,): 3, (1,): 5, (2,): -7, (): 4}, "min"),
    ("clamp", {(0,): 3, (1,): 5, (2,): 7}, (5, 5)),  # a value on both kinds
    ("le", {(0,): 3, (1,): 5, (2,): 7}, 8),
    ("ge", {(0,): 3, (1,): 5, (2,): 7, (): -2}, 6),
    ("clamp", {(0,): 3, (1,): 5, (2,): 7, (): 2}, (5, 12)),
    ("le", {(0,): 1, (1,): 1, (): 2}, 3),  # the product form
]
SCALES = {False: (2, 3, 1e9, 3e12), True: (2, 3, 10**8)}


@pytest.mark.parametrize("kind", ["Binary", "BinaryInt", "Ising", "IsingInt"])
@pytest.mark.parametrize("builder, terms, bound", SCALED_ROWS)
def test_a_rows_penalty_does_not_depend_on_the_scale_of_its_whole_numbers(kind, builder, terms, bound):
    spin, integer = kind.startswith("Ising"), kind.endswith("Int")
    P = getattr(ostrel, kind + "Poly")
    Model = getattr(ostrel, kind + "QuadraticModel")
    n = 1 + max(i for m in terms for i in m)
    constant = terms.get((), 0)
    reach = sum(abs(c) for m, c in terms.items() if m) if spin else None
    extreme = {"min": constant - reach if spin else constant + sum(c for m, c in terms.items() if m and c < 0),
               "max": constant + reach if spin else constant + sum(c for m, c in terms.items() if m and c > 0)}
    bounds = tuple(extreme.get(b, b) for b in (bound if builder == "clamp" else (bound,)))

    def row(g, formulation):
        poly = P({m: g * c for m, c in terms.items()})
        scaled = tuple(g * b for b in bounds)
        if builder == "one_hot":
            return one_hot(poly) if g == 1 else equal_to(poly, *scaled)
        return build(poly, builder, scaled if builder == "clamp" else scaled[0], formulation)

    formulations = F.__members__.values() if builder not in ("eq", "one_hot") else [F.Default]
    for formulation in formulations:
        if spin and formulation in RELAXATIONS and builder in ("le", "ge"):
            continue  # spins have no relaxations
        unit = row(1, formulation)
        penalty = Model(P(), unit).logical_model_poly.asdict()
        for g in SCALES[integer]:
            c = row(g, formulation)
            for point in itertools.product((-1, 1) if spin else (0, 1), repeat=n):
                assert c.is_satisfied(list(point)) == unit.is_satisfied(list(point)), (g, formulation, point)
            assert Model(P(), c).logical_model_poly.asdict() == penalty, (g, formulation)


def test_a_model_weighs_rows_of_large_whole_numbers_as_at_unit_scale():
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
    scaled = equal_to(1e9 * x[0] + 1e9 * x[1], 1e9) + less_equal(1e9 * x[0] + 1e9 * x[1] + 2e9, 3e9)
    unit = equal_to(x[0] + x[1], 1) + less_equal(x[0] + x[1] + 2, 3)
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), scaled)
    assert model.logical_model_poly == ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), unit).logical_model_poly
    # Each row's least violation: one step squared, and the product form's 2.
    assert [model.logical_model_poly.decode(a) for a in ([0, 0], [0, 1], [1, 1])] == [1, 0, 3]

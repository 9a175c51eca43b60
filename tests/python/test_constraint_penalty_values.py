"""Penalties by brute force: every kind, every formulation and quadratization
method, a table of small constraints with integer and real coefficients, built
through ostrel.constraint and through the LP reader. At every assignment of
every variable of the model (slack and ancillary variables included) a
penalty is non-negative; its least value over the added variables is 0 on
every satisfying assignment whose value the integer slack can represent."""

import numpy as np
import pytest

import ostrel
from constraint_support import least_penalties
from ostrel import InequalityFormulation as F, QuadratizationMethod as QM
from ostrel.constraint import clamp, equal_to, greater_equal, less_equal, one_hot

RELAXATIONS = (F.Relaxation, F.RelaxationLinear, F.RelaxationQuadra)
BINARY_METHODS = list(QM.__members__.values())
TOLERANCE = 1e-9


def check_penalty(model, constraint, value_of, zero_required, spin):
    """Brute force over the model's logical variables. The model's only
    constraint is `constraint`; `value_of(assignment)` is the value of its
    polynomial at an assignment of the input variables, and
    `zero_required(value)` tells whether a satisfying value must leave no
    penalty."""
    pen, least = least_penalties(model, spin)
    assert pen.min() >= -TOLERANCE, f"negative penalty {pen.min()}"
    for assignment, p in least.values():
        if constraint.is_satisfied(assignment) and zero_required(value_of(assignment)):
            assert abs(p) <= TOLERANCE, f"penalty {p} on the satisfying assignment {assignment}"


def integer_value(v):
    return abs(v - round(v)) <= 1e-9


def never(v):
    return False


def value_at(terms, assignment):
    return sum(c * np.prod([assignment[i] for i in m]) for m, c in terms.items())


# ---- ostrel.constraint -------------------------------------------------------------------------

# (terms, builder, bounds): the polynomials have at most four variables, some
# with a term of degree two.
REAL = [
    ({(0,): 0.5, (1,): 0.5, (2,): 1}, "le", 1),
    ({(0,): 0.5, (1,): 0.5, (2,): 1}, "le", 1.5),
    ({(0,): 0.5, (1,): 1.5, (2,): 1}, "ge", 1.5),
    ({(0,): 0.5, (1,): 1.5, (2,): 1}, "ge", 2),
    ({(0,): 0.7, (1,): -0.4, (2,): 1.3, (): 0.2}, "le", 1.2),
    ({(0,): 0.7, (1,): -0.4, (2,): 1.3, (): 0.2}, "clamp", (-0.1, 1.1)),
    ({(0,): 0.25, (1,): 0.25, (2,): 0.5, (3,): 1}, "clamp", (0.5, 2.5)),
    ({(0,): 1.5, (1,): 1.5, (2,): 1.5}, "le", 3),
    ({(0, 1): 0.5, (2,): 1, (3,): 0.5}, "le", 1),
    ({(0, 1): 0.5, (2,): 1, (3,): 0.5}, "ge", 1),
    ({(0,): 0.5, (1,): 0.5, (): 0.5}, "le", 1),  # spins: -0.5, 0.5 and 1.5
    ({(0,): 0.5, (1,): 0.5, (2,): 0.5}, "eq", 1),
    ({(0,): 0.5, (1,): 0.5, (2,): 0.5}, "eq", 0.5),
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
CASES = ([(kind, *row) for kind in ("Binary", "Ising") for row in REAL] +
         [(kind, *row) for kind in ("Binary", "BinaryInt", "Ising", "IsingInt") for row in INTEGER])


def build(poly, builder, bound, formulation):
    if builder == "le":
        return less_equal(poly, bound, method=formulation, ratio=0.3)
    if builder == "ge":
        return greater_equal(poly, bound, method=formulation, ratio=0.9)
    if builder == "clamp":
        return clamp(poly, *bound, method=formulation)
    return equal_to(poly, bound) if builder == "eq" else one_hot(poly)


@pytest.mark.parametrize("kind, terms, builder, bound", CASES)
def test_penalties_of_the_constraint_functions(kind, terms, builder, bound):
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
        zero_required = never if relaxed else integer_value
        for method in (BINARY_METHODS if not spin else [QM.DEFAULT]):
            model = getattr(ostrel, kind + "QuadraticModel")(P(), c, method)
            check_penalty(model, c, lambda a: value_at(terms, a), zero_required, spin)


def test_the_product_form_is_kept_where_the_values_are_integers():
    # Half coefficients on spins still step by whole numbers: the product
    # form needs no slack; on 0/1 variables they do not.
    spins = ostrel.IsingPoly({(0,): 0.5, (1,): 0.5})
    assert less_equal(spins, 0).penalty == (spins + 1) * spins  # values -1, 0, 1
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    real = 0.5 * x[0] + 0.5 * x[1] + x[2]
    with pytest.raises(RuntimeError, match="Publishing ancillary variables is prohibited."):
        less_equal(real, 1).penalty  # the square of a slack gap instead of the product
    assert less_equal(x[0] + x[1] + x[2], 1).penalty == (x[0] + x[1] + x[2]) * (x[0] + x[1] + x[2] - 1)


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
            check_penalty(model, model.input_constraints[0][0], lambda a: value_at(terms, a), never if relaxed else integer_value, False)

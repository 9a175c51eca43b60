"""Small models of every kind with their brute-force optima, for the solver
tests of the clients that answer with real solutions of the posted problem."""

import itertools

import ostrel
from ostrel import constraint as C


def value(terms, x):
    """The exact value of {indices: coefficient} at x (a list or a dict)."""
    total = 0
    for key, c in terms.items():
        for i in key:
            c *= x[i]
        total += c
    return total


def assignments(variables, low):
    """Every assignment of `variables` (a dict each), their values `low` or 1."""
    for bits in itertools.product((low, 1), repeat=len(variables)):
        yield dict(zip(variables, bits))


def feasible_optimum(objective, constraints, variables, low):
    """The lowest objective over the assignments that meet every constraint
    (None when none does)."""
    best = None
    for x in assignments(variables, low):
        if all(c.is_satisfied(x) for c in constraints):
            e = objective.decode(x)
            best = e if best is None or e < best else best
    return best


class Case:
    def __init__(self, name, make, objective, constraints=(), low=0, variables=None):
        self.name = name
        self.make = make  # () -> what Solver.solve takes
        self.objective = objective
        self.constraints = list(constraints)
        self.low = low
        self.variables = variables  # how many input variables a solution covers, if not the objective's

    def __repr__(self):
        return self.name

    def optimum(self, variables):
        """The lowest objective over the assignments that meet every constraint."""
        return feasible_optimum(self.objective, self.constraints, variables, self.low)


def q(kind, n):
    return ostrel.gen_symbols(kind, n)


def sample_poly():
    """2 q0 q1 - q0 - q2 + 1: its minimum -1 at [1, 0, 1]."""
    return ostrel.BinaryPoly(1.0, (0, 1, 2.0), (0, -1.0), (2, -1.0))


def binary_cases():
    x = q(ostrel.BinaryPoly, 4)
    f = 3 * x[0] * x[1] - 2 * x[1] * x[2] + x[2] * x[3] - x[0] - x[3] + 2 * x[1] - 1
    xi = q(ostrel.BinaryIntPoly, 4)
    fi = 3 * xi[0] * xi[1] - 2 * xi[1] * xi[2] + xi[2] * xi[3] - xi[0] - xi[3] + 2 * xi[1] - 1
    s = q(ostrel.IsingPoly, 4)
    g = 0.5 * s[0] * s[1] - 1.5 * s[1] * s[2] + s[2] * s[3] + 0.25 * s[0] - s[3]
    si = q(ostrel.IsingIntPoly, 4)
    gi = si[0] * si[1] - 3 * si[1] * si[2] + 2 * si[2] * si[3] + si[0] - si[3] + 2
    one_hot = C.one_hot(x[0] + x[1] + x[2])
    at_most = C.less_equal(x[1] + x[2] + x[3], 1)
    # Objective favours breaking both constraints; the multipliers outweigh it.
    h = -2 * x[0] - 2 * x[1] - 1.5 * x[2] - x[3] + x[0] * x[3]
    return [
        Case("binary", lambda: f, f),
        Case("binary-int", lambda: fi, fi),
        Case("ising", lambda: g, g, low=-1),
        Case("ising-int", lambda: gi, gi, low=-1),
        Case("binary-constrained", lambda: ostrel.BinaryQuadraticModel(h, 6.0 * one_hot + 6.0 * at_most), h,
             [one_hot, at_most]),
    ]


def constrained_cases():
    """Constrained models of the integer and Ising kinds, and a single integer
    constraint (solved with a real objective)."""
    xi = q(ostrel.BinaryIntPoly, 4)
    hi = -2 * xi[0] - 2 * xi[1] - xi[2] + xi[0] * xi[3] - xi[3]
    one_hot = C.one_hot(xi[0] + xi[1] + xi[2])
    at_most = C.less_equal(xi[1] + 2 * xi[2] + xi[3], 2)
    s = q(ostrel.IsingPoly, 4)
    g = -s[0] - s[1] - s[2] + 0.5 * s[2] * s[3]
    balanced = C.equal_to(s[0] + s[1] + s[2] + s[3], 0)
    si = q(ostrel.IsingIntPoly, 4)
    gi = -si[0] - si[1] + si[2] * si[3] - si[3]
    balanced_int = C.equal_to(si[0] + si[1] + si[2] + si[3], 0)
    lone = C.less_equal(xi[0] + xi[1] + xi[2], 1)
    return [
        Case("binary-int-constrained", lambda: ostrel.BinaryIntQuadraticModel(hi, 8 * one_hot + 8 * at_most), hi,
             [one_hot, at_most]),
        Case("ising-constrained", lambda: ostrel.IsingQuadraticModel(g, 6.0 * balanced), g, [balanced], low=-1),
        Case("ising-int-constrained", lambda: ostrel.IsingIntQuadraticModel(gi, 6 * balanced_int), gi,
             [balanced_int], low=-1),
        Case("integer-constraint", lambda: lone, xi[0] - xi[0], [lone]),
    ]


def cover_cases(empty=True):
    """Problems whose last variables appear in no term (the matrix of a graph
    whose last nodes are isolated, and with `empty` all-zero matrices, one
    with a constant): every solution still gives each of them a value, and its
    energy is the objective's value there. A sampler carries only the
    variables of the terms it was sent."""
    def matrix(cls, cells):
        return lambda: cls(cells)
    cut = [[-1, 2, 0, 0], [0, -1, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0]]
    x = q(ostrel.BinaryPoly, 2)
    xi = q(ostrel.BinaryIntPoly, 2)
    s = q(ostrel.IsingPoly, 2)
    si = q(ostrel.IsingIntPoly, 2)
    one_hot = C.one_hot(x[0] + x[1])
    zero = ostrel.BinaryPoly()
    return [
        Case("matrix-isolated", matrix(ostrel.BinaryMatrix, cut), 2 * x[0] * x[1] - x[0] - x[1], variables=4),
        Case("int-matrix-isolated", matrix(ostrel.BinaryIntMatrix, cut), 2 * xi[0] * xi[1] - xi[0] - xi[1],
             variables=4),
        Case("ising-matrix-isolated", matrix(ostrel.IsingMatrix, cut), 2 * s[0] * s[1] - s[0] - s[1], low=-1,
             variables=4),
        Case("ising-int-matrix-isolated", matrix(ostrel.IsingIntMatrix, cut), 2 * si[0] * si[1] - si[0] - si[1],
             low=-1, variables=4),
        Case("matrix-model-isolated", lambda: ostrel.BinaryQuadraticModel(ostrel.BinaryMatrix(cut), 1.5),
             2 * x[0] * x[1] - x[0] - x[1] + 1.5, variables=4),
        Case("matrix-model-constrained-isolated",
             lambda: ostrel.BinaryQuadraticModel(ostrel.BinaryMatrix(cut), 3.0 * one_hot),
             2 * x[0] * x[1] - x[0] - x[1], [one_hot], variables=4),
    ] + ([
        Case("zero-matrix", lambda: ostrel.BinaryMatrix(3), zero, variables=3),
        Case("zero-int-matrix-constant", lambda: ostrel.BinaryIntQuadraticModel(ostrel.BinaryIntMatrix(2), 5),
             ostrel.BinaryIntPoly(5), variables=2),
    ] if empty else [])


def check_optimum(case, result):
    """The first solution is a feasible optimum over the objective's variables
    (over the case's variables where it names how many)."""
    assert len(result) > 0
    best = result[0]
    assert best.is_feasible
    variables = sorted(best.values)
    if case.variables is not None:
        assert variables == list(range(case.variables))
    assert best.energy == case.optimum(variables)
    assert all(c.is_satisfied(best.values) for c in case.constraints)
    energies = [s.energy for s in result]
    assert energies == sorted(energies)


def cancelling_cases(magnitudes=(1.0, 1e20, 1e300)):
    """Models whose optimum's large terms cancel, g (x1 - x2)^2 on bits and
    g (1 - s1 s2) on spins beside terms of 1 and below: the optimum's energy
    (`exact`) is the small terms' sum, which a sum in term order loses."""
    cases = []
    for g in magnitudes:
        x = q(ostrel.BinaryPoly, 3)
        f = 0.25 + 0.5 * x[0] + g * x[1] + g * x[2] - 1.0 * x[0] * x[1] - 2 * g * x[1] * x[2]
        s = q(ostrel.IsingPoly, 3)
        h = g + 0.25 * s[0] + 0.5 * s[0] * s[1] - g * s[1] * s[2]
        cases += [Case(f"cancelling-binary-{g:g}", lambda f=f: f, f),
                  Case(f"cancelling-ising-{g:g}", lambda h=h: h, h, low=-1)]
        cases[-2].exact, cases[-1].exact = -0.25, -0.75
    return cases


def check_exact_energies(case, solver, result, optimum=True):
    """Every listed energy is exact: the solver's and the logical solutions'
    energies are their objectives' exact values (decode's), sorted; with
    `optimum` the first is the exact optimum."""
    logical = solver.logical_result
    if optimum:
        assert result[0].energy == case.exact and logical[0].energy == case.exact
    assert all(s.energy == case.objective.decode(s.values) for s in result)
    assert all(s.energy == case.objective.decode(s.values) for s in logical)
    for energies in ([s.energy for s in result], [s.energy for s in logical]):
        assert energies == sorted(energies)

"""Rows sent to services keep the model's feasible set: the inequalities of
the Digital Annealer v3/v4 clients (doubles, read with and without the
service's 1e-9 allowance) and the QPLIB rows of the SQBM+ client (float32 in
the HDF5 body), read back from the stand-ins' recorded requests, hold
exactly the points that the constraints hold, decided in exact fractions of
the typed decimals; random models with cents, quarters, tenths and whole
numbers and constants up to 10^6 solve to their brute-force optimum; rows
single precision cannot resolve are refused before anything is sent."""

import io
import itertools
import math
import random
import re
from fractions import Fraction

import h5py
import numpy as np
import pytest

import ostrel
from ostrel import Solver
from ostrel import constraint as C
from ostrel.client import FujitsuDA3SolverClient, FujitsuDA4SolverClient, ToshibaSQBM2Client

import toshiba_standin
from fujitsu_support import SERVER as DA_SERVER, TOKEN as DA_TOKEN, fast_pauses  # noqa: F401
from process import StandinProcess
from toshiba_standin import solves

SQBM_TOKEN = "rows-token"
ALLOWANCE = 1e-9  # the most a service lets a row's value pass its bound
N = 4


@pytest.fixture(scope="module")
def da():
    with StandinProcess(DA_SERVER, ["--token", DA_TOKEN]) as s:
        yield s


@pytest.fixture(scope="module")
def sqbm():
    with toshiba_standin.start(SQBM_TOKEN) as s:
        yield s


# ---------------------------------------------------------------------------
# Typed rows and their exact truth.

OPERATORS = {"<=": lambda a, b: a <= b, ">=": lambda a, b: a >= b, "<": lambda a, b: a < b,
             ">": lambda a, b: a > b, "==": lambda a, b: a == b}


class TypedRow:
    """A linear constraint as typed: decimal coefficients of the variables
    0..N-1, a constant and a bound (exact Fractions of the typed text)."""

    def __init__(self, coefficients, constant, op, bound):
        self.coefficients, self.constant, self.op, self.bound = coefficients, constant, op, bound

    def value(self, x):
        return self.constant + sum(c * v for c, v in zip(self.coefficients, x))

    def holds(self, x):
        return OPERATORS[self.op](self.value(x), self.bound)

    def constraint(self, q):
        p = float(self.constant) + sum(float(c) * q[i] for i, c in enumerate(self.coefficients) if c)
        b = float(self.bound)
        # The slack forms refuse a bound beyond the values; a penalty takes
        # it (a ">" or ">=" one stated on -p, as `penalty` advises).
        forms = {"<=": (C.less_equal, lambda: C.penalty(p, le=b)),
                 ">=": (C.greater_equal, lambda: C.penalty(-p, le=-b)),
                 "==": (C.equal_to, lambda: C.penalty(p, eq=b))}
        if self.op == "<":
            return C.penalty(p, lt=b)
        if self.op == ">":
            return C.penalty(-p, lt=-b)
        slack, bare = forms[self.op]
        try:
            return slack(p, b)
        except ValueError:
            return bare()

    def __repr__(self):
        terms = " + ".join("%s x%d" % (c, i) for i, c in enumerate(self.coefficients) if c)
        return "%s + %s %s %s" % (terms, self.constant, self.op, self.bound)


def random_row(rng, operators, values):
    """Cents, quarters, tenths or whole numbers; a constant up to 10^6 at
    times; the bound near a value the polynomial takes."""
    step = Fraction(rng.choice(["0.01", "0.25", "0.1", "1"]))
    coefficients = [step * rng.randint(-300, 300) if rng.random() < 0.85 else Fraction(0) for _ in range(N)]
    if not any(coefficients):
        coefficients[0] = step
    reach = 10 ** 6 if rng.random() < 0.4 else 3
    constant = step * rng.randint(int(-reach / step), int(reach / step))
    at = [rng.choice(values) for _ in range(N)]
    row = TypedRow(coefficients, constant, rng.choice(operators), Fraction(0))
    row.bound = row.value(at) + step * rng.randint(-2, 2)
    return row


def points(values):
    return [list(x) for x in itertools.product(values, repeat=N)]


# ---------------------------------------------------------------------------
# The rows as each service reads them.

def da_readings(terms):
    """The ways a service may read an inequality's terms [(indices, c)] with
    its constant: the value at a point exactly or summed in doubles (in
    every order), against 0 or its allowance."""
    def exact(x):
        return sum(Fraction(c) * math.prod(x[i] for i in t) for t, c in terms)

    def summed(x):
        """Every sum of the terms at x in doubles, one per order."""
        on = [c for t, c in terms if math.prod(x[i] for i in t)]
        return {Fraction(sum_in_order(order, float)) for order in itertools.permutations(on)}

    for allowance in (0, Fraction(ALLOWANCE)):
        yield lambda x, allowance=allowance: exact(x) <= allowance
        # A point meets the row where it does so in every order (and fails
        # it where it fails in every order): a mixed reading is neither.
        yield lambda x, allowance=allowance: readings_agree([v <= allowance for v in summed(x)])


def qplib_rows(raw):
    """[(coefficients {index: float32}, lower, upper)] of a QPLIB body."""
    with h5py.File(io.BytesIO(raw), "r") as f:
        coeff = f["constraints"]["coeff"]
        indptr, indices, data = coeff["indptr"][()], coeff["indices"][()], coeff["data"][()]
        lower, upper = f["constraints"]["lower"]["data"][()], f["constraints"]["upper"]["data"][()]
        assert data.dtype == lower.dtype == upper.dtype == np.float32
        return [({int(indices[p]): data[p] for p in range(indptr[k], indptr[k + 1])}, lower[k], upper[k])
                for k in range(len(indptr) - 1)]


def sum_in_order(values, kind):
    """The values added one by one in the precision `kind` (np.float32 or
    float), from 0."""
    total = kind(0)
    for v in values:
        total = kind(total + kind(v))
    return total


def readings_agree(meets):
    """Whether a point meets a row in every one of its readings (True), in
    none (False); None where the readings disagree."""
    return True if all(meets) else False if not any(meets) else None


def qplib_readings(coefficients, lower, upper):
    """The ways a single-precision service may read a row: its float32 values
    exactly or summed in float32 or in doubles (in every order), against its
    bounds or its bounds widened by the allowance."""
    items = sorted(coefficients.items())

    def exact(x):
        return {sum(Fraction(float(c)) * x[i] for i, c in items)}

    def summed(x):
        on = [c for i, c in items if x[i]]
        return {Fraction(float(sum_in_order(order, kind)))
                for order in itertools.permutations(on) for kind in (np.float32, float)}

    bounds = [Fraction(float(b)) if np.isfinite(b) else None for b in (lower, upper)]
    for values in (exact, summed):
        for allowance in (0, Fraction(ALLOWANCE)):
            def meets(x, values=values, allowance=allowance):
                return readings_agree([(bounds[0] is None or v >= bounds[0] - allowance) and
                                       (bounds[1] is None or v <= bounds[1] + allowance) for v in values(x)])
            yield meets


# ---------------------------------------------------------------------------
# Random models.

CLIENTS = {
    "DA3": (lambda da, sqbm: FujitsuDA3SolverClient(token=DA_TOKEN, url=da.url + "/da"), ostrel.BinaryPoly),
    "DA4-ising": (lambda da, sqbm: FujitsuDA4SolverClient(token=DA_TOKEN, url=da.url + "/da"), ostrel.IsingPoly),
    "SQBM+": (lambda da, sqbm: ToshibaSQBM2Client(SQBM_TOKEN, sqbm.url), ostrel.BinaryPoly),
}


def random_model(rng, kind, equalities):
    """Three rows that some point violates (a constraint that every point
    meets states no row), an objective in tenths and the variables' values."""
    values = (-1, 1) if kind is ostrel.IsingPoly else (0, 1)
    operators = ["<=", ">=", "<", ">"] + (["=="] if equalities else [])
    rows = []
    while len(rows) < 3:
        row = random_row(rng, operators, values)
        if not all(row.holds(x) for x in points(values)):
            rows.append(row)
    objective = [Fraction(rng.randint(-20, 20), 10) for _ in range(N)]
    pair = Fraction(rng.randint(-20, 20), 10)
    return rows, objective, pair, values


@pytest.mark.parametrize("name", CLIENTS)
def test_rows_read_back_hold_exactly_the_models_points(da, sqbm, name):
    make_client, kind = CLIENTS[name]
    rng = random.Random(name)
    checked = 0
    for _ in range(40):
        # Equalities are rows of the QPLIB body; the DA takes them as penalties.
        rows, objective, pair, values = random_model(rng, kind, equalities=name == "SQBM+")
        q = ostrel.gen_symbols(kind, N)
        f = sum(float(c) * q[i] for i, c in enumerate(objective)) + float(pair) * q[0] * q[1]
        constraints = rows[0].constraint(q) + rows[1].constraint(q) + rows[2].constraint(q)
        model_class = ostrel.IsingQuadraticModel if kind is ostrel.IsingPoly else ostrel.BinaryQuadraticModel
        model = model_class(f, constraints)
        da.reset(), sqbm.reset()
        result = Solver(make_client(da, sqbm)).solve(model)
        everywhere = points(values)
        # The rows sent, in the order of the constraints, each with its
        # coefficients' magnitudes and the ways its service may read it (a
        # constraint that its builder states without a comparison, such as a
        # product, travels as a penalty instead).
        if name == "SQBM+":
            (post,) = solves(sqbm)
            sent = [({i: abs(float(c)) for i, c in coefficients.items()}, list(qplib_readings(coefficients, lo, hi)))
                    for coefficients, lo, hi in qplib_rows(post["raw"])]
            scale = lambda c: abs(float(np.float32(c)))  # noqa: E731
        else:
            request = [r for r in da.requests() if r["method"] == "POST"][-1]["json"]
            sent = [({t["p"][0]: abs(t["c"]) for t in i["terms"] if "p" in t},
                     list(da_readings([(tuple(t.get("p", [])), t["c"]) for t in i["terms"]])))
                    for i in request["inequalities"]]
            doubled = 2 if kind is ostrel.IsingPoly else 1
            scale = lambda c: abs(doubled * float(c))  # noqa: E731
        # Spins travel as bits, s = 2q - 1.
        bits = (lambda s: [(v + 1) // 2 for v in s]) if kind is ostrel.IsingPoly else (lambda x: x)  # noqa: E731
        pending = list(rows)
        for magnitudes, ways in sent:  # in the order of the constraints
            while {i: scale(c) for i, c in enumerate(pending[0].coefficients) if c} != magnitudes:
                pending.pop(0)
            row = pending.pop(0)
            for x in everywhere:
                truth = row.holds(x)
                assert [meets(bits(x)) for meets in ways] == [truth] * len(ways), (name, row, x)
            checked += 1
        # The solve reaches the optimum among the points every row holds.
        feasible = [x for x in everywhere if all(r.holds(x) for r in rows)]
        found = [s for s in result if s.is_feasible]
        if not feasible:
            assert not found, (name, rows)
            continue
        energy = lambda x: sum(c * v for c, v in zip(objective, x)) + pair * x[0] * x[1]  # noqa: E731
        best = min(energy(x) for x in feasible)
        assert found, (name, rows)
        assert energy([found[0].values[i] for i in range(N)]) == best, (name, rows)
    assert checked >= 40 * 3 * 0.75


# ---------------------------------------------------------------------------
# The owner's examples, and what single precision refuses.

def binary_model(objective, constraint):
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 4)
    return ostrel.BinaryQuadraticModel(objective(q) + 0 * q[0] * q[1], 2 * constraint(q))


DA_EXAMPLES = [
    # A strict row on whole values: the sum at most 2.
    (lambda q: -(q[0] + q[1] + q[2] + q[3]), lambda q: C.penalty(q[0] + q[1] + q[2] + q[3], lt=3), -2.0,
     {(0,): 1.0, (1,): 1.0, (2,): 1.0, (3,): 1.0, (): -2.0}),
    # 0.1 + 0.2 is above 0.3 in doubles; the row's bound is half a step out.
    (lambda q: -(q[0] + q[1] + q[2]), lambda q: C.less_equal(0.1 * q[0] + 0.2 * q[1] + 0.4 * q[2], 0.3), -2.0,
     {(0,): 0.1, (1,): 0.2, (2,): 0.4, (): -0.35}),
    # The constant 4,000,000 meets the bound in whole cents.
    (lambda q: -(q[0] + q[1] + q[2]),
     lambda q: C.less_equal(0.03 * q[0] + 0.02 * q[1] + 0.04 * q[2] + 4000000, 4000000.05), -2.0,
     {(0,): 0.03, (1,): 0.02, (2,): 0.04, (): -0.055}),
    # 0.1 q0 + 0.2 q1 > 0.2 holds at (1, 1) alone.
    (lambda q: q[0] + q[1], lambda q: C.penalty(-(0.1 * q[0] + 0.2 * q[1]), lt=-0.2), 2.0,
     {(0,): -0.1, (1,): -0.2, (): 0.25}),
]


@pytest.mark.parametrize("cls", [FujitsuDA3SolverClient, FujitsuDA4SolverClient])
@pytest.mark.parametrize("objective, constraint, energy, row", DA_EXAMPLES)
def test_the_digital_annealer_examples_reach_their_optimum(da, cls, objective, constraint, energy, row):
    da.reset()
    result = Solver(cls(token=DA_TOKEN, url=da.url + "/da")).solve(binary_model(objective, constraint))
    assert result[0].is_feasible and result[0].energy == pytest.approx(energy)
    (inequality,) = [r for r in da.requests() if r["method"] == "POST"][-1]["json"]["inequalities"]
    assert {tuple(t.get("p", [])): t["c"] for t in inequality["terms"]} == row


SQBM_EXAMPLES = [
    (lambda q: q[0] + q[1] + 3 * q[2], lambda q: C.greater_equal(0.1 * q[0] + 0.2 * q[1] + 0.4 * q[2], 0.3), 2.0,
     (0.25, np.inf)),
    (lambda q: q[0] + q[1], lambda q: C.equal_to(0.1 * q[0] + 0.2 * q[1], 0.3), 2.0, (0.25, 0.35)),
    (lambda q: q[0] + q[1], lambda q: C.equal_to(0.33 * q[0] - 0.36 * q[1] + 0.03, 0), 2.0, (-0.045, -0.015)),
    # Cents beside 10^6 in the constant only: the row's own values are small.
    (lambda q: -q[0] - q[1] - q[2],
     lambda q: C.less_equal(0.01 * q[0] + 0.02 * q[1] + 0.03 * q[2] + 1000000, 1000000.03), -2.0, (-np.inf, 0.035)),
    # A clamp travels as its range: half a step past each end on a lattice,
    # the ends themselves on whole values.
    (lambda q: -q[0] - q[1] - q[2] - q[3],
     lambda q: C.clamp(0.0001 * (q[0] + q[1] + q[2] + q[3]), 0.0001, 0.0002), -2.0, (0.00005, 0.00025)),
    (lambda q: q[0] - q[1] - q[2] - q[3], lambda q: C.clamp(q[0] + q[1] + q[2] + q[3] - 1, 1, 2), -3.0, (2, 3)),
    # A bound past the row's values and beyond single precision goes half a
    # step past the greatest value; one the floats hold exactly goes as typed.
    (lambda q: q[0] - q[1], lambda q: C.penalty(q[0] + q[1], le=3.5e38), -1.0, (-np.inf, 2.5)),
    (lambda q: q[0] - q[1], lambda q: C.penalty(q[0] + q[1], le=100), -1.0, (-np.inf, 100)),
    (lambda q: q[0] - q[1], lambda q: C.penalty(0.1 * q[0] + 0.2 * q[1], le=3.5e38), -1.0, (-np.inf, 0.35)),
]


@pytest.mark.parametrize("objective, constraint, energy, bounds", SQBM_EXAMPLES)
def test_the_sqbm_examples_reach_their_optimum(sqbm, objective, constraint, energy, bounds):
    sqbm.reset()
    result = Solver(ToshibaSQBM2Client(SQBM_TOKEN, sqbm.url)).solve(binary_model(objective, constraint))
    assert result[0].is_feasible and result[0].energy == pytest.approx(energy)
    (post,) = solves(sqbm)
    ((_, lower, upper),) = qplib_rows(post["raw"])
    assert (lower, upper) == tuple(np.float32(b) for b in bounds)


# Whole coefficients that share a large factor: the values lie that factor
# apart (the coefficients' greatest common divisor), and single precision
# holds a bound half of it past the last value held, or that value itself,
# although it cannot hold the whole numbers in between. Strict rows of this
# kind were refused ("its values lie 1 apart") where their non-strict twins
# with the same points were sent.
@pytest.mark.parametrize("row, bounds", [
    (TypedRow([8388608, 8388608, 0, 0], 0, "<", 16777216), (-np.inf, 8388608)),
    (TypedRow([8388608, 8388608, 0, 0], 0, "<=", 8388608), (-np.inf, 8388608)),
    (TypedRow([4000000, 4000000, 4000000, 0], 0, "<", 8000000), (-np.inf, 4000000)),
    (TypedRow([4000000, 4000000, 4000000, 0], 0, "<=", 6000000), (-np.inf, 4000000)),
    (TypedRow([4000000, 4000000, 4000000, 0], 0, ">", 4000000), (8000000, np.inf)),
    (TypedRow([4000000, -4000000, 12000000, 0], 1, "==", 8000001), (8000000, 8000000)),
    # Sums beyond 2^24 that single precision rounds: the bound lies half the
    # spacing of 30 past the last multiple of it held (30000000), as near as
    # single precision has it.
    (TypedRow([30000030, 30, 0, 0], 0, "<", 30000030), (-np.inf, 30000015)),
])
def test_whole_rows_with_a_common_factor_are_sent_and_hold_their_sets(sqbm, row, bounds):
    sqbm.reset()
    q = ostrel.gen_symbols(ostrel.BinaryPoly, N)
    objective = -1.0 * sum((q[i] for i in range(N)), ostrel.BinaryPoly()) + 0 * q[0] * q[1]
    result = Solver(ToshibaSQBM2Client(SQBM_TOKEN, sqbm.url)).solve(ostrel.BinaryQuadraticModel(objective,
                                                                                                  row.constraint(q)))
    feasible = [x for x in points([0, 1]) if row.holds(x)]
    assert result[0].is_feasible and result[0].energy == min(-sum(x) for x in feasible)
    (post,) = solves(sqbm)
    ((coefficients, lower, upper),) = qplib_rows(post["raw"])
    # The ">" row travels as its negation (TypedRow.constraint).
    sign = -1 if row.op == ">" else 1
    assert (lower, upper) == tuple(np.float32(sign * b) for b in (bounds[::sign]))
    for meets in qplib_readings(coefficients, lower, upper):
        assert [x for x in points([0, 1]) if meets(x)] == feasible, row


@pytest.mark.parametrize("constraint, values", [
    (lambda q: C.penalty(100000.01 * q[0] + 0.01 * q[1], le=100000.01), "0.01 apart, and its sums of 2 terms"),
    (lambda q: C.penalty(12345.67 * q[0] + 0.01 * q[1] - 12345.66 * q[2], lt=0.01),
     "0.01 apart, and its sums of 3 terms"),
    (lambda q: C.penalty(20000001 * q[0] + q[1], le=20000001),
     "1 apart, and its sums of 2 terms whose magnitudes add up to 20000002"),
    # Whole coefficients name the spacing of their values.
    (lambda q: C.penalty(30000003 * q[0] + 3 * q[1] + 6 * q[2], le=30000003),
     "3 apart, and its sums of 3 terms whose magnitudes add up to 30000012"),
])
def test_rows_single_precision_cannot_resolve_are_refused(sqbm, constraint, values):
    sqbm.reset()
    model = binary_model(lambda q: q[0] + q[1], constraint)
    with pytest.raises(ValueError, match=r"^row 0 of the linear constraints \(the constraint \"") as e:
        Solver(ToshibaSQBM2Client(SQBM_TOKEN, sqbm.url)).solve(model)
    assert values in str(e.value)
    assert str(e.value).endswith('a coarser step (coefficients that are multiples of a larger number), smaller '
                                 'values or fewer terms help, or the solver "qubo", which folds the constraint into '
                                 'the objective')
    assert solves(sqbm) == []
    # The solver "qubo" takes the model as penalties.
    client = ToshibaSQBM2Client(SQBM_TOKEN, sqbm.url)
    client.solver = "qubo"
    Solver(client).solve(model)
    assert [r["route"] for r in solves(sqbm)] == ["/solver/qubo"]


@pytest.mark.parametrize("constraint, text", [
    (lambda q: C.penalty(1e39 * q[0] + q[1], le=1e39), "the coefficient 1e+39 of q_0 in row 0"),
    # The values 0, 3e38 and 6e38: the bound between the last two lies past the floats.
    (lambda q: C.penalty(3e38 * q[0] + 3e38 * q[1], le=4e38), "the bound 4e+38 of row 0"),
])
def test_what_single_precision_cannot_hold_is_refused_before_anything_is_sent(sqbm, constraint, text):
    sqbm.reset()
    with pytest.raises(ValueError, match="^" + re.escape(text + " of the linear constraints does not fit the "
                                                         "request body's single-precision floats") + "$"):
        Solver(ToshibaSQBM2Client(SQBM_TOKEN, sqbm.url)).solve(binary_model(lambda q: q[0] - q[1], constraint))
    assert solves(sqbm) == []


# ---------------------------------------------------------------------------
# Bounds past a row's values: a side that holds every value or none lies past
# every sum the service can form at every point (float32 or doubles for
# SQBM+, doubles for the Digital Annealer, in every order), beyond the
# allowance too where it holds none.

PAST_OPERATORS = {"le": OPERATORS["<="], "lt": OPERATORS["<"], "ge": OPERATORS[">="], "gt": OPERATORS[">"]}


def past_rows():
    """(coefficients as typed, keyword, bound as typed) of rows whose bound
    lies past all their values: the issue's row, whose values reach
    21981631.92, and seeded random ones of three terms with five decimals,
    from just past an extreme to far beyond it."""
    issue = ["7824285.35858", "8173518.76215", "5983827.79628"]
    rows = [(issue, "lt", "5e7"), (issue, "le", "-100"), (issue, "ge", "5e7"), (issue, "gt", "-100")]
    rng = random.Random(96)
    for _ in range(40):
        coefficients = ["%.5f" % (rng.choice([-1, 1]) * 10 ** rng.uniform(0, 7.5)) for _ in range(3)]
        exact = [Fraction(c) for c in coefficients]
        low, high = sum(c for c in exact if c < 0), sum(c for c in exact if c > 0)
        reach = Fraction(rng.choice(["0.001", "0.5", "3", "40", "1000", "1e7"]))
        bound = high + reach if rng.random() < 0.5 else low - reach
        rows.append((coefficients, rng.choice(sorted(PAST_OPERATORS)), repr(float(bound))))
    return rows


@pytest.mark.filterwarnings("ignore:Using the keyword argument:DeprecationWarning")
@pytest.mark.parametrize("name", ["SQBM+", "DA3"])
def test_a_bound_past_the_values_lies_past_every_sum_the_service_forms(da, sqbm, name):
    everywhere = points([0, 1])
    q = ostrel.gen_symbols(ostrel.BinaryPoly, N)
    for coefficients, keyword, bound in past_rows():
        exact = [Fraction(c) for c in coefficients] + [Fraction(0)]
        truth = [PAST_OPERATORS[keyword](sum(c * v for c, v in zip(exact, x)), Fraction(bound)) for x in everywhere]
        assert all(truth) or not any(truth), (coefficients, keyword, bound)
        p = sum(float(c) * q[i] for i, c in enumerate(coefficients))
        model = ostrel.BinaryQuadraticModel(-1.0 * (q[0] + q[1] + q[2]) + 0 * q[0] * q[1],
                                            C.penalty(p, **{keyword: float(bound)}))
        da.reset(), sqbm.reset()
        if name == "SQBM+":
            result = Solver(ToshibaSQBM2Client(SQBM_TOKEN, sqbm.url)).solve(model)
            (post,) = solves(sqbm)
            ((sent, lower, upper),) = qplib_rows(post["raw"])
            ways = list(qplib_readings(sent, lower, upper))
        else:
            result = Solver(FujitsuDA3SolverClient(token=DA_TOKEN, url=da.url + "/da")).solve(model)
            (inequality,) = [r for r in da.requests() if r["method"] == "POST"][-1]["json"]["inequalities"]
            ways = list(da_readings([(tuple(t.get("p", [])), t["c"]) for t in inequality["terms"]]))
        for x, holds in zip(everywhere, truth):
            assert [meets(x) for meets in ways] == [holds] * len(ways), (name, coefficients, keyword, bound, x)
        # Every point is feasible, or none: the optimum is (1, 1, 1).
        assert [s.energy for s in result if s.is_feasible][:1] == ([-3.0] if all(truth) else []), (coefficients,
                                                                                                   keyword, bound)

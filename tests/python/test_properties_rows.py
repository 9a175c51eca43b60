"""The rows save_lp and save_qplib write, as properties Hypothesis checks
against exact fractions.

A row is built over 2 to 6 binary variables from coefficients without a
step (k/3, k/7, square roots, doubles of 6 to 17 significant digits),
decimals of 1 to 6 decimals, whole numbers of steps of 10^9 to 10^12, or
one coefficient of 10^4 to 10^12 beside small ones; sometimes beside a
large constant, with one product of two variables, or with like terms that
cancelled ((75805.88 - 75805.87) (1 - q_i), or beside a large decimal
(99999999.99 - 99999999.98) (1 - q_i)). Its relation is a penalty's
condition (le, lt, ge, gt, eq) or a builder's (less_equal, greater_equal,
equal_to, clamp, on any formulation), each bound on one of the left side's
values (as decode gives it), just beside one (1e-6, 1e-10, 1e-12 of its
magnitude or a unit in its last place off) or anywhere around them. The
properties:

- every row a file states, read exactly (fractions.Fraction of each number
  as written, a QPLIB pair at half its listed value), holds at exactly the
  assignments the constraint's is_satisfied keeps;
- load_lp and load_qplib read the file back to constraints that keep those
  same assignments; only a penalty's row may be refused, where its slack or
  squared penalty cannot resolve its values, naming why
  (UNRESOLVED_ON_READING): a builder's row reads back as the builder took
  it;
- the same for programs of the families exact_programs draws (like terms
  that cancel beside large numbers, coefficients without a step beside
  large constants, quadratics at their least value, weights of 1e-10 beside
  large constants, prices times whole numbers), clamps without a step the
  more often; and a writer that refuses as "no bound a file can state" is
  wrong where a range an LP file states holds exactly the kept assignments,
  read exactly, and load_lp reads it back keeping them.

A row the constructors refuse is no case; a file the writers refuse (a
ValueError, the file left untouched) is allowed otherwise. CI runs the
profile "ci" (a fixed seed and example count); set
OSTREL_HYPOTHESIS_PROFILE=long to search much further by hand. Inputs in the
region of a fault known and reported are passed over, and their property
reported xfail (exact_programs' known faults)."""

import itertools
import math
import os
import tempfile
import typing
from fractions import Fraction

import pytest
from hypothesis import given
from hypothesis import strategies as st

import exact_programs as ex
import ostrel
from exact_programs import cases
from ostrel.constraint import clamp, equal_to, greater_equal, less_equal, penalty

# A case takes a few milliseconds: 150 of them.
CASES = cases(150)

pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

FORMATS = {"lp": (ostrel.save_lp, ostrel.load_lp), "qplib": (ostrel.save_qplib, ostrel.load_qplib)}


# Rows read exactly from a file's text: exact_programs' lp_rows and qplib_rows.
read_rows, row_text, holds = ex.read_rows, ex.row_text, ex.holds


# ---- the assignments kept ---------------------------------------------------------------------

def kept_by_model(model, n):
    """The assignments of the n input variables every input constraint keeps."""
    return {bits for bits in itertools.product((0, 1), repeat=n)
            if all(t[0].is_satisfied(list(bits)) for t in model.input_constraints)}


def kept_with_others(n, file_of_input, accepts, others):
    """The assignments of the n input variables that `accepts` takes with
    some values of the file variables `others` (variables the file names
    beyond the inputs'): accepts(values) with values {file variable: bit}."""
    assert len(others) <= 12, others
    out = set()
    for bits in itertools.product((0, 1), repeat=n):
        fixed = {file_of_input[i]: b for i, b in enumerate(bits) if i in file_of_input}
        if any(accepts({**fixed, **dict(zip(others, more))})
               for more in itertools.product((0, 1), repeat=len(others))):
            out.add(bits)
    return out


def kept_by_rows(model, n, rows):
    """The assignments at which every row holds. A comparison or a range is
    written on its left side alone: its rows name no slack variable."""
    file_of_input = model.logical_mapping
    named = {v for terms, _, _ in rows for m in terms for v in m}
    assert named <= set(file_of_input.values()), (sorted(named), file_of_input)

    def accepts(values):
        return all(holds(row, values) for row in rows)

    return kept_with_others(n, {i: k for i, k in file_of_input.items() if k in named}, accepts, [])


def kept_by_loaded(model, n, loaded, names):
    """The assignments the model read back keeps: its variables by their
    names (LP's x_k, QPLIB's k, both the file variable k)."""
    read_index = {int(name[2:] if name.startswith("x_") else name): j for name, j in names.items()}
    file_of_input = {i: k for i, k in model.logical_mapping.items() if k in read_index}
    others = sorted(set(read_index) - set(file_of_input.values()))
    size = 1 + max(names.values(), default=-1)

    def accepts(values):
        point = [0] * size
        for k, b in values.items():
            point[read_index[k]] = b
        return all(t[0].is_satisfied(point) for t in loaded.input_constraints)

    return kept_with_others(n, file_of_input, accepts, others)


def save(fmt, model, directory):
    """The text the writer wrote, or None where it refused the model (with a
    ValueError, leaving no file behind); the file's path; and the refusal's
    message ("" where it wrote the file). The writer runs
    in a child process, so that one that crashes fails the case (and
    Hypothesis shrinks it) instead of ending the run."""
    path = os.path.join(directory, f"m.{fmt}")
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        status, message = 0, ""
        try:
            FORMATS[fmt][0](model, path)
        except ValueError as e:
            status, message = 3, str(e)
        except BaseException as e:
            status, message = 4, repr(e)
        with os.fdopen(write, "w") as f:
            f.write(message)
        os._exit(status)
    os.close(write)
    with os.fdopen(read) as f:
        message = f.read()
    _, status = os.waitpid(pid, 0)
    assert not os.WIFSIGNALED(status), f"the {fmt} writer died of signal {os.WTERMSIG(status)}"
    code = os.WEXITSTATUS(status)
    assert code in (0, 3), message
    if code == 3:
        assert not os.path.exists(path), message
        return None, path, message
    with open(path) as f:
        return f.read(), path, ""


def check_written_rows(fmt, model, n, text):
    kept = kept_by_model(model, n)
    written = kept_by_rows(model, n, read_rows(fmt, text))
    assert written == kept, (f"kept by the constraint alone: {sorted(kept - written)}, "
                             f"by the rows alone: {sorted(written - kept)}", row_text(fmt, text))


# A reader builds each row as a constraint with a slack over the range the
# row admits, which it refuses, naming why, where that slack or the squared
# penalty cannot resolve the row's values (a range of 10^11 steps, a gap of
# 1e-4 beside terms of 4.8e10). Such rows, penalties built without a slack
# or at a bound the slack need not span, read back as that refusal, never as
# another feasible set.
UNRESOLVED_ON_READING = ("too wide for the constraint's slack", "squares a gap of", "at its least violation")


def check_read_back(fmt, model, n, text, path, built=False):
    """`built`: the row is a builder's, which the builder took, and so must
    its file's reader."""
    kept = kept_by_model(model, n)
    try:
        loaded, names = FORMATS[fmt][1](path)
    except ValueError as e:
        if not built and any(reason in str(e) for reason in UNRESOLVED_ON_READING):
            return
        pytest.fail(f"the {fmt} file written is refused: {e}\n{row_text(fmt, text)}")
    back = kept_by_loaded(model, n, loaded, names)
    assert back == kept, (f"kept by the constraint alone: {sorted(kept - back)}, by the one read alone: "
                          f"{sorted(back - kept)}", [str(t[0]) for t in loaded.input_constraints], row_text(fmt, text))


# ---- rows ---------------------------------------------------------------------------------

class Row(typing.NamedTuple):
    """A row over n variables: sum c_i q_i (a missing variable has 0), an
    optional product c q_i q_j, an optional constant, optional like terms
    that cancel (a (1 - q_i) - b (1 - q_i), or a q_i - b q_i where `inverted`
    is False), and its relation with its bounds."""
    n: int
    linear: tuple
    product: typing.Optional[tuple]
    constant: float
    cancelled: typing.Optional[tuple]
    relation: str
    bounds: tuple
    method: typing.Optional[str] = None

    def poly(self):
        q = ostrel.gen_symbols(ostrel.BinaryPoly, self.n)
        p = ostrel.BinaryPoly()
        for c, x in zip(self.linear, q):
            if c:
                p = p + c * x
        if self.product:
            i, j, c = self.product
            p = p + c * q[i] * q[j]
        if self.constant:
            p = p + self.constant
        if self.cancelled:
            i, a, b, inverted = self.cancelled
            p = p + (a * (1 - q[i]) - b * (1 - q[i]) if inverted else a * q[i] - b * q[i])
        return p

    def constraint(self):
        p = self.poly()
        how = {"method": getattr(ostrel.InequalityFormulation, self.method)} if self.method else {}
        if self.relation == "clamp":
            return clamp(p, *self.bounds, **how)
        if self.relation in BUILDERS:
            return BUILDERS[self.relation](p, self.bounds[0], **how)
        return penalty(p, **{self.relation: self.bounds[0]})

    @property
    def built(self):
        """A builder's row (not a penalty's) that the builder takes on its
        default formulation, the one a reader forms (a file states no
        formulation)."""
        if self.relation not in BUILDERS and self.relation != "clamp":
            return False
        try:
            self._replace(method=None).constraint()
        except (ValueError, MemoryError):
            return False
        return True


BUILDERS = {"less_equal": less_equal, "greater_equal": greater_equal, "equal_to": equal_to}
RELATIONS = ["le", "lt", "ge", "gt", "eq", "less_equal", "greater_equal", "equal_to", "clamp"]
# The formulations of the builders that take one (None: the default).
METHODS = [None, *ostrel.InequalityFormulation.__members__]


def signed(strategy):
    return st.tuples(strategy, st.booleans()).map(lambda t: -t[0] if t[1] else t[0])


@st.composite
def significant(draw, least_exponent, most_exponent, fewest=6, most=17):
    """A double typed with `fewest` to `most` significant digits, of
    magnitude 10^least_exponent to 10^most_exponent."""
    digits = draw(st.integers(fewest, most))
    mantissa = draw(st.integers(10 ** (digits - 1), 10**digits - 1))
    exponent = draw(st.integers(least_exponent - digits + 1, most_exponent - digits))
    return float(f"{mantissa}e{exponent}")


@st.composite
def decimal(draw, most_digits=9):
    """A decimal of 1 to 6 decimals (and at most 9 digits), as typed."""
    decimals = draw(st.integers(1, 6))
    digits = draw(st.integers(1, most_digits))
    return float(f"{draw(st.integers(1, 10**digits - 1))}e-{decimals}")


# Coefficients without a step: fractions of 3, 7, 9, 11, 13, 21 and 49,
# roots, a few constants, typed doubles of 6 to 17 significant digits (among
# them ones within 1e-10 of 1, which LP writes as the variable alone).
WITHOUT_STEP = signed(st.one_of(
    st.builds(lambda k, d: k / d, st.integers(1, 60), st.sampled_from([3, 7, 9, 11, 13, 21, 49])),
    st.builds(lambda k, r: k * math.sqrt(r), st.integers(1, 5), st.sampled_from([2, 3, 5, 6, 7, 0.5])),
    st.sampled_from([math.pi / 4, math.e, 1 / math.sqrt(3), 2.23606797749979]),
    significant(-4, 6),
    st.builds(lambda d: 1 + d, st.sampled_from([1e-11, -1e-11, 3e-12, -5e-11, 9e-11, 2 ** -52, -(2 ** -53)])),
))
DECIMALS = signed(decimal())


@st.composite
def coefficients(draw, n):
    """n coefficients of one family (or mixed), some possibly 0."""
    family = draw(st.sampled_from(["without step", "decimals", "whole", "mixed", "one large"]))
    if family == "one large":
        # One coefficient of 10^4 to 10^12, typed with 1 to 17 digits,
        # beside small ones.
        small = st.one_of(WITHOUT_STEP, DECIMALS, st.integers(-9, 9).map(float))
        values = draw(st.lists(small, min_size=n, max_size=n))
        values[draw(st.integers(0, n - 1))] = draw(signed(significant(4, 12, fewest=1)))
        return tuple(values), small
    if family == "whole":
        step = draw(st.sampled_from([1e9, 2e9, 5e9, 1e10, 3e10, 1e11, 1e12]))
        # Sometimes cents beside the whole steps (3000000000.03).
        cents = draw(st.sampled_from([0, 0, 1, 3, 5, 50]))
        one = st.builds(lambda k, s: s * (k * step + k * cents / 100), st.integers(1, 9), st.sampled_from([1, -1]))
    else:
        one = {"without step": WITHOUT_STEP, "decimals": DECIMALS,
               "mixed": st.one_of(WITHOUT_STEP, DECIMALS, st.integers(-9, 9).map(float))}[family]
    values = draw(st.lists(one, min_size=n, max_size=n))
    if n > 2 and draw(st.booleans()):
        values[draw(st.integers(0, n - 1))] = 0.0
    return tuple(values), one


def near(draw, v):
    """v, or a bound just beside it: 1e-6 or 1e-10 off (the test's allowance
    at its edge), 1e-12 of its magnitude off, or a unit in its last place
    off."""
    shift = draw(st.sampled_from(["on", "on", "absolute", "allowance", "relative", "ulp"]))
    if shift == "on":
        return v
    down = draw(st.booleans())
    if shift == "ulp":
        return math.nextafter(v, -math.inf if down else math.inf)
    d = {"absolute": 1e-6, "allowance": 1e-10}.get(shift, 1e-12 * abs(v))
    return v - d if down else v + d


@st.composite
def rows(draw):
    n = draw(st.integers(2, 6))
    linear, one = draw(coefficients(n))
    product = None
    if draw(st.integers(0, 3)) == 0:
        i, j = sorted(draw(st.lists(st.integers(0, n - 1), min_size=2, max_size=2, unique=True)))
        product = (i, j, draw(one.filter(bool)))
    constant = 0.0
    if draw(st.integers(0, 2)) == 0:
        constant = draw(signed(st.one_of(significant(5, 10, fewest=1),
                                         st.sampled_from([999000000.0, 2645751.3110645907, 123456789.5]))))
    cancelled = None
    if draw(st.integers(0, 3)) == 0:
        # Cents from 10^4 to 10^8 (sometimes 99999999.99, beside which a
        # large coefficient keeps few of them), and the same less a few
        # cents.
        a = draw(st.one_of(st.integers(10**6, 10**10), st.just(9999999999))) / 100
        b = (round(a * 100) - draw(st.integers(-20, 20).filter(bool))) / 100
        cancelled = (draw(st.integers(0, n - 1)), a, b, draw(st.booleans()))
    relation = draw(st.sampled_from(RELATIONS))
    method = draw(st.sampled_from(METHODS)) if relation in ("less_equal", "greater_equal", "clamp") else None
    draft = Row(n, linear, product, constant, cancelled, relation, (), method)
    values = sorted({draft.poly().decode(list(bits)) for bits in itertools.product((0, 1), repeat=n)})
    span = values[-1] - values[0]

    def bound():
        if draw(st.integers(0, 3)) == 0:
            return draw(st.floats(values[0] - 0.1 * span - 1, values[-1] + 0.1 * span + 1))
        return near(draw, values[draw(st.integers(0, len(values) - 1))])

    bounds = tuple(sorted(bound() for _ in range(2 if relation == "clamp" else 1)))
    return draft._replace(bounds=bounds)


@st.composite
def models(draw):
    """A row, and the model of it with the objective 0 or a linear one."""
    row = draw(rows())
    weights = draw(st.one_of(st.none(), st.lists(st.integers(-3, 3), min_size=row.n, max_size=row.n)))
    return row, weights


def build(case):
    """The model of a drawn case, or None where the row is refused (a
    penalty too large for the memory left among the refusals)."""
    row, weights = case
    try:
        c = row.constraint()
    except (ValueError, MemoryError):
        return None
    objective = ostrel.BinaryPoly()
    if weights:
        for w, x in zip(weights, ostrel.gen_symbols(ostrel.BinaryPoly, row.n)):
            objective = objective + w * x
    try:
        return ostrel.BinaryQuadraticModel(objective, c)
    except (ValueError, MemoryError):
        return None


# ---- the properties -------------------------------------------------------------------------

@pytest.mark.parametrize("fmt", FORMATS)
@CASES
@given(models())
def test_written_rows_read_exactly_hold_at_the_assignments_the_constraint_keeps(fmt, case):
    model = build(case)
    if model is None:
        return
    with tempfile.TemporaryDirectory() as directory:
        text, _, _ = save(fmt, model, directory)
        if text is not None:
            check_written_rows(fmt, model, case[0].n, text)


@pytest.mark.parametrize("fmt", FORMATS)
@CASES
@given(models())
def test_written_files_read_back_with_the_same_feasible_set(fmt, case):
    model = build(case)
    if model is None:
        return
    with tempfile.TemporaryDirectory() as directory:
        text, path, _ = save(fmt, model, directory)
        if text is not None:
            check_read_back(fmt, model, case[0].n, text, path, case[0].built)


# ---- programs through the files ---------------------------------------------------------------

def decimal_text(f):
    """A fraction whose denominator divides a power of ten, exactly in
    decimals."""
    digits = 0
    while (f * 10**digits).denominator != 1:
        digits += 1
    n = f * 10**digits
    sign, n = ("-" if n < 0 else ""), abs(int(n))
    whole, rest = divmod(n, 10**digits)
    return f"{sign}{whole}.{rest:0{digits}d}" if digits else f"{sign}{whole}"


def shortest_decimal_between(a, b):
    """The decimal of fewest digits in (a, b]."""
    for digits in range(-16, 40):
        unit = Fraction(10) ** -digits
        k = math.floor(a / unit) + 1
        if k * unit <= b:
            return k * unit
    return b


def a_range_reads_back(model, n, poly, directory):
    """Where the kept assignments are those whose left side, each
    coefficient as its shortest text, lies in a range: an LP file stating
    such a range (at the kept values' ends, or at the shortest decimals in
    the gaps past them) whose rows, read exactly, hold exactly there and
    which load_lp reads back keeping exactly them; its text, or None."""
    terms = {m: Fraction(repr(c)) for m, c in poly.asdict().items() if m}
    if any(len(m) != 1 for m in terms):
        return None
    kept = kept_by_model(model, n)
    file_of = model.logical_mapping
    left = {}
    for x in itertools.product((0, 1), repeat=n):
        left[x] = sum((c * x[m[0]] for m, c in terms.items()), Fraction(0))
    inside = [v for x, v in left.items() if x in kept]
    outside = [v for x, v in left.items() if x not in kept]
    if not inside or not outside:
        return None
    lo, hi = min(inside), max(inside)
    if any(lo <= v <= hi for v in outside):
        return None
    below = [v for v in outside if v < lo]
    above = [v for v in outside if v > hi]
    lows = [lo, shortest_decimal_between(max(below), lo)] if below else [None]
    highs = [hi, -shortest_decimal_between(-min(above), -hi)] if above else [None]
    side = " ".join(f"{'-' if c < 0 else '+'} {decimal_text(abs(c))} x_{file_of[m[0]]}"
                    for m, c in sorted(terms.items()))
    names = " ".join(f"x_{k}" for k in sorted(file_of.values()))
    for a, b in itertools.product(lows, highs):
        rows = ([f" {side} >= {decimal_text(a)}"] if a is not None else []) + \
            ([f" {side} <= {decimal_text(b)}"] if b is not None else [])
        text = "Minimize\n0 x_0\nSubject To\n" + "\n".join(rows) + f"\nBinaries\n{names}\nEnd\n"
        if kept_by_rows(model, n, read_rows("lp", text)) != kept:
            continue
        path = os.path.join(directory, "range.lp")
        with open(path, "w") as f:
            f.write(text)
        try:
            loaded, read_names = ostrel.load_lp(path)
        except ValueError:
            continue
        if kept_by_loaded(model, n, loaded, read_names) == kept:
            return text
    return None


NO_BOUND = "no bound a file can state"
# The families of programs written to files (of bits: the files hold
# binary models), clamps among them the more often.
FILE_FAMILIES = ("without a step", "beside a constant", "cancelled", "quadratic", "tiny weights", "whole products")


@ex.with_known_faults
@pytest.mark.parametrize("fmt", FORMATS)
@cases(400)
@ex.with_examples(ex.ISSUE_FILES)
@given(ex.program_rows(FILE_FAMILIES, relations=tuple(RELATIONS) + ("clamp",) * 4, kinds=("Binary",)))
def test_programs_written_read_exactly_and_back(fmt, row):
    """Programs of every family: the rows written, read exactly, hold
    exactly where the constraint holds, the file reads back so, and a
    writer refuses ("no bound a file can state") only where no range holds
    the kept assignments and reads back (tried on LP files of linear rows)."""
    model = build((row, None))
    if model is None:
        return
    with tempfile.TemporaryDirectory() as directory:
        text, path, message = save(fmt, model, directory)
        if text is None:
            found = a_range_reads_back(model, row.n, row.poly(), directory) if NO_BOUND in message else None
            failures = [f"the {fmt} writer refused ({message[:160]}), yet this file holds the kept assignments, "
                        f"read exactly, and reads back:\n{found}"] if found else []
            ex.judge(failures, row, ex.known_writer_faults(row))
            return
        try:
            check_written_rows(fmt, model, row.n, text)
            check_read_back(fmt, model, row.n, text, path, row.built)
        except (AssertionError, pytest.fail.Exception) as e:
            ex.judge([str(e)[:1500]], row, ex.known_faults(row, fmt))


# ---- rows seen to go wrong --------------------------------------------------------------------

q = ostrel.gen_symbols(ostrel.BinaryPoly, 6)
LEFT = (0.6666666666666666 * q[0] + 1.5238095238095237 * q[1] + 0.6666666666666666 * q[2] + 1.3333333333333333 * q[3]
        - 1.1428571428571428 * q[4] + 2.2857142857142856 * q[1] * q[4])
CANCELLED = 75805.88 * (1 - q[0]) - 75805.87 * (1 - q[0])
CANCELLED_2 = 75805.88 * (1 - q[2]) - 75805.87 * (1 - q[2])

# (name, make, n, whether the writers may refuse it): strict rows a millionth inside a value of a
# left side without a step; a bound on a value beside a large constant; a
# quadratic row at its greatest value; like terms that cancelled beside whole
# coefficients; an equality that holds no value, below the least one; rows
# mixing 1e-4 with 4.8e10.
SEEN_ROWS = [
    ("thirds gt -1e-6", lambda: penalty(q[0] / 3 + q[1] / 7, gt=-1e-6), 2, False),
    ("thirds gt 1/7 - 1e-6", lambda: penalty(q[0] / 3 + q[1] / 7, gt=1 / 7 - 1e-6), 2, False),
    ("thirds lt greatest + 1e-6", lambda: penalty(q[0] / 3 + q[1] / 7, lt=1 / 3 + 1 / 7 + 1e-6), 2, False),
    ("beside 999000000, ge", lambda: greater_equal(q[0] / 3 + q[1] / 7 + 999000000.0, 999000000.3333334), 2, False),
    ("beside 999000000, eq", lambda: equal_to(q[0] / 3 + q[1] / 7 + 999000000.0, 999000000.3333334), 2, False),
    ("quadratic at its greatest", lambda: greater_equal(LEFT, 5.333333333333334), 5, False),
    ("cancelled, eq", lambda: equal_to(35 * q[0] - 7 * q[1] + CANCELLED, 35), 2, False),
    ("cancelled, ge", lambda: greater_equal(28 * q[0] - 7 * q[1] + 35 * q[2] + CANCELLED_2, 56), 3, False),
    ("1e-4 beside 4.8e10, lt",
     lambda: penalty(-(1234567.891 * q[0] + 3 * q[1] + 0.0001 * q[2] + 48259896365.9 * q[3]), lt=-1234570.8911), 4,
     False),
    ("equality below the least value", lambda: penalty(q[0] / 3 + q[1] / 7, eq=-0.5), 2, False),
    ("3e-10 beside halves, eq", lambda: penalty(3e-10 * q[0] + 0.5 * q[1] - 0.5, eq=-0.4999999999), 2, True),
    ("1e-4 beside 4.8e10, lt 0",
     lambda: penalty(-(48259896365.9 * q[0] + 1234567.891 * q[1] + 0.0001 * q[2] + 99999.9999 * q[3]
                       + 959093.6521 * q[4]), lt=0), 5, True),
]

# Builders' rows, whose files must read back as the builder took them: a
# bound as typed that is sound (a large coefficient beside a small one; an
# equality at its one kept value of 10^11 coefficients); rows at the
# allowance's edge, which the model keeps 1e-10 past the bound or a unit in
# its last place inside it; constants that cancel beside a large decimal;
# a kept value at the allowance's edge beside a coefficient of 10^10 whose
# texts' error is larger than that allowance; a bound at (or 0.1 above) the
# least value beside 1.1e11 that also keeps a value 1e-4 above it; a kept
# value within a few units of the end of the model's interval; a kept value
# at the bound whose file, LP writing -1.00000000001 as -1 and the product's
# -0.99999999999 as it is, lies above it; rows at (and 1e-9 above) a
# quadratic's least value, which is no sum of one sign's coefficients, read
# back as the equality there; a clamp just
# above the least value of a quadratic, which QPLIB's reader builds as the
# equality there and LP's, reading 1.00000000001 x_0 as x_0, on a step of
# 1e-4 too fine for its squared penalty (its writer may refuse it). The
# last two
# keep a value 1e-10 past their bound, which a file must state at or past
# it, where their reader's slack would then spare it and could not resolve
# the value 1e-4 beyond beside coefficients of 1e8: their writers may refuse
# them (True), and never write a file their readers refuse.
LEAST_BESIDE_1E11 = -1.1167e11 * q[0] + q[1] / 3 + q[2] / 3 + q[3] / 3 + 0.0001 * q[4]
BUILT_ROWS = [
    ("sound as typed beside 1.4e7", lambda: less_equal(2 * q[0] - 14142135.623730952 * q[1], 0), 2, False),
    ("equality at its kept value, 1e11 coefficients",
     lambda: equal_to(-844291755491.27 * q[0] - 164837944317.6 * q[1] - 951079048998.9 * q[2]
                      - 933704085045.9 * q[3], -933704085045.9), 4, False),
    ("1e-10 inside the greatest", lambda: less_equal(q[0] / 3 + math.sqrt(2) * q[1], 1 / 3 + math.sqrt(2) - 1e-10), 2, False),
    ("cancelled beside a large decimal, ge at the greatest",
     lambda: greater_equal(273147998277 * q[1] + 99999999.99 * (1 - q[1]) - 99999999.98 * (1 - q[1]), 273147998277),
     2, False),
    ("allowance's edge beside 1e10",
     lambda: greater_equal(-1e10 * q[0] + q[1] / 3 - q[2] / 7 + q[0] * q[2] / 3 + 100000.0, 99999.85714285714), 3, False),
    ("at the least value beside 1.1e11, unary",
     lambda: less_equal(LEAST_BESIDE_1E11, -1.1167e11, method=ostrel.InequalityFormulation.Unary), 5, False),
    ("0.1 above the least value beside 1.1e11", lambda: less_equal(LEAST_BESIDE_1E11, -1.1167e11 + 0.1), 5, False),
    ("kept at the allowance's edge beside 1e11, no room inside the model's interval",
     lambda: less_equal(-1e11 * q[0] + q[1] / 21 + q[2] / 21 + 0.0001 * q[3], -99999999999.90475), 4, False),
    ("a product within 1e-10 of -1 beside a linear term LP writes alone",
     lambda: less_equal(1.4142135623730951 * q[0] - 1.00000000001 * q[1] + 0.7853981633974483 * q[2]
                        - 0.99999999999 * q[0] * q[2], 0.19961172577054342), 3, False),
    ("le at a quadratic's least value beside 1e7",
     lambda: less_equal(-1e7 * q[0] + q[1] / 3 - 0.7853981633974483 * q[2] + q[0] * q[2], -1e7), 3, False),
    ("eq 1e-9 above a quadratic's least value beside 1e7",
     lambda: equal_to(-1e7 * q[0] + q[1] / 3 - 0.7853981633974483 * q[2] + q[0] * q[2], -1e7 + 1e-9), 3, False),
    ("clamp just above the least value of a quadratic beside 999000000",
     lambda: clamp(1.00000000001 * q[0] - 0.0001 * q[1] - 6579.2 * q[0] * q[4] + 999000000, 998992763.0,
                   998993421.7999), 5, True),
    ("kept 1e-10 past the bound beside 1e6 and a cancelled 1e8",
     lambda: less_equal(10000 * q[0] + q[1] / 3 + q[2] + 0.0001 * q[3] + 1e6
                        + (99999999.99 * q[0] - 99999999.98 * q[0]), 1000000.9999999999), 4, True),
    ("clamp kept 1e-10 past its upper end beside 999000000",
     lambda: clamp(1.00000000001 * q[0] + 0.0001 * q[1] - 6579.1 * q[0] * q[2] + 999000000, 998992763.0,
                   998993421.9), 3, True),
]
# Penalties at the allowance's edge: the file keeps what the test keeps
# (their rows may be refused on reading, their values lying below what their
# penalties' coefficients can state).
SEEN_ROWS += [
    ("1e-10 below lt", lambda: penalty(2e-9 * q[0] + 7e-9 * q[1] + 3e-10 * q[2] + 2e-9 * q[3], lt=1.14e-08), 4, False),
    ("1e-10 from eq", lambda: penalty(1e-9 * q[0] + 5e-8 * q[1], eq=5.11e-08), 2, False),
    ("whole, 1e-10 above eq", lambda: penalty(q[1], eq=1.0000000001), 2, False),
    ("whole, 1e-10 below eq", lambda: penalty(-q[1], eq=-0.9999999999), 2, False),
    ("lt its least value beside 1e11", lambda: penalty(q[0] / 3 + 100000000000.1 * q[1], lt=0.0), 2, False),
    # A constant a unit in the last place past its bound meets it within the allowance; its row of no terms
    # was written "<= -1" (QPLIB; LP refuses a model without variables).
    ("a constant alone, an ulp above le",
     lambda: penalty(0.0 * q[0] + 0.0 * q[1] + 0.0 * q[2] + 2645751.3110645907, le=2645751.3110645902), 3, True),
    ("a constant alone, an ulp below ge",
     lambda: penalty(0.0 * q[0] + 2645751.3110645902, ge=2645751.3110645907), 1, True),
    ("a constant alone, an ulp from eq", lambda: penalty(0.0 * q[0] + 2645751.3110645907, eq=2645751.3110645902), 1,
     True),
]


@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("what, make, n, may_refuse", SEEN_ROWS, ids=[case[0] for case in SEEN_ROWS])
def test_rows_seen_to_go_wrong(tmp_path, fmt, what, make, n, may_refuse):
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), make())
    text, path, _ = save(fmt, model, str(tmp_path))
    if text is None:
        assert may_refuse, "refused"
        return
    check_written_rows(fmt, model, n, text)
    check_read_back(fmt, model, n, text, path)


@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("what, make, n, may_refuse", BUILT_ROWS, ids=[case[0] for case in BUILT_ROWS])
def test_builders_rows_seen_to_go_wrong_read_back(tmp_path, fmt, what, make, n, may_refuse):
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), make())
    text, path, _ = save(fmt, model, str(tmp_path))
    if text is None:
        assert may_refuse, "refused"
        return
    check_written_rows(fmt, model, n, text)
    check_read_back(fmt, model, n, text, path, built=True)

"""The exact reference of scripts/diffcheck.py, without running a build:
the truth it computes from the numbers typed, its zone of doubt, how it
reads the rows of LP and QPLIB files, and how it classifies two builds'
answers (hand-made results in the form its workers print)."""

import importlib.util
import os
from fractions import Fraction

import pytest

_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "diffcheck.py")
_SPEC = importlib.util.spec_from_file_location("diffcheck", _PATH)
dc = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(dc)

N, V, add, sub, mul, lin = dc.N, dc.V, dc.add, dc.sub, dc.mul, dc.lin


def cancelled(coefs, big):
    """c0 q0 + (c1 q1 + K q1 - K q1) + ..."""
    p = mul(N(coefs[0]), V(0))
    for i, c in enumerate(coefs[1:], 1):
        p = add(p, sub(add(mul(N(c), V(i)), mul(N(big), V(i))), mul(N(big), V(i))))
    return p


def prog(poly, fn, bounds, n, kind="B", rel=None):
    return {"name": "t#0", "family": "t", "kind": kind, "n": n, "poly": poly, "fn": fn, "bounds": bounds,
            "rel": rel, "method": None}


def test_numbers_are_read_as_typed():
    # A decimal typed is that decimal; a computed text is its float's exact value.
    assert dc.num_truth("0.1") == Fraction(1, 10)
    assert dc.num_truth("1e13/3") == Fraction(1e13 / 3) != Fraction(10 ** 13, 3)
    assert dc.num_truth("2.5e12+0.21") == Fraction(2.5e12 + 0.21)
    assert dc.num_value("7") == 7 and isinstance(dc.num_value("7"), int)
    assert dc.dec_text(Fraction(235975576269243) + Fraction(2, 100)) == "235975576269243.02"
    assert dc.dec_text(Fraction(1, 3)) == repr(1 / 3)


def test_exact_polynomials_keep_what_cancels_as_magnitude():
    exact, magnitude = dc.eval_exact(cancelled(["0.7", "0.7"], "3e13"), "B")
    assert exact.t == {frozenset([0]): Fraction(7, 10), frozenset([1]): Fraction(7, 10)}
    # what met and cancelled counts, on its own variable only
    assert magnitude.t[frozenset([1])] > 6 * 10 ** 13
    assert magnitude.t[frozenset([0])] < 10
    # Spins square to 1, and to_Binary is s = 2q - 1.
    spins, _ = dc.eval_exact(mul(V(0), mul(V(0), V(1))), "I")
    assert spins.t == {frozenset([1]): 1}
    binary, _ = dc.eval_exact(["to_Binary", mul(V(0), V(1))], "I")
    assert binary.kind == "B" and binary.t == {frozenset([0, 1]): 4, frozenset([0]): -2, frozenset([1]): -2,
                                               frozenset(): 1}


FIFTEEN = None
for _i in range(15):
    _t = sub(add(mul(N("-0.1"), V(_i)), mul(N("1e12"), V(_i))), mul(N("1e12"), V(_i)))
    FIFTEEN = _t if FIFTEEN is None else add(FIFTEEN, _t)

STATES = [
    # (program, assignment, state): the rows of the issue, and the zone's edges
    (prog(cancelled(["0.7"] * 4, "3e13"), "less_equal", ["1.4"], 4), 0b1111, dc.VIOL),
    (prog(cancelled(["0.7"] * 4, "3e13"), "less_equal", ["1.4"], 4), 0b0011, dc.HOLD),
    (prog(cancelled(["0.7"] * 4, "3e13"), "greater_equal", ["1.4"], 4), 0b0101, dc.HOLD),
    (prog(FIFTEEN, "penalty", ["-1.0"], 15, rel="ge"), 0, dc.HOLD),
    (prog(FIFTEEN, "penalty", ["-1.2"], 15, rel="le"), 0, dc.VIOL),
    # 0.1 below the bound beside 1e14 that cancelled: within the rounding carried
    (prog(add(sub(add(mul(N("4667306.70904"), V(0)), mul(N("1e14"), V(1))), mul(N("1e14"), V(1))),
              mul(N("947628.7809"), V(1))), "penalty", ["0.1"], 2, rel="ge"), 0, dc.DOUBT),
    # a constant that is the bound's own number meets it exactly: 3e-10 away is violated
    (prog(lin(["3e-10", "3e-10"], "1e13/3"), "equal_to", ["1e13/3"], 2), 0b01, dc.VIOL),
    (prog(lin(["3e-10", "3e-10"], "1e13/3"), "equal_to", ["1e13/3"], 2), 0b00, dc.HOLD),
    # a weight the zero test may drop is in doubt
    (prog(lin(["1e-10", "1"], "1e13/3"), "equal_to", ["1e13/3"], 2), 0b01, dc.DOUBT),
    # a bound typed beside the constant carries both numbers' rounding
    (prog(lin(["sqrt(2)", "1.2574767163695018"], "1e13/3"), "less_equal", ["1e13/3 + 0.5"], 2), 0b01, dc.VIOL),
    # exact decimal arithmetic decides: 0.1 + 0.2 is 0.3
    (prog(lin(["0.1", "0.2"]), "equal_to", ["0.3"], 2), 0b11, dc.HOLD),
    (prog(lin(["0.1", "0.2"]), "penalty", ["0.3"], 2, rel="lt"), 0b11, dc.VIOL),
    (prog(lin(["0.1", "0.2"]), "penalty", ["0.3"], 2, rel="gt"), 0b11, dc.VIOL),
    (prog(lin(["0.1", "0.2"]), "clamp", ["0.1", "0.2"], 2), 0b10, dc.HOLD),
    (prog(lin(["0.1", "0.2"]), "clamp", ["0.1", "0.2"], 2), 0b11, dc.VIOL),
    # 7 times a price whose double is whole: the product as typed holds
    (prog(mul(N("7"), mul(N("33710796609891.86"), V(0))), "equal_to", ["235975576269243.02"], 1), 1, dc.HOLD),
    # on spins, the assignment's bit 0 is -1
    (prog(lin(["0.5", "0.25"]), "less_equal", ["-0.75"], 2, kind="I"), 0b00, dc.HOLD),
    (prog(lin(["0.5", "0.25"]), "less_equal", ["-0.75"], 2, kind="I"), 0b10, dc.VIOL),
]


@pytest.mark.parametrize("program, a, state", STATES)
def test_truth_states(program, a, state):
    assert dc.Truth(program).states[a] == state


def test_lattice_is_plain_only():
    cents, cents_mag = dc.eval_exact(lin(["19.99", "5.67"]), "B")
    assert dc.on_lattice(cents, cents_mag)
    far, far_mag = dc.eval_exact(cancelled(["0.7", "0.7"], "3e13"), "B")
    assert not dc.on_lattice(far, far_mag)
    root, root_mag = dc.eval_exact(lin(["sqrt(2)", "1"]), "B")
    assert not dc.on_lattice(root, root_mag)


def test_lp_rows_read_exactly():
    text = ("Minimize\n 0 x_0\nSubject To\n c: 0.3 x_0 - 1e-04 x_1 + [ - 6579.2 x_0 * x_2 + 2 x_1 * x_2 ] <=\n"
            "-6578.2\n c_2: x_0 + 0.1 x_2 >= -1\n 0 x_0 = 0\nBinaries\nx_0 x_1 x_2\nEnd\n")
    rows = dc.parse_lp(text)
    assert rows == [
        ("c", {frozenset(["x_0"]): Fraction(3, 10), frozenset(["x_1"]): Fraction(-1, 10000),
               frozenset(["x_0", "x_2"]): Fraction(-65792, 10), frozenset(["x_1", "x_2"]): 2}, "<=",
         Fraction(-65782, 10)),
        ("c_2", {frozenset(["x_0"]): 1, frozenset(["x_2"]): Fraction(1, 10)}, ">=", -1),
        (None, {frozenset(["x_0"]): 0}, "=", 0),
    ]


def test_qplib_rows_read_exactly():
    text = "\n".join([
        "! problem information", "# number of constraints", "2",
        "! objective function", "# quadratic terms", "1", "1 2 4", "# linear terms", "0", "0",
        "! constraints", "# quadratic terms", "1", "1 1 2 6",
        "# linear terms", "3", "1 1 1", "2 2 0.1", "2 3 -0.25",
        "# infinity value", "1.0e+20",
        "# lower bounds", "-2.0e+20", "1", "2 0.05",
        "# upper bounds", "2.0e+20", "2", "1 3", "2 0.2",
        "! starting points", ""])
    # A quadratic entry is twice the coefficient of its product.
    assert dc.parse_qplib(text) == [
        (None, {frozenset(["0", "1"]): 3, frozenset(["0"]): 1}, 3),
        (Fraction(5, 100), {frozenset(["1"]): Fraction(1, 10), frozenset(["2"]): Fraction(-1, 4)}, Fraction(1, 5)),
    ]


LE = prog(lin(["0.5", "0.25"]), "less_equal", ["0.5"], 2)  # holds at 00, 01, 10; not at 11


def result(sat="1110", **extra):
    res = {"name": "t#0", "text": "c", "sat": sat, "mapping": {"0": 0, "1": 1}}
    res.update(extra)
    return res


def classes(this, other, program=LE):
    cats, same = dc.compare(program, dc.Truth(program), this, other)
    return {c for c, v in cats.items() if v}, same


@pytest.mark.parametrize("this, other, expected", [
    (result(), result(), set()),
    (result("1111"), result(), {"regression"}),
    (result(), result("1111"), {"fix"}),
    (result("1111"), result("1111"), {"both wrong"}),
    (result("1011"), result("0111"), {"both wrong", "fix", "regression"}),
    # a range refusal where a value holds is wrong; a soundness refusal only differs
    (result(refusal="ValueError: second argument must NOT be less than expected minimum value"), result(),
     {"regression"}),
    (result(refusal="ValueError: the penalty of the constraint squares a gap of 99 steps"), result(), {"other"}),
    # a penalty that costs nothing where the row is violated
    (result(pen={"a": [3, 0], "m": [0.0, 0.0], "R": [1e-15, 1e-15], "x": {}}),
     result(pen={"a": [3, 0], "m": [0.0625, 0.0], "R": [1e-15, 1e-15], "x": {}}), {"regression"}),
    # on a lattice a kept value costs no more than rounding
    (result(pen={"a": [0], "m": [0.0], "R": [1e-15], "x": {}}),
     result(pen={"a": [0], "m": [0.01], "R": [1e-15], "x": {}}), {"fix"}),
    # an exact cost decides where the float could not
    (result(pen={"a": [3], "m": [1e-17], "R": [1e-15], "x": {"3": "-1/1000000000000000000"}}),
     result(pen={"a": [3], "m": [0.0625], "R": [1e-15], "x": {}}), {"regression"}),
])
def test_classification(this, other, expected):
    assert classes(this, other)[0] == expected


def test_differences_in_doubt_are_undecided():
    program = prog(add(sub(add(mul(N("4667306.70904"), V(0)), mul(N("1e14"), V(1))), mul(N("1e14"), V(1))),
                       mul(N("947628.7809"), V(1))), "penalty", ["0.1"], 2, rel="ge")
    assert classes(result("1111"), result("0111"), program) == ({"undecided"}, False)


LP_RIGHT = "Minimize\n 0 x_0\nSubject To\n c: 0.5 x_0 + 0.25 x_1 <= 0.5\nBinaries\nx_0 x_1\nEnd\n"
LP_WRONG = "Minimize\n 0 x_0\nSubject To\n c: 0.5 x_0 + 0.25 x_1 <= 0.75\nBinaries\nx_0 x_1\nEnd\n"


@pytest.mark.parametrize("this, other, expected", [
    # a file's row read exactly, and the decisions read back
    ({"text": LP_WRONG, "read": "1111"}, {"text": LP_RIGHT, "read": "1110"}, {"regression", "other"}),
    # a writer's refusal where the other build wrote a sound file
    ({"write_error": "ValueError: no bound a file can state"}, {"text": LP_RIGHT, "read": "1110"},
     {"regression"}),
    # a file its own reader refuses
    ({"text": LP_RIGHT, "load_error": "ValueError: squares a gap"}, {"text": LP_RIGHT, "read": "1110"},
     {"regression"}),
])
def test_classification_of_files(this, other, expected):
    assert classes(result(lp=this), result(lp=other))[0] == expected

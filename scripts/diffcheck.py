#!/usr/bin/python3
"""Differential check of this build against a build of an earlier commit.

    scripts/diffcheck.py --against 9cb1d2f [--count N] [--seed S] [--family F ...]
                         [--build-dir DIR] [--against-build DIR] [--jobs J]

The same seeded random programs run in both builds, each build in worker
processes of its own (two modules named ostrel cannot load in one process).
A program is data: a polynomial as a tree of numbers typed as texts,
variables and operations, and a constraint on it. The parent generates the
programs from the seed, so both builds run identical ones, and computes the
truth with fractions.Fraction of the numbers as typed (the decimal a
program typed, or the exact value of the float a computed text such as
sqrt(2) or 1e13/3 gives), never from the module.

For each program it compares, at every assignment of the variables: the
constraint's decision (is_satisfied), the least cost of its penalty over
the slack and ancillary variables (weighed exactly on the penalty's
doubles), the rows save_lp and save_qplib write (read exactly, with
Fractions of their texts), and the decisions of the model load_lp and
load_qplib read back; and every refusal with its text.

A value whose exact distance from a bound lies within the rounding a
double computation of it could carry is in doubt: a difference there is
"undecided", not a regression. The report lists REGRESSIONS first (this
build wrong where the other build was right), then FIXES, BOTH WRONG and
OTHER differences, then a table per family. The exit status is 1 when
there is a regression.

Run with --worker PYDIR (internal), it imports the module from PYDIR and
evaluates the programs it reads on standard input."""

import argparse
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import time
import warnings
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor
from fractions import Fraction

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# ---------------------------------------------------------------------------
# Numbers as typed

_DECIMAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\Z")
_INTEGER = re.compile(r"[+-]?\d+\Z")
_NAMES = {"sqrt": math.sqrt, "pi": math.pi}


def num_value(text):
    """The Python number a program passes for `text`: an int for a whole
    number typed, a float otherwise (a computed text such as "1e13/3" is
    evaluated as Python evaluates it)."""
    if _INTEGER.match(text):
        return int(text)
    if _DECIMAL.match(text):
        return float(text)
    value = eval(text, {"__builtins__": {}}, dict(_NAMES))  # noqa: S307 - the generators' own texts
    return value if isinstance(value, int) else float(value)


def num_truth(text):
    """The exact number `text` stands for: the decimal typed, or the exact
    value of the float a computed text gives the module."""
    if _DECIMAL.match(text):
        return Fraction(text)
    return Fraction(num_value(text))


def is_decimal_fraction(fr):
    d = fr.denominator
    for p in (2, 5):
        while d % p == 0:
            d //= p
    return d == 1


def exact_decimal(fr):
    """The terminating decimal of `fr` (whose denominator is 2^a 5^b)."""
    d = fr.denominator
    k = 0
    while (10 ** k) % d:
        k += 1
    digits = str(abs(fr.numerator) * (10 ** k // d))
    sign = "-" if fr < 0 else ""
    if k == 0:
        return sign + digits
    digits = digits.rjust(k + 1, "0")
    text = digits[:-k] + "." + digits[-k:]
    return sign + text.rstrip("0").rstrip(".")


def dec_text(fr, max_digits=21):
    """A text a user would type for the number `fr`: its exact decimal where
    that is short, else the shortest text of its double."""
    if is_decimal_fraction(fr):
        text = exact_decimal(fr)
        if len(text.replace("-", "").replace(".", "").lstrip("0")) <= max_digits:
            return text
    return repr(float(fr))


def show(fr):
    """A number for the report: exact where its decimal is short."""
    if fr is None:
        return "-"
    if is_decimal_fraction(fr):
        text = exact_decimal(fr)
        if len(text) <= 32:
            return text
    if fr.denominator < 10 ** 6:
        return "%s (%.17g)" % (fr, fr)
    return "~%.17g" % fr


def dec(k, places):
    """The decimal text of the integer k moved `places` digits right."""
    return exact_decimal(Fraction(k, 10 ** places))


# ---------------------------------------------------------------------------
# Exact polynomials: a dict from a frozenset of variable indices to a
# Fraction, on binary variables (x^2 = x) or spins (s^2 = 1).

class EPoly:
    __slots__ = ("kind", "t")

    def __init__(self, kind, t=None):
        self.kind = kind
        self.t = {m: c for m, c in (t or {}).items() if c}

    @staticmethod
    def const(kind, c):
        return EPoly(kind, {frozenset(): Fraction(c)})

    @staticmethod
    def var(kind, i):
        return EPoly(kind, {frozenset([i]): Fraction(1)})

    def add(self, other, sign=1):
        t = dict(self.t)
        for m, c in other.t.items():
            t[m] = t.get(m, 0) + sign * c
        return EPoly(self.kind, t)

    def scale(self, c):
        return EPoly(self.kind, {m: c * v for m, v in self.t.items()})

    def mul(self, other):
        t = {}
        for m1, c1 in self.t.items():
            for m2, c2 in other.t.items():
                m = (m1 | m2) if self.kind == "B" else (m1 ^ m2)
                t[m] = t.get(m, 0) + c1 * c2
        return EPoly(self.kind, t)

    def absolute(self):
        return EPoly(self.kind, {m: abs(c) for m, c in self.t.items()})

    def convert(self, kind, magnitude=False, factors=None):
        """The same function of the other kind's variables: q = (s + 1)/2,
        s = 2q - 1; with magnitude, every factor's coefficients taken
        positive, so that nothing cancels (the magnitudes a conversion
        in doubles sums)."""
        if kind == self.kind:
            return self
        if kind == "I":  # q = s/2 + 1/2
            a, b = Fraction(1, 2), Fraction(1, 2)
        else:  # s = 2q - 1
            a, b = Fraction(2), Fraction(-1)
        if magnitude:
            a, b = abs(a), abs(b)
        if factors:
            a, b = factors
        out = EPoly(kind)
        for m, c in self.t.items():
            term = EPoly.const(kind, c)
            for v in sorted(m):
                term = term.mul(EPoly(kind, {frozenset([v]): a, frozenset(): b}))
            out = out.add(term)
        return out

    def constant(self):
        return self.t.get(frozenset(), Fraction(0))

    def at(self, values):
        """The exact value at a dict or list of variable values."""
        total = Fraction(0)
        for m, c in self.t.items():
            prod = 1
            for v in m:
                prod *= values[v]
            total += c * prod
        return total

    def is_linear(self):
        return all(len(m) <= 1 for m in self.t)


class Num:
    """A number of a program, before it meets a polynomial: the Python
    value passed and the exact number it stands for."""
    __slots__ = ("py", "fr")

    def __init__(self, py, fr):
        self.py, self.fr = py, fr


# ---------------------------------------------------------------------------
# Program trees: ["num", text], ["var", i], ["add", a, b], ["sub", a, b],
# ["mul", a, b], ["neg", a], ["pow", a, k], ["sum_poly", [a, ...]],
# ["to_Binary", a], ["to_Ising", a].

def N(text):
    return ["num", text]


def V(i):
    return ["var", i]


def add(a, b):
    return ["add", a, b]


def sub(a, b):
    return ["sub", a, b]


def mul(a, b):
    return ["mul", a, b]


def lin(coefs, const=None, start=0):
    """c0*x0 + c1*x1 + ... (+ const), summed left to right."""
    tree = None
    for i, c in enumerate(coefs):
        term = mul(N(c), V(start + i))
        tree = term if tree is None else add(tree, term)
    if const is not None:
        tree = add(tree, N(const)) if tree is not None else N(const)
    return tree


def _grown(mag, exact):
    """The magnitudes of an operation's operands plus its result's: the
    result is rounded once more."""
    return mag.add(exact.absolute())


def _product_magnitude(ma, mb, a, b):
    """The magnitudes a product sums: each monomial's partial products, each
    rounded and added in turn, and the operands' own rounding carried by the
    other factor; a number times a polynomial rounds each term once."""
    prod = ma.mul(mb)
    if len(a.t) <= 1 and all(not m for m in a.t) or len(b.t) <= 1 and all(not m for m in b.t):
        return prod.scale(2)
    ones_a = EPoly(a.kind, {m: Fraction(1) for m in a.t})
    ones_b = EPoly(b.kind, {m: Fraction(1) for m in b.t})
    counts = ones_a.mul(ones_b)  # products of positive ones: the number of partial products
    for m in prod.t:  # like terms whose partial products cancel keep their count
        counts.t.setdefault(m, Fraction(1))
    return EPoly(prod.kind, {m: c * (counts.t.get(m, 1) + 2) for m, c in prod.t.items()})


def eval_exact(tree, kind):
    """(exact, magnitude): the polynomial the tree stands for, exactly, and
    the polynomial of the magnitudes its double computation sums (every
    operand's, like terms that cancel included, and every result's), or a
    Num for a number."""
    op = tree[0]
    if op == "num":
        return Num(num_value(tree[1]), num_truth(tree[1])), None
    if op == "var":
        p = EPoly.var(kind, tree[1])
        return p, p

    def poly(x, m, k):
        if isinstance(x, Num):
            c = EPoly.const(k, x.fr)
            return c, c.absolute()
        return x, m

    if op in ("add", "sub", "mul"):
        a, ma = eval_exact(tree[1], kind)
        b, mb = eval_exact(tree[2], kind)
        if isinstance(a, Num) and isinstance(b, Num):
            py = {"add": a.py + b.py, "sub": a.py - b.py, "mul": a.py * b.py}[op]
            return Num(py, Fraction(py)), None
        k = (b if isinstance(a, Num) else a).kind
        a, ma = poly(a, ma, k)
        b, mb = poly(b, mb, k)
        if op == "mul":
            r = a.mul(b)
            return r, _product_magnitude(ma, mb, a, b)
        r = a.add(b, 1 if op == "add" else -1)
        return r, _grown(ma.add(mb), r)
    if op == "neg":
        a, ma = eval_exact(tree[1], kind)
        if isinstance(a, Num):
            return Num(-a.py, -a.fr), None
        return a.scale(-1), ma
    if op == "pow":
        a, ma = eval_exact(tree[1], kind)
        p, m = a, ma
        for _ in range(tree[2] - 1):
            p, m = p.mul(a), _product_magnitude(m, ma, p, a)
        return p, m
    if op == "sum_poly":
        parts = [eval_exact(t, kind) for t in tree[1]]
        p, m = parts[0]
        for q, mq in parts[1:]:
            p = p.add(q)
            m = _grown(m.add(mq), p)
        return p, m
    if op in ("to_Binary", "to_Ising"):
        a, ma = eval_exact(tree[1], kind)
        k = "B" if op == "to_Binary" else "I"
        # each monomial of the result sums its contributions in turn
        counts = EPoly(a.kind, {m: Fraction(1) for m in ma.t}).convert(k, factors=(1, 1))
        conv = ma.convert(k, magnitude=True)
        return a.convert(k), EPoly(k, {m: c * (1 + counts.t[m]) for m, c in conv.t.items()})
    raise ValueError("unknown node %r" % (op,))


def constant_sources(tree, kind):
    """The numbers typed that the polynomial's constant is the sum of, or
    None where the constant is formed otherwise (scaled, multiplied,
    converted)."""
    op = tree[0]
    if op == "num":
        return [tree[1]]
    if op == "var":
        return []
    if op in ("add", "sub"):
        a, b = constant_sources(tree[1], kind), constant_sources(tree[2], kind)
        return None if a is None or b is None else a + b
    if op == "sum_poly":
        out = []
        for t in tree[1]:
            part = constant_sources(t, kind)
            if part is None:
                return None
            out += part
        return out
    if op == "neg":
        return constant_sources(tree[1], kind)
    if op == "mul":
        a, b = constant_sources(tree[1], kind), constant_sources(tree[2], kind)
        if tree[1][0] == "num" or tree[2][0] == "num":
            other = b if tree[1][0] == "num" else a
            return [] if other == [] else None
        return [] if a == [] and b == [] and kind == "B" else None
    return None


def eval_module(tree, q, ostrel):
    op = tree[0]
    if op == "num":
        return num_value(tree[1])
    if op == "var":
        return q[tree[1]]
    if op == "add":
        return eval_module(tree[1], q, ostrel) + eval_module(tree[2], q, ostrel)
    if op == "sub":
        return eval_module(tree[1], q, ostrel) - eval_module(tree[2], q, ostrel)
    if op == "mul":
        return eval_module(tree[1], q, ostrel) * eval_module(tree[2], q, ostrel)
    if op == "neg":
        return -eval_module(tree[1], q, ostrel)
    if op == "pow":
        return eval_module(tree[1], q, ostrel) ** tree[2]
    if op == "sum_poly":
        return ostrel.sum_poly([eval_module(t, q, ostrel) for t in tree[1]])
    if op == "to_Binary":
        return eval_module(tree[1], q, ostrel).to_Binary()
    if op == "to_Ising":
        return eval_module(tree[1], q, ostrel).to_Ising()
    raise ValueError("unknown node %r" % (op,))


def render(tree, var="q", prec=0):
    """The tree as the Python a user would type."""
    op = tree[0]
    if op == "num":
        text = tree[1]
        atom = _DECIMAL.match(text) or re.fullmatch(r"\w+\([^()]*\)", text)
        if atom and not (text.startswith("-") and prec > 2):
            return text
        return "(" + text + ")"
    if op == "var":
        return "%s%d" % (var, tree[1])
    if op in ("add", "sub"):
        left = render(tree[1], var, 1)
        right_tree = tree[2]
        sign = " + " if op == "add" else " - "
        if (op == "add" and right_tree[0] == "mul" and right_tree[1][0] == "num"
                and right_tree[1][1].startswith("-") and _DECIMAL.match(right_tree[1][1])):
            # a + (-c)*x: the negation is exact, so it reads as a - c*x
            right_tree = ["mul", ["num", right_tree[1][1][1:]], right_tree[2]]
            sign = " - "
        text = left + sign + render(right_tree, var, 2)
        return "(" + text + ")" if prec > 1 else text
    if op == "mul":
        text = render(tree[1], var, 2) + "*" + render(tree[2], var, 3)
        return "(" + text + ")" if prec > 2 else text
    if op == "neg":
        return "-" + render(tree[1], var, 3)
    if op == "pow":
        return render(tree[1], var, 4) + "**%d" % tree[2]
    if op == "sum_poly":
        return "sum_poly([" + ", ".join(render(t, var, 0) for t in tree[1]) + "])"
    if op in ("to_Binary", "to_Ising"):
        return render(tree[1], var, 4) + "." + op + "()"
    raise ValueError(op)


def final_kind(tree, kind):
    op = tree[0]
    if op == "to_Binary":
        return "B"
    if op == "to_Ising":
        return "I"
    if op in ("num", "var"):
        return kind
    if op == "sum_poly":
        return final_kind(tree[1][0], kind)
    for sub_tree in tree[1:]:
        if isinstance(sub_tree, list) and sub_tree[0] != "num":
            return final_kind(sub_tree, kind)
    return kind


def program_text(prog):
    var = "q" if prog["kind"] == "B" else "s"
    cls = "BinaryPoly" if prog["kind"] == "B" else "IsingPoly"
    text = "%s = gen_symbols(%s, %d); p = %s; " % (var, cls, prog["n"], render(prog["poly"], var))
    args = ["p"]
    if prog["fn"] == "penalty":
        if prog.get("rel"):
            args.append("%s=%s" % (prog["rel"], prog["bounds"][0]))
    elif prog["fn"] != "one_hot":
        args += list(prog["bounds"])
    if prog.get("method"):
        args.append("method=%s" % prog["method"])
    return text + "%s(%s)" % (prog["fn"], ", ".join(args))


# ---------------------------------------------------------------------------
# The truth

RELAXATIONS = ("Relaxation", "RelaxationLinear", "RelaxationQuadra")
HOLD, VIOL, DOUBT = 1, 0, 2
TINY = Fraction(1, 10 ** 10)
REL_TEXT = {"eq": "==", "le": "<=", "ge": ">=", "lt": "<", "gt": ">"}


def relations(prog):
    """The relations the constraint asks for: [(op, exact bound, text)]."""
    fn, b = prog["fn"], prog["bounds"]
    if fn == "equal_to":
        return [("eq", num_truth(b[0]), b[0])]
    if fn == "less_equal":
        return [("le", num_truth(b[0]), b[0])]
    if fn == "greater_equal":
        return [("ge", num_truth(b[0]), b[0])]
    if fn == "clamp":
        return [("ge", num_truth(b[0]), b[0]), ("le", num_truth(b[1]), b[1])]
    if fn == "one_hot":
        return [("eq", Fraction(1), "1")]
    if fn == "penalty":
        if prog.get("rel"):
            return [(prog["rel"], num_truth(b[0]), b[0])]
        return [("eq", Fraction(0), "0")]
    raise ValueError(fn)


def doubt_zone(exact, magnitude, bound, lone=True):
    """The rounding a double computation of (value - bound) could carry:
    2^-50 of the magnitudes it sums (the coefficients', like terms that
    cancelled included, the constant's and the bound's; a constant that is
    the bound's own number typed once counts nothing, as they meet exactly),
    at least 1e-10, plus the coefficients of magnitude 1e-10 or less that
    the zero test may drop."""
    coef = sum((c for m, c in magnitude.t.items() if m), Fraction(0))
    k, mk = exact.constant(), magnitude.constant()
    cb = Fraction(0) if (lone and k == bound) else mk + abs(bound)
    zone = max(TINY, (coef + cb) / 2 ** 50)
    zone += sum((abs(c) for m, c in exact.t.items() if m and abs(c) <= TINY), Fraction(0))
    return zone


def scaled(poly, extra=()):
    """(ints, D): the polynomial's coefficients times a common denominator D
    (which the Fractions in extra divide too)."""
    d = 1
    for c in list(poly.t.values()) + list(extra):
        d = d * c.denominator // math.gcd(d, c.denominator)
    return {m: int(c * d) for m, c in poly.t.items()}, d


def all_values(ints, n, kind):
    """The values of an integer polynomial at every assignment a (bit i of a
    is variable i: 0/1, or -1/+1 on spins), as a numpy object array."""
    import numpy as np
    size = 1 << n
    idx = np.arange(size)
    bits = [((idx >> i) & 1).astype(bool) for i in range(n)]
    vals = np.zeros(size, dtype=object)
    vals[:] = 0
    for mono, c in ints.items():
        if not mono:
            vals += c
            continue
        if kind == "B":
            mask = np.ones(size, bool)
            for i in mono:
                mask &= bits[i]
            vals[mask] += c
        else:
            neg = np.zeros(size, bool)
            for i in mono:
                neg ^= ~bits[i]
            vals[~neg] += c
            vals[neg] -= c
    return vals


def assignment(a, n, kind):
    if kind == "B":
        return [(a >> i) & 1 for i in range(n)]
    return [2 * ((a >> i) & 1) - 1 for i in range(n)]


def state_of(op, d, zone):
    """HOLD, VIOL or DOUBT for the exact difference d = value - bound: a value
    that meets the relation exactly holds (a test must keep it whatever its
    rounding), one past it by more than the zone is violated, and one past
    it within the zone is in doubt."""
    if op == "le":
        return HOLD if d <= 0 else (VIOL if d > zone else DOUBT)
    if op == "ge":
        return HOLD if d >= 0 else (VIOL if d < -zone else DOUBT)
    if op == "eq":
        return HOLD if d == 0 else (VIOL if abs(d) > zone else DOUBT)
    if op == "lt":
        return VIOL if d >= 0 else (HOLD if d < -zone else DOUBT)
    if op == "gt":
        return VIOL if d <= 0 else (HOLD if d > zone else DOUBT)
    raise ValueError(op)


def combine(states):
    if any(s == VIOL for s in states):
        return VIOL
    if all(s == HOLD for s in states):
        return HOLD
    return DOUBT


def on_lattice(exact, magnitude):
    """Whether the polynomial is plainly on a lattice of a step: its
    coefficients decimal or binary fractions over at most 10^4, at most
    2^31 - 1 steps in all, and the rounding it can carry (2^-50 of the
    magnitudes it summed) below 2^-10 of a step, far inside any build's
    rule for keeping a lattice."""
    coefs = [c for m, c in exact.t.items() if m]
    if not coefs:
        return False
    den = 1
    for c in coefs:
        den = den * c.denominator // math.gcd(den, c.denominator)
    if den > 10 ** 4 or not is_decimal_fraction(Fraction(1, den)):
        return False
    g = 0
    for c in coefs:
        g = math.gcd(g, abs(c.numerator) * (den // c.denominator))
    step = Fraction(g, den)
    total = sum(abs(c) for c in coefs)
    if total / step > 2 ** 31 - 1:
        return False
    carried = sum((c for m, c in magnitude.t.items()), Fraction(0)) / 2 ** 50
    return carried < step / 1024


class Truth:
    """What the numbers typed decide for one program."""

    def __init__(self, prog):
        self.prog = prog
        self.exact, self.magnitude = eval_exact(prog["poly"], prog["kind"])
        if isinstance(self.exact, Num):
            raise ValueError("a program's polynomial must have variables")
        self.kind = self.exact.kind
        self.n = prog["n"]
        self.rels = relations(prog)
        sources = constant_sources(prog["poly"], prog["kind"])
        lone = sources is not None and len(sources) == 1
        self.zones = [doubt_zone(self.exact, self.magnitude, r, lone) for _, r, _ in self.rels]
        ints, self.den = scaled(self.exact, [r for _, r, _ in self.rels] + self.zones)
        self.values = all_values(ints, self.n, self.kind)  # times den
        per_rel = []
        for (op, r, _), zone in zip(self.rels, self.zones):
            ri, zi = int(r * self.den), int(zone * self.den)
            per_rel.append([state_of(op, v - ri, zi) for v in self.values])
        self.states = [combine(s) for s in zip(*per_rel)]
        self.lattice = on_lattice(self.exact, self.magnitude)
        self.any_hold = HOLD in self.states
        self.all_viol = all(s == VIOL for s in self.states)

    def value(self, a):
        return Fraction(int(self.values[a]), self.den)

    def priority(self):
        """The assignments nearest a bound first (where a penalty is weighed
        when it cannot be weighed everywhere)."""
        dist = []
        for a, v in enumerate(self.values):
            dist.append((min(abs(v - int(r * self.den)) for _, r, _ in self.rels), a))
        dist.sort()
        return [a for _, a in dist]

    def describe(self, a):
        parts = ["value %s" % show(self.value(a))]
        for (op, r, text), zone in zip(self.rels, self.zones):
            parts.append("%s %s" % (REL_TEXT[op], show(r)))
        parts.append({HOLD: "holds", VIOL: "violated", DOUBT: "in doubt"}[self.states[a]])
        zone = max(self.zones)
        parts.append("(doubt zone %.2g)" % zone)
        return ", ".join(parts)

    def point(self, a):
        return "(" + ", ".join(str(v) for v in assignment(a, self.n, self.kind)) + ")"


# ---------------------------------------------------------------------------
# Model files, read exactly

_LP_KEYWORDS = {"binaries", "binary", "bounds", "generals", "general", "end", "integers", "semis"}
_NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\Z")


def parse_lp(text):
    """The rows of an LP file's "Subject To" section, read exactly:
    [(name, {frozenset(variable names): Fraction}, op, Fraction bound)]."""
    section, inside = [], False
    for line in text.split("\n"):
        word = line.strip().lower()
        if not inside:
            if word in ("subject to", "st", "s.t.", "such that"):
                inside = True
            continue
        if line[:1] not in (" ", "\t") and word in _LP_KEYWORDS:
            break
        section.append(line)
    toks = " ".join(section).split()
    rows, i = [], 0
    while i < len(toks):
        name = None
        if toks[i].endswith(":"):
            name, i = toks[i][:-1], i + 1
        terms, sign, coef, mono = {}, 1, None, []

        def flush():
            nonlocal coef, mono, sign
            if coef is None and not mono:
                return
            c = sign * (coef if coef is not None else Fraction(1))
            key = frozenset(mono)
            terms[key] = terms.get(key, Fraction(0)) + c
            coef, mono, sign = None, [], 1

        while toks[i] not in ("<=", ">=", "=", "<", ">", "=<", "=>"):
            t = toks[i]
            if t in ("+", "-"):
                flush()
                sign = -1 if t == "-" else 1
            elif t in ("[", "]"):
                flush()
            elif t == "*":
                pass
            elif t == "^":
                i += 1  # x ^ 2 is x on binary variables
            elif _NUMBER.match(t) and not mono:
                coef = Fraction(t)
            else:
                mono.append(t)
            i += 1
        flush()
        op = {"=<": "<=", "=>": ">="}.get(toks[i], toks[i])
        i += 1
        btext = toks[i]
        if btext in ("+", "-"):
            btext, i = btext + toks[i + 1], i + 1
        i += 1
        const = terms.pop(frozenset(), Fraction(0))
        rows.append((name, terms, op, Fraction(btext) - const))
    return rows


def parse_qplib(text):
    """The constraints of a QPLIB file, read exactly:
    [(lower or None, {frozenset(variable names): Fraction}, upper or None)],
    the variables named by their number less one, as load_qplib names them."""
    lines = [ln.strip() for ln in text.split("\n")]
    block, header, data = None, None, {}
    for ln in lines:
        if ln.startswith("!"):
            word = ln.strip("! -").strip()
            if word:
                block = word
            header = None
            continue
        if ln.startswith("#"):
            header = (block, ln[1:].strip())
            data[header] = []
            continue
        if ln and header is not None:
            data[header].append(ln.split())

    def get(name):
        return data.get(("constraints", name), [])

    m = int(data[("problem information", "number of constraints")][0][0])
    rows = [{} for _ in range(m)]
    quad = get("quadratic terms")
    for c, i, j, v in quad[1:1 + int(quad[0][0])] if quad else []:
        key = frozenset([str(int(i) - 1), str(int(j) - 1)])
        rows[int(c) - 1][key] = rows[int(c) - 1].get(key, Fraction(0)) + Fraction(v) / 2
    linear = get("linear terms")
    for c, i, v in linear[1:1 + int(linear[0][0])] if linear else []:
        key = frozenset([str(int(i) - 1)])
        rows[int(c) - 1][key] = rows[int(c) - 1].get(key, Fraction(0)) + Fraction(v)
    infinity = Fraction(get("infinity value")[0][0])

    def bounds(name):
        entries = get(name)
        default = Fraction(entries[0][0])
        out = [default] * m
        for c, v in entries[2:2 + int(entries[1][0])]:
            out[int(c) - 1] = Fraction(v)
        return out

    lower, upper = bounds("lower bounds"), bounds("upper bounds")
    out = []
    for r in range(m):
        lo = lower[r] if lower[r] > -infinity else None
        hi = upper[r] if upper[r] < infinity else None
        out.append((lo, {k: c for k, c in rows[r].items() if c}, hi))
    return out


def file_rows(fmt, text):
    """The rows of a file as (lower, terms, upper, strict ops dropped)."""
    if fmt == "lp":
        rows = []
        for _, terms, op, b in parse_lp(text):
            lo = b if op in (">=", ">", "=") else None
            hi = b if op in ("<=", "<", "=") else None
            rows.append((lo, terms, hi))
        return rows
    return parse_qplib(text)


def file_decisions(fmt, text, truth, mapping):
    """The file's decision at every assignment (its rows read exactly: all
    hold), or a reason the rows cannot decide one alone (a row over slack or
    ancillary variables)."""
    names = {("x_%d" % k if fmt == "lp" else str(k)): i for i, k in mapping.items()}
    rows = file_rows(fmt, text)
    holds = None
    for lo, terms, hi in rows:
        poly = {}
        for mono, c in terms.items():
            if any(v not in names for v in mono):
                return None, "a row over slack or ancillary variables"
            poly[frozenset(names[v] for v in mono)] = c
        # Files hold binary models: an Ising program is written over its bits.
        ints, den = scaled(EPoly("B", poly), [b for b in (lo, hi) if b is not None])
        vals = all_values(ints, truth.n, "B")
        ok = [True] * len(vals)
        for b, keep in ((lo, lambda v, bi: v >= bi), (hi, lambda v, bi: v <= bi)):
            if b is not None:
                bi = int(b * den)
                ok = [o and keep(v, bi) for o, v in zip(ok, vals)]
        holds = ok if holds is None else [h and o for h, o in zip(holds, ok)]
    if holds is None:
        holds = [True] * (1 << truth.n)
    return holds, None


# ---------------------------------------------------------------------------
# The worker: runs programs in one build

WORKER_MEMORY = 5 << 29  # bytes of address space a worker may take (2.5 GB)


def _error(e):
    return "%s: %s" % (type(e).__name__, e)


def make_constraint(ostrel, prog, p):
    con = ostrel.constraint
    kwargs = {"label": "c"}
    if prog.get("method"):
        kwargs["method"] = getattr(ostrel.InequalityFormulation, prog["method"])
    b = [num_value(t) for t in prog["bounds"]]
    fn = prog["fn"]
    if fn == "penalty":
        if prog.get("rel"):
            kwargs[prog["rel"]] = b[0]
        return con.penalty(p, **kwargs)
    if fn == "one_hot":
        return con.one_hot(p, **kwargs)
    if fn == "clamp":
        return con.clamp(p, b[0], b[1], **kwargs)
    return getattr(con, fn)(p, b[0], **kwargs)


def least_costs(model, n, kind, order, budget=1 << 23):
    """The penalty's least cost over its slack and ancillary variables at
    the assignments of `order` (as many as the budget of evaluations
    allows), weighed on its doubles: a float first, with a bound of its
    error, and exactly where that bound leaves its comparison with 0 or the
    rounding R open. Returns {"a": [...], "m": [...], "R": [...], "x": {a: exact}}."""
    import numpy as np
    s = model.num_logical_vars - model.num_input_vars
    if s > 20:  # its terms alone could fill the memory
        return {"skipped": "%d slack and ancillary variables" % s}
    poly = model.logical_model_poly - model.logical_poly
    terms = poly.asdict()
    mapping = dict(model.logical_mapping)
    inv = {k: i for i, k in mapping.items()}
    extra = sorted({v for mono in terms for v in mono if v not in inv})
    s = len(extra)
    if s > 20:
        return {"skipped": "%d slack and ancillary variables" % s}
    zi = {k: j for j, k in enumerate(extra)}
    a_terms, b0, bx, cz = [], np.zeros(s), np.zeros((n, s)), []
    for mono, c in terms.items():
        xs = [inv[v] for v in mono if v in inv]
        zs = [zi[v] for v in mono if v in zi]
        if not zs:
            a_terms.append((xs, c))
        elif len(zs) == 1 and not xs:
            b0[zs[0]] += c
        elif len(zs) == 1 and len(xs) == 1:
            bx[xs[0], zs[0]] += c
        elif len(zs) == 2 and not xs:
            cz.append((zs[0], zs[1], c))
        else:
            return {"skipped": "a term of degree above two"}
    count = min(len(order), max(1, budget >> s))
    order = order[:count]
    idx = np.array(order, dtype=np.int64)
    xbits = np.stack([(idx >> i) & 1 for i in range(n)], axis=1).astype(float) if n else np.zeros((count, 0))
    zidx = np.arange(1 << s)
    zbits = np.stack([(zidx >> j) & 1 for j in range(s)], axis=1).astype(float) if s else np.zeros((1, 0))
    if kind == "I":
        xbits, zbits = 2 * xbits - 1, 2 * zbits - 1
    quad = zbits @ b0 if s else np.zeros(1)
    for j, l, c in cz:
        quad = quad + c * zbits[:, j] * zbits[:, l]
    avals, aabs = np.zeros(count), np.zeros(count)
    for xs, c in a_terms:
        prod = np.prod(xbits[:, xs], axis=1) if xs else np.ones(count)
        avals += c * prod
        aabs += abs(c) * np.abs(prod)
    upper = aabs + np.abs(xbits) @ np.abs(bx).sum(axis=1) + np.abs(b0).sum() + sum(abs(c) for _, _, c in cz)
    err = 2.0 ** -52 * (n + s + len(a_terms) + 8) * upper
    rnd = 2.0 ** -49 * upper + 1e-10 * len(terms)
    least = np.zeros(count)
    chunk = max(1, (1 << 22) >> s)
    exact_terms = None
    exact = {}
    for start in range(0, count, chunk):
        xs = xbits[start:start + chunk]
        vals = avals[start:start + chunk, None] + (xs @ bx) @ zbits.T + quad[None, :]
        mins = vals.min(axis=1)
        least[start:start + chunk] = mins
        for r in range(len(xs)):
            row = start + r
            m, e = mins[r], err[row]
            if all(abs(m - t) > e for t in (0.0, rnd[row], -rnd[row])):
                continue
            if len(exact) >= 4000:
                continue
            if exact_terms is None:
                scale = max(Fraction(c).denominator for c in terms.values()) if terms else 1
                exact_terms = [(mono, int(Fraction(c) * scale)) for mono, c in terms.items()], scale
            cands = np.nonzero(vals[r] <= m + 2 * e)[0]
            if len(cands) > 256:
                cands = cands[np.argsort(vals[r][cands])[:256]]
            a = order[row]
            logical = {}
            for i in range(n):
                bit = (a >> i) & 1
                if i in mapping:
                    logical[mapping[i]] = bit if kind == "B" else 2 * bit - 1
            best = None
            for z in cands:
                for k, j in zi.items():
                    bit = (int(z) >> j) & 1
                    logical[k] = bit if kind == "B" else 2 * bit - 1
                total = 0
                for mono, c in exact_terms[0]:
                    for v in mono:
                        c *= logical[v]
                    total += c
                best = total if best is None else min(best, total)
            fr = Fraction(best, exact_terms[1])
            exact[a] = "%d/%d" % (fr.numerator, fr.denominator)
    return {"a": order, "m": [float(v) for v in least], "R": [float(v) for v in rnd], "x": exact,
            "slack": s}


def file_round(ostrel, model, fmt, n, kind):
    out = {}
    fd, path = tempfile.mkstemp(suffix="." + fmt)
    os.close(fd)
    try:
        try:
            (ostrel.save_lp if fmt == "lp" else ostrel.save_qplib)(model, path)
        except Exception as e:  # noqa: BLE001 - every refusal is an answer
            out["write_error"] = _error(e)
            return out
        with open(path) as f:
            out["text"] = f.read()
        try:
            back, names = (ostrel.load_lp if fmt == "lp" else ostrel.load_qplib)(path)
        except Exception as e:  # noqa: BLE001
            out["load_error"] = _error(e)
            return out
        mapping = dict(model.logical_mapping)
        key = {i: ("x_%d" % k if fmt == "lp" else str(k)) for i, k in mapping.items()}
        known = {names[key[i]]: i for i in mapping if key[i] in names}
        if set(names.values()) - set(known):
            out["read"] = None
            out["read_note"] = "the file's rows name slack or ancillary variables"
            return out
        decisions = []
        for a in range(1 << n):
            vals = assignment(a, n, "B")
            values = {j: vals[i] for j, i in known.items()}
            decisions.append("1" if all(h for _, h in back.check_constraints(values)) else "0")
        out["read"] = "".join(decisions)
    finally:
        os.unlink(path)
    return out


def run_program(ostrel, prog):
    out = {"name": prog["name"]}
    cls = ostrel.BinaryPoly if prog["kind"] == "B" else ostrel.IsingPoly
    n = prog["n"]
    q = ostrel.gen_symbols(cls, n)
    try:
        p = eval_module(prog["poly"], q, ostrel)
    except Exception as e:  # noqa: BLE001
        out["poly_error"] = _error(e)
        return out
    kind = "B" if isinstance(p, ostrel.BinaryPoly) else "I"
    try:
        c = make_constraint(ostrel, prog, p)
    except Exception as e:  # noqa: BLE001
        out["refusal"] = _error(e)
        return out
    out["text"] = str(c)
    try:
        out["sat"] = "".join("1" if c.is_satisfied(assignment(a, n, kind)) else "0" for a in range(1 << n))
    except Exception as e:  # noqa: BLE001
        out["sat_error"] = _error(e)
    try:
        if kind == "B":
            model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(0), c)
        else:
            model = ostrel.IsingQuadraticModel(ostrel.IsingPoly(0), c)
    except Exception as e:  # noqa: BLE001
        out["model_error"] = _error(e)
        return out
    out["mapping"] = {str(i): k for i, k in dict(model.logical_mapping).items()}
    if prog["fn"] != "penalty" and prog.get("method") not in RELAXATIONS:
        try:
            out["pen"] = least_costs(model, n, kind, prog["order"])
        except Exception as e:  # noqa: BLE001
            out["pen"] = {"skipped": _error(e)}
    if kind == "B":
        for fmt in ("lp", "qplib"):
            out[fmt] = file_round(ostrel, model, fmt, n, kind)
    return out


def worker_main(pydir):
    import resource
    # A program whose model outgrows this fails alone (MemoryError), not the machine.
    limit = WORKER_MEMORY
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
    sys.path.insert(0, pydir)
    warnings.simplefilter("ignore")
    import ostrel
    where = os.path.dirname(os.path.realpath(ostrel.__file__))
    if where != os.path.realpath(pydir):
        sys.exit("the module came from %s, not %s" % (where, pydir))
    progs = json.load(sys.stdin)
    for prog in progs:
        print(json.dumps({"begin": prog["name"]}), flush=True)
        result = run_program(ostrel, prog)
        print(json.dumps(result), flush=True)


# ---------------------------------------------------------------------------
# Generators

def pick_sign(rng, p_neg=0.3):
    return -1 if rng.random() < p_neg else 1


def sample_values(exact, n, kind, rng, count=64):
    """Exact values at a few random assignments, the extremes included
    where they are found exactly."""
    vals = set()
    if n <= 12:
        ints, den = scaled(exact)
        for v in all_values(ints, n, kind):
            vals.add(Fraction(int(v), den))
        return sorted(vals)
    for _ in range(count):
        a = rng.getrandbits(n)
        vals.add(exact.at(assignment(a, n, kind)))
    if exact.is_linear():
        k = exact.constant()
        cs = [c for m, c in exact.t.items() if m]
        if kind == "B":
            vals.add(k + sum(c for c in cs if c < 0))
            vals.add(k + sum(c for c in cs if c > 0))
        else:
            vals.add(k - sum(abs(c) for c in cs))
            vals.add(k + sum(abs(c) for c in cs))
    return sorted(vals)


def pick_bound(rng, vals, style=None):
    """A bound text: one of the values (typed as its decimal), the least or
    greatest, between two values, or a little past one."""
    style = style or rng.choice(["hit", "hit", "hit", "min", "max", "mid", "near", "past"])
    if style == "hit" or len(vals) < 2:
        return dec_text(rng.choice(vals))
    if style == "min":
        return dec_text(vals[0])
    if style == "max":
        return dec_text(vals[-1])
    if style == "mid":
        i = rng.randrange(len(vals) - 1)
        return dec_text((vals[i] + vals[i + 1]) / 2)
    if style == "near":
        v = rng.choice(vals)
        delta = max(abs(v), Fraction(1)) * Fraction(rng.choice([1, 3, 10, 100]), 10 ** rng.randint(6, 12))
        return dec_text(v + pick_sign(rng, 0.5) * delta)
    span = vals[-1] - vals[0] or Fraction(1)
    if rng.random() < 0.5:
        return dec_text(vals[0] - span * Fraction(rng.randint(1, 20), 100))
    return dec_text(vals[-1] + span * Fraction(rng.randint(1, 20), 100))


def pick_constraint(rng, prog, vals, fns=None):
    fns = fns or ["less_equal", "greater_equal", "equal_to", "clamp", "penalty"]
    fn = rng.choice(fns)
    prog["fn"] = fn
    if fn == "clamp":
        b = sorted([pick_bound(rng, vals), pick_bound(rng, vals)], key=num_truth)
        prog["bounds"] = b
    elif fn == "one_hot":
        prog["bounds"] = []
    elif fn == "penalty":
        prog["rel"] = rng.choice(["eq", "le", "ge", "lt", "gt"])
        prog["bounds"] = [pick_bound(rng, vals)]
    else:
        prog["bounds"] = [pick_bound(rng, vals)]
    return prog


def finish(rng, kind, n, poly, fns=None, method_p=0.0):
    prog = {"kind": kind, "n": n, "poly": poly, "rel": None, "method": None}
    exact, _ = eval_exact(poly, kind)
    vals = sample_values(exact, n, exact.kind, rng)
    pick_constraint(rng, prog, vals, fns)
    if prog["fn"] in ("less_equal", "greater_equal", "clamp") and rng.random() < method_p:
        prog["method"] = rng.choice(["Unary", "Binary", "InverseBinary", "Linear", "InverseLinear"])
    return prog


def gen_lattice(rng):
    sub_family = rng.choice(["cents", "grams", "whole", "one_hot"])
    kind = "I" if rng.random() < 0.2 else "B"
    n = rng.randint(2, 10)
    if sub_family == "one_hot":
        poly = lin(["1"] * n)
        if rng.random() < 0.7:
            return {"kind": kind, "n": n, "poly": poly, "fn": "one_hot", "bounds": [], "rel": None, "method": None}
        return finish(rng, kind, n, poly, ["equal_to", "less_equal", "greater_equal"])
    if sub_family == "cents":
        coefs = [dec(pick_sign(rng) * rng.randint(1, 50000), 2) for _ in range(n)]
        const = dec(rng.randint(-100000, 100000), 2) if rng.random() < 0.3 else None
    elif sub_family == "grams":
        coefs = [dec(pick_sign(rng) * rng.randint(1, 20000), 3) for _ in range(n)]
        const = dec(rng.randint(-5000, 5000), 3) if rng.random() < 0.3 else None
    else:
        unit = rng.choice([1, 1, 1, 1000, 10 ** 6, 10 ** 9])
        coefs = [str(pick_sign(rng) * rng.randint(1, 200) * unit) for _ in range(n)]
        const = str(rng.randint(-100, 100) * unit) if rng.random() < 0.3 else None
    return finish(rng, kind, n, lin(coefs, const), method_p=0.3)


def random_real(rng):
    scale = 10.0 ** rng.randint(-2, 7)
    x = rng.uniform(0.001, 1.0) * scale * pick_sign(rng)
    if rng.random() < 0.5:
        return repr(x)
    return "%.*f" % (rng.randint(1, 6), x)


def gen_reals(rng):
    kind = "I" if rng.random() < 0.3 else "B"
    n = rng.randint(2, 10)
    coefs = [random_real(rng) for _ in range(n)]
    const = random_real(rng) if rng.random() < 0.3 else None
    return finish(rng, kind, n, lin(coefs, const))


CANCEL_BIG = ["1e11", "3e11", "1e12", "5e12", "3e13", "1e14", "9070375658"]


def gen_cancel(rng):
    kind = "I" if rng.random() < 0.2 else "B"
    n = rng.randint(2, 15)
    small = rng.random() < 0.6
    cs = [dec(pick_sign(rng) * rng.randint(1, 7), 1) if small else
          dec(pick_sign(rng) * rng.randint(1, 10 ** 7), rng.randint(1, 5)) for _ in range(n)]
    big = [rng.choice(CANCEL_BIG) if rng.random() < 0.7 else "%de%d" % (rng.randint(1, 99), rng.randint(10, 12))
           for _ in range(n)]
    if rng.random() < 0.5:
        big = [big[0]] * n
    form = rng.choice(["termwise", "chain", "parens", "whole", "sum_poly"])
    if form == "termwise":  # p = c0 q0 + c1 q1 + K q1 - K q1 + ...
        poly = mul(N(cs[0]), V(0))
        for i in range(1, n):
            poly = sub(add(add(poly, mul(N(cs[i]), V(i))), mul(N(big[i]), V(i))), mul(N(big[i]), V(i)))
    elif form == "chain":  # p = (p + (c q + K q)) - K q
        poly = mul(N(cs[0]), V(0))
        for i in range(1, n):
            poly = sub(add(poly, add(mul(N(cs[i]), V(i)), mul(N(big[i]), V(i)))), mul(N(big[i]), V(i)))
    elif form == "parens":  # p = c0 q0 + (c1 q1 + K q1 - K q1) + ...
        poly = mul(N(cs[0]), V(0))
        for i in range(1, n):
            poly = add(poly, sub(add(mul(N(cs[i]), V(i)), mul(N(big[i]), V(i))), mul(N(big[i]), V(i))))
    elif form == "whole":  # p = (base + W) - W
        base = lin(cs)
        whole = lin(big)
        poly = sub(add(base, whole), whole)
    else:
        parts = [mul(N(cs[0]), V(0))]
        for i in range(1, n):
            parts += [mul(N(big[i]), V(i)), mul(N(cs[i]), V(i)), mul(N("-" + big[i]), V(i))]
        poly = ["sum_poly", parts]
    return finish(rng, kind, n, poly)


NOSTEP = ["sqrt(2)", "sqrt(3)", "1/3", "pi/4", "1.2574767163695018", "-1.6666666666666667",
          "-3.5355339059327378", "0.0002", "-0.0002", "10000", "1", "sqrt(5)/7", "2/7"]
BIG_CONSTANTS = ["1e13/3", "2.5e12+0.21", "1e12/7", "99481551527755.59", "-1.1167e11", "2645751.3110645907"]


def gen_nostep_big(rng):
    kind = rng.choice(["B", "I"])
    n = rng.randint(2, 8)
    coefs = [rng.choice(NOSTEP) if rng.random() < 0.8 else repr(rng.uniform(-5, 5)) for _ in range(n)]
    k = rng.choice(BIG_CONSTANTS)
    poly = lin(coefs, k)
    if rng.random() < 0.4:
        poly = ["to_Binary" if kind == "I" else "to_Ising", poly]
    exact, _ = eval_exact(poly, kind)
    prog = finish(rng, kind, n, poly)
    if rng.random() < 0.5 and prog["fn"] != "clamp":
        # the bound typed beside the constant: K + an offset, as Python sums it
        vals = sample_values(exact, n, exact.kind, rng)
        offset = rng.choice(vals) - num_truth(k)
        offset += rng.choice([0, 0, Fraction(1, 2), Fraction(-1, 2), Fraction(1, 100), Fraction(1, 10 ** 6)])
        prog["bounds"] = ["%s + %s" % (k, dec_text(offset)) if rng.random() < 0.8 else k]
    return prog


def gen_quadratic(rng):
    kind = "I" if rng.random() < 0.2 else "B"
    n = rng.randint(3, 8)
    lin_pool = ["1.00000000001", "-0.0001", "0.5", "-1.25", "3", "0.1"]
    coefs = [rng.choice(lin_pool) if rng.random() < 0.5 else dec(pick_sign(rng) * rng.randint(1, 10 ** 6),
                                                                  rng.randint(0, 4)) for _ in range(n)]
    poly = lin(coefs)
    pairs = rng.sample([(i, j) for i in range(n) for j in range(i + 1, n)], rng.randint(1, min(n, 5)))
    for i, j in pairs:
        c = rng.choice(["-6579.2", "2.5", "-0.75"]) if rng.random() < 0.3 else dec(
            pick_sign(rng, 0.6) * rng.randint(1, 10 ** 6), rng.randint(0, 3))
        poly = add(poly, mul(mul(N(c), V(i)), V(j)))
    exact, _ = eval_exact(poly, kind)
    vals = sample_values(exact, n, exact.kind, rng)
    lo = vals[0]
    nxt = vals[1] if len(vals) > 1 else lo + 1
    prog = {"kind": kind, "n": n, "poly": poly, "rel": None, "method": None}
    style = rng.choice(["le_min", "eq_min", "le_near", "clamp_near", "ge_max", "eq_max", "other"])
    near = dec_text(lo + (nxt - lo) * rng.choice([Fraction(999, 1000), Fraction(1, 2), Fraction(1, 1000)]))
    if style == "le_min":
        prog.update(fn="less_equal", bounds=[dec_text(lo)])
    elif style == "eq_min":
        prog.update(fn="equal_to", bounds=[dec_text(lo)])
    elif style == "le_near":
        prog.update(fn="less_equal", bounds=[near])
    elif style == "clamp_near":
        prog.update(fn="clamp", bounds=[dec_text(lo), near])
    elif style == "ge_max":
        prog.update(fn="greater_equal", bounds=[dec_text(vals[-1])])
    elif style == "eq_max":
        prog.update(fn="equal_to", bounds=[dec_text(vals[-1])])
    else:
        pick_constraint(rng, prog, vals)
    return prog


def nostep_coef(rng):
    style = rng.random()
    if style < 0.3:
        return "sqrt(%d)" % rng.choice([2, 3, 5, 6, 7, 10])
    if style < 0.5:
        return "%d/%d" % (pick_sign(rng) * rng.randint(1, 50), rng.choice([3, 7, 9, 11]))
    if style < 0.8:
        return "%s%d.%05d" % ("-" if rng.random() < 0.2 else "", rng.randint(0, 10 ** 7), rng.randint(1, 99999))
    return repr(rng.uniform(-1e3, 1e3))


def gen_clamp(rng):
    kind = "I" if rng.random() < 0.2 else "B"
    n = rng.randint(2, 10)
    poly = lin([nostep_coef(rng) for _ in range(n)], nostep_coef(rng) if rng.random() < 0.3 else None)
    return finish(rng, kind, n, poly, ["clamp"])


TINY_WEIGHTS = ["1e-10", "1.5e-10", "3e-10", "2e-9", "1e-8", "5e-9"]
TINY_CONSTANTS = ["1e13/3", "1e12", "2.5e12+0.21", "12345678.9", "99481551527755.59"]


def gen_tiny(rng):
    kind = "I" if rng.random() < 0.2 else "B"
    n = rng.randint(2, 8)
    weights = [("-" if rng.random() < 0.3 else "") + (rng.choice(TINY_WEIGHTS) if rng.random() < 0.6 else
               "%de-%d" % (rng.randint(11, 99), rng.choice([10, 9]))) for _ in range(n)]
    k = rng.choice(TINY_CONSTANTS)
    poly = lin(weights, k)
    exact, _ = eval_exact(poly, kind)
    vals = sample_values(exact, n, exact.kind, rng)
    prog = {"kind": kind, "n": n, "poly": poly, "rel": None, "method": None}
    fn = rng.choice(["equal_to", "less_equal", "greater_equal", "penalty", "clamp"])
    prog["fn"] = fn
    if fn == "penalty":
        prog["rel"] = rng.choice(["eq", "le", "ge"])
    offset = rng.choice(vals) - num_truth(k)
    bound = k if rng.random() < 0.6 else "%s + %s" % (k, dec_text(offset))
    prog["bounds"] = [bound] if fn != "clamp" else [k, "%s + %s" % (k, dec_text(abs(offset)))]
    return prog


def gen_prices(rng):
    n = rng.randint(1, 4)
    price, m = None, None
    want_whole = rng.random() < 0.5
    for _ in range(200):
        digits = rng.randint(1, 14)
        price = "%d.%02d" % (rng.randint(10 ** (digits - 1), 10 ** digits - 1), rng.randint(1, 99))
        m = rng.randint(2, 99)
        if (float(m * float(price)) == int(m * float(price))) == want_whole:
            break
    poly = mul(N(str(m)), mul(N(price), V(0)))
    others = [dec(rng.randint(1, 10 ** rng.randint(3, 9)), 2) for _ in range(n - 1)]
    for i, c in enumerate(others):
        poly = add(poly, mul(N(str(rng.randint(2, 9))), mul(N(c), V(i + 1))))
    exact, _ = eval_exact(poly, "B")
    vals = sample_values(exact, n, "B", rng)
    prog = {"kind": "B", "n": n, "poly": poly, "rel": None, "method": None}
    fn = rng.choice(["penalty", "equal_to", "less_equal", "greater_equal"])
    prog["fn"] = fn
    if fn == "penalty":
        prog["rel"] = rng.choice(["eq", "le", "ge"])
    bound = exact.at([1] + [rng.randint(0, 1) for _ in range(n - 1)]) if rng.random() < 0.7 else rng.choice(vals)
    prog["bounds"] = [dec_text(bound, 40)]
    return prog


def gen_cubic(rng):
    n = rng.randint(3, 4)
    factors = []
    for i in range(n):
        a = dec(rng.randint(10 ** 5, 10 ** 7) * 10 ** 4 + rng.randint(0, 9999), rng.randint(2, 6))
        b = dec(rng.randint(1, 99999), rng.randint(5, 8))
        factors.append(add(mul(N(a), V(i)), N(b)))
    poly = factors[0]
    for f in factors[1:]:
        poly = mul(poly, f)
    exact, _ = eval_exact(poly, "I")
    vals = sample_values(exact, n, "I", rng)
    prog = {"kind": "I", "n": n, "poly": poly, "rel": None, "method": None}
    fn = rng.choice(["equal_to", "equal_to", "less_equal", "greater_equal"])
    prog["fn"] = fn
    prog["bounds"] = [dec_text(rng.choice(vals), 60)]
    return prog


def seen_programs():
    """The rows issue 96 quotes (its items 1 to 5), as they were typed."""
    progs = []

    def row(kind, n, poly, fn, bounds=(), rel=None):
        progs.append({"kind": kind, "n": n, "poly": poly, "fn": fn, "bounds": list(bounds), "rel": rel,
                      "method": None})

    p = mul(N("0.7"), V(0))
    for i in (1, 2, 3):
        p = add(p, sub(add(mul(N("0.7"), V(i)), mul(N("3e13"), V(i))), mul(N("3e13"), V(i))))
    row("B", 4, p, "less_equal", ["1.4"])
    row("B", 4, p, "greater_equal", ["1.4"])
    row("B", 4, p, "equal_to", ["1.4"])
    row("B", 4, p, "clamp", ["0.7", "2.1"])
    p = None
    for i in range(15):
        t = sub(add(mul(N("-0.1"), V(i)), mul(N("1e12"), V(i))), mul(N("1e12"), V(i)))
        p = t if p is None else add(p, t)
    row("B", 15, p, "penalty", ["-1.0"], "ge")
    row("B", 15, p, "penalty", ["-1.2"], "le")
    row("B", 15, p, "greater_equal", ["-0.5"])
    p = add(sub(add(mul(N("4667306.70904"), V(0)), mul(N("1e14"), V(1))), mul(N("1e14"), V(1))),
            mul(N("947628.7809"), V(1)))
    row("B", 2, p, "penalty", ["0.1"], "ge")
    row("B", 2, p, "greater_equal", ["947628.780899"])
    row("B", 2, lin(["sqrt(2)", "1.2574767163695018"], "1e13/3"), "less_equal", ["1e13/3 + 0.5"])
    row("B", 5, lin(["10000", "sqrt(2)", "-0.0002", "0.0002", "1"], "1e13/3"), "less_equal", ["1e13/3"])
    row("I", 3, ["to_Binary", lin(["-1.6666666666666667", "-1.6666666666666667", "-3.5355339059327378"],
                                  "2500000000000.21")], "penalty", ["2500000000000.412"], "gt")
    p = add(add(mul(N("1.00000000001"), V(0)), mul(N("-0.0001"), V(1))), mul(mul(N("-6579.2"), V(0)), V(2)))
    row("B", 3, p, "less_equal", ["-6578.2000999"])
    row("B", 3, p, "equal_to", ["-6578.20009999999"])
    row("B", 2, lin(["1.7320508075688772", "6558637.16953"]), "clamp", ["0.8660254037844386", "6558637.16953"])
    row("B", 5, add(lin(["959093.6521", "959093.6521", "1234567.891", "959093.6521", "0.30000000000000004"]),
                    N("-0.30000000000000004")), "penalty", ["1918187.0042"], "eq")
    row("B", 5, lin(["3e-10", "3e-10", "2e-9", "-1.5e-10", "-1.5e-10"], "1e13/3"), "equal_to", ["1e13/3"])
    p = mul(N("7"), mul(N("33710796609891.86"), V(0)))
    row("B", 1, p, "penalty", ["235975576269243.02"], "eq")
    row("B", 1, p, "equal_to", ["235975576269243.02"])
    p = mul(N("68275245.237579"), V(0))
    for i in (1, 2, 3):
        p = sub(add(p, add(mul(N("68275245.237579"), V(i)), mul(N("9070375658"), V(i)))), mul(N("9070375658"), V(i)))
    row("B", 4, p, "penalty", ["273100980.950316"], "eq")
    p = mul(mul(add(mul(N("5726589.2622"), V(0)), N("0.0031169")), add(mul(N("898708.729972"), V(1)), N("0.00001797"))),
            add(mul(N("5726589.2622"), V(2)), N("0.00001797")))
    exact, _ = eval_exact(p, "I")
    row("I", 3, p, "equal_to", [dec_text(exact.at([1, 1, 1]), 60)])
    p = lin(["7824285.35858", "8173518.76215", "5983827.79628"])
    for rel, b in (("lt", "5e7"), ("le", "-100"), ("ge", "5e7"), ("gt", "-100")):
        row("B", 3, p, "penalty", [b], rel)
    row("B", 6, lin(["9774430.99198", "6504602.34812", "1489611.1899", "6783123.14207", "6068095.76529",
                     "6082254.62432"]), "penalty", ["29144411.106489"], "le")
    return progs


GENERATORS = {
    "lattice": gen_lattice,
    "reals": gen_reals,
    "cancel": gen_cancel,
    "nostep_big": gen_nostep_big,
    "quadratic": gen_quadratic,
    "clamp": gen_clamp,
    "tiny": gen_tiny,
    "prices": gen_prices,
    "cubic": gen_cubic,
}
FAMILIES = ["seen"] + list(GENERATORS)


def generate(families, count, seed):
    progs = []
    for fam in families:
        if fam == "seen":
            made = seen_programs()
        else:
            made = []
            for i in range(count):
                rng = random.Random("%s:%s:%d" % (seed, fam, i))
                made.append(GENERATORS[fam](rng))
        for i, prog in enumerate(made):
            prog["family"] = fam
            prog["name"] = "%s#%d" % (fam, i)
            progs.append(prog)
    return progs


# ---------------------------------------------------------------------------
# Running both builds

def run_chunk(pyexe, pydir, progs, timeout):
    """Runs programs in a worker of one build: {name: result}; a program that
    crashed or hung its worker gets an "abort" result, the rest run again."""
    results = {}
    pending = list(progs)
    while pending:
        env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", PYTHONHASHSEED="0")
        proc = subprocess.Popen([pyexe, os.path.abspath(__file__), "--worker", pydir], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        try:
            out, err = proc.communicate(json.dumps(pending), timeout=timeout * len(pending))
            why = "exit status %d" % proc.returncode
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            why = "no answer within %d s" % (timeout * len(pending))
        begun = None
        for line in out.splitlines():
            rec = json.loads(line)
            if "begin" in rec:
                begun = rec["begin"]
            else:
                results[rec["name"]] = rec
                begun = None
        pending = [p for p in pending if p["name"] not in results]
        if not pending:
            break
        if begun is None:
            if proc.returncode not in (0, None) and not results:
                raise RuntimeError("the worker of %s failed: %s" % (pydir, err.strip()[-2000:]))
            begun = pending[0]["name"]
        tail = err.strip().splitlines()[-1:] if err.strip() else []
        results[begun] = {"name": begun, "abort": why + (": " + tail[0] if tail else "")}
        pending = [p for p in pending if p["name"] != begun]
    return results


def run_build(pydir, progs, jobs, timeout=120):
    chunks = [progs[i::jobs * 4] for i in range(jobs * 4)]
    results = {}
    with ThreadPoolExecutor(jobs) as pool:
        for part in pool.map(lambda c: run_chunk("/usr/bin/python3", pydir, c, timeout), [c for c in chunks if c]):
            results.update(part)
        # What memory is left depends on the programs a worker ran before: a
        # program refused for want of it runs again alone, in a fresh worker.
        again = [p for p in progs if "MemoryError" in json.dumps(results[p["name"]])]
        for part in pool.map(lambda p: run_chunk("/usr/bin/python3", pydir, [p], timeout), again):
            results.update(part)
    return results


def priority_of(prog):
    return Truth(prog).priority()


def prepare_against(commit, repo):
    """A worktree of `commit` under build-diffcheck/, with its module built
    (a build that finished before is reused)."""
    sha = subprocess.run(["git", "-C", repo, "rev-parse", "--verify", commit + "^{commit}"], check=True,
                         capture_output=True, text=True).stdout.strip()
    tree = os.path.join(repo, "build-diffcheck", sha[:12])
    if not os.path.isdir(tree):
        os.makedirs(os.path.dirname(tree), exist_ok=True)
        subprocess.run(["git", "-C", repo, "worktree", "add", "--detach", tree, sha], check=True)
    build = os.path.join(tree, "build")
    stamp = os.path.join(build, ".diffcheck-built")
    if not os.path.exists(stamp):
        print("building the module of %s in %s" % (sha[:12], tree), file=sys.stderr, flush=True)
        subprocess.run(["./scripts/build.sh"], cwd=tree, env=dict(os.environ, TARGETS="ostrel"), check=True)
        with open(stamp, "w") as f:
            f.write(sha + "\n")
    return build, sha


# ---------------------------------------------------------------------------
# Verdicts and comparison

RANGE_REFUSALS = ("expected maximum value", "expected minimum value", "expected range",
                  "holds no value the polynomial takes")


def refusal_kind(text):
    if any(s in text for s in RANGE_REFUSALS):
        return "range"
    if "squares a gap" in text or "costs" in text and "its coefficients can state" in text:
        return "soundness"
    return "other"


def verdict(state, answer, right_answer):
    if state == DOUBT:
        return "undecided"
    return "right" if answer == right_answer else "wrong"


def penalty_verdict(state, value, rnd, lattice):
    """A penalty's least cost at an assignment: more than 0 where the row is
    violated; where it holds, no less than minus its rounding, and on a
    lattice no more than it."""
    if state == DOUBT:
        return "undecided"
    if state == VIOL:
        return "right" if value > 0 else "wrong"
    if value < -rnd or (lattice and value > rnd):
        return "wrong"
    return "right"


def rows_text(fmt, text):
    """The part of a file that states the rows."""
    if fmt == "lp":
        start = text.find("Subject To")
        end = min([i for i in (text.find("\nBinaries"), text.find("\nEnd")) if i >= 0] or [len(text)])
        return text[start:end].strip() if start >= 0 else text
    start = text.find("! constraints")
    end = text.find("! starting points")
    return text[start:end].strip() if start >= 0 and end >= 0 else text


def aspects(prog, truth, res):
    """{key: (verdict, answer, shown)} of one build's result: the answer is
    what the builds' results are compared by, shown what the report prints."""
    out = {}

    def put(key, v, answer, shown=None):
        # the memory a refusal finds left is no answer of the build's
        same = re.sub(r"[0-9.]+ GB is available", "the memory available", answer)
        out[key] = (v, same, answer if shown is None else shown)

    if "abort" in res:
        put(("build",), "undecided", "worker aborted: " + res["abort"])
        return out
    if "poly_error" in res:
        put(("build",), "undecided", "polynomial refused: " + res["poly_error"])
        return out
    if "refusal" in res:
        text = res["refusal"]
        if refusal_kind(text) == "range":
            v = "wrong" if truth.any_hold else ("right" if truth.all_viol else "undecided")
        else:
            v = "undecided"
        put(("build",), v, "refused: " + text)
        return out
    put(("build",), "right" if truth.any_hold else "undecided", "built")
    if "sat" in res:
        for a, ch in enumerate(res["sat"]):
            s = truth.states[a]
            put(("sat", a), verdict(s, ch == "1", s == HOLD), "holds" if ch == "1" else "fails")
    elif "sat_error" in res:
        put(("sat_error",), "undecided", res["sat_error"])
    if "model_error" in res:
        put(("model",), "undecided", "model refused: " + res["model_error"])
    pen = res.get("pen")
    if pen and "a" in pen:
        # Compared by verdict: the costs themselves may change between builds.
        for a, m, r in zip(pen["a"], pen["m"], pen["R"]):
            x = pen["x"].get(str(a))
            value = Fraction(x) if x is not None else m
            v = penalty_verdict(truth.states[a], value, r, truth.lattice)
            shown = "costs %.6g%s (rounding %.2g)" % (float(value), " exactly" if x is not None else "", r)
            put(("pen", a), v, v, shown)
    mapping = {int(i): k for i, k in res.get("mapping", {}).items()}
    for fmt in ("lp", "qplib"):
        f = res.get(fmt)
        if not f:
            continue
        if "write_error" in f:
            put((fmt + "_write",), "undecided", "refused: " + f["write_error"])
            continue
        put((fmt + "_write",), "undecided", "written")
        put((fmt + "_text",), "undecided", rows_text(fmt, f["text"]))
        try:
            holds, why = file_decisions(fmt, f["text"], truth, mapping)
        except Exception as e:  # noqa: BLE001 - a file this reader cannot parse is an answer
            holds, why = None, "unreadable here: " + _error(e)
            put((fmt + "_parse",), "undecided", why)
        if holds is not None:
            for a, h in enumerate(holds):
                s = truth.states[a]
                put((fmt + "_row", a), verdict(s, h, s == HOLD), "holds" if h else "fails")
        if "load_error" in f:
            # A reader may refuse a penalty's row, built without a slack, whose
            # slack cannot resolve it; any other row the writer wrote must read back.
            put((fmt + "_load",), "undecided" if prog["fn"] == "penalty" else "wrong", "refused: " + f["load_error"])
        else:
            put((fmt + "_load",), "right", "read back")
            if f.get("read"):
                for a, ch in enumerate(f["read"]):
                    s = truth.states[a]
                    put((fmt + "_read", a), verdict(s, ch == "1", s == HOLD), "holds" if ch == "1" else "fails")
    return out


def file_sound(asp, fmt):
    """Whether a build wrote a file that no assignment shows wrong and that
    read back with no decision wrong."""
    if asp.get((fmt + "_write",), ("", ""))[1] != "written":
        return False
    if asp.get((fmt + "_load",), ("wrong",))[0] != "right":
        return False
    return not any(v[0] == "wrong" for k, v in asp.items() if k[0] in (fmt + "_row", fmt + "_read"))


ASPECT_NAMES = {
    "build": "constraint", "sat": "is_satisfied", "sat_error": "is_satisfied", "model": "model",
    "pen": "penalty's least cost", "lp_write": "save_lp", "lp_text": "LP file", "lp_row": "LP row read exactly",
    "lp_load": "load_lp", "lp_read": "load_lp's decision", "qplib_write": "save_qplib", "qplib_text": "QPLIB file",
    "qplib_row": "QPLIB row read exactly", "qplib_load": "load_qplib", "qplib_read": "load_qplib's decision",
}


def compare(prog, truth, this, other):
    """The differences of one program, {category: [(key, this, other)]}
    with this and other (verdict, answer, shown), and whether every answer
    is the same."""
    at = aspects(prog, truth, this)
    ao = aspects(prog, truth, other)
    # A writer's refusal is wrong where the other build wrote a file that
    # holds at every decided assignment and reads back right.
    for fmt in ("lp", "qplib"):
        for mine, theirs in ((at, ao), (ao, at)):
            w = mine.get((fmt + "_write",))
            if w and w[1].startswith("refused") and file_sound(theirs, fmt):
                mine[(fmt + "_write",)] = ("wrong",) + w[1:]
                theirs[(fmt + "_write",)] = ("right", "written", "written (its rows hold where decided, and read back)")
    # Where a build's refusal of the constraint is proven right, the other
    # build's answers stand against it.
    for mine, theirs in ((at, ao), (ao, at)):
        if mine[("build",)][0] == "right" and mine[("build",)][1].startswith("refused"):
            for key, v in theirs.items():
                if key not in mine and v[0] == "wrong":
                    mine[key] = ("right", "(refused)", "(refused)")
    cats = {"regression": [], "fix": [], "both wrong": [], "undecided": [], "other": []}
    for key in sorted(set(at) | set(ao), key=lambda k: (k[0], k[1:])):
        t, o = at.get(key), ao.get(key)
        if t is None or o is None:
            continue
        if t[1] == o[1]:
            if t[0] == "wrong" and o[0] == "wrong":
                cats["both wrong"].append((key, t, o))
            continue
        if o[0] == "right" and t[0] == "wrong":
            cats["regression"].append((key, t, o))
        elif o[0] == "wrong" and t[0] == "right":
            cats["fix"].append((key, t, o))
        elif o[0] == "wrong" and t[0] == "wrong":
            cats["both wrong"].append((key, t, o))
        elif "undecided" in (t[0], o[0]) and len(key) == 2:
            cats["undecided"].append((key, t, o))
        else:
            cats["other"].append((key, t, o))
    same = all((at.get(k) or ("", ""))[1] == (ao.get(k) or ("", ""))[1] for k in set(at) | set(ao))
    return cats, same


def classify(args):
    prog, this, other = args
    truth = Truth(prog)
    cats, same = compare(prog, truth, this, other)
    lines = {}
    for cat, items in cats.items():
        if items:
            lines[cat] = describe(prog, truth, items)
    weighed = []
    for res in (this, other):
        pen = res.get("pen")
        weighed.append("not weighed" if pen is None or "a" not in pen else
                       "everywhere" if len(pen["a"]) == len(truth.states) else "in part")
    return prog["name"], prog["family"], {c: len(v) for c, v in cats.items()}, same, lines, weighed


def describe(prog, truth, items):
    """Report lines for one category of one program: aspects that differ at
    the same assignments in the same way share a line, and up to three
    assignments are shown."""
    groups = {}
    for key, t, o in items:
        groups.setdefault(key[0], []).append((key, t, o))
    merged = {}
    for kind, group in groups.items():
        if len(group[0][0]) == 1:
            merged[(kind,)] = [kind]
            continue
        sig = tuple((key[1], t[:2], o[:2]) for key, t, o in group if key[0] != "pen")
        sig = sig or (kind,)
        merged.setdefault(sig, []).append(kind)
    out = []
    for kinds in merged.values():
        group = groups[kinds[0]]
        name = ", ".join(ASPECT_NAMES.get(k, k) for k in kinds)
        if len(group[0][0]) == 1:
            key, t, o = group[0]
            if kinds[0].endswith("_text"):
                out.append("  %s: the rows differ (- other build, + this build):" % name)
                out.extend(text_diff(o[2], t[2]))
            else:
                out.append("  %s: this build %s [%s]; other build %s [%s]" % (name, t[2], t[0], o[2], o[0]))
                if kinds[0] == "build":
                    out.append("    truth: %s" % truth_summary(truth))
            continue
        out.append("  %s: differ%s at %d assignment%s:" % (
            name, "s" if len(kinds) == 1 else "", len(group), "" if len(group) == 1 else "s"))
        for key, t, o in group[:3]:
            a = key[1]
            out.append("    at %s: this build %s [%s], other build %s [%s]; truth: %s" % (
                truth.point(a), t[2], t[0], o[2], o[0], truth.describe(a)))
    return out


def text_diff(old, new, limit=12):
    import difflib
    lines = [ln for ln in difflib.unified_diff(old.split("\n"), new.split("\n"), lineterm="", n=0)
             if not ln.startswith(("---", "+++", "@@"))]
    if len(lines) > limit:
        lines = lines[:limit] + ["... (%d lines more)" % (len(lines) - limit)]
    return ["    " + ln for ln in lines]


def truth_summary(truth):
    vals = [truth.value(a) for a in range(len(truth.values))]
    holds = sum(1 for s in truth.states if s == HOLD)
    doubt = sum(1 for s in truth.states if s == DOUBT)
    bounds = ", ".join("%s %s" % (REL_TEXT[op], show(r)) for op, r, _ in truth.rels)
    return "values from %s to %s; %s; %d of %d assignments hold, %d in doubt" % (
        show(min(vals)), show(max(vals)), bounds, holds, len(vals), doubt)


# ---------------------------------------------------------------------------
# Main

def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--against", help="the earlier commit to compare with (a worktree under build-diffcheck/)")
    ap.add_argument("--against-build", help="an existing build directory of the earlier commit (skips building)")
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build"), help="this build (default: build/)")
    ap.add_argument("--count", type=int, default=100, help="programs per family (default 100)")
    ap.add_argument("--seed", default="0")
    ap.add_argument("--family", action="extend", nargs="+", choices=FAMILIES,
                    help="families to run (default: all)")
    ap.add_argument("--jobs", type=int, default=max(1, min(4, (os.cpu_count() or 2) // 4)),
                    help="worker processes per build")
    ap.add_argument("--worker", help=argparse.SUPPRESS)
    args = ap.parse_args(argv)
    if args.worker:
        worker_main(args.worker)
        return 0
    if not args.against and not args.against_build:
        ap.error("give --against COMMIT or --against-build DIR")
    if args.against_build:
        other_build, other_name = os.path.abspath(args.against_build), args.against or args.against_build
    else:
        other_build, sha = prepare_against(args.against, ROOT)
        other_name = sha[:12]
    this_py = os.path.join(os.path.abspath(args.build_dir), "python")
    other_py = os.path.join(other_build, "python")
    for d in (this_py, other_py):
        if not os.path.isdir(d):
            sys.exit("no module directory %s" % d)
    started = time.time()
    families = args.family or FAMILIES
    progs = generate(families, args.count, args.seed)
    with ProcessPoolExecutor(args.jobs * 2) as pool:
        for prog, order in zip(progs, pool.map(priority_of, progs, chunksize=4)):
            prog["order"] = order
    print("%d programs generated (seed %s) in %.0f s" % (len(progs), args.seed, time.time() - started),
          file=sys.stderr, flush=True)
    with ThreadPoolExecutor(2) as pool:
        fut_this = pool.submit(run_build, this_py, progs, args.jobs)
        fut_other = pool.submit(run_build, other_py, progs, args.jobs)
        res_this, res_other = fut_this.result(), fut_other.result()
    print("both builds ran in %.0f s" % (time.time() - started), file=sys.stderr, flush=True)
    records = []
    with ProcessPoolExecutor(args.jobs * 2) as pool:
        work = [(p, res_this[p["name"]], res_other[p["name"]]) for p in progs]
        for prog, rec in zip(progs, pool.map(classify, work, chunksize=2)):
            records.append((prog, rec))
    regressions = report(records, "%s (seed %s, %d programs a family, families %s)" % (
        args.build_dir, args.seed, args.count, " ".join(families)), other_name)
    print("done in %.0f s" % (time.time() - started), file=sys.stderr)
    return 1 if regressions else 0


def report(records, this_name, other_name):
    print("diffcheck: this build %s against %s" % (this_name, other_name))
    print("Each difference: this build's answer and the other build's, each [right], [wrong] or [undecided] by the")
    print("exact truth of the numbers as typed; a value in doubt lies past its bound within the rounding a double")
    print("computation of it could carry (its doubt zone).")
    titles = [("regression", "REGRESSIONS (the other build right, this build wrong)"),
              ("fix", "FIXES (this build right, the other build wrong)"),
              ("both wrong", "BOTH WRONG"),
              ("other", "OTHER DIFFERENCES (refusals, texts, answers the truth does not decide)"),
              ("undecided", "UNDECIDED (differences only where the value is in doubt)")]
    for cat, title in titles:
        items = [(prog, rec) for prog, rec in records if cat in rec[4]]
        print("\n== %s: %d program%s" % (title, len(items), "" if len(items) == 1 else "s"))
        for prog, rec in items:
            print("\n[%s] %s" % (prog["name"], program_text(prog)))
            for line in rec[4][cat]:
                print(line)
    fams = []
    table = {}
    weighed = {}
    for prog, (name, fam, counts, same, _, how) in records:
        weighed[how[0]] = weighed.get(how[0], 0) + 1
        if fam not in table:
            fams.append(fam)
            table[fam] = [0] * 7
        row = table[fam]
        row[0] += 1
        row[1] += same
        for j, cat in enumerate(("regression", "fix", "both wrong", "undecided", "other")):
            row[2 + j] += counts[cat] > 0
    print("\n== SUMMARY (programs with at least one of each)")
    head = ("family", "programs", "same", "regressions", "fixes", "both wrong", "undecided", "other")
    print("%-12s %9s %6s %12s %6s %11s %10s %6s" % head)
    total = [0] * 7
    for fam in fams:
        print("%-12s %9d %6d %12d %6d %11d %10d %6d" % ((fam,) + tuple(table[fam])))
        total = [x + y for x, y in zip(total, table[fam])]
    print("%-12s %9d %6d %12d %6d %11d %10d %6d" % (("all",) + tuple(total)))
    print("\nThis build's penalties weighed at every assignment: %d programs, at the assignments nearest the bounds: "
          "%d, not at all (a bare penalty, a relaxation, a refusal or more than 20 slack variables): %d" % (
              weighed.get("everywhere", 0), weighed.get("in part", 0), weighed.get("not weighed", 0)))
    return total[2]


if __name__ == "__main__":
    sys.exit(main())

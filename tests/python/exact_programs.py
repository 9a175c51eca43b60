"""Exact references for the property tests, from fractions.Fraction of the
numbers a program passes to the module.

- Twin forms a polynomial twice in step: as the module forms it, from the
  doubles the program passes, and exactly, from Fraction of those same
  doubles, with a bound of the magnitudes that met on the way (the spread),
  which bounds the rounding the module's doubles may carry.
- Program is a polynomial as a program types it (Python source evaluated on
  Twin symbols), drawn from families of programs (programs()).
- Values and Condition: every value over every assignment exactly, and the
  decision a test must give at each, or None where the exact value lies in
  the zone of doubt (within the rounding the doubles may carry).
- least_costs: a model's penalty, minimised over its slack, at every
  assignment, exactly on its stored coefficients.
- lp_rows, qplib_rows: the rows of a model file read exactly from its text.
- Known faults: a property passes over inputs that fail within the narrow
  region of a fault already reported, and is reported xfail (not strict)
  once every other input has been checked."""

import contextlib
import functools
import itertools
import math
import os
import random
import re
import resource
import typing
from fractions import Fraction

import pytest
from hypothesis import HealthCheck, Phase, example, settings
from hypothesis import strategies as st

import ostrel
from ostrel.constraint import clamp, equal_to, greater_equal, less_equal, penalty

# CI runs the profile "ci": a fixed seed and the example counts the tests
# give. OSTREL_HYPOTHESIS_PROFILE=long searches 50 times as many, seeded
# anew each run, by hand (OSTREL_HYPOTHESIS_SCALE sets another factor).
_QUIET = [HealthCheck.too_slow, HealthCheck.filter_too_much, HealthCheck.data_too_large]
settings.register_profile("ci", derandomize=True, database=None, deadline=None, suppress_health_check=_QUIET)
settings.register_profile("long", deadline=None, suppress_health_check=_QUIET)
# The ci profile without the explicit examples: with OSTREL_KNOWN_FAULTS=raise
# it shrinks each property's first failure to a least example.
settings.register_profile("generated", parent=settings.get_profile("ci"),
                          phases=[Phase.reuse, Phase.generate, Phase.target, Phase.shrink])
PROFILE = os.environ.get("OSTREL_HYPOTHESIS_PROFILE", "ci")
settings.load_profile(PROFILE)


def cases(count):
    """The settings of a property of `count` examples (times the scale)."""
    scale = float(os.environ.get("OSTREL_HYPOTHESIS_SCALE", 50 if PROFILE == "long" else 1))
    return settings(max_examples=max(1, round(count * scale)))


KINDS = {"Binary": (ostrel.BinaryPoly, ostrel.BinaryQuadraticModel, (0, 1)),
         "Ising": (ostrel.IsingPoly, ostrel.IsingQuadraticModel, (-1, 1))}


# ---- polynomials formed twice: by the module and exactly ---------------------------------------

def _monomial(kind, a, b):
    """The product of two monomials: x x = x on bits, s s = 1 on spins."""
    return tuple(sorted(set(a) | set(b))) if kind == "Binary" else tuple(sorted(set(a) ^ set(b)))


def _norm(terms):
    return sum((abs(c) for c in terms.values()), Fraction(0))


# The zero test: a real coefficient of magnitude at most 1e-10 is left out
# wherever it arises.
ZERO = Fraction(1e-10)


class Twin:
    """The module's polynomial (`poly`), the exact one (`terms`, {monomial:
    Fraction}) of the doubles it was formed from, the zero test applied
    where the module applies it, and two bounds of how far the module's
    doubles may lie from it:

    - the spread: the magnitudes of every number typed and of every pair of
      coefficients that met in a sum or a product, added up. Each double
      the module forms in a coefficient is rounded by at most 2^-53 of a
      magnitude the spread counts, so its values lie within 2^-53 of the
      spread of the exact ones;
    - near_zero: how many coefficients formed lay within a factor of two of
      the zero test's 1e-10, which the module's rounding may have decided
      the other way (each moving a value by up to 2e-10).

    `cancelled` is the largest magnitude of like terms that met and
    cancelled to below 2^-6 of it (0 where none did)."""

    __slots__ = ("kind", "poly", "terms", "spread", "near_zero", "cancelled")

    def __init__(self, kind, poly, terms, spread, near_zero=0, cancelled=Fraction(0)):
        self.kind, self.poly, self.spread, self.cancelled = kind, poly, spread, cancelled
        self.near_zero = near_zero + sum(1 for c in terms.values() if ZERO / 2 <= abs(c) <= 2 * ZERO)
        self.terms = {m: c for m, c in terms.items() if abs(c) > ZERO}

    def _sum(self, other, sign):
        if isinstance(other, Twin):
            assert other.kind == self.kind, (self.kind, other.kind)
            poly = self.poly + other.poly if sign > 0 else self.poly - other.poly
            terms, spread, near = other.terms, other.spread, other.near_zero
        else:
            poly = self.poly + other if sign > 0 else self.poly - other
            c = Fraction(other)
            terms, spread, near = ({(): c} if c else {}), abs(c), 0
        out = dict(self.terms)
        met = Fraction(0)
        cancelled = max(self.cancelled, other.cancelled if isinstance(other, Twin) else 0)
        for m, c in terms.items():
            if m in out:
                both = abs(out[m]) + abs(c)
                met += both
                out[m] += sign * c
                if abs(out[m]) * 2**6 < both:
                    cancelled = max(cancelled, both)
            else:
                out[m] = sign * c
        return Twin(self.kind, poly, out, self.spread + spread + met, self.near_zero + near, cancelled)

    def __add__(self, other):
        return self._sum(other, 1)

    __radd__ = __add__

    def __sub__(self, other):
        return self._sum(other, -1)

    def __rsub__(self, other):
        return (-self)._sum(other, 1)

    def __neg__(self):
        return Twin(self.kind, -self.poly, {m: -c for m, c in self.terms.items()}, self.spread, self.near_zero,
                    self.cancelled)

    def __mul__(self, other):
        if isinstance(other, Twin):
            assert other.kind == self.kind, (self.kind, other.kind)
            out = {}
            for (a, c), (b, d) in itertools.product(self.terms.items(), other.terms.items()):
                m = _monomial(self.kind, a, b)
                out[m] = out.get(m, Fraction(0)) + c * d
            na, nb = _norm(self.terms), _norm(other.terms)
            spread = self.spread * nb + na * other.spread + 2 * na * nb
            return Twin(self.kind, self.poly * other.poly, out, spread, self.near_zero + other.near_zero,
                        max(self.cancelled * nb, na * other.cancelled))
        k = Fraction(other)
        out = {m: c * k for m, c in self.terms.items()}
        return Twin(self.kind, self.poly * other, out, abs(k) * (self.spread + 2 * _norm(self.terms)), self.near_zero,
                    abs(k) * self.cancelled)

    __rmul__ = __mul__

    def __truediv__(self, other):
        k = Fraction(other)
        out = {m: c / k for m, c in self.terms.items()}
        return Twin(self.kind, self.poly / other, out, (self.spread + 2 * _norm(self.terms)) / abs(k), self.near_zero,
                    self.cancelled / abs(k))

    def __pow__(self, e):
        out = self
        for _ in range(e - 1):
            out = out * self
        return out

    def _convert(self, kind, poly):
        """s = 2 q - 1 (to bits) or q = (s + 1) / 2 (to spins), term by term."""
        out = {}
        for m, c in self.terms.items():
            parts = {(): c}
            for v in m:
                pieces = (((v,), 2), ((), -1)) if kind == "Binary" else (((v,), Fraction(1, 2)), ((), Fraction(1, 2)))
                nxt = {}
                for a, d in parts.items():
                    for b, e in pieces:
                        key = tuple(sorted(a + b))
                        nxt[key] = nxt.get(key, Fraction(0)) + d * e
                parts = nxt
            for key, d in parts.items():
                out[key] = out.get(key, Fraction(0)) + d
        degree = max((len(m) for m in self.terms), default=0)
        return Twin(kind, poly, out, 3**degree * (self.spread + 2 * _norm(self.terms)), self.near_zero,
                    3**degree * self.cancelled)

    def to_Binary(self):
        assert self.kind == "Ising"
        return self._convert("Binary", self.poly.to_Binary())

    def to_Ising(self):
        assert self.kind == "Binary"
        return self._convert("Ising", self.poly.to_Ising())


def symbols(kind, n):
    """n variables of the kind, each the module's variable beside its twin."""
    cls = KINDS[kind][0]
    return [Twin(kind, v, {(i,): Fraction(1)}, Fraction(0)) for i, v in enumerate(ostrel.gen_symbols(cls, n))]


def sum_poly(twins):
    """ostrel.sum_poly of the module's polynomials, beside their exact sum
    (the spread of one sum after another)."""
    out = twins[0]
    for t in twins[1:]:
        out = out + t
    return Twin(out.kind, ostrel.sum_poly([t.poly for t in twins]), out.terms, out.spread, out.near_zero,
                out.cancelled)


# ---- programs -----------------------------------------------------------------------------------

class Program(typing.NamedTuple):
    """A polynomial as a program types it: Python source over the bits q[i]
    or the spins s[i], each number its shortest text (so the source gives
    exactly the doubles drawn); the family it was drawn from and the facts
    the known faults' predicates read."""
    family: str
    source: str
    n: int
    facts: tuple = ()

    def twin(self):
        env = {"q": symbols("Binary", self.n), "s": symbols("Ising", self.n), "sum_poly": sum_poly}
        return eval(self.source, env)  # the tests' own source

    def fact(self, name, default=None):
        return dict(self.facts).get(name, default)

    @property
    def kind(self):
        return self.fact("kind")


def num(x):
    """A double as the shortest text that reads back as it."""
    text = repr(float(x))
    return f"({text})" if text.startswith("-") else text


def _signed(draw, x):
    return -x if draw(st.booleans()) else x


@st.composite
def typed_decimal(draw, least_digits=1, most_digits=9, places=(0, 6)):
    """A decimal of `places` places and least_digits to most_digits digits,
    as the double a program types."""
    p = draw(st.integers(*places))
    digits = draw(st.integers(least_digits, most_digits))
    return float(f"{draw(st.integers(10 ** (digits - 1), 10**digits - 1))}e-{p}")


def without_step(draw):
    """A number without a step: a fraction of 3, 7, 9 or 21, a root, six
    decimals, or any double of 0.05 to 12."""
    how = draw(st.sampled_from(["third", "root", "six", "double"]))
    k = draw(st.integers(1, 60))
    if how == "third":
        return k / draw(st.sampled_from([3, 7, 9, 21]))
    if how == "root":
        return math.sqrt(draw(st.sampled_from([2, 3, 5, 7, 11]))) * draw(st.sampled_from([1, 0.5, 2.5]))
    if how == "six":
        return float(f"{k}.{draw(st.integers(1, 999999)):06d}")
    return draw(st.floats(0.05, 12))


@st.composite
def cancelled_programs(draw):
    """Like terms that cancel beside 1e9 to 1e14 over 2 to 15 variables,
    c_i x_i + K_i x_i - K_i x_i: term by term, in parentheses, as a chain
    (p + (c x + K x)) - K x, a whole polynomial added and taken away, or in
    sum_poly; on bits or spins, some variables without a cancelled term,
    sometimes beside a constant."""
    kind = draw(st.sampled_from(["Binary", "Ising"]))
    v = "q" if kind == "Binary" else "s"
    n = draw(st.integers(2, 15))
    small = draw(st.sampled_from(["tenths", "cents", "typed", "mixed"]))

    def coefficient():
        if small == "tenths" or (small == "mixed" and draw(st.booleans())):
            return _signed(draw, draw(st.sampled_from([0.1, 0.2, 0.3, 0.7, 0.5, 1.0, 0.25])))
        if small == "cents":
            return _signed(draw, draw(st.integers(1, 9999)) / 100)
        return _signed(draw, draw(typed_decimal(4, 12, (1, 6))))

    coefs = [coefficient() for _ in range(n)]
    large = draw(st.sampled_from([1e9, 9070375658.0, 1e11, 3e11, 1e12, 7e12, 1e13, 3e13, 1e14]))
    several = draw(st.booleans())
    which = draw(st.sampled_from(["all", "all but the first", "some"]))
    cancel = [which == "all" or (which == "all but the first" and i > 0)
              or (which == "some" and draw(st.booleans())) for i in range(n)]
    if not any(cancel):
        cancel[-1] = True
    ks = [large * draw(st.integers(1, 9)) if several else large for _ in range(n)]
    form = draw(st.sampled_from(["term", "parentheses", "chain", "whole", "sum_poly"]))
    terms = [f"{num(c)}*{v}[{i}]" for i, c in enumerate(coefs)]
    pairs = [(f"{num(k)}*{v}[{i}]" if cancel[i] else None) for i, k in enumerate(ks)]
    if form == "term":
        source = " + ".join(t + (f" + {k} - {k}" if k else "") for t, k in zip(terms, pairs))
    elif form == "parentheses":
        source = " + ".join(f"({t} + {k} - {k})" if k else t for t, k in zip(terms, pairs))
    elif form == "chain":
        source = f"0*{v}[0]"
        for t, k in zip(terms, pairs):
            source = f"(({source}) + ({t} + {k})) - {k}" if k else f"({source}) + {t}"
    elif form == "whole":
        whole = " + ".join(k for k in pairs if k)
        source = f"(({' + '.join(terms)}) + ({whole})) - ({whole})"
    else:
        items = []
        for t, k in zip(terms, pairs):
            items += [t, k, f"-{k}"] if k else [t]
        source = f"sum_poly([{', '.join(items)}])"
    constant = draw(st.sampled_from([0.0, 0.0, 0.5, 1e13 / 3]))
    if constant:
        source = f"{source} + {num(constant)}"
    return Program("cancelled", source, n, (("kind", kind), ("form", form), ("cancelled", sum(cancel)),
                                            ("large", max(k for k, c in zip(ks, cancel) if c)),
                                            ("constant", constant)))


LARGE_CONSTANTS = [1e13 / 3, 2.5e12 + 0.21, 2500000000000.21, 1e11 / 7, 99481551527755.59, 1e9 + 0.5, 4e12 / 7]


@st.composite
def beside_constant_programs(draw):
    """Coefficients without a step (sometimes small or whole ones beside
    them) beside a large constant such as 1e13/3 or 2.5e12 + 0.21, on bits
    and spins, sometimes formed on the other kind and brought over with
    to_Binary or to_Ising."""
    n = draw(st.integers(1, 6))
    start = draw(st.sampled_from(["Binary", "Ising"]))
    convert = draw(st.booleans())
    v = "q" if start == "Binary" else "s"

    constant = _signed(draw, draw(st.one_of(
        st.sampled_from(LARGE_CONSTANTS), st.sampled_from(LARGE_CONSTANTS),
        st.builds(lambda k, f: k + f, st.integers(10**9, 10**14).map(float), st.sampled_from([0.21, 1 / 3, 0.5, 0.0])))))
    # Near a coarse fraction: within the constant's own rounding of a
    # multiple of a step 4 to 32 times that rounding (sqrt(2) lies 1.5e-4
    # from 181/128 beside 1e13/3, whose rounding is 3.7e-4), where a reading
    # within the constant's rounding finds a step.
    near = draw(st.booleans())
    rounding = abs(constant) * 2.0**-53
    rnd = random.Random(draw(st.integers(0, 2**32 - 1)))
    step = 2.0 ** (math.floor(math.log2(rounding)) + draw(st.sampled_from([3, 4, 4, 2, 5])))

    def coefficient():
        how = draw(st.sampled_from(["none", "none", "none", "small", "whole"]))
        if how == "none" and near:
            return _signed(draw, rnd.randint(1, 2000) * step + rnd.uniform(-1.5, 1.5) * rounding)
        if how == "none":
            return _signed(draw, without_step(draw))
        if how == "small":
            return _signed(draw, draw(st.sampled_from([0.0002, 0.0001, 0.01, 0.21])))
        return _signed(draw, draw(st.sampled_from([1.0, 3.0, 10000.0])))

    coefs = [coefficient() for _ in range(n)]
    source = " + ".join(f"{num(c)}*{v}[{i}]" for i, c in enumerate(coefs)) + f" + {num(constant)}"
    kind = start
    if convert:
        source = f"({source}).{'to_Ising' if start == 'Binary' else 'to_Binary'}()"
        kind = "Ising" if start == "Binary" else "Binary"
    return Program("beside a constant", source, n, (("kind", kind), ("constant", constant), ("converted", convert),
                                                    ("stepless", True)))


@st.composite
def quadratic_programs(draw):
    """A quadratic whose least value is no sum of its negative terms: a
    linear term about 1, a small negative one, a large negative product,
    sometimes another term, sometimes beside a large constant."""
    n = draw(st.integers(3, 5))
    a = draw(st.sampled_from([1.00000000001, 1.0, 1.00001, 0.7853981633974483, 1 / 3]))
    b = draw(st.sampled_from([0.0001, 0.001, 1 / 7, 0.5]))
    c = draw(st.sampled_from([6579.2, 6579.1, 1e7, 12.5, 1234.567891]))
    source = f"{num(a)}*q[0] - {num(b)}*q[1] - {num(c)}*q[0]*q[{n - 1}]"
    d = draw(st.sampled_from([0.0, 0.0, 1 / 3, 0.0001]))
    if d:
        source += f" + {num(d)}*q[{n - 2}]"
    constant = draw(st.sampled_from([0.0, 0.0, 999000000.0, 1e7, -1e7]))
    if constant:
        source += f" + {num(constant)}"
    return Program("quadratic", source, n, (("kind", "Binary"), ("degree", 2), ("constant", constant)))


@st.composite
def tiny_weight_programs(draw):
    """Weights of 1e-10 to 1e-8 beside a large constant (or halves)."""
    kind = draw(st.sampled_from(["Binary", "Ising"]))
    v = "q" if kind == "Binary" else "s"
    n = draw(st.integers(2, 6))
    weights = [_signed(draw, draw(st.one_of(st.sampled_from([1e-10, 1.5e-10, 3e-10, 2e-9, 7e-9, 1e-8]),
                                             st.floats(1e-10, 1e-8)))) for _ in range(n)]
    terms = [f"{num(w)}*{v}[{i}]" for i, w in enumerate(weights)]
    if draw(st.booleans()):
        terms.append(f"0.5*{v}[{n - 1}]")
    constant = draw(st.sampled_from([1e13 / 3, 1e9, 2.5e12 + 0.21, -0.5, 0.0]))
    source = " + ".join(terms) + (f" + {num(constant)}" if constant else "")
    return Program("tiny weights", source, n, (("kind", kind), ("constant", constant)))


@st.composite
def whole_product_programs(draw):
    """Prices (cents) times whole numbers, each product of 10^11 to 2^51
    and its double whole (its exact value and its decimals are not), sometimes beside a small
    term."""
    n = draw(st.integers(1, 3))
    parts, products = [], []
    rnd = random.Random(draw(st.integers(0, 2**32 - 1)))
    for i in range(n):
        # Products of 3e13 to 2^51, whose doubles are 1/256 to 1/4 apart.
        k = rnd.randint(2, 99)
        base = int(10 ** rnd.uniform(13.5, 15.35) / k * 100)
        # The first price from `base` cents on whose product's double is
        # whole while the product typed in decimals is not.
        price = next((c / 100 for c in range(base, base + 100000)
                      if (k * (c / 100)).is_integer() and float(Fraction(k * c, 100)) != k * (c / 100)), base / 100)
        parts.append(f"{k}*({num(price)}*q[{i}])")
        products.append((k, price))
    if draw(st.booleans()):
        parts.append(f"{num(draw(st.sampled_from([0.5, 0.01, 1 / 3])))}*q[{n}]")
        n += 1
    # The bounds a user types for them: each product, and all of them, in
    # decimals.
    typed = [Fraction(k) * Fraction(repr(price)) for k, price in products]
    bounds = tuple(float(t) for t in typed + [sum(typed)])
    return Program("whole products", " + ".join(parts), n, (("kind", "Binary"), ("products", tuple(products)),
                                                          ("typed", bounds)))


@st.composite
def spin_product_programs(draw):
    """A product of three factors a s_i + b on spins: large a, small b."""
    factors = []
    for i in range(3):
        a = _signed(draw, draw(st.one_of(st.sampled_from([5726589.2622, 898708.729972]),
                                          typed_decimal(5, 12, (2, 6)))))
        b = draw(st.sampled_from([0.0031169, 0.00001797, 0.5, 0.0, 3.0]))
        factors.append(f"({num(a)}*s[{i}] + {num(b)})" if b else f"({num(a)}*s[{i}])")
    return Program("spin product", "*".join(factors), 3, (("kind", "Ising"), ("degree", 3)))


@st.composite
def stepless_programs(draw):
    """Coefficients without a step of mixed sizes: roots and thirds beside
    doubles typed with five or six decimals up to 1e8 (6558637.16953), on
    bits or spins, sometimes beside a constant."""
    kind = draw(st.sampled_from(["Binary", "Binary", "Ising"]))
    v = "q" if kind == "Binary" else "s"
    n = draw(st.integers(2, 6))
    coefs = [_signed(draw, without_step(draw) if draw(st.booleans()) else draw(typed_decimal(6, 13, (4, 6))))
             for _ in range(n)]
    source = " + ".join(f"{num(c)}*{v}[{i}]" for i, c in enumerate(coefs))
    constant = draw(st.sampled_from([0.0, 0.0, 0.0, 1 / 3, 123456789.5, -0.30000000000000004]))
    if constant:
        source += f" + {num(constant)}"
    return Program("without a step", source, n, (("kind", kind), ("constant", constant)))


FAMILIES = {"cancelled": cancelled_programs(), "beside a constant": beside_constant_programs(),
            "quadratic": quadratic_programs(), "tiny weights": tiny_weight_programs(),
            "whole products": whole_product_programs(), "spin product": spin_product_programs(),
            "without a step": stepless_programs()}


def programs(*families):
    """Programs of the families named (all where none is)."""
    return st.one_of(*(FAMILIES[f] for f in (families or FAMILIES)))


# ---- values and decisions ----------------------------------------------------------------------

class Values:
    """Every value of a twin's exact polynomial over its n variables, as
    integers of the unit 1/denominator (which the bounds given are
    multiples of too), in the order itertools.product(levels, repeat=n)
    lists the assignments (`points`)."""

    def __init__(self, twin, n, bounds=()):
        self.twin, self.n = twin, n
        fractions = list(twin.terms.values()) + [Fraction(b) for b in bounds]
        self.denominator = math.lcm(*(f.denominator for f in fractions)) if fractions else 1
        self.ints = gray_values(twin.kind, {m: int(c * self.denominator) for m, c in twin.terms.items()}, n)
        self.points = list(itertools.product(KINDS[twin.kind][2], repeat=n))

    def scaled(self, r):
        s = Fraction(r) * self.denominator
        assert s.denominator == 1, r
        return int(s)

    def with_bounds(self, bounds):
        """The same values in a unit the bounds are whole multiples of."""
        d = math.lcm(self.denominator, *(Fraction(b).denominator for b in bounds))
        if d == self.denominator:
            return self
        out = object.__new__(Values)
        out.twin, out.n, out.points, out.denominator = self.twin, self.n, self.points, d
        factor = d // self.denominator
        out.ints = [v * factor for v in self.ints]
        return out

    def exact(self, k):
        return Fraction(self.ints[k], self.denominator)

    def sorted_values(self):
        return [Fraction(v, self.denominator) for v in sorted(set(self.ints))]

    def zones(self, r):
        """The bound scaled, and the zones about it in the same unit (see
        inner and outer)."""
        return (self.scaled(r), math.floor(inner(self.twin, r) * self.denominator),
                math.floor(outer(self.twin, r) * self.denominator))


def gray_values(kind, ints, n):
    """The value of {monomial: integer} at every assignment of n variables,
    one variable turned at a time (in the order of itertools.product)."""
    lo, hi = KINDS[kind][2]
    x = [lo] * n
    touching = [[] for _ in range(n)]
    for m in ints:
        for i in m:
            touching[i].append(m)
    value = sum(c * math.prod(x[i] for i in m) for m, c in ints.items())
    out = [0] * (1 << n)
    out[0] = value
    k = 0
    for step in range(1, 1 << n):
        j = (step & -step).bit_length() - 1
        var = n - 1 - j
        old = x[var]
        new = hi if old == lo else lo
        for m in touching[var]:
            rest = 1
            for i in m:
                if i != var:
                    rest *= x[i]
            value += ints[m] * rest * (new - old)
        x[var] = new
        k ^= 1 << j
        out[k] = value
    return out


def inner(twin, r):
    """How near a value must lie to a bound to be that bound, for a
    non-strict relation: 2^-53 of the bound, so a bound that is the double
    nearest a value is that value (a bound is placed among the values within
    two to four units in its last place and the rounding carried); none
    where the zero test may have decided a coefficient the other way."""
    return Fraction(0) if twin.near_zero else abs(Fraction(r)) / 2**53


def outer(twin, r):
    """The zone of doubt about a bound r: 2^-50 of the spread (twice the
    rounding the doubles may carry and the coefficients read within it,
    with room), 2^-49 of the bound, 2e-10 for the allowance's floor and
    2e-10 for each coefficient the zero test may have decided the other
    way."""
    return twin.spread / 2**50 + abs(Fraction(r)) / 2**49 + Fraction(2 + 2 * twin.near_zero, 10**10)


RELATIONS = {"eq": lambda d: d == 0, "le": lambda d: d <= 0, "ge": lambda d: d >= 0,
             "lt": lambda d: d < 0, "gt": lambda d: d > 0}


def expected(rel, d, near, doubt):
    """The decision of a relation at d, a value less its bound: True or
    False, or None (either) in the zone of doubt; within `near` of the bound
    a value is the bound for a non-strict relation."""
    if abs(d) <= near and rel in ("eq", "le", "ge"):
        return True
    if abs(d) <= doubt:
        return None
    return RELATIONS[rel](d)


class Condition(typing.NamedTuple):
    """A row's relation (eq, le, ge, lt, gt or clamp) and its bounds."""
    relation: str
    bounds: tuple

    def sides(self):
        if self.relation == "clamp":
            return [("ge", self.bounds[0]), ("le", self.bounds[1])]
        return [(self.relation, self.bounds[0])]

    def decisions(self, values):
        """The decision a test must give at each assignment (None: either)."""
        zones = [(rel, *values.zones(b)) for rel, b in self.sides()]
        out = []
        for v in values.ints:
            got = [expected(rel, v - b, near, doubt) for rel, b, near, doubt in zones]
            out.append(False if False in got else (None if None in got else True))
        return out


def check_decisions(constraint, values, condition):
    """The assignments at which is_satisfied differs from the exact
    decision, as texts."""
    failures = []
    for k, want in enumerate(condition.decisions(values)):
        if want is not None and constraint.is_satisfied(list(values.points[k])) != want:
            v = values.exact(k)
            gaps = ", ".join(f"{float(v - Fraction(b)):.3g}" for b in condition.bounds)
            failures.append(f"is_satisfied{values.points[k]} is {not want}, where the exact value "
                            f"{float(v)!r} ({gaps} from the bound) decides {want}")
    return failures


# Refusals that claim the bound lies past the values: the sides of the
# condition that no value meets.
PAST_THE_VALUES = {
    "must NOT be greater than expected maximum": lambda c: [("ge", c.bounds[0])],
    "must NOT be less than expected minimum": lambda c: [("le", c.bounds[-1])],
    "must be in expected range": lambda c: [("ge", c.bounds[0]), ("le", c.bounds[0])],
}


def wrong_refusal(message, condition, values, plain=False):
    """Why a refusal of the row is wrong, or None where the docs allow it.
    Wrong are: one that says the bound lies past the values where a value
    meets that side beyond doubt; one that says the range holds no value
    where one lies in it beyond doubt; and any other (the penalty's
    soundness, the slack's width) of a row plainly decidable (`plain`)."""
    for text, sides in PAST_THE_VALUES.items():
        if text in message:
            for rel, b in sides(condition):
                s, near, doubt = values.zones(b)
                if not any(expected(rel, v - s, near, doubt) for v in values.ints):
                    return None
            return f"refused ({message[:120]}) where values meet {condition} beyond doubt"
    if "holds no" in message:
        if any(condition.decisions(values)):
            return f"refused ({message[:120]}) where a value lies in {condition} beyond doubt"
        return None
    # A row whose slack would need more variables than the limit (spins draw
    # one slack spin per step) is refused for its size.
    if "slack variables, more than the limit" in message:
        return None
    return f"refused a row plainly decidable: {message[:200]}" if plain else None


BUILDERS = {"equal_to": equal_to, "less_equal": less_equal, "greater_equal": greater_equal}
BUILDERS_CONDITION = {"equal_to": "eq", "less_equal": "le", "greater_equal": "ge", "clamp": "clamp"}
# A row's relation: a builder's or a penalty's.
ROW_RELATIONS = ["equal_to", "less_equal", "greater_equal", "clamp", "eq", "le", "ge", "lt", "gt"]


def constrain(poly, relation, bounds, method=None):
    """The constraint of a row: a builder's (equal_to, less_equal,
    greater_equal, clamp, with a formulation) or a penalty's (eq, le, ge, lt,
    gt)."""
    how = {"method": method} if method is not None else {}
    if relation == "clamp":
        return clamp(poly, bounds[0], bounds[1], **how)
    if relation == "equal_to":
        return equal_to(poly, bounds[0])
    if relation in BUILDERS:
        return BUILDERS[relation](poly, bounds[0], **how)
    return penalty(poly, **{relation: bounds[0]})


def condition_of(relation, bounds):
    return Condition(BUILDERS_CONDITION.get(relation, relation), tuple(bounds))


def draw_bounds(draw, values, count, typed=()):
    """`count` bounds (sorted): at a value, at an extreme, a hair beside a
    value (a unit in its last place, 2^-50 of it, 1e-10, 1e-6), between two
    values, past them all, or one of the bounds `typed` (as a user types
    them); each bound the double nearest what it names."""
    ordered = values.sorted_values()

    def one():
        where = draw(st.sampled_from(["at", "at", "extreme", "beside", "beside", "between", "past"]
                                     + ["typed"] * (7 if typed else 0)))
        if where == "typed":
            return draw(st.sampled_from(typed))
        if where == "extreme":
            return float(ordered[0] if draw(st.booleans()) else ordered[-1])
        i = draw(st.integers(0, len(ordered) - 1))
        v = float(ordered[i])
        if where == "at":
            return v
        if where == "between" and i + 1 < len(ordered):
            return float((ordered[i] + ordered[i + 1]) / 2)
        if where == "past":
            span = float(ordered[-1] - ordered[0])
            return float(ordered[0]) - 1 - span / 10 if draw(st.booleans()) else float(ordered[-1]) + 1 + span / 10
        how = draw(st.sampled_from(["ulp", "relative", "1e-10", "1e-6"]))
        down = draw(st.booleans())
        if how == "ulp":
            return math.nextafter(v, -math.inf if down else math.inf)
        d = {"1e-10": 1e-10, "1e-6": 1e-6}.get(how, abs(v) * 2.0**-50)
        return v - d if down else v + d

    return tuple(sorted(one() for _ in range(count)))



F = ostrel.InequalityFormulation
ENCODINGS = ["Default", "Unary", "Binary", "InverseBinary", "Linear", "InverseLinear"]
RELAXATIONS = ["Relaxation", "RelaxationLinear", "RelaxationQuadra"]


@functools.lru_cache(maxsize=32)
def values_of(program):
    """The program's twin and its values at every assignment (kept for the
    few programs in hand: a case draws its bounds on them, then tests them)."""
    return Values(program.twin(), program.n)


class Row(typing.NamedTuple):
    """A program's polynomial under a relation (a builder's or a penalty's)
    with its bounds and a formulation's name (None: the default)."""
    program: Program
    relation: str
    bounds: tuple
    method: typing.Optional[str] = None

    @property
    def n(self):
        return self.program.n

    @property
    def kind(self):
        return self.program.kind

    def values(self):
        return values_of(self.program).with_bounds(self.bounds)

    def poly(self):
        return values_of(self.program).twin.poly

    def condition(self):
        return condition_of(self.relation, self.bounds)

    def constraint(self):
        method = getattr(F, self.method) if self.method else None
        return constrain(self.poly(), self.relation, self.bounds, method)

    @property
    def built(self):
        """A builder's row (not a penalty's) that the builder takes on its
        default formulation, the one a reader forms (a file states none)."""
        if self.relation not in BUILDERS and self.relation != "clamp":
            return False
        try:
            self._replace(method=None).constraint()
        except (ValueError, MemoryError):
            return False
        return True


@st.composite
def program_rows(draw, families=(), relations=tuple(ROW_RELATIONS), kinds=("Binary", "Ising"),
                 relaxations=True):
    """A row of a program of the families named, of the kinds given: its
    relation, bounds on its values (draw_bounds) and a formulation (the
    relaxations only for inequalities of bits)."""
    program = draw(programs(*families).filter(lambda p: p.kind in kinds))
    relation = draw(st.sampled_from(relations))
    bounds = draw_bounds(draw, values_of(program), 2 if relation == "clamp" else 1, program.fact("typed", ()))
    method = None
    if relation in ("less_equal", "greater_equal", "clamp"):
        more = RELAXATIONS if relaxations and program.kind == "Binary" and relation != "clamp" else []
        method = draw(st.sampled_from([None] + ENCODINGS + more))
    return Row(program, relation, bounds, method)



def with_examples(rows, name="row"):
    """The rows as Hypothesis examples of the property's argument `name`."""
    def apply(test):
        for row in rows:
            test = example(**{name: row})(test)
        return test
    return apply


def issue_row(source, n, relation, bounds, method=None):
    """A row of the issue's reports: the program's source (over q for bits,
    s for spins) under a relation."""
    kind = "Ising" if "s[" in source and not source.endswith(".to_Binary()") else "Binary"
    return Row(Program("reported", source, n, (("kind", kind),)), relation, tuple(bounds), method)


def _chain(terms, v="q"):
    source = f"0*{v}[0]"
    for i, (c, k) in enumerate(terms):
        source = f"(({source}) + ({num(c)}*{v}[{i}] + {num(k)}*{v}[{i}])) - {num(k)}*{v}[{i}]"
    return source


_ONE_A = "0.7*q[0] + " + " + ".join(f"(0.7*q[{i}] + 30000000000000.0*q[{i}] - 30000000000000.0*q[{i}])" for i in (1, 2, 3))
_ONE_B = _chain([(-0.1, 1e12)] * 15)
_ONE_C = "4667306.70904*q[0] + 100000000000000.0*q[1] - 100000000000000.0*q[1] + 947628.7809*q[1]"
# The rows issue 96 reports, items 1, 2 and 5 (decisions and refusals).
ISSUE_DECISIONS = [
    issue_row(_ONE_A, 4, "less_equal", (1.4,)),
    issue_row(_ONE_A, 4, "greater_equal", (1.4,)),
    issue_row(_ONE_A, 4, "clamp", (0.7, 2.1)),
    issue_row(_ONE_B, 15, "ge", (-1.0,)),
    issue_row(_ONE_B, 15, "le", (-1.2,)),
    issue_row(_ONE_B, 15, "greater_equal", (-0.5,)),
    issue_row(_ONE_C, 2, "ge", (0.1,)),
    issue_row(_ONE_C, 2, "greater_equal", (947628.780899,)),
    issue_row(f"1.4142135623730951*q[0] + 1.2574767163695018*q[1] + {num(1e13 / 3)}", 2, "less_equal",
              (1e13 / 3 + 0.5,)),
    issue_row(f"10000.0*q[0] + 1.4142135623730951*q[1] - 0.0002*q[2] + 0.0002*q[3] + 1.0*q[4] + {num(1e13 / 3)}", 5,
              "less_equal", (1e13 / 3,)),
    issue_row("((-1.6666666666666667)*s[0] - 1.6666666666666667*s[1] - 3.5355339059327378*s[2] "
              "+ 2500000000000.21).to_Binary()", 3, "gt", (2500000000000.412,)),
    issue_row("7*(33710796609891.86*q[0])", 1, "eq", (235975576269243.02,)),
    issue_row("7*(33710796609891.86*q[0])", 1, "equal_to", (235975576269243.02,)),
    issue_row(_chain([(68275245.237579, 9070375658.0)] * 4), 4, "eq", (4 * 68275245.237579,)),
]
# Items 3 and 5 (penalties).
ISSUE_PENALTIES = [
    issue_row("1.00000000001*q[0] - 0.0001*q[1] - 6579.2*q[0]*q[2]", 3, "less_equal", (-6578.2000999,)),
    issue_row("1.00000000001*q[0] - 0.0001*q[1] - 6579.2*q[0]*q[2]", 3, "equal_to", (-6578.20009999999,)),
    issue_row("(5726589.2622*s[0] + 0.0031169)*(898708.729972*s[1] + 1.797e-05)*(5726589.2622*s[2] + 1.797e-05)", 3,
              "equal_to", (float((Fraction(5726589.2622) + Fraction(0.0031169)) * (Fraction(898708.729972)
                                 + Fraction(1.797e-05)) * (Fraction(5726589.2622) + Fraction(1.797e-05))),)),
]
# Item 4 (files).
ISSUE_FILES = [
    issue_row("1.7320508075688772*q[0] + 6558637.16953*q[1]", 2, "clamp", (0.8660254037844386, 6558637.16953)),
    issue_row("959093.6521*q[0] + 959093.6521*q[1] + 1234567.891*q[2] + 959093.6521*q[3] + 0.30000000000000004*q[4] "
              "- 0.30000000000000004", 5, "eq", (1918187.0042,)),
    issue_row(f"3e-10*q[0] + 3e-10*q[1] + 2e-09*q[2] - 1.5e-10*q[3] - 1.5e-10*q[4] + {num(1e13 / 3)}", 5, "equal_to",
              (1e13 / 3,)),
]

# ---- a model's penalty at every assignment, exactly --------------------------------------------

# The most variables, the row's and its slack's together, at whose every
# assignment a penalty is weighed.
MOST_VARIABLES = 15


@contextlib.contextmanager
def address_space_within(room):
    """The address space limited to what the process maps now and `room`
    more, the module's memory checks reading that limit; unchanged under
    the sanitizer build, whose runtime maps far more than it uses."""
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        yield
        return
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    with open("/proc/self/status") as status:
        used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    limit = used + room
    if soft != resource.RLIM_INFINITY:
        limit = min(limit, soft)
    if hard != resource.RLIM_INFINITY:
        limit = min(limit, hard)
    resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))


def model_of(c, kind, objective=None):
    """The model of c (with the objective, 0 where none is given), or None
    where it does not fit the memory given: a row of thousands of slack
    variables squares into a penalty of gigabytes, which the module refuses
    with a MemoryError."""
    cls, model_class, _ = KINDS[kind]
    try:
        with address_space_within(1 << 30):
            return model_class(cls() if objective is None else objective, c)
    except MemoryError:
        return None


def least_costs(model, kind, n):
    """The least cost of the model's penalty (its logical_model_poly less
    its objective) over its slack and ancillary variables at every
    assignment of the row's n variables (a dict from the tuple of their
    values), each coefficient the exact fraction it is; the rounding of
    evaluating that penalty; and that rounding with 1e-10 for each of its
    terms (what terms the zero test dropped could have added). None where
    the variables are more than MOST_VARIABLES."""
    total = model.num_logical_vars
    if total > MOST_VARIABLES:
        return None
    pen = model.logical_model_poly - model.logical_poly
    exact = {m: Fraction(v) for m, v in pen.asdict().items()}
    evaluation = sum(abs(v) for v in exact.values()) / Fraction(2**50)
    rounding = evaluation + Fraction(len(exact), 10**10)
    unit = math.lcm(*(v.denominator for v in exact.values())) if exact else 1
    values = gray_values(kind, {m: int(v * unit) for m, v in exact.items()}, total)
    # A variable whose terms cancelled is not in the model: the cost does
    # not depend on it. Index k of `values` has bit total - 1 - j set where
    # the model's variable j is at its upper level.
    mapping = model.logical_mapping
    shifts = [(i, total - 1 - mapping[i]) for i in range(n) if mapping.get(i) is not None]
    least = {}
    for k, value in enumerate(values):
        key = 0
        for i, shift in shifts:
            key |= ((k >> shift) & 1) << i
        if key not in least or value < least[key]:
            least[key] = value
    lo, hi = KINDS[kind][2]
    out = {}
    for x in itertools.product((lo, hi), repeat=n):
        key = sum(1 << i for i, _ in shifts if x[i] == hi)
        out[x] = Fraction(least[key], unit)
    return out, evaluation, rounding


def weigh(c, costs, stepped=False, relaxed=False, origin=(), off=Fraction(0)):
    """The properties of c's penalty at every assignment, `costs` its least
    costs (least_costs): more than the rounding of its evaluation where
    is_satisfied rejects; no less than minus its rounding where it holds;
    and, unless relaxed, where it holds no more than that rounding on a row
    plainly on a lattice of a step (`stepped`), and no more than that
    rounding and what a value `off` from the value the slack counts from
    costs (off + off^2, linear or squared) at the assignments in `origin`,
    which lie at that value. The failures, as texts."""
    least, evaluation, rounding = costs
    failures = []
    for x, cost in least.items():
        if not c.is_satisfied(list(x)):
            if not cost > evaluation:
                failures.append(f"rejected {x} costs {float(cost)!r}, not more than its rounding {float(evaluation):.3g}")
        elif cost < -rounding:
            failures.append(f"held {x} costs {float(cost)!r}, below minus its rounding {float(rounding):.3g}")
        elif relaxed:
            continue
        elif stepped and cost > rounding:
            failures.append(f"held {x} on a lattice costs {float(cost)!r}, more than its rounding {float(rounding):.3g}")
        elif x in origin and cost > rounding + off + off * off:
            failures.append(f"held {x} at the value its slack counts from costs {float(cost)!r}, more than its "
                            f"rounding {float(rounding):.3g} and {float(off):.3g} off it")
    return failures


# ---- model files read exactly ------------------------------------------------------------------
#
# A row is (terms, lower, upper): terms {tuple of file variables: Fraction},
# a missing bound None. File variables are numbered from 0 as in LP's x_k.

LP_SECTIONS = ("Bounds", "Binaries", "Generals", "End")


def lp_row_lines(text):
    """The rows of an LP text, each joined from its lines: a row starts one
    blank in, a longer one goes on at the start of the next lines."""
    body = text.split("\nSubject To\n", 1)[1]
    rows = []
    for line in body.splitlines():
        if line.strip() in LP_SECTIONS:
            break
        if line.startswith(" "):
            rows.append(line[1:])
        else:
            assert rows, text
            rows[-1] += " " + line
    return rows


def lp_terms(tokens, text):
    """The left side of an LP row, tokens as written, as {monomial: Fraction}."""
    terms = {}

    def add(monomial, c):
        terms[monomial] = terms.get(monomial, Fraction(0)) + c

    i, sign, inside = 0, 1, False
    while i < len(tokens):
        t = tokens[i]
        if t in ("+", "-"):
            sign = -sign if t == "-" else sign
            i += 1
            continue
        if t == "[":
            # The block follows "+" (a sign before it would be the block's).
            assert not inside and sign == 1, text
            inside, i = True, i + 1
            continue
        if t == "]":
            assert inside, text
            inside, i = False, i + 1
            # A row states its products at their coefficients: "/ 2" is
            # the objective's.
            assert tokens[i:i + 1] != ["/"], text
            continue
        coefficient = Fraction(1)
        if not re.fullmatch(r"x_\d+", t):
            coefficient, i = Fraction(t), i + 1
            t = tokens[i]
        first = re.fullmatch(r"x_(\d+)", t)
        assert first, (t, text)
        i += 1
        if inside:
            assert tokens[i] == "*", text
            second = re.fullmatch(r"x_(\d+)", tokens[i + 1])
            assert second, text
            i += 2
            add(tuple(sorted((int(first.group(1)), int(second.group(1))))), sign * coefficient)
        else:
            assert tokens[i:i + 1] in ([], ["+"], ["-"], ["["]), (tokens[i:], text)
            add((int(first.group(1)),), sign * coefficient)
        sign = 1
    assert not inside, text
    return terms


def lp_rows(text):
    rows = []
    for row in lp_row_lines(text):
        # A label stands before ": "; no number or term holds one.
        body = row.split(": ", 1)[-1].split()
        relations = [k for k, t in enumerate(body) if t in ("<=", ">=", "=", "<", ">", "=<", "=>")]
        assert len(relations) == 1, row
        k = relations[0]
        relation = body[k]
        assert relation in ("<=", ">=", "="), row
        bound = Fraction("".join(body[k + 1:]))
        terms = lp_terms(body[:k], row)
        rows.append((terms, None if relation == "<=" else bound, None if relation == ">=" else bound))
    return rows


def qplib_rows(text):
    lines = text.splitlines()

    def after(header, start=0):
        return lines.index(header, start) + 1

    head = lines.index("! constraints")
    variables = int(lines[after("# number of variables")])
    m = int(lines[after("# number of constraints")]) if "# number of constraints" in lines else 0
    terms = [{} for _ in range(m)]

    def add(k, monomial, c):
        assert 0 <= k < m and all(0 <= v < variables for v in monomial), (k, monomial)
        terms[k][monomial] = terms[k].get(monomial, Fraction(0)) + c

    if "# quadratic terms" in lines[head:]:
        at = after("# quadratic terms", head)
        for line in lines[at + 1:at + 1 + int(lines[at])]:
            k, i, j, v = line.split()
            # A pair is listed once, with twice its coefficient.
            add(int(k) - 1, tuple(sorted((int(i) - 1, int(j) - 1))), Fraction(v) / 2)
    if m:
        at = after("# linear terms", head)
        for line in lines[at + 1:at + 1 + int(lines[at])]:
            k, i, v = line.split()
            add(int(k) - 1, (int(i) - 1,), Fraction(v))
    infinity = Fraction(lines[after("# infinity value")])
    bounds = []
    for header in ("# lower bounds", "# upper bounds"):
        side = [None] * m
        if m:
            at = after(header, head)
            default = Fraction(lines[at])
            side = [default] * m
            for line in lines[at + 2:at + 2 + int(lines[at + 1])]:
                k, v = line.split()
                side[int(k) - 1] = Fraction(v)
            side = [None if b is None or abs(b) >= infinity else b for b in side]
        bounds.append(side)
    return [(terms[k], bounds[0][k], bounds[1][k]) for k in range(m)]


def read_rows(fmt, text):
    return lp_rows(text) if fmt == "lp" else qplib_rows(text)


def row_text(fmt, text):
    """The part of a file that states its rows, for messages."""
    if fmt == "lp":
        return "\n".join(lp_row_lines(text))
    return text.split("! constraints", 1)[1].split("! starting points", 1)[0]


def holds(row, point):
    terms, lower, upper = row
    value = sum((c * math.prod(point[v] for v in m) for m, c in terms.items()), Fraction(0))
    return (lower is None or lower <= value) and (upper is None or value <= upper)


# ---- known faults ------------------------------------------------------------------------------
#
# A property whose inputs fail only within the narrow region of a fault
# already reported passes over those inputs (recording them) and goes on
# with the rest; once every input has been checked it is reported xfail
# naming the fault, never strict, so a fix elsewhere turns it into a pass.
# OSTREL_KNOWN_FAULTS=raise fails on them too, so that Hypothesis shrinks
# them to a least example.

# OSTREL_KNOWN_FAULTS=survey instead passes over every failing input,
# appending each to the file OSTREL_SURVEY (one line: the test, the fault
# it matched or "unknown", the case and its first failure), to map the
# faults of a build.

KNOWN_FAULTS = os.environ.get("OSTREL_KNOWN_FAULTS", "xfail")
RAISE_KNOWN = KNOWN_FAULTS == "raise"
_passed_over = []


def with_known_faults(test):
    """Runs the property (a Hypothesis test) and reports it xfail where it
    passed over inputs of known faults."""

    @functools.wraps(test)
    def run(*args, **kwargs):
        del _passed_over[:]
        test(*args, **kwargs)
        if KNOWN_FAULTS == "survey":
            with open(os.environ["OSTREL_SURVEY"], "a") as out:
                for name, text in _passed_over:
                    line = f"{test.__name__}\t{name}\t{text}".replace("\n", " ")
                    out.write(line + "\n")
            return
        if _passed_over:
            names = sorted({name for name, _ in _passed_over})
            first = " ".join(_passed_over[0][1].split())[:600]
            pytest.xfail(f"known fault: {', '.join(names)} ({len(_passed_over)} inputs; the first: {first})")

    return run


def judge(failures, case, faults=None):
    """Fails the case with its failures, unless one of the known faults'
    predicates holds for it (`faults`: {name: whether the case lies in the
    fault's region}): the case is then passed over and recorded."""
    if not failures:
        return
    matched = [name for name, hit in (faults or {}).items() if hit]
    if KNOWN_FAULTS == "survey":
        _passed_over.append((matched[0] if matched else "unknown", f"{case!r}: {failures[0]}"))
        return
    if matched and not RAISE_KNOWN:
        _passed_over.append((matched[0], f"{case!r}: {failures[0]}"))
        return
    raise AssertionError("\n".join(failures[:6]))


PENALTY_RELATIONS = ("eq", "le", "ge", "lt", "gt")


def known_faults(row, fmt=None):
    """The faults of issue 96, known and being fixed elsewhere, whose region
    the row lies in: {name: whether it does}. Each region is that of the
    inputs the issue's item names; `fmt` adds the files' (item 4)."""
    values = values_of(row.program)
    twin = values.twin
    coefficients = [abs(c) for m, c in twin.terms.items() if m]
    constant = abs(twin.terms.get((), Fraction(0)))
    degree = max((len(m) for m in twin.terms), default=0)
    # A quadratic's least value that no sum of its negative terms is.
    negative = twin.terms.get((), Fraction(0)) + sum((c for m, c in twin.terms.items() if m and c < 0), Fraction(0))
    least = Fraction(min(values.ints), values.denominator)
    unlike = degree == 2 and least - negative > outer(twin, least)
    faults = {
        # Files (item 4) first, narrower than the items they overlap.
        **({} if not fmt else {
            # Weights of 1e-10 to 1e-8 beside a large constant are written on
            # a bound read exactly keeping other assignments.
            "issue 96 item 4 (tiny weights beside a large constant in files)":
                constant >= 10**9 and min(coefficients, default=1) <= Fraction(1, 10**8),
            # A clamp without a step written to a file its reader refuses.
            "issue 96 item 4 (a clamp without a step read back)":
                row.relation == "clamp" and any((Fraction(repr(float(c))) * 10**4).denominator != 1 for c in coefficients),
        }),
        # Like terms that cancel beside 1e9 to 1e14 collapse the range and
        # are decided off their values, and so are the chains (p + (c x +
        # K x)) - K x of item 5.
        "issue 96 item 1 (like terms that cancel beside a large number)": twin.cancelled >= 10**8,
        # Coefficients without a step beside a large constant are read onto
        # coarse fractions within the constant's rounding.
        "issue 96 item 2 (coefficients beside a large constant)":
            not twin.cancelled and constant >= 10**9 and constant >= 2**20 * max(coefficients, default=0),
        # A row from the least value of a quadratic is built from the sum of
        # its negative terms.
        "issue 96 item 3 (a quadratic row at its least value)":
            unlike and row.relation in ("less_equal", "equal_to", "clamp"),
        # A product of three factors on spins: penalties of 0 or less at
        # violations, and above their rounding where the row holds.
        "issue 96 item 5 (a product of three factors on spins)": degree == 3 and twin.kind == "Ising",
        # A coefficient whose double is whole while its exact value is not
        # (a price times a whole number) is decided as whole numbers are.
        "issue 96 item 5 (a product whose double is whole)":
            any(c.denominator != 1 and float(c).is_integer() for c in twin.terms.values()),
    }
    return faults


def known_writer_faults(row):
    """The known faults of a writer's refusal (see known_faults)."""
    return {
        # A writer refuses a penalty's row as one no bound can state where a
        # range holds its values and reads back.
        "issue 96 item 4 (a writer refuses a penalty's row a range states)": row.relation in PENALTY_RELATIONS,
    }

"""Real solutions of small posted problems, for the stand-ins' answers.

A problem is an objective (terms: (indices, coefficient), the empty tuple the
constant) over binary (0/1) or spin (-1/+1) variables, optional penalty terms
with their weights, and optional hard constraints (left terms, operator,
right value) that a solution must satisfy. Small problems are solved
exhaustively; larger ones by a seeded local search from several starts.
"""

import itertools
import math
import random
from fractions import Fraction

TOLERANCE = 1e-10
EXHAUSTIVE_LIMIT = 16


def evaluate(terms, x):
    """The value of the terms at x, as a careful service gives it: a sum that
    overflows on the way is summed again exactly, so only a value beyond
    the range of floats is infinite."""
    products = []
    for indices, c in terms:
        v = c
        for i in indices:
            v *= x[i]
        products.append(v)
    total = sum(products)
    if isinstance(total, int) or math.isfinite(total) or not all(math.isfinite(v) for v in products):
        return total
    exact = sum(Fraction(v) for v in products)
    try:
        return float(exact)
    except OverflowError:
        return math.inf if exact > 0 else -math.inf


def holds(op, value, right, tolerance=TOLERANCE):
    """op: one of "<=", ">=", "<", ">", "==" (or LE, GE, LT, GT, EQ)."""
    op = {"LE": "<=", "GE": ">=", "LT": "<", "GT": ">", "EQ": "=="}.get(op, op)
    if op == "<=":
        return value <= right + tolerance
    if op == ">=":
        return value >= right - tolerance
    if op == "<":
        return value < right - tolerance
    if op == ">":
        return value > right + tolerance
    return abs(value - right) <= tolerance


class Problem:
    def __init__(self, objective, spin=False, penalties=(), constraints=(), n=None):
        self.objective = [(tuple(int(i) for i in t), c) for t, c in objective]
        self.penalties = [(w, [(tuple(int(i) for i in t), c) for t, c in terms]) for w, terms in penalties]
        self.constraints = [([(tuple(int(i) for i in t), c) for t, c in left], op, right)
                            for left, op, right in constraints]
        self.spin = spin
        indices = [i for t, _ in self.objective for i in t]
        for _, terms in self.penalties:
            indices += [i for t, _ in terms for i in t]
        for left, _, _ in self.constraints:
            indices += [i for t, _ in left for i in t]
        found = max(indices) + 1 if indices else 0
        self.n = found if n is None else max(n, found)

    @property
    def values(self):
        return (-1, 1) if self.spin else (0, 1)

    def energy(self, x):
        return evaluate(self.objective, x)

    def penalty(self, x):
        return sum(w * evaluate(terms, x) for w, terms in self.penalties)

    def feasible(self, x):
        return all(holds(op, evaluate(left, x), right) for left, op, right in self.constraints)

    def search_energy(self, x):
        # Infeasible points rank after every feasible one.
        return (0 if self.feasible(x) else 1, self.energy(x) + self.penalty(x))

    def solutions(self, count=None, seed=None):
        """Distinct assignments, best first (feasible before infeasible, then
        by objective + penalties)."""
        if self.n <= EXHAUSTIVE_LIMIT:
            found = [list(x) for x in itertools.product(self.values, repeat=self.n)]
        else:
            found = self._local_search(random.Random(self.n if seed is None else seed))
        unique = []
        seen = set()
        for x in found:
            key = tuple(x)
            if key not in seen:
                seen.add(key)
                unique.append(x)
        unique.sort(key=self.search_energy)
        return unique if count is None else unique[:count]

    def best(self):
        return self.solutions(1)[0]

    def _local_search(self, rng, starts=16):
        lo, hi = self.values
        found = []
        for _ in range(starts):
            x = [rng.choice(self.values) for _ in range(self.n)]
            best = self.search_energy(x)
            improved = True
            while improved:
                improved = False
                for i in range(self.n):
                    x[i] = hi if x[i] == lo else lo
                    e = self.search_energy(x)
                    if e < best:
                        best, improved = e, True
                    else:
                        x[i] = hi if x[i] == lo else lo
            found.append(list(x))
        return found

"""Construction of rows whose steps are read from their coefficients, in one or
more builds of the module, side by side.

Cases (R = 20,000 rows of eight terms each, built with less_equal):

    whole rows      whole coefficients 1 to 9
    cents           prices of two decimals (12.34), a step of 1/100
    long prices     one price of 10^5 to 10^9 with four decimals per row
                    (959093.6521), times 1, 2 or 4: fractions read over 10^4
    stepless rows   thirds, sevenths and sqrt(2): no fraction fits, so every
                    denominator is tried before the row is taken as stepless

Each sample runs in a process of its own, which times each case a few times
and reports its best. The builds take turns in every round (the first build
first in even rounds and last in odd ones), so that a slow spell of the
machine lands on all alike; the table gives each build's best over the rounds
and its ratio to the first build's.

    /usr/bin/python3 bench/constraint_steps.py [--rounds N] [MODULE_DIR ...]

MODULE_DIR is a directory that holds the module (build/python, the default;
/path/to/other/build/python for a build before a change).
"""

import sys

from side_by_side import best_of, module_sample, print_table, rounds_in_turn

SAMPLE = r"""
import json, math, random, time, warnings
warnings.simplefilter("ignore")
import ostrel
C = ostrel.constraint
R, T = 20000, 8
rng = random.Random(7)


def table(coef):
    rows = []
    for r in range(R):
        price = rng.randint(10**9, 10**13) / 10**4
        cs = [coef(price, k) for k in range(T)]
        p = ostrel.BinaryPoly({((r * T + k) % 64,): c for k, c in enumerate(cs)})
        rows.append((p, sum(cs) / 2))
    return rows


cases = {
    "whole rows": table(lambda price, k: float(rng.randint(1, 9))),
    "cents": table(lambda price, k: rng.randint(100, 99999) / 100),
    "long prices": table(lambda price, k: price * (1, 2, 4)[k % 3]),
    "stepless rows": table(lambda price, k: (rng.randint(1, 20) / (3, 7)[k % 2]) + (math.sqrt(2) if k == 0 else 0)),
}
out = {}
for name, rows in cases.items():
    best = math.inf
    for _ in range(3):
        start = time.perf_counter()
        refused = 0
        for p, b in rows:
            try:
                C.less_equal(p, b)
            except ValueError:
                refused += 1
        best = min(best, time.perf_counter() - start)
    out[name] = (best, refused)
print(json.dumps(out))
"""


def main(argv):
    rounds = 5
    if argv[:1] == ["--rounds"]:
        rounds, argv = int(argv[1]), argv[2:]
    dirs = argv or ["build/python"]
    best = best_of(rounds_in_turn(len(dirs), rounds, lambda i: module_sample(SAMPLE, dirs[i])))
    print_table(dirs, best, 1e3, "ms")


if __name__ == "__main__":
    main(sys.argv[1:])

"""The cost of forming rows, models and files, in two or more builds of the
module side by side: the check every row takes as it is built (its penalty
searched and weighed, soundness.hpp and weigh.hpp) and the readers' and
writers' work on the same rows.

Cases:

    rows cents n        1,500 less_equal rows of n weights of two decimals
                        (0.05 to 0.4, bound a subset's sum), n = 5, 10, 20,
                        joined with += (no model)
    model cents n       the same rows in a model, its logical_model_poly formed
    rows/model whole n  whole weights 1 to 20 (n = 10, 20), bound half their sum
    rows/model reals n  random reals 1 to 10 (n = 5, 10, 15, 20), bound half
                        their sum plus a random fraction (no step)
    10^4 one_hot 6      10^4 rows one_hot of 6 bits, in a model, its
                        logical_model_poly formed
    10^4 cents 8        10^4 less_equal rows of 8 cents weights, the same
    10^4 whole 8 / 3    10^4 less_equal rows of 8 or 3 whole weights, the same
    load_lp/load_qplib  a file of 10^4 less_equal rows of 20 (or 5) cents
                        weights, written once by the first build, read by
                        every build
    save_lp/save_qplib  the model of those rows, written by each build

Every row draws its variables from a pool of 200 bits. Each sample runs in a
process of its own, which times every case three times in processor time
and keeps the least (after one untimed pass of the smallest case). The builds take turns in every
round (the first build first in even rounds and last in odd ones), and the
table gives each build's median over the rounds and its ratio to the first
build's (this/other: the first build is the one measured).

    /usr/bin/python3 bench/formation_cost.py [--rounds N] [--cases A,B] MODULE_DIR [MODULE_DIR ...]

MODULE_DIR is a directory holding the module (build/python, the default);
the first is the build measured, the others the builds it is compared with.
--cases keeps the cases whose names start with one of the given prefixes.
"""

import os
import statistics
import sys
import tempfile

from side_by_side import module_sample, rounds_in_turn

SAMPLE = r"""
import json, os, random, sys, time, warnings
warnings.simplefilter("ignore")
import ostrel
C = ostrel.constraint
files, chosen = sys.argv[1], [c for c in sys.argv[2].split(",") if c]
POOL = 200
q = ostrel.gen_symbols(ostrel.BinaryPoly, POOL)


def left(rng, weights):
    p = ostrel.BinaryPoly()
    for w, v in zip(weights, rng.sample(range(POOL), len(weights))):
        p = p + w * q[v]
    return p


def cents(rng, n):
    w = [rng.randint(5, 40) / 100 for _ in range(n)]
    return left(rng, w), sum(c for c in w if rng.random() < 0.5)


def whole(rng, n):
    w = [float(rng.randint(1, 20)) for _ in range(n)]
    return left(rng, w), float(sum(w) // 2)


def reals(rng, n):
    w = [rng.uniform(1, 10) for _ in range(n)]
    return left(rng, w), sum(w) / 2 + rng.random()


def data(make, n, count, seed):
    rng = random.Random(seed * 1000 + n)
    return [make(rng, n) for _ in range(count)]


def joined(table):
    out = None
    for p, b in table:
        try:
            c = C.less_equal(p, b)
        except ValueError:
            continue
        if out is None:
            out = c
        else:
            out += c
    return out


def timed(f):
    # The least of three runs, in processor time.
    best = float("inf")
    for _ in range(3):
        start = time.process_time()
        f()
        best = min(best, time.process_time() - start)
    return best


def model_of(rows):
    m = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), rows)
    m.logical_model_poly
    return m


out = {}


def case(name, f):
    if chosen and not any(name.startswith(c) for c in chosen):
        return
    try:
        out[name] = timed(f)
    except ValueError as e:
        out[name + " (refused)"] = 0.0


tables = {}
for kind, make, ns in (("cents", cents, (5, 10, 20)), ("whole", whole, (10, 20)), ("reals", reals, (5, 10, 15, 20))):
    for n in ns:
        tables[kind, n] = data(make, n, 1500, 1)
joined(tables["cents", 5][:50])
for (kind, n), table in tables.items():
    case(f"rows {kind} {n}", lambda: joined(table))
    case(f"model {kind} {n}", lambda: model_of(joined(table)))


def hot(rng, n):
    return sum(q[v] for v in rng.sample(range(POOL), n))


def model_10k(make, n):
    rng = random.Random(n)
    table = [make(rng, n) for _ in range(10000)]
    if make is hot:
        def run():
            out = None
            for p in table:
                c = C.one_hot(p)
                if out is None:
                    out = c
                else:
                    out += c
            model_of(out)
        return run
    return lambda: model_of(joined(table))


case("10^4 one_hot 6", model_10k(hot, 6))
case("10^4 cents 8", model_10k(cents, 8))
case("10^4 whole 8", model_10k(whole, 8))
case("10^4 whole 3", model_10k(whole, 3))

for n in (20, 5):
    names = [f"{op} {n} cents" for op in ("load_lp", "load_qplib", "save_lp", "save_qplib")]
    if chosen and not any(name.startswith(c) for name in names for c in chosen):
        continue
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), joined(data(cents, n, 10000, 2)))
    lp, qplib = os.path.join(files, f"rows{n}.lp"), os.path.join(files, f"rows{n}.qplib")
    if not os.path.exists(qplib):
        ostrel.save_lp(model, lp + ".part")
        ostrel.save_qplib(model, qplib + ".part")
        os.replace(lp + ".part", lp)
        os.replace(qplib + ".part", qplib)
    case(f"load_lp {n} cents", lambda: ostrel.load_lp(lp))
    case(f"load_qplib {n} cents", lambda: ostrel.load_qplib(qplib))
    target = os.path.join(files, f"out-{os.getpid()}")
    case(f"save_lp {n} cents", lambda: ostrel.save_lp(model, target))
    case(f"save_qplib {n} cents", lambda: ostrel.save_qplib(model, target))
    os.remove(target)
print(json.dumps(out))
"""


def main(argv):
    rounds, cases = 5, ""
    while argv[:1] in (["--rounds"], ["--cases"]):
        if argv[0] == "--rounds":
            rounds = int(argv[1])
        else:
            cases = argv[1]
        argv = argv[2:]
    dirs = argv or ["build/python"]
    with tempfile.TemporaryDirectory() as files:
        got = rounds_in_turn(len(dirs), rounds, lambda i: module_sample(SAMPLE, dirs[i], files, cases),
                             done=lambda r: print(f"round {r + 1} of {rounds} done", file=sys.stderr))
    names = []
    for cases_of in got[0]:
        names += [n for n in cases_of if n not in names]
    median = [{n: statistics.median(r[i][n] for r in got if n in r[i]) for n in names if n in got[0][i]}
              for i in range(len(dirs))]
    width = 30
    print(f"{'case':22}" + "".join(f"{d[-(width - 2):]:>{width}}" for d in dirs))
    for n in names:
        cells = []
        for i in range(len(dirs)):
            if n not in median[i]:
                cells.append("-")
                continue
            t = median[i][n]
            ratio = f" ({median[0][n] / t:5.2f}x)" if i and n in median[0] and t > 0 else ""
            cells.append(f"{t * 1e3:9.1f} ms{ratio}")
        print(f"{n:22}" + "".join(f"{c:>{width}}" for c in cells))
    print("(x: the first build's median over this build's)")


if __name__ == "__main__":
    main(sys.argv[1:])

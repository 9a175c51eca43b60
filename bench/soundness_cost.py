"""The cost of the soundness check of penalties, in one or more builds of the
module side by side.

Cases (random real weights 1 to 10, every row its own, the bound at half the
weights' sum plus a random fraction, where the values lie densest):

    le/ge/clamp n bits|spins   less_equal, greater_equal and clamp of n weights
                               (n = 5, 10, 15, 20), R rows each
    relax n                    less_equal with the Relaxation formulation
    eq 20 cents [at 0.999999]  equal_to of 20 weights of 0.05 to 0.4 at a
                               subset's sum (built), or at 0.999999 (refused)
    load_lp / load_qplib       a file of F rows of 10 weights, as less_equal
                               rows (written once by the first build, read by
                               every build)
    save_lp strict             a model of S strict rows (penalty(p, lt=b)) of
                               20 weights written to an LP file

Each sample runs in a process of its own, which times each case a few times
and reports its best. The builds take turns in every round (the first build
first in even rounds and last in odd ones); the table gives each build's best
over the rounds, in microseconds a row, its ratio to the first build's, and
how many rows each build refused: a case's time is that of the rows it
built, and "refused" gives the time of the rows it refused (raising
ValueError), where there are any.

    /usr/bin/python3 bench/soundness_cost.py [--rounds N] [MODULE_DIR ...]

MODULE_DIR is a directory holding the module (build/python, the default; the
first is the reference, usually the build before a change).
"""

import os
import sys
import tempfile

from side_by_side import best_of, module_sample, print_table, rounds_in_turn

R, F, S = 400, 10000, 1000

SAMPLE = r"""
import json, math, os, random, sys, time, warnings
warnings.simplefilter("ignore")
import ostrel
C = ostrel.constraint
R, F, S = %d, %d, %d
files = sys.argv[1]


def rows(kind, n, count, seed):
    rng = random.Random(seed)
    v = ostrel.gen_symbols(kind, n)
    out = []
    for _ in range(count):
        w = [rng.uniform(1, 10) for _ in range(n)]
        p = kind()
        for c, x in zip(w, v):
            p = p + c * x
        out.append((p, sum(w) / 2 + rng.random()))
    return out


def timed(rows, build):
    # The rows built and the rows refused (ValueError), each timed apart.
    built, refused = [], []
    for row in rows:
        try:
            build(*row)
            built.append(row)
        except ValueError:
            refused.append(row)
    times = []
    for part in (built, refused):
        best = math.inf
        for _ in range(3 if part else 0):
            start = time.perf_counter()
            for p, b in part:
                try:
                    build(p, b)
                except ValueError:
                    pass
            best = min(best, time.perf_counter() - start)
        times.append(best / len(part) if part else 0.0)
    return times[0], len(refused), times[1]


out = {}


def case(name, rows, build):
    t, refused, t_refused = timed(rows, build)
    if refused < len(rows):
        out[name] = (t, refused)
    if refused:
        out[name + " refused"] = (t_refused, refused)


for n in (5, 10, 15, 20):
    for kind, name in ((ostrel.BinaryPoly, "bits"), (ostrel.IsingPoly, "spins")):
        table = rows(kind, n, R, n)
        case(f"le {n} {name}", table, lambda p, b: C.less_equal(p, b))
        case(f"ge {n} {name}", table, lambda p, b: C.greater_equal(p, b))
        case(f"clamp {n} {name}", table, lambda p, b: C.clamp(p, b / 2, b))
    case(f"relax {n}", rows(ostrel.BinaryPoly, n, R, n),
         lambda p, b: C.less_equal(p, b, method=ostrel.InequalityFormulation.Relaxation))


def cents(n, count, seed, bound):
    # Weights of two decimals from 0.05 to 0.4; the bound a subset's sum, or
    # `bound` where one is given.
    rng = random.Random(seed)
    v = ostrel.gen_symbols(ostrel.BinaryPoly, n)
    out = []
    for _ in range(count):
        w = [rng.randint(5, 40) / 100 for _ in range(n)]
        p = ostrel.BinaryPoly()
        for c, x in zip(w, v):
            p = p + c * x
        out.append((p, bound if bound is not None else sum(c for c in w if rng.random() < 0.5)))
    return out


# Equalities of cents: built at a subset's sum, refused at 0.999999 (a
# millionth from the value 1, below the rounding of their squares).
case("eq 20 cents", cents(20, R, 3, None), lambda p, b: C.equal_to(p, b))
case("eq 20 cents at 0.999999", cents(20, R, 3, 0.999999), lambda p, b: C.equal_to(p, b))

# The model files: written by the first build to run, read by every build.
lp, qplib = os.path.join(files, "rows.lp"), os.path.join(files, "rows.qplib")
if not os.path.exists(qplib):
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly())
    for p, b in rows(ostrel.BinaryPoly, 10, F, 99):
        try:
            model += C.less_equal(p, b)
        except ValueError:
            pass
    ostrel.save_lp(model, lp + ".part")
    ostrel.save_qplib(model, qplib + ".part")
    os.replace(lp + ".part", lp)
    os.replace(qplib + ".part", qplib)
for name, path, load in (("load_lp", lp, ostrel.load_lp), ("load_qplib", qplib, ostrel.load_qplib)):
    best = math.inf
    for _ in range(3):
        start = time.perf_counter()
        model, _ = load(path)
        best = min(best, time.perf_counter() - start)
    out[name] = (best / F, 0)

strict = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly())
for p, b in rows(ostrel.BinaryPoly, 20, S, 7):
    strict += C.penalty(p, lt=b)
target = os.path.join(files, "strict-%%d.lp" %% os.getpid())
best = math.inf
for _ in range(3):
    start = time.perf_counter()
    ostrel.save_lp(strict, target)
    best = min(best, time.perf_counter() - start)
os.remove(target)
out["save_lp strict 20"] = (best / S, 0)
print(json.dumps(out))
""" % (R, F, S)


def main(argv):
    rounds = 3
    if argv[:1] == ["--rounds"]:
        rounds, argv = int(argv[1]), argv[2:]
    dirs = argv or ["build/python"]
    with tempfile.TemporaryDirectory() as files:
        best = best_of(rounds_in_turn(len(dirs), rounds, lambda i: module_sample(SAMPLE, dirs[i], files)))
    print_table(dirs, best, 1e6, "us", width=40, name_width=20)
    if "load_lp" in best[-1]:
        print(f"load_qplib / load_lp in the last build: {best[-1]['load_qplib'][0] / best[-1]['load_lp'][0]:.2f}")


if __name__ == "__main__":
    main(sys.argv[1:])

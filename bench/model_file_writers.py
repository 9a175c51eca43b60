"""save_lp and save_qplib on the models whose rows cost the most to state,
in one or more builds of the module, side by side.

Cases (N = 640,000 terms in all):

    whole row       one row of N whole coefficients (penalty(p, le=...))
    stepless row    one row of N sevenths and sqrt(2) (no value step)
    whole rows      N/8 rows of three whole coefficients, labelled
    stepless rows   N/8 rows of thirds, sevenths and sqrt(2)
    stepped rows    N/8 rows of quarters
    extreme rows    N/8 stepless equalities at their greatest value, whose
                    bounds are written as the exact sums of their texts
    3-6 weights     3,000 rows less_equal(p, b) of 3 to 6 random real
                    weights (no step) over 200 variables, b around half of
                    p's greatest value
    15-20 weights   the same with 15 to 20 weights, 3,000 rows and 10,000

Targets: the rows of real weights within 1.5 times dd41bff (the build
before rows were checked where they are written), the whole row within 1.15
times 2b6096b.

Each sample runs in a process of its own, which builds the models and then
times each write a few times on the same model and reports its best. The
builds take turns in every round (the first build first in even rounds and
last in odd ones), so that a slow spell of the machine lands on all alike;
the table gives each build's best over the rounds and its ratio to the
first build's.

    /usr/bin/python3 bench/model_file_writers.py [--rounds N] [--cases A,B] [MODULE_DIR ...]

--cases keeps the cases whose names start with one of the given prefixes
("whole row,15-20").

MODULE_DIR is a directory that holds the module (build/python, the default;
/path/to/other/build/python for a build before a change).
"""

import os
import sys
import tempfile

from side_by_side import best_of, module_sample, rounds_in_turn

SAMPLE = r"""
import json, math, os, random, sys, time, warnings
warnings.simplefilter("ignore")
import ostrel
C = ostrel.constraint
N = 640000
R = N // 8
q = ostrel.gen_symbols(ostrel.BinaryPoly, N)


def rows(make):
    m = make(0)
    for r in range(1, R):
        m += make(r)
    return m


def term(r, k):
    return q[(3 * r + k) % N]


models = {
    "whole row": lambda: C.penalty(ostrel.BinaryPoly({(k,): float(k % 7 + 1) for k in range(N)}), le=3 * N),
    "stepless row": lambda: C.penalty(ostrel.BinaryPoly({(k,): (k % 7 + 1) / 7 + (math.sqrt(2) if k == 0 else 0)
                                                        for k in range(N)}), le=N / 2),
    "whole rows": lambda: rows(lambda r: C.less_equal(term(r, 0) + 2 * term(r, 1) + 3 * term(r, 2), 3, label=f"r{r}")),
    "stepless rows": lambda: rows(lambda r: C.penalty(term(r, 0) / 3 + term(r, 1) / 7 + math.sqrt(2) * term(r, 2), le=1)),
    "stepped rows": lambda: rows(lambda r: C.penalty(0.25 * term(r, 0) + 0.5 * term(r, 1) + 0.75 * term(r, 2), le=1)),
    "extreme rows": lambda: rows(lambda r: C.penalty(term(r, 0) / 7 + term(r, 1) / 3 + math.sqrt(5) * term(r, 2) + 1e6,
                                                     eq=1 / 7 + 1 / 3 + math.sqrt(5) + 1e6)),
}


def weighted(count, fewest, most):
    rng = random.Random(count * 100 + most)
    p = ostrel.gen_symbols(ostrel.BinaryPoly, 200)
    made = []
    while len(made) < count:
        k = rng.randint(fewest, most)
        ws = [rng.uniform(0.5, 20.0) * rng.choice((1, -1)) for _ in range(k)]
        left = ostrel.BinaryPoly()
        for w, v in zip(ws, rng.sample(range(200), k)):
            left = left + w * p[v]
        try:
            made.append(C.less_equal(left, rng.uniform(0.2, 0.6) * sum(w for w in ws if w > 0)))
        except ValueError:
            pass
    m = made[0]
    for c in made[1:]:
        m += c
    return m


models["3-6 weights, 3000"] = lambda: weighted(3000, 3, 6)
models["15-20 weights, 3000"] = lambda: weighted(3000, 15, 20)
models["15-20 weights, 10^4"] = lambda: weighted(10000, 15, 20)
out, path = {}, sys.argv[1]
chosen = [c for c in sys.argv[2].split(",") if c] if len(sys.argv) > 2 else []
for name, make in models.items():
    if chosen and not any(name.startswith(c) for c in chosen):
        continue
    constraints = make()
    model = ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), constraints)
    for fmt, save in (("lp", ostrel.save_lp), ("qplib", ostrel.save_qplib)):
        save(model, path)
        best = math.inf
        for _ in range(5):
            start = time.perf_counter()
            save(model, path)
            best = min(best, time.perf_counter() - start)
        out[f"{name}, {fmt}"] = best
os.remove(path)
print(json.dumps(out))
"""


def sample(module_dir, cases):
    with tempfile.TemporaryDirectory() as tmp:
        return module_sample(SAMPLE, module_dir, os.path.join(tmp, "m"), cases)


def main(argv):
    rounds, cases = 3, ""
    while argv[:1] in (["--rounds"], ["--cases"]):
        if argv[0] == "--rounds":
            rounds = int(argv[1])
        else:
            cases = argv[1]
        argv = argv[2:]
    builds = argv or [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "python")]
    best = best_of(rounds_in_turn(len(builds), rounds, lambda b: sample(builds[b], cases)))
    for b, d in enumerate(builds):
        print(f"build {b + 1}: {os.path.abspath(d)}")
    print(f"{'case':24s}" + "".join(f"{'build ' + str(b + 1):>22s}" for b in range(len(builds))))
    for case in best[0]:
        cells = "".join(f"{best[b][case]:10.4f} s ({best[b][case] / best[0][case]:5.2f})" for b in range(len(builds)))
        print(f"{case:24s}{cells}")


if __name__ == "__main__":
    main(sys.argv[1:])

"""Values at bits and spins and products of many variables, timed for two or
more builds of the module in one run, so that one can be judged against the
other on the same machine at the same time.

    /usr/bin/python3 bench/decode_product.py BUILD [BUILD ...] [--rounds N] [--quick]

Each BUILD is a build directory: its python/ holds the module and its
bench/bench_energy the C++ energies benchmark. The first one is the
reference; every other one is given as the ratio of its time to the
reference's.

Three parts:

    energy   bench_energy of each build (C++): the value of a polynomial of
             10^6 terms at a list and at a map of values of bits and spins,
             real and integer kinds, a matrix's energy and a solver's result
             building
    decode   the same 10^6-term polynomials decoded from Python
             (p.decode(list)), each kind on bits or spins
    product  ostrel.product of n variables (an array of them) and of a list of
             n one-variable polynomials -x_i, for n and 2n: a cost linear in
             n doubles from n to 2n
    values   decode and replace_all of x_0 ... x_{m-1} - 3 x_1 ... x_{m-1} + 5
             at 3 (products of m values of thousands of words that cancel),
             each kind, for m and 2m (m = 64000, 32000 with --quick): an
             exact product of m values costs about m^1.6, four times the
             time per doubling is a quadratic one

A build without bench/bench_energy (one older than that benchmark) gives no
energy rows, and one that refuses products of values beyond 32 bits no
values rows; the table has the cases that every build gives.

Each sample runs in a process of its own and reports its best of a few
runs; in every round the builds run back to back, in turn first, so that a
slow spell of the machine lands on all alike. The table gives each build's
best over the rounds and, for the other builds, the median over the rounds
of the ratio to the reference in the same round. --quick runs 2 rounds
instead of 5 and the products at n = 20000; --rounds sets the rounds.
"""

import os
import re
import statistics
import subprocess
import sys

from side_by_side import module_sample, rounds_in_turn

KINDS = ["BinaryPoly", "BinaryIntPoly", "IsingPoly", "IsingIntPoly"]

# The polynomial bench_energy builds (bench::FillQuadraticPolys): quadratic
# terms over 8192 variables with linear ones filling up, 10^6 terms.
CHILD = r"""
import json, sys, time
sys.path.insert(0, sys.argv[1])
import ostrel
part, n = sys.argv[2], int(sys.argv[3])

def best(f, repeat):
    # A run of more than half a second is not repeated: its best of several
    # differs from it by less than the rounds' spread.
    t = 1e300
    for _ in range(repeat):
        s = time.perf_counter()
        f()
        t = min(t, time.perf_counter() - s)
        if t > 0.5:
            break
    return t

out = {}
if part == "decode":
    import random
    for name in ("BinaryPoly", "BinaryIntPoly", "IsingPoly", "IsingIntPoly"):
        integer = "Int" in name
        terms = {}
        k = 0
        while len(terms) < 1000000:
            i, j = k % 8192, (k // 8192 + 1 + k % 8192) % 8192
            key = (i,) if i == j else (min(i, j), max(i, j))
            c = 1 + k % 97 if integer else 0.5 + (k % 97) * 0.013
            terms[key] = terms.get(key, 0) + c
            k += 1
        p = getattr(ostrel, name)(terms)
        rng = random.Random(7)
        low = -1 if name.startswith("Ising") else 0
        values = [rng.choice([low, 1]) for _ in range(8192)]
        out["decode list, 10^6 terms, " + name] = best(lambda: p.decode(values), 9)
elif part == "values":
    for name in ("BinaryPoly", "BinaryIntPoly", "IsingPoly", "IsingIntPoly"):
        for size in (n, 2 * n):
            x = ostrel.gen_symbols(getattr(ostrel, name), size)
            p = ostrel.product(x) - 3 * ostrel.product(x[1:]) + 5
            values = [3] * size
            try:
                p.decode(values)
            except OverflowError:
                break  # a build that refuses products of values beyond 32 bits
            out["decode of a product of %d values at 3, %s" % (size, name)] = best(lambda: p.decode(values), 3)
            out["replace_all of it, %d values, %s" % (size, name)] = best(lambda: ostrel.replace_all(p, values), 3)
else:
    for name in ("BinaryPoly", "BinaryIntPoly", "IsingPoly", "IsingIntPoly"):
        for size in (n, 2 * n):
            x = ostrel.gen_symbols(getattr(ostrel, name), size)
            out["product of %d variables, %s" % (size, name)] = best(lambda: ostrel.product(x), 3)
            factors = [-x[i] for i in range(size)]
            out["product of %d terms -x_i, %s" % (size, name)] = best(lambda: ostrel.product(factors), 3)
print(json.dumps(out))
"""

# bench_energy's rows: the name, seconds to three places, the peak RSS and
# the same time in milliseconds to three places (the figure taken here).
ROW = re.compile(r"^(\S.*?)\s+[0-9.]+ s\s+peak RSS.*?\s([0-9.]+) ms$")


def energy_sample(build):
    exe = os.path.join(build, "bench", "bench_energy")
    if not os.path.exists(exe):
        return {}
    done = subprocess.run([exe], capture_output=True, text=True, check=True)
    rows = {}
    for line in done.stdout.splitlines():
        m = ROW.match(line)
        if m:
            rows["C++ " + m.group(1)] = float(m.group(2)) / 1e3
    return rows


def python_sample(build, part, n):
    python = os.path.join(build, "python")
    return module_sample(CHILD, python, python, part, str(n))


def main(argv):
    rounds, quick, builds = 5, False, []
    args = iter(argv)
    for a in args:
        if a == "--rounds":
            rounds = int(next(args))
        elif a == "--quick":
            quick = True
        else:
            builds.append(os.path.abspath(a))
    if quick and rounds == 5:
        rounds = 2
    if not builds:
        sys.exit(__doc__)
    n = 20000 if quick else 40000
    m = 32000 if quick else 64000

    def sample(i):
        b = builds[i]
        return {**energy_sample(b), **python_sample(b, "decode", n), **python_sample(b, "product", n),
                **python_sample(b, "values", m)}

    done = lambda r: print("round %d of %d done" % (r + 1, rounds), file=sys.stderr, flush=True)  # noqa: E731
    # build -> one dict of rows per round
    samples = dict(zip(builds, zip(*rounds_in_turn(len(builds), rounds, sample, done))))
    ref = builds[0]
    names = [name for name in samples[ref][0] if all(name in samples[b][0] for b in builds)]
    head = "%-52s" % "case" + "".join("%12s" % ("best %d" % i) for i in range(len(builds)))
    head += "".join("%12s" % ("ratio %d/0" % i) for i in range(1, len(builds)))
    print("builds:", ", ".join("%d = %s" % (i, b) for i, b in enumerate(builds)))
    print(head)
    for name in names:
        line = "%-52s" % name
        for b in builds:
            line += "%9.3f ms" % (1e3 * min(s[name] for s in samples[b]))
        for b in builds[1:]:
            ratios = [s[name] / t[name] for s, t in zip(samples[b], samples[ref])]
            line += "%12.3f" % statistics.median(ratios)
        print(line)


if __name__ == "__main__":
    main(sys.argv[1:])

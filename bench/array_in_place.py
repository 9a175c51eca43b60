"""Element-wise operators of the array classes through the module, on
10^6 distinct variables of each kind: `a + 1` (its result dropped) against
`a += 1`, on the array and on a view of all of it, and `a * 2` against
`a *= 2`. Each statement runs several times, each time on a fresh copy of
the variables (made before the clock starts), in a process of its own (so
the allocator's history of one measurement does not reach the next); the
best time and the process's peak resident memory are printed. An in-place
operator writes into the elements it has and hands back its own object, so
it should cost no more than the operator that makes a new array.

    PYTHONPATH=build/python /usr/bin/python3 bench/array_in_place.py [repeat]
"""

import os
import resource
import subprocess
import sys
import time

N = 1000
KINDS = ("BinaryPoly", "BinaryIntPoly", "IsingPoly", "IsingIntPoly")
# (the statement that makes a new array, its in-place form, the receiver)
PAIRS = (
    ("r = a + 1\ndel r", "a += 1", "a"),
    ("r = a + 1\ndel r", "a += 1", "a[:, :]"),
    ("r = a * 2\ndel r", "a *= 2", "a"),
)


def measure(kind, receiver, statement, repeat):
    """The best time of `statement` run `repeat` times, each on a fresh copy
    of the variables, and the peak resident memory in MiB (in this
    process)."""
    import ostrel

    variables = ostrel.gen_symbols(getattr(ostrel, kind), N, N)
    code = compile(statement, "<bench>", "exec")
    best = float("inf")
    for _ in range(repeat):
        namespace = {"a": eval(receiver, {"a": variables.copy()})}
        start = time.perf_counter()
        exec(code, namespace)
        best = min(best, time.perf_counter() - start)
        del namespace
    return best, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def measured(kind, receiver, statement, repeat):
    out = subprocess.run([sys.executable, __file__, "--one", kind, receiver, statement, str(repeat)],
                         check=True, capture_output=True, text=True, env=os.environ).stdout.split()
    return float(out[0]), float(out[1])


def main():
    if sys.argv[1:2] == ["--one"]:
        kind, receiver, statement, repeat = sys.argv[2:6]
        print("%.6f %.1f" % measure(kind, receiver, statement, int(repeat)))
        return
    repeat = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    print("%-14s %-8s %-8s %12s %12s %7s %16s" % ("kind", "receiver", "operator", "new (s)", "in place (s)", "ratio",
                                                  "peak MiB (both)"))
    for kind in KINDS:
        for plain, in_place, receiver in PAIRS:
            t_new, m_new = measured(kind, receiver, plain, repeat)
            t_in_place, m_in_place = measured(kind, receiver, in_place, repeat)
            print("%-14s %-8s %-8s %12.4f %12.4f %7.2f %7.0f %8.0f" % (kind, receiver, in_place.split()[1], t_new,
                                                                       t_in_place, t_in_place / t_new, m_new,
                                                                       m_in_place))


if __name__ == "__main__":
    main()

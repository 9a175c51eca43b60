"""Element-wise operators of the array classes through the module, on
10^6 distinct variables of each kind: `a + 1` (its result dropped) against
`a += 1`, on the array and on a view of all of it, and `a *= 2` against
`a * 2`. The two statements of a pair run on the same object in turn, for a
number of rounds; the best time of each is printed, with the peak resident
memory at the end. An in-place operator writes into the elements it has and
hands back its own object, so it should cost no more than the operator that
makes a new array.

    PYTHONPATH=build/python /usr/bin/python3 bench/array_in_place.py [repeat]
"""

import resource
import sys
import time

import ostrel

N = 1000
KINDS = ("BinaryPoly", "BinaryIntPoly", "IsingPoly", "IsingIntPoly")
STATEMENTS = (
    ("a + 1", "a += 1", "a"),
    ("a + 1", "a += 1", "a[:, :]"),
    ("a * 2", "a *= 2", "a"),
)


def best_of_rounds(statements, namespace, repeat):
    """The best time of each statement over `repeat` rounds, each round
    running every statement once in turn (so drift of a shared machine
    affects them alike)."""
    codes = [compile(s, "<bench>", "exec") for s in statements]
    best = [float("inf")] * len(codes)
    for _ in range(repeat):
        for i, code in enumerate(codes):
            start = time.perf_counter()
            exec(code, namespace)
            best[i] = min(best[i], time.perf_counter() - start)
    return best


def main():
    repeat = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    print("%-14s %-8s %14s %14s %8s" % ("kind", "receiver", "new (s)", "in place (s)", "ratio"))
    for kind in KINDS:
        for plain, in_place, receiver in STATEMENTS:
            root = ostrel.gen_symbols(getattr(ostrel, kind), N, N)
            namespace = {"a": eval(receiver, {"a": root})}
            t_new, t_in_place = best_of_rounds(("r = " + plain + "\ndel r", in_place), namespace, repeat)
            print("%-14s %-8s %14.4f %14.4f %8.2f   %s / %s" % (kind, receiver, t_new, t_in_place, t_in_place / t_new,
                                                           plain, in_place))
    print("peak RSS %.1f MiB" % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0))


if __name__ == "__main__":
    main()

"""Arrays of real coefficients against arrays of integer ones, on the same
shapes: BinaryPoly against BinaryIntPoly and IsingPoly against IsingIntPoly.

Three timed cases:

    arith    (q*3.0 + q)*3.0 - q on a 1000 x 1000 array q of variables
             ((q*3 + q)*3 - q on the integer kinds: each kind with its own
             numbers, so that no conversion is timed)
    symbols  gen_symbols(kind, 200, 200)
    einsum   einsum("ij,jk->ik", a, a) of a 400 x 400 array a of variables

Each sample runs in a process of its own (so that the allocator's history of
one measurement does not reach the next), which times its statement a few
times, each on operands made before the clock starts, and reports its best.
The samples are paired: in every round the real kind and its integer
counterpart run back to back, the real one first in even rounds and second
in odd ones, so that a slow spell of the machine lands on both alike. The
table gives the best and the median of the rounds of each kind, the ratio
real/int of the bests and the median of the rounds' ratios.

Then the memory an element takes: a process of its own for each kind makes a
1000 x 1000 array of variables (one term each) and then its product with 3
(one term each, coefficient 3, the variables' array still held), and the
growth of its resident memory (now, from /proc/self/statm, and at its peak,
VmHWM) over each step is divided by the 10^6 elements.

    PYTHONPATH=build/python /usr/bin/python3 bench/array_real_int.py [--quick] [--rounds N] [case ...]

--quick runs 3 rounds instead of 9; the names select cases (arith, symbols,
einsum, memory; all when none is given). The module's threads use every
processor this process may use: `taskset -c 0-3` in front of the command
measures on 4 of them.
"""

import json
import os
import statistics
import subprocess
import sys
import time

PAIRS = (("BinaryPoly", "BinaryIntPoly"), ("IsingPoly", "IsingIntPoly"))

# name -> (what it does, the operands made before the clock starts, the
# statement for the real kinds, the one for the integer kinds, the times
# each process runs it)
CASES = {
    "arith": ("(q*3.0 + q)*3.0 - q, 1000x1000",
              "q = ostrel.gen_symbols(kind, 1000, 1000)",
              "r = (q * 3.0 + q) * 3.0 - q",
              "r = (q * 3 + q) * 3 - q", 3),
    "symbols": ("gen_symbols(kind, 200, 200)",
                "",
                "r = ostrel.gen_symbols(kind, 200, 200)",
                "r = ostrel.gen_symbols(kind, 200, 200)", 20),
    "einsum": ("einsum ij,jk->ik, 400x400",
               "a = ostrel.gen_symbols(kind, 400, 400)",
               "r = ostrel.einsum('ij,jk->ik', a, a)",
               "r = ostrel.einsum('ij,jk->ik', a, a)", 3),
}
MEMORY_N = 1000


def is_int_kind(kind):
    return "Int" in kind


# ---------------------------------------------------------------------------
# In the child process.

def time_case(name, kind):
    """The best time, over the case's repeats in this process, of its statement
    for `kind`; the result of each run is dropped after the clock stops."""
    import ostrel

    _, setup, real, integer, repeat = CASES[name]
    statement = compile(integer if is_int_kind(kind) else real, "<bench>", "exec")
    best = float("inf")
    for _ in range(repeat):
        namespace = {"ostrel": ostrel, "kind": getattr(ostrel, kind)}
        exec(setup, namespace)
        start = time.perf_counter()
        exec(statement, namespace)
        best = min(best, time.perf_counter() - start)
        del namespace
    return best


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def peak_bytes():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return float("nan")


def reset_peak():
    """Sets the peak resident memory to the current one (where the kernel lets
    this process do so)."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def measure_memory(kind):
    """Bytes an element adds to the process's resident memory, now and at its
    peak: for the array of variables, and for its product with 3 made while
    the variables are held."""
    import ostrel

    k = getattr(ostrel, kind)
    three = 3 if is_int_kind(kind) else 3.0
    # Everything the first use of the kind brings in (code pages, the
    # module's threads, the allocator's first arenas) is in before the
    # baseline is read.
    warm = ostrel.gen_symbols(k, 100, 100)
    warm = warm * three
    del warm
    count = MEMORY_N * MEMORY_N
    reset_peak()
    rss0, peak0 = resident_bytes(), peak_bytes()
    q = ostrel.gen_symbols(k, MEMORY_N, MEMORY_N)
    rss1, peak1 = resident_bytes(), peak_bytes()
    reset_peak()
    peak1b = peak_bytes()
    r = q * three
    rss2, peak2 = resident_bytes(), peak_bytes()
    assert r.shape == (MEMORY_N, MEMORY_N)
    return {"symbols_now": (rss1 - rss0) / count, "symbols_peak": (peak1 - peak0) / count,
            "times3_now": (rss2 - rss1) / count, "times3_peak": (peak2 - peak1b) / count}


# ---------------------------------------------------------------------------
# In the parent.

def child(*args):
    out = subprocess.run([sys.executable, __file__, "--one"] + list(args), check=True, stdout=subprocess.PIPE,
                         text=True, env=os.environ).stdout
    return json.loads(out.strip().splitlines()[-1])


def run_timed(name, real, integer, rounds):
    """Times of the real kind and of the integer kind, one a round, paired."""
    times = {real: [], integer: []}
    for r in range(rounds):
        order = (real, integer) if r % 2 == 0 else (integer, real)
        for kind in order:
            times[kind].append(child("time", name, kind))
    return times[real], times[integer]


def main():
    args = sys.argv[1:]
    if args[:1] == ["--one"]:
        if args[1] == "time":
            print(json.dumps(time_case(args[2], args[3])))
        else:
            print(json.dumps(measure_memory(args[2])))
        return 0
    rounds = 9
    if "--quick" in args:
        rounds = 3
        args.remove("--quick")
    if "--rounds" in args:
        i = args.index("--rounds")
        rounds = int(args[i + 1])
        del args[i:i + 2]
    names = args or list(CASES) + ["memory"]
    for name in names:
        if name not in CASES and name != "memory":
            sys.exit("unknown case %r (cases: %s, memory)" % (name, ", ".join(CASES)))
    # The module must import before any child is started.
    subprocess.run([sys.executable, "-c", "import ostrel"], check=True, env=os.environ)

    start = time.perf_counter()
    print("Real against integer arrays: %d rounds, %d processors, each sample its own process (best of its repeats)"
          % (rounds, len(os.sched_getaffinity(0))))
    timed = [n for n in names if n in CASES]
    if timed:
        header = "%-32s %-26s %10s %10s %10s %10s %9s %9s" % ("case", "real / int", "real best", "real med",
                                                               "int best", "int med", "best r/i", "med r/i")
        units = "%-32s %-26s %10s %10s %10s %10s %9s %9s" % ("", "", "ms", "ms", "ms", "ms", "", "pairs")
        print(header)
        print(units)
        print("-" * len(header))
        for name in timed:
            for real, integer in PAIRS:
                t_real, t_int = run_timed(name, real, integer, rounds)
                paired = statistics.median(a / b for a, b in zip(t_real, t_int))
                print("%-32s %-26s %10.3f %10.3f %10.3f %10.3f %9.3f %9.3f"
                      % (CASES[name][0], real + " / " + integer, 1e3 * min(t_real), 1e3 * statistics.median(t_real),
                         1e3 * min(t_int), 1e3 * statistics.median(t_int), min(t_real) / min(t_int), paired),
                      flush=True)
    if "memory" in names:
        print()
        print("Resident bytes an element adds, %dx%d one-term elements (a process of its own for each kind)"
              % (MEMORY_N, MEMORY_N))
        header = "%-16s %14s %14s %14s %14s" % ("kind", "symbols now", "symbols peak", "q*3 now", "q*3 peak")
        print(header)
        print("-" * len(header))
        for pair in PAIRS:
            for kind in pair:
                m = child("memory", kind)
                print("%-16s %14.1f %14.1f %14.1f %14.1f" % (kind, m["symbols_now"], m["symbols_peak"],
                                                             m["times3_now"], m["times3_peak"]), flush=True)
    print()
    print("total %.1f s" % (time.perf_counter() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main())

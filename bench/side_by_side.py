"""What the Python benchmarks that compare builds of the module share: a
sample is a child interpreter that imports one build's module and prints its
times as one JSON line; every round runs each build's sample in turn, the
order reversed in every other round, so that a slow spell of the machine
lands on all builds alike."""

import json
import os
import subprocess
import sys


def module_sample(code, module_dir, *args):
    """Runs `code` in a child interpreter that imports the module from
    `module_dir` (given the arguments `args`) and returns the JSON object on
    the last line it prints."""
    done = subprocess.run([sys.executable, "-c", code, *args], capture_output=True, text=True,
                          env={**os.environ, "PYTHONPATH": module_dir}, check=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def rounds_in_turn(count, rounds, sample, done=None):
    """`rounds` rounds of sample(i) for the builds i = 0 .. count - 1, in turn:
    a list of rounds, each the list of the builds' samples. `done(r)`, if
    given, is called after round r."""
    out = []
    for r in range(rounds):
        got = [None] * count
        for i in (range(count) if r % 2 == 0 else reversed(range(count))):
            got[i] = sample(i)
        out.append(got)
        if done:
            done(r)
    return out


def best_of(rounds):
    """Each build's least value of each case over the rounds (values compare
    as numbers, or as lists by their first item)."""
    best = [dict() for _ in rounds[0]]
    for got in rounds:
        for i, cases in enumerate(got):
            for case, value in cases.items():
                best[i][case] = min(best[i][case], value) if case in best[i] else value
    return best


def print_table(dirs, best, scale, unit, width=44, name_width=16):
    """One row a case, one column a build: each build's best of the case
    (the first item of a [time, refused] pair) times `scale` in `unit`, its
    ratio to the first build's, and how many rows it refused where any."""
    print(f"{'case':{name_width}}" + "".join(f"{d[-(width - 4):]:>{width}}" for d in dirs))
    names = []
    for cases in best:
        names += [name for name in cases if name not in names]
    for name in names:
        cells = []
        for i in range(len(dirs)):
            if name not in best[i]:
                cells.append("-")
                continue
            t, refused = best[i][name]
            ratio = f" ({t / best[0][name][0]:5.2f}x)" if name in best[0] else ""
            cells.append(f"{t * scale:8.1f} {unit}{ratio}{f', {refused} refused' if refused else ''}")
        print(f"{name:{name_width}}" + "".join(f"{c:>{width}}" for c in cells))

"""A large power interrupted by SIGINT at random moments, again and again in
one process, then run to its end: each child runs on four processors under
a 3 GB address-space cap, as a small machine would, and must neither abort
nor crash (a clean-up that freed what it did not own, or left what it did,
shows up as glibc's "double free or corruption" in a later run, or as a
MemoryError)."""
import concurrent.futures
import os
import subprocess
import sys
import textwrap

import pytest

import ostrel

CHILD = textwrap.dedent("""
    import os, random, resource, signal, sys, threading, time
    resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
    import ostrel
    kind, attempts, seed = getattr(ostrel, sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    random.seed(seed)
    x = ostrel.gen_symbols(kind, 64)
    s = ostrel.sum_poly(x[:50])
    started = time.monotonic()
    terms = (s ** 5).count()
    took = time.monotonic() - started
    for attempt in range(attempts):
        timer = threading.Timer(random.uniform(0.0, took), os.kill, (os.getpid(), signal.SIGINT))
        try:
            try:
                timer.start()
                p = s ** 5
                timer.cancel()
                timer.join()
                del p
                outcome = "FINISHED"
            except KeyboardInterrupt:
                outcome = "CAUGHT"
            except MemoryError:
                outcome = "MEMORY"  # the machine's memory, shared with other work, ran short
            timer.join()
        except KeyboardInterrupt:
            outcome = "LATE"  # the signal came once the power was done
        print(outcome, flush=True)
    print("DONE", (s ** 5).count() == terms, flush=True)
""")

KINDS = ["BinaryPoly", "BinaryIntPoly", "IsingPoly"]
CHILDREN = 2   # per kind
ATTEMPTS = 6
AT_ONCE = 3    # children running at once, each on four processors of its own where there are enough (a child
               # takes up to 2.5 GB)


def run_child(k, c, cpus):
    kind = KINDS[k]
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    child = subprocess.Popen([sys.executable, "-c", CHILD, kind, str(ATTEMPTS), str(k * 100 + c)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
                             preexec_fn=lambda: os.sched_setaffinity(0, cpus))
    try:
        out, err = child.communicate(timeout=600)
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
    return kind, child.returncode, out, err


def run_children():
    usable = sorted(os.sched_getaffinity(0))
    slots = [usable[i:i + 4] for i in range(0, len(usable) - 3, 4)] or [usable]
    with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
        futures = [pool.submit(run_child, k, c, slots[(k * CHILDREN + c) % min(AT_ONCE, len(slots))])
                   for k in range(len(KINDS)) for c in range(CHILDREN)]
        return [f.result() for f in futures]


# The sanitizers need far more address space than the cap leaves.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="a capped address space and the sanitizers")
def test_a_power_interrupted_at_random_moments_runs_again_without_a_crash():
    results = run_children()
    for kind, returncode, out, err in results:
        assert returncode == 0, "%s: status %s\n%s\n%s" % (kind, returncode, out, err[-3000:])
        lines = out.split()
        assert lines[-2:] == ["DONE", "True"], (kind, out)
    outcomes = [line for _, _, out, _ in results for line in out.splitlines()[:-1]]
    assert "CAUGHT" in outcomes  # the signals did interrupt the powers

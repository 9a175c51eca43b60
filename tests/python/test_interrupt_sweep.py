"""Every interrupt check and every memory check of the long operations made
to fail in turn (interrupt_sweep_cases.py): after each failure the operands
are whole and the operation run again gives its result, and the children
that ran the sweeps end cleanly (in the sanitizer build: nothing reported,
leaks included).

Needs a module built with OSTREL_FAULT_INJECTION (./scripts/sanitize.sh
builds one); skipped otherwise. The sweeps run in child processes, several
at once. OSTREL_SWEEP_CASES (a comma-separated list of case names, or of
words they contain) runs only some of them; OSTREL_SWEEP_REPORT names a file
that gets the JSON line of every sweep, with the seconds its child took."""
import concurrent.futures
import json
import os
import subprocess
import sys
import time

import pytest

import ostrel

pytestmark = pytest.mark.skipif(not hasattr(ostrel, "_testing"),
                                reason="the module was built without OSTREL_FAULT_INJECTION")

HERE = os.path.dirname(os.path.abspath(__file__))
CHILD = os.path.join(HERE, "interrupt_sweep_cases.py")
FAULTS = ["interrupt", "memory"]
TIMEOUT = 3600


def chosen_cases():
    from interrupt_sweep_cases import CASES
    wanted = [w.strip() for w in os.environ.get("OSTREL_SWEEP_CASES", "").split(",") if w.strip()]
    return [name for name in CASES if not wanted or any(w == name or w in name for w in wanted)]


CHOSEN = chosen_cases() if hasattr(ostrel, "_testing") else []


def sweep_in_child(name, fault):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(ostrel.__file__), HERE]))
    start = time.monotonic()
    try:
        child = subprocess.run([sys.executable, CHILD, name, fault], capture_output=True, text=True, env=env,
                               timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        # One sweep that never ends fails alone; the others still report.
        return None, None, "the sweep did not end within %d s" % TIMEOUT
    lines = child.stdout.strip().splitlines()
    report = json.loads(lines[-1]) if child.returncode == 0 and lines else None
    if report is not None:
        report["seconds"] = round(time.monotonic() - start)
    return child.returncode, report, child.stderr


@pytest.fixture(scope="module")
def sweeps():
    """Every chosen sweep, a few children at a time (each child uses several
    threads)."""
    at_once = max(2, (os.cpu_count() or 4) // 4)
    with concurrent.futures.ThreadPoolExecutor(at_once) as pool:
        # The sweeps of the largest operands first, so that the rest run beside
        # them: a check of a difference of 2^20 terms takes ten seconds there.
        order = sorted(CHOSEN, key=lambda n: "2^20" not in n)
        futures = {(n, f): pool.submit(sweep_in_child, n, f) for n in order for f in FAULTS}
        done = {key: future.result() for key, future in futures.items()}
    if os.environ.get("OSTREL_SWEEP_REPORT"):
        with open(os.environ["OSTREL_SWEEP_REPORT"], "w") as out:
            for key, (_, report, _) in done.items():
                out.write(json.dumps(report or {"case": key[0], "fault": key[1], "problem": "the child failed"}) + "\n")
    return done


@pytest.mark.parametrize("fault", FAULTS)
@pytest.mark.parametrize("name", CHOSEN)
def test_a_fault_at_any_check_leaves_memory_sound(sweeps, name, fault):
    returncode, report, stderr = sweeps[(name, fault)]
    assert returncode == 0, stderr[-6000:]
    assert "Sanitizer" not in stderr and "runtime error" not in stderr, stderr[-6000:]
    assert report["problem"] is None, report

"""Ctrl-C during long native work and waits, in child processes: the work
stops with an error that is both a KeyboardInterrupt and a RuntimeError;
under a SIGINT handler of the program's own (SIG_IGN, or a function) the
module leaves the handler in place, the work goes on unless that handler
raises, and then it stops with the handler's error. An iterable without end
ends with MemoryError before memory runs out. How fast the work stops is
measured by bench/interrupt_latency.py."""

import os
import subprocess
import sys
import textwrap

import pytest

import ostrel

from interrupt_support import CAUGHT_BOTH_WAYS, interrupt_twice, interrupt_under

TOKEN = "interrupt-token"

# Each runs for seconds on this machine, far past the signal.
LONG_WORK = {
    "text of a polynomial": ("p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 300)) ** 3", "str(p)"),
    "reduction to degree two": ("p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 300)) ** 3",
                                "ostrel.BinaryQuadraticModel(p).logical_model_poly"),
    "spin reduction to degree two": ("p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.IsingPoly, 260)) ** 3",
                                     "ostrel.IsingQuadraticModel(p).logical_model_poly"),
    "power of spins": ("p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.IsingPoly, 120))", "p ** 4"),
    "array elements": ("a = ostrel.gen_symbols(ostrel.BinaryPoly, 2000, 2000)", "(a * 2 + 1) * a"),
    "endless iterable": ("import itertools", "ostrel.sum_poly(itertools.count(), lambda i: 1)"),
}


@pytest.mark.parametrize("name", list(LONG_WORK))
def test_ctrl_c_stops_long_work(name):
    setup, call = LONG_WORK[name]
    outcomes, _, rest = interrupt_twice(setup, call)
    assert outcomes == CAUGHT_BOTH_WAYS
    assert rest == ["HANDLER True", "RESTORED"]


MEMORY_CHILD = """
import itertools, resource
import ostrel
def size():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmSize:"))
cap = size() + (384 << 20)
resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
try:
    {call}
    print("FINISHED")
except MemoryError as e:
    print("MemoryError", e)
"""


@pytest.mark.parametrize("call, what", [
    ("ostrel.sum_poly(itertools.count(), lambda i: 1)", "elements of an iterable"),
    ("ostrel.BinaryPolyArray(itertools.repeat(1.0))", "elements"),
    ("ostrel.IsingPolyArray([itertools.repeat(1), [2]])", "elements"),
])
def test_an_endless_iterable_ends_with_memory_error(call, what):
    """In a process of its own, with 384 MB of address space to spare."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    out = subprocess.run([sys.executable, "-c", MEMORY_CHILD.format(call=call)], capture_output=True, text=True,
                         env=env, timeout=300)
    assert out.returncode == 0, out.stderr
    line = out.stdout.strip()
    assert line.startswith("MemoryError a sequence of " if "iterable" in what else "MemoryError an array of "), line
    assert what + " needs " in line and " is available" in line, line


@pytest.mark.parametrize("handler, outcome", [
    ("ignored", ["FINISHED", "KEPT True"]),
    ("quiet", ["HANDLED", "FINISHED", "KEPT True"]),
    ("raising", ["RAISED ValueError the program said stop", "KEPT True"]),
])
def test_a_handler_of_the_programs_own_is_left_alone_during_work(handler, outcome):
    setup = "p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 130)) ** 3"
    assert interrupt_under(handler, setup, "str(p)") == outcome


@pytest.mark.parametrize("handler, outcome", [
    ("ignored", ["FINISHED", "KEPT True"]),
    ("quiet", ["HANDLED", "FINISHED", "KEPT True"]),
    ("raising", ["RAISED ValueError the program said stop", "KEPT True"]),
])
def test_a_handler_of_the_programs_own_is_left_alone_during_a_wait(engine, handler, outcome):
    engine.reset()
    engine.script({"path": "solve", "delay": 1.5})
    setup = "client = ostrel.client.QuorvelClient(sys.argv[2], sys.argv[1])"
    busy = lambda: len(engine.requests("/solve")) >= 1  # noqa: E731
    assert interrupt_under(handler, setup, "client.solve(ostrel.BinaryPoly((0, 1.0)))", (engine.url, TOKEN),
                           busy) == outcome

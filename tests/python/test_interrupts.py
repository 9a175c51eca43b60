"""Ctrl-C during long native work and waits, in child processes: the work
stops with an error that is both a KeyboardInterrupt and a RuntimeError;
under a SIGINT handler of the program's own (SIG_IGN, or a function) the
module leaves the handler in place, the work goes on unless that handler
raises, and then it stops with the handler's error. An iterable without end
ends with MemoryError before memory runs out, and a text short of memory is
a MemoryError, never cut short. Split work of a process pinned
to fewer processors runs on that many threads, where the process may run.
Einstein sums and the reading of a service's large answer stop promptly at
any stage, pinned to one processor and on all. How fast the work stops is
measured by bench/interrupt_latency.py."""

import os
import subprocess
import sys
import textwrap

import pytest

import ostrel

from interrupt_support import (CAUGHT_BOTH_WAYS, PIN_TO_ONE, PROGRESS_PROBE, PROMPTLY, AnswerServer, interrupt_twice,
                               interrupt_under, progress_of, waiting_on_a_service)

TOKEN = "interrupt-token"

# A setup line that pins the child to two of the processors it may use, after
# the module was imported (as a program calling os.sched_setaffinity would).
PIN_TO_TWO = "os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])\n"

# A model whose objective holds every pair of n variables.
DENSE_MODEL = "m = ostrel.BinaryQuadraticModel(ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, %d)) ** 2)"

# Each runs for seconds on this machine, far past the signal.
LONG_WORK = {
    "text of a polynomial": ("p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 300)) ** 3", "str(p)"),
    "reduction to degree two": ("p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 300)) ** 3",
                                "ostrel.BinaryQuadraticModel(p).logical_model_poly"),
    "spin reduction to degree two": ("p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.IsingPoly, 260)) ** 3",
                                     "ostrel.IsingQuadraticModel(p).logical_model_poly"),
    "power of spins": ("p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.IsingPoly, 120))", "p ** 4"),
    "power on two processors": (PIN_TO_TWO + "p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 130))",
                                "p ** 4"),
    "list of an array's elements": ("a = ostrel.gen_symbols(ostrel.BinaryPoly, 2000, 2000)", "a.tolist()"),
    "list of a view's elements": ("a = ostrel.gen_symbols(ostrel.IsingPoly, 2000, 2000)", "a.T.tolist()"),
    "dict of a polynomial's terms": ("p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryIntPoly, 3000)) ** 2",
                                     "p.asdict()"),
    "array elements": ("a = ostrel.gen_symbols(ostrel.BinaryPoly, 2000, 2000)", "(a * 2 + 1) * a"),
    "endless iterable": ("import itertools", "ostrel.sum_poly(itertools.count(), lambda i: 1)"),
}


@pytest.mark.parametrize("name", list(LONG_WORK))
def test_ctrl_c_stops_long_work(name):
    setup, call = LONG_WORK[name]
    outcomes, _, rest = interrupt_twice(setup, call)
    assert outcomes == CAUGHT_BOTH_WAYS
    assert rest == ["HANDLER True", "RESTORED"]


# Operands of few variables: grid(rows, columns, elements) lays `elements`
# out in turn along the rows and columns, so that the sums below are long
# (65535 combinations for each output element) and their results small.
GRID = """
def grid(rows, columns, elements):
    return ostrel.{kind}PolyArray([[elements[(i + j) % len(elements)] for j in range(columns)] for i in range(rows)])
x = ostrel.gen_symbols(ostrel.{kind}Poly, {variables})
"""
CUBES = "[x[n] * x[(n + 1) % 4] * x[(n + 2) % 4] for n in range(4)]"
FULL = "[ostrel.product([1 + v for v in x])]"  # every monomial of x, 128 terms

# (kind, variables, setup, call): each runs for minutes.
EINSUM_WORK = {
    "products of single terms": (
        "Binary", 4, "a, b, c = grid(300, 255, x), grid(255, 257, x), grid(257, 300, %s)" % CUBES,
        "ostrel.einsum('ij,jk,kl->il', a, b, c)"),
    "products of four integer spins": (
        "IsingInt", 4, "a, b, c, d = grid(300, 15, x), grid(15, 17, x), grid(17, 257, x), grid(257, 300, %s)" % CUBES,
        "ostrel.sum_poly('ij,jk,kl,lm->im', a, b, c, d)"),
    "products of polynomials": (
        "Binary", 7, "a, b, c = grid(8, 255, %s), grid(255, 257, %s), grid(257, 8, %s)" % (FULL, FULL, FULL),
        "ostrel.einsum('ij,jk,kl->il', a, b, c)"),
    "one integer polynomial": (
        "BinaryInt", 7, "a, b, c = grid(2, 255, %s), grid(255, 257, %s), grid(257, 2, %s)" % (FULL, FULL, FULL),
        "ostrel.einsum('ij,jk,kl->', a, b, c)"),
}


@pytest.mark.parametrize("delay", [0.3, 1.5], ids=["early", "late"])
@pytest.mark.parametrize("pin", ["", PIN_TO_ONE], ids=["all processors", "one processor"])
@pytest.mark.parametrize("name", list(EINSUM_WORK))
def test_ctrl_c_stops_an_einstein_sum_promptly(name, pin, delay):
    kind, variables, setup, call = EINSUM_WORK[name]
    operands = GRID.format(kind=kind, variables=variables)
    outcomes, slowest, rest = interrupt_twice(pin + operands + setup, call, delay=delay)
    assert outcomes == CAUGHT_BOTH_WAYS
    assert slowest < PROMPTLY
    assert rest == ["HANDLER True", "RESTORED"]


# big: the product of (1 + x_i) over 22 variables, 2^22 terms, nearly all of
# degree three or more (every key owns its list of indices); shared: a copy of
# it that shares its terms until one of the two changes. Each operation below
# takes from half a second to seconds here, most of it copying or building
# millions of terms.
HUGE = """
x = ostrel.gen_symbols(ostrel.BinaryPoly, 24)
big = ostrel.product([1 + v for v in x[:22]])
shared = ostrel.BinaryPoly(big)
"""
HUGE_WORK = {
    "times a variable": "big * x[22]",
    "times two terms": "big * (x[22] + x[0])",
    "times four terms": "big * (x[22] + x[23] + x[0] + 1)",
    "times a number": "big * 2.5",
    "a number times": "2.5 * big",
    "over a number": "big / 2",
    "plus a number": "big + 1.5",
    "minus a number": "big - 1.5",
    "negated": "-big",
    "shared += number": "shared += 1.5",
    "shared *= number": "shared *= 2.5",
    "shared += variable": "shared += x[23]",
    "/= number": "big /= 2",
    "*= variable": "big *= x[22]",
}


@pytest.mark.parametrize("pin", ["", PIN_TO_ONE], ids=["all processors", "one processor"])
@pytest.mark.parametrize("name", list(HUGE_WORK))
def test_ctrl_c_stops_an_operation_on_a_huge_polynomial_promptly(name, pin):
    """The copies the operators make (of the operand, or of terms shared with
    another polynomial), the products with small polynomials and the indexes
    made for terms added out of order stop with the module's error, and an
    interrupted in-place operator leaves its polynomial as it was: the second
    attempt works on the same terms."""
    outcomes, slowest, rest = interrupt_twice(pin + HUGE, HUGE_WORK[name], delay=0.1,
                                              after='print("UNCHANGED", big == shared)')
    assert outcomes == CAUGHT_BOTH_WAYS
    assert slowest < PROMPTLY
    assert rest == ["UNCHANGED True", "HANDLER True", "RESTORED"]


@pytest.fixture(scope="module")
def answers():
    """A server that answers every solve with all 2^20 assignments of 20
    variables (49 MB of JSON)."""
    server = AnswerServer(20)
    yield server
    server.close()


# A solve of a model of 20 variables, by the client itself or by a fresh
# Solver (whose stored results then tell how far it has got: the client's
# answer is stored once it has been read and decoded, the logical solutions
# once they have been converted, merged and sorted), with the probe of
# PROGRESS_PROBE answering with what the solver has stored.
ANSWER_SETUP = """
client = ostrel.client.QuorvelClient(sys.argv[2], sys.argv[1])
solver = None
p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 20)) ** 2
""" + PROGRESS_PROBE % "solver is not None and solver.client_result is not None, " \
                      "solver is not None and solver.logical_result is not None"
SOLVE = "solver = ostrel.Solver(client); solver.solve(p)"


def answered(child, lines):
    """The wait for the answer is over: the client reads and decodes it."""
    return not waiting_on_a_service(child)


def stored(which):
    """The solver has stored its client's answer (which = 0) or its logical
    solutions (1)."""
    return lambda child, lines: progress_of(child, lines).split()[which] == "True"


@pytest.mark.parametrize("call, reached", [
    ("client.solve(p)", None),
    ("client.solve(p)", answered),
    (SOLVE, None),
    (SOLVE, stored(0)),
    (SOLVE, stored(1)),
], ids=["client reading", "client decoding", "solver reading", "solver converting", "solver sorting"])
@pytest.mark.parametrize("pin", ["", PIN_TO_ONE], ids=["all processors", "one processor"])
def test_ctrl_c_stops_reading_a_large_answer_promptly(answers, pin, call, reached):
    """SIGINT once the whole answer has been sent, and later at stages the
    work itself tells: once the wait for the answer is over (the parse of the
    JSON text and the decoding of its solutions), once the solver has stored
    the client's answer (its checks, the conversion to logical solutions and
    their merging and sorting), and once it has stored those (the conversion
    to the solver's solutions, their merging, filtering and sorting)."""
    sent = answers.answers()
    outcomes, slowest, rest = interrupt_twice(pin + ANSWER_SETUP, call, (answers.url, TOKEN),
                                              busy=lambda attempt: answers.answers() >= sent + attempt,
                                              reached=reached)
    assert outcomes == CAUGHT_BOTH_WAYS
    assert slowest < PROMPTLY
    assert rest == ["HANDLER True", "RESTORED"]


@pytest.fixture(scope="module")
def dense_files(tmp_path_factory):
    """An LP and a QPLIB file of a model of 3000 variables and every pair of
    them (each takes seconds to read)."""
    d = tmp_path_factory.mktemp("dense")
    model = ostrel.BinaryQuadraticModel(ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 3000)) ** 2)
    files = {"load_lp": str(d / "m.lp"), "load_qplib": str(d / "m.qplib")}
    ostrel.save_lp(model, files["load_lp"])
    ostrel.save_qplib(model, files["load_qplib"])
    return files


@pytest.mark.parametrize("load", ["load_lp", "load_qplib"])
def test_ctrl_c_stops_reading_a_model_file(dense_files, load):
    outcomes, _, rest = interrupt_twice("", "ostrel.%s(sys.argv[1])" % load, (dense_files[load],))
    assert outcomes == CAUGHT_BOTH_WAYS
    assert rest == ["HANDLER True", "RESTORED"]


@pytest.mark.parametrize("save", ["save_lp", "save_qplib"])
@pytest.mark.parametrize("old", [None, "the file as it was\n"])
def test_ctrl_c_while_writing_a_model_file_leaves_the_file_as_it_was(tmp_path, save, old):
    """No file appears where there was none, an old one keeps its text, and
    nothing else is left in the directory."""
    path = tmp_path / "model.txt"
    if old is not None:
        path.write_text(old)
    setup = DENSE_MODEL % 3000 + "\nm.logical_poly"
    outcomes, _, _ = interrupt_twice(setup, "ostrel.%s(m, sys.argv[1])" % save, (str(path),))
    assert outcomes == CAUGHT_BOTH_WAYS
    assert os.listdir(tmp_path) == ([] if old is None else ["model.txt"])
    if old is not None:
        assert path.read_text() == old


THREADS_CHILD = """
import os
import ostrel
def cpu_ticks():
    \"\"\"Processor time so far of each thread of this process.\"\"\"
    ticks = dict()
    for t in os.listdir("/proc/self/task"):
        with open("/proc/self/task/%s/stat" % t) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks[t] = int(fields[11]) + int(fields[12])
    return ticks
def allowed(t):
    with open("/proc/self/task/%s/status" % t) as f:
        return next(line.split(":")[1].strip() for line in f if line.startswith("Cpus_allowed_list"))
p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 60))
if {workers_first}:
    p ** 3  # starts the workers while every processor may be used
{pin}
before = cpu_ticks()
q = p ** 4
busy = [t for t, n in cpu_ticks().items() if n > before.get(t, 0)]
on_mask = sorted(set(allowed(t) for t in busy)) == [allowed("%d" % os.getpid())]
print(len(os.listdir("/proc/self/task")), len(busy), on_mask)
"""


@pytest.mark.parametrize("workers_first", [False, True])
def test_split_work_pinned_to_two_processors_runs_on_two_threads_there(workers_first):
    """Pinned before the first split work, the process starts one worker;
    pinned later, the workers already started on every processor take no more
    than one thread's share, and the threads that work run where the process
    may run."""
    if len(os.sched_getaffinity(0)) < 4:
        pytest.skip("needs four processors")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    script = THREADS_CHILD.format(workers_first=workers_first, pin=PIN_TO_TWO)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=300)
    assert out.returncode == 0, out.stderr
    threads, busy, on_mask = out.stdout.split()
    if not workers_first:
        assert int(threads) == 2
    assert int(busy) <= 2 and on_mask == "True"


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


# Each text tried under address-space caps from 1 to 19 MB above the
# process's size, and 128 MB, as str() and as repr(): the whole text or
# MemoryError, never one cut short (a text of 5 or 6 million characters,
# whose string grows through the caps).
TEXT_UNDER_CAPS_CHILD = """
import resource
import ostrel
def size():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmSize:"))
x = ostrel.gen_symbols(ostrel.{kind}, 17)
p = ostrel.product([1 + x[i] for i in range(17)])
obj = {obj}
whole = len(str(obj))
for margin in list(range(1, 21, 2)) + [128]:
    for text in (str, repr):
        resource.setrlimit(resource.RLIMIT_AS, (size() + (margin << 20), resource.RLIM_INFINITY))
        try:
            n = len(text(obj))
            outcome = "whole" if n == whole else "cut at %d of %d characters" % (n, whole)
        except MemoryError:
            outcome = "MemoryError"
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        print(text.__name__, margin, "MB:", outcome, flush=True)
"""


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizer reserves address space")
@pytest.mark.parametrize("kind, obj", [
    ("BinaryPoly", "p"),
    ("IsingIntPoly", "p"),
    ("BinaryPoly", "ostrel.BinaryPolyArray([p, p])[1:]"),
    ("BinaryPoly", "ostrel.constraint.penalty(p, le=3)"),
    ("IsingPoly", "ostrel.constraint.equal_to(x[0] + x[1], 0) + 0 * ostrel.constraint.penalty(p)"),
    ("BinaryPoly", "ostrel.BinaryMatrix(1400)"),
    ("BinaryPoly", "ostrel.IsingIntMatrix(1400)"),
], ids=["polynomial", "integer spin polynomial", "array view", "constraint", "constraint list", "matrix",
        "integer matrix"])
def test_a_text_is_whole_or_a_memory_error(kind, obj):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    out = subprocess.run([sys.executable, "-c", TEXT_UNDER_CAPS_CHILD.format(kind=kind, obj=obj)],
                         capture_output=True, text=True, env=env, timeout=600)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert len(lines) == 22, out.stdout
    cut = [line for line in lines if not line.endswith((": whole", ": MemoryError"))]
    assert not cut, cut
    # The largest caps leave room for the whole text.
    assert lines[-1].endswith(": whole"), lines


@pytest.mark.parametrize("handler, outcome", [
    ("ignored", ["FINISHED", "KEPT True"]),
    ("quiet", ["HANDLED", "FINISHED", "KEPT True"]),
    ("raising", ["RAISED ValueError the program said stop", "KEPT True"]),
])
def test_a_handler_of_the_programs_own_is_left_alone_during_work(handler, outcome):
    # Printing 845,000 terms takes most of a second, well past the signal's
    # 0.3 s (130 variables took about 0.3 s and could finish first).
    setup = "p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 170)) ** 3"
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

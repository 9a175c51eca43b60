"""How soon Ctrl-C ends long work: each computation runs in a child process,
receives SIGINT after a few delays (so that the signal lands in different
stages of the work) and the time from the signal to the child's report of
ostrel.KeyboardInterruptError is printed. A child that finishes before the
signal is reported as such (the work was too small for this machine); one that
goes on past the limit is reported as not interrupted and killed; a plain
KeyboardInterrupt (Python's own, raised once the native work had returned) is
reported with its latency as a fault. The child keeps what the work returns,
so that the time Python takes to free a finished result is not counted. Every
child runs under an address-space cap, so that work which grows without end
stops. The services are loopback servers: one of this process that never
answers, and the answer stand-in (its own process) that answers every solve
with all 2^20 assignments of 20 variables.

    PYTHONPATH=build/python /usr/bin/python3 bench/interrupt_latency.py [name ...]

The names select cases (all when none is given); --list prints them,
--delays 0.5,2 chooses the delays in seconds, and --cpus 4 pins every child
to 4 of the processors this process may use, right after it has imported the
module (os.sched_setaffinity, as a program would; `taskset -c 0-3` in front
of the command pins them from the start instead).
"""

import ast
import os
import resource
import shutil
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

STANDINS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "standins", "common")
sys.path.insert(0, STANDINS)

from process import StandinProcess  # noqa: E402

LIMIT_SECONDS = 60.0
ADDRESS_SPACE = 10 << 30
DELAYS = (0.2, 0.7, 1.5)

# A model of n variables whose objective holds every pair of them, its
# logical form made (the writers write that form).
DENSE_MODEL = ("m = ostrel.BinaryQuadraticModel(ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, %d)) ** 2)\n"
               "m.logical_poly")

# A QPLIB file of 5 million variables without terms, named by their numbers:
# the dict of names is most of the work.
MANY_NAMES = "names\nLBN\nminimize\n5000000\n0\n0\n0\n1e20\n0\n0\n0\n0\n0\n0\n"


def grid(kind, variables):
    """A setup making x, `variables` variables of the kind, and grid(rows,
    columns, elements), an array of the kind holding `elements` in turn along
    its rows and columns: long Einstein sums with small results."""
    return ("x = ostrel.gen_symbols(ostrel.%sPoly, %d)\n"
            "def grid(rows, columns, elements):\n"
            "    return ostrel.%sPolyArray([[elements[(i + j) %% len(elements)] for j in range(columns)]\n"
            "                               for i in range(rows)])\n" % (kind, variables, kind))


# A solve of 20 variables whose answer (from answer_server, sys.argv[4])
# holds all 2^20 assignments: 49 MB of JSON.
ANSWER_SOLVE = ("client = ostrel.client.QuorvelClient(url=sys.argv[4], token='t')\n"
                "solver = ostrel.Solver(client)\n"
                "p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 20)) ** 2")

# big: the product of (1 + x_i) for 22 variables, 2^22 terms (all but 254
# of them of degree three or more), and x, 24 variables; few: a polynomial of
# four terms. SHARED adds a copy of big that shares its terms until one of
# the two changes (copy-on-write).
BIG = ("x = ostrel.gen_symbols(ostrel.BinaryPoly, 24)\n"
       "big = ostrel.product([1 + v for v in x[:22]])\n"
       "few = x[22] + x[23] + x[0] + 1")
SHARED = BIG + "\nshared = ostrel.BinaryPoly(big)"

# (name, setup, work): setup runs before the clock starts, work (an
# expression, whose value the child keeps, or a statement such as an in-place
# operator) is interrupted. The setup may keep files in the directory
# `scratch`.
CASES = [
    ("binary power", "p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 130))", "p ** 4"),
    ("ising power", "p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.IsingPoly, 120))", "p ** 4"),
    ("integer power", "p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryIntPoly, 130))", "p ** 4"),
    ("product",
     "x = ostrel.gen_symbols(ostrel.BinaryPoly, 3150)\n"
     "p = ostrel.sum_poly(x[:150]) ** 2\n"
     "q = ostrel.sum_poly(x[150:]) + 1",
     "p * q"),
    ("to Ising", "p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 300)) ** 3", "p.to_Ising()"),
    ("text of a polynomial", "p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 300)) ** 3", "str(p)"),
    ("logical model (quadratisation)",
     "p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 300)) ** 3",
     "ostrel.BinaryQuadraticModel(p).logical_model_poly"),
    ("ising logical model (quadratisation)",
     "p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.IsingPoly, 260)) ** 3",
     "ostrel.IsingQuadraticModel(p).logical_model_poly"),
    ("one-hot penalty", "x = ostrel.gen_symbols(ostrel.BinaryPoly, 15000)",
     "ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), ostrel.constraint.one_hot(x)).logical_model_poly"),
    ("inequality penalty", "x = ostrel.gen_symbols(ostrel.BinaryPoly, 14000)",
     "ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), "
     "ostrel.constraint.less_equal(ostrel.sum_poly(x), 7000)).logical_model_poly"),
    ("model of many constraints",
     "q = ostrel.gen_symbols(ostrel.BinaryPoly, 480, 480)\n"
     "c = ostrel.BinaryConstraints()\n"
     "for k in range(480):\n"
     "    c += ostrel.constraint.one_hot(q[k])\n"
     "    c += ostrel.constraint.one_hot(q[:, k])\n",
     "ostrel.BinaryQuadraticModel(ostrel.BinaryPoly(), c).logical_model_poly"),
    ("einsum", "import numpy as np\nd = np.random.default_rng(1).random((520, 520))\n"
     "q = ostrel.gen_symbols(ostrel.BinaryPoly, 520, 520)",
     "ostrel.einsum('ij,ti,tj->', d, q, q.roll(-1, axis=0))"),
    ("einsum of three 70 x 70 arrays", "a = ostrel.gen_symbols(ostrel.BinaryPoly, 70, 70)",
     "ostrel.einsum('ij,jk,kl->il', a, a, a)"),
    ("einsum of elements of two terms", "a = ostrel.gen_symbols(ostrel.BinaryPoly, 70, 70) + 1",
     "ostrel.einsum('ij,jk,kl->il', a, a, a)"),
    ("einsum of 65535 products an element",
     grid("Binary", 4) + "a, b = grid(300, 255, x), grid(255, 257, x)\n"
     "c = grid(257, 300, [x[n] * x[(n + 1) % 4] * x[(n + 2) % 4] for n in range(4)])",
     "ostrel.einsum('ij,jk,kl->il', a, b, c)"),
    ("huge polynomial times a variable", BIG, "big * x[22]"),
    ("huge polynomial times two terms", BIG, "big * (x[22] + x[0])"),
    ("huge polynomial times four terms", BIG, "big * few"),
    ("huge polynomial times a number", BIG, "big * 2.5"),
    ("number times a huge polynomial", BIG, "2.5 * big"),
    ("huge polynomial over a number", BIG, "big / 2"),
    ("huge polynomial plus a number", BIG, "big + 1.5"),
    ("huge polynomial minus a number", BIG, "big - 1.5"),
    ("negated huge polynomial", BIG, "-big"),
    ("huge polynomial += number (shared)", SHARED, "shared += 1.5"),
    ("huge polynomial *= number (shared)", SHARED, "shared *= 2.5"),
    ("huge polynomial += variable (shared)", SHARED, "shared += x[23]"),
    ("huge polynomial /= number", BIG, "big /= 2"),
    ("huge polynomial *= variable", BIG, "big *= x[22]"),
    ("huge polynomial += variable", BIG, "big += x[23]"),
    ("sum_poly of four arrays", "a = ostrel.gen_symbols(ostrel.IsingPoly, 30, 30)",
     "ostrel.sum_poly('ij,jk,kl,lm->im', a, a, a, a)"),
    ("einsum into one polynomial",
     grid("BinaryInt", 7) + "e = [ostrel.product([1 + v for v in x])]\n"
     "a, b, c = grid(2, 255, e), grid(255, 257, e), grid(257, 2, e)",
     "ostrel.einsum('ij,jk,kl->', a, b, c)"),
    ("array elements", "a = ostrel.gen_symbols(ostrel.BinaryPoly, 3000, 3000)", "(a * 2 + 1) * a"),
    ("numpy to array", "import numpy as np\nv = np.ones(100_000_000)", "ostrel.BinaryPolyArray(v)"),
    ("tolist of an array", "a = ostrel.gen_symbols(ostrel.BinaryPoly, 3000, 3000)", "a.tolist()"),
    ("asdict of a polynomial", "p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 3000)) ** 2", "p.asdict()"),
    ("save_lp", DENSE_MODEL % 4500, "ostrel.save_lp(m, scratch + '/m.lp')"),
    ("save_qplib", DENSE_MODEL % 4500, "ostrel.save_qplib(m, scratch + '/m.qplib')"),
    ("load_lp", DENSE_MODEL % 3000 + "\nostrel.save_lp(m, scratch + '/m.lp')\ndel m",
     "ostrel.load_lp(scratch + '/m.lp')"),
    ("load_qplib", DENSE_MODEL % 3000 + "\nostrel.save_qplib(m, scratch + '/m.qplib')\ndel m",
     "ostrel.load_qplib(scratch + '/m.qplib')"),
    ("load_qplib of 5 million names", "open(scratch + '/n.qplib', 'w').write(%r)" % MANY_NAMES,
     "ostrel.load_qplib(scratch + '/n.qplib')"),
    ("endless iterable (sum_poly)", "import itertools", "ostrel.sum_poly(itertools.count(), lambda i: 1)"),
    ("endless iterable (array)", "import itertools", "ostrel.BinaryPolyArray(itertools.repeat(1.0))"),
    ("wait for a silent service",
     "client = ostrel.client.QuorvelClient(url=sys.argv[1], token='t')",
     "client.solve(ostrel.BinaryPoly((0, 1.0)))"),
    ("answer of 2^20 solutions (client)", ANSWER_SOLVE, "client.solve(p)"),
    ("answer of 2^20 solutions (Solver)", ANSWER_SOLVE, "solver.solve(p)"),
]

CHILD = """
import os, sys, time
import ostrel
scratch = sys.argv[2]
cpus = int(sys.argv[3])
if cpus:
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:cpus])
{setup}
print("START", flush=True)
try:
    {statement}
    print("FINISHED", flush=True)
except ostrel.KeyboardInterruptError:
    print("INTERRUPTED", flush=True)
except KeyboardInterrupt:
    print("PLAIN KeyboardInterrupt", flush=True)
except MemoryError as e:
    print("MEMORYERROR %s" % e, flush=True)
"""


def silent_server():
    """A loopback server that takes connections and never answers."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    held = []

    def accept():
        while True:
            conn, _ = server.accept()
            held.append(conn)

    threading.Thread(target=accept, daemon=True).start()
    return "http://127.0.0.1:%d" % server.getsockname()[1]


def answer_server(bits):
    """The answer stand-in (tests/standins/common/answer_server.py) in its
    own process, answering every solve with all 2^bits assignments of `bits`
    variables (energies out of order)."""
    return StandinProcess(os.path.join(STANDINS, "answer_server.py"), ["--bits", str(bits)])


def prepare_child():
    """The child's address-space cap, and SIGINT delivered to it even where
    this benchmark was started with SIGINT ignored (in the background of a
    shell script), which the child would inherit."""
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def read_line(stream, timeout):
    end = time.monotonic() + timeout
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([stream], [], [], left)
        if ready:
            line = stream.readline()
            return line.strip() if line else "EOF"


def statement(work):
    """The child's line for `work`: an expression's value is kept in
    `result`; a statement runs as it is."""
    try:
        ast.parse(work, mode="eval")
    except SyntaxError:
        return work
    return "result = " + work


def measure(setup, work, delay, urls, cpus):
    script = CHILD.format(setup=setup, statement=statement(work))
    scratch = tempfile.mkdtemp(prefix="interrupt_latency_")
    child = subprocess.Popen([sys.executable, "-c", script, urls[0], scratch, str(cpus), urls[1]],
                             stdout=subprocess.PIPE, text=True, preexec_fn=prepare_child, bufsize=1)
    try:
        line = read_line(child.stdout, 600)
        if line == "EOF":
            return "the child ended (exit status %s)" % child.wait()
        if line != "START":
            return "setup failed (%s)" % line
        started = time.monotonic()
        line = read_line(child.stdout, delay)
        if line == "EOF":
            return "the child ended (exit status %s) before the signal" % child.wait()
        if line is not None:
            outcome = "finished" if line == "FINISHED" else line  # a MemoryError, say
            return "%s after %.2f s, before the signal" % (outcome, time.monotonic() - started)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        line = read_line(child.stdout, LIMIT_SECONDS)
        latency = time.monotonic() - sent
        if line is None:
            return "not interrupted within %.0f s" % LIMIT_SECONDS
        if line == "EOF":
            return "the child ended (exit status %s)" % child.wait()
        if line == "INTERRUPTED":
            return latency
        return "%s after %.2f s" % (line, latency)
    finally:
        if child.poll() is None:
            child.kill()
        child.wait()
        shutil.rmtree(scratch, ignore_errors=True)


def main(argv):
    delays = DELAYS
    if "--delays" in argv:
        i = argv.index("--delays")
        delays = tuple(float(d) for d in argv[i + 1].split(","))
        del argv[i:i + 2]
    cpus = 0
    if "--cpus" in argv:
        i = argv.index("--cpus")
        cpus = int(argv[i + 1])
        del argv[i:i + 2]
    if "--list" in argv:
        for name, _, _ in CASES:
            print(name)
        return
    chosen = [c for c in CASES if not argv or any(a in c[0] for a in argv)]
    answers = answer_server(20) if any(ANSWER_SOLVE in c[1] for c in chosen) else None
    try:
        run(chosen, delays, cpus, (silent_server(), answers.url if answers else ""))
    finally:
        if answers:
            answers.close()


def run(chosen, delays, cpus, urls):
    print("SIGINT after %s s; latency from the signal to KeyboardInterruptError in the child" %
          ", ".join("%g" % d for d in delays))
    usable = len(os.sched_getaffinity(0))
    print("the children run on %d of the %d processors this process may use" % (min(cpus, usable) or usable, usable))
    print("%-38s %s" % ("work", "  ".join("%10s" % ("@%gs" % d) for d in delays)))
    worst = 0.0
    for name, setup, work in chosen:
        cells, notes = [], []
        for delay in delays:
            r = measure(setup, work, delay, urls, cpus)
            if isinstance(r, float):
                worst = max(worst, r)
                cells.append("%8.3f s" % r)
            else:
                cells.append("%10s" % "-")
                notes.append("@%gs: %s" % (delay, r))
        print("%-38s %s%s" % (name, "  ".join(cells), ("   " + "; ".join(notes)) if notes else ""), flush=True)
    print("slowest: %.3f s" % worst)


if __name__ == "__main__":
    main(sys.argv[1:])

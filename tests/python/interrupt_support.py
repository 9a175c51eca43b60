"""Ctrl-C in a child interpreter: a call is interrupted twice, once under
`except KeyboardInterrupt` and once under `except RuntimeError`; or once
under a SIGINT handler of the program's own, which the module leaves alone.
Every line from the child is waited for within a time limit."""
import os
import select
import signal
import subprocess
import sys
import textwrap
import time

import ostrel
from raw_support import RecordingProcess

ANSWER_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standins", "common",
                             "answer_server.py")

CHILD = """
import os, signal, sys, time
import ostrel
{setup}
for form in (KeyboardInterrupt, RuntimeError):
    print("START", flush=True)
    try:
        {call}
        print("FINISHED", flush=True)
    except form as e:
        both = isinstance(e, KeyboardInterrupt) and isinstance(e, RuntimeError)
        print("CAUGHT %s %s %s" % (form.__name__, both, e), flush=True)
{after}
print("HANDLER", signal.getsignal(signal.SIGINT) is signal.default_int_handler, flush=True)
try:
    os.kill(os.getpid(), signal.SIGINT)
    time.sleep(5)
    print("NOT DELIVERED", flush=True)
except KeyboardInterrupt:
    print("RESTORED", flush=True)
"""


class Lines:
    """The lines a child writes to its standard output, each read within a
    time limit (a child that hangs fails the test instead of hanging it)."""

    def __init__(self, child):
        self.fd = child.stdout.fileno()
        self.buffer = b""

    def pending(self):
        """Whether a line has arrived (or the output has ended)."""
        return b"\n" in self.buffer or bool(select.select([self.fd], [], [], 0)[0])

    def read(self, timeout=60.0):
        end = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            assert left > 0, "no line from the child within %.0f s" % timeout
            if select.select([self.fd], [], [], left)[0]:
                chunk = os.read(self.fd, 1 << 16)
                if not chunk:
                    line, self.buffer = self.buffer, b""
                    return line.decode()
                self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line.decode() + "\n"

    def rest(self, timeout=60.0):
        lines = []
        while True:
            line = self.read(timeout)
            if not line:
                return "".join(lines)
            lines.append(line)


def run_child(script, args, drive):
    """Runs `script` in a child interpreter that imports the module under
    test, lets drive(child, lines) talk to it, and returns the rest of its
    output once it has ended (with status 0, within the time limits)."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    child = subprocess.Popen([sys.executable, "-c", script, *args], stdout=subprocess.PIPE, env=env)
    lines = Lines(child)
    try:
        drive(child, lines)
        rest = lines.rest(120)
        child.wait(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0
    return rest


def wait_for(condition, timeout=30.0):
    end = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < end, "timed out waiting"
        time.sleep(0.02)


# A setup line that answers SIGUSR1 with the line "PROGRESS <text>", the text
# being the value of `expression` at the module's next look for signals:
# within the native work that the call is doing, or between calls.
PROGRESS_PROBE = 'signal.signal(signal.SIGUSR1, lambda signum, frame: print("PROGRESS", %s, flush=True))\n'


def progress_of(child, lines):
    """Asks a child that runs PROGRESS_PROBE where its work has got to: the
    text of its answer. A child whose work ended before it answered has
    printed something else, and fails the test."""
    child.send_signal(signal.SIGUSR1)
    line = lines.read(60)
    assert line.startswith("PROGRESS "), "the work ended before it got there: %r" % line
    return line.split(None, 1)[1].strip()


def waiting_on_a_service(child):
    """Whether a thread of the child waits on a service (the module names the
    thread of every such wait "ostrel-wait")."""
    tasks = "/proc/%d/task" % child.pid
    for t in os.listdir(tasks):
        try:
            with open(os.path.join(tasks, t, "comm")) as f:
                if f.read().strip() == "ostrel-wait":
                    return True
        except FileNotFoundError:
            pass  # a thread that ended as it was listed
    return False


def interrupt_twice(setup, call, args=(), busy=None, delay=None, after=None, reached=None):
    """Runs `call` (one line) after `setup` in a child; for each of the two
    attempts waits until `busy(attempt)` holds (attempt 1, 2; at once when
    None), then until `reached(child, lines)` holds (the work's own progress,
    PROGRESS_PROBE and waiting_on_a_service tell it), then `delay` seconds more (0
    after `busy` or `reached`, else 0.3 unless given), sends SIGINT and reads
    the outcome. `after`, a line that prints one line, runs once both
    attempts are over. Returns the outcome lines, the longest time from a
    signal to its outcome, and the rest of the output (what `after` printed
    first)."""
    if delay is None:
        delay = 0.3 if busy is None and reached is None else 0.0
    script = CHILD.format(setup=textwrap.dedent(setup), call=call, after=after or "")
    outcomes, slowest = [], 0.0

    def drive(child, lines):
        nonlocal slowest
        for attempt in (1, 2):
            assert lines.read(120) == "START\n"
            if busy is not None:
                wait_for(lambda: busy(attempt) or child.poll() is not None)
            if reached is not None:
                wait_for(lambda: reached(child, lines), timeout=120)
            time.sleep(delay)
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            outcomes.append(lines.read().strip())
            slowest = max(slowest, time.monotonic() - sent)

    rest = run_child(script, args, drive)
    return outcomes, slowest, rest.split("\n")[:3 if after else 2]


# An interrupt counts as having ended the work when its outcome arrives within
# this many seconds: far less than the work or the wait would take on its own
# (the services hold their answers back for 30 s and more, the computations
# never end), and far more than a loaded or sanitized build needs. How soon
# the interrupt takes effect is a figure of bench/interrupt_latency.py.
ENDED_EARLY = 15.0

CAUGHT_BOTH_WAYS = ["CAUGHT KeyboardInterrupt True KeyboardInterrupt", "CAUGHT RuntimeError True KeyboardInterrupt"]


LEFT_ALONE = """
import signal, sys, time
import ostrel
{handler}
signal.signal(signal.SIGINT, handler)
{setup}
print("START", flush=True)
try:
    {call}
    print("FINISHED", flush=True)
except BaseException as e:
    print("RAISED %s %s" % (type(e).__name__, e), flush=True)
print("KEPT", signal.getsignal(signal.SIGINT) is handler, flush=True)
"""

# SIGINT handlers of a program's own, each defining `handler`.
HANDLERS = {
    "ignored": "handler = signal.SIG_IGN",
    "quiet": "def handler(signum, frame):\n    print('HANDLED', flush=True)",
    "raising": "def handler(signum, frame):\n    raise ValueError('the program said stop')",
}


def interrupt_under(handler, setup, call, args=(), busy=None):
    """Runs `call` after `setup` in a child whose SIGINT handler is one of
    HANDLERS, sends SIGINT while it works (once `busy()` holds, after a short
    pause when None) and returns what the child wrote after START."""
    script = LEFT_ALONE.format(handler=HANDLERS[handler], setup=textwrap.dedent(setup), call=call)

    def drive(child, lines):
        assert lines.read(120) == "START\n"
        if busy is None:
            time.sleep(0.3)
        else:
            wait_for(lambda: busy() or child.poll() is not None)
        assert child.poll() is None and not lines.pending(), "the work ended before the signal"
        child.send_signal(signal.SIGINT)

    return run_child(script, args, drive).splitlines()


# What a child pinned to one of the processors it may use runs first (as a
# program calling os.sched_setaffinity would, after the import).
PIN_TO_ONE = "os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:1])\n"

# The work below is stopped within this many seconds: a few times what a
# loaded or sanitized build needs (bench/interrupt_latency.py measures a
# tenth of it and less), and far less than the work left when the signal
# comes, which the old code ran to its end.
PROMPTLY = 5.0


class AnswerServer(RecordingProcess):
    """The answer server (tests/standins/common/answer_server.py) in its own
    process: every solve request of the engine's protocol gets all 2^bits
    assignments of `bits` variables (2^20 of them take 49 MB of JSON).
    `answers()` counts the answers it has sent whole."""

    def __init__(self, bits):
        super().__init__(ANSWER_SERVER, "ostrel-answers-", ["--bits", str(bits)])
        self.url = "http://127.0.0.1:%d" % self.port

    def answers(self):
        return self.received().count(b"sent")

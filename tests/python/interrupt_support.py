"""Ctrl-C in a child interpreter: a call is interrupted twice, once under
`except KeyboardInterrupt` and once under `except RuntimeError`."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import ostrel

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
print("HANDLER", signal.getsignal(signal.SIGINT) is signal.default_int_handler, flush=True)
try:
    os.kill(os.getpid(), signal.SIGINT)
    time.sleep(5)
    print("NOT DELIVERED", flush=True)
except KeyboardInterrupt:
    print("RESTORED", flush=True)
"""


def wait_for(condition, timeout=30.0):
    end = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < end, "timed out waiting"
        time.sleep(0.02)


def interrupt_twice(setup, call, args=(), busy=None):
    """Runs `call` (one line) after `setup` in a child; for each of the two
    attempts waits until `busy(attempt)` holds (attempt 1, 2; a short pause
    when None), sends SIGINT and reads the outcome. Returns the outcome lines,
    the longest time from a signal to its outcome, and the rest of the output."""
    script = CHILD.format(setup=textwrap.dedent(setup), call=call)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    child = subprocess.Popen([sys.executable, "-c", script, *args], stdout=subprocess.PIPE, text=True, env=env)
    outcomes, slowest = [], 0.0
    try:
        for attempt in (1, 2):
            assert child.stdout.readline() == "START\n"
            if busy is None:
                time.sleep(0.3)
            else:
                wait_for(lambda: busy(attempt) or child.poll() is not None)
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            outcomes.append(child.stdout.readline().strip())
            slowest = max(slowest, time.monotonic() - sent)
        rest = child.stdout.read()  # through the buffer the lines above were read from
        child.wait(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0
    return outcomes, slowest, rest.split("\n")[:2]


CAUGHT_BOTH_WAYS = ["CAUGHT KeyboardInterrupt True KeyboardInterrupt", "CAUGHT RuntimeError True KeyboardInterrupt"]

import importlib
import importlib.util
import os
import subprocess
import sys

import pytest

import ostrel


def test_version_and_submodules():
    assert ostrel.__version__ == "0.12.1"
    ocean = importlib.import_module("ostrel.client.ocean")
    assert ocean is sys.modules["ostrel.client.ocean"] is ostrel.client.ocean
    assert importlib.import_module("ostrel.constraint") is ostrel.constraint


def test_the_interrupt_class_is_both_kinds_of_error():
    cls = ostrel.KeyboardInterruptError
    assert issubclass(cls, RuntimeError) and issubclass(cls, KeyboardInterrupt)
    assert str(cls("KeyboardInterrupt")) == "KeyboardInterrupt"
    assert "KeyboardInterrupt" not in vars(ostrel)  # `from ostrel import *` keeps the built-in one


OUT_OF_MEMORY = """
import re, resource, sys
import ostrel
size = int(re.search(r"VmSize:\\s+(\\d+)", open("/proc/self/status").read()).group(1)) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + (120 << 20), resource.RLIM_INFINITY))
for expression in sys.argv[1:]:
    try:
        eval(expression)
        print("no error")
    except MemoryError:
        print("MemoryError")
print(ostrel.BinaryPoly((0, 1.0)) * 2)
"""


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizer reserves address space")
def test_running_out_of_memory_is_a_memory_error():
    """In a process whose address space is capped: polynomials far too large
    to build fail with MemoryError, twice in a row, and the module goes on
    working."""
    expressions = ["ostrel.BinaryPoly({tuple(range(30)): 1}).to_Ising()",
                   "(ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 40)) + 1) ** 6",
                   "ostrel.BinaryPoly({tuple(range(30)): 1}).to_Ising()"]
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    done = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY, *expressions], capture_output=True, text=True,
                          env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n") == ["MemoryError"] * 3 + ["2 q_0", ""]


# Every allocation of the interpreter's made to fail in turn, one at a time
# (CPython's test hooks), while a conversion builds its Python objects.
EVERY_ALLOCATION_FAILS = """
import sys, _testcapi
import ostrel
kind = getattr(ostrel, sys.argv[1])
x = ostrel.gen_symbols(kind, 1000)
p = sum((x[i] * x[i + 500] * (i + 1) for i in range(0, 500, 7)), kind()) + 3
model = getattr(ostrel, sys.argv[1].replace("Poly", "QuadraticModel"))(p, ostrel.constraint.penalty(x[700] + x[900], le=1))
convert = {"asdict": p.asdict, "logical_mapping": lambda: model.logical_mapping}[sys.argv[2]]
outcomes = set()
for n in range(600):
    _testcapi.set_nomemory(n, n + 1)
    try:
        convert()
        outcomes.add("whole")
    except MemoryError:
        outcomes.add("MemoryError")
    except Exception as e:
        outcomes.add("%s: %s" % (type(e).__name__, e))
    finally:
        _testcapi.remove_mem_hooks()
print(sorted(outcomes))
"""


@pytest.mark.skipif(importlib.util.find_spec("_testcapi") is None, reason="CPython's test hooks are not installed")
@pytest.mark.parametrize("kind", ["BinaryPoly", "IsingIntPoly"])
@pytest.mark.parametrize("conversion", ["asdict", "logical_mapping"])
def test_a_conversion_short_of_memory_is_a_memory_error(kind, conversion):
    """An int, tuple or dict the interpreter cannot allocate, at any point of
    a conversion to Python objects, is a MemoryError, never a RuntimeError
    ("Could not allocate tuple object!")."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    done = subprocess.run([sys.executable, "-c", EVERY_ALLOCATION_FAILS, kind, conversion], capture_output=True,
                          text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "['MemoryError', 'whole']"


REFUSED = """
import re, resource, sys, time
import ostrel
size = int(re.search(r"VmSize:\\s+(\\d+)", open("/proc/self/status").read()).group(1)) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + (6 << 30), resource.RLIM_INFINITY))
exec(sys.argv[1])
start = time.monotonic()
try:
    eval(sys.argv[2])
    print("no error")
except MemoryError as e:
    print(e)
print(time.monotonic() - start)
print(int(re.search(r"VmHWM:\\s+(\\d+)", open("/proc/self/status").read()).group(1)) >> 10)
"""


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizer reserves address space")
@pytest.mark.parametrize("setup, call, what", [
    ("q = ostrel.gen_symbols(ostrel.BinaryPoly, 400)", "ostrel.sum_poly(q) ** 4", "a product of up to 1061"),
    ("q = ostrel.gen_symbols(ostrel.IsingPoly, 400)", "ostrel.sum_poly(q) ** 4", "a product of up to 1061"),
    ("a = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 300000)); b = a + 1", "a * b",
     "a product of up to 45000"),
    ("x = ostrel.gen_symbols(ostrel.BinaryPoly, 200000)", "ostrel.einsum('i,j->', x, x)",
     "an Einstein sum of up to 20000100000 terms"),
    ("x = ostrel.gen_symbols(ostrel.BinaryPoly, 200000)", "ostrel.einsum('i,j->ij', x, x)",
     "an Einstein sum of 40000000000 elements"),
], ids=["binary power", "spin power", "product", "einstein sum", "einstein sum's elements"])
def test_work_beyond_memory_is_refused_before_it_grows(setup, call, what):
    """In a process given 6 GB of address space: products, powers and
    Einstein sums whose size bound is far beyond it end at once in a
    MemoryError naming that size, and the process never grows beyond 2 GB on
    the way."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    done = subprocess.run([sys.executable, "-c", REFUSED, setup, call], capture_output=True, text=True, env=env,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    message, seconds, peak_mib = done.stdout.split("\n")[:3]
    assert message.startswith(what) and " needs " in message and " is available" in message, message
    assert float(seconds) < 3.0
    assert int(peak_mib) < 2048


EINSUM_IN_4_GB = """
import resource, sys
import ostrel
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, resource.RLIM_INFINITY))
{setup}
try:
    r = ostrel.einsum("ij,jk->ik", a, a)
    print(r.shape, r[0, 0], r[0, 1], r[799, 799], sep="; ")
except MemoryError as e:
    print(e)
"""


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizer reserves address space")
@pytest.mark.parametrize("setup, outcome", [
    # Each element of the product sums 800 products of two of four variables:
    # at most ten terms, 250 MB in all.
    ("x = ostrel.gen_symbols(ostrel.BinaryPoly, 4)\n"
     "a = ostrel.BinaryPolyArray([[x[(i + j) % 4] for j in range(800)] for i in range(800)])",
     "(800, 800); 200 q_0 + 200 q_1 + 200 q_2 + 200 q_3; "
     "200 q_0 q_1 + 200 q_0 q_3 + 200 q_1 q_2 + 200 q_2 q_3; 200 q_0 + 200 q_1 + 200 q_2 + 200 q_3"),
    # 640000 variables: every element has 800 terms, which would take 9 GB.
    ("a = ostrel.gen_symbols(ostrel.BinaryPoly, 800, 800)", "an Einstein sum of up to 512000000 terms needs "),
], ids=["fits", "does not fit"])
def test_an_einstein_sum_is_refused_only_when_its_result_does_not_fit(setup, outcome):
    """In a process of 4 GB of address space: a sum of 512 million products
    whose result is small is done; one whose result would not fit is refused
    before it starts."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    done = subprocess.run([sys.executable, "-c", EINSUM_IN_4_GB.format(setup=setup)], capture_output=True,
                          text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(outcome), done.stdout


FORKED = """
import os, ostrel
p = ostrel.sum_poly(ostrel.gen_symbols(ostrel.BinaryPoly, 3000))
square = p * p  # on the worker threads
pid = os.fork()
if pid == 0:
    os._exit(0 if (p * p - square).count() == 0 and (p * p).count() == 3000 * 3001 // 2 else 1)
print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
"""


def test_a_forked_child_works_on_threads_of_its_own():
    """A child made by fork() after the parent's worker threads started runs
    parallel work of its own (it has none of the parent's threads)."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    done = subprocess.run([sys.executable, "-c", FORKED], capture_output=True, text=True, env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "0"

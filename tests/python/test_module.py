import importlib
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

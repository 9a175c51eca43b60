import os
import sys

# The module is built into build/python; the test command sets PYTHONPATH, and
# a plain `pytest tests/python` from the source tree finds it here.
_here = os.path.dirname(os.path.abspath(__file__))
_build = os.environ.get("OSTREL_BUILD_DIR", os.path.join(_here, "..", "..", "build"))
sys.path.insert(0, os.path.join(_build, "python"))

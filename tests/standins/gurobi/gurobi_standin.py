"""The stand-in Gurobi library from Python: where its variants are built, and
its call log and test controls through ctypes.

Loading the library here with ctypes gives the very copy the module loaded
(the dynamic loader opens one path once), so the controls act on the module's
runs.
"""

import ctypes
import os

_here = os.path.dirname(os.path.abspath(__file__))


def variant_dir(variant="full"):
    """The GUROBI_HOME of a variant: "full", "nooptimize", "noenv" or "empty"."""
    build = os.environ.get("OSTREL_BUILD_DIR", os.path.join(_here, "..", "..", "..", "build"))
    return os.path.join(os.path.abspath(build), "tests", "standins", "gurobi", variant)


def library_path(variant="full"):
    return os.path.join(variant_dir(variant), "lib", "libgurobi95.so")


class Standin:
    def __init__(self, variant="full"):
        self.path = library_path(variant)
        self.lib = ctypes.CDLL(self.path)
        self.lib.standin_log.restype = ctypes.c_char_p
        self.lib.standin_set_runtime.argtypes = [ctypes.c_double]
        self.lib.standin_override_x.argtypes = [ctypes.c_int, ctypes.c_double]
        self.lib.standin_refuse_write.argtypes = [ctypes.c_char_p]
        self.lib.standin_set_ready_file.argtypes = [ctypes.c_char_p]

    def reset(self):
        """Clears the log and every control."""
        self.lib.standin_reset()

    def log(self):
        """The calls so far, one text per call ("GRBsetintparam Seed 7")."""
        return self.lib.standin_log().decode().splitlines()

    def calls(self, name):
        """The logged calls of one function, each as its list of words after the name."""
        return [line.split()[1:] for line in self.log() if line.split()[0] == name]

    def names(self):
        return [line.split()[0] for line in self.log()]

    def delay(self, ms):
        """Optimisation and tuning take `ms` (until GRBterminate or the time limit)."""
        self.lib.standin_set_delay_ms(int(ms))

    def refuse_env_after(self, count):
        """GRBloadenv creates `count` more environments, then refuses."""
        self.lib.standin_refuse_env_after(int(count))

    def env_delay(self, ms):
        """GRBloadenv takes `ms`, as with a licence server that does not answer."""
        self.lib.standin_set_env_delay_ms(int(ms))

    def ready_file(self, path):
        """A delayed run or environment creation creates this file when it starts waiting."""
        self.lib.standin_set_ready_file(path.encode())

    def status(self, code):
        """Every run reports this status (0: its own)."""
        self.lib.standin_set_status(int(code))

    def runtime(self, seconds):
        self.lib.standin_set_runtime(float(seconds))

    def override_x(self, index, value):
        """Every solution found has `value` for variable `index`."""
        self.lib.standin_override_x(int(index), float(value))

    def refuse_write(self, suffix):
        """GRBwrite fails for paths that end with `suffix`."""
        self.lib.standin_refuse_write(suffix.encode())

    def tune_results(self, count):
        self.lib.standin_set_tune_results(int(count))

    def null_messages(self, on):
        """GRBgeterrormsg gives NULL."""
        self.lib.standin_null_messages(int(bool(on)))

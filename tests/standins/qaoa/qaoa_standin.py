"""The world of the stand-in runner package: the call record, scripted
failures (`fail(what, error)`, what being "run", "QiskitRunner",
"QulacsRunner" or "set"), a replacement answer (`answer_hook`), the timing
dictionary the runners report (`timing`) and `reset()`."""

import os
import sys

_here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_here, "..", "common"))
import exact  # noqa: E402
from recorder import Recorder  # noqa: E402

TIMING = {
    "tune_total_time": 1.5, "tune_classical_opt_time": 0.5, "measure_total_time": 0.25,
    "tune_machine_running_time": 0.75, "measure_machine_running_time": 0.125,
    "tune_qulacs_running_time": 0.5, "measure_qulacs_running_time": 0.0625,
    "unrelated": 99.0,
}

_recorder = Recorder()
calls = _recorder.calls
record = _recorder.record
calls_of = _recorder.calls_of
timing = {}
answer_hook = None


def reset():
    global answer_hook
    _recorder.clear()
    timing.clear()
    timing.update(TIMING)
    answer_hook = None


def fail(what, error):
    _recorder.fail(what, error)


def answer(runner, terms, groups):
    """The lowest states with one spin -1 in every group: the best takes all
    shots but one per other state."""
    if answer_hook is not None:
        return answer_hook(runner, terms, groups)
    shots = runner.shots
    found = exact.lowest(terms, True, 4, groups)
    size = 1 + max([v for t in terms for v in t] + [v for g in groups for v in g] + [-1])
    samples = []
    for k, (state, _) in enumerate(found):
        spins = [state.get(i, 1) for i in range(size)]
        samples.append((spins, shots - (len(found) - 1) if k == 0 else 1))
    return [samples, dict(timing)]


reset()

"""The QAOA clients against the stand-in runner package: settings and their
checks, the runner set-up, the runner call for every model form, one-hot
groups and penalties, decoding, counts and timings."""

import math

import numpy as np
import pytest

import ostrel
from ostrel import constraint as C
from ostrel.client import QiskitClient, QiskitClientParameters, QulacsClient, QulacsClientParameters

import qaoa_standin as world
from standin_support import reset_each_test


fresh_world = reset_each_test(world)


CLIENTS = [QiskitClient, QulacsClient]


def runs():
    return world.calls_of("run")


def assignments():
    """(runner attribute, value) in order of assignment."""
    return [(a["name"], a["value"]) for w, a in world.calls if w == "set"]


def x(n=4):
    return ostrel.gen_symbols(ostrel.BinaryPoly, n)


# ---------------------------------------------------------------------------
# Settings.

def test_defaults_and_checks():
    qk, ql = QiskitClient(), QulacsClient()
    assert (qk.token, qk.backend, qk.device, qk.num_bits, ql.num_bits) == (None, None, "CPU", 64, 64)
    for client, shots in ((qk, 1024), (ql, 1000000)):
        p = client.parameters
        assert (p.shots, p.reps, p.optimizer, p.n_hot_encoding) == (shots, 10, "COBYLA", True)
        for name, value, message in (("shots", 0, "shots must be > 0"), ("reps", 0, "reps must be > 0"),
                                     ("reps", -3, "reps must be > 0")):
            with pytest.raises(ValueError, match=message):
                setattr(p, name, value)
        assert (p.shots, p.reps) == (shots, 10)
        p.optimizer = ""
        assert p.optimizer == ""
        for bad in (2 ** 31, 1.5):
            with pytest.raises(TypeError):
                p.reps = bad
        p.reps = 2 ** 31 - 1
        assert client.parameters.reps == 2 ** 31 - 1  # the client's own block
        with pytest.raises(AttributeError):
            client.parameters = p
    with pytest.raises(ValueError, match="shots must be > 0"):
        qk.parameters.shots = -1
    for bad in (-1, 2 ** 64, 1.5):
        with pytest.raises(TypeError):
            ql.parameters.shots = bad
    ql.parameters.shots = 2 ** 64 - 1
    assert ql.parameters.shots == 2 ** 64 - 1
    with pytest.raises(TypeError):
        qk.parameters.shots = 2 ** 31
    for cls in (QiskitClientParameters, QulacsClientParameters):
        with pytest.raises(TypeError):
            cls()
    assert QiskitClient(token="", backend="").token is None
    qk.token = ""
    qk.device = "TPU"
    assert (qk.token, qk.device) == ("", "TPU")
    assert (qk.version, ql.version) == ("0.4.2-standin", "0.4.2-standin")
    assert world.calls == []  # the version needs no runner


def test_runner_set_up_and_rebuilds():
    c = QiskitClient(token="tok", backend="aer")
    f = x()[0] * x()[1] - x()[0]
    c.solve(f)
    assert [w for w, _ in world.calls][:1] == ["QiskitRunner"]
    assert world.calls_of("QiskitRunner")[0]["token"] == "tok"
    assert assignments() == [("device", "CPU"), ("backend_name", "aer"), ("reps", 10), ("shots", 1024)]
    world.calls.clear()
    c.parameters.shots = 2048
    c.backend = "other"
    c.solve(f)
    assert world.calls_of("QiskitRunner") == []
    assert assignments() == [("device", "CPU"), ("backend_name", "other"), ("reps", 10), ("shots", 2048)]
    # A solver copied after a solve shares the runner.
    runner = runs()[-1]["runner"]
    ostrel.Solver(c).solve(f)
    assert runs()[-1]["runner"] is runner
    c.token = "new"
    c.solve(f)
    assert [a["token"] for a in world.calls_of("QiskitRunner")] == ["new"]
    assert runs()[-1]["runner"] is not runner

    q = QulacsClient()
    q.parameters.shots = 2 ** 40
    world.calls.clear()
    result = q.solve(f)
    assert world.calls_of("QulacsRunner") == [{"runner": runs()[0]["runner"], "args": ()}]
    assert assignments() == [("reps", 10), ("shots", 2 ** 40)]
    # Counts beyond 32 bits are kept.
    assert result[0].frequency == 2 ** 40 - (len(result) - 1)
    q.parameters.reps = 3
    q.solve(f)
    assert len(world.calls_of("QulacsRunner")) == 1 and assignments()[-2:] == [("reps", 3), ("shots", 2 ** 40)]


# ---------------------------------------------------------------------------
# The runner call of each form.

@pytest.mark.parametrize("cls", CLIENTS)
def test_runner_call_of_each_form(cls):
    c = cls()
    s = ostrel.gen_symbols(ostrel.IsingPoly, 3)
    cases = [
        # (model, expected terms, values are bits)
        (0.5 * s[0] * s[1] - s[2] + 3, {(0, 1): 0.5, (2,): -1.0}, False),
        (ostrel.IsingIntPoly({(0, 1): 2, (1,): -1, (): 4}), {(0, 1): 2, (1,): -1}, False),
        (s[0] * s[1] * s[2] + s[0], {(0, 1, 2): 1.0, (0,): 1.0}, False),  # no degree limit
        (ostrel.BinaryPoly({(0, 1): 2.0, (0,): -1.0}), ostrel.BinaryPoly({(0, 1): 2.0, (0,): -1.0}).to_Ising(False), True),
        (ostrel.BinaryIntPoly({(0, 1): 2, (1,): 3}), ostrel.BinaryPoly({(0, 1): 2.0, (1,): 3.0}).to_Ising(False), True),
    ]
    for model, expected, bits in cases:
        world.calls.clear()
        result = c.solve(model)
        (call,) = runs()
        if not isinstance(expected, dict):
            expected = {k: v for k, v in expected.asdict().items() if k != ()}
        assert call["terms"] == pytest.approx(expected)
        assert [type(v) for v in call["terms"].values()] == [type(v) for v in expected.values()]
        assert (call["second"], call["parameters"], call["init_ones"], call["group_list"]) == (None, None, None, [])
        for sol in result:
            assert set(sol.values) <= ({0, 1} if bits else {-1, 1})
            assert sol.energy == pytest.approx(model.decode(dict(enumerate(sol.values))))

    # Matrices: cells at or below 1e-10 are not sent but count in the energies;
    # the constant is never sent and is added to every energy.
    world.calls.clear()
    m = ostrel.IsingMatrix([[1e-11, -1.0], [0.0, 0.5]])
    result = c.solve(m, 2.0)
    assert runs()[0]["terms"] == {(0, 1): -1.0, (1,): 0.5}
    for sol in result:
        a, b = sol.values
        assert sol.energy == pytest.approx(1e-11 * a - a * b + 0.5 * b + 2.0)
    qubo = ostrel.BinaryIntMatrix([[1, -3], [0, 2]])
    for sol in c.solve(qubo, 2):
        a, b = sol.values
        assert {a, b} <= {0, 1} and sol.energy == pytest.approx(a - 3 * a * b + 2 * b + 2)
    with pytest.raises(TypeError):
        c.solve(qubo, 1.5)
    with pytest.raises(TypeError):
        c.solve(ostrel.BinaryIntPoly({(0,): 1}), C.one_hot(x()[0] + x()[1]) + C.one_hot(x()[2] + x()[3]))


def penalty_terms(objective, *weighted):
    total = objective
    for m, c in weighted:
        total = total + m * c.penalty
    return {k: v for k, v in total.to_Ising(False).asdict().items() if k != ()}


def test_one_hot_groups_and_penalties():
    q = x(8)
    f = q[0] * q[4] - q[6]
    a = C.one_hot(q[0] + q[1])
    b = C.one_hot(q[2] + q[3])
    shared = C.one_hot(q[1] + q[2])
    d = C.one_hot(q[4] + q[5])
    not_one_hot = C.less_equal(q[6] + q[7], 1)
    terms = 2.0 * a + 3.0 * b + 5.0 * shared + 0.0 * d + 7.0 * not_one_hot
    c = QiskitClient()
    result = c.solve(f, terms)
    call = runs()[-1]
    # The first one-hot term wins a shared variable; multipliers play no part.
    assert [sorted(g) for g in call["group_list"]] == [[0, 1], [2, 3], [4, 5]]
    assert call["terms"] == pytest.approx(penalty_terms(f, (5.0, shared), (7.0, not_one_hot)))
    for sol in result:
        assert sum(sol.values[i] for i in (0, 1)) == 1 and sum(sol.values[i] for i in (4, 5)) == 1
        assert sol.energy == pytest.approx(
            f.decode(dict(enumerate(sol.values))) + 5.0 * shared.penalty.decode(dict(enumerate(sol.values))) +
            7.0 * not_one_hot.penalty.decode(dict(enumerate(sol.values))))
    # The same constraint twice: one group and one penalty.
    c.solve(f, 2.0 * a + 2.0 * a)
    assert [sorted(g) for g in runs()[-1]["group_list"]] == [[0, 1]]
    assert runs()[-1]["terms"] == pytest.approx(penalty_terms(f, (2.0, a)))
    # Without n-hot encoding everything is a penalty.
    c.parameters.n_hot_encoding = False
    c.solve(f, 2.0 * a + 3.0 * b)
    assert runs()[-1]["group_list"] == []
    assert runs()[-1]["terms"] == pytest.approx(penalty_terms(f, (2.0, a), (3.0, b)))


def test_ising_models_penalise_every_constraint():
    s = ostrel.gen_symbols(ostrel.IsingPoly, 3)
    f = s[0] * s[1] + 0.5 * s[2]
    con = C.equal_to(s[0] + s[1], 0)
    other = C.equal_to(s[1] + s[2], 0)
    for n_hot in (True, False):
        c = QulacsClient()
        c.parameters.n_hot_encoding = n_hot
        result = c.solve(f, 3.0 * con + 2.0 * other)
        call = runs()[-1]
        assert call["group_list"] == []
        expected = f + 3.0 * con.penalty + 2.0 * other.penalty
        assert call["terms"] == pytest.approx({k: v for k, v in expected.asdict().items() if k != ()})
        for sol in result:  # energies without penalties
            assert sol.energy == pytest.approx(f.decode(dict(enumerate(sol.values))))


# ---------------------------------------------------------------------------
# Answers.

def scripted(samples, timing=None):
    world.answer_hook = lambda runner, terms, groups: [samples, world.timing if timing is None else timing]


@pytest.mark.parametrize("cls, running", [(QiskitClient, "machine_running_time"), (QulacsClient, "qulacs_running_time")])
def test_timings(cls, running):
    c = cls()
    r = c.solve(x()[0] * x()[1])
    t = r.timing
    run = {"machine_running_time": 0.75 + 0.125, "qulacs_running_time": 0.5 + 0.0625}[running]
    assert (t.total_time, getattr(t, running), t.classical_optimization_time) == (1.75, run, 0.5)
    assert t.execution_time == 0.5 + run
    assert (t(), r.annealing_time_ms) == (pytest.approx(1000 * (0.5 + run)), int(1000 * (0.5 + run)))
    scripted([([1, -1], 1)], timing=[("tune_classical_opt_time", 0.25)])  # any dict() input
    t = c.solve(x()[0] * x()[1]).timing
    assert (t.total_time, getattr(t, running), t.execution_time, t()) == (0.0, 0.0, 0.25, 250.0)
    scripted([([1, -1], 1)], timing={})
    r = c.solve(x()[0] * x()[1])
    assert (r.timing(), r.annealing_time_ms) == (0.0, 0)
    assert ostrel.Solver(c).execution_time is None


def test_decoding():
    c = QulacsClient()
    s = ostrel.gen_symbols(ostrel.IsingPoly, 2)
    f = s[0] * s[1]
    scripted([([1, -1], 3.7), ([1, -1], 2), ((-1, -1), 2 ** 40)])
    r = c.solve(f)
    # Samples keep the runner's order; equal samples stay apart.
    assert [(sol.values, sol.energy, sol.frequency) for sol in r] == [
        ([1, -1], -1.0, 3), ([1, -1], -1.0, 2), ([-1, -1], 1.0, 2 ** 40)]
    scripted([])
    assert len(c.solve(f)) == 0
    for samples, error, message in (
        ([([1, -1], -1)], RuntimeError, "Unable to cast Python instance of type"),
        ([([1], 1)], IndexError, "list size is too small"),
        ([("ab", 1)], RuntimeError, "Unable to cast Python instance of type"),
        # Values of another type are refused, never read as numbers.
        ([([1, 2 ** 31], 1)], RuntimeError, "^The QAOA runner returned the int 2147483648 for variable 1, where an "
                                            "integer of 32 bits is read \\(solution 0\\)$"),
        ([([1, -1], 1), ([1, -1.0], 1)], RuntimeError, "^The QAOA runner returned the float -1.0 for variable 1, "
                                                       "where an integer is read \\(solution 1\\)$"),
        ([([True, -1], 1)], RuntimeError, "^The QAOA runner returned the bool True for variable 0, where an integer "
                                          "is read \\(solution 0\\)$"),
        ([([1, np.float32(-1)], 1)], RuntimeError, "^The QAOA runner returned the numpy.float32 .* for variable 1, where an "
                                                    "integer is read"),
        ([(["1", -1], 1)], RuntimeError, "^The QAOA runner returned the str '1' for variable 0"),
        ([([1, -1],)], IndexError, ""),
        # Every value is a spin, in the position it was sent.
        ([([1, -1], 1), ([1, 0], 1)], RuntimeError,
         "^The QAOA runner returned the value 0 for variable 1, which is neither -1 nor 1 \\(solution 1\\)$"),
    ):
        scripted(samples)
        with pytest.raises(error, match=message):
            c.solve(f)
    # A sample must hold the variables of the terms sent; the problem's
    # others (a matrix's empty last rows, a polynomial's unused indices) take
    # the kind's lower value: spin -1, bit 0.
    scripted([([1], 1)])
    with pytest.raises(IndexError, match="list size is too small"):
        c.solve(ostrel.IsingMatrix([[0.0, 1.0], [0.0, 0.0]]))
    scripted([([1, -1], 1)])
    r = c.solve(ostrel.IsingMatrix([[0.5, 1.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]]), 2.0)
    assert (r[0].values, r[0].energy) == ([1, -1, -1], 1.5)
    r = c.solve(ostrel.BinaryMatrix([[1.0, -2.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]]))
    assert (r[0].values, r[0].energy) == ([0, 1, 0], 0.0)
    world.answer_hook = None
    world.fail("run", KeyboardInterrupt())
    with pytest.raises(KeyboardInterrupt):
        c.solve(f)

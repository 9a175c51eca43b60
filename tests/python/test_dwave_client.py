"""The D-Wave clients against the stand-in Ocean packages: settings and their
resolution, parameters and their checks, the sample calls and their keyword
arguments, retries, credentials, decoding, timings and result access."""

import hashlib
import math

import numpy as np
import pytest

import ostrel
from ostrel.client.ocean import (
    DWaveSamplerClient,
    DWaveSamplerClientQuantumSolverParametersOcean,
    LeapHybridSamplerClient,
    LeapHybridSamplerClientLeapHybridSolverParameters,
)

import ocean_standin as world
from standin_support import reset_each_test
from dwave.cloud.exceptions import RequestTimeout

DEFAULT_URL = "https://cloud.dwavesys.com/sapi"
PROXY_URL = "https://quorvel.com/api/dwave"
SALT = "4f6b1c9e2d87a05b3e914c62f0d8a7b5c13e9f46a2d0b87c5e1f39a64d2c08b7"
MAKER_TOKEN = "QVDW1-" + "a" * 32  # 38 bytes with the maker's prefix

PARAMETERS = [
    "annealing_time", "answer_mode", "auto_scale", "beta", "chains", "max_answers", "num_reads",
    "num_spin_reversal_transforms", "postprocess", "programming_thermalization", "readout_thermalization",
    "anneal_offsets", "anneal_schedule", "initial_state", "reinitialize_state", "flux_biases",
    "flux_drift_compensation", "reduce_intersample_correlation", "h_gain_schedule",
]


fresh_world = reset_each_test(world)


def sampler_client(**kw):
    return DWaveSamplerClient(token="tok", solver="Advantage_system4.1", **kw)


def hybrid_client(**kw):
    return LeapHybridSamplerClient(token="tok", **kw)


CLIENTS = [sampler_client, hybrid_client]


def constructions():
    return [a for w, a in world.calls if w in ("DWaveSampler", "LeapHybridSampler")]


# ---------------------------------------------------------------------------
# Settings and parameters.

@pytest.mark.parametrize("cls, num_bits", [(DWaveSamplerClient, 2 ** 64 - 1), (LeapHybridSamplerClient, 1000000)])
def test_fresh_client(cls, num_bits):
    c = cls()
    assert (c.token, c.solver, c.proxy, c.url, c.num_bits) == ("", None, None, DEFAULT_URL, num_bits)
    if cls is DWaveSamplerClient:
        assert all(getattr(c.parameters, p) is None for p in PARAMETERS)
    else:
        assert c.parameters.time_limit is None
    assert world.calls == []  # reading settings asks nothing without a token
    for attr in ("parameters", "num_bits", "version"):
        with pytest.raises(AttributeError):
            setattr(c, attr, None)
    for parameter_class in (DWaveSamplerClientQuantumSolverParametersOcean,
                            LeapHybridSamplerClientLeapHybridSolverParameters):
        with pytest.raises(TypeError):
            parameter_class()
    assert ostrel.client.DWaveClient is DWaveSamplerClient
    assert ostrel.client.DWaveClientQuantumSolverParameters is DWaveSamplerClientQuantumSolverParametersOcean
    assert ostrel.client.DWaveClientResultTiming is ostrel.client.ocean.DWaveSamplerClientResultTiming
    # The generated signatures are off: the text begins with the call form.
    assert cls.solve.__doc__.startswith("solve(*args, **kwargs)\nSolves a given polynomial or matrix model.")


@pytest.mark.parametrize("owner, name, good, bad, error, message", [
    ("s", "num_reads", 1, 0, ValueError, "num_reads must be > 0"),
    ("s", "annealing_time", 20, -1, ValueError, "annealing_time must be > 0"),
    ("s", "max_answers", 3, 0, ValueError, "max_answers must be > 0"),
    ("s", "num_spin_reversal_transforms", 2, 0, ValueError, "num_spin_reversal_transforms must be > 0"),
    ("s", "programming_thermalization", 1000, 0, ValueError, "programming_thermalization must be > 0"),
    ("s", "readout_thermalization", 1, -5, ValueError, "readout_thermalization must be > 0"),
    ("s", "beta", 1e-300, 0.0, ValueError, "beta must be > 0.0"),
    ("s", "beta", 2.5, math.nan, ValueError, "beta must be > 0.0"),
    ("s", "answer_mode", "HISTOGRAM", "hist", IndexError, "bimap<>: invalid key"),
    ("s", "answer_mode", "Raw", "", IndexError, "bimap<>: invalid key"),
    ("s", "postprocess", "Sampling", "none", IndexError, "bimap<>: invalid key"),
    ("s", "anneal_schedule", [[0.0, 0.0], [20.0, 1.0]], [[0.0]], ValueError, "each point of anneal_schedule"),
    ("h", "time_limit", 3, 0, ValueError, "time_limit must be > 0"),
    ("h", "time_limit", math.inf, math.nan, ValueError, "time_limit must be > 0"),
    ("h", "time_limit", 1e-300, -1.0, ValueError, "time_limit must be > 0"),
])
def test_parameter_checks(owner, name, good, bad, error, message):
    p = (DWaveSamplerClient() if owner == "s" else LeapHybridSamplerClient()).parameters
    setattr(p, name, good)
    stored = getattr(p, name)
    with pytest.raises(error, match=message):
        setattr(p, name, bad)
    assert getattr(p, name) == stored  # the refused value left the old one
    expected = good.lower() if isinstance(good, str) else float(good) if name == "time_limit" else good
    assert stored == expected


def test_parameter_values():
    p = DWaveSamplerClient().parameters
    for value in (None, 2 ** 31, 5.0):
        with pytest.raises(TypeError):
            p.num_reads = value
    assert p.num_reads is None
    p.auto_scale = None
    assert p.auto_scale is False
    p.postprocess = ""
    assert p.postprocess == ""
    p.chains = []
    assert p.chains == []
    p.anneal_offsets = [0.1, 0.2]
    p.anneal_offsets[0] = 0.3  # a copy: the stored list stays
    assert p.anneal_offsets == [0.1, 0.2]
    p.initial_state = [(5, 1), [10, 0]]
    assert p.initial_state == [(5, 1), (10, 0)]


def test_client_keeps_its_own_parameters():
    c = DWaveSamplerClient()
    held = c.parameters
    held.num_reads = 100
    assert c.parameters.num_reads == 100
    solver = ostrel.Solver(c)
    c.parameters.num_reads = 7
    assert solver.client.parameters.num_reads == 100
    del c
    held.num_reads = 5  # the view keeps its client alive
    assert held.num_reads == 5
    h = LeapHybridSamplerClient()
    h.parameters.time_limit = 5
    assert ostrel.Solver(h).client.parameters.time_limit == 5.0


# ---------------------------------------------------------------------------
# The sample calls.

def test_sample_calls_of_each_form():
    c = hybrid_client()  # the sample calls are the same for both clients; no graph to fit
    cases = [
        (ostrel.BinaryPoly({(3,): 2.0, (1, 3): 0.5, (): 4.0}), "sample_qubo",
         {"Q": {(3, 3): 2.0, (1, 3): 0.5}}, 4.0),
        (ostrel.BinaryIntPoly({(3,): 2, (1, 3): 1, (): 4}), "sample_qubo", {"Q": {(3, 3): 2, (1, 3): 1}}, 4),
        (ostrel.IsingPoly({(30,): 1.5, (30, 31): -1.0}), "sample_ising", {"h": {30: 1.5}, "J": {(30, 31): -1.0}}, 0),
        (ostrel.IsingIntPoly({(30,): 1, (30, 31): -1, (): -2}), "sample_ising", {"h": {30: 1}, "J": {(30, 31): -1}}, -2),
    ]
    for problem, call, dicts, constant in cases:
        world.calls.clear()
        result = c.solve(problem)
        (sent,) = world.calls_of(call)
        for key, expected in dicts.items():
            assert sent[key] == expected
            assert [type(v) for v in sent[key].values()] == [type(v) for v in expected.values()]
        assert sent["kwargs"] == {}
        # Energies are the sampler's (constant left out) plus the constant.
        for s in result:
            values = {i: v for i, v in enumerate(s.values) if v != 3}
            assert s.energy == pytest.approx(problem.decode(values))
            assert set(s.values[i] for i in values) <= ({0, 1} if call == "sample_qubo" else {-1, 1})

    # Matrices: cells at or below 1e-10 (reals) or 0 (integers) are left out;
    # the diagonal of an Ising matrix goes to h.
    world.calls.clear()
    m = ostrel.BinaryMatrix([[1e-11, 2e-10], [0.0, -1.0]])
    c = DWaveSamplerClient(token="tok", solver="Standin_cross6")
    result = c.solve(m, constant=3.0)
    assert world.calls_of("sample_qubo")[0]["Q"] == {(0, 1): 2e-10, (1, 1): -1.0}
    im = ostrel.IsingIntMatrix([[1, -2], [0, 0]])
    hybrid = hybrid_client()
    result = hybrid.solve(im, 5)
    sent = world.calls_of("sample_ising")[0]
    assert (sent["h"], sent["J"]) == ({0: 1}, {(0, 1): -2})
    assert min(s.energy for s in result) == -3 + 5
    hybrid.solve(ostrel.BinaryIntMatrix([[1, 0], [0, 0]]))
    assert world.calls_of("sample_qubo")[-1]["Q"] == {(0, 0): 1}


def test_quadratic_problems_only():
    c = sampler_client()
    with pytest.raises(ValueError, match="Input polynomial must be quadratic"):
        c.solve(ostrel.BinaryPoly({(0, 1, 2): 1.0}))
    assert world.calls_of("sample_qubo") == []


def test_keyword_arguments():
    c = sampler_client()
    p = c.parameters
    p.initial_state = [(30, 1), (31, 0), (30, 0)]  # without reinitialize_state: not sent
    p.postprocess = ""
    p.answer_mode = "histogram"
    p.anneal_schedule = [[0.0, 0.0], [20.0, 1.0, 7.0]]
    p.num_reads = 3
    c.solve(ostrel.BinaryPoly({(30,): 1.0}))
    assert world.calls_of("sample_qubo")[-1]["kwargs"] == {
        "anneal_schedule": [(0.0, 0.0), (20.0, 1.0)], "answer_mode": "histogram", "num_reads": 3, "postprocess": ""}
    p.reinitialize_state = False
    p.chains = [[30, 31]]
    p.flux_biases = [0.5]
    c.solve(ostrel.BinaryPoly({(30,): 1.0}))
    sent = world.calls_of("sample_qubo")[-1]["kwargs"]
    assert sent["initial_state"] == {30: 0, 31: 0} and sent["reinitialize_state"] is False
    assert list(sent) == ["anneal_schedule", "answer_mode", "chains", "flux_biases", "initial_state",
                          "reinitialize_state", "num_reads", "postprocess"]
    h = hybrid_client()
    h.solve(ostrel.BinaryPoly({(0,): 1.0}))
    h.parameters.time_limit = 5
    h.solve(ostrel.BinaryPoly({(0,): 1.0}))
    assert [a["kwargs"] for a in world.calls_of("sample_qubo")[-2:]] == [{}, {"time_limit": 5.0}]
    assert type(world.calls_of("sample_qubo")[-1]["kwargs"]["time_limit"]) is float


@pytest.mark.parametrize("make", CLIENTS)
def test_retry_on_request_timeouts(make):
    c = make()
    problem = ostrel.BinaryPoly({(30,): -1.0})
    world.fail("sample", RequestTimeout("slow"), times=3)
    assert c.solve(problem)[0].energy == -1.0
    assert len(world.calls_of("sample")) == 4
    assert len(constructions()) == 1  # retries reuse the sampler

    world.calls.clear()
    world.fail("sample", RequestTimeout("still slow"), times=4)
    with pytest.raises(RequestTimeout, match="still slow"):
        c.solve(problem)
    assert len(world.calls_of("sample")) == 4

    world.calls.clear()
    world.fail("sample", RuntimeError("refused"), times=1)
    with pytest.raises(RuntimeError, match="refused"):
        c.solve(problem)
    assert len(world.calls_of("sample")) == 1


@pytest.mark.parametrize("make", CLIENTS)
def test_sampler_is_built_once_per_settings(make):
    c = make()
    problem = ostrel.BinaryPoly({(30,): 1.0})
    c.solve(problem)
    c.solve(problem)
    assert len(constructions()) == 1
    assert set(constructions()[0]) == {"token", "endpoint", "proxy", "solver"}
    # A solver copied after the first solve shares the sampler.
    ostrel.Solver(c).client.solve(problem)
    assert len(constructions()) == 1
    for setting, value in (("token", "tok"), ("url", DEFAULT_URL), ("proxy", ""), ("solver", c.solver)):
        world.calls.clear()
        setattr(c, setting, value)  # even the same value drops the sampler
        c.solve(problem)
        assert len(constructions()) == 1
    # Parameters travel with each sample call.
    world.calls.clear()
    if make is hybrid_client:
        c.parameters.time_limit = 2
    else:
        c.parameters.num_reads = 2
    c.solve(problem)
    assert len(constructions()) == 0
    # A failed construction leaves no sampler: the next solve builds again.
    world.fail("DWaveSampler" if make is sampler_client else "LeapHybridSampler", RuntimeError("down"))
    c.token = "other"
    with pytest.raises(RuntimeError, match="down"):
        c.solve(problem)
    c.solve(problem)
    assert len(constructions()) == 2


@pytest.mark.parametrize("cls, sampler, default", [
    (DWaveSamplerClient, "DWaveSampler", "Advantage_system4.1"),
    (LeapHybridSamplerClient, "LeapHybridSampler", "hybrid_binary_quadratic_model_version2"),
])
def test_solver_resolution(cls, sampler, default):
    c = cls()
    assert c.solver is None and world.calls == []
    assert c.version == default  # asked whatever the token
    assert world.calls[-1] == (sampler, {"token": "", "endpoint": DEFAULT_URL, "proxy": None})
    c.token = "tok"
    world.calls.clear()
    assert c.solver == default and c.solver == default  # asked anew on every read
    assert [w for w, _ in world.calls] == [sampler, sampler]
    c.solver = "named"
    world.calls.clear()
    assert (c.solver, c.version) == ("named", "named") and world.calls == []
    c.solver = ""
    assert c.solver == default


def test_solver_names():
    assert DWaveSamplerClient(token="t").solver_names == [
        "Advantage_system4.1", "Advantage_system6.3", "Advantage2_prototype1.1", "Standin_cross6"]
    assert world.calls[-1] == ("dwave.cloud.qpu.get_solvers", {"online": True})
    assert LeapHybridSamplerClient(token="t").solver_names == ["hybrid_binary_quadratic_model_version2"]
    assert world.calls[-1] == ("dwave.cloud.hybrid.get_solvers",
                               {"online": True, "supported_problem_types__contains": "bqm"})
    assert world.calls_of("dwave.cloud.qpu.Client") == [{"token": "t", "endpoint": DEFAULT_URL, "proxy": None}]


# ---------------------------------------------------------------------------
# Credentials.

def digest(token):
    return hashlib.sha256((SALT + token).encode()).hexdigest()


@pytest.mark.parametrize("token, url, sent_token, sent_endpoint", [
    (MAKER_TOKEN, None, digest(MAKER_TOKEN), PROXY_URL),
    (MAKER_TOKEN, DEFAULT_URL + "/", digest(MAKER_TOKEN), DEFAULT_URL + "/"),
    (MAKER_TOKEN, "https://other.example/sapi", digest(MAKER_TOKEN), "https://other.example/sapi"),
    ("QVDW1-" + "b" * 31, None, "QVDW1-" + "b" * 31, DEFAULT_URL),  # 37 bytes
    ("QVDW1-" + "b" * 33, None, "QVDW1-" + "b" * 33, DEFAULT_URL),  # 39 bytes
    ("XVDW1-" + "b" * 32, None, "XVDW1-" + "b" * 32, DEFAULT_URL),  # another prefix
])
def test_credentials_on_every_call(token, url, sent_token, sent_endpoint):
    for cls in (DWaveSamplerClient, LeapHybridSamplerClient):
        world.calls.clear()
        c = cls(token=token, url=url or "")
        c.solver_names
        assert c.solver
        c.solve(ostrel.BinaryPoly({(30,): 1.0}))
        made = [a for w, a in world.calls if w.endswith("Client") or w.endswith("Sampler")]
        assert len(made) == 3
        for a in made:
            assert (a["token"], a["endpoint"]) == (sent_token, sent_endpoint)
        assert c.token == token and c.url == (url or DEFAULT_URL)  # stored as set
    assert digest(MAKER_TOKEN) != digest(MAKER_TOKEN[:-1] + "b")


# ---------------------------------------------------------------------------
# Answers: timings, decoding and result access.

def test_timings():
    c = sampler_client()
    r = c.solve(ostrel.BinaryPoly({(30,): 1.0}))
    t = r.timing
    assert (t.qpu_access_time, t.qpu_programming_time, t.qpu_delay_time_per_sample) == (2500.0, 980.0, 20.5)
    assert (r.annealing_time_ms, t()) == (2, 2.5)
    world.qpu_timing = {"timing": dict(world.QPU_TIMING, qpu_access_time=999.0)}
    assert c.solve(ostrel.BinaryPoly({(30,): 1.0})).annealing_time_ms == 0
    world.qpu_timing = {}
    r = c.solve(ostrel.BinaryPoly({(30,): 1.0}))
    assert r.timing.qpu_access_time == 0.0 and r.timing.total_post_processing_time == 0.0
    world.qpu_timing = {"timing": {k: v for k, v in world.QPU_TIMING.items() if k != "qpu_programming_time"}}
    with pytest.raises(KeyError):
        c.solve(ostrel.BinaryPoly({(30,): 1.0}))

    h = hybrid_client()
    r = h.solve(ostrel.BinaryPoly({(0,): 1.0}))
    assert (r.timing.run_time, r.timing.charge_time, r.timing.qpu_access_time) == (2999, 2000000, 41000)
    assert (r.annealing_time_ms, r.timing()) == (2, 2.999)
    world.hybrid_info = {"run_time": 10, "qpu_access_time": 4}
    r = h.solve(ostrel.BinaryPoly({(0,): 1.0}))
    assert (r.timing.run_time, r.timing.charge_time, r.timing.qpu_access_time) == (10, 0, 4)
    world.hybrid_info = {"run_time": 2999.0}
    with pytest.raises(RuntimeError, match="Unable to cast"):
        h.solve(ostrel.BinaryPoly({(0,): 1.0}))


def scripted(samples, energies=None, counts=None):
    energies = energies or [0.0] * len(samples)
    counts = counts or [1] * len(samples)
    return lambda solver, terms, spin, kwargs: world.SampleSet(samples, energies, counts, world.qpu_timing)


def test_decoding():
    c = sampler_client()
    problem = ostrel.BinaryPoly({(30,): 1.0, (31,): 1.0, (45,): 1.0})
    world.sample_hook = scripted([{30: 1, 31: 0, 45: 1}, {45: 0, 31: 1, 30: 0}], [-2.0, 1.0], [7, 2 ** 40])
    r = c.solve(problem + 5)
    assert len(r[0].values) == 46
    assert [r[0].values[i] for i in (30, 31, 45)] == [1, 0, 1]
    assert [r[1].values[i] for i in (30, 31, 45)] == [0, 1, 0]
    assert set(r[0].values[:30]) == {3} and r[0].values[32:45] == [3] * 13
    assert [(s.energy, s.frequency) for s in r] == [(3.0, 7), (6.0, 2 ** 40)]
    # Labels must be variables of the problem, and every sample must carry all.
    world.sample_hook = scripted([{30: 1, 31: 0, 45: 1, 4000: 1}])
    with pytest.raises(RuntimeError, match="4000"):
        c.solve(problem)
    world.sample_hook = scripted([{30: 1, 31: 0, 45: 1}, {30: 1, 45: 1}])
    with pytest.raises(RuntimeError, match="lacks"):
        c.solve(problem)
    # Every value must be one of the kind's two, in the position it was sent.
    for sent, values in ((problem, [{30: 1, 31: 0, 45: 1}, {30: 1, 31: 5, 45: 1}]),
                         (ostrel.IsingPoly({(30, 31): 1.0, (45,): 1.0}), [{30: 1, 31: -1, 45: 0}])):
        world.sample_hook = scripted(values)
        low = 0 if isinstance(sent, ostrel.BinaryPoly) else -1
        wrong, at = (5, 31) if low == 0 else (0, 45)
        with pytest.raises(RuntimeError) as e:
            c.solve(sent)
        assert str(e.value) == "The sampler returned the value %d for variable %d, which is neither %d nor 1 " \
                               "(solution %d)" % (wrong, at, low, len(values) - 1)
    # Values of another type are refused, never read as numbers; NumPy's integers are integers.
    for value, shown, expected in ((1.0, "float 1.0", "an integer"), (True, "bool True", "an integer"),
                                   (np.bool_(True), "numpy.bool_ True", "an integer"),
                                   ("1", "str '1'", "an integer"), (2 ** 40, "int 1099511627776", "an integer of 32 bits")):
        world.sample_hook = scripted([{30: 1, 31: 0, 45: 1}, {30: np.int8(1), 31: value, 45: 1}])
        with pytest.raises(RuntimeError) as e:
            c.solve(problem)
        assert str(e.value) == "The sampler returned the %s for variable 31, where %s is read (solution 1)" % (
            shown, expected)
    world.sample_hook = scripted([{30: np.int8(1), 31: np.uint64(0), 45: np.int64(1)}])
    assert [c.solve(problem)[0].values[i] for i in (30, 31, 45)] == [1, 0, 1]
    world.sample_hook = scripted([])
    assert len(c.solve(problem)) == 0
    # A problem without variables: empty samples.
    world.sample_hook = None
    r = c.solve(ostrel.BinaryPoly(2.5))
    assert [(s.values, s.energy) for s in r] == [([], 2.5)]
    # The hybrid solver's variables are the problem's own: one that no term
    # holds (a gap, a matrix's empty last rows) takes the kind's lower value.
    h = hybrid_client()
    r = h.solve(ostrel.BinaryPoly({(1,): -1.0, (3, 4): -1.0}))
    assert r[0].values == [0, 1, 0, 1, 1] and r[0].energy == -2.0
    r = h.solve(ostrel.IsingMatrix([[1.0, 0, 0], [0, 0, 0], [0, 0, 0]]), 0.5)
    assert r[0].values == [-1, -1, -1] and r[0].energy == -0.5


def test_result_access():
    c = sampler_client()
    r = c.solve(ostrel.BinaryPoly({(30, 31): 1.0}))
    n = len(r)
    assert n == 4
    assert [s.energy for s in r] == [s.energy for s in r.solutions] == [r[i].energy for i in range(n)]
    assert [s.values for s in r[::-1]] == [s.values for s in r.solutions][::-1]
    with pytest.raises(IndexError):
        r[n]
    with pytest.raises(TypeError):
        r[-1]
    solutions, timing = r.solutions, r.timing
    del r
    assert len(solutions) == n and timing.qpu_access_time == 2500.0
    for cls in (ostrel.client.ocean.DWaveSamplerClientResult, ostrel.client.ocean.LeapHybridSamplerClientResultTiming):
        with pytest.raises(TypeError):
            cls()

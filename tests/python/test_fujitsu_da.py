"""The Fujitsu Digital Annealer v3/v4 clients: their Python classes and
parameters, the job exchange, constrained requests and the Solver, against
the stand-in service."""

import json
import math
import os

import numpy as np
import pytest

import ostrel
from ostrel import Solver
from ostrel import client as oc
from ostrel import constraint as C

from fujitsu_support import (TOKEN, brute, connect, fast_pauses, fresh, poly3, posts, routes,  # noqa: F401
                             service)
from interrupt_support import CAUGHT_BOTH_WAYS, ENDED_EARLY, interrupt_twice
from solve_cases import binary_cases, check_optimum, cover_cases

DA3 = oc.FujitsuDA3SolverClient
DA4 = oc.FujitsuDA4SolverClient
GENERATIONS = [pytest.param(DA3, "v3", id="DA3"), pytest.param(DA4, "v4", id="DA4")]


def last_request(service):
    return posts(service, "/async/qubo/solve")[-1]["json"]


def terms(array):
    """{(indices...): coefficient} of a "terms" array."""
    return {tuple(t.get("p", [])): t["c"] for t in array}


# ---------------------------------------------------------------------------
# Classes and settings.

def test_classes_follow_the_v1_v2_ones_in_order():
    names = [n for n in vars(oc) if n.startswith("FujitsuDA3") or n.startswith("FujitsuDA4")]
    expected = []
    for g in ("DA3", "DA4"):
        stem = "Fujitsu" + g + "SolverClient"
        expected += [stem + "Parameters", stem, stem + "ResultProgress", stem + "Result", stem + "ResultTiming"]
    assert names == expected


@pytest.mark.parametrize("cls, version", GENERATIONS)
def test_client_settings(cls, version):
    c = cls()
    assert (c.version, c.num_bits) == (version, 100000)
    assert c.url == ("" if version == "v4" else oc.FujitsuDASolverClient().url)
    assert (c.token, c.proxy, c.write_request_data, c.write_response_data) == ("", None, None, None)
    switches = ["set_penalty_binary_polynomial", "set_one_way_one_hot_groups", "set_two_way_one_hot_groups",
                "set_inequalities"]
    assert [getattr(c, s) for s in switches] == [True, False, False, True]
    with pytest.raises(ValueError, match="^url is empty$"):
        c.url = ""
    c.token = ""
    c.set_inequalities = np.bool_(False)
    c.set_one_way_one_hot_groups = 1
    c.set_penalty_binary_polynomial = None
    assert [getattr(c, s) for s in switches] == [False, True, False, False]
    with pytest.raises(TypeError):
        c.set_inequalities = "yes"
    for name in ("version", "num_bits", "parameters", "other"):
        with pytest.raises(AttributeError):
            setattr(c, name, 1)
    assert cls.solve.__doc__.startswith("solve(*args, **kwargs)\nSolves a given polynomial or matrix model.")


DA3_PARAMETERS = ["time_limit_sec", "target_energy", "num_run", "num_group", "num_output_solution", "gs_level",
                  "gs_cutoff", "penalty_auto_mode", "penalty_coef", "penalty_inc_rate", "max_penalty_coef",
                  "guidance_config", "fixed_config"]
DA4_PARAMETERS = ["time_limit_sec", "target_energy", "num_run", "num_group", "num_output_solution", "gs_level",
                  "gs_cutoff", "one_hot_level", "one_hot_cutoff", "internal_penalty", "penalty_auto_mode",
                  "penalty_coef", "penalty_inc_rate", "max_penalty_coef", "guidance_config", "fixed_config"]


@pytest.mark.parametrize("cls, names", [(DA3, DA3_PARAMETERS), (DA4, DA4_PARAMETERS)], ids=["DA3", "DA4"])
def test_parameter_classes(cls, names):
    pcls = type(cls().parameters)
    assert [n for n, v in vars(pcls).items() if isinstance(v, property)] == names
    assert pcls.__name__ == cls.__name__ + "Parameters"
    assert all(pcls.__dict__[n].__doc__ not in ("", None, "no docstring") for n in names)
    with pytest.raises(TypeError, match="No constructor defined!"):
        pcls()
    p = cls().parameters
    assert all(getattr(p, n) is None for n in names)
    p.target_energy = 3
    assert p.target_energy == 3.0
    for bad in (1.5, None, 2**63):
        with pytest.raises(TypeError):
            p.time_limit_sec = bad
    p.guidance_config = {"0": True}
    copy = p.guidance_config
    copy["0"] = False
    assert p.guidance_config == {"0": True}


def test_only_the_fourth_generation_checks_ranges():
    p3, p4 = DA3().parameters, DA4().parameters
    p3.time_limit_sec = 5000
    p3.num_run = -1
    assert (p3.time_limit_sec, p3.num_run) == (5000, -1)
    p4.time_limit_sec = 3600
    for name, value, message in [("time_limit_sec", 3601, "time_limit_sec must be between 1 and 3600"),
                                 ("internal_penalty", 2, "internal_penalty must be 0 or 1"),
                                 ("penalty_coef", 0, "penalty_coef must be >= 1"),
                                 ("target_energy", 2.0**127, "target_energy must be between -2^126 and 2^126")]:
        with pytest.raises(ValueError, match="^" + message.replace("^", r"\^") + "$"):
            setattr(p4, name, value)
    assert p4.time_limit_sec == 3600 and p4.internal_penalty is None
    p4.max_penalty_coef = 0
    p4.target_energy = 2.0**126
    assert p4.max_penalty_coef == 0


# ---------------------------------------------------------------------------
# The exchange.

@pytest.mark.parametrize("cls, version", GENERATIONS)
def test_a_job_is_polled_without_health_checks(service, cls, version, tmp_path):
    c = connect(cls, service)
    c.parameters.time_limit_sec = 1
    c.write_request_data = str(tmp_path / "request.json")
    c.write_response_data = str(tmp_path / "response.json")
    service.set(polls_to_finish=2)
    result = c.solve(poly3())
    poll = ("DELETE", "/da/%s/async/jobs/result/job-1" % version)
    assert routes(service) == [("GET", "/da/v1/healthcheck"), ("POST", "/da/%s/async/qubo/solve" % version),
                               poll, poll, poll]
    assert all(r["headers"].get("X-Api-Key") == TOKEN for r in service.requests())
    assert [r["headers"].get("Content-Type") for r in service.requests() if r["method"] == "DELETE"] == [
        "application/json"] * 3
    request = json.loads((tmp_path / "request.json").read_text())
    assert list(request) == ["fujitsuDA3", "binary_polynomial"] and request["fujitsuDA3"] == {"time_limit_sec": 1}
    assert json.loads((tmp_path / "response.json").read_text())["status"] == "Deleted"
    assert [(s.values, s.energy) for s in result] == [([1, 0, 1], -1.0), ([0, 0, 1], 0.0), ([0, 1, 1], 0.0)]
    assert result.status == "Deleted" and result.penalty_energy == [None, None, None]
    assert [(p.energy, p.time, p.penalty_energy) for p in result.progress] == [(-1.0, 1.5, None), (0.0, 3.0, None),
                                                                               (0.0, 4.5, None)]
    assert (result.timing.solve_time, result.timing.total_elapsed_time, result.timing(), result.annealing_time_ms) == (
        12, 30, 12.0, 12)


@pytest.mark.parametrize("cls, version", GENERATIONS)
@pytest.mark.parametrize("script, message", [
    ({"method": "DELETE", "status": 200, "body": {"status": "Deleted", "message": "job failed"}}, "job failed"),
    ({"method": "DELETE", "status": 200, "body": {"job": "gone"}}, "Missing the waiting job."),
    ({"method": "DELETE", "status": 404, "body": {"message": [{"message": "Invalid job ID."}]}},
     "Invalid job ID was used in the request."),
    ({"path": "/healthcheck", "status": 500, "body": ""}, "Health Check failed: 500: Internal Server Error"),
])
def test_job_failures(service, cls, version, script, message):
    service.script(script)
    with pytest.raises(RuntimeError) as e:
        connect(cls, service).solve(poly3())
    assert str(e.value) == message


@pytest.mark.parametrize("cls, version", GENERATIONS)
def test_request_limit_recovery(service, cls, version):
    service.set(max_jobs=1, polls_to_finish=0,
                seed_jobs=[{"job_id": "old", "job_status": "Done", "start_time": "2023"}])
    assert connect(cls, service).solve(poly3())[0].values == [1, 0, 1]
    assert [r for r in routes(service) if r[1] != "/da/v1/healthcheck"] == [
        ("POST", "/da/%s/async/qubo/solve" % version), ("GET", "/da/%s/async/jobs" % version),
        ("DELETE", "/da/%s/async/jobs/result/old" % version), ("POST", "/da/%s/async/qubo/solve" % version),
        ("DELETE", "/da/%s/async/jobs/result/job-1" % version)]
    service.reset()
    service.set(max_jobs=0)
    with pytest.raises(RuntimeError, match=r"^Exceeded the maximum number of retries in POST /async/qubo/solve\.$"):
        connect(cls, service).solve(poly3())
    assert len(posts(service, "/async/qubo/solve")) == 60


@pytest.mark.parametrize("cls, version", GENERATIONS)
def test_gets_are_sent_again_after_a_dropped_answer(service, cls, version):
    # The health check and the job list change nothing: an answer lost on the
    # way is asked for again (four times in all), unlike the job's POST.
    service.set(max_jobs=1, polls_to_finish=0,
                seed_jobs=[{"job_id": "old", "job_status": "Done", "start_time": "2023"}])
    service.script(*[{"path": "/healthcheck", "close": True}] * 3, {"path": "/async/jobs", "close": True})
    assert connect(cls, service).solve(poly3())[0].values == [1, 0, 1]
    assert routes(service)[:5] == [("GET", "/da/v1/healthcheck")] * 4 + [("POST", "/da/%s/async/qubo/solve" % version)]
    assert [r for r in routes(service) if r[1].endswith("/jobs")] == [("GET", "/da/%s/async/jobs" % version)] * 2
    service.reset()
    service.script(*[{"path": "/healthcheck", "close": True}] * 4)
    with pytest.raises(RuntimeError, match="^Health Check failed: Response error$"):
        connect(cls, service).solve(poly3())
    assert routes(service) == [("GET", "/da/v1/healthcheck")] * 4


# ---------------------------------------------------------------------------
# Models of every kind, with and without constraints.

@pytest.mark.parametrize("cls, version", GENERATIONS)
@pytest.mark.parametrize("make, energy, n, low", [
    (lambda: ostrel.BinaryIntPoly((0, 1, 2), (0, -1), (2, -1), (1,)), lambda x: 2 * x[0] * x[1] - x[0] - x[2] + 1,
     3, 0),
    (lambda: ostrel.IsingPoly((0, 1, 1.5), (1, -1.0), (0.25,)), lambda s: 1.5 * s[0] * s[1] - s[1] + 0.25, 2, -1),
    (lambda: ostrel.IsingIntPoly((0, 1, 2), (0, 1), (3,)), lambda s: 2 * s[0] * s[1] + s[0] + 3, 2, -1),
    (lambda: (ostrel.BinaryIntMatrix([[1, -2], [0, 3]]), 4), lambda x: x[0] - 2 * x[0] * x[1] + 3 * x[1] + 4, 2, 0),
    (lambda: (ostrel.IsingMatrix([[1, -2.5], [0, 3]]), 0.5), lambda s: s[0] - 2.5 * s[0] * s[1] + 3 * s[1] + 0.5,
     2, -1),
    (lambda: (ostrel.IsingIntMatrix([[1, -2], [0, 3]]), -2), lambda s: s[0] - 2 * s[0] * s[1] + 3 * s[1] - 2, 2, -1),
], ids=["binary-int", "ising", "ising-int", "int-matrix", "ising-matrix", "ising-int-matrix"])
def test_every_model_kind(service, cls, version, make, energy, n, low):
    model = make()
    result = connect(cls, service).solve(*model) if isinstance(model, tuple) else connect(cls, service).solve(model)
    best = brute(energy, n, low)
    assert [(s.values, s.energy) for s in result] == [(x, float(e)) for e, x in best[:3]]
    sent = last_request(service)
    constant = terms(sent["binary_polynomial"]["terms"]).get((), 0)
    assert constant == energy([0] * n if low == 0 else [-1] * n)  # the constant travels as the constant term


@pytest.mark.parametrize("cls, version", GENERATIONS)
def test_constrained_solves_on_copies(service, cls, version):
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    f = 2 * q[0] * q[1] - q[0] - q[2] + 1
    constraints = C.one_hot(q[0] + q[1] + q[2]) + C.less_equal(q[0] + q[1], 1)
    before = str(constraints)
    result = connect(cls, service).solve(f, constraints)
    assert str(constraints) == before
    sent = last_request(service)
    assert list(sent) == ["fujitsuDA3", "inequalities", "binary_polynomial", "penalty_binary_polynomial"]
    assert [terms(i["terms"]) for i in sent["inequalities"]] == [{(0,): 1.0, (1,): 1.0, (): -1.0}]
    feasible = [s for s in result if sum(s.values) == 1]
    assert feasible[0].values in ([0, 0, 1], [1, 0, 0]) and feasible[0].energy == 0.0
    s = ostrel.gen_symbols(ostrel.IsingPoly, 2)
    at_most = C.penalty(s[0] + s[1], le=0)  # s0 + s1 <= 0, with no slack variables
    spins = connect(cls, service).solve(s[0] * s[1] + s[0], at_most + C.equal_to(s[1], 1))
    assert all(v in (-1, 1) for r in spins for v in r.values)
    assert spins[0].values == [-1, 1]
    assert [terms(i["terms"]) for i in last_request(service)["inequalities"]] == [{(0,): 2.0, (1,): 2.0, (): -2.0}]


def test_both_one_hot_searches_refused_by_the_fourth_generation_only(service):
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 4)
    rows = C.one_hot(q[0] + q[1]) + C.one_hot(q[2] + q[3])
    for cls in (DA3, DA4):
        c = connect(cls, service)
        c.set_one_way_one_hot_groups = True
        c.set_two_way_one_hot_groups = True
        if cls is DA4:
            with pytest.raises(RuntimeError, match="^two_way_one_hot_groups: Parameters for one way one hot search"):
                c.solve(q[0], rows)
        else:
            c.solve(q[0], rows)
            assert last_request(service)["fujitsuDA3"]["one_way_one_hot_groups"] == {"numbers": [2, 2]}


@pytest.mark.parametrize("cls, version", GENERATIONS)
@pytest.mark.parametrize("case", binary_cases() + cover_cases(), ids=repr)
def test_the_solver_reaches_the_optimum(service, cls, version, case):
    solver = Solver(connect(cls, service))
    check_optimum(case, solver.solve(case.make()))
    assert solver.execution_time == 12


@pytest.mark.parametrize("cls, version", GENERATIONS)
def test_solver_models_with_constraints_of_every_kind(service, cls, version):
    x = ostrel.gen_symbols(ostrel.BinaryIntPoly, 4)
    objective = -2 * x[0] - 2 * x[1] - x[2] - x[3] + x[0] * x[3]
    one_hot = C.one_hot(x[0] + x[1] + x[2])
    at_most = C.less_equal(x[1] + x[2] + x[3], 1)
    solver = Solver(connect(cls, service))
    solver.client.set_one_way_one_hot_groups = True
    if cls is DA4:
        solver.client.parameters.internal_penalty = 1
    result = solver.solve(ostrel.BinaryIntQuadraticModel(objective, 3 * one_hot + 2 * at_most))
    assert type(result) is ostrel.SolverResultInt
    assert result[0].is_feasible and result[0].energy == -2
    sent = last_request(service)
    assert sent["fujitsuDA3"]["one_way_one_hot_groups"] == {"numbers": [3]}
    assert [i["lambda"] for i in sent["inequalities"]] == [2]
    if cls is DA4:  # folded: the one-hot constraint is the service's own
        assert sent["penalty_binary_polynomial"]["terms"] == []
    # Ising models from a polynomial travel with their constraints; from a
    # matrix, with the penalties folded in; the values are spins throughout.
    s = ostrel.gen_symbols(ostrel.IsingIntPoly, 3)
    ising = ostrel.IsingIntQuadraticModel(s[0] * s[1] + s[1] * s[2] - s[0], 2 * C.less_equal(s[0] + s[1], 0))
    r = solver.solve(ising)
    assert r[0].is_feasible and all(v in (-1, 1) for v in r[0].values.values())
    assert "inequalities" in last_request(service)
    matrix = solver.solve(ostrel.IsingMatrix([[1, -2.5], [0, 3]]), 0.5)
    assert [matrix[0].values[i] for i in range(2)] == [-1, -1]
    # A lone integer constraint.
    c = C.equal_to(ostrel.BinaryIntPoly((0, 2), (1, 1), (2, 1)), 2, "two")
    alone = solver.solve(c)
    assert sorted(tuple(v.values[i] for i in range(3)) for v in alone) == [(0, 1, 1), (1, 0, 0)]


@pytest.mark.parametrize("cls, version", GENERATIONS)
def test_size_limit(service, cls, version):
    solver = Solver(connect(cls, service))
    x = ostrel.gen_symbols(ostrel.BinaryPoly, 100001)
    assert len(solver.solve(x[:100000].sum() + 1)[0].values) == 100000
    with pytest.raises(IndexError, match="^The problem size is 100001 and exceeds the maximum number of bits of "
                                         "100000$"):
        solver.solve(x.sum())
    assert len(posts(service, "/async/qubo/solve")) == 1


def test_ctrl_c_during_a_poll(service):
    setup = f"""
from ostrel import client as oc
q = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
c = oc.FujitsuDA3SolverClient(token={TOKEN!r}, url={service.url + '/da'!r})
"""
    service.set(polls_to_finish=10**6)
    deletes = lambda: len([r for r in routes(service) if r[0] == "DELETE"])  # noqa: E731
    outcomes, slowest, _ = interrupt_twice(setup, "c.solve(q[0] * q[1] - q[0])", busy=lambda a: deletes() >= 8 * a)
    assert outcomes == CAUGHT_BOTH_WAYS
    assert slowest < ENDED_EARLY


@pytest.mark.parametrize("constant, sent", [
    # The matrix's constant and its conversion's travel as one integer term
    # while they fit 32 bits; beyond, the sum stays out of the request and is
    # added to the energies.
    (-2**31 + 1, {(0,): 2, (): -2**31}),
    (-2**31, {(0,): 2}),
])
def test_an_integer_constant_travels_while_it_fits_32_bits(service, constant, sent):
    result = connect(DA3, service).solve(ostrel.IsingIntMatrix([[1]]), constant)
    assert terms(last_request(service)["binary_polynomial"]["terms"]) == sent
    assert min(s.energy for s in result) == constant - 1


@pytest.mark.parametrize("cls, version", GENERATIONS)
def test_an_ising_inequality_is_formed_exactly_before_its_value_is_subtracted(service, cls, version):
    # s0 + s1 + k = 2 q0 + 2 q1 + k - 2: for k = -2^31 + 1 the binary form's constant, -2^31 - 1, leaves 32 bits,
    # but the row (k subtracted) does not, and is sent.
    s = ostrel.gen_symbols(ostrel.IsingIntPoly, 2)
    k = -2**31 + 1
    Solver(connect(cls, service)).solve(ostrel.IsingIntQuadraticModel(s[0] * s[1], 2 * C.less_equal(s[0] + s[1] + k, k)))
    (inequality,) = last_request(service)["inequalities"]
    assert terms(inequality["terms"]) == {(0,): 2, (1,): 2, (): -2} and inequality["lambda"] == 2

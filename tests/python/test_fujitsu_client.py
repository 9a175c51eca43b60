"""The Fujitsu Digital Annealer v1/v2 clients: their Python classes, the
parameters, and the synchronous and job exchanges against the stand-in."""

import json
import math
import os

import numpy as np
import pytest

import ostrel
from ostrel import client as oc

from fujitsu_support import (TOKEN, V1, V2, VARIANTS, brute, connect, fast_pauses, fresh, poly3, posts,  # noqa: F401
                             routes, service)
from interrupt_support import CAUGHT_BOTH_WAYS, ENDED_EARLY, interrupt_twice

LIMIT = {"message": [{"message": "Exceed limit of number of request.", "method": "POST", "detail": "",
                      "time": ""}]}


def poly3_energy(x):
    return 2 * x[0] * x[1] - x[0] - x[2] + 1


# ---------------------------------------------------------------------------
# Classes and settings.

def test_classes_are_declared_in_variant_order():
    names = [n for n in vars(oc) if n.startswith("Fujitsu") and "DA3" not in n and "DA4" not in n]
    expected = []
    for variant, _, _ in VARIANTS:
        stem = "Fujitsu" + variant + "Client"
        expected += [stem + "Parameters", stem, stem + "Result", stem + "ResultTimingDetailed", stem + "ResultTiming"]
    assert names == expected
    assert all(getattr(oc, n).__module__ == "ostrel.client" for n in names)


@pytest.mark.parametrize("variant, cls, v2", VARIANTS, ids=[v[0] for v in VARIANTS])
def test_client_settings(variant, cls, v2):
    c = cls()
    assert (c.version, c.num_bits) == ("v2", 8192 if v2 else 1024)
    assert c.url.startswith("https://") and c.url.endswith("/da")
    assert (c.token, c.proxy, c.write_request_data, c.write_response_data) == ("", None, None, None)
    c = cls(url="http://x/y")
    assert (c.token, c.url, c.proxy) == ("", "http://x/y", None)
    c = cls("t", "", "")
    assert (c.token, c.url) == ("t", cls().url)
    for name, message in [("url", "url is empty."), ("token", "token is not provided.")]:
        with pytest.raises(ValueError, match="^" + message.replace(".", r"\.") + "$"):
            setattr(c, name, "")
    assert (c.token, c.url) == ("t", cls().url)
    for name in ("proxy", "write_request_data", "write_response_data"):
        setattr(c, name, "")
        assert getattr(c, name) == ""
        with pytest.raises(TypeError):
            setattr(c, name, None)
    for name in ("version", "num_bits", "parameters", "other"):
        with pytest.raises(AttributeError):
            setattr(c, name, 1)
    # The parameters object is the client's own and keeps it alive.
    p = c.parameters
    p.number_iterations = 7
    del c
    assert p.number_iterations == 7


PROPERTIES = {
    "DAPTSolver": ["solution_mode", "number_iterations", "guidance_config", "number_replicas",
                   "offset_increase_rate"],
    "DA2PTSolver": ["solution_mode", "number_iterations", "guidance_config", "number_replicas",
                    "offset_increase_rate", "maximum_replica_temperature"],
    "DASolverExpert": ["solution_mode", "number_iterations", "guidance_config", "expert_mode", "noise_model",
                       "number_runs", "offset_increase_rate", "temperature_decay", "temperature_interval",
                       "temperature_start", "temperature_mode"],
    "DA2SolverExpert": ["solution_mode", "number_iterations", "guidance_config", "expert_mode", "number_runs",
                        "offset_increase_rate", "temperature_decay", "temperature_interval", "temperature_start",
                        "temperature_mode"],
    "DAMixedModeSolver": ["solution_mode", "number_iterations", "guidance_config", "noise_model", "number_runs",
                          "offset_increase_rate", "temperature_decay", "temperature_interval", "temperature_start",
                          "temperature_mode"],
    "DA2MixedModeSolver": ["solution_mode", "number_iterations", "guidance_config", "number_runs",
                           "offset_increase_rate", "temperature_decay", "temperature_interval", "temperature_start",
                           "temperature_mode"],
    "DASolver": ["solution_mode", "number_iterations", "guidance_config", "number_runs"],
    "DA2Solver": ["solution_mode", "number_iterations", "guidance_config", "number_runs"],
}


@pytest.mark.parametrize("variant, cls, v2", VARIANTS, ids=[v[0] for v in VARIANTS])
def test_parameter_classes(variant, cls, v2):
    pcls = getattr(oc, "Fujitsu" + variant + "ClientParameters")
    names = [n for n, v in vars(pcls).items() if isinstance(v, property)]
    assert names == PROPERTIES[variant]
    p = cls().parameters
    assert type(p) is pcls
    for n in names:
        assert getattr(p, n) == (True if n == "expert_mode" else None)
        assert pcls.__dict__[n].__doc__ not in ("", "no docstring")
    with pytest.raises(TypeError, match="No constructor defined!"):
        pcls()
    if "expert_mode" in names:
        with pytest.raises(AttributeError):
            p.expert_mode = False
    with pytest.raises(AttributeError):
        p.anything = 1
    # The v2 offset increase rate is real, the v1 one an integer.
    if "offset_increase_rate" in names:
        p.offset_increase_rate = 3
        assert p.offset_increase_rate == 3 and type(p.offset_increase_rate) is (float if v2 else int)
        if v2:
            p.offset_increase_rate = 2.5
            assert p.offset_increase_rate == 2.5
        else:
            with pytest.raises(TypeError):
                p.offset_increase_rate = 2.5


def test_parameter_conversions():
    p = oc.FujitsuDASolverExpertClient().parameters
    for value, read in [(-1, -1), (2147483647, 2147483647), (True, 1)]:
        p.number_runs = value
        assert p.number_runs == read
    for bad in (2147483648, 2.0, None, "3"):
        with pytest.raises(TypeError):
            p.number_runs = bad
    assert p.number_runs == 1
    for value, read in [(0.1, 0.10000000149011612), (3, 3.0), (1e39, math.inf), (-1e39, -math.inf)]:
        p.temperature_start = value
        assert p.temperature_start == read
    for name, value, read in [("solution_mode", "quick", "QUICK"), ("noise_model", "gibbs", "GIBBS"),
                              ("temperature_mode", "Inverse_Root", "INVERSE_ROOT"), ("noise_model", b"Metropolis",
                                                                                     "METROPOLIS")]:
        setattr(p, name, value)
        assert getattr(p, name) == read
    for bad in ("QUICK ", " QUICK", "", "FAST"):
        with pytest.raises(IndexError, match=r"^bimap<>: invalid key$"):
            p.solution_mode = bad
    assert p.solution_mode == "QUICK"
    with pytest.raises(TypeError):
        p.solution_mode = 1
    p.guidance_config = {"0": True, "5": 0, b"7": None, "9": np.bool_(True)}
    assert p.guidance_config == {"0": True, "5": False, "7": False, "9": True}
    for bad in ({0: True}, {"0": "yes"}, None):
        with pytest.raises(TypeError):
            p.guidance_config = bad
    copy = p.guidance_config
    copy["0"] = False
    assert p.guidance_config["0"] is True
    p.guidance_config = {}
    assert p.guidance_config == {}


def test_docstrings():
    c = oc.FujitsuDASolverExpertClient
    assert c.__doc__ == "A class for using FujitsuDASolver expert mode."
    assert c.solve.__doc__ is None
    assert c.write_response_data.__doc__ == c.write_request_data.__doc__ == (
        "Set or get the file path to save request data. The default value is an empty string, so saving is "
        "disabled.\n\n:type: :obj:`str`\n")
    assert c.parameters.__doc__ == ("The parameters of :obj:`~ostrel.client.FujitsuDASolverExpertClient`.\n\n"
                                    ":type: :obj:`~ostrel.client.FujitsuDASolverExpertClientParameters`")
    assert oc.FujitsuDASolverExpertClientResultTiming.solve_time.__doc__ == (
        "The execution time of the FujitsuDASolver expert mode in milliseconds.\n\n:type: :obj:`int`\n")
    assert oc.FujitsuDAPTSolverClientParameters.__doc__ == (
        "A class that handles the parameters of :obj:`~ostrel.client.FujitsuDAPTSolverClient`.")
    p = oc.FujitsuDA2SolverExpertClientParameters
    assert p.temperature_decay.__doc__ == (
        "Annealing temperature decay rate.\nEnabled only when "
        ":obj:`~ostrel.client.FujitsuDA2SolverExpertClientParameters.expert_mode` is set to :obj:`True`.\n\n"
        ":type: :obj:`float`\n")
    assert p.offset_increase_rate.__doc__.endswith(":type: :obj:`float`")
    assert r'\"COMPLETE\"' in p.solution_mode.__doc__
    assert "FujitsuDAPTSolverClientParameters.number_replicas" in oc.FujitsuDAPTSolverClientParameters.solution_mode.__doc__


# ---------------------------------------------------------------------------
# The exchanges.

def test_v1_solve_is_one_exchange_after_a_health_check(service, tmp_path):
    c = connect(V1, service)
    c.parameters.number_runs = 16
    c.parameters.solution_mode = "complete"
    c.write_request_data = str(tmp_path / "request.json")
    c.write_response_data = str(tmp_path / "response.json")  # not written by the v1 exchange
    result = c.solve(poly3())
    assert routes(service) == [("GET", "/da/v1/healthcheck"), ("POST", "/da/v1/qubo/solve")]
    (post,) = posts(service)
    assert {k: v for k, v in post["headers"].items() if k in ("Accept", "X-API-Key", "Content-Type")} == {
        "Accept": "application/json", "X-API-Key": TOKEN, "Content-Type": "application/json"}
    assert "Accept-Encoding" not in post["headers"] and "Content-Encoding" not in post["headers"]
    assert post["json"]["fujitsuDA"] == {"expert_mode": False, "number_runs": 16, "solution_mode": "COMPLETE"}
    assert (tmp_path / "request.json").read_bytes() == post["raw"]
    assert not (tmp_path / "response.json").exists()
    best = brute(poly3_energy, 3)
    assert [(s.values, s.energy) for s in result] == [(x, e) for e, x in best[:3]]
    assert [s.frequency for s in result] == [1, 2, 3]
    assert result.status == "Done" and len(result) == 3
    t = result.timing
    assert (t.cpu_time, t.queue_time, t.solve_time, t.total_elapsed_time, t.detailed.anneal_time) == (7, 2, 12, 30, 5)
    assert t() == 12.0 and result.annealing_time_ms == 12
    assert result.solver_input_parameters == {"expert_mode": "false", "number_runs": "16", "solution_mode": "COMPLETE"}
    result.status = "deleted"
    assert result.status == "Deleted"
    with pytest.raises(IndexError, match="bimap"):
        result.status = "Running"


def test_v2_solve_submits_a_job_and_polls_its_result(service, tmp_path):
    c = connect(V2, service, "/da/")
    c.write_request_data = str(tmp_path / "request.json")
    c.write_response_data = str(tmp_path / "response.json")
    service.set(polls_to_finish=2)
    result = c.solve(poly3())
    health = ("GET", "/da/v1/healthcheck")
    poll = ("DELETE", "/da/v2/async/jobs/result/job-1")
    assert routes(service) == [health, ("POST", "/da/v2/async/qubo/solve"), health, poll, health, poll, health, poll]
    assert all(r["headers"].get("X-Api-Key") == TOKEN and "X-API-Key" not in r["headers"]
               for r in service.requests())
    assert all("Content-Type" not in r["headers"] for r in service.requests() if r["method"] == "DELETE")
    assert json.loads((tmp_path / "request.json").read_text())["fujitsuDA2PT"] == {}
    final = json.loads((tmp_path / "response.json").read_text())
    assert final["status"] == "Deleted"
    assert result.status == "Deleted" and [s.values for s in result][0] == [1, 0, 1]


@pytest.mark.parametrize("cls", [V1, V2], ids=["v1", "v2"])
@pytest.mark.parametrize("make, energy, n, low, constant", [
    (lambda: poly3(), poly3_energy, 3, 0, 0.0),
    (lambda: ostrel.BinaryIntPoly((0, 1, 2), (0, -1), (2, -1), (1,)), poly3_energy, 3, 0, 0.0),
    (lambda: ostrel.IsingPoly((0, 1, 1.5), (1, -1.0), (0.25,)), lambda s: 1.5 * s[0] * s[1] - s[1] + 0.25, 2, -1, 0.0),
    (lambda: ostrel.IsingIntPoly((0, 1, 2), (0, 1), (3,)), lambda s: 2 * s[0] * s[1] + s[0] + 3, 2, -1, 0.0),
    (lambda: (ostrel.BinaryMatrix([[1, -2.5], [0, 3]]), 1.5), lambda x: x[0] - 2.5 * x[0] * x[1] + 3 * x[1] + 1.5,
     2, 0, 1.5),
    (lambda: (ostrel.BinaryIntMatrix([[1, -2], [0, 3]]), 4), lambda x: x[0] - 2 * x[0] * x[1] + 3 * x[1] + 4, 2, 0, 4),
    (lambda: (ostrel.IsingMatrix([[1, -2.5], [0, 3]]), 0.5), lambda s: s[0] - 2.5 * s[0] * s[1] + 3 * s[1] + 0.5,
     2, -1, 0.5),
    (lambda: (ostrel.IsingIntMatrix([[1, -2], [0, 3]]), -2), lambda s: s[0] - 2 * s[0] * s[1] + 3 * s[1] - 2,
     2, -1, -2),
], ids=["binary", "binary-int", "ising", "ising-int", "matrix", "int-matrix", "ising-matrix", "ising-int-matrix"])
def test_every_model_kind_is_solved(service, cls, make, energy, n, low, constant):
    model = make()
    c = connect(cls, service)
    result = c.solve(*model) if isinstance(model, tuple) else c.solve(model)
    best = brute(energy, n, low)
    assert [(s.values, s.energy) for s in result] == [(x, float(e)) for e, x in best[:3]]
    if isinstance(model, tuple):  # keywords work, and the constant defaults to 0
        assert c.solve(matrix=model[0], constant=model[1])[0].energy == result[0].energy
        assert c.solve(model[0])[0].energy == result[0].energy - constant


def test_refused_arguments_and_requests_before_sending(service):
    c = connect(V1, service)
    for args, kwargs in [((), {}), ((None,), {}), ((3,), {}), ((poly3(), 1.0), {}), ((), {"poly": poly3()}),
                         ((ostrel.BinaryIntMatrix([[1]]), 1.5), {}), ((ostrel.IsingIntMatrix([[1]]), 2**31), {})]:
        with pytest.raises(TypeError):
            c.solve(*args, **kwargs)
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    with pytest.raises(IndexError, match="^Poly must be quadratic$"):
        c.solve(q[0] * q[1] * q[2])
    c.parameters.number_iterations = 10
    c2 = connect(oc.FujitsuDA2MixedModeSolverClient, service)
    c2.parameters.temperature_start = 1e39
    with pytest.raises(ValueError, match="^The parameter temperature_start is not a finite number$"):
        c2.solve(poly3())
    with pytest.raises(ValueError, match="not a finite number"):
        c.solve(ostrel.BinaryMatrix([[math.nan]]))
    assert service.requests() == []
    # The integer constants add up in 64 bits: no wrap at the edge of 32.
    best = c.solve(ostrel.IsingIntMatrix([[1]]), -2**31)[0]
    assert best.values == [-1] and best.energy == -1.0 - 2**31


@pytest.mark.parametrize("cls", [V1, V2], ids=["v1", "v2"])
@pytest.mark.parametrize("script, message, error", [
    ({"path": "/healthcheck", "status": 500, "body": "oops"}, "Health Check failed: 500: Internal Server Error",
     RuntimeError),
    ({"path": "/healthcheck", "status": 403, "body": {"error": {"code": "E403", "title": "Forbidden",
                                                               "message": "no"}}},
     "Health Check failed: E403 Forbidden: no", RuntimeError),
    ({"path": "/qubo/solve", "status": 503, "body": "<html>busy</html>"}, "503: Service Unavailable", RuntimeError),
    ({"path": "/qubo/solve", "status": 400, "body": {"message": [{"message": "bad", "method": "POST",
                                                                  "detail": "x", "time": "t"}]}},
     "message: bad, method: POST, detail: x, time: t\n", RuntimeError),
    ({"path": "/qubo/solve", "status": 200, "body": ""}, "Response json parse failed: The document is empty.",
     RuntimeError),
], ids=["health-500", "health-error-object", "html", "message-list", "empty-answer"])
def test_service_errors(service, cls, script, message, error):
    service.script(script)
    with pytest.raises(error) as e:
        connect(cls, service).solve(poly3())
    assert str(e.value) == message


@pytest.mark.parametrize("answer, message, error", [
    ({"status": "Done"}, 'QuboResponse does not have "qubo_solution" key.', ValueError),
    ({"qubo_solution": {"result_status": True, "solutions": [{"energy": 1, "frequency": 1,
                                                              "configuration": {"3": True}}]}, "status": "Done"},
     'QuboResponse["configuration"] names the variable 3 of a request of 3 variables', IndexError),
    ([1], "response json is not in the object form.", RuntimeError),
    # Timing texts that cannot be read name the member and the text.
    ({"qubo_solution": {"timing": {"cpu_time": "abc"}}, "status": "Done"},
     'QuboResponse timing "cpu_time" is not a decimal integer: "abc"', ValueError),
    ({"qubo_solution": {"timing": {"detailed": {"anneal_time": "99999999999"}}}, "status": "Done"},
     'QuboResponse timing "anneal_time" is out of the range of a 32-bit integer: "99999999999"', IndexError),
])
def test_answers_that_cannot_be_read(service, answer, message, error):
    service.script({"path": "/qubo/solve", "status": 200, "body": answer})
    with pytest.raises(error) as e:
        connect(V1, service).solve(poly3())
    assert str(e.value) == message


def test_wrong_token_and_unreachable_service(service):
    with pytest.raises(RuntimeError, match="^Health Check failed: 401 Unauthorized: The API key is not valid.$"):
        V1(token="wrong", url=service.url + "/da").solve(poly3())
    with pytest.raises(RuntimeError, match="^Health Check failed: Connection failed$"):
        V2(token=TOKEN, url="http://127.0.0.1:9/da").solve(poly3())
    with pytest.raises(ValueError, match="^Invalid URL: "):
        V2(token=TOKEN, url="ftp:/x").solve(poly3())


def test_urls_without_a_path(service):
    connect(V1, service, "").solve(poly3())
    assert routes(service) == [("GET", "/v1/healthcheck"), ("POST", "/v1/qubo/solve")]


@pytest.mark.parametrize("cls", [V1, V2], ids=["v1", "v2"])
def test_health_checks_wait_out_the_request_limit(service, cls):
    service.script(*[{"path": "/healthcheck", "status": 429, "body": LIMIT}] * 2)
    connect(cls, service).solve(poly3())
    assert routes(service)[:4] == [("GET", "/da/v1/healthcheck")] * 3 + [("POST", routes(service)[3][1])]
    service.reset()
    service.script(*[{"path": "/healthcheck", "status": 429, "body": LIMIT}] * 180)
    with pytest.raises(RuntimeError, match=r"^Health Check failed: reached the maximum number of retries\.$"):
        connect(cls, service).solve(poly3())
    assert routes(service) == [("GET", "/da/v1/healthcheck")] * 180


@pytest.mark.parametrize("cls", [V1, V2], ids=["v1", "v2"])
@pytest.mark.parametrize("drops, fails", [(1, False), (3, False), (4, True)])
def test_health_checks_are_sent_again_after_a_dropped_answer(service, cls, drops, fails):
    # A health check changes nothing: an answer lost on the way is asked for
    # again, four times in all.
    service.script(*[{"path": "/healthcheck", "close": True}] * drops)
    health = [("GET", "/da/v1/healthcheck")]
    if fails:
        with pytest.raises(RuntimeError, match="^Health Check failed: Response error$"):
            connect(cls, service).solve(poly3())
        assert routes(service) == health * 4
    else:
        assert connect(cls, service).solve(poly3())[0].values == [1, 0, 1]
        assert routes(service)[:drops + 2] == health * (drops + 1) + [("POST", routes(service)[drops + 1][1])]


def test_v2_job_list_is_asked_again_after_a_dropped_answer(service):
    service.set(max_jobs=1, polls_to_finish=0, seed_jobs=[{"job_id": "old", "job_status": "Done", "start_time": "1"}])
    service.script({"path": "/async/jobs", "close": True})
    assert connect(V2, service).solve(poly3())[0].values == [1, 0, 1]
    assert [r for r in routes(service) if r[1].endswith("/jobs")] == [("GET", "/da/v2/async/jobs")] * 2


@pytest.mark.parametrize("cls, method", [(V1, "POST"), (V2, "POST"), (V2, "DELETE")], ids=["v1", "v2", "v2-poll"])
def test_requests_that_act_on_the_service_are_never_sent_again(service, cls, method):
    service.script({"method": method, "close": True})
    with pytest.raises(RuntimeError, match="^Response error$"):
        connect(cls, service).solve(poly3())
    assert [r[0] for r in routes(service)].count(method) == 1


@pytest.mark.parametrize("cls", [cls for _, cls, v2 in VARIANTS if not v2], ids=lambda c: c.__name__)
def test_v1_request_limit_answers_are_paced_and_bounded(service, cls):
    # A service that always answers with the request limit gets 60 posts of
    # the request, with a random pause of 0 to 5 s before each repost, and
    # the call ends with the service's text.
    service.set(request_limit=True)
    before = ostrel.client._paused_seconds()
    with pytest.raises(RuntimeError) as e:
        connect(cls, service).solve(poly3())
    assert str(e.value) == "Exceed limit of number of request."
    assert routes(service) == [("GET", "/da/v1/healthcheck")] + [("POST", "/da/v1/qubo/solve")] * 60
    paused = ostrel.client._paused_seconds() - before
    # 59 pauses of 2.5 s on average: far from both ends of the range. Each
    # pause is whole seconds; the running total may hold fractions of other
    # tests' pauses, so the difference is whole only up to rounding.
    assert 60 <= paused <= 59 * 5 and paused == pytest.approx(round(paused), abs=1e-6)


def test_v1_posts_again_after_a_request_limit_answer(service, tmp_path):
    service.script(*[{"path": "/qubo/solve", "status": 429, "body": LIMIT}] * 2)
    c = connect(V1, service)
    c.write_request_data = str(tmp_path / "request.json")
    assert c.solve(poly3())[0].values == [1, 0, 1]
    assert routes(service) == [("GET", "/da/v1/healthcheck")] + [("POST", "/da/v1/qubo/solve")] * 3
    bodies = [p["raw"] for p in posts(service)]
    assert bodies[0] == bodies[1] == bodies[2] == (tmp_path / "request.json").read_bytes()


def test_v2_recovery_deletes_the_oldest_finished_job(service, tmp_path):
    service.set(max_jobs=3, polls_to_finish=0, seed_jobs=[
        {"job_id": "running", "job_status": "Running", "start_time": "2023-01-01"},
        {"job_id": "new", "job_status": "Done", "start_time": "2023-06-01"},
        {"job_id": "old", "job_status": "Error", "start_time": "2023-02-01"}])
    c = connect(V2, service)
    c.write_request_data = str(tmp_path / "request.json")
    c.write_response_data = str(tmp_path / "response.json")
    assert c.solve(poly3())[0].values == [1, 0, 1]
    r = [route for route in routes(service) if route[1] != "/da/v1/healthcheck"]
    assert r == [("POST", "/da/v2/async/qubo/solve"), ("GET", "/da/v2/async/jobs"),
                 ("DELETE", "/da/v2/async/jobs/result/old"), ("POST", "/da/v2/async/qubo/solve"),
                 ("DELETE", "/da/v2/async/jobs/result/job-1")]
    assert json.loads((tmp_path / "response.json").read_text())["status"] == "Deleted"


def test_v2_submission_limits(service):
    service.set(max_jobs=0)
    with pytest.raises(RuntimeError, match=r"^Exceeded the maximum number of retries in POST /async/qubo/solve\.$"):
        connect(V2, service).solve(poly3())
    assert len(posts(service)) == 60 and len([r for r in routes(service) if r[1].endswith("/jobs")]) == 60
    # A deletion that fails ends the submission.
    service.reset()
    service.set(max_jobs=1, seed_jobs=[{"job_id": "x", "job_status": "Done", "start_time": "1"}])
    service.script({"method": "DELETE", "status": 500, "body": {"message": "broken"}})
    with pytest.raises(RuntimeError, match=r"^Failed to delete a job\.$"):
        connect(V2, service).solve(poly3())
    # A job list that answers with the request limit ends it at once.
    service.reset()
    service.set(max_jobs=0)
    service.script({"path": "/async/jobs", "status": 429, "body": LIMIT})
    with pytest.raises(RuntimeError, match=r"^Exceed limit of number of request\.$"):
        connect(V2, service).solve(poly3())


@pytest.mark.parametrize("script, message", [
    ({"method": "DELETE", "status": 404, "body": {"message": [{"message": "Invalid job ID."}]}},
     "Invalid job ID was used in the request."),
    ({"method": "DELETE", "status": 200, "body": {"result": "gone"}}, "Missing the waiting job."),
    ({"method": "DELETE", "status": 200, "body": {"status": "Deleted", "error": None, "message": "job failed",
                                                   "code": 5}}, "job failed"),
    ({"method": "POST", "status": 200, "body": {"id": "x"}}, 'The answer to POST /async/qubo/solve has no "job_id".'),
])
def test_v2_job_failures(service, script, message):
    service.script(script)
    with pytest.raises(RuntimeError) as e:
        connect(V2, service).solve(poly3())
    assert str(e.value) == message
    if "job_id" in message:
        assert not [r for r in routes(service) if r[0] == "DELETE"]


def test_v2_job_ids_are_percent_encoded(service):
    service.set(job_id_prefix="a/b c#")
    assert connect(V2, service).solve(poly3())[0].values == [1, 0, 1]
    assert ("DELETE", "/da/v2/async/jobs/result/a%2Fb%20c%231") in routes(service)


# ---------------------------------------------------------------------------
# Ctrl-C.

@pytest.mark.parametrize("kind", ["v1-post", "v2-poll"])
def test_ctrl_c_ends_the_wait(service, kind):
    setup = f"""
import sys
sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
ostrel.client._set_pause_scale(1.0)
from ostrel import client as oc
q = ostrel.gen_symbols(ostrel.BinaryPoly, 2)
c = oc.{'FujitsuDASolverClient' if kind == 'v1-post' else 'FujitsuDA2SolverClient'}(token={TOKEN!r},
                                                                                      url={service.url + '/da'!r})
"""
    if kind == "v1-post":
        service.script(*[{"path": "/qubo/solve", "delay": 30}] * 2)
        busy = lambda attempt: len(posts(service)) >= attempt  # noqa: E731
    else:
        service.set(polls_to_finish=10**6)
        busy = lambda attempt: len([r for r in routes(service) if r[0] == "DELETE"]) >= 9 * attempt  # noqa: E731
    outcomes, slowest, _ = interrupt_twice(setup, "c.solve(q[0] * q[1] - q[0])", busy=busy)
    assert outcomes == CAUGHT_BOTH_WAYS
    assert slowest < ENDED_EARLY

"""The Hitachi CMOS annealing client from Python: settings, parameters, the
request document, the answer, the service's errors and Ctrl-C, against the
loopback stand-in (tests/standins/hitachi/server.py)."""

import json
import os
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import ostrel
from ostrel.client import (ClientSolution, HitachiClient, HitachiClientParameters, HitachiClientParametersOutputs,
                           HitachiClientResult, HitachiClientResultTiming)

import hitachi_standin
from standin_support import gone_url, standin_service

TOKEN = "hitachi-token"


service = standin_service(hitachi_standin.start, TOKEN)


@pytest.fixture
def client(service):
    service.reset()
    return HitachiClient(TOKEN, service.url + "/api/v2")


def jobs(service):
    """The posted jobs (the connection checks left out)."""
    return [r["json"] for r in service.requests("/solve") if r["raw"]]


def answer(spins=None, energies=None, **result):
    """A scripted 200 answer of the service."""
    if spins is not None:
        result["spins"] = spins
    if energies is not None:
        result["energies"] = energies
    return {"status": 200, "body": {"job_id": "job-1", "status": 0, "result": result}}


# One request answered by the stand-in itself (a connection check).
PASS = {}


def script_solves(service, *answers):
    """Scripts the main request of the next solves; their connection checks pass."""
    entries = []
    for a in answers:
        entries += [PASS, a]
    service.script(*[dict(entry, path="solve") for entry in entries])


# ---------------------------------------------------------------------------
# Settings and parameters.

def test_defaults():
    c = HitachiClient()
    assert (c.url, c.token, c.proxy, c.write_request_data, c.write_response_data) == ("", "", None, None, None)
    assert (c.version, c.num_bits) == ("v2", 262144)
    p = c.parameters
    assert (p.num_executions, p.temperature_num_steps, p.temperature_step_length, p.temperature_initial,
            p.temperature_target) == (None,) * 5
    o = p.outputs
    assert (o.spins, o.energies, o.execution_time, o.num_outputs) == (None,) * 4


def test_constructor_and_text_settings():
    c = HitachiClient(token="t", url="u", proxy="p")
    assert (c.token, c.url, c.proxy) == ("t", "u", "p")
    c.url = ""  # an empty URL leaves the URL as it was
    assert c.url == "u"
    d = HitachiClient(proxy="")
    assert d.proxy is None
    d.proxy = ""
    d.write_request_data = ""
    assert (d.proxy, d.write_request_data) == ("", "")
    for name in ("url", "token", "proxy", "write_request_data", "write_response_data"):
        with pytest.raises(TypeError):
            setattr(d, name, None)
    for name in ("parameters", "version", "num_bits"):
        with pytest.raises(AttributeError):
            setattr(d, name, d.parameters)


@pytest.mark.parametrize("target, name, good, bad, message", [
    (lambda c: c.parameters, "num_executions", 4, 0, "num_executions must be >= 1"),
    (lambda c: c.parameters, "num_executions", 4, -5, "num_executions must be >= 1"),
    (lambda c: c.parameters, "temperature_num_steps", 1, 0, "temperature_num_steps must be >= 1"),
    (lambda c: c.parameters, "temperature_step_length", 1000, 0, "temperature_step_length must be >= 1"),
    (lambda c: c.parameters, "temperature_initial", 10.0, 0.0, "temperature_initial must be > 0.0"),
    (lambda c: c.parameters, "temperature_initial", 10.0, float("nan"), "temperature_initial must be > 0.0"),
    (lambda c: c.parameters, "temperature_target", 0.01, -1.0, "temperature_target must be > 0.0"),
    (lambda c: c.parameters.outputs, "num_outputs", 0, -1, "num_outputs must be >= 0"),
])
def test_refused_values_keep_the_old_one(target, name, good, bad, message):
    c = HitachiClient()
    setattr(target(c), name, good)
    with pytest.raises(ValueError, match="^" + message + "$"):
        setattr(target(c), name, bad)
    assert getattr(target(c), name) == good


@pytest.mark.parametrize("target, name, value", [
    (lambda c: c.parameters, "num_executions", 2 ** 31),
    (lambda c: c.parameters, "num_executions", 1.5),
    (lambda c: c.parameters, "temperature_initial", "5"),
    (lambda c: c.parameters.outputs, "spins", "yes"),
])
def test_wrong_types(target, name, value):
    with pytest.raises(TypeError):
        setattr(target(HitachiClient()), name, value)


def test_conversions_and_views():
    c = HitachiClient()
    p = c.parameters
    p.num_executions = 11  # the service's range is not enforced here
    p.temperature_initial = 5
    assert p.num_executions == 11 and p.temperature_initial == 5.0
    outputs = c.parameters.outputs
    outputs.spins = None  # stores False
    outputs.energies = np.bool_(False)
    outputs.num_outputs = 0
    del c, p
    assert (outputs.spins, outputs.energies, outputs.num_outputs) == (False, False, 0)  # keeps its client alive
    # A solver holds its own copy of the client.
    source = HitachiClient("t", "http://a.example")
    source.parameters.outputs.execution_time = True
    solver = ostrel.Solver(source)
    solver.client.parameters.num_executions = 2
    source.token = "changed"
    assert solver.client.parameters.outputs.execution_time is True and solver.client.token == "t"
    assert source.parameters.num_executions is None


@pytest.mark.parametrize("cls", [HitachiClientParameters, HitachiClientParametersOutputs, HitachiClientResult,
                                 HitachiClientResultTiming, ClientSolution])
def test_record_classes_have_no_constructor(cls):
    with pytest.raises(TypeError):
        cls()


def test_docstrings():
    assert HitachiClient.__doc__ == "A class for using Hitachi CMOS client."
    solve = HitachiClient.solve.__doc__
    assert solve.startswith("solve(*args, **kwargs)\nSolves a given polynomial or matrix model.")
    assert "solve(self" not in solve and "Overloaded function" not in solve
    assert HitachiClient.url.__doc__.startswith("Set or get the API URL for Hitachi CMOS client.\n")
    assert HitachiClientParametersOutputs.spins.__doc__ == (
        "A Boolean parameter that determines whther to output a spin array.\n"
        "Assumed :obj:`True` if no value is specified.\n\n:type: :obj:`bool`\n")
    assert HitachiClientParameters.__doc__ == "A parameter class for the Hitachi CMOS client."
    assert HitachiClientResultTiming.execution_time.__doc__ == "Execution time in nanoseconds.\n\n:type: obj:`int`\n"
    assert HitachiClientResult.status.__doc__ == "The status of Web API execution result.\n\n:type: :obj:`int`\n"


# ---------------------------------------------------------------------------
# Solving directly.

def test_a_binary_polynomial_goes_as_spins(client, service):
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 512, 512)
    f = -2 * q[0][0] * q[1][1] - q[0][0] - q[1][1] + 1
    result = client.solve(f)
    (job,) = jobs(service)
    assert list(job) == ["type", "parameters", "outputs", "model"]
    assert (job["type"], job["parameters"], job["outputs"]) == (4, {}, {})
    # q = (1 + s) / 2: -0.5 s0 s513 - s0 - s513, the constant -1.5 kept back.
    assert sorted(job["model"]) == [[0, 0, 0, 0, -1.0], [0, 0, 1, 1, -0.5], [1, 1, 1, 1, -1.0]]
    (s,) = result
    assert (s.energy, s.values[0], s.values[513], s.frequency) == (-3.0, 1, 1, 1)
    assert set(s.values) <= {0, 1} and len(s.values) == 514
    assert (result.job_id, result.status) == (service_job_id(result), 0)
    requests = service.requests("/solve")
    assert [r["raw"] for r in requests][0] == b""  # the connection check comes first, empty, without the token
    assert "Authorization" not in requests[0]["headers"]
    assert requests[1]["headers"]["Authorization"] == "Bearer " + TOKEN
    assert requests[1]["headers"]["Content-Type"] == "application/json"


def service_job_id(result):
    assert len(result.job_id) == 36
    return result.job_id


@pytest.mark.parametrize("poly, model, spins, energy, values, offset", [
    # q0 = 0.5 + 0.5 s0: a down spin is bit 0 with energy 0.
    (ostrel.BinaryPoly((0, 1.0)), [[0, 0, 0, 0, 0.5]], [[0, 0, -1]], -0.5, [0], 0.5),
    (ostrel.BinaryPoly((0, 1.0)), [[0, 0, 0, 0, 0.5]], [[0, 0, 1]], 0.5, [1], 0.5),
    # 4 q0 q1 = 1 + s0 + s1 + s0 s1, widened to reals.
    (ostrel.BinaryIntPoly((0, 1, 4)), [[0, 0, 0, 0, 1.0], [0, 0, 0, 1, 1.0], [0, 1, 0, 1, 1.0]],
     [[0, 0, 1], [0, 1, 1]], 3.0, [1, 1], 1.0),
    # Integer Ising coefficients stay integers; the constant comes back as a real.
    (ostrel.IsingIntPoly((0, 1, 2), 3), [[0, 0, 0, 1, 2]], [[0, 0, 1], [0, 1, -1]], -2.0, [1, -1], 3.0),
    # Cells the answer leaves out read 0, as a bit 0 does.
    (ostrel.BinaryPoly((0, 1, 1.0), (1, 2, 1.0)), None, [[0, 2, 1]], 0.0, [0, 0, 1], 0.5),
])
def test_conversions_and_offsets(client, service, poly, model, spins, energy, values, offset):
    script_solves(service, answer([spins], [energy]))
    (s,) = client.solve(poly)
    job = jobs(service)[0]
    if model is not None:
        assert sorted(job["model"]) == model
    assert all(type(x) is int for entry in job["model"] for x in entry[:4])
    if isinstance(poly, ostrel.IsingIntPoly):
        assert type(job["model"][0][4]) is int
    assert s.values == values
    assert s.energy == energy + offset


@pytest.mark.parametrize("matrix, cells, constant, values", [
    (ostrel.BinaryMatrix, [1.0, -2.0, 1.0], 0.25, (0, 1)),
    (ostrel.BinaryIntMatrix, [1, -2, 1], 1, (0, 1)),
    (ostrel.IsingMatrix, [0.5, 1.0, 0.0], 1.5, (-1, 1)),
    (ostrel.IsingIntMatrix, [1, 1, 0], -2, (-1, 1)),
])
def test_matrices_are_solved_to_their_optimum(client, service, matrix, cells, constant, values):
    (s,) = client.solve(matrix(2, cells), constant)
    a, b, c = cells
    best = min((a * x + b * x * y + c * y + constant, (x, y)) for x in values for y in values)
    assert (s.energy, tuple(s.values[:2])) == best
    (job,) = jobs(service)
    assert all(len(e) == 5 for e in job["model"])
    with pytest.raises(TypeError):
        client.solve(matrix(2, cells), "1")


def test_settings_in_the_job_and_the_answer_read(client, service):
    p = client.parameters
    p.num_executions = 3
    p.temperature_target = 0.02
    p.temperature_num_steps = 10
    p.outputs.execution_time = True
    p.outputs.num_outputs = 2
    service.set(execution_time=1999999)
    result = client.solve(ostrel.IsingPoly((0, 1, 1.0), (0, 0.5)))
    job = jobs(service)[0]
    assert list(job) == ["type", "num_executions", "parameters", "outputs", "model"]
    assert list(job["parameters"].items()) == [("temperature_num_steps", 10), ("temperature_target", 0.02)]
    assert list(job["outputs"].items()) == [("execution_time", True), ("num_outputs", 2)]
    assert len(result) == 2
    assert [s.energy for s in result] == sorted(s.energy for s in result)
    assert result[0].energy == -1.5 and result[0].values == [-1, 1]
    t = result.timing
    assert (t.execution_time, t(), result.annealing_time_ms) == (1999999, 1.999999, 1)


@pytest.mark.parametrize("nanoseconds, whole_ms, ms", [
    (1999999, 1, 1.999999),
    (2 ** 64 - 1, (2 ** 64 - 1) // 1000000, float(2 ** 64 - 1) / 1000000.0),
])
def test_execution_time(client, service, nanoseconds, whole_ms, ms):
    script_solves(service, answer([[[0, 0, 1]]], [1.0], execution_time=nanoseconds))
    r = client.solve(ostrel.IsingPoly((0, 1.0)))
    assert (r.timing.execution_time, r.annealing_time_ms, r.timing()) == (nanoseconds, whole_ms, ms)


def test_result_sequence(client, service):
    script_solves(service, answer([[[0, 0, 1]], [[0, 0, -1]], [[0, 1, 1]]], [1.0, 2.0, 3.0]))
    r = client.solve(ostrel.IsingPoly((0, 1.0)))
    assert len(r) == 3 and [s.energy for s in r] == [1.0, 2.0, 3.0]
    assert [s.energy for s in r[::-1]] == [3.0, 2.0, 1.0] and r[5:2] == [] and len(r[-1:]) == 1
    with pytest.raises(IndexError, match="^$"):
        r[3]
    with pytest.raises(TypeError):
        r[-1]
    with pytest.raises(ValueError):
        r[::0]
    first = r[0]
    assert first is not r[0] and first.values == r[0].values
    solutions = r.solutions
    timing = r.timing
    del r
    assert solutions[2].values == [0, 1] and timing.execution_time == 0 and timing() == 0.0


def test_answers_without_spins_energies_or_result(client, service):
    script_solves(service, answer(energies=[1.0]), {"status": 200, "body": {}},
                  {"status": 200, "body": {"job_id": 5, "status": "x", "result": {"spins": [[]]}}})
    (s,) = client.solve(ostrel.IsingPoly((0, 1.0)))
    assert len(s.values) == 262144 and not any(s.values) and s.energy == 1.0
    empty = client.solve(ostrel.IsingPoly((0, 1.0)))
    assert (len(empty), empty.job_id, empty.status) == (0, "", 255)
    # An empty row of a problem with variables is no solution.
    with pytest.raises(RuntimeError, match=r"^The service returned a solution of 0 values for a problem of 1 "
                                           r"variables \(solution 0\)$"):
        client.solve(ostrel.IsingPoly((0, 1.0)))


def test_dumps(client, service, tmp_path):
    client.write_request_data = str(tmp_path / "request.json")
    client.write_response_data = str(tmp_path / "response.json")
    client.solve(ostrel.IsingPoly((0, 1, 1.0)))
    request = (tmp_path / "request.json").read_text()
    assert json.loads(request) == jobs(service)[0] and " " not in request
    assert json.loads((tmp_path / "response.json").read_text())["result"]["energies"] == [-1.0]
    empty = HitachiClient(TOKEN, service.url)
    empty.write_request_data = ""  # no file, no error
    empty.solve(ostrel.IsingPoly((0, 1.0)))
    client.write_request_data = str(tmp_path / "missing" / "request.json")
    with pytest.raises(RuntimeError, match="^Failed to write file: .*request.json$"):
        client.solve(ostrel.IsingPoly((0, 1.0)))


# ---------------------------------------------------------------------------
# Failures.

@pytest.mark.parametrize("script, error, message", [
    # The connection check fails only for a proxy refusal or a server error.
    ([{"status": 407, "body": "no"}], RuntimeError, "^407 Proxy Authentication Required\nno$"),
    ([{"status": 503, "body": "down"}], RuntimeError, "^503 Service Unavailable\ndown$"),
    ([{"status": 401, "body": "ignored"}], None, None),
    ([{"status": 404, "body": {"message": "ignored"}}], None, None),
    # The main request.
    ([PASS, {"status": 400, "body": {"message": "bad job"}}], RuntimeError, "^bad job$"),
    ([PASS, {"status": 400, "body": {}}], RuntimeError, "^400$"),
    ([PASS, {"status": 500, "body": "<html>"}], RuntimeError, "^500 Internal Server Error\n<html>$"),
    ([PASS, {"status": 200, "body": ""}], RuntimeError, "^Response json parse failed: The document is empty.$"),
    ([PASS, {"status": 200, "body": []}], ValueError, "^response json is not in the object from.$"),
    ([PASS, {"status": 200, "body": {"result": {"spins": [[[512, 0, 1]]]}}}], RuntimeError, "not \\[row, column"),
    ([PASS, {"status": 200, "body": {"result": {"spins": [[[0, 0]]]}}}], RuntimeError, "not \\[row, column"),
    ([PASS, {"status": 200, "body": {"result": {"spins": [[[0, 1.5, 1]]]}}}], RuntimeError, "not \\[row, column"),
    # A value outside the spins' domain, in the position it was sent.
    ([PASS, answer([[[0, 0, 1]], [[0, 0, 1], [0, 1, 5]]], [1.0, 2.0])], RuntimeError,
     "^The service returned the value 5 for variable 1, which is neither -1 nor 1 \\(solution 1\\)$"),
    # Answers nested deeper than any stack (150000 levels) are read without one.
    ([PASS, {"status": 200, "body": "[" * 150000 + "]" * 150000}], ValueError,
     "^response json is not in the object from.$"),
    ([PASS, {"status": 400, "body": "[" * 150000 + "]" * 150000}], RuntimeError, "^400$"),
    # The service's own texts are shown with their control characters escaped.
    ([PASS, {"status": 400, "body": {"message": "bad\njob\x1b[2J"}}], RuntimeError, "^bad\\\\njob\\\\x1b\\[2J$"),
    ([PASS, {"status": 500, "body": "<html>\r\n\x07"}], RuntimeError,
     "^500 Internal Server Error\n<html>\\\\r\\\\n\\\\x07$"),
    ([{"status": 503, "body": "down\x1b[0m"}], RuntimeError, "^503 Service Unavailable\ndown\\\\x1b\\[0m$"),
    # The connection check's page, every control character escaped.
    ([{"status": 502, "body": "<p>down</p>\r\n<p>\tlater</p>\n"}], RuntimeError,
     "^502 Bad Gateway\n<p>down</p>\\\\r\\\\n<p>\\\\tlater</p>\\\\n$"),
])
def test_service_errors(client, service, script, error, message):
    service.script(*[dict(entry, path="solve") for entry in script])
    if error is None:
        assert len(client.solve(ostrel.IsingPoly((0, 1.0)))) == 1
    else:
        with pytest.raises(error, match=message):
            client.solve(ostrel.IsingPoly((0, 1.0)))


def test_a_wrong_token_and_an_unreachable_service(service):
    service.reset()
    with pytest.raises(RuntimeError, match="^The token is not valid.$"):
        HitachiClient("wrong", service.url).solve(ostrel.IsingPoly((0, 1.0)))
    with pytest.raises(RuntimeError, match="^The token is not valid.$"):
        HitachiClient("", service.url).solve(ostrel.IsingPoly((0, 1.0)))
    assert "Authorization" not in service.requests("/solve")[-1]["headers"]  # no token, no header
    with pytest.raises(RuntimeError, match="^Connection failed$"):
        HitachiClient(TOKEN, gone_url(hitachi_standin.start)).solve(ostrel.IsingPoly((0, 1.0)))
    with pytest.raises(ValueError, match="^Invalid URL: ftp://h.example$"):
        HitachiClient(TOKEN, "ftp://h.example").solve(ostrel.IsingPoly((0, 1.0)))


@pytest.mark.parametrize("make, message", [
    (lambda c: c.solve(ostrel.BinaryPoly((0, 1, 2, 1.0))), "^Input polynomial must be quadratic$"),
    (lambda c: c.solve(ostrel.IsingPoly((0, float("nan")))), "not a finite number"),
    (lambda c: c.solve(ostrel.IsingMatrix(1, [float("inf")])), "not a finite number"),
])
def test_refused_models_send_nothing(client, service, make, message):
    with pytest.raises(ValueError, match=message):
        make(client)
    client.parameters.temperature_initial = float("inf")
    with pytest.raises(ValueError, match="^temperature_initial must be a finite number$"):
        client.solve(ostrel.IsingPoly((0, 1.0)))
    assert jobs(service) == []


@pytest.mark.parametrize("script, requests", [
    # The connection check is held back.
    ([{"path": "solve", "delay": 60, "status": 400, "body": ""}], 1),
    # The job is held back.
    ([{"path": "solve"}, {"path": "solve", "delay": 60, "status": 200, "body": {}}], 2),
])
def test_ctrl_c_during_a_slow_answer(service, script, requests):
    """In a process of its own: SIGINT while the service delays its answer."""
    service.reset()
    service.script(*script)
    script = textwrap.dedent("""
        import os, signal, sys, time
        import ostrel
        from ostrel.client import HitachiClient
        client = HitachiClient(sys.argv[2], sys.argv[1])
        try:
            client.solve(ostrel.IsingPoly((0, 1.0)))
            print("ANSWERED")
        except KeyboardInterrupt as e:
            print("ERROR " + str(e))
        except RuntimeError as e:
            print("ERROR " + str(e))
        print("HANDLER", signal.getsignal(signal.SIGINT) is signal.default_int_handler)
        """)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    child = subprocess.Popen([sys.executable, "-c", script, service.url, TOKEN], stdout=subprocess.PIPE, text=True,
                             env=env)
    try:
        for _ in range(600):
            if len(service.requests("/solve")) == requests or child.poll() is not None:
                break
            time.sleep(0.05)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
    assert out.split("\n")[:2] == ["ERROR KeyboardInterrupt", "HANDLER True"]
    assert child.returncode == 0

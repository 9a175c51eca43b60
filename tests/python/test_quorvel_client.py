"""The maker's engine client from Python, against the loopback stand-in."""

import base64
import gzip
import json
import os
import signal
import subprocess
import sys
import textwrap
import time
import warnings

import numpy as np
import pytest

import ostrel
from ostrel.client import (ClientSolution, QuorvelClient, QuorvelClientParameters, QuorvelClientParametersOutputs,
                           QuorvelClientResult, QuorvelClientResultExecutionParameters, QuorvelClientResultTiming)

from interrupt_support import CAUGHT_BOTH_WAYS, ENDED_EARLY, interrupt_twice
from solve_cases import sample_poly
from standin import Standin, make_certificate
from standin_support import gone_url

needs_poly = pytest.mark.skipif(not hasattr(ostrel, "BinaryPoly"), reason="the polynomial classes are not registered")
needs_matrix = pytest.mark.skipif(not hasattr(ostrel, "BinaryMatrix"), reason="the matrix classes are not registered")

TOKEN = "test-token"


@pytest.fixture
def client(engine):
    engine.reset()
    return QuorvelClient(TOKEN, engine.url + "/v1")


# ---------------------------------------------------------------------------
# Settings and parameters.

def test_defaults():
    c = QuorvelClient()
    assert c.token == ""
    assert c.url.startswith("https://")
    assert c.proxy is None
    assert c.compression is True
    assert c.write_request_data is None and c.write_response_data is None
    assert c.num_bits == 65536
    p = c.parameters
    assert (p.timeout, p.num_gpus, p.penalty_calibration) == (None, None, None)
    o = p.outputs
    assert (o.spins, o.energies, o.sort, o.duplicate, o.feasibilities, o.num_outputs) == (None,) * 6


def test_constructor_applies_only_non_empty_arguments():
    c = QuorvelClient("t", "http://engine.example/v2", "http://proxy.example:3128")
    assert (c.token, c.url, c.proxy) == ("t", "http://engine.example/v2", "http://proxy.example:3128")
    d = QuorvelClient(url="", proxy="")
    assert d.url == QuorvelClient().url and d.proxy is None
    d.proxy = ""
    assert d.proxy == ""
    d.write_request_data = ""
    assert d.write_request_data == ""


@pytest.mark.parametrize("target, name, good, bad, message", [
    (lambda c: c, "url", "http://a.example", "", "url is empty"),
    (lambda c: c.parameters, "timeout", 700000, -1, "time_out must be >= 0"),
    (lambda c: c.parameters, "num_gpus", 0, -1, "num_gpus must be >= 0"),
    (lambda c: c.parameters.outputs, "num_outputs", 0, -1, "num_outputs must be >= 0"),
])
def test_refused_values_keep_the_old_one(target, name, good, bad, message):
    c = QuorvelClient()
    obj = target(c)
    setattr(obj, name, good)
    with pytest.raises(ValueError, match="^" + message + "$"):
        setattr(obj, name, bad)
    assert getattr(target(c), name) == good


@pytest.mark.parametrize("target, name, value", [
    (lambda c: c.parameters, "timeout", 1.5),
    (lambda c: c.parameters, "timeout", "10"),
    (lambda c: c.parameters, "num_gpus", 2 ** 31),
    (lambda c: c.parameters.outputs, "num_outputs", 2 ** 31),
    (lambda c: c.parameters.outputs, "spins", "yes"),
    (lambda c: c, "token", 5),
])
def test_wrong_types(target, name, value):
    with pytest.raises(TypeError):
        setattr(target(QuorvelClient()), name, value)


def test_bool_options_convert_like_the_binding_layer():
    o = QuorvelClient().parameters.outputs
    o.spins = None  # stores False, does not unset
    assert o.spins is False
    o.sort = 1
    assert o.sort is True
    o.duplicate = np.bool_(False)
    assert o.duplicate is False


def test_parameters_are_the_clients_own():
    c = QuorvelClient()
    p = c.parameters
    p.outputs.sort = False
    p.timeout = 1000
    assert c.parameters.outputs.sort is False and c.parameters.timeout == 1000
    outputs = c.parameters.outputs
    del c, p
    outputs.num_outputs = 3  # keeps its client alive
    assert outputs.num_outputs == 3
    with pytest.raises(AttributeError):
        QuorvelClient().parameters = None
    with pytest.raises(AttributeError):
        QuorvelClient().parameters.outputs = None


def test_num_unit_steps_is_obsolete():
    p = QuorvelClient().parameters
    p.timeout = 5
    message = "The 'num_unit_steps' parameter is obsolte and removed."
    with pytest.warns(RuntimeWarning) as seen:
        assert p.num_unit_steps == 0
    assert [str(w.message) for w in seen] == [message]
    with pytest.warns(RuntimeWarning) as seen:
        p.num_unit_steps = 10
    assert len(seen) == 1 and p.timeout == 5
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match="obsolte"):
            p.num_unit_steps
    with pytest.raises(TypeError):
        p.num_unit_steps = 1.5


@pytest.mark.parametrize("cls", [QuorvelClientParameters, QuorvelClientParametersOutputs, QuorvelClientResult,
                                 QuorvelClientResultTiming, QuorvelClientResultExecutionParameters, ClientSolution])
def test_record_classes_have_no_constructor(cls):
    with pytest.raises(TypeError):
        cls()


def test_docstrings():
    assert QuorvelClient.__doc__ == "A class for using Quorvel Ostrel Annealing Engine client."
    solve = QuorvelClient.solve.__doc__
    assert solve.startswith("solve(*args, **kwargs)\nSolves a given polynomial or matrix model.")
    assert "solve(self" not in solve and "Overloaded function" not in solve
    assert QuorvelClient().url in QuorvelClient.url.__doc__
    assert QuorvelClientParametersOutputs.duplicate.__doc__ == (
        "A Boolean value that determines whether to output solutions with the same energy value.\n"
        "Assumed :obj:`False` if no value is set.\n\n:type: :obj:`bool`\n")
    assert QuorvelClientParameters.outputs.__doc__ == (
        "Output control parameters.\n\n:type: :obj:`~ostrel.client.QuorvelClientParametersOutputs`")
    assert QuorvelClientResult.solutions.__doc__.startswith("A list of solutions.\nEach element of the list is")
    assert ClientSolution.__doc__.startswith("A class that provides infomation about the physical model solution")


# ---------------------------------------------------------------------------
# The engine's version and the transport.

def test_version_asks_the_engine_with_the_token(client, engine):
    assert client.version == "1.2.3-standin"
    (request,) = engine.requests("/health")
    assert request["path"] == "/v1/health"
    assert request["headers"]["Authorization"] == "Bearer " + TOKEN
    assert request["headers"]["User-Agent"] == "QuorvelOstrel/0.12.1"


@pytest.mark.parametrize("script, message", [
    ({"path": "health", "status": 503, "body": {"status": "down"}}, "status down"),
    ({"path": "health", "status": 503, "body": "<html>down</html>"}, "503: Service Unavailable"),
    ({"path": "health", "status": 401, "body": {"error": "no status member"}}, "status "),
])
def test_version_errors(client, engine, script, message):
    engine.script(script)
    with pytest.raises(RuntimeError) as e:
        client.version
    assert str(e.value) == message


@pytest.mark.parametrize("drops, fails", [(1, False), (3, False), (4, True)])
def test_version_is_asked_again_after_a_dropped_answer(client, engine, drops, fails):
    engine.script(*[{"path": "health", "close": True}] * drops)
    if fails:
        with pytest.raises(RuntimeError, match="^Response error$"):
            client.version
    else:
        assert client.version == "1.2.3-standin"
    assert len(engine.requests("/health")) == min(drops + 1, 4)


def test_unreachable_engine_and_bad_urls():
    with pytest.raises(RuntimeError, match="^Connection failed$"):
        QuorvelClient(url=gone_url(Standin)).version
    with pytest.raises(ValueError, match=r"^Invalid URL: ftp://u:\*\*\*@h.example$"):
        QuorvelClient(url="ftp://u:pw@h.example").version
    c = QuorvelClient(url="http://h.example", proxy="http://p.example/a//")
    with pytest.raises(ValueError, match="^Invalid URL: http://p.example/a//$"):
        c.version


def test_untrusted_certificate_fails(tmp_path, monkeypatch):
    cert, key = make_certificate(str(tmp_path))
    with Standin(tls=(cert, key)) as tls:
        assert tls.url.startswith("https://")
        with pytest.raises(RuntimeError, match="^SSL certificate verification failed$"):
            QuorvelClient(url=tls.url).version
        # Trusted through OpenSSL's default store, the same server answers.
        monkeypatch.setenv("SSL_CERT_FILE", cert)
        assert QuorvelClient(url=tls.url).version == "1.2.3-standin"


# ---------------------------------------------------------------------------
# Solving (needs the polynomial and matrix classes).

@needs_poly
def test_solve_a_binary_polynomial(client, engine):
    result = client.solve(sample_poly())
    assert isinstance(result, QuorvelClientResult)
    assert len(result) == 1
    best = result[0]
    assert isinstance(best, ClientSolution)
    assert best.values == [1, 0, 1] and best.energy == -1.0 and best.frequency == 1
    assert result.timing() == result.timing.annealing_time
    assert result.annealing_time_ms == int(result.timing.annealing_time)
    assert result.timing.queue_time == 0.25 and result.timing.time_stamps == [result.timing.annealing_time]
    ep = result.execution_parameters
    assert ep.version == "1.2.3-standin" and isinstance(ep.timeout, float) and ep.num_gpus == 1
    assert result.feasibilities == [True]

    (request,) = engine.requests("/solve")
    assert request["path"] == "/v1/solve"
    assert request["raw"][:2] == b"\x1f\x8b" and request["headers"]["Content-Encoding"] == "gzip"
    assert request["headers"]["Content-Type"] == "application/json"
    assert request["headers"]["Authorization"] == "Bearer " + TOKEN
    assert "Accept-Encoding" not in request["headers"]
    body = json.loads(gzip.decompress(request["raw"]))
    assert list(body) == ["polynomial"]
    assert sorted(map(json.dumps, body["polynomial"])) == ["1.0", "[0, -1.0]", "[0, 1, 2.0]", "[2, -1.0]"]


@needs_poly
@pytest.mark.parametrize("make, values, energy", [
    (lambda: ostrel.BinaryIntPoly((0, 1, 3), (1, -2)), [0, 1], -2.0),
    (lambda: ostrel.IsingPoly((0, 1, 1.0), (0, 1.0)), [-1, 1], -2.0),
    (lambda: ostrel.IsingIntPoly((0, 1, -1)), None, -1.0),
])
def test_solve_other_kinds(client, make, values, energy):
    client.parameters.outputs.num_outputs = 0
    result = client.solve(make())
    assert result[0].energy == energy
    if values is not None:
        assert result[0].values == values
    if "Ising" in type(make()).__name__:
        assert all(v in (-1, 1) for s in result for v in s.values)


@needs_poly
def test_options_go_into_the_body(client, engine):
    p = client.parameters
    p.timeout = 1000
    p.num_gpus = 1
    p.outputs.num_outputs = 0
    p.outputs.duplicate = False
    client.compression = False
    result = client.solve(ostrel.BinaryPoly((0, 1, 2.0)))
    raw = engine.requests("/solve")[0]["raw"]
    assert raw.startswith(b'{"timeout":1000,"num_gpus":1,"outputs":{"duplicate":false,"num_outputs":0},'
                          b'"polynomial":[[0,1,2.0]]}')
    assert result.execution_parameters.timeout == 1000.0
    assert len(result) == 4


@needs_poly
def test_result_sequence(client):
    client.parameters.outputs.num_outputs = 0
    r = client.solve(sample_poly())
    assert len(r) == 8
    assert [s.energy for s in r] == sorted(s.energy for s in r)
    with pytest.raises(IndexError):
        r[8]
    with pytest.raises(TypeError):
        r[-1]
    assert [s.values for s in r[-1:]] == [r[7].values]
    assert [s.values for s in r[::2]] == [r[i].values for i in (0, 2, 4, 6)]
    assert [s.values for s in r[::-1]] == [r[i].values for i in reversed(range(8))]
    assert r[5:9][-1].values == r[7].values and r[9:12] == []
    with pytest.raises(ValueError):
        r[::0]
    assert [s.values for s in r] == [s.values for s in r.solutions]
    it, solutions, copy = iter(r), r.solutions, r[0]
    # Slices are new copies even while references to the same solutions live.
    assert not any(a is b for a, b in zip(r[:], solutions))
    values = copy.values
    values.append(5)
    assert copy.values == [1, 0, 1]
    last = solutions[7].values
    del r
    assert next(it).values == [1, 0, 1] and solutions[7].values == last


@needs_poly
def test_dumps(client, tmp_path):
    client.write_request_data = str(tmp_path / "request.json")
    client.write_response_data = str(tmp_path / "response.json")
    client.solve(ostrel.BinaryPoly((0, 1, -1.0)))
    assert (tmp_path / "request.json").read_text() == '{"polynomial":[[0,1,-1.0]]}'
    answer = json.loads((tmp_path / "response.json").read_text())
    assert answer["spins"] == [[1, 1]]
    assert TOKEN not in (tmp_path / "request.json").read_text()
    missing = str(tmp_path / "missing" / "request.json")
    client.write_request_data = missing
    with pytest.raises(RuntimeError) as e:
        client.solve(ostrel.BinaryPoly((0, 1, -1.0)))
    assert str(e.value) == "Failed to write file: " + missing


@needs_poly
@pytest.mark.parametrize("script, message, posted", [
    ({"path": "health", "status": 503, "body": {"status": "down"}}, "status: down", 0),
    ({"path": "health", "status": 503, "body": "x"}, "503: Service Unavailable", 0),
    ({"path": "solve", "status": 400, "body": {"error": "bad problem"}}, "bad problem", 1),
    ({"path": "solve", "status": 400, "body": {}}, "400", 1),
    ({"path": "solve", "status": 400, "body": "x"}, "400: Bad Request", 1),
    ({"path": "solve", "status": 200, "body": ""}, "Response json parse failed: The document is empty.", 1),
    ({"path": "solve", "status": 200, "body": "[] 1"},
     "Response json parse failed: The document root must not be followed by other values.", 1),
    # Answers nested deeper than any stack (150000 levels) are read without one.
    ({"path": "solve", "status": 200, "body": "[" * 150000}, "Response json parse failed: Invalid value.", 1),
    ({"path": "solve", "status": 400, "body": "[" * 150000 + "]" * 150000}, "400", 1),
    ({"path": "health", "status": 503, "body": "[" * 150000 + "]" * 150000}, "status: ", 0),
    # The service's own text is shown with its control characters escaped.
    ({"path": "solve", "status": 400, "body": {"error": "bad\n\x1b[31mrouge\u0085 \u00e9t\u00e9\t"}},
     "bad\\n\\x1b[31mrouge\\u0085 \u00e9t\u00e9\\t", 1),
    ({"path": "health", "status": 503, "body": {"status": "down\r\n"}}, "status: down\\r\\n", 0),
    # Values are bits, one per variable.
    ({"path": "solve", "status": 200, "body": {"spins": [[5, -7, 2]], "energies": [37]}},
     "The engine returned the value 5 for variable 0, which is neither 0 nor 1 (solution 0)", 1),
    ({"path": "solve", "status": 200, "body": {"spins": [[1, 0, 1], [1, 0, 1, 1]]}},
     "The engine returned a solution of 4 values for a problem of 3 variables (solution 1)", 1),
    # A request that reached the engine is never sent again.
    ({"path": "solve", "close": True}, "Response error", 1),
    ({"path": "solve", "endless": True}, "The answer exceeds the limit of 1048576 bytes", 1),
    ({"path": "health", "endless": True}, "The answer exceeds the limit of 1048576 bytes", 0),
])
def test_service_errors(client, engine, script, message, posted):
    engine.script(script)
    client.max_answer_bytes = 1 << 20
    with pytest.raises(RuntimeError) as e:
        client.solve(sample_poly())
    assert str(e.value) == message
    assert len(engine.requests("/solve")) == posted


def test_answer_size_limit_setting(client, engine):
    assert QuorvelClient().max_answer_bytes == 1 << 30
    client.max_answer_bytes = 0  # no limit
    assert client.version == "1.2.3-standin"
    engine.script({"path": "health", "status": 200, "body": {"version": "x" * 5000}})
    client.max_answer_bytes = 4000
    with pytest.raises(RuntimeError, match="^The answer exceeds the limit of 4000 bytes$"):
        client.version
    with pytest.raises(TypeError):
        client.max_answer_bytes = -1
    assert client.max_answer_bytes == 4000
    client.max_answer_bytes = 1 << 20
    engine.script({"path": "health", "status": 200, "body": "[" * 150000 + "]" * 150000})
    assert client.version == ""


@needs_poly
def test_the_engines_message_is_a_runtime_warning(client, engine):
    engine.script({"path": "solve", "status": 200, "body": {"message": "queue is long", "energies": [1.5]}})
    with pytest.warns(RuntimeWarning, match="^queue is long$"):
        result = client.solve(sample_poly())
    assert len(result) == 1 and result[0].values == [] and result[0].energy == 1.5
    engine.script({"path": "solve", "status": 200, "body": {"message": "queue is long"}})
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match="queue is long"):
            client.solve(sample_poly())


@needs_poly
def test_a_cubic_term_fails_before_any_request(client, engine):
    with pytest.raises(IndexError, match="^Poly must be quadratic$"):
        client.solve(ostrel.BinaryPoly((0, 1, 2, 1.0)))
    with pytest.raises(IndexError, match="^Poly must be quadratic$"):
        client.solve(ostrel.IsingPoly((0, 1, 2, 1.0)))
    assert engine.requests() == []


@needs_matrix
def test_solve_matrices(client, engine):
    client.solve(ostrel.BinaryMatrix(2, [-1.0, 3.0, -2.0]))
    client.solve(ostrel.BinaryIntMatrix(2, [-1, 3, -2]))
    client.solve(ostrel.BinaryMatrix(2, [-1.0, 3.0, -2.0]), constant=-2.5)
    r = client.solve(ostrel.IsingMatrix(3, [0.0, 1.0, 2.0, 0.0, 3.0, 0.0]), 0.5)
    bodies = [json.loads(gzip.decompress(q["raw"])) for q in engine.requests("/solve")]
    assert "constant" not in bodies[0]
    assert bodies[1]["constant"] == 0
    assert bodies[2]["constant"] == -2.5
    assert bodies[3]["matrix"] == [[-6.0, 4.0, 8.0], [-8.0, 12.0], [-10.0]] and bodies[3]["constant"] == 6.5
    s = r[0].values
    assert all(v in (-1, 1) for v in s)
    assert r[0].energy == s[0] * s[1] + 2 * s[0] * s[2] + 3 * s[1] * s[2] + 0.5


@needs_poly
@pytest.mark.parametrize("path, call, posted", [
    ("solve", "client.solve(ostrel.BinaryPoly((0, 1.0)))", 2),
    ("health", "client.solve(ostrel.BinaryPoly((0, 1.0)))", 0),
    ("health", "client.version", 0),
])
def test_ctrl_c_ends_every_wait_for_the_engine(engine, path, call, posted):
    """In a process of its own: SIGINT while the engine holds back its answer
    to the health check or to the solve ends the wait at once, with an error
    that is both a KeyboardInterrupt and a RuntimeError, and the interpreter's
    own handler is back afterwards."""
    engine.reset()
    silent = {"path": path, "delay": 60, "status": 200, "body": {}}
    engine.script(silent, silent)
    setup = "client = ostrel.client.QuorvelClient(sys.argv[2], sys.argv[1])"
    outcomes, slowest, rest = interrupt_twice(setup, call, (engine.url, TOKEN),
                                              busy=lambda attempt: len(engine.requests("/" + path)) >= attempt)
    assert outcomes == CAUGHT_BOTH_WAYS
    assert slowest < ENDED_EARLY
    assert rest == ["HANDLER True", "RESTORED"]
    time.sleep(0.2)  # an abandoned request is not made again
    assert len(engine.requests("/solve")) == posted

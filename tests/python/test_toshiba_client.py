"""The Toshiba SBM client from Python, against the loopback stand-in: settings
and parameters, the request (path, query, MatrixMarket body, token), every
input kind, the special problems, the result classes and the failures."""

import time

import pytest

import ostrel
from ostrel.client import (ClientSolution, QapData, ShiftData, ToshibaClient, ToshibaClientParameters,
                           ToshibaClientQapData, ToshibaClientResult, ToshibaClientResultTiming,
                           ToshibaClientShiftData, ToshibaClientStatisticalInformation, ToshibaClientTspData,
                           ToshibaSQBM2Client, TspData)

from interrupt_support import CAUGHT_BOTH_WAYS, ENDED_EARLY, interrupt_twice

import toshiba_standin
from solve_cases import sample_poly
from standin_support import gone_url, standin_service
from toshiba_standin import solves

TOKEN = "sbm-token"
HEADER = "%%MatrixMarket matrix coordinate real symmetric"


service = standin_service(toshiba_standin.start, TOKEN)


@pytest.fixture
def client(service):
    service.reset()
    return ToshibaClient(TOKEN, url=service.url)


def body_entries(raw):
    """The header, the size line and the set of entry lines of a MatrixMarket body."""
    lines = raw.decode().split("\n")
    return lines[0], lines[1], sorted(lines[2:])


# ---------------------------------------------------------------------------
# Settings and parameters.

def test_defaults():
    c = ToshibaClient()
    assert (c.url, c.token, c.proxy, c.solver) == ("", "", None, "ising")
    assert (c.write_request_data, c.write_response_data, c.num_bits) == (None, None, 100000)
    p = c.parameters
    names = ["steps", "loops", "timeout", "maxwait", "target", "prefer", "stats", "C", "dt", "maxout", "algo", "deeper"]
    assert [getattr(p, n) for n in names] == [None] * 12


def test_constructor_and_client_settings():
    c = ToshibaClient("t", "autoising", "http://sbm.example:8000", "http://proxy.example:3128")
    assert (c.token, c.solver, c.url, c.proxy) == ("t", "autoising", "http://sbm.example:8000/", "http://proxy.example:3128")
    assert ToshibaClient(url="http://h/x/").url == "http://h/x/"
    assert ToshibaClient(url="").url == ""
    c.proxy = ""
    assert c.proxy == ""
    with pytest.raises(TypeError):
        c.proxy = None
    with pytest.raises(ValueError, match="^url is empty$"):
        c.url = ""
    assert c.url == "http://sbm.example:8000/"
    for bad in ("Ising", "", "qubo"):
        with pytest.raises(ValueError, match="^solver is not appropriately chosen$"):
            c.solver = bad
    assert c.solver == "autoising"
    with pytest.raises(ValueError, match="^solver is not appropriately chosen$"):
        ToshibaClient(solver="QAP")
    c.solver = "shift"
    assert c.solver == "shift"


NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize("name, good, bad, error, message", [
    ("timeout", 0.0, -0.5, ValueError, "time_out must be >= 0"),
    ("timeout", 1.5, NAN, ValueError, "time_out must be >= 0"),
    ("timeout", 1.5, INF, ValueError, "time_out must be >= 0"),
    ("maxwait", 2.0, -1.0, ValueError, "maxwait must be >= 0"),
    ("maxwait", 2.0, NAN, ValueError, "maxwait must be >= 0"),
    ("maxwait", 2.0, INF, ValueError, "maxwait must be >= 0"),
    ("C", 0.5, NAN, ValueError, "C must be a finite number"),
    ("C", 0.5, 1e39, ValueError, "C must be a finite number"),  # infinite in single precision
    ("dt", 1.0, -INF, ValueError, "dt must be a finite number"),
    ("algo", 1.5, NAN, ValueError, "algo must be a finite number"),
    ("prefer", "SPEED", "fast", IndexError, "bimap<>: invalid key"),
    ("stats", "Full", "all", IndexError, "bimap<>: invalid key"),
    ("steps", 2 ** 31 - 1, 2 ** 31, TypeError, None),
    ("steps", 5, None, TypeError, None),
    ("maxout", 5000, 1.5, TypeError, None),
])
def test_parameters_refuse_and_keep(name, good, bad, error, message):
    p = ToshibaClient().parameters
    setattr(p, name, good)
    kept = getattr(p, name)
    with pytest.raises(error) as e:
        setattr(p, name, bad)
    if message is not None:
        assert str(e.value) == message
    assert getattr(p, name) == kept


def test_parameter_values_read_back():
    c = ToshibaClient()
    p = c.parameters
    p.prefer = "SPEED"
    p.stats = "Full"
    p.C = 0.1
    p.algo = 1.5
    p.timeout = -0.0
    assert (p.prefer, p.stats, p.C, p.algo, p.timeout) == ("speed", "full", 0.10000000149011612, 1.5, 0.0)
    with pytest.raises(AttributeError):
        c.parameters = None
    params = c.parameters
    del c
    params.steps = 3  # keeps its client alive
    assert params.steps == 3


@pytest.mark.parametrize("cls", [ToshibaClientParameters, ToshibaClientResult, ToshibaClientResultTiming,
                                 ToshibaClientStatisticalInformation, ClientSolution])
def test_record_classes_have_no_constructor(cls):
    with pytest.raises(TypeError):
        cls()


def test_docstrings_and_short_names():
    doc = ToshibaClient.solve.__doc__
    assert doc.startswith("solve(*args, **kwargs)\nSolves a given polynomial or matrix model.")
    assert "solve(self" not in doc and "Overloaded function" not in doc
    assert ToshibaClient.__doc__ == "A class for using the Toshiba client in Quorvel Ostrel SDK."
    assert (TspData, QapData, ShiftData) == (ToshibaClientTspData, ToshibaClientQapData, ToshibaClientShiftData)


# ---------------------------------------------------------------------------
# The request.

def test_a_solve_request(client, service):
    client.parameters.steps = 10
    client.parameters.C = 0.5
    client.parameters.prefer = "speed"
    result = client.solve(sample_poly())
    health, post = service.requests()
    assert health["route"] == "/healthcheck" and health["headers"]["Authorization"] == "Bearer " + TOKEN
    assert post["path"] == "/solver/ising?C=0.5&prefer=speed&steps=10"
    assert post["headers"]["Content-Type"] == "application/octet-stream"
    assert post["headers"]["Authorization"] == "Bearer " + TOKEN
    assert "Accept-Encoding" not in post["headers"] and "Content-Encoding" not in post["headers"]
    assert body_entries(post["raw"]) == (HEADER, "3 3 3", ["1 1 -1", "2 1 2", "3 3 -1"])
    assert isinstance(result, ToshibaClientResult)
    assert [(s.values, s.energy, s.frequency) for s in result] == [([1, 0, 1], -1.0, 1)]


def test_empty_query_small_values_and_other_solvers(client, service):
    client.solve(ostrel.BinaryPoly((0, 1e-7), (1, -1.0), (0, 1, 0.5)))
    client.solver = "autoising"
    client.parameters.C = 0.0000001
    client.solve(ostrel.BinaryPoly((3, 1.0)))
    first, second = solves(service)
    assert first["path"] == "/solver/ising?"
    assert body_entries(first["raw"])[2] == ["1 1 1e-07", "2 1 0.5", "2 2 -1"]
    assert second["path"] == "/solver/autoising?C=1e-07"
    assert second["raw"].decode() == HEADER + "\n4 4 1\n4 4 1"


def test_every_input_kind(client, service):
    client.parameters.maxout = 4
    cases = [
        (ostrel.BinaryIntPoly(5, (0, 1, 3), (1, -2)), {0: 0, 1: 1}, 3.0, (0, 1)),
        (ostrel.IsingPoly((0, 1, 1.0), (0, 0.5)), {0: -1, 1: 1}, -1.5, (-1, 1)),
        (ostrel.IsingIntPoly(2, (0, 1, -1)), None, 1.0, (-1, 1)),
    ]
    for poly, best, energy, domain in cases:
        r = client.solve(poly)
        assert r[0].energy == energy
        if best is not None:
            assert dict(enumerate(r[0].values)) == best
        assert all(v in domain for s in r for v in s.values)
        # Every energy is the problem's own, its constant included.
        for s in r:
            assert s.energy == pytest.approx(poly.decode(dict(enumerate(s.values))))
        # The other solutions keep the server's bits.
        assert all(v in (0, 1) for s in r.others for v in s.values)
    post = solves(service)[1]
    # s0 s1 + 0.5 s0 under s = 2q - 1: 4 q0 q1 - q0 - 2 q1 + 0.5.
    assert body_entries(post["raw"]) == (HEADER, "2 2 3", ["1 1 -1", "2 1 4", "2 2 -2"])


def test_matrix_inputs(client, service):
    client.solve(ostrel.BinaryMatrix(3, [-1.0, 2.0, 0.0, 0.0, 0.0, -1.0]))
    r = client.solve(matrix=ostrel.BinaryIntMatrix(2, [-1, 3, -2]), constant=2)
    assert r[0].energy == 0.0
    r = client.solve(ostrel.IsingMatrix(2, [0.0, 1.0, 0.0]), 0.5)
    assert r[0].values in ([1, -1], [-1, 1]) and r[0].energy == -0.5
    assert client.solve(ostrel.BinaryMatrix(2, [1.0, 0.0, 0.0]))[0].energy == 0.0
    bodies = [r["raw"].decode() for r in solves(service)]
    assert bodies[0] == HEADER + "\n3 3 3\n1 1 -1\n2 1 2\n3 3 -1"
    assert bodies[1] == HEADER + "\n2 2 3\n1 1 -1\n2 1 3\n2 2 -2"
    assert bodies[2] == HEADER + "\n2 2 3\n1 1 -2\n2 1 4\n2 2 -2"
    with pytest.raises(TypeError):
        client.solve(poly=sample_poly())


@pytest.mark.parametrize("make, error, message", [
    (lambda: ostrel.BinaryPoly((0, 1, 2, 1.0)), ValueError, "argument poly must be quadratic equation"),
    (lambda: ostrel.IsingPoly((0, 1, 2, 1.0)), ValueError, "argument poly must be quadratic equation"),
    (lambda: ostrel.BinaryMatrix(2, [0.0, 0.0, 0.0]), ValueError, "matrix MUST contain non-zero elements."),
    (lambda: ostrel.IsingIntMatrix(2, [0, 0, 0]), ValueError, "matrix MUST contain non-zero elements."),
])
def test_bad_problems_send_nothing(client, service, make, error, message):
    with pytest.raises(error) as e:
        client.solve(make())
    assert str(e.value) == message
    assert service.requests() == []


def test_special_problems(client, service):
    client.parameters.timeout = 2
    tsp = TspData("4\n0 1 9 1\n1 0 1 9\n9 1 0 1\n1 9 1 0")
    r = client.solve(tsp)
    assert r[0].values == [0, 1, 2, 3] and r[0].energy == 4.0
    client.solver = "autoising"
    r = client.solve(QapData("2\n0 3\n3 0\n0 1\n1 0"))
    assert r[0].energy == 6.0
    client.parameters.steps = 5
    client.parameters.stats = "full"
    r = client.solve(ShiftData('{"NAME": "week 3"}'))
    assert r.NAME == "week 3"
    routes = [(x["method"], x["path"], "Authorization" in x["headers"], x["headers"].get("Content-Type"))
              for x in service.requests()]
    assert routes == [
        ("GET", "/healthcheck", True, None), ("POST", "/solver/tsp?timeout=2", True, "application/octet-stream"),
        ("GET", "/healthcheck", True, None), ("POST", "/solver/qap?timeout=2", True, "application/octet-stream"),
        ("POST", "/solver/ising", False, "application/octet-stream"),
        ("POST", "/solver/shift?stats=full&steps=5&timeout=2", False, "application/json"),
    ]
    assert service.requests()[4]["raw"] == b""
    assert service.requests()[5]["raw"] == b'{"NAME": "week 3"}'


def test_special_problem_texts_go_unchanged(client, service, tmp_path):
    client.write_request_data = str(tmp_path / "request.txt")
    service.script({"path": "/solver/tsp", "status": 200, "body": {"value": 1}},
                   {"path": "/solver/shift", "status": 200, "body": {"value": 2}})
    text = "\u00e9t\u00e9 \x00 not a problem"
    assert len(client.solve(TspData(text))) == 0
    assert (tmp_path / "request.txt").read_bytes() == text.encode()
    client.solve(ShiftData("not json"))
    assert solves(service)[-1]["raw"] == b"not json"
    assert (tmp_path / "request.txt").read_bytes() == b"not json"


# ---------------------------------------------------------------------------
# The version and the failures.

@pytest.mark.parametrize("script, version", [
    (None, "1.4.0-standin"),
    ({"status": 200, "body": {"version": "1.2"}}, "1.2"),
    ({"status": 200, "body": {}}, ""),
    ({"status": 200, "body": {"version": 2}}, ""),
    ({"status": 200, "body": "ok"}, "unknown"),
    ({"status": 200, "body": [1]}, "unknown"),
    ({"status": 404, "body": {"version": "1"}}, "unknown"),
    ({"status": 500, "body": ""}, "unknown"),
])
def test_version(client, service, script, version):
    if script:
        service.script(dict(script, path="/version"))
    assert client.version == version
    (request,) = service.requests()
    assert "Authorization" not in request["headers"]


@pytest.mark.parametrize("cls", [ToshibaClient, ToshibaSQBM2Client])
@pytest.mark.parametrize("drops, fails", [(1, False), (3, False), (4, True)])
def test_gets_are_sent_again_after_a_dropped_answer(service, cls, drops, fails):
    # The health check and the version query change nothing: an answer lost
    # on the way is asked for again, four times in all (SBM and SQBM+ alike).
    service.reset()
    client = cls(TOKEN, url=service.url)
    version = client.version
    assert version != "unknown"
    service.reset()
    service.script(*[{"path": "/version", "close": True}] * drops)
    assert client.version == ("unknown" if fails else version)
    assert len(service.requests("/version")) == min(drops + 1, 4)
    service.script(*[{"path": "/healthcheck", "close": True}] * drops)
    if fails:
        with pytest.raises(RuntimeError, match="^Response error$"):
            client.solve(sample_poly())
    else:
        assert client.solve(sample_poly())[0].energy == -1.0
    assert len(service.requests("/healthcheck")) == min(drops + 1, 4)
    assert len(solves(service)) == (0 if fails else 1)


def test_unusable_endpoints():
    assert ToshibaClient(url=gone_url(toshiba_standin.start)).version == "unknown"
    with pytest.raises(RuntimeError, match="^Connection failed$"):
        ToshibaClient(url=gone_url(toshiba_standin.start)).solve(sample_poly())
    for call in (lambda c: c.version, lambda c: c.solve(sample_poly()), lambda c: c.solve(TspData(""))):
        with pytest.raises(ValueError, match="^Invalid URL: $"):
            call(ToshibaClient(token="not-a-proxy-token"))


@pytest.mark.parametrize("script, message, posted", [
    ({"path": "/healthcheck", "status": 404, "body": "x"}, None, 1),
    ({"path": "/healthcheck", "status": 500, "body": "down"}, "500 Internal Server Error\ndown", 0),
    ({"path": "/healthcheck", "status": 502, "body": "<p>down</p>\r\n<p>\tlater</p>\n"},
     "502 Bad Gateway\n<p>down</p>\\r\\n<p>\\tlater</p>\\n", 0),
    ({"path": "/solver/ising", "status": 404, "body": "gone"}, "404 Not Found\ngone", 1),
    ({"path": "/solver/ising", "status": 200, "body": "word"}, "Response json parse failed: Invalid value.", 1),
    ({"path": "/solver/ising", "status": 200, "body": ""}, "Response json parse failed: The document is empty.", 1),
    ({"path": "/solver/ising", "status": 200, "body": [1]}, "timing json data is not in the object form.", 1),
    ({"path": "/solver/ising", "close": True}, "Response error", 1),
    # Answers nested deeper than any stack (150000 levels) are read without one.
    ({"path": "/solver/ising", "status": 200, "body": "[" * 150000 + "]" * 150000},
     "timing json data is not in the object form.", 1),
    # The server's text is shown with its control characters escaped.
    ({"path": "/solver/ising", "status": 404, "body": "gone\x1b[2J\r\n"}, "404 Not Found\ngone\\x1b[2J\\r\\n", 1),
    # Returned values must be one bit per variable of the problem.
    ({"path": "/solver/ising", "status": 200, "body": {"result": [1, 5, 1], "value": 0}},
     "The server returned the value 5 for variable 1, which is neither 0 nor 1 (solution 0)", 1),
    ({"path": "/solver/ising", "status": 200, "body": {"result": [1, 0], "value": 0}},
     "The server returned a solution of 2 values for a problem of 3 variables (solution 0)", 1),
])
def test_service_errors(client, service, script, message, posted):
    service.script(script)
    if message is None:
        assert client.solve(sample_poly())[0].energy == -1.0
    else:
        with pytest.raises(RuntimeError) as e:
            client.solve(sample_poly())
        assert str(e.value) == message
    assert len(solves(service)) == posted


def test_wrong_token_is_refused(service):
    service.reset()
    with pytest.raises(RuntimeError, match="^401 Unauthorized\n"):
        ToshibaClient("other", url=service.url).solve(sample_poly())


def test_dumps(client, service, tmp_path):
    request, response = tmp_path / "request.txt", tmp_path / "response.json"
    client.write_request_data = str(request)
    client.write_response_data = str(response)
    client.solve(sample_poly())
    assert request.read_bytes() == solves(service)[0]["raw"]
    assert b'"value": -2.0' in response.read_bytes()  # the server's value, without the constant
    service.script({"path": "/solver/ising", "status": 200, "body": "word"})
    with pytest.raises(RuntimeError, match="^Response json parse failed"):
        client.solve(sample_poly())
    assert response.read_text() == "word"
    missing = str(tmp_path / "missing" / "request.txt")
    client.write_request_data = missing
    with pytest.raises(RuntimeError) as e:
        client.solve(sample_poly())
    assert str(e.value) == "Failed to write file: " + missing
    assert len(solves(service)) == 2
    client.write_request_data = ""
    client.write_response_data = ""
    client.solve(sample_poly())


# ---------------------------------------------------------------------------
# The result classes.

def test_result_members(client, service):
    client.parameters.maxout = 3
    client.parameters.stats = "full"
    client.parameters.algo = 1.5
    service.set(time=0.0125, message="reached")
    r = client.solve(sample_poly())
    assert (r.message, r.runs, r.algo, r.steps, r.dt, r.C) == ("reached", 3, 1, 1000, 1.0, 0.00123)
    assert r.timing.time == 0.0125 and r.timing() == 12.5 and r.annealing_time_ms == 12 and r.timing.wait == 0.25
    assert r.value == -2.0 and r.id and r.NAME is None and r.deeper is None
    stats = r.stats
    assert isinstance(stats, ToshibaClientStatisticalInformation) and stats.histogram_width == 1
    assert stats.histogram == [(-2, 1), (-1, 1), (-1, 1)]
    assert [s.energy for s in r] == [-1.0, 0.0, 0.0] and len(r.others) == 2
    # Views keep the result alive; copies stand alone.
    first, copy, solutions = r.solutions[0], r[0], r.solutions
    del r
    assert stats.avg == pytest.approx(-4 / 3) and first.values == copy.values == [1, 0, 1] and len(solutions) == 3


def test_result_sequence(client, service):
    client.parameters.maxout = 3
    r = client.solve(sample_poly())
    assert len(r) == 3 and len(r.solutions) == 3
    with pytest.raises(IndexError):
        r[3]
    with pytest.raises(TypeError):
        r[-1]
    assert [s.values for s in r[-1:]] == [r[2].values]
    assert [s.values for s in r[::-1]] == [r[i].values for i in (2, 1, 0)]
    service.script({"path": "/solver/ising", "status": 200, "body": {"time": 0.0005}})
    empty = client.solve(sample_poly())
    assert len(empty) == 0 and list(empty) == [] and empty[:] == []
    with pytest.raises(IndexError):
        empty[0]
    assert (empty.annealing_time_ms, empty.timing(), empty.stats, empty.others, empty.message) == (0, 0.5, None, None,
                                                                                                     "finished")


def test_solver_keeps_its_own_copy(client):
    solver = ostrel.Solver(client)
    client.parameters.steps = 5
    client.solver = "autoising"
    assert solver.client.parameters.steps is None and solver.client.solver == "ising"
    solver.client.parameters.timeout = 1
    assert client.parameters.timeout is None


@pytest.mark.parametrize("path, call, posted", [
    ("/solver/ising", "client.solve(poly)", 2),
    ("/healthcheck", "client.solve(poly)", 0),
    ("/solver/ising", "client.solve(ostrel.client.ShiftData('{}'))", 0),
    ("/version", "client.version", 0),
])
def test_ctrl_c_ends_every_wait(service, path, call, posted):
    """In a process of its own: SIGINT while the server holds back an answer
    (to the solve, the health check, the probe of a shift solve, the version
    query) ends the wait at once with an error that is both a
    KeyboardInterrupt and a RuntimeError."""
    service.reset()
    silent = {"path": path, "delay": 60, "status": 200, "body": {}}
    service.script(silent, silent)
    setup = "client = ostrel.client.ToshibaClient(sys.argv[2], url=sys.argv[1])\npoly = ostrel.BinaryPoly((0, 1.0))"
    outcomes, slowest, rest = interrupt_twice(
        setup, call, (service.url, TOKEN),
        busy=lambda attempt: len([r for r in service.requests() if r["route"] == path]) >= attempt)
    assert outcomes == CAUGHT_BOTH_WAYS
    assert slowest < ENDED_EARLY
    assert rest == ["HANDLER True", "RESTORED"]
    time.sleep(0.2)
    assert len([r for r in solves(service) if r["raw"]]) == posted

"""The NEC vector annealing client from Python: settings, parameters, the
request document, the answer, the service's errors and Ctrl-C, against the
loopback stand-in (tests/standins/nec/server.py)."""

import json

import pytest

import ostrel
from interrupt_support import CAUGHT_BOTH_WAYS, ENDED_EARLY, interrupt_twice
from ostrel.client import (ClientSolution, NECClient, NECClientParameters, NECClientResult, NECClientResultTiming,
                           NECClientSolutionInfo)

import nec_standin
from standin_support import gone_url, standin_service

TOKEN = "nec-token"


service = standin_service(nec_standin.start, "--token", TOKEN)


@pytest.fixture
def client(service):
    service.reset()
    c = NECClient(TOKEN)
    c.url = service.url + "/api/nec"
    return c


def posted(service):
    """The request documents posted so far."""
    return [r["json"] for r in service.requests("/solve")]


def terms(document):
    """The "qubo_param" triples as a set (their order is the polynomial's own)."""
    triples = document["qubo_param"]
    assert len({(i, j) for i, j, _ in triples}) == len(triples)
    return {(i, j, c) for i, j, c in triples}


def script(service, *bodies):
    service.script(*[dict(status=200, body=b, path="solve") for b in bodies])


# ---------------------------------------------------------------------------
# Settings and parameters.

def test_defaults():
    c = NECClient()
    assert (c.token, c.url, c.proxy, c.write_request_data, c.write_response_data) == ("", None, None, None, None)
    assert (c.set_onehot, c.set_andzero, c.set_orone, c.set_maxone, c.set_minmaxone) == (False,) * 5
    assert (c.version, c.num_bits) == ("2.0", 300000)
    p = c.parameters
    names = ("num_reads", "num_results", "num_sweeps", "beta_range", "beta_list", "dense", "vector_mode", "timeout",
             "ve_num")
    assert [getattr(p, n) for n in names] == [None] * 9


def test_constructor_and_text_settings():
    c = NECClient(token="t", proxy="http://proxy.example")
    assert (c.token, c.proxy) == ("t", "http://proxy.example")
    d = NECClient(proxy="")
    assert d.proxy is None
    d.proxy = ""
    d.write_request_data = ""
    assert (d.proxy, d.write_request_data) == ("", "")
    d.url = "http://a.example"
    with pytest.raises(ValueError, match="^url is empty$"):
        d.url = ""
    assert d.url == "http://a.example"
    for name in ("url", "token", "proxy", "write_request_data", "write_response_data"):
        with pytest.raises(TypeError):
            setattr(d, name, None)
    d.set_onehot = 1
    d.set_maxone = None  # stores False
    assert (d.set_onehot, d.set_maxone) == (True, False)
    for name in ("parameters", "version", "num_bits"):
        with pytest.raises(AttributeError):
            setattr(d, name, d.parameters)
    with pytest.raises(AttributeError):
        d.undeclared = 1


@pytest.mark.parametrize("name, good, bad, message", [
    ("num_reads", 21, 0, "num_reads must be >= 1"),
    ("num_results", 1, -3, "num_results must be >= 1"),
    ("num_sweeps", 100000, 0, "num_sweeps must be >= 1"),
    ("timeout", 0, -1, "timeout must be >= 0"),
    ("ve_num", 0, -1, "ve_num must be >= 0"),
    ("vector_mode", "accuracy", "Speed", 'Vector mode must be either "speed" or "accuracy"'),
    ("vector_mode", "speed", " speed", 'Vector mode must be either "speed" or "accuracy"'),
])
def test_refused_values_keep_the_old_one(name, good, bad, message):
    p = NECClient().parameters
    with pytest.raises(ValueError, match="^" + message + "$"):
        setattr(p, name, bad)
    assert getattr(p, name) is None
    setattr(p, name, good)
    with pytest.raises(ValueError, match="^" + message + "$"):
        setattr(p, name, bad)
    assert getattr(p, name) == good


@pytest.mark.parametrize("name, value", [
    ("num_reads", 1.5), ("num_reads", 2 ** 31), ("num_reads", None), ("timeout", 2 ** 31), ("vector_mode", None),
    ("vector_mode", 1), ("beta_range", (0.1, 1.0)), ("beta_range", None), ("beta_list", None), ("beta_list", "12"),
])
def test_wrong_types(name, value):
    with pytest.raises(TypeError):
        setattr(NECClient().parameters, name, value)


def test_conversions_copies_and_views():
    c = NECClient()
    p = c.parameters
    p.beta_range = [0.1, 10, 100]
    p.beta_list = (0.1, 0.5)
    p.dense = None  # stores False
    p.timeout = 2 ** 31 - 1
    assert p.beta_range == (0.10000000149011612, 10.0, 100)
    assert p.beta_list == [0.10000000149011612, 0.5]
    assert (p.dense, p.timeout) == (False, 2 ** 31 - 1)
    p.beta_list = []
    assert p.beta_list == []
    copy = ostrel.Solver(c).client  # the solver holds its own copy
    p.num_sweeps = 200
    copy.parameters.num_sweeps = 300
    assert c.parameters.num_sweeps == 200
    del c
    p.num_reads = 3
    assert p.num_reads == 3  # the view keeps its client alive


@pytest.mark.parametrize("cls", [NECClientParameters, NECClientResult, NECClientResultTiming, NECClientSolutionInfo,
                                 ClientSolution])
def test_record_classes_have_no_constructor(cls):
    with pytest.raises(TypeError):
        cls()


def test_docstrings():
    solve = NECClient.solve.__doc__
    assert solve.startswith("solve(*args, **kwargs)\nSolves a given polynomial or matrix model.")
    assert "solve(self" not in solve and "Overloaded function" not in solve
    assert NECClient.set_andzero.__doc__ == (
        "Specifies whether to set the andzero constraint parameter of VA.\n\n:type: :obj:`bool`\n")
    assert NECClientParameters.__doc__ == "A parameter class of NEC SAC service client."
    assert NECClientParameters.vector_mode.__doc__.startswith("The annealing mode of VA.\n`speed` or `accuracy`")
    assert NECClientResult.solution_info.__doc__ == (
        "The list of solutions with information on time, constraint satisfaction, memory usage.\n\n"
        ":type: :obj:`list`\n")
    assert NECClientResultTiming.total_time.__doc__.startswith("The total time spent on network transmission")
    assert NECClientSolutionInfo.memory_usage.__doc__ == "The memory usage of VA.\n\n:type: :obj:`float`\n"


# ---------------------------------------------------------------------------
# Solving directly.

def test_a_binary_polynomial(client, service):
    q = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
    f = 2 * q[0] * q[1] - q[0] - q[2] + 1
    result = client.solve(f)
    (document,) = posted(service)
    assert list(document) == ["qubo_param", "solve_param"]
    assert terms(document) == {("0", "1", 2.0), ("0", "0", -1.0), ("2", "2", -1.0)}
    assert document["solve_param"] == {"offset": 1.0}
    (s,) = result
    assert (s.values, s.energy, s.frequency) == ([1, 0, 1], -1.0, 1)
    (info,) = result.solution_info
    assert (info.spin, info.energy, info.constraint, info.time, info.memory_usage) == ([1, 0, 1], -1.0, True, 0.25, 1.5)
    assert (result.timing.execution_time, result.timing.total_time, result.timing.time) == (12.5, 112.5, [0.25])
    request = service.requests("/solve")[0]
    assert request["route"] == "/api/nec/solve"
    assert request["headers"]["Authorization"] == "Bearer " + TOKEN
    assert request["headers"]["Content-Type"] == "application/json"
    assert "Accept-Encoding" not in request["headers"]
    assert b" " not in request["raw"]


@pytest.mark.parametrize("model, sent, offset, values, energy", [
    # Integer coefficients stay integers; the offset is a real number.
    (ostrel.BinaryIntPoly((0, 1, 2), (0, -1), (3,)), {("0", "1", 2), ("0", "0", -1)}, 3.0, [1, 0], 2.0),
    # s = 2q - 1: s0 s1 + 0.5 s0 = 4 q0 q1 - q0 - 2 q1 + 0.5; the bits come back as spins.
    (ostrel.IsingPoly((0, 1, 1.0), (0, 0.5)), {("0", "1", 4.0), ("0", "0", -1.0), ("1", "1", -2.0)}, 0.5, [-1, 1],
     -1.5),
    # -s0 s1 + 2 s1 = -4 q0 q1 + 2 q0 + 6 q1 - 3.
    (ostrel.IsingIntPoly((0, 1, -1), (1, 2)), {("0", "1", -4), ("0", "0", 2), ("1", "1", 6)}, -3.0, [-1, -1], -3.0),
])
def test_polynomials_of_the_other_kinds(client, service, model, sent, offset, values, energy):
    (s,) = client.solve(model)
    (document,) = posted(service)
    assert terms(document) == sent
    assert document["solve_param"]["offset"] == offset
    assert all(type(c) is type(next(iter(sent))[2]) for _, _, c in document["qubo_param"])
    assert (s.values, s.energy) == (values, energy)


@pytest.mark.parametrize("matrix, cells, constant, sent, offset, spins", [
    (ostrel.BinaryIntMatrix, [1, -2, 0], 4, {("0", "0", 1), ("0", "1", -2)}, 4.0, False),
    (ostrel.BinaryMatrix, [1.0, -2.0, 0.0], 2, {("0", "0", 1.0), ("0", "1", -2.0)}, 2.0, False),
    # h0 = 1, J01 = 3: 12 q0 q1 - 4 q0 - 6 q1 + 2, then the constant.
    (ostrel.IsingMatrix, [1.0, 3.0, 0.0], 0.5, {("0", "0", -4.0), ("0", "1", 12.0), ("1", "1", -6.0)}, 2.5, True),
    (ostrel.IsingIntMatrix, [1, 3, 0], -2, {("0", "0", -4), ("0", "1", 12), ("1", "1", -6)}, 0.0, True),
])
def test_matrices(client, service, matrix, cells, constant, sent, offset, spins):
    (s,) = client.solve(matrix=matrix(2, cells), constant=constant)
    (document,) = posted(service)
    assert terms(document) == sent
    assert document["solve_param"]["offset"] == offset
    assert set(s.values) <= ({-1, 1} if spins else {0, 1})
    a, b, c = cells
    low = -1 if spins else 0
    best = min(a * x + b * x * y + c * y + constant for x in (low, 1) for y in (low, 1))
    assert s.energy == best
    if matrix in (ostrel.BinaryIntMatrix, ostrel.IsingIntMatrix):
        with pytest.raises(TypeError):
            client.solve(matrix(2, cells), 1.5)
    (first, *_) = client.solve(matrix(2, cells))  # the constant defaults to 0
    assert posted(service)[-1]["solve_param"]["offset"] == offset - constant


def test_parameters_in_the_document(client, service):
    p = client.parameters
    p.ve_num = 2
    p.vector_mode = "speed"
    p.beta_range = (0.1, 10.0, 100)
    p.num_reads = 4
    p.num_results = 3
    p.dense = True
    client.solve(ostrel.BinaryPoly((0, 1.0), (1, -1.0)))
    raw = service.requests("/solve")[0]["raw"].decode()
    assert raw.endswith('"solve_param":{"offset":0.0,"num_reads":4,"num_results":3,"beta_range":'
                        '[0.100000,10.000000,100],"dense":true,"vector_mode":"speed","ve_num":2}}')


def test_ising_solutions_keep_the_services_bits_in_their_information(client, service):
    script(service, {"result": [{"spin": {"0": 1, "1": 0, "2": 1}, "energy": 2.5}], "timing": {}})
    result = client.solve(ostrel.IsingPoly((0, 1, 1.0), (1, 2, 1.0)))
    assert result[0].values == [1, -1, 1]
    assert result.solution_info[0].spin == [1, 0, 1]
    assert result[0].energy == 2.5  # as the service reports it


@pytest.mark.parametrize("body, values, energies, times", [
    ({"result": [{"spin": {"2": 1}}, {"spin": {"1": 1, "0": 0}}, {}]}, [[0, 0, 1], [0, 1], [0]], [0.0] * 3, []),
    ({"result": [{"spin": {"0": 1}, "energy": 3}, {"spin": {"0": 0}}], "timing": {"execution_time": 1}},
     [[1], [0]], [3.0, 0.0], [0.0, 0.0]),
    ({"result": [{"time": 2.0}, {"time": "x"}, {}], "timing": {}}, [[0], [0], [0]], [0.0] * 3, [2.0, 0.0, 0.0]),
    ([{"result": []}], [], [], []),
    # Nested deeper than any stack (150000 levels): read without one.
    ("[" * 150000 + "]" * 150000, [], [], []),
])
def test_answers_read_leniently(client, service, body, values, energies, times):
    script(service, body)
    r = client.solve(ostrel.BinaryPoly((0, 1, 1.0), (2, 1.0)))
    assert [s.values for s in r] == values and [s.energy for s in r] == energies
    assert len(r.solution_info) == len(r) and r.timing.time == times


@pytest.mark.parametrize("spin, message", [
    ({"x1": 1}, 'spin key that is not a variable index: "x1"'),
    ({"-1": 1}, 'spin key that is not a variable index: "-1"'),
    ({"4000000000": 1}, 'the spin key "4000000000", but the request has 3 variables'),
    ({"3": 1}, 'the spin key "3", but the request has 3 variables'),
    ({"1": 0.5}, "^The service returned the real number 0.5 for variable 1, where an integer is read \\(solution 0\\)$"),
    ({"1": "1"}, '^The service returned the string "1" for variable 1, where an integer is read \\(solution 0\\)$'),
    # A value outside the bits' domain, in the position it was sent.
    ({"1": 5}, "^The service returned the value 5 for variable 1, which is neither 0 nor 1 \\(solution 0\\)$"),
])
def test_spins_outside_the_request_are_refused(client, service, spin, message):
    script(service, {"result": [{"spin": spin}]})
    with pytest.raises(RuntimeError, match=message):
        client.solve(ostrel.BinaryPoly((0, 1, 1.0), (2, 1.0)))


def test_result_classes(client, service):
    script(service, {"result": [{"spin": {"0": k % 2}, "energy": k} for k in range(3)],
                     "timing": {"execution_time": 12.9, "total_time": 20}},
           {"result": [], "timing": {"execution_time": -0.5}})
    r = client.solve(ostrel.BinaryPoly((0, 1.0)))
    assert (r.annealing_time_ms, r.timing()) == (12, 12.9)
    assert [s.energy for s in r[0:2]] == [0.0, 1.0] and [s.energy for s in r[-1:]] == [2.0] and r[5:] == []
    assert [s.energy for s in r] == [0.0, 1.0, 2.0]
    with pytest.raises(IndexError, match="^$"):
        r[3]
    with pytest.raises(TypeError):
        r[-1]
    info = r.solution_info
    timing = r.timing
    assert isinstance(r.solutions[0], ClientSolution)
    del r
    assert [i.energy for i in info] == [0.0, 1.0, 2.0] and timing.time == [0.0, 0.0, 0.0]
    empty = client.solve(ostrel.BinaryPoly((0, 1.0)))
    assert (len(empty), list(empty), empty.solutions, empty.solution_info) == (0, [], [], [])
    assert empty.annealing_time_ms == 0
    with pytest.raises(IndexError):
        empty[0]


def test_dumps(client, service, tmp_path):
    client.write_request_data = str(tmp_path / "request.json")
    client.write_response_data = str(tmp_path / "response.json")
    client.solve(ostrel.BinaryPoly((0, -1.0)))
    assert json.loads((tmp_path / "request.json").read_text()) == posted(service)[0]
    assert json.loads((tmp_path / "response.json").read_text())["result"][0]["spin"] == {"0": 1}
    # A body that is no JSON is still written, then refused.
    script(service, "")
    with pytest.raises(RuntimeError, match="^Response json parse failed: The document is empty.$"):
        client.solve(ostrel.BinaryPoly((0, -1.0)))
    assert (tmp_path / "response.json").read_text() == ""
    empty = NECClient(TOKEN)
    empty.url = service.url
    empty.write_request_data = ""  # no file, no error
    empty.solve(ostrel.BinaryPoly((0, -1.0)))
    client.write_request_data = str(tmp_path / "missing" / "request.json")
    before = len(posted(service))
    with pytest.raises(RuntimeError, match="^Failed to write file: .*request.json$"):
        client.solve(ostrel.BinaryPoly((0, -1.0)))
    assert len(posted(service)) == before  # nothing sent


# ---------------------------------------------------------------------------
# Failures.

@pytest.mark.parametrize("status, body, message", [
    (401, {"code": "E1", "message": "bad token"}, "^E1: bad token$"),
    (401, "", "^401: Unauthorized$"),
    (401, {"message": ""}, "^401$"),
    (400, {"message": "bad request"}, "^bad request$"),
    (502, "<html>", "^502: Bad Gateway$"),
    (400, [1, 2], "^400$"),
    (200, "{", "^Response json parse failed: "),
    # Answers nested deeper than any stack (150000 levels) are read without one.
    (400, "[" * 150000 + "]" * 150000, "^400$"),
    # The service's own texts are shown with their control characters escaped.
    (400, {"code": "E\x1b[2J", "message": "bad\nrequest"}, "^E\\\\x1b\\[2J: bad\\\\nrequest$"),
])
def test_service_errors(client, service, status, body, message):
    service.script({"path": "solve", "status": status, "body": body})
    with pytest.raises(RuntimeError, match=message):
        client.solve(ostrel.BinaryPoly((0, 1.0)))
    assert len(service.requests("/solve")) == 1  # an answer is never sent again


def test_tokens_and_endpoints(service):
    service.reset()
    with pytest.raises(RuntimeError, match="^E401: invalid token$"):
        c = NECClient()
        c.url = service.url
        c.solve(ostrel.BinaryPoly((0, 1.0)))
    assert "Authorization" not in service.requests("/solve")[-1]["headers"]  # no token, no header
    c = NECClient(TOKEN)
    c.url = service.url + "/"
    c.solve(ostrel.BinaryPoly((0, 1.0)))
    assert service.requests()[-1]["route"] == "/solve"
    c.url = gone_url(nec_standin.start)
    with pytest.raises(RuntimeError, match="^Connection failed$"):
        c.solve(ostrel.BinaryPoly((0, 1.0)))
    c.url = "ftp://h.example"
    with pytest.raises(ValueError, match="^Invalid URL: ftp://h.example$"):
        c.solve(ostrel.BinaryPoly((0, 1.0)))


@pytest.mark.parametrize("make, error, message", [
    (lambda c: c.solve(ostrel.BinaryPoly((0, 1, 2, 1.0))), IndexError, "^Poly must be quadratic$"),
    (lambda c: c.solve(ostrel.BinaryIntPoly((0, 1, 2, 1))), IndexError, "^Poly must be quadratic$"),
    (lambda c: c.solve(ostrel.BinaryPoly((0, float("nan")))), ValueError, "not a finite number"),
    (lambda c: c.solve(ostrel.BinaryMatrix(1, [float("inf")])), ValueError, "not a finite number"),
])
def test_refused_models_send_nothing(client, service, make, error, message):
    with pytest.raises(error, match=message):
        make(client)
    client.parameters.beta_list = [float("nan")]
    with pytest.raises(ValueError, match="^beta_list holds a value that is not a finite number$"):
        client.solve(ostrel.BinaryPoly((0, 1.0)))
    assert posted(service) == []


def test_ctrl_c_during_a_slow_answer(service):
    service.reset()
    service.script(*[{"path": "solve", "delay": 60, "status": 200, "body": {}}] * 2)
    setup = """
        from ostrel.client import NECClient
        client = NECClient(sys.argv[2])
        client.url = sys.argv[1]
        """
    outcomes, slowest, rest = interrupt_twice(
        setup, "client.solve(ostrel.BinaryPoly((0, 1.0)))", [service.url, TOKEN],
        busy=lambda attempt: len(service.requests("/solve")) == attempt)
    assert outcomes == CAUGHT_BOTH_WAYS
    assert slowest < ENDED_EARLY
    assert rest == ["HANDLER True", "RESTORED"]

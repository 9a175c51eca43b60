"""The ABS QUBO solver client from Python: settings, parameters, the uploaded
matrix text and form, the result file, the service's errors and Ctrl-C,
against the loopback stand-in (tests/standins/abs/server.py). The protocol's
waits (the run time before the first poll, a second between polls) are
shortened through the client's pause scale."""

import base64

import pytest

import ostrel
from interrupt_support import CAUGHT_BOTH_WAYS, ENDED_EARLY, interrupt_twice
from ostrel.client import ABSClient, ABSClientParameters, ABSClientResult, ABSClientResultTiming, ClientSolution

import abs_standin
from standin_support import gone_url

USER, PASSWORD = "abs-user", "abs-password"
FINISHED = "[ABS QUBO Solver Terminated]"


@pytest.fixture(scope="module")
def service():
    ostrel.client._set_pause_scale(0.001)
    with abs_standin.start("--user", USER, "--password", PASSWORD) as s:
        yield s
    ostrel.client._set_pause_scale(1.0)


@pytest.fixture
def client(service):
    service.reset()
    return ABSClient(service.url, USER, PASSWORD)


def uploads(service):
    """The upload forms posted so far, each as {name: part}."""
    return [{p["name"]: p for p in r["form"]} for r in service.requests("/solver/upload.cgi")]


def matrix_text(service):
    (form,) = uploads(service)
    return form["filename"]["content"]


def zeros(n):
    return ",".join(["0"] * n)


# ---------------------------------------------------------------------------
# Settings and parameters.

def test_defaults():
    c = ABSClient()
    assert (c.url, c.user_name, c.password) == ("https://abs.quorvel.com", "", "")
    assert (c.proxy, c.write_request_data, c.write_response_data) == (None, None, None)
    assert (c.version, c.num_bits) == ("v1", 32768)
    p = c.parameters
    assert (p.timeout, p.target_energy, p.word_size, p.arithmetic_precision, p.scale) == (10, None, None, None, True)


def test_constructor_and_text_settings():
    c = ABSClient("", "u", "p", "")
    assert (c.url, c.user_name, c.password, c.proxy) == ("https://abs.quorvel.com", "u", "p", None)
    d = ABSClient(url="http://a.example", proxy="http://proxy.example")
    assert (d.url, d.proxy) == ("http://a.example", "http://proxy.example")
    with pytest.raises(ValueError, match="^url is empty$"):
        d.url = ""
    assert d.url == "http://a.example"
    d.proxy = ""
    d.password = ""
    assert (d.proxy, d.password) == ("", "")
    for name in ("url", "user_name", "password", "proxy", "write_request_data", "write_response_data"):
        with pytest.raises(TypeError):
            setattr(d, name, None)
    for name in ("parameters", "version", "num_bits"):
        with pytest.raises(AttributeError):
            setattr(d, name, d.parameters)
    with pytest.raises(AttributeError):
        d.undeclared = 1


@pytest.mark.parametrize("name, good, bad, message", [
    ("timeout", 1, 0, "time_out must be between 1 to 100"),
    ("timeout", 100, 101, "time_out must be between 1 to 100"),
    ("timeout", 20, -1, "time_out must be between 1 to 100"),
    ("word_size", 16, 8, "word_size must be 16, 32 or 64"),
    ("word_size", 64, 128, "word_size must be 16, 32 or 64"),
    ("arithmetic_precision", 32, 16, "arithmetic_precision must be 32 or 64"),
    ("arithmetic_precision", 64, 0, "arithmetic_precision must be 32 or 64"),
])
def test_refused_values_keep_the_old_one(name, good, bad, message):
    p = ABSClient().parameters
    setattr(p, name, good)
    with pytest.raises(ValueError, match="^" + message + "$"):
        setattr(p, name, bad)
    assert getattr(p, name) == good


@pytest.mark.parametrize("name, value", [
    ("timeout", None), ("timeout", 1.5), ("target_energy", None), ("target_energy", "1"), ("word_size", 16.0),
    ("scale", None), ("scale", 1.5),
])
def test_wrong_types(name, value):
    with pytest.raises(TypeError):
        setattr(ABSClient().parameters, name, value)


def test_conversions_copies_and_views():
    c = ABSClient()
    p = c.parameters
    p.target_energy = -3
    assert p.target_energy == -3.0 and type(p.target_energy) is float
    for value, stored in ((0, False), (7, True), (False, False), (True, True)):
        p.scale = value
        assert p.scale is stored
    for name in ("timeout", "target_energy", "scale"):
        setattr(p, name, getattr(p, name))
    p.timeout = 20
    copy = ostrel.Solver(c).client
    copy.parameters.timeout = 30
    assert c.parameters.timeout == 20 and copy.parameters.timeout == 30
    del c
    p.word_size = 32
    assert p.word_size == 32  # the view keeps its client alive


@pytest.mark.parametrize("cls", [ABSClientParameters, ABSClientResult, ABSClientResultTiming, ClientSolution])
def test_record_classes_have_no_constructor(cls):
    with pytest.raises(TypeError):
        cls()


def test_docstrings():
    assert ABSClient.__doc__ == "A class for using ABS client."
    assert ABSClient.solve.__doc__.startswith("solve(*args, **kwargs)\nSolves a given polynomial or matrix model.")
    assert ABSClient.url.__doc__.startswith(
        "Set or get the API URL for ABS client.\nSet to https://abs.quorvel.com by default.")
    assert ABSClientParameters.timeout.__doc__ == (
        "Set the timeout in seconds.\nAn integer value ranging between 1 to 100 can be set.\n\n:type: :obj:`int`\n")
    assert ABSClientResultTiming.specified_time.__doc__ == (
        "timeout specified in parameters.\n\n:type: :obj:`float`\n        ")
    assert ABSClientResult.one_hot_column.__doc__.startswith("Whether column-by-column one-hot constraints")


# ---------------------------------------------------------------------------
# Solving directly.

def test_an_integer_matrix_and_the_exchange(client, service):
    m = ostrel.BinaryIntMatrix(2, [3, -2, 5])
    result = client.solve(m, 4)
    expected = "32,16\n3,-2," + zeros(30) + "\n5," + zeros(30) + "\n" + "".join(zeros(k) + "\n" for k in range(30, 0, -1))
    assert matrix_text(service) == expected
    (form,) = uploads(service)
    assert list(form) == ["filename", "precision", "runtime", "target"]
    assert (form["filename"]["filename"], form["filename"]["content_type"]) == ("qubo.csv", "text/plain")
    assert [form[k]["content"] for k in ("precision", "runtime", "target")] == ["32", "10", "0"]
    assert all(form[k]["filename"] is None for k in ("precision", "runtime", "target"))
    (s,) = result
    assert (s.values, s.energy, s.frequency) == ([0] * 32, 4.0, 1)
    # The reachability check goes without credentials, the upload and the polls with them.
    basic = "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
    requests = service.requests()
    assert [r["route"] for r in requests][:2] == ["/v1", "/solver/upload.cgi"]
    assert "Authorization" not in requests[0]["headers"]
    assert all(r["headers"]["Authorization"] == basic for r in requests[1:])
    assert len(service.requests(".txt")) == 2  # the first poll finds the file still empty


@pytest.mark.parametrize("model, constant, values, energy", [
    (ostrel.BinaryPoly((0, 1, 2.0), (0, -1.0), (2, -1.0), (1.0,)), None, [1, 0, 1], -1.0),
    (ostrel.BinaryIntPoly((0, 1, 2), (0, -1), (2, -1), (1,)), None, [1, 0, 1], -1.0),
    # s0 s1: the binary form 4 q0 q1 - 2 q0 - 2 q1 + 1; bits come back as spins.
    (ostrel.IsingPoly((0, 1, 1.0)), None, [-1, 1], -1.0),
    (ostrel.IsingIntPoly((0, 1, 2), (0, 1)), None, [-1, 1], -3.0),
    (ostrel.BinaryMatrix(2, [1.5, -4.0, 1.0]), 0.5, [1, 1], -1.0),
    (ostrel.IsingMatrix(2, [1.0, 3.0, 0.0]), 0.25, [-1, 1], -3.75),
    (ostrel.IsingIntMatrix(2, [1, 3, 0]), 2, [-1, 1], -2.0),
])
def test_models_of_every_form(client, service, model, constant, values, energy):
    (s,) = client.solve(model) if constant is None else client.solve(model, constant)
    assert len(s.values) == 32  # the padded upload
    assert s.values[:len(values)] == values and s.energy == pytest.approx(energy, abs=1e-8)
    assert set(s.values) <= ({-1, 1} if values[0] == -1 or values[1] == -1 else {0, 1})


def test_the_ising_upload(client, service):
    client.parameters.scale = False
    client.solve(ostrel.IsingPoly((0, 1, 1.0)))
    rows = matrix_text(service).split("\n")
    assert rows[0] == "32,16"
    assert rows[1].split(",")[:2] == ["-2", "4"] and rows[2].split(",")[0] == "-2"


def test_real_matrices_are_scaled(client, service):
    cells = [0.0] * (40 * 41 // 2)
    cells[0], cells[1] = 1.5, -0.25
    client.parameters.target_energy = -20
    (s,) = client.solve(ostrel.BinaryMatrix(40, cells), 5.0)
    (form,) = uploads(service)
    text = form["filename"]["content"].split("\n")
    assert text[0] == "40,32" and text[1].split(",")[:2] == ["2147483646", "-357913941"]
    assert form["precision"]["content"] == "64"
    assert form["target"]["content"] == str(int(-25 * 1431655764))
    assert s.energy == 5.0 and len(s.values) == 40  # every variable at 0


def test_settings_in_the_form(client, service):
    p = client.parameters
    p.timeout = 3
    p.word_size = 64
    p.arithmetic_precision = 32
    result = client.solve(ostrel.BinaryIntMatrix(1, [-7]))
    (form,) = uploads(service)
    assert form["filename"]["content"].startswith("32,64\n-7,")
    assert [form[k]["content"] for k in ("precision", "runtime")] == ["32", "3"]
    assert result.timing.specified_time == 3.0


def test_result_classes(client, service):
    service.set(one_hot_row=True)
    r = client.solve(ostrel.BinaryPoly((0, -1.0)))
    assert (len(r), r.one_hot_row, r.one_hot_column) == (1, True, False)
    t = r.timing
    assert (t.actual_time, t.specified_time, t.time_to_solution) == (0.125, 10.0, 0.0625)
    assert (t(), r.annealing_time_ms) == (125.0, 125)
    first = r[0]
    assert first is not r[0] and first.values == r[0].values and first.values[0] == 1
    assert [s.values for s in r[-1:]] == [first.values] and r[1:] == [] and len(r[::-1]) == 1
    with pytest.raises(IndexError, match="^$"):
        r[1]
    with pytest.raises(TypeError):
        r[-1]
    solutions = r.solutions
    del r
    assert isinstance(solutions[0], ClientSolution) and solutions[0].energy == -1.0 and t.actual_time == 0.125


def test_dumps(client, service, tmp_path):
    client.write_request_data = str(tmp_path / "request.txt")
    client.write_response_data = str(tmp_path / "response.txt")
    client.solve(ostrel.BinaryIntMatrix(1, [-1]))
    assert (tmp_path / "request.txt").read_text() == matrix_text(service)
    assert (tmp_path / "response.txt").read_text().startswith(FINISHED + "\n")
    service.reset()
    client.write_request_data = str(tmp_path / "missing" / "request.txt")
    with pytest.raises(RuntimeError, match="^Failed to write file: .*request.txt$"):
        client.solve(ostrel.BinaryIntMatrix(1, [-1]))
    assert uploads(service) == []
    client.write_request_data = ""  # no file, no error
    client.solve(ostrel.BinaryIntMatrix(1, [-1]))


# ---------------------------------------------------------------------------
# Failures.

@pytest.mark.parametrize("script, message", [
    ({"path": "/v1", "status": 500, "body": {"message": "down"}}, "^message: down$"),
    ({"path": "/v1", "status": 503, "body": {"other": 1}}, "^message: $"),
    ({"path": "/v1", "status": 500, "body": "<html>"}, "^500: Internal Server Error$"),
    ({"path": "/v1", "status": 500, "body": "[1]"}, "^500: Internal Server Error$"),
    ({"path": "upload.cgi", "status": 403, "body": "no"}, "^403: Forbidden$"),
    ({"path": "upload.cgi", "status": 200, "body": "<html>submitted</html>"}, "^no filename found$"),
    ({"path": "upload.cgi", "status": 200, "body": '    xmlhttp.open("GET", "../result/Ab12.txt"); \n'},
     "^no filename found$"),
    ({"path": ".txt", "status": 404, "body": "gone"}, "^Not Found response: gone$"),
    # Answers nested deeper than any stack (150000 levels) are read without one.
    ({"path": "/v1", "status": 500, "body": "[" * 150000 + "]" * 150000}, "^500: Internal Server Error$"),
    # The service's own texts are shown with their control characters escaped.
    ({"path": "/v1", "status": 500, "body": {"message": "down\x1b[2J"}}, "^message: down\\\\x1b\\[2J$"),
    ({"path": ".txt", "status": 404, "body": "gone\r\n\x07"}, "^Not Found response: gone\\\\r\\\\n\\\\x07$"),
])
def test_service_errors(client, service, script, message):
    service.script(script)
    with pytest.raises((RuntimeError, ValueError), match=message):
        client.solve(ostrel.BinaryIntMatrix(1, [-1]))


def test_result_file_errors(client, service):
    service.set(file_error="FILE ERROR: the matrix was rejected\nmore")
    with pytest.raises(RuntimeError, match="^FILE ERROR: the matrix was rejected$"):
        client.solve(ostrel.BinaryIntMatrix(1, [-1]))
    service.set(file_error="FILE ERROR: \x1b[2Jrejected")
    with pytest.raises(RuntimeError, match="^FILE ERROR: \\\\x1b\\[2Jrejected$"):
        client.solve(ostrel.BinaryIntMatrix(1, [-1]))
    service.set(file_error=FINISHED + "\nRunTime: Actual=1s Specified=1s\n")
    with pytest.raises(ValueError, match="^no result information in file$"):
        client.solve(ostrel.BinaryIntMatrix(1, [-1]))


RUNTIME = "RunTime: Actual=0.5s Specified=1s"


@pytest.mark.parametrize("lines, error, message", [
    (["RunTime: Actual=.s Specified=1s"], ValueError, '^The result file\'s RunTime Actual is not a number: "\\."$'),
    ([RUNTIME, "Result: Energy=--/-- TimeToSolution=1s "], ValueError,
     '^The result file\'s Result Energy is not a number: "--"$'),
    ([RUNTIME, "Result: Energy=" + "9" * 400 + " TimeToSolution=1s "], IndexError,
     '^The result file\'s Result Energy is out of the range of a double: "' + "9" * 64 + '\\.\\.\\."$'),
])
def test_numbers_that_cannot_be_read_name_their_field(client, service, lines, error, message):
    service.set(file_error="\n".join([FINISHED] + lines + ["---Final Solution---", "1", ""]))
    with pytest.raises(error, match=message):
        client.solve(ostrel.BinaryIntMatrix(1, [-1]))


def test_result_files_with_crlf_line_ends(client, service):
    service.set(line_end="\r\n", one_hot_row=True)
    r = client.solve(ostrel.BinaryIntMatrix(2, [-1, 3, 0]))
    (s,) = r
    assert (s.values[:2], s.energy, r.one_hot_row, r.timing.time_to_solution) == ([1, 0], -1.0, True, 0.0625)
    assert len(service.requests(".txt")) == 2  # the first poll finds the file still empty


@pytest.mark.parametrize("body, shown", [
    ("<!DOCTYPE html>\n<html><body>Service temporarily unavailable</body></html>\n",
     '"<!DOCTYPE html>\\n<html><body>Service temporarily unavailable</bod..."'),
    ('{"message": "Internal server error"}', '"{"message": "Internal server error"}"'),
    ("[ABS\0\x01", '"[ABS\\x00\\x01"'),
])
def test_answers_that_cannot_be_result_files_fail_at_once(client, service, body, shown):
    service.script({"path": ".txt", "status": 200, "body": body})
    with pytest.raises(RuntimeError) as e:
        client.solve(ostrel.BinaryIntMatrix(1, [-1]))
    assert str(e.value) == "The answer to the result request is not a result file: " + shown
    assert len(service.requests(".txt")) == 1


@pytest.mark.parametrize("path", ["/v1", ".txt"])
@pytest.mark.parametrize("drops, fails", [(1, False), (3, False), (4, True)])
def test_gets_are_sent_again_after_a_dropped_answer(client, service, path, drops, fails):
    # The reachability check and the result polls change nothing: an answer
    # lost on the way is asked for again, four times in all.
    service.script(*[{"path": path, "close": True}] * drops)
    if fails:
        with pytest.raises(RuntimeError, match="^Response error$"):
            client.solve(ostrel.BinaryIntMatrix(1, [-1]))
    else:
        assert client.solve(ostrel.BinaryIntMatrix(1, [-1]))[0].energy == -1.0
    assert len(service.requests(path)) == (4 if fails else drops + 1 + (path == ".txt"))


def test_an_upload_is_never_sent_again(client, service):
    service.script({"path": "upload.cgi", "close": True})
    with pytest.raises(RuntimeError, match="^Response error$"):
        client.solve(ostrel.BinaryIntMatrix(1, [-1]))
    assert len(uploads(service)) == 1 and service.requests(".txt") == []


def test_a_busy_service_after_601_polls(client, service):
    service.set(busy=True)
    with pytest.raises(RuntimeError, match="^The solver may be busy. Please try again later.$"):
        client.solve(ostrel.BinaryIntMatrix(1, [-1]))
    assert len(service.requests(".txt")) == 601


def test_credentials_and_connections(service):
    service.reset()
    with pytest.raises(RuntimeError, match="^401: Unauthorized$"):
        ABSClient(service.url, USER).solve(ostrel.BinaryIntMatrix(1, [-1]))  # no password: no credentials
    assert "Authorization" not in service.requests("upload.cgi")[-1]["headers"]
    with pytest.raises(RuntimeError, match="^Connection failed$"):
        ABSClient(gone_url(abs_standin.start), USER, PASSWORD).solve(ostrel.BinaryIntMatrix(1, [-1]))
    with pytest.raises(ValueError, match="^Invalid URL: ftp://a.example$"):
        ABSClient("ftp://a.example").solve(ostrel.BinaryIntMatrix(1, [-1]))


@pytest.mark.parametrize("make, message", [
    (lambda c: c.solve(ostrel.BinaryPoly((0, 1, 2, 1.0))), "^argument poly must be quadratic equation$"),
    (lambda c: c.solve(ostrel.BinaryPoly((32768, 1.0))), "^problem size too large$"),
    (lambda c: c.solve(ostrel.IsingIntPoly((1, 32768, 1))), "^problem size too large$"),
    (lambda c: c.solve(ostrel.BinaryMatrix(2, [float("nan"), 0.0, 1.0])), "not a finite number"),
])
def test_refused_models_send_nothing(client, service, make, message):
    with pytest.raises(ValueError, match=message):
        make(client)
    client.parameters.target_energy = float("inf")
    with pytest.raises(ValueError, match="^target_energy is not a finite number$"):
        client.solve(ostrel.BinaryPoly((0, 1.0)))
    assert service.requests() == []


def test_ctrl_c_while_waiting_for_the_result(service):
    """In a process of its own, at the protocol's own pace: SIGINT during the
    wait before the first poll, then during the polls of a busy service."""
    service.reset()
    service.set(busy=True)
    setup = """
        from ostrel.client import ABSClient
        client = ABSClient(sys.argv[1], sys.argv[2], sys.argv[3])
        client.parameters.timeout = 1
        """
    outcomes, slowest, rest = interrupt_twice(
        setup, "client.solve(ostrel.BinaryIntPoly((0, -1)))", [service.url, USER, PASSWORD],
        busy=lambda attempt: len(service.requests("upload.cgi")) == attempt and (
            attempt == 1 or len(service.requests(".txt")) >= 1))
    assert outcomes == CAUGHT_BOTH_WAYS
    assert slowest < ENDED_EARLY
    assert rest == ["HANDLER True", "RESTORED"]

"""The Toshiba SQBM+ client from Python, against the loopback stand-in:
settings, enumerations and parameters, the HDF5 and MatrixMarket bodies (read
back with h5py), every input kind, the answers and the failures."""

import io
import os
import subprocess
import sys
import textwrap

import h5py
import numpy as np
import pytest

import ostrel
from ostrel.client import (ClientSolution, ToshibaSQBM2Client, ToshibaSQBM2ClientParameters,
                           ToshibaSQBM2ClientResult, ToshibaSQBM2ClientResultOthersSolution,
                           ToshibaSQBM2ClientResultParameters, ToshibaSQBM2ClientResultTiming)

import toshiba_standin
from solve_cases import sample_poly
from standin_support import standin_service
from toshiba_standin import solves

TOKEN = "sqbm-token"
HEADER = "%%MatrixMarket matrix coordinate real symmetric"


service = standin_service(toshiba_standin.start, TOKEN)


@pytest.fixture
def client(service):
    service.reset()
    return ToshibaSQBM2Client(TOKEN, service.url)


def hdf5(raw):
    return h5py.File(io.BytesIO(raw), "r")


def read_object(f, group):
    """(format, content): a dense array, or (data, indptr, indices)."""
    data = f[group]["data"]
    form = data.attrs["format"]
    if form == "dense":
        return form, data[()]
    return form, (data[()], f[group]["indptr"][()], f[group]["indices"][()])


# ---------------------------------------------------------------------------
# Settings.

def test_defaults():
    c = ToshibaSQBM2Client()
    assert (c.url, c.token, c.proxy, c.write_request_data, c.write_response_data) == ("", "", None, None, None)
    assert (c.request_data_type, c.solver, c.num_bits) == ("hdf5", "auto", 100000)
    names = ["steps", "loops", "timeout", "maxwait", "target", "C", "dt", "maxout", "algo", "algos"]
    assert [getattr(c.parameters, n) for n in names] == [None] * 10
    d = ToshibaSQBM2Client(token="t")
    assert (d.token, d.url, d.proxy) == ("t", "", None)


@pytest.mark.parametrize("target, name, good, bad, error, message", [
    (lambda c: c, "url", "http://h.example/sqbm", "", ValueError, "url is empty"),
    (lambda c: c.parameters, "timeout", -0.0, -1, ValueError, "timeout must be >= 0"),
    (lambda c: c.parameters, "maxwait", 0, -1, ValueError, "maxwait must be >= 0"),
    (lambda c: c.parameters, "timeout", 2.5, float("nan"), ValueError, "timeout must be >= 0"),
    (lambda c: c.parameters, "maxwait", 2.5, float("inf"), ValueError, "maxwait must be >= 0"),
    (lambda c: c.parameters, "C", 0.5, float("-inf"), ValueError, "C must be a finite number"),
    (lambda c: c.parameters, "dt", 0.5, float("nan"), ValueError, "dt must be a finite number"),
    (lambda c: c.parameters, "dt", 0.5, -1e39, ValueError, "dt must be a finite number"),
    (lambda c: c.parameters, "algo", "151", "15 ", ValueError, "This algo is not supported."),
    (lambda c: c.parameters, "algo", "20", "2", ValueError, "This algo is not supported."),
    (lambda c: c, "request_data_type", "MatrixMarket", "json", IndexError, "bimap<>: invalid key"),
    (lambda c: c, "solver", "QPLIB", " auto", IndexError, "bimap<>: invalid key"),
    (lambda c: c, "solver", "qubo", 1, TypeError, None),
    (lambda c: c.parameters, "steps", 5, 1.5, TypeError, None),
    (lambda c: c.parameters, "steps", 5, 2 ** 31, TypeError, None),
])
def test_refused_values_keep_the_old_one(target, name, good, bad, error, message):
    c = ToshibaSQBM2Client()
    setattr(target(c), name, good)
    kept = getattr(target(c), name)
    with pytest.raises(error) as e:
        setattr(target(c), name, bad)
    if message is not None:
        assert str(e.value) == message
    assert getattr(target(c), name) == kept


def test_values_read_back():
    c = ToshibaSQBM2Client(url="http://h.example:8000")
    assert c.url == "http://h.example:8000/"
    c.request_data_type = "MatrixMarket"
    c.solver = "Qplib"
    c.parameters.C = 0.1
    c.parameters.timeout = 3
    c.parameters.algo = "0"
    c.proxy = ""
    assert (c.request_data_type, c.solver, c.parameters.C) == ("matrixmarket", "qplib", 0.10000000149011612)
    assert c.parameters.timeout == 3.0 and c.proxy == "" and c.parameters.algo == "0"
    params = c.parameters
    del c
    params.steps = 5
    assert params.steps == 5


@pytest.mark.parametrize("cls", [ToshibaSQBM2ClientParameters, ToshibaSQBM2ClientResult,
                                 ToshibaSQBM2ClientResultTiming, ToshibaSQBM2ClientResultParameters,
                                 ToshibaSQBM2ClientResultOthersSolution, ClientSolution])
def test_record_classes_have_no_constructor(cls):
    with pytest.raises(TypeError, match="No constructor defined!$"):
        cls()


def test_docstrings():
    assert ToshibaSQBM2Client.solve.__doc__.startswith("solve(*args, **kwargs)\nSolves a given polynomial")
    assert "Overloaded function" not in ToshibaSQBM2Client.solve.__doc__
    assert ToshibaSQBM2ClientResultOthersSolution.__doc__ is None
    assert "100,000,000" in ToshibaSQBM2ClientParameters.steps.__doc__
    assert ToshibaSQBM2Client.write_request_data.__doc__ == ToshibaSQBM2Client.write_response_data.__doc__


# ---------------------------------------------------------------------------
# The bodies.

def test_query_and_request(client, service):
    client.parameters.steps = 100
    client.parameters.timeout = 10.0
    client.parameters.C = 0.5
    client.parameters.algos = "15|20"
    client.solve(sample_poly())
    health, post = service.requests()
    assert health["route"] == "/healthcheck" and health["headers"]["Authorization"] == "Bearer " + TOKEN
    assert post["path"] == "/solver/qubo?C=0.5&algos=15%7C20&steps=100&timeout=10"
    assert post["headers"]["Content-Type"] == "application/octet-stream"
    assert post["headers"]["Authorization"] == "Bearer " + TOKEN
    assert "Accept-Encoding" not in post["headers"]
    assert client.version == "1.4.0-standin"
    assert "Authorization" not in service.requests()[-1]["headers"]


@pytest.mark.parametrize("make, form, content, energy", [
    # T = 4 terms over n = 3 (6 cells): dense.
    (sample_poly, "dense", [[-1, 2, 0], [0, 0, 0], [0, 0, -1]], -1.0),
    # T = 2: compressed rows.
    (lambda: ostrel.BinaryPoly((0, 1, 1.0), (2, 1.0)), "csr", ([1, 1], [0, 1, 1, 2], [1, 2]), 0.0),
    # T = 3 of 6 cells is exactly one half: still compressed rows.
    (lambda: ostrel.BinaryPoly((0, -1.0), (1, 2, 1.0), (2, 0.5)), "csr", ([-1, 1, 0.5], [0, 1, 2, 3], [0, 2, 2]),
     -1.0),
    # No term: one variable without a value.
    (lambda: ostrel.BinaryPoly(), "csr", ([], [0, 0], []), 0.0),
    # The constant alone: a dense 1 x 1 zero, the constant added to the energy.
    (lambda: ostrel.BinaryPoly(5.0), "dense", [[0]], 5.0),
    # Integers become floats; 16777217 has none and rounds.
    (lambda: ostrel.BinaryIntPoly((0, 16777217), (1, -3)), "dense", [[16777216, 0], [0, -3]], -3.0),
])
def test_qubo_files(client, service, make, form, content, energy):
    result = client.solve(make())
    assert result[0].energy == energy
    (post,) = solves(service)
    assert post["path"] == "/solver/qubo?"
    with hdf5(post["raw"]) as f:
        assert list(f) == ["qubo"]
        got_form, got = read_object(f, "qubo")
        assert got_form == form
        assert f["qubo"]["data"].dtype == np.float32
        if form == "dense":
            np.testing.assert_array_equal(got, np.array(content, dtype=np.float32))
        else:
            assert f["qubo"]["indptr"].dtype == np.uint32 and f["qubo"]["indices"].dtype == np.uint32
            for part, want in zip(got, content):
                np.testing.assert_array_equal(part, want)
        assert list(f["qubo"]["data"].attrs) == ["format"]
        assert not f["qubo"].attrs and not f.attrs


def test_a_matrix_is_always_dense(client, service):
    client.solve(ostrel.BinaryMatrix(3, [0.1, 0.0, 0.0, 0.0, 0.0, 0.0]), 2.0)
    r = client.solve(ostrel.BinaryMatrix(2, [0.0, 0.0, 0.0]))
    assert r[0].energy == 0.0
    with hdf5(solves(service)[0]["raw"]) as f:
        form, data = read_object(f, "qubo")
        assert form == "dense" and data.shape == (3, 3) and data[0, 0] == np.float32(0.1)
    with hdf5(solves(service)[1]["raw"]) as f:
        assert read_object(f, "qubo")[1].shape == (2, 2)
    client.request_data_type = "matrixmarket"
    with pytest.raises(ValueError, match=r"^matrix MUST contain non-zero elements\.$"):
        client.solve(ostrel.BinaryMatrix(2, [0.0, 0.0, 0.0]))
    assert len(solves(service)) == 2


def test_matrix_market_body(client, service):
    client.request_data_type = "MatrixMarket"
    r = client.solve(sample_poly())
    assert r[0].energy == -1.0
    lines = solves(service)[0]["raw"].decode().split("\n")
    assert lines[:2] == [HEADER, "3 3 3"] and sorted(lines[2:]) == ["1 1 -1", "2 1 2", "3 3 -1"]


@pytest.mark.parametrize("data_type", ["hdf5", "matrixmarket"])
def test_every_input_kind(client, data_type):
    client.request_data_type = data_type
    client.parameters.maxout = 4
    for poly in (ostrel.BinaryIntPoly(5, (0, 1, 3), (1, -2)), ostrel.IsingPoly((0, 1, 1.0), (0, 0.5)),
                 ostrel.IsingIntPoly(2, (0, 1, -1))):
        r = client.solve(poly)
        spins = type(poly).__name__.startswith("Ising")
        assert all(v in ((-1, 1) if spins else (0, 1)) for s in r for v in s.values)
        assert all(v in (0, 1) for s in r.others for v in s.values)
        for s in r:
            assert s.energy == pytest.approx(poly.decode(dict(enumerate(s.values))))
        assert r[0].energy == min(s.energy for s in r)
    # IsingIntMatrix with a constant: the offset is the constant plus the conversion's, as integers.
    r = client.solve(ostrel.IsingIntMatrix(2, [1, -2, 0]), 3)
    s = r[0].values
    assert r[0].energy == s[0] - 2 * s[0] * s[1] + 3 == 0.0


def test_a_cubic_term_sends_nothing(client, service):
    for data_type in ("hdf5", "matrixmarket"):
        client.request_data_type = data_type
        with pytest.raises(ValueError, match="^argument poly must be quadratic equation$"):
            client.solve(ostrel.BinaryIntPoly((0, 1, 2, 1)))
    assert service.requests() == []


def test_a_direct_solve_always_asks_qubo(client, service):
    client.solver = "qplib"
    client.solve(sample_poly())
    assert solves(service)[0]["route"] == "/solver/qubo"


def test_no_file_is_left_anywhere(tmp_path, service):
    """An HDF5 solve in a process whose temporary directory and working
    directory are fresh and empty leaves both empty."""
    service.reset()
    tmp, work = tmp_path / "tmp", tmp_path / "work"
    tmp.mkdir()
    work.mkdir()
    script = textwrap.dedent("""
        import sys, ostrel
        c = ostrel.client.ToshibaSQBM2Client(sys.argv[2], sys.argv[1])
        q = ostrel.BinaryPoly((0, 1, -1.0), (2, 1.0))
        assert c.solve(q)[0].energy == -1.0
        assert c.solve(ostrel.BinaryMatrix(2, [1.0, -3.0, 1.0]))[0].energy == -1.0
        s = ostrel.Solver(c)
        row = ostrel.constraint.less_equal(ostrel.BinaryPoly((0, 1.0), (2, 1.0)), 1)
        assert s.solve(ostrel.BinaryQuadraticModel(q, row))[0].is_feasible
        print("OK")
    """)
    env = dict(os.environ, TMPDIR=str(tmp), PYTHONPATH=os.path.dirname(ostrel.__file__))
    out = subprocess.run([sys.executable, "-c", script, service.url, TOKEN], cwd=work, env=env,
                         capture_output=True, text=True, timeout=60)
    assert out.stdout == "OK\n", out.stderr
    assert list(tmp.iterdir()) == [] and list(work.iterdir()) == []
    assert [r["route"] for r in solves(service)] == ["/solver/qubo", "/solver/qubo", "/solver/qplib"]


# ---------------------------------------------------------------------------
# Answers and failures.

def test_no_result_is_a_result_without_solutions(client, service, tmp_path):
    client.write_response_data = str(tmp_path / "response.json")
    service.set(no_result=True)
    r = client.solve(sample_poly())
    assert len(r) == 0 and r.others is None and r.message == "finished" and r.value == 0.0
    assert not (tmp_path / "response.json").exists()
    service.script({"path": "/solver/qubo", "status": 400, "body": "no result\n"})
    with pytest.raises(RuntimeError) as e:
        client.solve(sample_poly())
    assert str(e.value) == "400 Bad Request\nno result\\n"


def test_a_deeply_nested_answer_is_read_without_a_stack(client, service):
    # 150000 levels: an answer that is no object gives a result without solutions.
    service.script({"path": "/solver/qubo", "status": 200, "body": "[" * 150000 + "]" * 150000})
    result = client.solve(sample_poly())
    assert len(result) == 0 and result.others is None


@pytest.mark.parametrize("script, message, posted", [
    ({"path": "/healthcheck", "status": 404, "body": ""}, None, 1),
    ({"path": "/healthcheck", "status": 500, "body": "down"}, "500 Internal Server Error\ndown", 0),
    ({"path": "/healthcheck", "status": 502, "body": "<p>down</p>\r\n<p>\tlater</p>\n"},
     "502 Bad Gateway\n<p>down</p>\\r\\n<p>\\tlater</p>\\n", 0),
    ({"path": "/solver/qubo", "status": 500, "body": "line 1\nline 2\n"}, "500 Internal Server Error\nline 1\\nline 2\\n",
     1),
    ({"path": "/solver/qubo", "status": 503, "body": "busy"}, "503 Service Unavailable\nbusy", 1),
    ({"path": "/solver/qubo", "status": 204, "body": ""}, "Response json parse failed: The document is empty.", 1),
    ({"path": "/solver/qubo", "status": 200, "body": "ok"}, "Response json parse failed: Invalid value.", 1),
    # The server's text is shown with its control characters escaped.
    ({"path": "/solver/qubo", "status": 503, "body": "busy\x1b[0m"}, "503 Service Unavailable\nbusy\\x1b[0m", 1),
    # Returned values must be one bit per variable of the problem, the others' too.
    ({"path": "/solver/qubo", "status": 200, "body": {"result": [1, 0, 2], "value": -1, "count": 1}},
     "The server returned the value 2 for variable 2, which is neither 0 nor 1 (solution 0)", 1),
    ({"path": "/solver/qubo", "status": 200,
      "body": {"result": [1, 0, 1], "value": -1, "count": 1, "others": [{"result": [1, 0, 1, 1], "value": 0}]}},
     "The server returned a solution of 4 values for a problem of 3 variables (solution 1)", 1),
])
def test_service_errors(client, service, tmp_path, script, message, posted):
    client.write_request_data = str(tmp_path / "request.h5")
    client.write_response_data = str(tmp_path / "response.json")
    service.script(script)
    if message is None:
        assert client.solve(sample_poly())[0].energy == -1.0
    else:
        with pytest.raises(RuntimeError) as e:
            client.solve(sample_poly())
        assert str(e.value) == message
    assert len(solves(service)) == posted
    assert (tmp_path / "request.h5").exists() == bool(posted)
    if posted:
        with hdf5((tmp_path / "request.h5").read_bytes()) as f:
            assert read_object(f, "qubo")[0] == "dense"
    if script.get("status") == 204:
        assert (tmp_path / "response.json").read_bytes() == b""


def test_unreachable_and_unusable_endpoints():
    with toshiba_standin.start() as s:
        url = s.url
    c = ToshibaSQBM2Client(url=url)
    assert c.version == "unknown"
    with pytest.raises(RuntimeError, match="^Connection failed$"):
        c.solve(sample_poly())
    with pytest.raises(ValueError, match="^Invalid URL: $"):
        ToshibaSQBM2Client(token="t").version
    with pytest.raises(ValueError, match="^Invalid URL: $"):
        ToshibaSQBM2Client(token="t").solve(sample_poly())


def test_result_members(client, service):
    client.parameters.maxout = 3
    client.parameters.algo = "15"
    client.parameters.C = 0.1
    service.set(time=0.0015, message="max results")
    r = client.solve(sample_poly())
    assert isinstance(r, ToshibaSQBM2ClientResult) and r.message == "max results" and r.runs == 3 and r.id
    assert r.annealing_time_ms == 1 and r.timing() == 1.5 and r.timing.wait == 0.25
    assert (r.parameters.algo, r.parameters.C, r.parameters.dt, r.parameters.steps) == (15, 0.1, 0.8, 1000)
    assert [s.energy for s in r] == [-1.0, 0.0, 0.0] and r.value == -2.0
    others = r.others
    assert [type(o) for o in others] == [ToshibaSQBM2ClientResultOthersSolution] * 2
    assert [o.energy for o in others] == [0.0, 0.0] and others[0].frequency == 1 and others[0].parameters.algo == 15
    first, params, copy = r.solutions[0], r.parameters, r[0]
    del r
    assert first.values == copy.values == [1, 0, 1] and params.steps == 1000 and others[1].values
    service.set(time=-0.0015)
    r = client.solve(sample_poly())
    assert r.annealing_time_ms == -1 and len(r) == 3 and len(r[-1:]) == 1 and r[3:] == []
    with pytest.raises(IndexError):
        r[3]
    with pytest.raises(TypeError):
        r[-1]

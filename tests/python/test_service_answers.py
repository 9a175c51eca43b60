"""Answers of the services that every JSON client reads alike, against the
loopback stand-ins: a large answer is read within a few times its size and
fails with MemoryError (never a crash) when memory runs out, an answer
without end meets the answer's bound before the memory runs out, interim
answers (1xx) are passed over, and so are chunk extensions, trailer fields
and long header lines, an answer framed two ways or amiss is refused,
solutions of the wrong JSON type are errors that name the solution and the
variable, never results, and a service's text is shown whole, its control
characters (a NUL too) escaped."""

import os
import re
import subprocess
import sys
import textwrap
import time
import warnings

import pytest

import ostrel
from ostrel import client as oc

import hitachi_standin
import nec_standin
import toshiba_standin
from fujitsu_support import SERVER as FUJITSU_SERVER
from fujitsu_support import TOKEN as FUJITSU_TOKEN
from process import StandinProcess
from raw_support import HTTP_CLIENTS, SERVICES, RawServer, start_standin
from solve_cases import sample_poly
from standin import Standin

TOKEN = "answers-token"


@pytest.fixture(scope="module")
def services():
    """One stand-in of each service, for the whole module."""
    with Standin(token=TOKEN) as quorvel, StandinProcess(FUJITSU_SERVER, ["--token", FUJITSU_TOKEN]) as fujitsu, \
            nec_standin.start("--token", TOKEN) as nec, hitachi_standin.start(TOKEN) as hitachi, \
            toshiba_standin.start(TOKEN) as toshiba:
        yield {"quorvel": quorvel, "fujitsu": fujitsu, "nec": nec, "hitachi": hitachi, "toshiba": toshiba}


@pytest.fixture(autouse=True)
def fast_pauses(services):
    """Every stand-in forgets its script; protocol pauses in thousandths."""
    for s in services.values():
        s.reset()
    oc._set_pause_scale(0.001)
    yield
    oc._set_pause_scale(1.0)


# ---------------------------------------------------------------------------
# Large answers. Each solve runs in its own process, so that its address space
# can be capped and its peak memory measured.

ANSWER_BYTES = 50_000_000
LARGE_ANSWER = "[0" + ",0" * ((ANSWER_BYTES - 2) // 2) + "]"

# How each client is made in the child process (`url` is its stand-in's) and
# where its answer is scripted.
CLIENTS = {
    "quorvel": ("oc.QuorvelClient(%r, url + '/v1')" % TOKEN, "solve"),
    "fujitsu": ("oc.FujitsuDASolverClient(token=%r, url=url + '/da')" % FUJITSU_TOKEN, "/qubo/solve"),
    "nec": ("(lambda c: setattr(c, 'url', url + '/api/nec') or c)(oc.NECClient(%r))" % TOKEN, "solve"),
}

SOLVE = textwrap.dedent("""
    import re, resource, sys
    import ostrel
    from ostrel import client as oc

    def status(key):
        return int(re.search(key + r":\\s+(\\d+)", open("/proc/self/status").read()).group(1)) * 1024

    url, make, margin = sys.argv[1], sys.argv[2], int(sys.argv[3])
    client = eval(make)
    poly = ostrel.BinaryPoly(1.0, (0, 1, 2.0), (0, -1.0), (2, -1.0))
    if margin:
        resource.setrlimit(resource.RLIMIT_AS, (status("VmSize") + margin, resource.RLIM_INFINITY))
    open("/proc/self/clear_refs", "w").write("5")  # the peak starts afresh
    before = status("VmRSS")
    try:
        print("solutions", len(client.solve(poly)))
    except MemoryError:
        print("MemoryError")
    except RuntimeError as e:
        print("RuntimeError", e)
    print("grown", status("VmHWM") - before)
""")


def solve_in_a_child(services, name, margin):
    make, path = CLIENTS[name]
    service = services[name]
    service.script({"path": path, "status": 200, "body": LARGE_ANSWER})
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    done = subprocess.run([sys.executable, "-c", SOLVE, service.url, make, str(margin)], capture_output=True,
                          text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr  # never a signal
    outcome, grown = done.stdout.strip().split("\n")
    return outcome, int(grown.split()[1])


needs_limits = pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", "") or not os.path.exists("/proc/self/clear_refs"),
                                  reason="the sanitizer reserves address space; the peak is read from /proc")

# What each client makes of the answer [0, 0, ...] when it can read it.
READ = {"quorvel": "solutions 0", "fujitsu": "RuntimeError response json is not in the object form.",
        "nec": "solutions 0"}


@needs_limits
@pytest.mark.parametrize("name", sorted(CLIENTS))
@pytest.mark.parametrize("margin_mb, read", [(400, True), (60, False)], ids=["room", "short"])
def test_a_large_answer_under_an_address_space_limit(services, name, margin_mb, read):
    """50 MB of answer with 400 MB of address space to spare is read; with
    60 MB it fails with MemoryError; the process never dies of it."""
    outcome, _ = solve_in_a_child(services, name, margin_mb << 20)
    assert outcome == (READ[name] if read else "MemoryError")


@needs_limits
def test_reading_a_large_answer_stays_near_its_size(services):
    """The answer's text, its document and the reading together take less
    than four times the answer."""
    outcome, grown = solve_in_a_child(services, "quorvel", 0)
    assert outcome == READ["quorvel"]
    assert grown < 4 * ANSWER_BYTES, grown / ANSWER_BYTES


# ---------------------------------------------------------------------------
# Header blocks without end, from a raw server: every client's exchange stops
# at the limit of the header block (or of a line) with the client's error
# naming it, in a child process whose address space is capped and whose time
# is limited; its memory stays near where it was.

ENDLESS = textwrap.dedent("""
    import re, resource, sys
    sys.path.insert(0, sys.argv[3])
    import ostrel
    from ostrel import client as oc
    from raw_support import HTTP_CLIENTS

    def status(key):
        return int(re.search(key + r":\\s+(\\d+)", open("/proc/self/status").read()).group(1)) * 1024

    url, name = sys.argv[1], sys.argv[2]
    oc._set_pause_scale(0.001)
    client = HTTP_CLIENTS[name](url, "t")
    resource.setrlimit(resource.RLIMIT_AS, (status("VmSize") + (200 << 20), resource.RLIM_INFINITY))
    open("/proc/self/clear_refs", "w").write("5")
    before = status("VmRSS")
    try:
        client.solve(ostrel.BinaryPoly((0, 1, -1.0), (1, 1.0)))
        print("solved")
    except MemoryError:
        print("MemoryError")
    except RuntimeError as e:
        print("RuntimeError", e)
    print("grown", status("VmHWM") - before)
""")

ENDLESS_LIMITS = {"header-lines": "exceeds the limit of 256 lines", "header-line": "exceeds the limit of 65536 bytes",
                  "chunk-line": "A line of the answer exceeds the limit of 65536 bytes",
                  # after interim answers, an interim one whose header lines never end
                  "interim-lines": "exceeds the limit of 256 lines"}


@needs_limits
@pytest.mark.parametrize("name", sorted(HTTP_CLIENTS))
@pytest.mark.parametrize("mode", sorted(ENDLESS_LIMITS))
def test_an_endless_header_block_ends_in_the_clients_error(name, mode):
    with RawServer(mode) as server:
        env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
        done = subprocess.run([sys.executable, "-c", ENDLESS, server.url, name, os.path.dirname(__file__)],
                              capture_output=True, text=True, env=env, timeout=120)
    assert done.returncode == 0, done.stderr  # never a signal
    outcome, grown = done.stdout.strip().split("\n")
    assert outcome.startswith("RuntimeError ") and ENDLESS_LIMITS[mode] in outcome, outcome
    assert int(grown.split()[1]) < 32 << 20


# ---------------------------------------------------------------------------
# Solutions of the wrong JSON type, for 2 q0 q1 - q0 - q2 + 1 (optimum (1, 0, 1)
# at -1): each scripted answer must fail with the message, never come back as
# a result.

def fujitsu_answer(value):
    solution = {"energy": -1, "frequency": 1, "configuration": {"0": True, "1": False, "2": value}}
    return {"qubo_solution": {"result_status": True, "solutions": [solution]}, "status": "Deleted"}


FUJITSU_V1 = [oc.FujitsuDAPTSolverClient, oc.FujitsuDASolverExpertClient, oc.FujitsuDAMixedModeSolverClient,
              oc.FujitsuDASolverClient]
FUJITSU_JOBS = [oc.FujitsuDA2PTSolverClient, oc.FujitsuDA2SolverExpertClient, oc.FujitsuDA2MixedModeSolverClient,
                oc.FujitsuDA2SolverClient, oc.FujitsuDA3SolverClient, oc.FujitsuDA4SolverClient]
FUJITSU_CASES = [(1, "the integer 1"), ("true", 'the string "true"'), (2, "the integer 2")]


@pytest.mark.parametrize("cls", FUJITSU_V1 + FUJITSU_JOBS, ids=lambda c: c.__name__)
def test_fujitsu_configuration_values_are_true_or_false(services, cls):
    service = services["fujitsu"]
    client = cls(token=FUJITSU_TOKEN, url=service.url + "/da")
    for value, shown in FUJITSU_CASES:
        entry = {"path": "/qubo/solve"} if cls in FUJITSU_V1 else {"method": "DELETE"}
        service.script(dict(entry, status=200, body=fujitsu_answer(value)))
        with pytest.raises(RuntimeError) as e:
            client.solve(sample_poly())
        assert str(e.value) == "The service returned %s for variable 2, where true or false is read (solution 0)" % (
            shown)
    # A key that is absent reads as 0: the sparse form stays.
    service.script(dict(entry, status=200, body={"qubo_solution": {"result_status": True, "solutions": [
        {"energy": -1, "frequency": 1, "configuration": {"0": True, "2": True}}]}, "status": "Deleted"}))
    assert [s.values for s in client.solve(sample_poly())] == [[1, 0, 1]]


ROW_CASES = [
    (["1", "0", "1"], 'returned the string "1" for variable 0, where an integer is read (solution 0)'),
    ([1.0, 0.0, 1.0], "returned the real number 1.0 for variable 0, where an integer is read (solution 0)"),
    ([True, False, True], "returned true for variable 0, where an integer is read (solution 0)"),
    ([], "returned a solution of 0 values for a problem of 3 variables (solution 0)"),
]


def hitachi_answer(spins):
    return {"job_id": "j", "status": 0, "result": {"spins": spins, "energies": [-1.0] * len(spins)}}


def nec_client(url):
    c = oc.NECClient(TOKEN)
    c.url = url + "/api/nec"
    return c


# name: (the client at its stand-in's url, the scripted entries of one answer,
# the answer of one row of values, who answers)
ROW_CLIENTS = {
    "quorvel": (lambda url: oc.QuorvelClient(TOKEN, url + "/v1"), lambda body: [{"path": "solve", "body": body}],
                lambda row: {"spins": [row], "energies": [-1.0]}, "The engine"),
    "toshiba": (lambda url: oc.ToshibaClient(TOKEN, url=url), lambda body: [{"path": "/solver/ising", "body": body}],
                lambda row: {"result": row, "value": -1.0}, "The server"),
    "sqbm2": (lambda url: oc.ToshibaSQBM2Client(TOKEN, url), lambda body: [{"path": "/solver/qubo", "body": body}],
              lambda row: {"result": row, "value": -1.0, "count": 1}, "The server"),
    # Hitachi: a connection check first, then the job; values on the grid's row 0.
    "hitachi": (lambda url: oc.HitachiClient(TOKEN, url + "/api/v2"),
                lambda body: [{"path": "solve"}, {"path": "solve", "body": body}],
                lambda row: hitachi_answer([[[0, i, v] for i, v in enumerate(row)]]), "The service"),
    "nec": (nec_client, lambda body: [{"path": "solve", "body": body}],
            lambda row: {"result": [{"spin": {str(i): v for i, v in enumerate(row)}, "energy": -1.0}]}, "The service"),
}


def script(service, entries):
    """Scripts the entries; those with a body are 200 answers, the others pass."""
    service.script(*[dict(e, status=200) if "body" in e else e for e in entries])


# An empty NEC spin object names no variable, so every variable takes the
# lower value: it is no empty row.
@pytest.mark.parametrize("name, row, message", [
    pytest.param(name, row, message, id="%s-%s" % (name, label))
    for name in sorted(ROW_CLIENTS)
    for (row, message), label in zip(ROW_CASES, ["strings", "reals", "booleans", "empty"])
    if row or name != "nec"])
def test_solution_values_of_another_type_are_refused(services, name, row, message):
    make, entries, answer, who = ROW_CLIENTS[name]
    service = services["toshiba" if name == "sqbm2" else name]
    script(service, entries(answer(row)))
    with pytest.raises(RuntimeError) as e:
        make(service.url).solve(sample_poly())
    assert str(e.value) == who + " " + message


def test_toshiba_values_of_another_type_are_refused(services):
    """A "value" that is not a number is no empty result."""
    service = services["toshiba"]
    for client, path, extra in ((oc.ToshibaClient(TOKEN, url=service.url), "/solver/ising", {}),
                                (oc.ToshibaSQBM2Client(TOKEN, service.url), "/solver/qubo", {"count": 1})):
        service.script({"path": path, "status": 200, "body": dict({"result": [1, 0, 1], "value": "-1"}, **extra)})
        with pytest.raises(RuntimeError) as e:
            client.solve(sample_poly())
        assert str(e.value) == 'The server returned the string "-1" as "value", where a number is read (solution 0)'


@pytest.mark.parametrize("name", sorted(ROW_CLIENTS))
def test_well_typed_answers_still_read(services, name):
    """The same answers with integer values are the optimum."""
    make, entries, answer, _ = ROW_CLIENTS[name]
    service = services["toshiba" if name == "sqbm2" else name]
    spins = name == "hitachi"
    row = [1, -1, 1] if spins else [1, 0, 1]
    script(service, entries(answer(row)))
    result = make(service.url).solve(sample_poly())
    assert [v for v in result[0].values[:3]] == [1, 0, 1]


# ---------------------------------------------------------------------------
# A service's text holding a NUL keeps what follows it, escaped as every
# control character is, in a warning and in an error.

NUL_TEXT = "before\u0000after\u001b[0m"
NUL_SHOWN = "before\\x00after\\x1b[0m"


def test_a_nul_in_the_engines_message_keeps_the_rest_of_the_warning(services):
    service = services["quorvel"]
    service.script({"path": "solve", "status": 200, "body": {"message": NUL_TEXT, "energies": [1.5]}})
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        oc.QuorvelClient(TOKEN, service.url + "/v1").solve(sample_poly())
    assert [str(w.message) for w in seen if w.category is RuntimeWarning] == [NUL_SHOWN]


# name: (the service, the client at its url, the scripted entries, the error's text)
NUL_ERRORS = {
    "quorvel": ("quorvel", lambda url: oc.QuorvelClient(TOKEN, url + "/v1"),
                [{"path": "solve", "status": 400, "body": {"error": NUL_TEXT}}], NUL_SHOWN),
    "nec": ("nec", nec_client, [{"path": "solve", "status": 400, "body": {"code": "E1", "message": NUL_TEXT}}],
            "E1: " + NUL_SHOWN),
    "hitachi": ("hitachi", lambda url: oc.HitachiClient(TOKEN, url + "/api/v2"),
                [{"path": "solve"}, {"path": "solve", "status": 400, "body": {"message": NUL_TEXT}}], NUL_SHOWN),
    "fujitsu": ("fujitsu", lambda url: oc.FujitsuDASolverClient(token=FUJITSU_TOKEN, url=url + "/da"),
                [{"path": "/qubo/solve", "status": 400, "body": {"message": NUL_TEXT}}], NUL_SHOWN),
}


@pytest.mark.parametrize("name", sorted(NUL_ERRORS))
def test_a_nul_in_a_services_error_keeps_the_rest_of_its_text(services, name):
    service_name, make, entries, shown = NUL_ERRORS[name]
    service = services[service_name]
    service.script(*entries)
    with pytest.raises(RuntimeError) as e:
        make(service.url).solve(sample_poly())
    assert str(e.value) == shown


# ---------------------------------------------------------------------------
# A body without end, from a raw server, in a child process whose address
# space is capped: the exchange ends with the answer's bound, and the
# buffer never grows past the bound on the way (growing by doubling would
# hold half the bound and ask for more than the bound at once).

ENDLESS_BODY = textwrap.dedent("""
    import re, resource, sys
    sys.path.insert(0, sys.argv[3])
    import ostrel
    from ostrel import client as oc
    from raw_support import HTTP_CLIENTS

    def status(key):
        return int(re.search(key + r":\\s+(\\d+)", open("/proc/self/status").read()).group(1)) * 1024

    url, name, bound, margin, limit = sys.argv[1], sys.argv[2], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
    oc._set_pause_scale(0.001)
    client = HTTP_CLIENTS[name](url, "t")
    if bound:
        client.max_answer_bytes = bound
    resource.setrlimit(resource.RLIMIT_AS, (limit or status("VmSize") + margin, resource.RLIM_INFINITY))
    try:
        client.solve(ostrel.BinaryPoly((0, 1, -1.0), (1, 1.0)))
        print("solved")
    except MemoryError as e:
        print("MemoryError", e)
    except RuntimeError as e:
        print("RuntimeError", e)
""")


def solve_an_endless_body(name, framing, bound=0, margin=0, limit=0):
    with RawServer("body", "--framing", framing) as server:
        env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
        done = subprocess.run([sys.executable, "-c", ENDLESS_BODY, server.url, name, os.path.dirname(__file__),
                               str(bound), str(margin), str(limit)], capture_output=True, text=True, env=env,
                              timeout=120)
    assert done.returncode == 0, done.stderr  # never a signal
    return done.stdout.strip()


@needs_limits
@pytest.mark.parametrize("name", sorted(HTTP_CLIENTS))
def test_an_endless_body_meets_the_default_bound_within_3_gb(name):
    """The default bound of 1 GiB under an address space of 3 GB."""
    outcome = solve_an_endless_body(name, "chunked", limit=3 * 10**9)
    assert outcome.startswith("RuntimeError ") and outcome.endswith(
        "The answer exceeds the limit of 1073741824 bytes"), outcome


@needs_limits
@pytest.mark.parametrize("framing", ["chunked", "close", "length"])
def test_an_endless_body_never_takes_more_than_its_bound(framing):
    """A bound of 256 MiB with 96 MiB to spare beyond it; a Content-Length
    beyond the bound is refused before a byte of the body is read."""
    bound = 256 << 20
    outcome = solve_an_endless_body("quorvel", framing, bound=bound, margin=bound + (96 << 20))
    assert outcome == "RuntimeError The answer exceeds the limit of %d bytes" % bound


# ---------------------------------------------------------------------------
# Interim answers before every answer of a service are passed over: the
# solve through them is the solve without them.

INTERIM = ["100 Continue", "102 Processing", "103 Early Hints", "103 Early Hints", "199 Unassigned"]


@pytest.mark.parametrize("name", sorted(SERVICES))
def test_interim_answers_before_every_answer_are_passed_over(name):
    with start_standin(name, *[arg for status in INTERIM for arg in ("--interim", status)]) as service:
        result = SERVICES[name][2](service.url).solve(sample_poly())
    assert [list(result[0].values)[:3], result[0].energy] == [[1, 0, 1], -1.0]


# ---------------------------------------------------------------------------
# Answers chunked with chunk extensions and trailer fields, and with a header
# line of 20 KiB, from every service: the solve through them is the solve
# without them.

@pytest.mark.parametrize("name", sorted(SERVICES))
def test_chunk_extensions_trailers_and_a_long_header_line_are_read(name):
    with start_standin(name, "--chunked", "--long-header", str(20 << 10)) as service:
        result = SERVICES[name][2](service.url).solve(sample_poly())
    assert [list(result[0].values)[:3], result[0].energy] == [[1, 0, 1], -1.0]


# ---------------------------------------------------------------------------
# An answer whose length could be read two ways, or whose framing breaks its
# grammar, is refused with the client's error naming the fault; nothing of it
# is read as the answer.

CHUNKED = b"Transfer-Encoding: chunked\r\n\r\n"
AMBIGUOUS = {
    "two lengths": (b"Content-Length: 2\r\nContent-Length: 40\r\n\r\n{}", 'Content-Length is invalid: "2, 40"'),
    "longer first": (b"Content-Length: 40\r\nContent-Length: 2\r\n\r\n{}", 'Content-Length is invalid: "40, 2"'),
    "a list": (b"Content-Length: 2, 40\r\n\r\n{}", 'Content-Length is invalid: "2, 40"'),
    "no digits": (b"Content-Length:\r\n\r\n{}", 'Content-Length is invalid: ""'),
    "no chunked": (b"Transfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\n{}", 'Transfer-Encoding is invalid: "gzip"'),
    "chunk past its size": (CHUNKED + b"2\r\n{}, 1]\r\n0\r\n\r\n", "chunk is longer than its size of 2 bytes"),
    "hex prefix": (CHUNKED + b"0x2\r\n{}\r\n0\r\n\r\n", 'chunk size is invalid: "0x2"'),
}


@pytest.mark.parametrize("name", sorted(HTTP_CLIENTS))
def test_an_answer_framed_amiss_is_refused(name):
    for case, (head, message) in AMBIGUOUS.items():
        reply = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + head + b"[1, 2, 3, 4, 5, 6, 7, 8, 9]"
        with RawServer("reply", "--reply", reply.decode().encode("unicode_escape").decode()) as server:
            with pytest.raises(RuntimeError) as e:
                HTTP_CLIENTS[name](server.url, "t").solve(sample_poly())
            assert str(e.value).endswith("The answer's " + message), (case, str(e.value))
            assert server.received().count(b" HTTP/1.1\r\n") == 1, case  # not sent again


# ---------------------------------------------------------------------------
# An answer without a body (a final 101, a 204, a 304; RFC 9112, 6.3) ends
# at the blank line after its head: the solve ends at once with what the
# client makes of that status, the same whether the server then closes the
# connection or keeps it open (and after a 101 sends bytes that are no
# answer's body), and nothing after the head is taken for a body.

HELD = 30  # seconds the server keeps each connection open after its answer
NO_BODY = {
    "101": b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"
           b'{"status": "Done", "qubo_solution": {}, "result": {}}',
    "204": b"HTTP/1.1 204 No Content\r\nContent-Type: application/json\r\n\r\n",
    "304": b'HTTP/1.1 304 Not Modified\r\nETag: "v1"\r\nContent-Type: application/json\r\nContent-Length: 9\r\n\r\n',
}


def failed_solve(name, reply, *hold):
    """What the solve of `name` against a server answering `reply` raised,
    as (type, text), and how long it took."""
    with RawServer("reply", "--reply", reply.decode().encode("unicode_escape").decode(), *hold) as server:
        start = time.monotonic()
        with pytest.raises(Exception) as e:
            HTTP_CLIENTS[name](server.url, "t").solve(sample_poly())
        return (type(e.value), str(e.value)), time.monotonic() - start


@pytest.mark.parametrize("name", sorted(HTTP_CLIENTS))
@pytest.mark.parametrize("status", sorted(NO_BODY))
def test_an_answer_without_a_body_ends_at_its_head(name, status):
    held, waited = failed_solve(name, NO_BODY[status], "--hold", str(HELD))
    closed, _ = failed_solve(name, NO_BODY[status])
    # Read up to the connection's end, the answer would take the whole hold.
    assert waited < HELD / 3, (waited, held)
    assert held == closed
    # A 204 is a success with an empty body, which each client reads as it
    # reads any empty answer; the others fail naming their status.
    assert (status == "204" or status in held[1]) and "Done" not in held[1], held

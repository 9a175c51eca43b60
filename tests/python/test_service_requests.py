"""What the web-service clients send, checked on the wire at a raw loopback
server: a model with a NaN or infinite number (or one the request's own
number format cannot hold) is refused before anything is sent, so is a
parameter that would go out as "nan" or "inf", a token, user name or URL
holding a control character never reaches the wire, a URL's path goes out
percent-encoded, a port beyond 65535 is no URL, redirects are followed only
to http(s) URLs and relative references, and through a proxy a service's
credentials travel only inside the tunnel, the proxy's only to the proxy."""

import base64
import math
import re
import signal
import socket

import pytest

import ostrel
from ostrel import Solver
from ostrel import client as oc
from ostrel import constraint as C
from ostrel.client import ocean

from raw_support import (HTTP_CLIENTS, SECRET, SERVICES, TOKEN_CLIENTS, USER, ConnectProxy, RawServer, make_certificate,
                         start_standin)
from solve_cases import sample_poly

NAN, INF = math.nan, math.inf
BREAKS = ["abc\r\nX-Injected: yes", "abc\nX-Injected: yes", "abc\rX-Injected: yes", "abc\x00X-Injected: yes"]
# Every control character a header could carry, HTAB included (no token or
# user name may hold one).
CONTROLS = BREAKS + ["abc\x1b[2J", "abc\x7f", "abc\x01", "abc\x0bX", "abc\tX"]


@pytest.fixture(scope="module")
def server():
    with RawServer("answer") as s:
        yield s


@pytest.fixture(scope="module")
def answering():
    """A server that answers every request with 200 and "{}"."""
    with RawServer("headers", "--lines", "8") as s:
        yield s


@pytest.fixture(autouse=True)
def fresh(server, answering):
    server.clear()
    answering.clear()
    oc._set_pause_scale(0.001)
    yield
    oc._set_pause_scale(1.0)


NON_FINITE = {
    "nan coefficient": lambda: ostrel.BinaryPoly((0, NAN), (1, 1.0)),
    "infinite coupling": lambda: ostrel.BinaryPoly((0, 1, INF), (1, 1.0)),
    "infinite constant": lambda: ostrel.BinaryPoly((0, 1, 1.0), (-INF,)),
    "nan spin field": lambda: ostrel.IsingPoly((0, NAN), (0, 1, 1.0)),
    "nan matrix cell": lambda: (ostrel.BinaryMatrix(2, [NAN, 0.0, 1.0]),),
    "nan matrix constant": lambda: (ostrel.BinaryMatrix(2, [1.0, -1.0, 1.0]), NAN),
}


@pytest.mark.parametrize("name", sorted(HTTP_CLIENTS))
@pytest.mark.parametrize("model", sorted(NON_FINITE))
def test_a_model_with_a_non_finite_number_is_refused_before_anything_is_sent(server, name, model):
    client = HTTP_CLIENTS[name](server.url, "good-token")
    problem = NON_FINITE[model]()
    with pytest.raises(ValueError, match="is not a finite number$"):
        client.solve(*problem) if isinstance(problem, tuple) else client.solve(problem)
    assert server.received() == b""


def test_the_shared_text_of_a_non_finite_model(server):
    """The clients without a text of their own say it in the same words."""
    for name in ("quorvel", "toshiba", "toshiba_sqbm2", "hitachi"):
        with pytest.raises(ValueError, match="^The model has a coefficient that is not a finite number$"):
            HTTP_CLIENTS[name](server.url, "t").solve(ostrel.BinaryPoly((0, NAN)))


# The real parameters the Toshiba clients send as query values: the value kept,
# the values refused (single-precision ones also above the floats' range) and
# the message.
TIMES = (NAN, INF, -INF)
REALS = (NAN, INF, -INF, 1e39)
QUERY_NUMBERS = [
    ("toshiba", "timeout", 2.5, TIMES, "time_out must be >= 0"),
    ("toshiba", "maxwait", 2.5, TIMES, "maxwait must be >= 0"),
    ("toshiba", "C", 0.5, REALS, "C must be a finite number"),
    ("toshiba", "dt", 0.5, REALS, "dt must be a finite number"),
    ("toshiba", "algo", 1.5, REALS, "algo must be a finite number"),
    ("toshiba_sqbm2", "timeout", 2.5, TIMES, "timeout must be >= 0"),
    ("toshiba_sqbm2", "maxwait", 2.5, TIMES, "maxwait must be >= 0"),
    ("toshiba_sqbm2", "C", 0.5, REALS, "C must be a finite number"),
    ("toshiba_sqbm2", "dt", 0.5, REALS, "dt must be a finite number"),
]


def request_lines(wire):
    return [line for line in wire.split(b"\r\n") if line.startswith((b"GET ", b"POST "))]


@pytest.mark.parametrize("name, parameter, kept, refused, message", QUERY_NUMBERS,
                         ids=["%s-%s" % row[:2] for row in QUERY_NUMBERS])
def test_a_non_finite_query_parameter_is_refused_when_set_and_never_sent(answering, name, parameter, kept,
                                                                         refused, message):
    client = HTTP_CLIENTS[name](answering.url, "good-token")
    setattr(client.parameters, parameter, kept)
    for bad in refused:
        with pytest.raises(ValueError, match="^%s$" % re.escape(message)):
            setattr(client.parameters, parameter, bad)
        assert getattr(client.parameters, parameter) == kept
    client.solve(ostrel.BinaryPoly((0, 1, -1.0), (1, 1.0)))
    *_, post = request_lines(answering.received())
    assert post.startswith(b"POST /solver/") and b"?%s=%g " % (parameter.encode(), kept) in post
    assert not re.search(rb"nan|inf", post, re.I)


# Solves of models whose numbers are finite but beyond the single-precision
# floats of the SQBM+ HDF5 bodies (about 3.4e38; 1.7e38 where the QPLIB body
# doubles them), with the message naming the number. The models with a linear
# row go through a Solver to the solver "qplib".
_q = ostrel.gen_symbols(ostrel.BinaryPoly, 3)
_FIT = " does not fit the request body's single-precision floats"


def _qplib(objective, row):
    return lambda client: Solver(client).solve(ostrel.BinaryQuadraticModel(objective, row))


BEYOND_FLOATS = {
    "sparse polynomial": (lambda client: client.solve(ostrel.BinaryPoly((0, 1, 1e39), (2, 1.0))),
                          "the coefficient 1e+39 of q_0 q_1" + _FIT),
    "dense polynomial": (lambda client: client.solve(ostrel.BinaryPoly((0, -4e38))),
                         "the coefficient -4e+38 of q_0" + _FIT),
    "matrix cell": (lambda client: client.solve(ostrel.BinaryMatrix(2, [1.0, -4e38, 1.0]), 0.0),
                    "the coefficient -4e+38 of cell (0, 1)" + _FIT),
    "ising coupling": (lambda client: client.solve(ostrel.IsingPoly((0, 1, 1e38))),
                       "the coefficient 4e+38 of q_0 q_1" + _FIT),  # of the binary form
    "doubled objective": (_qplib(2e38 * _q[0] * _q[1] + _q[2], C.less_equal(_q[0] + _q[2], 1)),
                          "the coefficient 2e+38 of q_0 q_1" + _FIT + ", which hold it doubled"),
    "row coefficient": (_qplib(_q[0] * _q[1], C.equal_to(1e39 * _q[1] + 1e39 * _q[2], 1e39)),
                        "the coefficient 1e+39 of q_1 in row 0 of the linear constraints" + _FIT),
    "row bound": (_qplib(_q[0] * _q[1], C.equal_to(3e38 * _q[0] + 3e38 * _q[2] - 3e38, 3e38)),
                  "the bound 6e+38 of row 0 of the linear constraints" + _FIT),
}


@pytest.mark.parametrize("case", sorted(BEYOND_FLOATS))
def test_sqbm2_refuses_a_number_beyond_the_hdf5_floats_before_anything_is_sent(server, case):
    solve, message = BEYOND_FLOATS[case]
    with pytest.raises(ValueError) as e:
        solve(HTTP_CLIENTS["toshiba_sqbm2"](server.url, "good-token"))
    assert str(e.value) == message
    assert server.received() == b""


def test_sqbm2_sends_what_the_floats_or_the_text_body_hold(answering):
    client = HTTP_CLIENTS["toshiba_sqbm2"](answering.url, "good-token")
    # A double that rounds to the largest float fits the HDF5 body.
    client.solve(ostrel.BinaryPoly((0, 1, 3.4028235e38), (1, 1.0)))
    assert request_lines(answering.received())[-1].startswith(b"POST /solver/qubo?")
    # The MatrixMarket text keeps every double.
    answering.clear()
    client.request_data_type = "matrixmarket"
    client.solve(ostrel.BinaryPoly((0, 1, 1e39), (1, 1.0)))
    assert b"\n2 1 1e+39" in answering.received()


def request_heads(wire):
    """The head of each request on the wire (its request line and headers)."""
    return re.findall(rb"(?:GET|POST|DELETE) [^\r\n]*\r\n(?:[^\r\n]+\r\n)*\r\n", wire)


def raw_controls(head):
    """The control bytes of a request head other than its line ends."""
    return re.findall(rb"[\x00-\x1f\x7f]", head.replace(b"\r\n", b""))


@pytest.mark.parametrize("name", TOKEN_CLIENTS)
def test_a_token_with_a_control_character_is_refused_when_set(server, name):
    client = HTTP_CLIENTS[name](server.url, "good-token")
    for bad in CONTROLS:
        with pytest.raises(ValueError, match="^token must not hold control characters$"):
            client.token = bad
        with pytest.raises(ValueError, match="^token must not hold control characters$"):
            HTTP_CLIENTS[name](server.url, bad)
    assert client.token == "good-token"
    # A solve goes out with no line of the refused tokens.
    with pytest.raises(RuntimeError):
        client.solve(ostrel.BinaryPoly((0, 1, -1.0), (1, 1.0)))
    heads = request_heads(server.received())
    assert heads and not any(raw_controls(head) for head in heads)
    assert b"X-Injected" not in server.received()


@pytest.mark.parametrize("setting", ["user_name", "password"])
def test_abs_credentials_with_a_control_character_are_refused_when_set(server, setting):
    client = oc.ABSClient(server.url, "user", "password")
    for bad in CONTROLS:
        with pytest.raises(ValueError, match="^%s must not hold control characters$" % setting):
            setattr(client, setting, bad)
        with pytest.raises(ValueError, match="^%s must not hold control characters$" % setting):
            oc.ABSClient(server.url, **{setting: bad})
    assert getattr(client, setting) == setting.split("_")[0]
    assert server.received() == b""


@pytest.mark.parametrize("name", sorted(HTTP_CLIENTS))
def test_a_url_with_a_line_break_or_nul_sends_nothing(server, name):
    for bad in BREAKS:
        client = HTTP_CLIENTS[name](server.url + "/" + bad, "good-token")
        with pytest.raises(ValueError, match="^Invalid URL: "):
            client.solve(ostrel.BinaryPoly((0, 1, -1.0), (1, 1.0)))
        client = HTTP_CLIENTS[name](server.url, "good-token")
        client.proxy = server.url + bad
        with pytest.raises(ValueError, match="^Invalid URL: "):
            client.solve(ostrel.BinaryPoly((0, 1, -1.0), (1, 1.0)))
    # A control character in the host or the user information.
    for bad in ("http://127.0.0.\x7f1:%d" % server.port, "http://127.0.0.1\t:%d" % server.port,
                "http://us\x1ber:pw@127.0.0.1:%d" % server.port):
        with pytest.raises(ValueError, match="^Invalid URL: "):
            HTTP_CLIENTS[name](bad, "good-token").solve(ostrel.BinaryPoly((0, 1, -1.0), (1, 1.0)))
    assert server.received() == b""


# A URL path with every kind of byte: a tab, DEL, a non-ASCII letter, a
# blank, a "%" that starts no escape, and what goes out as it is (an escape,
# reserved characters).
RAW_PATH = "/v\t1/\x7f\u00e9 x%zz/%41+,;=!"
SENT_PATH = b"/v%091/%7F%C3%A9%20x%25zz/%41+,;=!"


@pytest.mark.parametrize("name", sorted(HTTP_CLIENTS))
def test_a_url_path_goes_out_percent_encoded(server, name):
    client = HTTP_CLIENTS[name](server.url + RAW_PATH, "good-token")
    with pytest.raises(RuntimeError):
        client.solve(ostrel.BinaryPoly((0, 1, -1.0), (1, 1.0)))
    heads = request_heads(server.received())
    assert heads
    for head in heads:
        target = head.split(b" ")[1]
        assert target.startswith(SENT_PATH + b"/"), head
        assert not raw_controls(head) and re.fullmatch(rb"[\x21-\x7e]+", target), head


@pytest.mark.parametrize("make", [ocean.DWaveSamplerClient, ocean.LeapHybridSamplerClient, oc.QiskitClient],
                         ids=["dwave", "leap", "qiskit"])
def test_the_tokens_other_packages_send_are_checked_too(make):
    client = make()
    client.token = "good-token"
    for bad in CONTROLS:
        with pytest.raises(ValueError, match="^token must not hold control characters$"):
            client.token = bad
    assert client.token == "good-token"


# ---------------------------------------------------------------------------
# Redirects, between raw servers in their own processes, on 127.0.0.1 and on
# [::1] where the machine has an IPv6 loopback.

def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


HOSTS = ["127.0.0.1", pytest.param("::1", marks=pytest.mark.skipif(not has_ipv6_loopback(),
                                                                     reason="no IPv6 loopback"))]


def url_host(host):
    return "[%s]" % host if ":" in host else host


def solve_through(url):
    """A solve by the engine's client at `url` with a token (the raw
    servers' answer "{}" reads as no solution)."""
    HTTP_CLIENTS["quorvel"](url + "/v1", "secret-token").solve(ostrel.BinaryPoly((0, 1, -1.0), (1, 1.0)))


@pytest.mark.parametrize("host", HOSTS)
@pytest.mark.parametrize("scheme", ["HTTP", "Http"])
def test_a_redirect_with_an_upper_case_scheme_reaches_its_server(host, scheme):
    """The location's scheme is read in any case, its host may be an IPv6
    literal, and the token stays at the endpoint's origin."""
    with RawServer("headers", "--lines", "8", host=host) as there:
        location = "%s://%s:%d/moved/x" % (scheme, url_host(host), there.port)
        with RawServer("redirect", "--location", location, host=host) as here:
            solve_through(here.url)
            first, *_ = request_heads(here.received())
            moved = request_heads(there.received())
    assert first.startswith(b"GET /v1/health HTTP/1.1\r\n") and b"Bearer secret-token" in first
    assert moved and all(head.startswith((b"GET /moved/x ", b"POST /moved/x ")) for head in moved)
    assert not any(b"Authorization" in head for head in moved)
    assert b"Host: %s:%d\r\n" % (url_host(host).encode(), there.port) in moved[0]


@pytest.mark.parametrize("host", HOSTS)
def test_a_redirect_to_the_same_origin_in_capitals_keeps_the_token(host):
    location = "HTTP://%s:{port}/v1/moved/../again?x=1#part" % url_host(host)
    with RawServer("redirect", "--location", location, "--times", "1", "--lines", "8", host=host) as here:
        solve_through(here.url)
        heads = request_heads(here.received())
    assert [head.split(b"\r\n")[0] for head in heads] == [
        b"GET /v1/health HTTP/1.1", b"GET /v1/again?x=1 HTTP/1.1", b"POST /v1/solve HTTP/1.1"]
    assert all(b"Bearer secret-token" in head for head in heads)


REFUSED_LOCATIONS = ["file:///etc/passwd", "gopher://127.0.0.1:70/x", "FTP://127.0.0.1/x", "javascript:alert(1)",
                     "https:/x", "http://[::1/x", "http://127.0.0.1:99999/x", "http://127.0.0.1\x01/x"]


@pytest.mark.parametrize("location", REFUSED_LOCATIONS)
def test_a_location_that_is_no_http_url_is_refused_naming_it(location):
    """Every client fails with its error naming the location, and nothing
    is asked of it (not as a path of the first server either)."""
    shown = location.replace("\x01", "\\x01")
    with RawServer("redirect", "--location", location) as here:
        for name in sorted(HTTP_CLIENTS):
            here.clear()
            with pytest.raises(RuntimeError) as e:
                HTTP_CLIENTS[name](here.url, "good-token").solve(ostrel.BinaryPoly((0, 1, -1.0), (1, 1.0)))
            assert str(e.value).endswith(
                "The redirect location is neither an http(s) URL nor a relative reference: " + shown), name
            assert len(request_heads(here.received())) == 1, name


# ---------------------------------------------------------------------------
# A port beyond 65535, however many digits it takes, is no URL: in the url or
# the proxy every client says so before anything is sent, and a redirect
# location holding one is refused by the same rule.

REDIRECT_REFUSED = "The redirect location is neither an http(s) URL nor a relative reference: "


@pytest.mark.parametrize("port", ["65536", "4294967377", "99999999999999999999"])
def test_a_port_beyond_65535_is_no_url(server, port):
    bad = "http://127.0.0.1:%s/v1" % port
    problem = ostrel.BinaryPoly((0, 1, -1.0), (1, 1.0))
    with RawServer("redirect", "--location", bad) as here:
        for name in sorted(HTTP_CLIENTS):
            with pytest.raises(ValueError, match="^Invalid URL: %s" % re.escape(bad)):
                HTTP_CLIENTS[name](bad, "t").solve(problem)
            client = HTTP_CLIENTS[name](server.url, "t")
            client.proxy = bad
            with pytest.raises(ValueError, match="^Invalid URL: %s" % re.escape(bad)):
                client.solve(problem)
            here.clear()
            with pytest.raises(RuntimeError) as e:
                HTTP_CLIENTS[name](here.url, "t").solve(problem)
            assert str(e.value).endswith(REDIRECT_REFUSED + bad), name
            assert len(request_heads(here.received())) == 1, name
    assert server.received() == b""


# ---------------------------------------------------------------------------
# Through an HTTP proxy to an https service (each stand-in with its own
# certificate, trusted for the test): the tunnel request (CONNECT) carries
# the proxy's credentials and nothing of the service's, on every attempt (the
# proxy drops every other CONNECT unanswered, so each request takes two);
# inside the tunnel the service gets its credentials and not the proxy's.

PROXY_AUTH = b"Proxy-Authorization: Basic " + base64.b64encode(b"pu:pp")
SERVICE_SECRETS = [SECRET.encode(), base64.b64encode(("%s:%s" % (USER, SECRET)).encode())]


@pytest.fixture(scope="module")
def certificate(tmp_path_factory):
    return make_certificate(str(tmp_path_factory.mktemp("tls")))


@pytest.mark.parametrize("name", sorted(SERVICES))
def test_a_services_credentials_travel_only_inside_the_tunnel(certificate, monkeypatch, name):
    monkeypatch.setenv("SSL_CERT_FILE", certificate[0])
    with start_standin(name, tls=certificate) as service, \
            ConnectProxy("--auth", "pu:pp", "--drop-alternate") as proxy:
        client = SERVICES[name][2](service.url)
        client.proxy = "http://pu:pp@127.0.0.1:%d" % proxy.port
        result = client.solve(sample_poly())
        connects, requests = proxy.connects(), service.requests()
    assert list(result[0].values)[:3] == [1, 0, 1]
    assert requests and len(connects) == 2 * len(requests)
    for head in connects:
        assert head.startswith(b"CONNECT 127.0.0.1:%d HTTP/1.1\r\n" % service.port), head
        assert b"\r\n" + PROXY_AUTH + b"\r\n" in head, head
        assert not re.search(rb"\r\n(authorization|x-api-key):", head, re.I), head
        assert not any(secret in head for secret in SERVICE_SECRETS), head
    headers = [{k.lower(): v for k, v in r["headers"].items()} for r in requests]
    assert any(SECRET in h.get("authorization", "") + h.get("x-api-key", "") or
               SERVICE_SECRETS[1].decode() in h.get("authorization", "") for h in headers)
    assert not any("proxy-authorization" in h for h in headers)


# ---------------------------------------------------------------------------
# A proxy that refuses the tunnel (503 to CONNECT), whether it then closes the
# connection or keeps it open, fails an https request of every client at once
# with the client's error naming the proxy's status: one CONNECT request and
# nothing after it (no TLS on that connection, no second attempt). A plain
# http request through the proxy gets the refusal as its answer. A solve that
# has no outcome within DEADLINE seconds fails the test instead of hanging it.

DEADLINE = 30
REFUSAL = "The proxy refused the tunnel: 503 Service Unavailable"


@pytest.fixture
def deadline():
    def expire(signum, frame):
        raise TimeoutError("no outcome within %d s" % DEADLINE)

    previous = signal.signal(signal.SIGALRM, expire)
    signal.setitimer(signal.ITIMER_REAL, DEADLINE)
    yield
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


@pytest.mark.parametrize("close", [False, True], ids=["kept-open", "closed"])
def test_a_refused_tunnel_fails_every_client_at_once(deadline, close):
    connect = b"CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nUser-Agent: QuorvelOstrel/0.12.1\r\n\r\n"
    with ConnectProxy("--refuse", "503 Service Unavailable", *(["--close"] if close else [])) as proxy:
        for name in sorted(HTTP_CLIENTS):
            for scheme in ("https", "http"):
                proxy.clear()
                client = HTTP_CLIENTS[name]("%s://127.0.0.1:9/v1" % scheme, "t")
                client.proxy = "http://127.0.0.1:%d" % proxy.port
                with pytest.raises(RuntimeError) as e:
                    client.solve(sample_poly())
                if scheme == "https":
                    assert str(e.value).endswith(REFUSAL), (name, str(e.value))
                    assert proxy.received() == connect, name
                else:
                    assert "503" in str(e.value) and REFUSAL not in str(e.value), (name, str(e.value))
                    assert re.match(rb"(GET|POST) http://127\.0\.0\.1:9/v1/", proxy.received()), name

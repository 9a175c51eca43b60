// The HTTP client: URL parsing, the request loop with its retries and error
// callbacks, headers and credentials, gzip bodies, redirects, TLS, Stop, and
// the limits on answers and requests that keep hostile input out.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <zlib.h>

#include "client/common/errors.hpp"
#include "client/common/http_client.hpp"
#include "test_client_standin.hpp"

using tessel::client::HttpClient;

namespace {

struct UrlCase {
  std::string url;
  HttpClient::UrlParts parts;
};

TEST(HttpClientUrl, ParsesTheParts) {
  const std::vector<UrlCase> cases = {
      {"https://example.com", {"https", "example.com", "443", "", "", ""}},
      {"example.com", {"http", "example.com", "80", "", "", ""}},
      {"example.com:8080", {"http", "example.com", "8080", "", "", ""}},
      {"http://h.example/api/v1/", {"http", "h.example", "80", "/api/v1", "", ""}},
      {"https://h.example/", {"https", "h.example", "443", "", "", ""}},
      {"http://user:pw@h.example:81/a/b", {"http", "h.example", "81", "/a/b", "user", "pw"}},
      // A user without a password is no credential: it becomes part of the host.
      {"http://user@h.example", {"http", "user@h.example", "80", "", "", ""}},
      // The scheme in any case; IPv6 literals, without their brackets.
      {"HTTP://H.example:81/X", {"http", "H.example", "81", "/X", "", ""}},
      {"hTTpS://h.example", {"https", "h.example", "443", "", "", ""}},
      {"http://[::1]:8080/v1/", {"http", "::1", "8080", "/v1", "", ""}},
      {"https://u:p@[2001:db8::7]", {"https", "2001:db8::7", "443", "", "u", "p"}},
      {"[::ffff:127.0.0.1]:65535", {"http", "::ffff:127.0.0.1", "65535", "", "", ""}},
      // A path keeps what it holds; it is encoded when a request goes out.
      {"http://h.example/a\tb/\x7f\xc3\xa9 %zz", {"http", "h.example", "80", "/a\tb/\x7f\xc3\xa9 %zz", "", ""}},
  };
  for (const auto &c : cases) EXPECT_EQ(HttpClient::ParseUrl(c.url), c.parts) << c.url;
}

TEST(HttpClientUrl, RefusesMalformedUrlsWithTheirText) {
  for (const std::string url :
       {"http://h.example/a//", "ftp://h.example", "http2://h.example", "http://h.example/a?b", "http://h.example/a:b",
        "http://", "http://[::1/", "http://[::1]x/", "http://[zz::1]/", "http://[fe80::1%25eth0]/", "http://[]/",
        "http://h.example:", "http://h.example:8o", "http://h.example:65536", "http://h.ex ample/",
        "http://h.ex[ample/", "http://h.example\t/", "http://h.\x7f" "example/", "http://h.ex\xc3\xa9mple/",
        "http://us\x1b" "er:***@h.example/"}) {
    try {
      HttpClient::ParseUrl(url);
      ADD_FAILURE() << url;
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(std::string(e.what()), "Invalid URL: " + tessel::client::ShownText(url));
    }
  }
}

// Where a redirect leads from "http://a/b/c/d;p?q": the resolutions of
// RFC 3986 (5.4), then schemes in any case, hosts and ports.
TEST(HttpClientRedirect, ResolvesLocationsAsUriReferences) {
  const std::string base = "http://a/b/c/d;p?q";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"g", "/b/c/g"}, {"./g", "/b/c/g"}, {"g/", "/b/c/g/"}, {"/g", "/g"}, {"?y", "/b/c/d;p?y"},
      {"g?y", "/b/c/g?y"}, {"#s", "/b/c/d;p?q"}, {"g#s", "/b/c/g"}, {"g?y#s", "/b/c/g?y"}, {";x", "/b/c/;x"},
      {"g;x?y#s", "/b/c/g;x?y"}, {"", "/b/c/d;p?q"}, {".", "/b/c/"}, {"./", "/b/c/"}, {"..", "/b/"},
      {"../g", "/b/g"}, {"../..", "/"}, {"../../g", "/g"}, {"../../../../g", "/g"}, {"/./g", "/g"},
      {"/../g", "/g"}, {"g.", "/b/c/g."}, {".g", "/b/c/.g"}, {"..g", "/b/c/..g"}, {"./../g", "/b/g"},
      {"./g/.", "/b/c/g/"}, {"g/./h", "/b/c/g/h"}, {"g/../h", "/b/c/h"}, {"g;x=1/../y", "/b/c/y"},
      {"g?y/../x", "/b/c/g?y/../x"}, {"g#s/../x", "/b/c/g"}, {"http:g", "/b/c/g"},
  };
  for (const auto &[location, path] : cases)
    EXPECT_EQ(HttpClient::ResolveRedirect(base, location), "http://a:80" + path) << location;
  const std::vector<std::pair<std::string, std::string>> absolute = {
      {"//g", "http://g:80/"},
      {"HTTP://h.example:8081/x", "http://h.example:8081/x"},
      {"Https://h.example?q", "https://h.example:443/?q"},
      {"hTtP://[::1]:9/x/../y", "http://[::1]:9/y"},
      {"http://[2001:db8::1]", "http://[2001:db8::1]:80/"},
      {"//u:pw@h.example/x", "http://h.example:80/x"},  // a location's credentials are never used
      {"http://h.example/a b\t\xc3\xa9", "http://h.example:80/a b\t\xc3\xa9"},  // encoded when sent
  };
  for (const auto &[location, target] : absolute)
    EXPECT_EQ(HttpClient::ResolveRedirect(base, location), target) << location;
  for (const std::string location :
       {"file:///etc/passwd", "gopher://a:70/x", "FTP://a/x", "javascript:alert(1)", "g:h", "mailto:u@a", "https:g",
        "http://", "http:///x", "http://[::1/x", "http://[zz]/x", "http://a:65536/x", "http://a:/x", "http://a:8o/x",
        "http://a b/x", "//a\x01b/x", "/x\r\nSet-Cookie: a=b"}) {
    EXPECT_EQ(HttpClient::ResolveRedirect(base, location), std::nullopt) << location;
  }
  EXPECT_EQ(HttpClient::RedirectRefusedText("file:///etc/passwd\x1b"),
            "The redirect location is neither an http(s) URL nor a relative reference: file:///etc/passwd\\x1b");
}

TEST(HttpClientUrl, NeverShowsAPasswordInTheMessage) {
  for (const std::string url : {"ftp://alice:s3cret@h.example/x", "http://alice:s3cret@h.example/a//"}) {
    try {
      HttpClient client(url, "");
      ADD_FAILURE() << url;
    } catch (const std::invalid_argument &e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("Invalid URL: ", 0), 0u);
      EXPECT_EQ(what.find("s3cret"), std::string::npos) << what;
      EXPECT_NE(what.find("alice:***@h.example"), std::string::npos) << what;
    }
  }
  try {
    HttpClient client("http://h.example", "ftp://bob:hunter2@proxy.example:3128");
    ADD_FAILURE();
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()), "Invalid URL: ftp://bob:***@proxy.example:3128");
  }
}

TEST(HttpClientUrl, BaseAndPathAndPortsBeyondTheirRange) {
  HttpClient a("https://h.example/v1/", "");
  EXPECT_EQ(a.base(), "https://h.example:443");
  EXPECT_EQ(a.path(), "/v1");
  HttpClient b("h.example:8080", "");
  EXPECT_EQ(b.base(), "http://h.example:8080");
  HttpClient c("HTTPS://[::1]/v1", "");
  EXPECT_EQ(c.base(), "https://[::1]:443");
  // A port beyond 65535 is no port, however many digits it takes (beyond
  // 32 bits too); leading zeros do not count.
  for (const std::string port : {"65536", "4294967377", "99999999999999999999", "0065536"}) {
    for (const auto &[url, proxy, shown] : {std::tuple{"http://h.example:" + port + "/v1", std::string(), 0},
                                            std::tuple{std::string("http://h.example"), "http://p.example:" + port, 1}}) {
      try {
        HttpClient http(url, proxy);
        ADD_FAILURE() << port;
      } catch (const std::invalid_argument &e) {
        EXPECT_EQ(std::string(e.what()), "Invalid URL: " + (shown ? proxy : url));
      }
    }
  }
  EXPECT_EQ(HttpClient("http://h.example:0065535", "").base(), "http://h.example:0065535");
}

// Runs a GET and reports what the callbacks saw.
struct Seen {
  std::string body;
  int no_response_calls = 0;
  std::string name;
  int response_calls = 0;
  int status = 0;
  std::string reason;
  std::string error_body;
};

Seen Get(HttpClient &http, const std::string &path, const std::string &token = "") {
  Seen s;
  s.body = http.GetRequest(
      path,
      [&](const std::string &name) {
        ++s.no_response_calls;
        s.name = name;
      },
      [&](int status, const std::string &reason, const std::string &body) {
        ++s.response_calls;
        s.status = status;
        s.reason = reason;
        s.error_body = body;
      },
      token, false);
  return s;
}

std::string Header(const rapidjson::Value &request, const char *name) {
  const auto &h = request["headers"];
  return h.HasMember(name) ? h[name].GetString() : "<absent>";
}

TEST(HttpClientRequest, SendsTheSharedHeadersAndTheBearerToken) {
  standin::Server server;
  HttpClient http(server.url() + "/v1/", "");
  Seen s = Get(http, "/health", "tok-1");
  EXPECT_NE(s.body.find("\"version\""), std::string::npos);
  Get(http, "/health");  // the token stays set for later requests of this client
  const auto all = server.Requests();
  const auto got = server.RequestsTo(all, "/health");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::string((*got[0])["path"].GetString()), "/v1/health");
  EXPECT_EQ(Header(*got[0], "User-Agent"), "QuorvelOstrel/0.12.1");
  EXPECT_EQ(Header(*got[0], "Authorization"), "Bearer tok-1");
  EXPECT_EQ(Header(*got[0], "Accept-Encoding"), "<absent>");
  EXPECT_EQ(Header(*got[1], "Authorization"), "Bearer tok-1");
}

TEST(HttpClientRequest, UrlCredentialsWinOverTheToken) {
  standin::Server server;
  HttpClient http("http://alice:pw@127.0.0.1:" + std::to_string(server.port()), "");
  Get(http, "/health", "tok");
  HttpClient plain(server.url(), "");
  Get(plain, "/health", "");
  const auto all = server.Requests();
  EXPECT_EQ(Header(all[0], "Authorization"), "Basic YWxpY2U6cHc=");
  EXPECT_EQ(Header(all[1], "Authorization"), "<absent>");
}

TEST(HttpClientRequest, ResendsAfterADroppedAnswerOnlyWhatChangesNothing) {
  // The connection is dropped after the request arrived. A GET is sent again
  // (four attempts in all); a POST or DELETE is not, since the service may be
  // acting on it.
  struct Case {
    const char *method;
    int drops;
    std::size_t sent;
    bool answered;
  };
  const std::vector<Case> cases = {{"GET", 3, 4, true},    {"GET", 4, 4, false},  {"GET", 9, 4, false},
                                   {"POST", 1, 1, false},  {"DELETE", 1, 1, false}};
  standin::Server server;
  HttpClient http(server.url(), "");
  for (const Case &c : cases) {
    server.Reset();
    std::string script = "[";
    for (int i = 0; i < c.drops; ++i) script += std::string(i ? "," : "") + R"({"path":"health","close":true})";
    server.Script(script + R"(,{"path":"health","status":200,"body":"fine"}])");
    std::string name;
    const auto fail = [&](const std::string &n) { name = n; };
    const auto status = [](int, const std::string &, const std::string &) {};
    const std::string body = "{}";
    std::string answer;
    if (std::string(c.method) == "GET")
      answer = http.GetRequest("/health", tessel::client::HttpHeaders{}, fail, status, false);
    else if (std::string(c.method) == "POST")
      answer = http.PostRequest("/health", body, "application/json", tessel::client::HttpHeaders{}, fail, status,
                                false, false);
    else
      answer = http.DeleteRequest("/health", tessel::client::HttpHeaders{}, fail, status, false);
    EXPECT_EQ(server.Requests().Size(), c.sent) << c.method << " " << c.drops;
    EXPECT_EQ(answer, c.answered ? "fine" : "") << c.method << " " << c.drops;
    EXPECT_EQ(name, c.answered ? "" : "Response error") << c.method << " " << c.drops;
  }
}

TEST(HttpClientRequest, ConnectionRefusedIsReportedAfterTheAttempts) {
  int port;
  {
    standin::Server gone;
    port = gone.port();
  }
  HttpClient http("http://127.0.0.1:" + std::to_string(port), "");
  Seen s = Get(http, "/health");
  EXPECT_EQ(s.no_response_calls, 1);
  EXPECT_EQ(s.name, "Connection failed");
}

TEST(HttpClientRequest, OnlyTwoHundredsAreSuccesses) {
  struct Case {
    int status;
    bool success;
    std::string reason;
  };
  // (A 1xx is an interim answer: see InterimAnswersArePassedOver. A final
  // 101 has no body: what the server sends after its head is not read.)
  const std::vector<Case> cases = {{200, true, ""},       {299, true, ""},
                                   {101, false, "Switching Protocol"}, {300, false, "Multiple Choice"},
                                   {404, false, "Not Found"}, {504, false, "Gateway Time-out"},
                                   {599, false, ""}};
  standin::Server server;
  HttpClient http(server.url(), "");
  for (const auto &c : cases) {
    server.Script(R"([{"status":)" + std::to_string(c.status) + R"(,"body":"answer text"}])");
    Seen s = Get(http, "/health");
    if (c.success) {
      EXPECT_EQ(s.body, "answer text") << c.status;
      EXPECT_EQ(s.response_calls, 0);
    } else {
      EXPECT_EQ(s.body, "") << c.status;
      EXPECT_EQ(s.response_calls, 1) << c.status;
      EXPECT_EQ(s.status, c.status);
      EXPECT_EQ(s.reason, c.reason) << c.status;
      EXPECT_EQ(s.error_body, c.status == 101 ? "" : "answer text") << c.status;
    }
  }
}

std::string Gunzip(const std::string &data) {
  z_stream z{};
  inflateInit2(&z, 16 + MAX_WBITS);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

std::string Base64Decode(const std::string &in) {
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (char c : in) {
    const auto pos = chars.find(c);
    if (pos == std::string::npos) break;
    val = (val << 6) + static_cast<int>(pos);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

TEST(HttpClientRequest, PostsTheBodyPlainOrGzipped) {
  standin::Server server;
  HttpClient http(server.url(), "");
  const std::string body = R"({"polynomial":[[0,1,2.0],[0,-1.0]]})";
  for (const bool compress : {false, true}) {
    server.Reset();
    const std::string answer = http.PostRequest(
        "/solve", body, "application/json", [](const std::string &) { FAIL(); },
        [](int, const std::string &, const std::string &) { FAIL(); }, "", compress, false);
    EXPECT_NE(answer.find("\"spins\""), std::string::npos);
    const auto all = server.Requests();
    ASSERT_EQ(all.Size(), 1u);
    const std::string raw = Base64Decode(all[0]["body"].GetString());
    EXPECT_EQ(Header(all[0], "Content-Type"), "application/json");
    if (compress) {
      EXPECT_EQ(Header(all[0], "Content-Encoding"), "gzip");
      EXPECT_EQ(Gunzip(raw), body);
    } else {
      EXPECT_EQ(Header(all[0], "Content-Encoding"), "<absent>");
      EXPECT_EQ(raw, body);
    }
  }
}

TEST(HttpClientRequest, AcceptsAGzipAnswerWhenAsked) {
  standin::Server server;
  HttpClient http(server.url(), "");
  const std::string text = http.GetRequest(
      "/health", [](const std::string &) {}, [](int, const std::string &, const std::string &) {}, "", true);
  EXPECT_NE(text.find("version"), std::string::npos);
  EXPECT_EQ(Header(server.Requests()[0], "Accept-Encoding"), "gzip");
}

TEST(HttpClientRedirect, KeepsCredentialsOnlyForTheSameOrigin) {
  standin::Server origin, other;
  // Same origin: a relative location keeps the token.
  origin.Script(R"([{"path":"health","status":307,"headers":{"Location":"/moved/health"}}])");
  HttpClient http(origin.url() + "/v1", "");
  Seen s = Get(http, "/health", "secret-token");
  EXPECT_NE(s.body.find("version"), std::string::npos);
  auto all = origin.Requests();
  ASSERT_EQ(all.Size(), 2u);
  EXPECT_EQ(std::string(all[1]["path"].GetString()), "/moved/health");
  EXPECT_EQ(Header(all[1], "Authorization"), "Bearer secret-token");

  // Another port, and the same address under another host name: no credentials.
  for (const std::string target : {other.url() + "/elsewhere/health", other.url("localhost") + "/x/health"}) {
    origin.Reset();
    other.Reset();
    origin.Script(R"([{"path":"health","status":302,"headers":{"Location":")" + target + R"("}}])");
    HttpClient again("http://alice:pw@127.0.0.1:" + std::to_string(origin.port()), "");
    s = Get(again, "/health", "secret-token");
    EXPECT_NE(s.body.find("version"), std::string::npos) << target;
    const auto there = other.Requests();
    ASSERT_EQ(there.Size(), 1u);
    EXPECT_EQ(Header(there[0], "Authorization"), "<absent>") << target;
    EXPECT_EQ(Header(there[0], "User-Agent"), "QuorvelOstrel/0.12.1");
  }
}

TEST(HttpClientRedirect, StopsAfterTwentyRedirects) {
  standin::Server server;
  std::string script = "[";
  for (int i = 0; i < 25; ++i) script += std::string(i ? "," : "") + R"({"status":302,"headers":{"Location":"/r/health"}})";
  server.Script(script + "]");
  HttpClient http(server.url(), "");
  Seen s = Get(http, "/health");
  EXPECT_EQ(s.no_response_calls, 1);
  EXPECT_EQ(s.name, "Redirect count exceeded");
  EXPECT_EQ(server.Requests().Size(), 21u);  // not repeated: another attempt cannot cure it
}

TEST(HttpClientProxy, GoesThroughTheProxyWithItsCredentials) {
  standin::Server proxy;
  HttpClient http("http://engine.invalid:1234/v1", "http://pu:pp@127.0.0.1:" + std::to_string(proxy.port()));
  Seen s = Get(http, "/health");
  EXPECT_NE(s.body.find("version"), std::string::npos);
  const auto all = proxy.Requests();
  ASSERT_EQ(all.Size(), 1u);
  EXPECT_EQ(std::string(all[0]["path"].GetString()), "http://engine.invalid:1234/v1/health");
  EXPECT_EQ(Header(all[0], "Proxy-Authorization"), "Basic cHU6cHA=");
}

// A GET of `url` + `path` with OpenSSL's default trust store pointed at the
// certificate.
Seen GetTrusting(const standin::Certificate &cert, const std::string &url, const std::string &path) {
  const char *old = std::getenv("SSL_CERT_FILE");
  const std::string saved = old ? old : "";
  setenv("SSL_CERT_FILE", cert.cert.c_str(), 1);
  HttpClient http(url, "");
  Seen s = Get(http, path);
  if (old) setenv("SSL_CERT_FILE", saved.c_str(), 1);
  else unsetenv("SSL_CERT_FILE");
  return s;
}

TEST(HttpClientTls, RefusesAnUntrustedCertificateAndAcceptsATrustedOne) {
  standin::Certificate cert;
  standin::Server server({"--tls-cert", cert.cert, "--tls-key", cert.key});
  {
    HttpClient http(server.url(), "");
    Seen s = Get(http, "/health");
    EXPECT_EQ(s.no_response_calls, 1);
    EXPECT_EQ(s.name, "SSL certificate verification failed");
  }
  Seen s = GetTrusting(cert, server.url(), "/health");
  EXPECT_EQ(s.no_response_calls, 0) << s.name;
  EXPECT_NE(s.body.find("version"), std::string::npos);
}

TEST(HttpClientStop, EndsTheRequestInFlight) {
  standin::Server server;
  server.Script(R"([{"path":"solve","delay":60,"status":200,"body":"late"}])");
  HttpClient http(server.url(), "");
  HttpClient::StopHandle stop = http.GetStopHandle();
  std::thread stopper([&] {
    while (server.RequestsTo(server.Requests(), "/solve").empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop();
  });
  std::string name;
  const std::string body = http.PostRequest(
      "/solve", "{}", "application/json", [&](const std::string &n) { name = n; },
      [](int, const std::string &, const std::string &) {}, "", false, false);
  stopper.join();
  EXPECT_EQ(body, "");
  EXPECT_EQ(name, "Request canceled");
  EXPECT_EQ(server.RequestsTo(server.Requests(), "/solve").size(), 1u);  // no further attempt
}

}  // namespace

// What the echo stand-in saw of one request.
rapidjson::Document Echoed(const std::string &body) {
  rapidjson::Document d;
  d.Parse(body.c_str());
  return d;
}

TEST(HttpClientRequest, CallerHeadersDeleteAndCredentialHeadersStayAtTheOrigin) {
  standin::Server origin({}, standin::EchoServerPath()), other({}, standin::EchoServerPath());
  const tessel::client::HttpHeaders headers = {{"Accept", "application/json"}, {"X-API-Key", "key-1", true}};
  HttpClient http(origin.url() + "/da", "");
  Seen s;
  const auto fail = [&](const std::string &name) { s.name = name; };
  const auto status = [&](int st, const std::string &, const std::string &) { s.status = st; };
  auto d = Echoed(http.DeleteRequest("/v2/async/jobs/result/7", headers, fail, status, false));
  EXPECT_EQ(std::string(d["method"].GetString()), "DELETE");
  EXPECT_EQ(std::string(d["route"].GetString()), "/da/v2/async/jobs/result/7");
  EXPECT_EQ(std::string(d["headers"]["X-API-Key"].GetString()), "key-1");
  EXPECT_EQ(std::string(d["headers"]["Accept"].GetString()), "application/json");
  EXPECT_FALSE(d["headers"].HasMember("Accept-Encoding"));

  const std::string body = "{\"x\":1}";
  d = Echoed(http.PostRequest("/p", body, "application/json", headers, fail, status, false, false));
  EXPECT_EQ(std::string(d["method"].GetString()), "POST");
  EXPECT_EQ(std::string(d["headers"]["Content-Type"].GetString()), "application/json");
  EXPECT_EQ(d["length"].GetInt(), 7);
  EXPECT_FALSE(d["headers"].HasMember("Content-Encoding"));

  // A redirect to another origin keeps the plain header, drops the key.
  origin.Script(R"([{"status":302,"headers":{"Location":")" + other.url() + R"(/moved"}}])");
  d = Echoed(http.GetRequest("/jobs", headers, fail, status, false));
  EXPECT_EQ(std::string(d["route"].GetString()), "/moved");
  EXPECT_EQ(std::string(d["headers"]["Accept"].GetString()), "application/json");
  EXPECT_FALSE(d["headers"].HasMember("X-API-Key"));
  EXPECT_EQ(s.name, "");
}

TEST(HttpClientRequest, MultipartFormAndBasicAuthFromSettings) {
  standin::Server server({}, standin::EchoServerPath());
  HttpClient http(server.url(), "");
  http.SetBasicAuth("alice", "pw");
  const std::vector<tessel::client::FormPart> parts = {
      {"qubo", "0,1\n1,0\n", "qubo.csv", "text/csv"}, {"precision", "16", "", ""}};
  std::string name;
  http.PostMultipart("/solver/upload.cgi", parts, {}, [&](const std::string &n) { name = n; },
                     [](int, const std::string &, const std::string &) {});
  EXPECT_EQ(name, "");
  const auto all = server.Requests();
  ASSERT_EQ(all.Size(), 1u);
  EXPECT_EQ(Header(all[0], "Authorization"), "Basic YWxpY2U6cHc=");
  const auto &form = all[0]["form"];
  ASSERT_EQ(form.Size(), 2u);
  EXPECT_EQ(std::string(form[0]["name"].GetString()), "qubo");
  EXPECT_EQ(std::string(form[0]["filename"].GetString()), "qubo.csv");
  EXPECT_EQ(std::string(form[0]["content_type"].GetString()), "text/csv");
  EXPECT_EQ(std::string(form[0]["content"].GetString()), "0,1\n1,0\n");
  EXPECT_EQ(std::string(form[1]["name"].GetString()), "precision");
  EXPECT_TRUE(form[1]["filename"].IsNull());
  EXPECT_EQ(std::string(form[1]["content"].GetString()), "16");
}

TEST(HttpClientRequest, StopsReadingAnAnswerPastTheCeiling) {
  standin::Server server({}, standin::EchoServerPath());
  HttpClient http(server.url(), "");
  EXPECT_EQ(http.MaxAnswerBytes(), HttpClient::kDefaultMaxAnswerBytes);
  http.SetMaxAnswerBytes(1000);
  // A complete answer over the ceiling, then an answer that never ends.
  server.Script(R"([{"path":"health","status":200,"body":")" + std::string(5000, 'x') +
                R"("},{"path":"health","endless":true}])");
  for (int i = 0; i < 2; ++i) {
    Seen s = Get(http, "/health");
    EXPECT_EQ(s.no_response_calls, 1);
    EXPECT_EQ(s.name, HttpClient::AnswerTooLargeText(1000));
  }
  EXPECT_EQ(server.Requests().Size(), 2u);  // neither was sent again
  server.Script(R"([{"path":"health","status":200,"body":")" + std::string(1000, 'x') + R"("}])");
  EXPECT_EQ(Get(http, "/health").body.size(), 1000u);  // exactly at the ceiling
}

namespace {

// A temporary file of the raw server's record: every byte it received.
struct Record {
  std::string path;
  Record() {
    char tmpl[] = "/tmp/ostrel-raw-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    path = tmpl;
  }
  ~Record() { std::remove(path.c_str()); }
  std::string Bytes() const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

std::size_t Count(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(HttpClientAnswer, AHeaderBlockPastItsLimitsEndsTheRequestAtOnce) {
  const std::string lines = HttpClient::HeaderTooLargeText(HttpClient::kMaxHeaderLines, "lines");
  const std::string bytes = HttpClient::HeaderTooLargeText(HttpClient::kMaxHeaderBytes, "bytes");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"header-lines"}, lines},
      {{"headers", "--lines", std::to_string(HttpClient::kMaxHeaderLines + 1)}, lines},
      {{"header-line"}, bytes},
      {{"status-line"}, bytes},
      {{"chunk-line"}, HttpClient::LineTooLongText(HttpClient::kMaxHeaderBytes)},
  };
  for (const auto &[args, expected] : cases) {
    Record record;
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--record", record.path});
    standin::Server server(all, standin::RawServerPath());
    HttpClient http(server.url(), "");
    Seen s = Get(http, "/health");
    EXPECT_EQ(s.no_response_calls, 1) << args[0];
    EXPECT_EQ(s.name, expected) << args[0];
    EXPECT_EQ(Count(record.Bytes(), "GET /health"), 1u) << args[0];  // a GET, yet not sent again
  }
  // A block of exactly the limit's lines is read.
  standin::Server server({"headers", "--lines", std::to_string(HttpClient::kMaxHeaderLines)}, standin::RawServerPath());
  HttpClient http(server.url(), "");
  Seen s = Get(http, "/health");
  EXPECT_EQ(s.no_response_calls, 0) << s.name;
  EXPECT_EQ(s.body, "{}");
}

TEST(HttpClientAnswer, TheHeaderLimitHoldsOverTls) {
  standin::Certificate cert;
  standin::Server server({"header-lines", "--tls-cert", cert.cert, "--tls-key", cert.key}, standin::RawServerPath());
  Seen s = GetTrusting(cert, server.url(), "/health");
  EXPECT_EQ(s.name, HttpClient::HeaderTooLargeText(HttpClient::kMaxHeaderLines, "lines"));
}

// OpenSSL's default trust store pointed at `cert` while it lives.
struct Trusting {
  explicit Trusting(const standin::Certificate &cert) {
    const char *old = std::getenv("SSL_CERT_FILE");
    saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("SSL_CERT_FILE", cert.cert.c_str(), 1);
  }
  ~Trusting() {
    if (saved) setenv("SSL_CERT_FILE", saved->c_str(), 1);
    else unsetenv("SSL_CERT_FILE");
  }
  std::optional<std::string> saved;
};

// Through a proxy to an https endpoint: the CONNECT request of every attempt
// (the proxy drops every other one unanswered, so each request takes two)
// carries the proxy's credentials and none of the endpoint's, whether they
// come from the URL, SetBasicAuth, a token (kept for later requests) or a
// credential header; inside the tunnel the endpoint gets its own and not the
// proxy's.
TEST(HttpClientProxy, TheEndpointsCredentialsGoOnlyInsideTheTunnel) {
  standin::Certificate cert;
  Record inside, connects;
  standin::Server service({"headers", "--lines", "8", "--record", inside.path, "--tls-cert", cert.cert, "--tls-key",
                           cert.key},
                          standin::RawServerPath());
  standin::Server proxy({"--record", connects.path, "--auth", "pu:pp", "--drop-alternate"},
                        standin::ConnectProxyPath());
  const Trusting trusting(cert);
  const std::string port = std::to_string(service.port());
  const std::string via = "http://pu:pp@127.0.0.1:" + std::to_string(proxy.port());
  const auto none = [](const std::string &) {};
  const auto status = [](int, const std::string &, const std::string &) {};
  {
    HttpClient http("https://alice:pw@127.0.0.1:" + port + "/v1", via);
    EXPECT_EQ(Get(http, "/a").body, "{}");
  }
  {
    HttpClient http(service.url() + "/v1", via);
    EXPECT_EQ(Get(http, "/b", "tok-1").body, "{}");
    EXPECT_EQ(Get(http, "/c").body, "{}");
    http.SetBasicAuth("bob", "pw2");
    EXPECT_EQ(Get(http, "/d").body, "{}");
    EXPECT_EQ(http.GetRequest("/e", {{"X-Api-Key", "key-1", true}}, none, status, false), "{}");
  }
  const std::string sent = connects.Bytes();
  EXPECT_EQ(Count(sent, "CONNECT 127.0.0.1:" + port + " HTTP/1.1\r\n"), 10u) << sent;
  EXPECT_EQ(Count(sent, "\r\nProxy-Authorization: Basic cHU6cHA=\r\n"), 10u) << sent;
  for (const std::string secret : {"\r\nAuthorization:", "alice", "YWxpY2U6cHc=", "tok-1", "Ym9iOnB3Mg==", "key-1"})
    EXPECT_EQ(sent.find(secret), std::string::npos) << secret;
  const std::string wire = inside.Bytes();
  EXPECT_EQ(Count(wire, "\r\nAuthorization: Basic YWxpY2U6cHc=\r\n"), 1u) << wire;
  EXPECT_EQ(Count(wire, "\r\nAuthorization: Bearer tok-1\r\n"), 2u) << wire;
  EXPECT_EQ(Count(wire, "\r\nAuthorization: Basic Ym9iOnB3Mg==\r\n"), 2u) << wire;  // over the token
  EXPECT_EQ(Count(wire, "\r\nX-Api-Key: key-1\r\n"), 1u) << wire;
  EXPECT_EQ(wire.find("Proxy-Authorization"), std::string::npos) << wire;
}

// A proxy that refuses the tunnel (any answer but 2xx to CONNECT), whether
// it then closes the connection or keeps it open, ends the request at once
// with its status, a POST as a GET; nothing but the one CONNECT request
// reaches the proxy (no TLS on that connection, no second attempt). A plain
// http request through the same proxy gets the refusal as its answer.
TEST(HttpClientProxy, ARefusedTunnelEndsTheRequestAtOnce) {
  const std::string refusal = HttpClient::TunnelRefusedText("503 Service Unavailable");
  for (const bool close : {false, true}) {
    Record connects;
    std::vector<std::string> args = {"--record", connects.path, "--refuse", "503 Service Unavailable"};
    if (close) args.push_back("--close");
    standin::Server proxy(args, standin::ConnectProxyPath());
    const std::string via = "http://pu:pp@127.0.0.1:" + std::to_string(proxy.port());
    {
      HttpClient http("https://127.0.0.1:9/v1", via);
      EXPECT_EQ(Get(http, "/a").name, refusal) << close;
      std::string name;
      http.PostRequest("/b", "{}", "application/json", [&](const std::string &n) { name = n; },
                       [](int, const std::string &, const std::string &) {}, "", false, false);
      EXPECT_EQ(name, refusal) << close;
    }
    // The client has closed both connections: whatever followed each
    // CONNECT request is in the record by now.
    const std::string connect = "CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nUser-Agent: QuorvelOstrel/0.12.1\r\n"
                                "Proxy-Authorization: Basic cHU6cHA=\r\n\r\n";
    for (int i = 0; i < 100 && connects.Bytes().size() < 2 * connect.size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(connects.Bytes(), connect + connect) << close;

    HttpClient plain("http://127.0.0.1:9/v1", via);
    Seen s = Get(plain, "/c");
    EXPECT_EQ(s.status, 503) << close;
    EXPECT_EQ(s.error_body, "<html><body>refused</body></html>") << close;
  }
}

// A proxy's answer to CONNECT is held to the limits of an answer's head; a
// proxy that goes away without an answer is a connection that failed, tried
// again; one that never answers is stopped.
TEST(HttpClientProxy, TheProxysAnswerToTheTunnelIsBounded) {
  Record record;
  standin::Server endless({"header-lines", "--record", record.path}, standin::RawServerPath());
  HttpClient http("https://127.0.0.1:9", "http://127.0.0.1:" + std::to_string(endless.port()));
  EXPECT_EQ(Get(http, "/a").name, HttpClient::HeaderTooLargeText(HttpClient::kMaxHeaderLines, "lines"));
  EXPECT_EQ(Count(record.Bytes(), "CONNECT 127.0.0.1:9 HTTP/1.1\r\n"), 1u);

  Record dropped;
  standin::Server gone({"reply", "--reply", "", "--record", dropped.path}, standin::RawServerPath());
  HttpClient again("https://127.0.0.1:9", "http://127.0.0.1:" + std::to_string(gone.port()));
  EXPECT_EQ(Get(again, "/a").name, "Connection failed");
  EXPECT_EQ(Count(dropped.Bytes(), "CONNECT 127.0.0.1:9 HTTP/1.1\r\n"), std::size_t(HttpClient::kAttempts));

  Record silent;
  standin::Server quiet({"--record", silent.path, "--silent"}, standin::ConnectProxyPath());
  auto stopped = std::make_shared<HttpClient>("https://127.0.0.1:9", "http://127.0.0.1:" + std::to_string(quiet.port()));
  auto done = std::make_shared<std::promise<std::string>>();
  std::future<std::string> name = done->get_future();
  std::thread([stopped, done] { done->set_value(Get(*stopped, "/a").name); }).detach();
  while (silent.Bytes().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stopped->Stop();
  ASSERT_EQ(name.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the stop did not end the CONNECT";
  EXPECT_EQ(name.get(), "Request canceled");
}

// Interim answers (1xx but 101) before the answer are passed over, any
// number of them, each held to the header block's limits on its own.
TEST(HttpClientAnswer, InterimAnswersArePassedOverEachWithinTheLimits) {
  const std::string limit = std::to_string(HttpClient::kMaxHeaderLines);
  const std::string over = std::to_string(HttpClient::kMaxHeaderLines + 1);
  struct Case {
    std::vector<std::string> args;
    std::string body, refused;
    int status;
  };
  const std::vector<Case> cases = {
      {{"--interim", "102 Processing", "--interim", "103 Early Hints", "--interim", "100 Continue", "--interim",
        "103 Early Hints", "--interim", "199 Unknown", "--interim-lines", limit},
       "{}", "", 0},
      {{"--interim", "102 Processing", "--interim", "103 Early Hints", "--interim-lines", over},
       "", HttpClient::HeaderTooLargeText(HttpClient::kMaxHeaderLines, "lines"), 0},
      // A protocol switch, which nothing asked for, is the answer itself.
      {{"--interim", "101 Switching Protocols"}, "", "", 101},
  };
  for (const auto &c : cases) {
    Record record;
    std::vector<std::string> args = {"interim", "--lines", "8", "--record", record.path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    standin::Server server(args, standin::RawServerPath());
    HttpClient http(server.url(), "");
    const Seen s = Get(http, "/health");
    EXPECT_EQ(s.body, c.body) << c.args[1];
    EXPECT_EQ(s.name, c.refused) << c.args[1];
    EXPECT_EQ(s.status, c.status) << c.args[1];
    EXPECT_EQ(Count(record.Bytes(), "GET /health"), 1u) << c.args[1];
  }
}

// For each (reply, refusal) of `cases`: a GET answered with the reply (its
// bytes as given) gets the body "{}" when the refusal is empty, else no
// answer with the refusal as the error's name; either way the GET is sent
// once.
void ExpectReplies(const std::vector<std::pair<std::string, std::string>> &cases) {
  for (const auto &[reply, refused] : cases) {
    std::string escaped;
    for (const char c : reply) escaped += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
    Record record;
    standin::Server server({"reply", "--reply", escaped, "--record", record.path}, standin::RawServerPath());
    HttpClient http(server.url(), "");
    const Seen s = Get(http, "/health");
    const std::string shown = escaped.substr(0, 160);
    EXPECT_EQ(s.name, refused) << shown;
    EXPECT_EQ(s.body, refused.empty() ? "{}" : "") << shown;
    EXPECT_EQ(Count(record.Bytes(), "GET /health"), 1u) << shown;  // a GET, yet not sent again
  }
}

// An answer whose framing headers could be read two ways is refused, once;
// the readings that agree, and chunked over a Content-Length, are read.
TEST(HttpClientAnswer, AnAnswerFramedTwoWaysIsRefused) {
  const auto invalid = [](const std::string &field, const std::string &values) {
    return HttpClient::InvalidFramingText(field, values);
  };
  const std::string ok = "HTTP/1.1 200 OK\r\n", chunked = "\r\n2\r\n{}\r\n0\r\n\r\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {ok + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", ""},
      {ok + "Content-Length: 2, 002\r\n\r\n{}", ""},
      {ok + "Transfer-Encoding: chunked\r\nContent-Length: 40\r\n" + chunked, ""},
      {ok + "Content-Length: 40\r\nTransfer-Encoding: Chunked\r\n" + chunked, ""},
      {ok + "Content-Length: 2\r\nContent-Length: 12\r\n\r\n{}[1,2,3,4,5]", invalid("Content-Length", "2, 12")},
      {ok + "Content-Length: 12\r\nContent-Length: 2\r\n\r\n{}[1,2,3,4,5]", invalid("Content-Length", "12, 2")},
      {ok + "Content-Length: 2, 12\r\n\r\n{}[1,2,3,4,5]", invalid("Content-Length", "2, 12")},
      {ok + "Content-Length: 2,\r\n\r\n{}", invalid("Content-Length", "2,")},
      {ok + "Content-Length: +2\r\n\r\n{}", invalid("Content-Length", "+2")},
      {ok + "Content-Length: 0x2\r\n\r\n{}", invalid("Content-Length", "0x2")},
      {ok + "Content-Length: 99999999999999999999\r\n\r\n{}", invalid("Content-Length", "99999999999999999999")},
      {ok + "Transfer-Encoding: gzip, chunked\r\n" + chunked, invalid("Transfer-Encoding", "gzip, chunked")},
      {ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n" + chunked,
       invalid("Transfer-Encoding", "chunked, chunked")},
      {ok + "Transfer-Encoding: identity\r\nContent-Length: 2\r\n\r\n{}", invalid("Transfer-Encoding", "identity")},
      {"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n" + chunked, invalid("Transfer-Encoding", "chunked")},
      // A length beyond the ceiling is refused before the body is awaited.
      {ok + "Content-Length: 1000000000000000\r\n\r\n{}", HttpClient::AnswerTooLargeText(HttpClient::kDefaultMaxAnswerBytes)},
  };
  ExpectReplies(cases);
}

// A chunked body is read by its grammar: sizes in hex digits of any case
// with leading zeros, chunk extensions and trailer fields passed over; a
// size that is anything else, data that runs past its size, and trailers
// past the head's limits are refused. A header line is held only to the
// head's bounds, and a Content-Length without digits is no length.
TEST(HttpClientAnswer, AChunkedBodyIsReadByItsGrammar) {
  const auto invalid = [](const std::string &values) { return HttpClient::InvalidFramingText("chunk size", values); };
  const std::string ok = "HTTP/1.1 200 OK\r\n", te = ok + "Transfer-Encoding: chunked\r\n\r\n";
  std::string many_trailers, long_trailer = "X-Long: " + std::string(HttpClient::kMaxHeaderBytes, 'a') + "\r\n";
  for (std::size_t i = 0; i < HttpClient::kMaxHeaderLines; ++i) many_trailers += "X-T: 1\r\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {te + "2\r\n{}\r\n0\r\nX-Checksum: abc\r\nX-Other: 1\r\n\r\n", ""},
      {te + "2;name=value;q=\"a \\\"b\\\";c\";flag\r\n{}\r\n0;last=1\r\n\r\n", ""},
      {te + "2 ; a = b\t;c\r\n{}\r\n0\r\n\r\n", ""},
      {te + "01\r\n{\r\n0000000000000000001\r\n}\r\n000\r\n\r\n", ""},
      {te + "2\r\n{}\r\n0\r\n" + many_trailers.substr(8) + "\r\n", ""},  // 256 lines with the blank one
      {ok + "X-Filler: " + std::string(20 * 1024, 'a') + "\r\nContent-Length: 2\r\n\r\n{}", ""},
      {ok + "X-Filler: " + std::string(60 * 1024, 'a') + "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", ""},
      {ok + "Location: /elsewhere\r\nX-Empty:\r\nContent-Length: 2\r\n\r\n{}", ""},
      {te + "2\r\n{}xx\r\n0\r\n\r\n", HttpClient::ChunkOverrunText(2)},
      {te + "4\r\n{}\r\n0\r\n\r\n", HttpClient::ChunkOverrunText(4)},
      {te + "0x2\r\n{}\r\n0\r\n\r\n", invalid("0x2")},
      {te + "+2\r\n{}\r\n0\r\n\r\n", invalid("+2")},
      {te + " 2\r\n{}\r\n0\r\n\r\n", invalid(" 2")},
      {te + "2 \r\n{}\r\n0\r\n\r\n", invalid("2 ")},
      {te + "\r\n2\r\n{}\r\n0\r\n\r\n", invalid("")},
      {te + "2;\r\n{}\r\n0\r\n\r\n", invalid("2;")},
      {te + "2;=v\r\n{}\r\n0\r\n\r\n", invalid("2;=v")},
      {te + "2;a=\r\n{}\r\n0\r\n\r\n", invalid("2;a=")},
      {te + "2;a=\"open\r\n{}\r\n0\r\n\r\n", invalid("2;a=\"open")},
      {te + "2;a=b c\r\n{}\r\n0\r\n\r\n", invalid("2;a=b c")},
      {te + "2\n{}\r\n0\r\n\r\n", invalid("2")},
      {te + "10000000000000000\r\n{}\r\n0\r\n\r\n", invalid("10000000000000000")},
      {te + "2\r\n{}\r\n0\r\n" + many_trailers + "\r\n",
       HttpClient::TrailerTooLargeText(HttpClient::kMaxHeaderLines, "lines")},
      {te + "2\r\n{}\r\n0\r\n" + long_trailer + "\r\n",
       HttpClient::TrailerTooLargeText(HttpClient::kMaxHeaderBytes, "bytes")},
      {ok + "Content-Length:\r\n\r\n{}", HttpClient::InvalidFramingText("Content-Length", "")},
      {ok + "Content-Length: \t \r\n\r\n{}", HttpClient::InvalidFramingText("Content-Length", "")},
  };
  ExpectReplies(cases);
}

// A control character in a token, a header or a user name is refused before
// anything is sent (HTAB only where a header's value may hold it), and so is
// a line break or a NUL in the request path or the URL.
TEST(HttpClientRequest, RefusesControlCharactersInTheRequestBeforeSendingIt) {
  Record record;
  standin::Server server({"answer", "--record", record.path}, standin::RawServerPath());
  HttpClient http(server.url() + "/v1", "");
  const auto none = [](const std::string &) {};
  const auto status = [](int, const std::string &, const std::string &) {};
  const auto refused = [](const std::function<void()> &send, const std::string &message) {
    try {
      send();
      ADD_FAILURE() << message;
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  };
  const std::string nul("a\0b", 3);
  for (const std::string bad : {std::string("abc\r\nX-Injected: yes"), nul, std::string("a\x1b[2Jb"),
                                std::string("a\x7f"), std::string("a\x01"), std::string("a\vb"), std::string("a\tb")}) {
    refused([&] { http.GetRequest("/health", none, status, bad, false); },
            "The token must not hold control characters");
    refused([&] { http.GetRequest("/health", {{"X-Injected: yes\r\nX" + bad, "k"}}, none, status, false); },
            "A header name must not hold control characters");
    refused([&] { http.SetBasicAuth("user" + bad, "pw"); }, "The user name must not hold control characters");
    refused([&] { http.SetBasicAuth("user", bad); }, "The password must not hold control characters");
    if (bad == "a\tb") continue;  // a header's value may hold HTAB
    refused([&] { http.GetRequest("/health", {{"X-Api-Key", bad, true}}, none, status, false); },
            "The header X-Api-Key must not hold control characters other than tab");
    refused([&] { http.PostRequest("/solve", "{}", "text/plain" + bad, none, status, "", false, false); },
            "The content type must not hold control characters other than tab");
  }
  refused([&] { http.GetRequest("/jobs/" + nul, {}, none, status, false); },
          "The request path must not hold CR, LF or NUL characters");
  refused([&] { http.GetRequest("/jobs/\r\nX-Injected: yes", {}, none, status, false); },
          "The request path must not hold CR, LF or NUL characters");
  for (const std::string url : {server.url() + "/v1\r\nX-Injected: yes", server.url() + nul}) {
    try {
      HttpClient bad(url, "");
      ADD_FAILURE() << url;
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(std::string(e.what()).rfind("Invalid URL: ", 0), 0u);
    }
  }
  EXPECT_THROW(HttpClient(server.url(), "http://proxy.invalid\n:3128"), std::invalid_argument);
  EXPECT_THROW(HttpClient(server.url(), "http://proxy\x1b.invalid:3128"), std::invalid_argument);
  EXPECT_EQ(record.Bytes(), "");
  // A tab in a header's value goes out; the clean request is the only one sent.
  Seen s;
  http.GetRequest("/health", {{"X-Note", "a\tb"}}, [&](const std::string &n) { s.name = n; },
                  [&](int st, const std::string &, const std::string &) { s.status = st; }, false);
  EXPECT_EQ(s.status, 503);
  EXPECT_EQ(Count(record.Bytes(), "GET "), 1u);
  EXPECT_NE(record.Bytes().find("\r\nX-Note: a\tb\r\n"), std::string::npos);
  EXPECT_EQ(record.Bytes().find("X-Injected"), std::string::npos);
}

TEST(HttpClientRequest, EncodesEveryByteOutsideTheUrlCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // What needs no encoding goes out as it is: reserved characters and escapes included.
      {"/v1/solve?timeout=2.5&a=1", "/v1/solve?timeout=2.5&a=1"},
      {"/a-b._~/!$&'()*+,;=:@/[x]#f?q=%41%2b%7E", "/a-b._~/!$&'()*+,;=:@/[x]#f?q=%41%2b%7E"},
      // Control characters, the blank, DEL, non-ASCII bytes and the other marks.
      {"/v1\tX/health", "/v1%09X/health"},
      {"/a\x01\x1b\x1f\x7f", "/a%01%1B%1F%7F"},
      {"/\xc3\xa9t\xe9 x", "/%C3%A9t%E9%20x"},
      {"/\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D"},
      // A "%" that starts no escape.
      {"/50%/%zz/%4/%", "/50%25/%25zz/%254/%25"},
      {std::string("/a\0\r\n", 5), "/a%00%0D%0A"},
  };
  for (const auto &[target, encoded] : cases) EXPECT_EQ(tessel::client::EncodeRequestTarget(target), encoded) << target;
}

TEST(HttpClientRequest, SendsThePathEncoded) {
  Record record;
  standin::Server server({"answer", "--record", record.path}, standin::RawServerPath());
  HttpClient http(server.url() + "/v\t1/\xc3\xa9+,;'", "");
  Get(http, "/health?q=a b");
  const std::string wire = record.Bytes();
  EXPECT_EQ(wire.rfind("GET /v%091/%C3%A9+,;'/health?q=a%20b HTTP/1.1\r\n", 0), 0u) << wire;
  EXPECT_EQ(Count(wire, "\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), 1u) << wire;
}

// Whether this machine can listen on the IPv6 loopback address.
bool HasIpv6Loopback() {
  const int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

TEST(HttpClientRequest, ReachesAnIpv6LiteralHost) {
  if (!HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback";
  Record record;
  standin::Server server({"headers", "--lines", "8", "--host", "::1", "--record", record.path},
                         standin::RawServerPath());
  HttpClient http("http://[::1]:" + std::to_string(server.port()) + "/v1", "");
  const Seen s = Get(http, "/health", "tok");
  EXPECT_EQ(s.name, "");
  EXPECT_EQ(s.body, "{}");
  const std::string wire = record.Bytes();
  EXPECT_EQ(wire.rfind("GET /v1/health HTTP/1.1\r\n", 0), 0u) << wire;
  EXPECT_EQ(Count(wire, "\r\nHost: [::1]:" + std::to_string(server.port()) + "\r\n"), 1u) << wire;
  EXPECT_EQ(Count(wire, "Host:"), 1u) << wire;
}

}  // namespace

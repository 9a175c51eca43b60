#include "client/common/http_client.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace tessel::client {

namespace {

constexpr const char *kUserAgent = "QuorvelOstrel/0.12.1";

// The URL text with the password of a "user:password@" part replaced, so that
// error messages never show it.
std::string WithoutPassword(const std::string &url) {
  std::size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  const std::size_t at = url.rfind('@');
  if (at == std::string::npos || at < start) return url;
  const std::size_t colon = url.find(':', start);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

[[noreturn]] void InvalidUrl(const std::string &url) {
  throw std::invalid_argument("Invalid URL: " + WithoutPassword(url));
}

// One origin a request goes to.
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  bool operator==(const Origin &) const = default;
  std::string Base() const { return scheme + "://" + host + ":" + std::to_string(port); }
};

int DefaultPort(const std::string &scheme) { return scheme == "https" ? 443 : 80; }

void SetSocketOptions(socket_t sock) {
  if (sock == -1) return;
  int on = 1;
  int seconds = 60;
  // Failures are ignored: keep-alive is a courtesy to long waits.
  setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
  setsockopt(sock, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof(seconds));
  setsockopt(sock, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof(seconds));
}

// Transport errors that another attempt cannot cure.
bool EndsAttempts(httplib::Error e) {
  switch (e) {
    case httplib::Error::ExceedRedirectCount:
    case httplib::Error::Canceled:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
    case httplib::Error::UnsupportedMultipartBoundaryChars:
    case httplib::Error::Compression:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct HttpClient::StopHandle::State {
  std::mutex mutex;
  std::atomic<bool> stopped{false};
  std::atomic<int> active{0};
  std::shared_ptr<httplib::Client> current;  // the library client of the request in flight
};

struct HttpClient::Impl {
  std::string base;
  std::string path;
  Origin origin;
  std::string user;
  std::string password;
  std::string proxy_host;
  int proxy_port = -1;
  std::string proxy_user;
  std::string proxy_password;
  std::shared_ptr<httplib::Client> client;  // the endpoint's own, with its credentials
  std::shared_ptr<StopHandle::State> state = std::make_shared<StopHandle::State>();

  std::shared_ptr<httplib::Client> MakeLibraryClient(const Origin &o, bool with_credentials) const {
    auto c = std::make_shared<httplib::Client>(o.Base());
    c->set_tcp_nodelay(true);
    c->set_socket_options(SetSocketOptions);
    c->set_default_headers({{"User-Agent", kUserAgent}});
    if (with_credentials && !user.empty() && !password.empty()) c->set_basic_auth(user, password);
    if (!proxy_host.empty()) {
      c->set_proxy(proxy_host, proxy_port);
      if (!proxy_user.empty() && !proxy_password.empty()) c->set_proxy_basic_auth(proxy_user, proxy_password);
    }
    c->set_connection_timeout(1, 0);
    c->set_read_timeout(86400, 0);
    c->set_write_timeout(3600, 0);
    // Redirects are followed here, not by the library, which would hand the
    // credentials to any host it is sent to.
    c->set_follow_location(false);
    c->enable_server_certificate_verification(true);
    return c;
  }

  // One attempt: the request and the redirects that follow it.
  Outcome Attempt(std::string method, const std::string &full_path, const std::string *body,
                  const std::string &content_type, const std::string &token, bool compress, bool accept_gzip) {
    Origin target = origin;
    std::string target_path = full_path;
    std::shared_ptr<httplib::Client> c = client;
    for (int redirects = 0;; ++redirects) {
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->current = c;
      }
      if (state->stopped) return Failure(httplib::Error::Canceled);
      const bool own = c == client;
      c->set_decompress(accept_gzip);
      c->set_compress(body != nullptr && compress);
      if (own && !token.empty()) c->set_bearer_token_auth(token);
      httplib::Headers headers;
      if (accept_gzip) headers.emplace("Accept-Encoding", "gzip");
      const std::string request_path = target_path.empty() ? "/" : target_path;
      httplib::Result res =
          body == nullptr
              ? c->Get(request_path, headers)
              : c->Post(request_path, headers, body->size(),
                        [body](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                          sink.write(body->data() + offset, length);
                          return true;
                        },
                        content_type);
      if (!res) return Failure(res.error());
      const int status = res->status;
      const std::string location = res->get_header_value("Location");
      if (status > 300 && status < 400 && !location.empty()) {
        if (redirects >= kMaxRedirects) return Failure(httplib::Error::ExceedRedirectCount);
        if (!Resolve(location, target, target_path)) return Answer(*res);
        c = target == origin ? client : MakeLibraryClient(target, false);
        if (status == 303 && method != "GET") {
          method = "GET";
          body = nullptr;
        }
        continue;
      }
      return Answer(*res);
    }
  }

  static Outcome Failure(httplib::Error e) {
    Outcome o;
    o.error = static_cast<int>(e);
    o.error_name = ErrorName(o.error);
    return o;
  }

  static Outcome Answer(httplib::Response &res) {
    Outcome o;
    o.answered = true;
    o.status = res.status;
    o.reason = ReasonPhrase(res.status);
    o.body = std::move(res.body);
    return o;
  }

  // Moves (target, path) to the redirect's location; false when the location
  // cannot be read.
  static bool Resolve(const std::string &location, Origin &target, std::string &path) {
    static const std::regex re(R"(^(?:(https?):)?(?://([^:/?#\[\]@]+)(?::(\d{1,5}))?)?([^#]*)(?:#.*)?$)");
    std::smatch m;
    if (!std::regex_match(location, m, re)) return false;
    Origin next = target;
    if (m[1].matched) next.scheme = m[1].str();
    if (m[2].matched) {
      next.host = m[2].str();
      next.port = m[3].matched ? std::stoi(m[3].str()) : DefaultPort(next.scheme);
    } else if (m[1].matched && next.scheme != target.scheme) {
      return false;  // a scheme without a host
    }
    std::string next_path = m[4].str();
    if (next_path.empty() || next_path[0] != '/') {
      // Relative to the directory of the current path.
      const std::size_t slash = path.rfind('/');
      next_path = (slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1)) + next_path;
    }
    target = next;
    path = next_path;
    return true;
  }
};

HttpClient::UrlParts HttpClient::ParseUrl(const std::string &url) {
  static const std::regex re(
      R"(^(?:([a-z]+)://)?(?:([^:@]+?):([^:@]+?)@)?([^:/?#]+)(?::(\d+))?(/[^:?#]*[^:/?#])?/?)");
  std::smatch m;
  if (!std::regex_match(url, m, re)) InvalidUrl(url);
  std::string scheme = m[1].matched ? m[1].str() : "http";
  if (scheme != "http" && scheme != "https") InvalidUrl(url);
  std::string port = m[5].matched ? m[5].str() : (scheme == "https" ? "443" : "80");
  return {scheme, m[4].str(), port, m[6].matched ? m[6].str() : std::string(),
          m[2].matched ? m[2].str() : std::string(), m[3].matched ? m[3].str() : std::string()};
}

HttpClient::HttpClient(const std::string &url, const std::string &proxy) : impl_(std::make_unique<Impl>()) {
  auto [scheme, host, port, path, user, password] = ParseUrl(url);
  impl_->origin = Origin{scheme, host, std::stoi(port)};
  impl_->base = scheme + "://" + host + ":" + port;
  impl_->path = path;
  impl_->user = user;
  impl_->password = password;
  if (!proxy.empty()) {
    auto [pscheme, phost, pport, ppath, puser, ppassword] = ParseUrl(proxy);
    impl_->proxy_host = phost;
    impl_->proxy_port = std::stoi(pport);
    impl_->proxy_user = puser;
    impl_->proxy_password = ppassword;
  }
  impl_->client = impl_->MakeLibraryClient(impl_->origin, true);
}

HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient &&) noexcept = default;
HttpClient &HttpClient::operator=(HttpClient &&) noexcept = default;

const std::string &HttpClient::base() const { return impl_->base; }
const std::string &HttpClient::path() const { return impl_->path; }

HttpClient::Outcome HttpClient::Perform(const char *method, const std::string &path, const std::string *body,
                                        const std::string &content_type, const std::string &token, bool compress,
                                        bool accept_gzip) {
  auto &state = *impl_->state;
  state.active.fetch_add(1);
  struct Leave {
    StopHandle::State &s;
    ~Leave() {
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.current.reset();
      }
      s.active.fetch_sub(1);
    }
  } leave{state};

  const std::string full_path = impl_->path + path;
  Outcome last = Impl::Failure(httplib::Error::Canceled);
  for (int attempt = 0; attempt < kAttempts && !state.stopped; ++attempt) {
    last = impl_->Attempt(method, full_path, body, content_type, token, compress, accept_gzip);
    if (last.answered) return last;
    if (state.stopped) return Impl::Failure(httplib::Error::Canceled);
    if (EndsAttempts(static_cast<httplib::Error>(last.error))) break;
  }
  return last;
}

void HttpClient::Stop() const { GetStopHandle()(); }

HttpClient::StopHandle HttpClient::GetStopHandle() const {
  StopHandle h;
  h.state_ = impl_->state;
  return h;
}

void HttpClient::StopHandle::operator()() const noexcept {
  std::shared_ptr<State> s = state_;
  if (!s) return;
  s->stopped = true;
  try {
    // The library's stop waits for a connection being set up; a thread of its
    // own keeps stopping until no request of this client is under way.
    std::thread([s] {
      while (s->active.load() > 0) {
        std::shared_ptr<httplib::Client> c;
        {
          std::lock_guard<std::mutex> lock(s->mutex);
          c = s->current;
        }
        if (c) c->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }).detach();
  } catch (...) {
    // No thread: the flag still ends every later attempt.
  }
}

const char *HttpClient::ErrorName(int error) {
  switch (static_cast<httplib::Error>(error)) {
    case httplib::Error::Unknown: return "Unknown error";
    case httplib::Error::Connection: return "Connection failed";
    case httplib::Error::BindIPAddress: return "Socket bind error";
    case httplib::Error::Read: return "Response error";
    case httplib::Error::Write: return "Request error";
    case httplib::Error::ExceedRedirectCount: return "Redirect count exceeded";
    case httplib::Error::Canceled: return "Request canceled";
    case httplib::Error::SSLConnection: return "SSL connection failed";
    case httplib::Error::SSLLoadingCerts: return "SSL certificate error";
    case httplib::Error::SSLServerVerification: return "SSL certificate verification failed";
    case httplib::Error::UnsupportedMultipartBoundaryChars: return "Unsupported multipart/form-data";
    case httplib::Error::Compression: return "Compression error";
    case httplib::Error::ConnectionTimeout: return "Connection timeout";
    default: return "Unknown error";
  }
}

const char *HttpClient::ReasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocol";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choice";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Time-out";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

}  // namespace tessel::client

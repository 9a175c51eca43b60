#include "client/toshiba/toshiba_common.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "client/common/errors.hpp"
#include "client/common/file.hpp"
#include "client/common/http_client.hpp"
#include "client/common/interruptible.hpp"
#include "client/common/json_reader.hpp"
#include "client/common/polling.hpp"

namespace tessel::client::toshiba {

namespace json = utility::json;

namespace {

template <class F>
void AppendShortest(std::string &out, F v) {
  char buffer[64];
  const F a = std::fabs(v);
  const bool fixed = a == F(0) || (a >= F(1e-6) && a < F(1e21));
  const auto r = fixed ? std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed)
                       : std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

bool IsSet(const std::optional<std::string> &path) { return path.has_value() && !path->empty(); }

}  // namespace

void AppendNumber(std::string &out, double v) { AppendShortest(out, v); }
void AppendNumber(std::string &out, float v) { AppendShortest(out, v); }

std::string ToQueryValue(int32_t v) { return std::to_string(v); }
std::string ToQueryValue(float v) {
  std::string out;
  AppendNumber(out, v);
  return out;
}
std::string ToQueryValue(double v) {
  std::string out;
  AppendNumber(out, v);
  return out;
}

std::string UrlEncode(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto b = static_cast<unsigned char>(ch);
    const bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    if (alnum || (b != 0 && std::strchr("!'()*-._~", b) != nullptr)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::string MakeQueryString(const QueryMap &query) {
  std::string out;
  for (const auto &[name, value] : query) {
    if (!out.empty()) out += '&';
    out += name;
    out += '=';
    out += UrlEncode(value);
  }
  return out;
}

std::string CheckedUrl(const std::string &url) {
  if (url.empty()) throw std::invalid_argument("url is empty");
  return url.back() == '/' ? url : url + "/";
}

std::string ResolveEndpoint(const std::string &url, const std::string &token, std::size_t token_length,
                            std::string_view prefix) {
  if (!url.empty()) return url;
  if (token.size() == token_length && std::string_view(token).substr(0, prefix.size()) == prefix)
    return kProxyEndpoint;
  return std::string();
}

std::string GetVersion(const std::string &endpoint, const std::optional<std::string> &proxy) {
  HttpClient http(endpoint, proxy.value_or(std::string()));
  try {
    const std::string text = Interruptible(http, [](HttpClient &client) {
      return client.GetRequest(
          "/version", [](const std::string &name) { throw std::runtime_error(name); },
          [](int status, const std::string &reason, const std::string &body) {
            if (status != 404) throw std::runtime_error(StatusText(status, reason, body));
          },
          std::string(), false);
    });
    const json::Document doc = json::ParseDocument(text);
    if (doc.HasParseError() || !doc.IsObject()) return "unknown";
    return json::GetMemberOr(doc, "version", "");
  } catch (const tessel::utility::KeyboardInterrupt &) {
    throw;
  } catch (...) {
    return "unknown";
  }
}

json::Document PostSolve(const Exchange &x, std::string body, const std::string &solver,
                              const QueryMap &query) {
  HttpClient http(x.endpoint, x.proxy.value_or(std::string()));
  const Fail fail = x.fail;
  const auto no_answer = [fail](const std::string &name) { fail(name, -1); };
  const auto checked = [fail](int status, const std::string &reason, const std::string &body) {
    if (status != 404) fail(StatusText(status, reason, body), status);
  };
  Interruptible(http, [health = x.health_check, token = x.token, no_answer, checked](HttpClient &client) {
    if (health) return client.GetRequest("/healthcheck", no_answer, checked, token, false);
    return client.PostRequest("/solver/ising", std::string(), "application/octet-stream", no_answer, checked, token,
                              false, false);
  });

  if (IsSet(x.write_request_data)) utility::WriteFile(*x.write_request_data, body);

  std::string answer;
  try {
    answer = Interruptible(
        http, [path = "/solver/" + solver + "?" + MakeQueryString(query), body = std::move(body),
                          token = x.token, type = x.content_type, fail,
                          no_result = x.no_result_is_empty](HttpClient &client) {
          return client.PostRequest(
              path, body, type, [fail](const std::string &name) { fail(name, -1); },
              [fail, no_result](int status, const std::string &reason, const std::string &text) {
                if (no_result && status == 400 && text == "no result")
                  throw ToshibaSqbm2ClientNoResultError("no result", -1);
                fail(StatusText(status, reason, text), status);
              },
              token, false, false);
        });
  } catch (const ToshibaSqbm2ClientNoResultError &) {
    if (!x.no_result_is_empty) throw;
    return json::Document();
  }

  if (IsSet(x.write_response_data)) utility::WriteFile(*x.write_response_data, answer);
  // The answer ends at its first NUL byte, as a C string would.
  json::Document doc = json::ParseDocument(std::string_view(answer.c_str()));
  if (doc.HasParseError()) fail("Response json parse failed: " + json::ParseErrorText(doc), -1);
  return doc;
}

}  // namespace tessel::client::toshiba

namespace tessel::client::toshiba {

Connection &Connection::operator=(const Connection &other) {
  token_ = other.token_;
  url_ = other.url_;
  proxy_ = other.proxy_;
  write_request_data_ = other.write_request_data_;
  write_response_data_ = other.write_response_data_;
  return *this;
}

std::string Connection::ResolveEndpoint() const {
  return toshiba::ResolveEndpoint(url_, token_, token_length_, token_prefix_);
}

std::string Connection::GetVersion() const { return toshiba::GetVersion(ResolveEndpoint(), proxy_); }

Exchange Connection::MakeExchange(Fail fail) const {
  Exchange x;
  x.endpoint = ResolveEndpoint();
  x.proxy = proxy_;
  x.token = token_;
  x.write_request_data = write_request_data_;
  x.write_response_data = write_response_data_;
  x.fail = fail;
  return x;
}

}  // namespace tessel::client::toshiba

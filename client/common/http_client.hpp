// The HTTP(S) client of every web-service client.
//
// Built per remote operation from the endpoint URL and an optional proxy URL,
// it fixes what every service shares (user agent, time-outs, keep-alive,
// certificate verification, redirects) and offers GET and POST. A request
// that gets no answer is made again, up to four attempts; a 2xx answer gives
// its body; every other outcome goes to the caller's error callbacks, which
// throw the calling client's error.
//
// Redirects are followed (at most 20 per attempt). Credentials (Basic from the
// URL, the bearer token) go only to the endpoint's own scheme, host and port:
// a redirect elsewhere is followed without them.
//
// Stop() may be called from any thread: it ends the request in flight and
// every further attempt ("Request canceled"). It never blocks the caller.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <tuple>

namespace tessel::client {

class HttpClient {
 public:
  // scheme, host, port, path, user, password.
  using UrlParts = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;

  // What one request came to: an answer (status, reason phrase, body), or no
  // answer and the name of the transport error.
  struct Outcome {
    bool answered = false;
    int status = 0;
    std::string reason;
    std::string body;
    int error = 0;  // the HTTP library's error number when no answer came
    std::string error_name;
  };

  // Throws std::invalid_argument "Invalid URL: " + the text for a URL or proxy
  // URL that does not parse (a password in it is not shown), and
  // std::out_of_range "stoi" for a port beyond 32 bits. An empty proxy means none.
  HttpClient(const std::string &url, const std::string &proxy);
  ~HttpClient();
  HttpClient(HttpClient &&) noexcept;
  HttpClient &operator=(HttpClient &&) noexcept;
  HttpClient(const HttpClient &) = delete;
  HttpClient &operator=(const HttpClient &) = delete;

  static UrlParts ParseUrl(const std::string &url);

  // scheme://host:port of the endpoint, and its path (no trailing "/").
  const std::string &base() const;
  const std::string &path() const;

  // GET of path() + `path`. `no_response(name)` is called when no answer came
  // after every attempt, `response(status, reason, body)` for a status outside
  // 200..299; when a callback returns, the result is the empty text.
  template <class NoResponse, class Response>
  std::string GetRequest(const std::string &path, NoResponse &&no_response, Response &&response,
                         const std::string &token, bool accept_gzip) {
    return Finish(Perform("GET", path, nullptr, std::string(), token, false, accept_gzip), no_response, response);
  }

  // POST of `body` (not copied) as `content_type`; with `compress` the body is
  // sent gzip-compressed.
  template <class NoResponse, class Response>
  std::string PostRequest(const std::string &path, const std::string &body, const std::string &content_type,
                          NoResponse &&no_response, Response &&response, const std::string &token, bool compress,
                          bool accept_gzip) {
    return Finish(Perform("POST", path, &body, content_type, token, compress, accept_gzip), no_response, response);
  }

  // Ends the request in flight and every later attempt; thread-safe, never blocks.
  void Stop() const;

  // A callable that stops this client, usable after the client has been moved
  // away (it shares the client's connection state, not the object).
  class StopHandle {
   public:
    void operator()() const noexcept;

   private:
    friend class HttpClient;
    struct State;
    std::shared_ptr<State> state_;
  };
  StopHandle GetStopHandle() const;

  // The reason phrase of a status ("" for codes without one).
  static const char *ReasonPhrase(int status);
  // The name of a transport error of the HTTP library, by its number.
  static const char *ErrorName(int error);

  // Attempts made while no answer comes.
  static constexpr int kAttempts = 4;
  static constexpr int kMaxRedirects = 20;

 private:
  Outcome Perform(const char *method, const std::string &path, const std::string *body,
                  const std::string &content_type, const std::string &token, bool compress, bool accept_gzip);

  template <class NoResponse, class Response>
  static std::string Finish(Outcome outcome, NoResponse &no_response, Response &response) {
    if (!outcome.answered) {
      no_response(static_cast<const std::string &>(outcome.error_name));
      return std::string();
    }
    if (outcome.status >= 200 && outcome.status <= 299) return std::move(outcome.body);
    response(outcome.status, static_cast<const std::string &>(outcome.reason),
             static_cast<const std::string &>(outcome.body));
    return std::string();
  }

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessel::client

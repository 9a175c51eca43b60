// The HTTP(S) client of every web-service client.
//
// Built per remote operation from the endpoint URL and an optional proxy URL,
// it fixes what every service shares (user agent, time-outs, keep-alive,
// certificate verification, redirects) and offers GET, POST (plain or a
// multipart form) and DELETE. A request that got no answer is made again, up
// to four attempts in all, while it could not be sent at all (no connection);
// a GET, which changes nothing on the service, also after a read or write
// error. A POST or DELETE that reached the service is never repeated, since
// the service may have acted on it. A 2xx
// answer gives its body; every other outcome goes to the caller's error
// callbacks, which throw the calling client's error.
//
// Answers are outside input: a body (after decompression) longer than the
// client's answer-size ceiling is not read further, and the request fails
// with a clear error instead of filling the memory; the body's buffer never
// grows past the ceiling (a body whose Content-Length passes it is refused
// before it is read). The header block (the status line, the header lines
// and the blank line after them) is held to kMaxHeaderBytes and
// kMaxHeaderLines, a chunked body's trailer block likewise, and a chunk's
// size line to kMaxHeaderBytes: whatever a service sends, the memory an
// answer takes stays bounded. Interim answers (status 1xx other than 101:
// 100 Continue, 102 Processing, 103 Early Hints, ...) are passed over, any
// number of them, each held to the same limits. A final answer with status
// 1xx (101 Switching Protocols), 204 or 304 has no body and ends at the
// blank line after its head, whatever its framing fields say and whether or
// not the connection stays open (RFC 9112, 6.3): its outcome comes at once,
// and nothing that follows on the connection is read as its body (after a
// 101 the connection is closed). An answer whose body's
// framing is ambiguous or malformed (RFC 9112) fails with
// InvalidFramingText: Content-Length values that disagree or are no number
// (an empty one included), a Transfer-Encoding other than one "chunked"
// (which wins over a Content-Length), a chunk size that is not hex digits
// (chunk extensions after it are passed over); and a chunk holding more
// data than its size with ChunkOverrunText. Trailer fields are passed over.
//
// Through a proxy, an https request goes through a tunnel (CONNECT) that
// the proxy must grant with a 2xx answer; any other answer ends the request
// at once with TunnelRefusedText, before anything else is sent to the proxy.
//
// Requests are checked before anything is sent: a token or a header name
// holding a control character (0x00 to 0x1F, 0x7F), a header value holding
// one other than HTAB, and a request path holding CR, LF or NUL are refused
// with std::invalid_argument, and so is a URL or proxy URL with a control
// character outside its path or CR, LF or NUL anywhere ("Invalid URL: ").
// The path and query of every request go out percent-encoded for each byte
// outside the URL character set (see EncodeRequestTarget), so no control
// character, blank or non-ASCII byte reaches the request line raw.
//
// Redirects are followed (at most 20 per attempt). A location is an http or
// https URL (its scheme in any case, its host a name or a bracketed IPv6
// literal, read by the same rule as the endpoint's URL) or a relative
// reference, resolved against the request it answers; any other location
// (another scheme, a host or port that does not parse) ends the request with
// RedirectRefusedText, before anything is sent there. Credentials (Basic from
// the URL or from SetBasicAuth, the bearer token, and headers marked as
// credentials such as an API key) go only to the endpoint's own scheme, host
// and port: a redirect elsewhere is followed without them. They travel in
// the requests themselves, never in a proxy's CONNECT request, which
// carries the proxy's own credentials only.
//
// Stop() may be called from any thread: it ends the request in flight and
// every further attempt ("Request canceled"). It never blocks the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tessel::client {

// Whether `text` holds CR, LF or NUL.
bool HoldsLineBreakOrNul(std::string_view text);
// Whether `text` holds a control character (0x00 to 0x1F or 0x7F); with
// `tab_allowed`, HTAB does not count.
bool HoldsControlCharacter(std::string_view text, bool tab_allowed = false);
// Refuses a text sent as it is in a header where no control character may
// stand (a token, a user name, a password): std::invalid_argument "<what>
// must not hold control characters".
void CheckRequestText(std::string_view text, const std::string &what);
// Refuses a header value holding a control character other than HTAB, which
// a header's value may hold: std::invalid_argument "<what> must not hold
// control characters other than tab".
void CheckHeaderValue(std::string_view text, const std::string &what);

// `target` (a request's path and query) with every byte outside the URL
// character set written as "%XX" (upper-case hexadecimal): control
// characters, the blank, DEL, the bytes from 0x80 and " < > \ ^ ` { | }, and
// a "%" that starts no "%XX" escape. Letters, digits, "-._~", the reserved
// characters ":/?#[]@!$&'()*+,;=" and the escapes already there stay as they
// are, so a target that needs no encoding goes out unchanged.
std::string EncodeRequestTarget(std::string_view target);

// A setting that is sent as it is in a header (a token, say), checked when it
// is set: CheckRequestText with the setting's name.
struct RequestText {
  const char *name;
  void operator()(const std::string &value) const { CheckRequestText(value, name); }
};

// One request header. A credential (an API key, say) is sent only to the
// endpoint's own origin, never after a redirect elsewhere.
struct HttpHeader {
  std::string name;
  std::string value;
  bool credential = false;
};
using HttpHeaders = std::vector<HttpHeader>;

// One part of a multipart/form-data body. An empty file name or content type
// is left out of the part's headers.
struct FormPart {
  std::string name;
  std::string content;
  std::string filename;
  std::string content_type;
};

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
    bool final = false;  // no further attempt (the answer was refused while read)
  };

  // Throws std::invalid_argument "Invalid URL: " + the text for a URL or proxy
  // URL that does not parse (a password in it is not shown), a port beyond
  // 65535 included. An empty proxy means none.
  //
  // A URL is [scheme "://"] [user ":" password "@"] host [":" port] [path]:
  // the scheme "http" (the default) or "https" in any case, given back in
  // lower case; a host name of URL characters, or an IPv6 literal in
  // brackets (given back without them); a port of digits up to 65535; a
  // path that starts with "/", holds no ":", "?" or "#" and does not end in
  // "/" (one trailing "/" of the URL is dropped).
  HttpClient(const std::string &url, const std::string &proxy);
  ~HttpClient();
  HttpClient(HttpClient &&) noexcept;
  HttpClient &operator=(HttpClient &&) noexcept;
  HttpClient(const HttpClient &) = delete;
  HttpClient &operator=(const HttpClient &) = delete;

  static UrlParts ParseUrl(const std::string &url);

  // Where a redirect to `location` from the absolute http(s) URL `from` (a
  // path and query after its host and port, say "http://h:80/a/b?q") leads,
  // as "scheme://host:port" and the path and query (an IPv6 host in
  // brackets); nothing when the location is refused (see above).
  static std::optional<std::string> ResolveRedirect(const std::string &from, const std::string &location);
  // The message of a refused location, which it names.
  static std::string RedirectRefusedText(const std::string &location);

  // scheme://host:port of the endpoint, and its path (no trailing "/").
  const std::string &base() const;
  const std::string &path() const;

  // One request: the method, path()-relative path, headers, body and switches.
  struct Request {
    const char *method = "GET";  // "GET", "POST" or "DELETE"
    std::string path;
    HttpHeaders headers;
    const std::string *body = nullptr;  // not copied; must outlive the call
    std::string content_type;
    std::string token;         // the bearer token, when not empty (kept for later requests)
    bool compress = false;     // send the body gzip-compressed
    bool accept_gzip = false;  // ask for, and decompress, a gzip answer
  };

  // Sends `request`. `no_response(name)` is called when no answer came (every
  // attempt failed, the answer was cut off or passed a limit of its size or
  // its header block), `response(status, reason, body)` for a status outside
  // 200..299; when a callback returns, the result is the empty text. A
  // request text that may not go out (see above) throws
  // std::invalid_argument before anything is sent.
  template <class NoResponse, class Response>
  std::string Send(const Request &request, NoResponse &&no_response, Response &&response) {
    return Finish(Perform(request), no_response, response);
  }

  // GET of path() + `path`, with the bearer token when `token` is not empty.
  template <class NoResponse, class Response>
  std::string GetRequest(const std::string &path, NoResponse &&no_response, Response &&response,
                         const std::string &token, bool accept_gzip) {
    return Send(Request{"GET", path, {}, nullptr, {}, token, false, accept_gzip}, no_response, response);
  }

  // POST of `body` (not copied) as `content_type`; with `compress` the body is
  // sent gzip-compressed.
  template <class NoResponse, class Response>
  std::string PostRequest(const std::string &path, const std::string &body, const std::string &content_type,
                          NoResponse &&no_response, Response &&response, const std::string &token, bool compress,
                          bool accept_gzip) {
    return Send(Request{"POST", path, {}, &body, content_type, token, compress, accept_gzip}, no_response,
                response);
  }

  // The same with the caller's headers (taken by value) and no bearer token.
  template <class NoResponse, class Response>
  std::string GetRequest(const std::string &path, HttpHeaders headers, NoResponse &&no_response,
                         Response &&response, bool accept_gzip) {
    return Send(Request{"GET", path, std::move(headers), nullptr, {}, {}, false, accept_gzip}, no_response,
                response);
  }
  template <class NoResponse, class Response>
  std::string DeleteRequest(const std::string &path, HttpHeaders headers, NoResponse &&no_response,
                            Response &&response, bool accept_gzip) {
    return Send(Request{"DELETE", path, std::move(headers), nullptr, {}, {}, false, accept_gzip}, no_response,
                response);
  }
  template <class NoResponse, class Response>
  std::string PostRequest(const std::string &path, const std::string &body, const std::string &content_type,
                          HttpHeaders headers, NoResponse &&no_response, Response &&response, bool compress,
                          bool accept_gzip) {
    return Send(Request{"POST", path, std::move(headers), &body, content_type, {}, compress, accept_gzip},
                no_response, response);
  }

  // POST of a multipart/form-data body made of `parts`, in order.
  template <class NoResponse, class Response>
  std::string PostMultipart(const std::string &path, const std::vector<FormPart> &parts, HttpHeaders headers,
                            NoResponse &&no_response, Response &&response) {
    const auto [body, content_type] = MultipartBody(parts);
    return Send(Request{"POST", path, std::move(headers), &body, content_type, {}, false, false}, no_response,
                response);
  }

  // The multipart/form-data body of `parts` and its content type (with a
  // fresh random boundary that no part contains).
  static std::pair<std::string, std::string> MultipartBody(const std::vector<FormPart> &parts);

  // HTTP Basic authentication for the endpoint's own origin, for every later
  // request of this client (in place of credentials given in the URL). Empty
  // user or password: none. A user or password holding a control character
  // is refused (CheckRequestText).
  void SetBasicAuth(const std::string &user, const std::string &password);

  // The largest answer body read, in bytes (after decompression); a longer
  // answer fails with AnswerTooLargeText(). 0: no ceiling.
  void SetMaxAnswerBytes(std::size_t bytes);
  std::size_t MaxAnswerBytes() const;
  static constexpr std::size_t kDefaultMaxAnswerBytes = std::size_t{1} << 30;  // 1 GiB
  static std::string AnswerTooLargeText(std::size_t bytes);

  // The limits of an answer's header block, the status line and the blank
  // line that ends the block included, near what common servers accept of a
  // request's; a single header line may take all of it. Past either the
  // request fails with HeaderTooLargeText(limit, "bytes" or "lines"), a
  // chunked body's trailer block (held to the same limits) with
  // TrailerTooLargeText, and a chunk's size line longer than kMaxHeaderBytes
  // with LineTooLongText. None is sent again.
  static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
  static constexpr std::size_t kMaxHeaderLines = 256;
  static std::string HeaderTooLargeText(std::size_t limit, const char *unit);
  static std::string TrailerTooLargeText(std::size_t limit, const char *unit);
  static std::string LineTooLongText(std::size_t bytes);
  // The message of an answer refused for its framing `field` (a header, or
  // "chunk size" for a chunk's size line), whose values it shows (quoted,
  // cut after 64 bytes). Not sent again.
  static std::string InvalidFramingText(const std::string &field, const std::string &values);
  // The message of a chunk whose data does not end after `size` bytes.
  static std::string ChunkOverrunText(uint64_t size);
  // The message of a proxy's refusal of a tunnel: its status and reason
  // phrase as it sent them ("503 Service Unavailable"). Not sent again.
  static std::string TunnelRefusedText(const std::string &status);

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

  // Attempts made for a request that gets no answer (see above).
  static constexpr int kAttempts = 4;
  static constexpr int kMaxRedirects = 20;

 private:
  Outcome Perform(const Request &request);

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

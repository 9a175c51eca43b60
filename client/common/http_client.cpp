#include "client/common/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include <httplib.h>
#include <openssl/evp.h>
#include <zlib.h>

#include "client/common/errors.hpp"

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
  throw std::invalid_argument("Invalid URL: " + ShownText(WithoutPassword(url)));
}

int DefaultPort(const std::string &scheme) { return scheme == "https" ? 443 : 80; }

// One origin a request goes to. An IPv6 host is held without its brackets,
// as the library takes it.
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  bool operator==(const Origin &) const = default;
  // The host as a URL or a Host header writes it.
  std::string UrlHost() const { return host.find(':') == std::string::npos ? host : "[" + host + "]"; }
  std::string Base() const { return scheme + "://" + UrlHost() + ":" + std::to_string(port); }
  // The Host header: the port only when it is not the scheme's own.
  std::string HostHeader() const {
    return port == DefaultPort(scheme) ? UrlHost() : UrlHost() + ":" + std::to_string(port);
  }
};

// Where one request goes: its origin, and its path with the query.
struct Target {
  Origin origin;
  std::string path;
};

// ---- URLs -------------------------------------------------------------------
//
// The endpoint's URL, the proxy's and a redirect's location are read by one
// rule for the scheme, the host and the port; a location's path and query
// are those of a URI reference (RFC 3986), resolved against the request it
// answers.

bool IsAlpha(unsigned char c) { return (c | 0x20u) >= 'a' && (c | 0x20u) <= 'z'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(unsigned char c) { return IsDigit(c) || ((c | 0x20u) >= 'a' && (c | 0x20u) <= 'f'); }
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsOneOf(unsigned char c, const char *set) { return c != 0 && std::strchr(set, c) != nullptr; }

// The bytes a URL holds as they are ("%" aside): letters, digits, the
// unreserved marks and the reserved characters.
bool IsUrlCharacter(unsigned char c) {
  return IsAlpha(c) || IsDigit(c) || IsOneOf(c, "-._~:/?#[]@!$&'()*+,;=");
}

// The length of the scheme that starts `text` (a letter, then letters,
// digits, "+", "-" or ".") when a ":" follows it, else 0.
std::size_t SchemeLength(std::string_view text) {
  if (text.empty() || !IsAlpha(text[0])) return 0;
  std::size_t n = 1;
  while (n < text.size() && (IsAlpha(text[n]) || IsDigit(text[n]) || IsOneOf(text[n], "+-."))) ++n;
  return n < text.size() && text[n] == ':' ? n : 0;
}

// `scheme` in lower case when it is "http" or "https" in any case, else "".
std::string HttpScheme(std::string_view scheme) {
  std::string lower(scheme);
  for (char &c : lower) c = static_cast<char>(c | (IsAlpha(c) ? 0x20 : 0));
  return lower == "http" || lower == "https" ? lower : std::string();
}

// The decimal number of `digits` (leading zeros allowed), at most `max`;
// nothing when it holds anything but digits or is empty or larger.
std::optional<uint64_t> DecimalUpTo(std::string_view digits, uint64_t max) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (value > (max - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// The number of a port written as `digits` (one or more, leading zeros
// allowed), or nothing when it is no port number (beyond 65535, however
// many digits it takes).
std::optional<int> PortNumber(std::string_view digits) {
  const std::optional<uint64_t> value = DecimalUpTo(digits, 65535);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

// Reads `text` as host [":" port]: a name of URL characters other than
// ":/?#[]" or an IPv6 literal in brackets (kept without them), and a port
// number (kept as written; empty when there is none).
bool ReadHostPort(std::string_view text, std::string &host, std::string &port) {
  std::size_t end;
  if (!text.empty() && text[0] == '[') {
    end = text.find(']');
    if (end == std::string_view::npos) return false;
    host = std::string(text.substr(1, end - 1));
    in6_addr address;
    if (inet_pton(AF_INET6, host.c_str(), &address) != 1) return false;
    ++end;
  } else {
    end = std::min(text.find(':'), text.size());
    host = std::string(text.substr(0, end));
    if (host.empty()) return false;
    for (const char c : host)
      if (!IsUrlCharacter(c) || IsOneOf(c, "/?#[]")) return false;
  }
  port.clear();
  if (end == text.size()) return true;
  if (text[end] != ':' || end + 1 == text.size()) return false;
  port = std::string(text.substr(end + 1));
  return PortNumber(port).has_value();
}

// `path` without its dot segments ("." and ".." steps; RFC 3986, 5.2.4).
std::string RemoveDotSegments(std::string_view path) {
  std::string out;
  const auto drop_last_segment = [&out] { out.erase(std::min(out.rfind('/'), out.size())); };
  while (!path.empty()) {
    if (path.substr(0, 3) == "../") {
      path.remove_prefix(3);
    } else if (path.substr(0, 2) == "./") {
      path.remove_prefix(2);
    } else if (path.substr(0, 3) == "/./") {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.substr(0, 4) == "/../") {
      path.remove_prefix(3);
      drop_last_segment();
    } else if (path == "/..") {
      path = "/";
      drop_last_segment();
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      const std::size_t next = std::min(path.find('/', 1), path.size());
      out.append(path.substr(0, next));
      path.remove_prefix(next);
    }
  }
  return out;
}

// The target a redirect to `location` leads to from `base` (RFC 3986, 5.2:
// an http or https URL, or a relative reference), or nothing when the
// location is neither. The fragment is dropped; user information in a
// location is never used, since credentials do not follow a redirect.
std::optional<Target> ResolveLocation(std::string_view location, const Target &base) {
  if (HoldsLineBreakOrNul(location)) return std::nullopt;
  location = location.substr(0, location.find('#'));
  Target next{base.origin, {}};
  if (const std::size_t n = SchemeLength(location); n > 0) {
    next.origin.scheme = HttpScheme(location.substr(0, n));
    if (next.origin.scheme.empty()) return std::nullopt;
    location.remove_prefix(n + 1);
    // A scheme without a host is a relative reference only in the base's
    // own scheme (the reading RFC 3986 allows for older locations).
    if (location.substr(0, 2) != "//" && next.origin.scheme != base.origin.scheme) return std::nullopt;
  }
  const std::size_t q = location.find('?');
  std::string_view query = q == std::string_view::npos ? std::string_view() : location.substr(q);
  std::string_view path = location.substr(0, q);
  if (path.substr(0, 2) == "//") {
    path.remove_prefix(2);
    const std::size_t end = std::min(path.find('/'), path.size());
    std::string_view authority = path.substr(0, end);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string port;
    if (!ReadHostPort(authority, next.origin.host, port)) return std::nullopt;
    next.origin.port = port.empty() ? DefaultPort(next.origin.scheme) : *PortNumber(port);
    path.remove_prefix(end);
    next.path = path.empty() ? std::string("/") : RemoveDotSegments(path);
  } else {
    const std::size_t base_query = base.path.find('?');
    const std::string_view base_path = std::string_view(base.path).substr(0, base_query);
    if (path.empty()) {
      next.path = std::string(base_path);
      if (q == std::string_view::npos && base_query != std::string::npos)
        query = std::string_view(base.path).substr(base_query);
    } else if (path[0] == '/') {
      next.path = RemoveDotSegments(path);
    } else {
      // Merged with the base's directory.
      const std::size_t slash = base_path.rfind('/');
      const std::string_view directory = slash == std::string_view::npos ? "/" : base_path.substr(0, slash + 1);
      next.path = RemoveDotSegments(std::string(directory) + std::string(path));
    }
  }
  next.path.append(query);
  return next;
}

void SetSocketOptions(socket_t sock) {
  if (sock == -1) return;
  int on = 1;
  int seconds = 60;
  // Failures are ignored: keep-alive is a courtesy to long waits.
  setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
  setsockopt(sock, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof(seconds));
  setsockopt(sock, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof(seconds));
}

// Whether a request that got no answer for transport error `e` is sent
// again. A request that certainly never reached the service (no connection
// was made) always is. A GET is idempotent, so it is sent again also after a
// read or write error or an answer cut off; a POST or DELETE that may have
// been delivered never is, since the service may already be acting on it.
// Errors that another attempt cannot cure (too many redirects, certificates,
// multipart boundaries, compression) and a cancelled request end at once.
bool SendAgain(const char *method, httplib::Error e) {
  switch (e) {
    case httplib::Error::Connection:
    case httplib::Error::BindIPAddress:
    case httplib::Error::SSLConnection:
    case httplib::Error::ConnectionTimeout:
      return true;
    case httplib::Error::ExceedRedirectCount:
    case httplib::Error::Canceled:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
    case httplib::Error::UnsupportedMultipartBoundaryChars:
    case httplib::Error::Compression:
      return false;
    default:
      return std::string_view(method) == "GET";
  }
}

// `text` gzip-compressed (a gzip header and trailer around deflate data).
std::string Gzip(const std::string &text) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("Compression error");
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(text.size())) + 32);
  std::size_t in_done = 0;
  int rc = Z_OK;
  do {
    const std::size_t chunk = std::min<std::size_t>(text.size() - in_done, 1u << 30);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data() + in_done));
    zs.avail_in = static_cast<uInt>(chunk);
    in_done += chunk;
    const int flush = in_done == text.size() ? Z_FINISH : Z_NO_FLUSH;
    do {
      if (zs.total_out == out.size()) out.resize(out.size() * 2);
      zs.next_out = reinterpret_cast<Bytef *>(out.data() + zs.total_out);
      zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - zs.total_out, 1u << 30));
      rc = deflate(&zs, flush);
    } while (rc == Z_OK && (zs.avail_in > 0 || flush == Z_FINISH));
  } while (rc == Z_OK || (rc == Z_BUF_ERROR && in_done < text.size()));
  const std::size_t produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("Compression error");
  out.resize(produced);
  return out;
}

// `text` in base64 (RFC 4648), as Basic authentication sends it.
std::string Base64(const std::string &text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// ---- the head of an answer ----------------------------------------------------
//
// The library's own reading of an answer is not this client's: it reads the
// status line and the header lines without a bound of the head as a whole,
// yet ends the answer at a header line past 8 KiB; it takes header values
// percent-decoded and drops a field with an empty value; it passes over a
// "100 Continue" only, so that another interim answer (102 Processing, 103
// Early Hints) would be taken for the final one; and its chunk reader takes
// a size written "0x..." as hexadecimal, drops the data a chunk holds past
// its size and refuses trailer fields. Every answer is therefore read
// through GuardedStream, which reads it before the library sees a byte of
// it:
// - the head, block by block (a status line, its header lines and the blank
//   line), each held to HttpClient::kMaxHeaderBytes and kMaxHeaderLines,
//   every interim block (a status 1xx other than 101) dropped;
// - the final head's status line and fields, and the body's framing from
//   them (see FramingFault);
// - a chunked body's framing, strictly (RFC 9112, 7.1): a size line of hex
//   digits and chunk extensions, held to kMaxHeaderBytes; the data, which
//   must end where its size says; the trailer fields, passed over and held
//   to the head's limits.
// The library is handed a head of this client's making instead of the one
// that arrived: the status line without its reason phrase and only the
// fields the library acts on (the framing and the content coding), each a
// short line, and a chunked body as chunks of this client's making around
// the data as it arrives. So the library never meets a line it would read
// otherwise, and whatever a service sends, the memory an answer takes stays
// bounded; the body itself has its own ceiling (max_answer_bytes).

// "The answer's <block> block exceeds the limit of <limit> <unit>".
std::string BlockTooLargeText(const char *block, std::size_t limit, const char *unit) {
  return std::string("The answer's ") + block + " block exceeds the limit of " + std::to_string(limit) + " " + unit;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((IsAlpha(a[i]) ? a[i] | 0x20 : a[i]) != (IsAlpha(b[i]) ? b[i] | 0x20 : b[i])) return false;
  return true;
}

// Whether `line` (a status line with its line end) opens an interim answer:
// "HTTP/1.x 1yz", any 1yz but 101 (a protocol switch, which no request here
// asks for, stays the final answer and fails as one).
bool IsInterimStatusLine(std::string_view line) {
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || !IsDigit(line[7]) || line[8] != ' ') return false;
  const std::string_view code = line.substr(9, 3);
  if (code[0] != '1' || !IsDigit(code[1]) || !IsDigit(code[2]) || code == "101") return false;
  return line.size() == 12 || line[12] == ' ' || line[12] == '\r' || line[12] == '\n';
}

// The final head of an answer, as read from its block.
struct AnswerHead {
  std::string status_line;  // without its line end
  std::string version;      // "HTTP/1.0" or "HTTP/1.1"; empty when the status line is none
  int status = 0;
  std::vector<std::pair<std::string, std::string>> fields;  // in order; values without surrounding blanks

  const std::string *First(std::string_view name) const {
    for (const auto &[n, v] : fields)
      if (EqualsIgnoringCase(n, name)) return &v;
    return nullptr;
  }
  std::size_t Count(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(fields.begin(), fields.end(), [&](const auto &f) { return EqualsIgnoringCase(f.first, name); }));
  }
  // The values of every field `name`, joined by ", " (one list, as RFC 9110
  // reads repeated fields).
  std::string Joined(std::string_view name) const {
    std::string joined;
    for (const auto &[n, v] : fields)
      if (EqualsIgnoringCase(n, name)) joined += (joined.empty() ? "" : ", ") + v;
    return joined;
  }
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The head in `block` (its status line, its field lines and the blank line,
// as they arrived). A status line is "HTTP/1.0" or "HTTP/1.1", a blank, three
// digits, and a blank and a reason phrase or nothing; a field line is a
// name, ":" and a value. A line that does not end in CR LF or holds no ":"
// is no field, as the library never took it for one either.
AnswerHead ParseHead(std::string_view block) {
  AnswerHead head;
  std::size_t end = block.find('\n');
  std::string_view line = block.substr(0, end);
  const bool crlf = !line.empty() && line.back() == '\r';
  if (crlf) line.remove_suffix(1);
  head.status_line = std::string(line);
  if (crlf && (line.substr(0, 8) == "HTTP/1.0" || line.substr(0, 8) == "HTTP/1.1") && line.size() >= 12 &&
      line[8] == ' ' && IsDigit(line[9]) && IsDigit(line[10]) && IsDigit(line[11]) &&
      (line.size() == 12 || line[12] == ' ') && line.find('\r') == std::string_view::npos) {
    head.version = std::string(line.substr(0, 8));
    head.status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  }
  for (std::size_t start = end + 1; start < block.size(); start = end + 1) {
    end = block.find('\n', start);
    if (end == std::string_view::npos) break;
    if (end == start || block[end - 1] != '\r') continue;
    const std::string_view field = block.substr(start, end - 1 - start);
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    head.fields.emplace_back(std::string(field.substr(0, colon)), std::string(TrimBlanks(field.substr(colon + 1))));
  }
  return head;
}

// How the body of an answer is framed.
struct BodyFraming {
  // kToEnd: up to the connection's end; kNone: no body at all (the answer
  // ends at its blank line).
  enum Kind { kToEnd, kLength, kChunked, kNone } kind = kToEnd;
  uint64_t length = 0;  // for kLength
};

// Whether an answer of `status` ends at the blank line after its head,
// whatever its fields say and whatever the connection does afterwards (RFC
// 9112, 6.3): a 1xx that is the final answer (101 Switching Protocols, after
// which the connection no longer speaks HTTP), 204 No Content and 304 Not
// Modified. Their Content-Length and Transfer-Encoding describe another
// answer (a 304's, the representation it stands for), so they are not read.
bool HasNoBody(int status) { return (status >= 100 && status <= 199) || status == 204 || status == 304; }

// Why `head`'s body cannot be framed as the protocol frames it (RFC 9112,
// 6.1 and 6.3), or nothing; `framing` is then its framing: chunked when the
// Transfer-Encoding is "chunked" (whatever Content-Length says), else by
// the Content-Length, else up to the connection's end. An answer that two
// readers could frame apart is refused: a transfer coding other than one
// "chunked", one in an HTTP/1.0 answer, and Content-Length values that are
// not one number (two fields or a list that disagree, an empty value, or
// anything but digits), the classic ground of a response split.
std::optional<std::string> FramingFault(const AnswerHead &head, BodyFraming &framing) {
  framing = BodyFraming{};
  if (const std::string *te = head.First("Transfer-Encoding")) {
    if (head.Count("Transfer-Encoding") != 1 || !EqualsIgnoringCase(*te, "chunked") || head.version == "HTTP/1.0")
      return HttpClient::InvalidFramingText("Transfer-Encoding", head.Joined("Transfer-Encoding"));
    framing.kind = BodyFraming::kChunked;
    return std::nullopt;
  }
  if (head.First("Content-Length") == nullptr) return std::nullopt;
  const std::string lengths = head.Joined("Content-Length");
  std::optional<uint64_t> first;
  std::string_view rest(lengths);
  for (;;) {
    const std::size_t comma = std::min(rest.find(','), rest.size());
    // A number beyond 64 bits is no length the answer can have.
    const std::optional<uint64_t> value = DecimalUpTo(TrimBlanks(rest.substr(0, comma)), UINT64_MAX);
    if (!value || (first && *first != *value)) return HttpClient::InvalidFramingText("Content-Length", lengths);
    first = value;
    if (comma == rest.size()) break;
    rest.remove_prefix(comma + 1);
  }
  framing.kind = BodyFraming::kLength;
  framing.length = *first;
  return std::nullopt;
}

// The head the library is handed for `head` framed as `framing`: the status
// line without its reason phrase (which nothing reads), the framing, and
// the first content coding (the one the library decodes by; no coding it
// knows is longer than a short line, so a longer value is left out). An
// answer without a body goes to the library as one of length 0 without a
// coding, so that the library reads nothing after its head; after a final
// 1xx the connection is closed besides, since what follows on it is no
// longer HTTP.
std::string LibraryHead(const AnswerHead &head, const BodyFraming &framing) {
  std::string out = head.status_line.substr(0, 12) + "\r\n";
  if (framing.kind == BodyFraming::kNone)
    return out + "Content-Length: 0\r\n" + (head.status < 200 ? "Connection: close\r\n" : "") + "\r\n";
  if (framing.kind == BodyFraming::kChunked) out += "Transfer-Encoding: chunked\r\n";
  if (framing.kind == BodyFraming::kLength) out += "Content-Length: " + std::to_string(framing.length) + "\r\n";
  if (const std::string *coding = head.First("Content-Encoding"); coding != nullptr && !coding->empty() &&
                                                                    coding->size() <= 256)
    out += "Content-Encoding: " + *coding + "\r\n";
  return out + "\r\n";
}

int HexValue(char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// A character of a token (RFC 9110, 5.6.2).
bool IsTokenCharacter(unsigned char c) { return IsAlpha(c) || IsDigit(c) || IsOneOf(c, "!#$%&'*+-.^_`|~"); }

// Whether `text` is a list of chunk extensions (RFC 9112, 7.1.1), each
// [blanks] ";" [blanks] name [[blanks] "=" [blanks] value], the name a
// token and the value a token or a quoted string; the empty list included.
bool AreChunkExtensions(std::string_view text) {
  std::size_t i = 0;
  const auto blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  const auto token = [&] {
    const std::size_t start = i;
    while (i < text.size() && IsTokenCharacter(text[i])) ++i;
    return i > start;
  };
  // After the opening quote: text (HTAB, SP, visible characters but '"' and
  // '\', bytes from 0x80) and quoted pairs, up to the closing quote.
  const auto quoted = [&] {
    for (++i; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '"') {
        ++i;
        return true;
      }
      if (c == '\\') {
        if (++i == text.size()) return false;
        const auto d = static_cast<unsigned char>(text[i]);
        if (IsControl(d) && d != '\t') return false;
      } else if (IsControl(c) && c != '\t') {
        return false;
      }
    }
    return false;
  };
  while (i < text.size()) {
    blanks();
    if (i == text.size() || text[i] != ';') return false;
    ++i;
    blanks();
    if (!token()) return false;
    const std::size_t after_name = i;
    blanks();
    if (i < text.size() && text[i] == '=') {
      ++i;
      blanks();
      if (!(i < text.size() && text[i] == '"' ? quoted() : token())) return false;
    } else {
      i = after_name;
    }
  }
  return true;
}

// The size of a chunk from its size line `line` (without its CR LF): hex
// digits, which must fit 64 bits, then chunk extensions (passed over);
// nothing for any other line ("0x10", "+10", " 10", "10 ", "").
std::optional<uint64_t> ChunkSize(std::string_view line) {
  uint64_t size = 0;
  std::size_t i = 0;
  for (; i < line.size() && IsHexDigit(line[i]); ++i) {
    if (size > (UINT64_MAX >> 4)) return std::nullopt;
    size = size << 4 | static_cast<uint64_t>(HexValue(line[i]));
  }
  if (i == 0 || !AreChunkExtensions(line.substr(i))) return std::nullopt;
  return size;
}

// What one exchange has read of its answer, what it hands the library next,
// and the limit or rule the answer broke (empty while it has broken none).
struct AnswerGuard {
  bool head_done = false;       // the final head has been read from the connection
  std::string block;            // the block being read, as it arrived
  std::size_t block_lines = 0;  // its lines so far
  AnswerHead head;              // the final head, once read
  BodyFraming framing;
  std::string served;           // bytes to hand the library before more of the connection
  std::size_t served_at = 0;
  // A chunked body: the data of the current chunk not yet read, the part of
  // it the library is reading now as a chunk of this client's making, the
  // chunk's size, and whether its data has started (its CR LF is due).
  uint64_t chunk_left = 0, piece_left = 0, chunk_size = 0;
  bool chunk_open = false;
  bool body_done = false;
  std::string refused;

  // The largest chunk handed to the library: a chunk of the service's that
  // is larger goes to it in parts.
  static constexpr uint64_t kPiece = uint64_t{1} << 20;

  // Reads one block from `inner` one byte at a time (nothing after its blank
  // line is taken) into `block`, held to the head's limits (`what` names the
  // block in the message). The result of the read that ended it: 1 when the
  // block is complete, else what the connection gave (0 at its end, -1 on an
  // error) or -1 past a limit.
  ssize_t ReadBlock(httplib::Stream &inner, const char *what) {
    for (;;) {
      const std::size_t line_start = block.size();
      const ssize_t n = ReadLine(inner, block);
      if (n == kPastLimit) {
        refused = BlockTooLargeText(what, HttpClient::kMaxHeaderBytes, "bytes");
        return -1;
      }
      if (n <= 0) return n;
      if (++block_lines > HttpClient::kMaxHeaderLines) {
        refused = BlockTooLargeText(what, HttpClient::kMaxHeaderLines, "lines");
        return -1;
      }
      // The block ends at a line of CR LF alone, where the library ends it.
      if (block.size() - line_start == 2 && block[line_start] == '\r') return 1;
    }
  }

  // Reads the block of the final head from `inner`, dropping interim
  // blocks; as ReadBlock.
  ssize_t ReadFinalBlock(httplib::Stream &inner) {
    for (;;) {
      const ssize_t n = ReadBlock(inner, "header");
      if (n <= 0 || !IsInterimStatusLine(block)) return n;
      block.clear();
      block_lines = 0;
    }
  }

  // Reads the final head from `inner` and prepares what the library is
  // handed: 1 when it is ready, else as ReadBlock; -1 when the framing is
  // refused.
  ssize_t ReadHead(httplib::Stream &inner) {
    if (const ssize_t n = ReadFinalBlock(inner); n <= 0) return n;
    head_done = true;
    head = ParseHead(block);
    block.clear();
    if (head.version.empty()) {
      // No status line: the library fails on the line it is handed.
      served = "\r\n";
      return 1;
    }
    if (HasNoBody(head.status)) {
      framing = BodyFraming{BodyFraming::kNone, 0};
    } else if (std::optional<std::string> fault = FramingFault(head, framing)) {
      refused = std::move(*fault);
      return -1;
    }
    served = LibraryHead(head, framing);
    return 1;
  }

  // Hands the library the next bytes of a chunked body.
  ssize_t ReadChunked(httplib::Stream &inner, char *ptr, std::size_t size) {
    for (;;) {
      if (served_at < served.size()) return Serve(ptr, size);
      if (body_done) return 0;
      if (piece_left > 0) {
        const ssize_t n = inner.read(ptr, static_cast<std::size_t>(std::min<uint64_t>(size, piece_left)));
        if (n <= 0) return n;
        piece_left -= static_cast<uint64_t>(n);
        chunk_left -= static_cast<uint64_t>(n);
        if (piece_left == 0) Queue("\r\n");
        return n;
      }
      if (chunk_left == 0) {
        if (chunk_open) {
          if (const ssize_t n = ReadChunkEnd(inner); n <= 0) return n;
        }
        if (const ssize_t n = ReadSizeLine(inner); n <= 0) return n;
        if (chunk_size == 0) {
          // The last chunk, then the trailer fields up to a blank line.
          block_lines = 0;
          const ssize_t n = ReadBlock(inner, "trailer");
          block.clear();
          if (n <= 0) return n;
          Queue("0\r\n\r\n");
          body_done = true;
          continue;
        }
        chunk_left = chunk_size;
        chunk_open = true;
      }
      piece_left = std::min(chunk_left, kPiece);
      char line[24];
      std::snprintf(line, sizeof line, "%llx\r\n", static_cast<unsigned long long>(piece_left));
      Queue(line);
    }
  }

  // Hands the library the next of the bytes prepared for it.
  ssize_t Serve(char *ptr, std::size_t size) {
    const std::size_t n = std::min(size, served.size() - served_at);
    std::memcpy(ptr, served.data() + served_at, n);
    served_at += n;
    return static_cast<ssize_t>(n);
  }

 private:
  static constexpr ssize_t kPastLimit = -2;

  // Appends one line from `inner` to `text`, one byte at a time up to its
  // line feed (nothing after it is taken), `text` held to kMaxHeaderBytes
  // as a whole: 1 at the line's end, else what the connection gave (0 at
  // its end, -1 on an error), or kPastLimit.
  static ssize_t ReadLine(httplib::Stream &inner, std::string &text) {
    for (;;) {
      char c;
      const ssize_t n = inner.read(&c, 1);
      if (n <= 0) return n;
      text += c;
      if (text.size() > HttpClient::kMaxHeaderBytes) return kPastLimit;
      if (c == '\n') return 1;
    }
  }

  void Queue(std::string text) {
    served = std::move(text);
    served_at = 0;
  }

  // The CR LF after a chunk's data; anything else means the chunk held more
  // than its size.
  ssize_t ReadChunkEnd(httplib::Stream &inner) {
    for (const char expected : {'\r', '\n'}) {
      char c;
      const ssize_t n = inner.read(&c, 1);
      if (n <= 0) return n;
      if (c != expected) {
        refused = HttpClient::ChunkOverrunText(chunk_size);
        return -1;
      }
    }
    chunk_open = false;
    return 1;
  }

  // A chunk's size line, held to kMaxHeaderBytes: its size in chunk_size.
  ssize_t ReadSizeLine(httplib::Stream &inner) {
    std::string line;
    const ssize_t n = ReadLine(inner, line);
    if (n == kPastLimit) {
      refused = HttpClient::LineTooLongText(HttpClient::kMaxHeaderBytes);
      return -1;
    }
    if (n <= 0) return n;
    const bool crlf = line.size() >= 2 && line.end()[-2] == '\r';
    line.resize(line.size() - (crlf ? 2 : 1));
    const std::optional<uint64_t> size = crlf ? ChunkSize(line) : std::nullopt;
    if (!size) {
      refused = HttpClient::InvalidFramingText("chunk size", line);
      return -1;
    }
    chunk_size = *size;
    return 1;
  }
};

// The library's stream of a connection, with the answer read by `guard`
// first. A read that would pass a limit or break the framing fails (-1),
// which ends the exchange.
class GuardedStream final : public httplib::Stream {
 public:
  GuardedStream(httplib::Stream &inner, AnswerGuard &guard) : inner_(inner), guard_(guard) {}

  bool is_readable() const override {
    return (guard_.head_done && guard_.served_at < guard_.served.size()) || inner_.is_readable();
  }
  bool is_writable() const override { return inner_.is_writable(); }
  ssize_t read(char *ptr, size_t size) override {
    if (!guard_.refused.empty()) return -1;
    if (!guard_.head_done) {
      const ssize_t n = guard_.ReadHead(inner_);
      if (n <= 0) return n;
    }
    if (guard_.framing.kind == BodyFraming::kChunked) return guard_.ReadChunked(inner_, ptr, size);
    if (guard_.served_at < guard_.served.size()) return guard_.Serve(ptr, size);
    // An answer without a body has nothing more to read.
    if (guard_.framing.kind == BodyFraming::kNone) return 0;
    return inner_.read(ptr, size);
  }
  ssize_t write(const char *ptr, size_t size) override { return inner_.write(ptr, size); }
  void get_remote_ip_and_port(std::string &ip, int &port) const override { inner_.get_remote_ip_and_port(ip, port); }
  void get_local_ip_and_port(std::string &ip, int &port) const override { inner_.get_local_ip_and_port(ip, port); }
  socket_t socket() const override { return inner_.socket(); }

 private:
  httplib::Stream &inner_;
  AnswerGuard &guard_;
};

// ---- the body of an answer ----------------------------------------------------

// The body of one answer as it is read, held to `limit` bytes (0: none).
// Its buffer never grows past the limit: a body of known length gets
// exactly that much, checked against the limit before a byte is read; one
// of unknown length (chunked, up to the connection's end, or decoded) gets
// the limit's worth of address space at once, which the system backs only
// as the body arrives, or, when even that cannot be had, grows in steps
// that stop at the limit. So an answer without end meets the limit's error
// before the memory runs out (growing by doubling would hold half the limit
// and ask for more than the limit at once before the limit is checked).
struct AnswerBody {
  explicit AnswerBody(std::size_t limit) : limit(limit) {}

  std::size_t limit;
  std::string text;
  bool too_large = false;
  bool out_of_memory = false;  // the memory for the body could not be had

  // Prepares for a body of `length` bytes (nothing: unknown); false ends the
  // exchange before the body is read.
  bool Begin(std::optional<uint64_t> length) {
    if (length) {
      if (limit != 0 && *length > limit) {
        too_large = true;
        return false;
      }
      return Reserve(static_cast<std::size_t>(std::min<uint64_t>(*length, text.max_size())));
    }
    if (limit != 0) {
      try {
        text.reserve(limit);
      } catch (const std::exception &) {
        // Grown step by step instead.
      }
    }
    return true;
  }

  bool Append(const char *data, std::size_t n) {
    if (limit != 0 && (text.size() > limit || n > limit - text.size())) {
      too_large = true;
      return false;
    }
    if (n > text.capacity() - text.size()) {
      std::size_t next = std::max(text.size() + n, 2 * text.capacity());
      if (limit != 0) next = std::min(next, limit);
      // A fresh string takes exactly what it reserves; growing the old one
      // in place may double it whatever was asked.
      std::string bigger;
      if (!Reserve(next, bigger)) return false;
      bigger.append(text);
      text.swap(bigger);
    }
    text.append(data, n);
    return true;
  }

  // The body read; a buffer mostly unused is given back first.
  std::string Take() {
    if (text.capacity() / 2 > text.size()) return std::string(text);
    return std::move(text);
  }

 private:
  bool Reserve(std::size_t n) { return Reserve(n, text); }
  bool Reserve(std::size_t n, std::string &into) {
    try {
      into.reserve(n);
      return true;
    } catch (const std::exception &) {  // std::bad_alloc, or std::length_error past max_size
      out_of_memory = true;
      return false;
    }
  }
};

// ---- connections ----------------------------------------------------------------

// The socket of a tunnel being set up, which a stop shuts down: the library's
// own stop waits until the connection has been made, and a proxy that never
// answers the tunnel's request would keep it waiting for the read time-out.
struct TunnelWatch {
  std::mutex mutex;
  socket_t sock = INVALID_SOCKET;
  bool stopped = false;

  // Watches `s`; false once stopped.
  bool Watch(socket_t s) {
    std::lock_guard<std::mutex> lock(mutex);
    sock = s;
    return !stopped;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    sock = INVALID_SOCKET;
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
    if (sock != INVALID_SOCKET) ::shutdown(sock, SHUT_RDWR);
  }
};

// A tunnel through a proxy to an https origin: the proxy's address, the
// origin as the CONNECT request names it, and the proxy's own
// Proxy-Authorization (empty: none).
struct TunnelSettings {
  std::string proxy_host;
  int proxy_port = -1;
  std::string authority;
  std::string authorization;
};

bool WriteAll(httplib::Stream &stream, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = stream.write(text.data(), text.size());
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The library makes the stream of a connected socket (plain, or TLS on
// SSLClient) in a private virtual member, process_socket, which every request
// goes through. GuardedClient overrides it to wrap that stream; to get the
// library's own stream it calls the member on a second library client of the
// same class, through the member's address. An explicit instantiation may
// name a private member (access is not checked there), which is how
// ProcessSocketOf comes to return that address.
struct ProcessSocketKey {
  friend auto ProcessSocketOf(ProcessSocketKey);
};
template <auto Member>
struct ProcessSocketExposer {
  friend auto ProcessSocketOf(ProcessSocketKey) { return Member; }
};
template struct ProcessSocketExposer<&httplib::ClientImpl::process_socket>;

// A library client (Base: httplib::ClientImpl, or httplib::SSLClient for
// TLS) whose answers are read through a GuardedStream over `guard`, which
// starts afresh with every request, and which sets up the tunnel through a
// proxy itself when it has `tunnel` (an https origin behind a proxy; the
// library is then given no proxy of its own).
template <class Base>
class GuardedClient final : public Base {
 public:
  GuardedClient(const std::string &host, int port, std::optional<TunnelSettings> tunnel)
      : Base(host, port), tunnel(std::move(tunnel)), maker_(host, port) {}

  AnswerGuard guard;
  const std::optional<TunnelSettings> tunnel;
  TunnelWatch watch;

 private:
  // A TLS client whose context could not be made connects nowhere, as in
  // the library.
  bool create_and_connect_socket(typename Base::Socket &socket, httplib::Error &error) override {
    if (!this->is_valid()) return false;
    if (!tunnel) return httplib::ClientImpl::create_and_connect_socket(socket, error);
    return OpenTunnel(socket, error);
  }

  // Connects to the proxy and asks it for the tunnel (CONNECT, with the
  // proxy's credentials only); its answer is read as an answer's head is,
  // held to the same limits, interim answers passed over. Only a 2xx answer
  // opens the tunnel, and the library then starts TLS in it. Any other ends
  // the request at once with the proxy's status (guard.refused), and nothing
  // more is sent to the proxy. A proxy that goes away without an answer
  // fails the attempt as a connection that could not be made.
  bool OpenTunnel(typename Base::Socket &socket, httplib::Error &error) {
    const socket_t sock = httplib::detail::create_client_socket(
        tunnel->proxy_host, std::string(), tunnel->proxy_port, this->address_family_, this->tcp_nodelay_,
        this->socket_options_, this->connection_timeout_sec_, this->connection_timeout_usec_,
        this->read_timeout_sec_, this->read_timeout_usec_, this->write_timeout_sec_, this->write_timeout_usec_,
        this->interface_, error);
    if (sock == INVALID_SOCKET) return false;
    AnswerGuard answer;
    ssize_t read = -1;
    if (watch.Watch(sock)) {
      httplib::detail::process_client_socket(
          sock, this->read_timeout_sec_, this->read_timeout_usec_, this->write_timeout_sec_,
          this->write_timeout_usec_, [&](httplib::Stream &stream) {
            std::string request = "CONNECT " + tunnel->authority + " HTTP/1.1\r\nHost: " + tunnel->authority +
                                  "\r\nUser-Agent: " + kUserAgent + "\r\n";
            if (!tunnel->authorization.empty()) request += "Proxy-Authorization: " + tunnel->authorization + "\r\n";
            if (WriteAll(stream, request + "\r\n")) read = answer.ReadFinalBlock(stream);
            return true;
          });
    }
    watch.Release();
    if (read == 1) {
      const AnswerHead head = ParseHead(answer.block);
      if (head.status >= 200 && head.status <= 299) {
        socket.sock = sock;
        return true;
      }
      guard.refused = HttpClient::TunnelRefusedText(
          head.version.empty() ? head.status_line : head.status_line.substr(head.version.size() + 1));
    } else {
      guard.refused = std::move(answer.refused);  // past a limit, or nothing
    }
    ::close(sock);
    error = httplib::Error::Connection;
    return false;
  }

  bool process_socket(const typename Base::Socket &socket,
                      std::function<bool(httplib::Stream &)> callback) override {
    maker_.set_read_timeout(this->read_timeout_sec_, this->read_timeout_usec_);
    maker_.set_write_timeout(this->write_timeout_sec_, this->write_timeout_usec_);
    httplib::ClientImpl &maker = maker_;
    return (maker.*ProcessSocketOf(ProcessSocketKey{}))(socket, [this, &callback](httplib::Stream &stream) {
      GuardedStream guarded(stream, guard);
      return callback(guarded);
    });
  }

  Base maker_;  // only makes the library's streams; never connects
};

// A library client, the guard of its answers and the watch of its tunnels.
struct LibraryClient {
  std::shared_ptr<httplib::ClientImpl> client;
  AnswerGuard *guard = nullptr;
  TunnelWatch *watch = nullptr;
  bool operator==(const LibraryClient &other) const { return client == other.client; }

  // Ends the request in flight, a tunnel being set up included.
  void Stop() const {
    if (watch != nullptr) watch->Stop();
    if (client) client->stop();
  }
};

template <class Base>
LibraryClient MakeGuarded(const std::string &host, int port, std::optional<TunnelSettings> tunnel) {
  auto c = std::make_shared<GuardedClient<Base>>(host, port, std::move(tunnel));
  AnswerGuard *guard = &c->guard;
  TunnelWatch *watch = &c->watch;
  return {std::move(c), guard, watch};
}

}  // namespace

struct HttpClient::StopHandle::State {
  std::mutex mutex;
  std::atomic<bool> stopped{false};
  std::atomic<int> active{0};
  LibraryClient current;  // the library client of the request in flight
};

struct HttpClient::Impl {
  std::string base;
  std::string path;
  Origin origin;
  std::string user;      // Basic credentials of the endpoint (from the URL or SetBasicAuth)
  std::string password;
  std::string token;     // the bearer token, once a request gave one
  std::size_t max_answer_bytes = kDefaultMaxAnswerBytes;
  std::string proxy_host;
  int proxy_port = -1;
  std::string proxy_user;
  std::string proxy_password;
  LibraryClient client;  // the endpoint's own
  std::shared_ptr<StopHandle::State> state = std::make_shared<StopHandle::State>();

  // The Authorization header of the endpoint's own requests: Basic when a
  // user and a password are set, else the bearer token; empty for none.
  std::string Authorization() const {
    if (!user.empty() && !password.empty()) return "Basic " + Base64(user + ":" + password);
    return token.empty() ? std::string() : "Bearer " + token;
  }

  // A library client for origin `o`. It holds no credential of the service:
  // they go into each request to the service instead (see Attempt), so that
  // only the endpoint's own origin gets them. Through a proxy, an https
  // origin is reached through a tunnel that GuardedClient sets up, whose
  // CONNECT request carries the proxy's credentials only; a plain http
  // request goes to the proxy itself, with them.
  LibraryClient MakeLibraryClient(const Origin &o) const {
    const bool tls = o.scheme == "https";
    std::optional<TunnelSettings> tunnel;
    if (tls && !proxy_host.empty()) {
      tunnel = TunnelSettings{proxy_host, proxy_port, o.UrlHost() + ":" + std::to_string(o.port), {}};
      if (!proxy_user.empty() && !proxy_password.empty())
        tunnel->authorization = "Basic " + Base64(proxy_user + ":" + proxy_password);
    }
    LibraryClient library = tls ? MakeGuarded<httplib::SSLClient>(o.host, o.port, std::move(tunnel))
                                : MakeGuarded<httplib::ClientImpl>(o.host, o.port, std::nullopt);
    httplib::ClientImpl *c = library.client.get();
    c->set_tcp_nodelay(true);
    c->set_socket_options(SetSocketOptions);
    c->set_default_headers({{"User-Agent", kUserAgent}});
    // The path goes out as EncodeRequestTarget wrote it: the library's own
    // encoding would change valid characters ("+", ",", ";", "'").
    c->set_url_encode(false);
    if (!tls && !proxy_host.empty()) {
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
    return library;
  }

  // One attempt: the request and the redirects that follow it. `payload` is
  // the body as sent (the compressed copy, or the caller's text).
  Outcome Attempt(const Request &request, const std::string &full_path, const std::string *payload,
                  bool compressed) {
    std::string method = request.method;
    Target target{origin, full_path.empty() ? std::string("/") : full_path};
    LibraryClient library = client;
    for (int redirects = 0;; ++redirects) {
      httplib::ClientImpl *c = library.client.get();
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->current = library;
      }
      if (state->stopped) return Failure(httplib::Error::Canceled);
      const bool own = library == client;
      c->set_decompress(request.accept_gzip);
      c->set_compress(false);  // a compressed body is prepared once, before the attempts

      httplib::Request req;
      req.method = method;
      req.path = EncodeRequestTarget(target.path);
      req.headers.emplace("Host", target.origin.HostHeader());
      if (request.accept_gzip) req.headers.emplace("Accept-Encoding", "gzip");
      for (const auto &h : request.headers)
        if (own || !h.credential) req.headers.emplace(h.name, h.value);
      if (own && !req.has_header("Authorization"))
        if (std::string authorization = Authorization(); !authorization.empty())
          req.headers.emplace("Authorization", std::move(authorization));
      if (payload != nullptr) {
        if (!request.content_type.empty()) req.headers.emplace("Content-Type", request.content_type);
        if (compressed) req.headers.emplace("Content-Encoding", "gzip");
        // The body is streamed from the caller's text, never copied.
        req.content_length_ = payload->size();
        req.content_provider_ = [payload](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
          sink.write(payload->data() + offset, length);
          return true;
        };
      }
      AnswerBody answer(max_answer_bytes);
      req.content_receiver = [&answer](const char *data, std::size_t n, uint64_t, uint64_t) {
        return answer.Append(data, n);
      };
      // The head has been read, and its framing checked, before the body is.
      AnswerGuard &guard = *library.guard;
      guard = AnswerGuard{};
      const bool decoding = request.accept_gzip;
      req.response_handler = [&guard, &answer, decoding](const httplib::Response &) {
        // A body the library decodes has no known length before it is read.
        const bool decoded = decoding && guard.framing.kind != BodyFraming::kNone &&
                             guard.head.First("Content-Encoding") != nullptr;
        const bool known = guard.framing.kind == BodyFraming::kLength && !decoded;
        return answer.Begin(known ? std::optional<uint64_t>(guard.framing.length) : std::nullopt);
      };

      httplib::Response res;
      httplib::Error error = httplib::Error::Success;
      const bool ok = c->send(req, res, error);
      if (answer.out_of_memory) throw std::bad_alloc();
      if (answer.too_large) return Refused(AnswerTooLargeText(max_answer_bytes));
      if (!guard.refused.empty()) return Refused(guard.refused);
      if (!ok) return Failure(error == httplib::Error::Success ? httplib::Error::Unknown : error);
      res.body = answer.Take();
      const int status = res.status;
      const std::string *found = guard.head.First("Location");
      const std::string location = found != nullptr ? *found : std::string();
      if (status > 300 && status < 400 && !location.empty()) {
        if (redirects >= kMaxRedirects) return Failure(httplib::Error::ExceedRedirectCount);
        std::optional<Target> next = ResolveLocation(location, target);
        if (!next) return Refused(RedirectRefusedText(location));
        target = std::move(*next);
        library = target.origin == origin ? client : MakeLibraryClient(target.origin);
        if (status == 303 && method != "GET") {
          method = "GET";
          payload = nullptr;
        }
        continue;
      }
      return Answer(res);
    }
  }

  // An answer refused while it was read (past a limit): no further attempt.
  static Outcome Refused(std::string text) {
    Outcome o = Failure(httplib::Error::Canceled);
    o.error_name = std::move(text);
    o.final = true;
    return o;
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
};

HttpClient::UrlParts HttpClient::ParseUrl(const std::string &url) {
  // A line break or a NUL would end the request line or the Host header early.
  if (HoldsLineBreakOrNul(url)) InvalidUrl(url);
  std::string_view rest(url);
  std::string scheme = "http";
  if (const std::size_t n = SchemeLength(rest); n > 0 && rest.substr(n, 3) == "://") {
    scheme = HttpScheme(rest.substr(0, n));
    if (scheme.empty()) InvalidUrl(url);
    rest.remove_prefix(n + 3);
  }
  // user ":" password "@", both without ":" or "@" (a user without a
  // password is no credential: it stays part of the host).
  std::string user, password;
  if (const std::size_t colon = rest.find_first_of(":@"); colon != 0 && colon != std::string_view::npos &&
                                                          rest[colon] == ':') {
    const std::size_t at = rest.find_first_of(":@", colon + 1);
    if (at != std::string_view::npos && at > colon + 1 && rest[at] == '@') {
      user = std::string(rest.substr(0, colon));
      password = std::string(rest.substr(colon + 1, at - colon - 1));
      if (HoldsControlCharacter(user) || HoldsControlCharacter(password)) InvalidUrl(url);
      rest.remove_prefix(at + 1);
    }
  }
  const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string host, port;
  if (!ReadHostPort(rest.substr(0, end), host, port)) InvalidUrl(url);
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  // The path: from a "/", without ":", "?" or "#", and one trailing "/" dropped.
  std::string_view path = rest.substr(end);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (!path.empty() && (path.back() == '/' || path.find_first_of(":?#") != std::string_view::npos)) InvalidUrl(url);
  return {scheme, host, port, std::string(path), user, password};
}

HttpClient::HttpClient(const std::string &url, const std::string &proxy) : impl_(std::make_unique<Impl>()) {
  auto [scheme, host, port, path, user, password] = ParseUrl(url);
  impl_->origin = Origin{scheme, host, *PortNumber(port)};
  impl_->base = scheme + "://" + impl_->origin.UrlHost() + ":" + port;
  impl_->path = path;
  impl_->user = user;
  impl_->password = password;
  if (!proxy.empty()) {
    auto [pscheme, phost, pport, ppath, puser, ppassword] = ParseUrl(proxy);
    impl_->proxy_host = phost;
    impl_->proxy_port = *PortNumber(pport);
    impl_->proxy_user = puser;
    impl_->proxy_password = ppassword;
  }
  impl_->client = impl_->MakeLibraryClient(impl_->origin);
}

HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient &&) noexcept = default;
HttpClient &HttpClient::operator=(HttpClient &&) noexcept = default;

const std::string &HttpClient::base() const { return impl_->base; }
const std::string &HttpClient::path() const { return impl_->path; }

HttpClient::Outcome HttpClient::Perform(const Request &request) {
  auto &state = *impl_->state;
  state.active.fetch_add(1);
  struct Leave {
    StopHandle::State &s;
    ~Leave() {
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.current = LibraryClient{};
      }
      s.active.fetch_sub(1);
    }
  } leave{state};

  const std::string full_path = impl_->path + request.path;
  // Everything placed as it is in a header. The path goes out encoded (see
  // EncodeRequestTarget); a line break or a NUL in it is refused all the
  // same, as in a URL.
  if (HoldsLineBreakOrNul(full_path))
    throw std::invalid_argument("The request path must not hold CR, LF or NUL characters");
  for (const auto &h : request.headers) {
    CheckRequestText(h.name, "A header name");
    CheckHeaderValue(h.value, "The header " + h.name);
  }
  CheckRequestText(request.token, "The token");
  CheckHeaderValue(request.content_type, "The content type");
  std::string compressed;
  const std::string *payload = request.body;
  const bool compress = payload != nullptr && request.compress;
  if (compress) {
    compressed = Gzip(*payload);
    payload = &compressed;
  }
  // The token stays for later requests of this client.
  if (!request.token.empty()) impl_->token = request.token;
  Outcome last = Impl::Failure(httplib::Error::Canceled);
  for (int attempt = 0; attempt < kAttempts && !state.stopped; ++attempt) {
    last = impl_->Attempt(request, full_path, payload, compress);
    if (last.answered || last.final) return last;
    if (state.stopped) return Impl::Failure(httplib::Error::Canceled);
    if (!SendAgain(request.method, static_cast<httplib::Error>(last.error))) break;
  }
  return last;
}

void HttpClient::SetBasicAuth(const std::string &user, const std::string &password) {
  CheckRequestText(user, "The user name");
  CheckRequestText(password, "The password");
  impl_->user = user;
  impl_->password = password;
}

void HttpClient::SetMaxAnswerBytes(std::size_t bytes) { impl_->max_answer_bytes = bytes; }
std::size_t HttpClient::MaxAnswerBytes() const { return impl_->max_answer_bytes; }

std::string HttpClient::AnswerTooLargeText(std::size_t bytes) {
  return "The answer exceeds the limit of " + std::to_string(bytes) + " bytes";
}

std::string HttpClient::HeaderTooLargeText(std::size_t limit, const char *unit) {
  return BlockTooLargeText("header", limit, unit);
}

std::string HttpClient::TrailerTooLargeText(std::size_t limit, const char *unit) {
  return BlockTooLargeText("trailer", limit, unit);
}

std::string HttpClient::ChunkOverrunText(uint64_t size) {
  return "The answer's chunk is longer than its size of " + std::to_string(size) + " bytes";
}

std::string HttpClient::TunnelRefusedText(const std::string &status) {
  return "The proxy refused the tunnel: " + ShownText(status);
}

std::string HttpClient::LineTooLongText(std::size_t bytes) {
  return "A line of the answer exceeds the limit of " + std::to_string(bytes) + " bytes";
}

std::string HttpClient::InvalidFramingText(const std::string &field, const std::string &values) {
  return "The answer's " + field + " is invalid: " + QuotedText(values);
}

bool HoldsLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool HoldsControlCharacter(std::string_view text, bool tab_allowed) {
  for (const char c : text)
    if (IsControl(c) && !(tab_allowed && c == '\t')) return true;
  return false;
}

void CheckRequestText(std::string_view text, const std::string &what) {
  if (HoldsControlCharacter(text)) throw std::invalid_argument(what + " must not hold control characters");
}

void CheckHeaderValue(std::string_view text, const std::string &what) {
  if (HoldsControlCharacter(text, true))
    throw std::invalid_argument(what + " must not hold control characters other than tab");
}

std::string EncodeRequestTarget(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    const auto c = static_cast<unsigned char>(target[i]);
    const bool escape = c == '%' && i + 2 < target.size() && IsHexDigit(target[i + 1]) && IsHexDigit(target[i + 2]);
    if (IsUrlCharacter(c) || escape) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> HttpClient::ResolveRedirect(const std::string &from, const std::string &location) {
  const std::optional<Target> base = ResolveLocation(from, Target{});
  if (!base || base->origin.scheme.empty()) InvalidUrl(from);
  const std::optional<Target> next = ResolveLocation(location, *base);
  if (!next) return std::nullopt;
  return next->origin.Base() + next->path;
}

std::string HttpClient::RedirectRefusedText(const std::string &location) {
  return "The redirect location is neither an http(s) URL nor a relative reference: " +
         ShownText(WithoutPassword(location));
}

std::pair<std::string, std::string> HttpClient::MultipartBody(const std::vector<FormPart> &parts) {
  static constexpr char kAlnum[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::random_device device;
  std::mt19937_64 rng((static_cast<uint64_t>(device()) << 32) ^ device());
  std::string boundary;
  bool clash = true;
  while (clash) {
    boundary = "--------ostrel-";
    for (int i = 0; i < 24; ++i) boundary += kAlnum[rng() % (sizeof(kAlnum) - 1)];
    clash = false;
    for (const auto &p : parts) clash = clash || p.content.find(boundary) != std::string::npos;
  }
  std::size_t size = 0;
  for (const auto &p : parts) size += p.content.size() + p.name.size() + p.filename.size() + 160;
  std::string body;
  body.reserve(size + boundary.size() * (parts.size() + 1) + 8);
  for (const auto &p : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (!p.filename.empty()) body += "; filename=\"" + p.filename + "\"";
    body += "\r\n";
    if (!p.content_type.empty()) body += "Content-Type: " + p.content_type + "\r\n";
    body += "\r\n";
    body += p.content;
    body += "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return {std::move(body), "multipart/form-data; boundary=" + boundary};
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
        LibraryClient c;
        {
          std::lock_guard<std::mutex> lock(s->mutex);
          c = s->current;
        }
        c.Stop();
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

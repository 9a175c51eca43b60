// What the Toshiba SBM and SQBM+ clients share: the number texts, the query
// string, the MatrixMarket request body and the HTTP exchange of a solve.
//
// Both servers take a quadratic problem over binary variables as a sparse
// symmetric matrix in MatrixMarket coordinate form ("real symmetric", entries
// in the lower triangle, 1-based indices); the problem's constant never
// travels and is added to the answer's energies by the caller. Solver
// parameters go as the query string of "/solver/<name>?".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/common/http_client.hpp"
#include "client/common/json_reader.hpp"
#include "client/common/json_writer.hpp"
#include "client/common/property.hpp"
#include "client/common/result.hpp"
#include "core/coef.hpp"
#include "core/matrix.hpp"
#include "core/parallel.hpp"
#include "core/poly.hpp"

namespace tessel::client::toshiba {

// Parameter name -> value text, in byte order of the names.
using QueryMap = std::multimap<std::string, std::string>;

// The timing record of both clients' results, in the servers' seconds.
template <class Derived>
struct SecondsTiming : TimingBase<Derived> {
  double wait = 0.0;  // seconds in the server's queue
  double time = 0.0;  // net calculation time, seconds

  // The execution time in milliseconds.
  double operator()() const { return time * 1000.0; }
};

// ---- number texts ------------------------------------------------------------------

// The shortest text that reads back as the value: fixed notation for
// magnitudes from 1e-6 below 1e21 (and zeros: "0", "-0"), exponent notation
// otherwise ("1e-07"); a float takes its own shortest digits ("0.1" for the
// float 0.1). NaN and infinities read "nan", "inf" and "-inf".
void AppendNumber(std::string &out, double v);
void AppendNumber(std::string &out, float v);

std::string ToQueryValue(int32_t v);
std::string ToQueryValue(float v);
std::string ToQueryValue(double v);

// ---- the query string ----------------------------------------------------------------

// The checks of the real parameters both clients send as query values: NaN
// and the infinities, which would go out as "nan" or "inf", are refused (a
// time below 0 too) and the parameter keeps the value it had.
inline constexpr FiniteNonNegative kMaxwaitCheck{"maxwait must be >= 0"};
inline constexpr Finite kCCheck{"C must be a finite number"};
inline constexpr Finite kDtCheck{"dt must be a finite number"};

// Percent-encoding of one value: ASCII letters, digits and ! ' ( ) * - . _ ~
// stay, every other byte becomes "%XX" (upper-case hexadecimal).
std::string UrlEncode(std::string_view value);
// "name=value&..." in the map's order, each value encoded; "" for no entry.
std::string MakeQueryString(const QueryMap &query);

// ---- the MatrixMarket body -----------------------------------------------------------

namespace detail {

inline constexpr std::string_view kMatrixMarketHeader = "%%MatrixMarket matrix coordinate real symmetric\n";

template <class C>
void AppendCoefficient(std::string &out, C c) {
  if constexpr (std::is_integral_v<C>)
    utility::json::AppendInteger(out, c);
  else
    AppendNumber(out, c);
}

// One entry line: "\n<row> <column> <value>".
template <class C>
void AppendEntry(std::string &out, std::size_t row, std::size_t column, C c) {
  out += '\n';
  utility::json::AppendInteger(out, row);
  out += ' ';
  utility::json::AppendInteger(out, column);
  out += ' ';
  AppendCoefficient(out, c);
}

inline void AppendSizeLine(std::string &out, std::size_t n, std::size_t entries) {
  utility::json::AppendInteger(out, n);
  out += ' ';
  utility::json::AppendInteger(out, n);
  out += ' ';
  utility::json::AppendInteger(out, entries);
}

// A typical entry line's length ("\n12345 6789 -0.123456789").
inline constexpr std::size_t kEntryTextGuess = 24;

// Appends what render(text, first, last) writes for the items [0, n): long
// runs are cut into blocks written on several threads and joined in order,
// so the text does not depend on the threads.
template <class Render>
void AppendInChunks(std::string &out, std::size_t n, const Render &render) {
  constexpr std::size_t kBlock = 1 << 15;
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  if (blocks <= 1) {
    out.reserve(out.size() + n * kEntryTextGuess);
    render(out, 0, n);
    return;
  }
  std::vector<std::string> texts(blocks);
  ParallelFor(blocks, 1, [&](std::size_t b) {
    texts[b].reserve(kBlock * kEntryTextGuess);
    render(texts[b], b * kBlock, std::min(n, (b + 1) * kBlock));
  });
  std::size_t size = out.size();
  for (const std::string &t : texts) size += t.size();
  out.reserve(size);
  for (std::string &t : texts) {
    out += t;
    std::string().swap(t);
  }
}

}  // namespace detail

// The MatrixMarket text of a quadratic binary polynomial and its constant
// term: one entry per linear or quadratic term, in the polynomial's own
// order (a term on i < j at row j + 1, column i + 1, its coefficient
// unhalved); the size is 1 + the largest index written (0 without entries).
// A term of three or more variables throws std::invalid_argument
// "argument poly must be quadratic equation".
template <class C>
std::pair<std::string, double> ToMatrixMarket(const Poly<Binary, C> &poly) {
  using Term = typename Poly<Binary, C>::value_type;
  std::vector<const Term *> entries;
  entries.reserve(poly.size());
  std::size_t n = 0;
  C constant = C(0);
  for (const Term &term : poly) {
    const auto &m = term.first;
    if (m.size() > 2) throw std::invalid_argument("argument poly must be quadratic equation");
    if (m.size() == 0) {
      constant = CoefTraits<C>::Add(constant, term.second);
      continue;
    }
    entries.push_back(&term);
    n = std::max<std::size_t>(n, static_cast<std::size_t>(m[m.size() - 1]) + 1);
  }
  std::string out;
  out += detail::kMatrixMarketHeader;
  detail::AppendSizeLine(out, n, entries.size());
  detail::AppendInChunks(out, entries.size(), [&entries](std::string &text, std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) {
      const auto &[m, c] = *entries[k];
      detail::AppendEntry(text, std::size_t{m[m.size() - 1]} + 1, std::size_t{m[0]} + 1, c);
    }
  });
  return {std::move(out), static_cast<double>(constant)};
}

// The MatrixMarket text of a QUBO matrix of size n: every cell that is not 0
// (NaN included), ordered by row and then column of the lower triangle; the
// size is n. A matrix without such a cell throws std::invalid_argument
// "matrix MUST contain non-zero elements.".
template <class T>
std::string ToMatrixMarket(const QuboMatrix<T> &matrix) {
  const std::size_t n = matrix.size();
  std::size_t entries = 0;
  for (const T &c : matrix.data())
    if (c != T(0)) ++entries;
  if (entries == 0) throw std::invalid_argument("matrix MUST contain non-zero elements.");
  std::string out;
  out.reserve(detail::kMatrixMarketHeader.size() + 32 + entries * detail::kEntryTextGuess);
  out += detail::kMatrixMarketHeader;
  detail::AppendSizeLine(out, n, entries);
  // Row j + 1 of the lower triangle is column j of the stored upper one.
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i <= j; ++i)
      if (const T c = matrix.at_unchecked(i, j); c != T(0)) detail::AppendEntry(out, j + 1, i + 1, c);
  return out;
}

// ---- the exchange of a solve -----------------------------------------------------------

// Throws the calling client's error with a message and a status (-1 when the
// server gave none).
using Fail = void (*)(const std::string &message, int status);

// Everything one solve exchange needs, copied from the client.
struct Exchange {
  std::string endpoint;
  std::optional<std::string> proxy;
  // Sent as the bearer token on both requests when not empty.
  std::string token;
  // Before the solve request: GET "/healthcheck" (true), or a POST of an
  // empty body to "/solver/ising" (false). Either passes on 2xx and 404.
  bool health_check = true;
  std::string content_type = "application/octet-stream";
  std::optional<std::string> write_request_data;
  std::optional<std::string> write_response_data;
  // The answer 400 "no result" gives the null document (no response dump).
  bool no_result_is_empty = false;
  Fail fail = nullptr;
};

// One solve: the server check, the request dump, the POST of `body` to
// "/solver/" + solver + "?" + the query string on a worker that Ctrl-C
// abandons, the response dump and the answer parsed as JSON. Failures: the
// HTTP client's "Invalid URL: " (std::invalid_argument); a status outside
// 2xx gives fail("<status> <reason>\n<body>", status); no answer after the
// attempts fail(<transport error>, -1); an answer that is not JSON
// fail("Response json parse failed: " + the parser's text, -1); a dump that
// cannot be written std::runtime_error "Failed to write file: " + path.
utility::json::Document PostSolve(const Exchange &exchange, std::string body, const std::string &solver,
                              const QueryMap &query);

// The server's version: the "version" text of GET "/version" (sent without a
// token); "" when the answer has none; "unknown" when the request fails or
// the answer is not a JSON object. Only an unusable endpoint or proxy throws.
std::string GetVersion(const std::string &endpoint, const std::optional<std::string> &proxy);

// The endpoint of a client: its url when set; else the maker's proxy for a
// token of `token_length` characters that begins with `prefix`; else "".
std::string ResolveEndpoint(const std::string &url, const std::string &token, std::size_t token_length,
                            std::string_view prefix);

// A client's url setting: "" is refused with std::invalid_argument "url is
// empty"; a "/" is appended when the text does not end with one.
std::string CheckedUrl(const std::string &url);

// The maker's proxy service for SQBM+ access.
inline constexpr const char *kProxyEndpoint = "https://proxy.quorvel.com/api/sqbmplus";

// The connection settings of a client (both clients have the same): the
// server's url, the token, a proxy and the paths of the request and response
// dumps, each with its property. A copy takes the values and binds its own
// properties.
class Connection {
 private:
  std::size_t token_length_;
  const char *token_prefix_;
  std::string token_;
  std::string url_;
  std::optional<std::string> proxy_;
  std::optional<std::string> write_request_data_;
  std::optional<std::string> write_response_data_;

 public:
  // Refuses "" ("url is empty"); stores the url with "/" appended when it
  // does not end with one.
  Property<std::string> url{[this]() -> const std::string & { return url_; },
                            [this](const std::string &v) { url_ = CheckedUrl(v); }};
  Property<std::string> token = BindProperty(token_, RequestText{"token"});
  Property<std::optional<std::string>, std::string> proxy = BindOptionalProperty(proxy_);
  Property<std::optional<std::string>, std::string> write_request_data =
      BindOptionalProperty(write_request_data_, PathText{});
  Property<std::optional<std::string>, std::string> write_response_data =
      BindOptionalProperty(write_response_data_, PathText{});

  // The url when set; else the maker's proxy for a token of the maker's form
  // (this client's length and prefix); else "".
  std::string ResolveEndpoint() const;
  // The server's version text; "unknown" when it cannot be had.
  std::string GetVersion() const;

 protected:
  Connection(std::size_t token_length, const char *token_prefix)
      : token_length_(token_length), token_prefix_(token_prefix) {}
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &other);

  // The exchange of a solve with these settings, failing through `fail`.
  Exchange MakeExchange(Fail fail) const;
};

}  // namespace tessel::client::toshiba

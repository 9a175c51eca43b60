#include "client/abs/abs_client.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <regex>
#include <string_view>
#include <utility>

#include "client/common/errors.hpp"
#include "client/common/exchange_stop.hpp"
#include "client/common/file.hpp"
#include "client/common/finite.hpp"
#include "client/common/http_client.hpp"
#include "client/common/json_reader.hpp"
#include "client/common/polling.hpp"
#include "core/interrupt.hpp"

namespace tessel::client {

namespace json = utility::json;

namespace {

constexpr const char *kReachPath = "/v1";
constexpr const char *kUploadPath = "/solver/upload.cgi";
constexpr const char *kFinished = "[ABS QUBO Solver Terminated]";
constexpr const char *kBusy = "The solver may be busy. Please try again later.";
constexpr std::size_t kPaddedSize = 32;
// The regular expressions run only on lines up to this long: the matcher
// recurses for every character (about half a kilobyte of stack each), and a
// page or file is outside input, so a long line must not exhaust the stack.
// Every line the service writes for these patterns is far shorter.
constexpr std::size_t kPatternLineLimit = 1024;

bool IsSet(const std::optional<std::string> &path) { return path.has_value() && !path->empty(); }

template <class It>
bool MatchLine(std::string_view line, const std::regex &pattern, std::match_results<It> &m) {
  return line.size() <= kPatternLineLimit && std::regex_match(line.begin(), line.end(), m, pattern);
}
bool MatchLine(std::string_view line, const std::regex &pattern) {
  return line.size() <= kPatternLineLimit && std::regex_match(line.begin(), line.end(), pattern);
}

// A line without the "\r" of a CRLF line end.
std::string_view WithoutCarriageReturn(std::string_view line, bool ended) {
  return ended && !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// The lines of a text, split at "\n"; a "\r" right before the "\n" belongs
// to the line end (pages and files written with CRLF line ends read alike),
// any other "\r" stays part of its line. A final line end ends the last line
// rather than starting an empty one.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  // The next line; a page or file of up to the answer bound takes seconds
  // to scan, so every line's bytes count toward the next look for Ctrl-C.
  bool Next(std::string_view &line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) {
      line = text_.substr(pos_);
      pos_ = text_.size();
    } else {
      line = WithoutCarriageReturn(text_.substr(pos_, end - pos_), true);
      pos_ = end + 1;
    }
    tessel::utility::InterruptPoll::Count(line.size() + 1);
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// trunc(v), clamped into the signed 64-bit range (the text has no room for
// anything beyond it).
int64_t ClampedInt64(double v) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  const double t = std::trunc(v);
  if (t >= kLimit) return std::numeric_limits<int64_t>::max();
  if (t < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

void AppendInt64(std::string &out, int64_t v) {
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

// 2^(bits - 1) - 1 as a double.
double SignedMax(int32_t bits) {
  return static_cast<double>((uint64_t{1} << (bits - 1)) - 1);
}

// Refuses (IntegerOverflow) the first element of `m` outside the range of a
// `word`-bit word.
void CheckElementsFitWord(const QuboMatrix<int> &m, int32_t word) {
  const double most = SignedMax(word);
  for (std::size_t i = 0; i < m.size(); ++i) {
    const auto row = m.Row(i);
    for (std::size_t k = 0; k < row.size(); ++k) {
      const double v = row[k];
      if (v >= -most - 1 && v <= most) continue;
      throw IntegerOverflow(row[k], word,
                            "the element " + std::to_string(row[k]) + " at (" + std::to_string(i) + ", " +
                                std::to_string(i + k) + ") of the QUBO matrix is outside the " + std::to_string(word) +
                                "-bit range " + IntegerRangeText(word) + " of the word size: set word_size to 32");
    }
  }
}

template <class T>
AbsRequest MakeRequest(const ABSClient &client, const QuboMatrix<T> &input) {
  constexpr bool kReal = std::is_floating_point_v<T>;
  const ABSClient::Parameters &p = client.parameters;
  const std::optional<double> &target = p.target_energy();
  if (target && !std::isfinite(*target)) throw std::invalid_argument("target_energy is not a finite number");

  std::optional<QuboMatrix<T>> padded;
  if (input.size() < kPaddedSize) {
    padded.emplace(input);
    padded->resize(kPaddedSize);
  }
  const QuboMatrix<T> &m = padded ? *padded : input;
  const std::size_t n = m.size();

  double largest = 0.0;
  for (const T v : m.data()) {
    if constexpr (kReal) {
      CheckFiniteCoefficient(v);
    }
    largest = std::max(largest, std::abs(static_cast<double>(v)));
  }

  int32_t word;
  if (p.word_size())
    word = *p.word_size();
  else if (kReal && p.scale())
    word = 32;
  else if (largest <= 32767)
    word = 16;
  else if (!kReal || largest <= 2147483647.0)
    word = 32;
  else
    word = 64;
  // An integer element is written as it is, so it must fit the word size
  // the service reads it in.
  if constexpr (!kReal) {
    if (word < 64 && largest > SignedMax(word)) CheckElementsFitWord(m, word);
  }
  AbsRequest r;
  r.precision = p.arithmetic_precision() ? *p.arithmetic_precision() : (word == 16 ? 32 : 64);

  if (kReal && p.scale()) {
    double s = largest < 1e-10 ? 1.0 : SignedMax(word) / largest;
    if (target) {
      const double t = std::abs(*target);
      s = std::min(s, t < 1e-10 ? 1.0 : SignedMax(r.precision) / t);
    }
    r.scale = s > 1.0 ? std::floor(s) : s;
  }

  std::string &text = r.text;
  // At least one digit and a separator per cell.
  text.reserve(24 + 2 * m.data().size());
  AppendInt64(text, static_cast<int64_t>(n));
  text += ',';
  AppendInt64(text, word);
  text += '\n';
  for (std::size_t i = 0; i < n; ++i) {
    const auto row = m.Row(i);
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (k) text += ',';
      if constexpr (kReal)
        AppendInt64(text, ClampedInt64(row[k] * r.scale));
      else
        AppendInt64(text, row[k]);
    }
    text += '\n';
  }
  return r;
}

// The reachability request's failures. The service's texts in them are
// shown escaped, here and below.
[[noreturn]] void ReachNoAnswer(const std::string &name) { throw ABSError(name, -1); }
[[noreturn]] void ReachError(int status, const std::string &reason, const std::string &body) {
  const json::Document doc = json::ParseDocument(body);
  if (!doc.HasParseError() && doc.IsObject())
    throw ABSError("message: " + ShownText(json::GetMemberOr(doc, "message", "")), status);
  throw ABSError(std::to_string(status) + ": " + ShownText(reason), status);
}

// The upload's failures are plain runtime errors.
[[noreturn]] void UploadNoAnswer(const std::string &name) { throw std::runtime_error(name); }
[[noreturn]] void UploadError(int status, const std::string &reason, const std::string &) {
  throw std::runtime_error(std::to_string(status) + ": " + ShownText(reason));
}

// A poll's failures.
[[noreturn]] void PollNoAnswer(const std::string &name) { throw ABSError(name, -1); }
[[noreturn]] void PollError(int status, const std::string &reason, const std::string &body) {
  throw ABSError(ShownText(reason) + " response: " + ShownText(body), status);
}

// The exchange after the form is built, on the Polling worker. It owns
// everything it reads, so a worker abandoned after Ctrl-C never touches the
// client object again.
struct Exchange {
  HttpClient http;
  std::vector<FormPart> form;
  std::optional<std::string> request_dump;
  std::string user_name, password;
  int64_t timeout;

  std::string Run(const ExchangeStop &stop) {
    http.GetRequest(kReachPath, ReachNoAnswer, ReachError, std::string(), false);
    if (request_dump) utility::WriteFile(*request_dump, form.front().content);
    if (!user_name.empty() && !password.empty()) http.SetBasicAuth(user_name, password);
    std::string page;
    {
      auto [body, content_type] = HttpClient::MultipartBody(form);
      std::vector<FormPart>().swap(form);  // the matrix text lives on in the body only
      page = http.PostRequest(kUploadPath, body, content_type, HttpHeaders{}, UploadNoAnswer, UploadError, false,
                              false);
    }
    const std::string path = FindAbsResultPath(page);
    if (timeout > 0) stop.Pause(std::chrono::seconds(timeout));
    for (int poll = 0; poll < ABSClient::kMaxPolls; ++poll) {
      std::string text = http.GetRequest(path, PollNoAnswer, PollError, std::string(), false);
      if (IsAbsResultReady(text)) return text;
      stop.Pause(std::chrono::seconds(1));
    }
    throw ABSError(kBusy, -1);
  }
};

}  // namespace

AbsRequest MakeAbsRequest(const ABSClient &client, const QuboMatrix<double> &matrix) {
  return MakeRequest(client, matrix);
}
AbsRequest MakeAbsRequest(const ABSClient &client, const QuboMatrix<int> &matrix) {
  return MakeRequest(client, matrix);
}

std::string AbsTargetText(const std::optional<double> &target_energy, double constant, double scale) {
  if (!target_energy) return "0";
  if (!std::isfinite(*target_energy)) throw std::invalid_argument("target_energy is not a finite number");
  CheckFiniteCoefficient(constant);
  std::string out;
  AppendInt64(out, ClampedInt64((*target_energy - constant) * scale));
  return out;
}

std::string ABSClient::PostSolve(std::string text, double constant, double scale, int32_t precision) const {
  // The constant is not sent, but every energy of the answer adds it.
  CheckFiniteCoefficient(constant);
  // The timeout always has a value: it starts at 10 and cannot be unset.
  const int64_t timeout = parameters.timeout().value_or(10);
  Exchange exchange{HttpClient(v_.url, v_.proxy.value_or(std::string())), {}, std::nullopt, v_.user_name,
                    v_.password, timeout};
  exchange.form.push_back({"filename", std::move(text), "qubo.csv", "text/plain"});
  exchange.form.push_back({"precision", std::to_string(precision), "", ""});
  exchange.form.push_back({"runtime", std::to_string(timeout), "", ""});
  exchange.form.push_back({"target", AbsTargetText(parameters.target_energy(), constant, scale), "", ""});
  if (IsSet(v_.write_request_data)) exchange.request_dump = *v_.write_request_data;

  const ExchangeStop stop;
  stop.Watch(exchange.http);
  std::string result = tessel::utility::Polling(
      [exchange = std::move(exchange), stop]() mutable { return exchange.Run(stop); }, stop);
  if (IsSet(v_.write_response_data)) utility::WriteFile(*v_.write_response_data, result);
  return result;
}

std::string FindAbsResultPath(const std::string &page) {
  static const std::regex pattern(R"re(\s*xmlhttp\.open\("GET",\s"\.\.(/result/[0-9a-zA-Z]+\.txt)"\);)re");
  Lines lines(page);
  std::string_view line;
  std::match_results<std::string_view::const_iterator> m;
  while (lines.Next(line))
    if (MatchLine(line, pattern, m)) return m[1].str();
  throw std::invalid_argument("no filename found");
}

namespace {

// Whether a polled answer cannot be a result file, finished or not: a result
// file is lines of plain text, so a markup page ("<"), a JSON object ("{")
// or binary data (a NUL byte) is some other program's answer, and polling
// again would only wait out the polls.
bool CannotBeResultFile(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return true;
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && (text[first] == '<' || text[first] == '{');
}

}  // namespace

bool IsAbsResultReady(const std::string &text) {
  static const std::regex error(R"(FILE\sERROR.+)");
  const std::size_t end = text.find('\n');
  const std::string_view line = WithoutCarriageReturn(std::string_view(text).substr(0, end), end != std::string::npos);
  if (line == kFinished) return true;
  if (CannotBeResultFile(text))
    throw ABSError("The answer to the result request is not a result file: " + QuotedText(text), -1);
  if (MatchLine(line, error)) throw ABSError(ShownText(std::string(line)), -1);
  return false;
}

namespace {

// A number of the result file, read as std::stod reads it (the longest
// leading part that is a number counts).
double FileNumber(const char *field, const std::sub_match<std::string_view::const_iterator> &group) {
  return ConvertServiceText(std::string("The result file's ") + field, group.str(), "a number", "a double",
                            [](const std::string &t) { return std::stod(t); });
}

}  // namespace

AbsResultFile ParseAbsResultFile(const std::string &text, double constant, double scale) {
  static const std::regex runtime(R"(RunTime:\sActual=([0-9.]+)s\sSpecified=([0-9]+)s)");
  static const std::regex result(R"(Result:\sEnergy=([0-9\-]+)(|/[0-9\-]+)\sTimeToSolution=([0-9.]+)s\s)");
  AbsResultFile out;
  Lines lines(text);
  std::string_view line;
  std::match_results<std::string_view::const_iterator> m;

  for (;;) {
    if (!lines.Next(line)) throw std::invalid_argument("no runtime information in file");
    if (MatchLine(line, runtime, m)) break;
  }
  out.actual_time = FileNumber("RunTime Actual", m[1]);
  out.specified_time = FileNumber("RunTime Specified", m[2]);

  for (;;) {
    if (!lines.Next(line)) throw std::invalid_argument("no result information in file");
    if (MatchLine(line, result, m)) break;
  }
  const double energy = FileNumber("Result Energy", m[1]);
  out.time_to_solution = FileNumber("Result TimeToSolution", m[3]);

  for (;;) {
    if (!lines.Next(line)) throw std::invalid_argument("no spins information in file");
    if (line == "---One-Hot(Row-by-Row)---") {
      out.one_hot_row = true;
    } else if (line == "---Final Solution---") {
      if (!lines.Next(line)) throw std::invalid_argument("no spins information in file");
      break;
    }
  }

  ClientSolution<double> s;
  s.values.reserve(line.size());
  tessel::utility::InterruptPoll poll;
  for (const char c : line) {
    poll.Step();
    if (c != '0' && c != '1') throw std::invalid_argument("invalid spins information in file");
    s.values.push_back(c - '0');
  }
  s.energy = OffsetEnergy(static_cast<long double>(energy) / scale, constant);
  s.frequency = 1;
  out.solutions.push_back(std::move(s));
  return out;
}

ClientResult<ABSClient> ReadAbsResult(const std::string &text, double constant, double scale) {
  AbsResultFile file = ParseAbsResultFile(text, constant, scale);
  ClientResult<ABSClient> r;
  r.solutions = std::move(file.solutions);
  r.timing.actual_time = file.actual_time;
  r.timing.specified_time = file.specified_time;
  r.timing.time_to_solution = file.time_to_solution;
  r.one_hot_row = file.one_hot_row;
  r.one_hot_column = file.one_hot_column;
  return r;
}

}  // namespace tessel::client

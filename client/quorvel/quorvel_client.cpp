/*
 * Talks to the annealing engine over HTTP and turns its JSON answers into results. PostSolve runs
 * the exchange; ParseResult then hands the parsed answer to the readers for solutions, timing and
 * applied parameters, and CheckValues tests the solution values before callers index into them.
 * Refusals raised here are QuorvelErrors, carrying the HTTP status as code when the engine sent an
 * error status and -1 otherwise. Version and PostSolve each build their own HttpClient from the
 * client's settings, so nothing carries over from one call to the next.
 */
#include "client/quorvel/quorvel_client.hpp"

#include <limits>
#include <memory>

#include "client/common/answer_values.hpp"
#include "client/common/errors.hpp"
#include "client/common/file.hpp"
#include "client/common/http_client.hpp"
#include "client/common/interruptible.hpp"
#include "client/common/json_reader.hpp"
#include "client/common/polling.hpp"
#include "client/common/warning.hpp"

namespace tessel::client {

namespace json = utility::json;

namespace {

constexpr const char *kHealthPath = "/health";
constexpr const char *kSolvePath = "/solve";
constexpr const char *kContentType = "application/json";

// The answer text parsed, or QuorvelError "Response json parse failed: ...".
json::Document ParseAnswer(const std::string &text) {
  json::Document doc = json::ParseDocument(text);
  if (doc.HasParseError()) throw QuorvelError("Response json parse failed: " + json::ParseErrorText(doc), -1);
  return doc;
}

// Handed to both requests as a callback that receives a text but no HTTP status, hence the code
// -1.
[[noreturn]] void NoAnswer(const std::string &name) { throw QuorvelError(name, -1); }

// A broken answer's fault.
void RefuseAnswer(const std::string &message) { throw QuorvelError(message, -1); }

// An error status: a JSON body gives `prefix` and the text of its `member`; any
// other body the status and its reason phrase.
[[noreturn]] void ErrorStatus(int status, const std::string &reason, const std::string &body, const char *prefix,
                              const char *member) {
  const json::Document doc = json::ParseDocument(body);
  // A 502 with an HTML body, for example, gives a message starting "502: " followed by the reason
  // phrase.
  if (doc.HasParseError()) throw QuorvelError(std::to_string(status) + ": " + ShownText(reason), status);
  // Here the status number is not part of the message and survives only as the error's code. A
  // JSON body without the member falls back to an empty text after the prefix.
  throw QuorvelError(prefix + ShownText(json::GetMemberOr(doc, member, "")), status);
}

// A path set to the empty string counts as unset, so no dump is written for it.
bool IsSet(const std::optional<std::string> &path) { return path.has_value() && !path->empty(); }

// GET "/health" with the status error of `prefix`, on a Polling worker.
std::string Health(HttpClient &http, const std::string &token, const char *prefix) {
  // The token is captured by value because the worker may outlive this call once Ctrl-C abandons
  // it. Copying the bare prefix pointer is enough only because the callers pass string literals.
  return Interruptible(http, [token, prefix](HttpClient &client) {
    return client.GetRequest(
        kHealthPath, NoAnswer,
        [prefix](int status, const std::string &reason, const std::string &body) {
          ErrorStatus(status, reason, body, prefix, "status");
        },
        token, false);
  });
}

}  // namespace

// Copies the backing fields alone: each property is bound by its initializer to the fields of its
// own object. The copy constructor also goes through here, so an option added to the class but not
// to this list is silently lost in every copy.
QuorvelClient::Parameters::Outputs &QuorvelClient::Parameters::Outputs::operator=(const Outputs &other) {
  spins_ = other.spins_;
  energies_ = other.energies_;
  sort_ = other.sort_;
  duplicate_ = other.duplicate_;
  feasibilities_ = other.feasibilities_;
  num_outputs_ = other.num_outputs_;
  return *this;
}

QuorvelClient::Parameters &QuorvelClient::Parameters::operator=(const Parameters &other) {
  outputs = other.outputs;
  timeout_ = other.timeout_;
  num_gpus_ = other.num_gpus_;
  penalty_calibration_ = other.penalty_calibration_;
  return *this;
}

// The same rule as for the parameters: a new setting needs its line here, or copied clients fall
// back to its default.
QuorvelClient &QuorvelClient::operator=(const QuorvelClient &other) {
  token_ = other.token_;
  url_ = other.url_;
  proxy_ = other.proxy_;
  compression_ = other.compression_;
  write_request_data_ = other.write_request_data_;
  write_response_data_ = other.write_response_data_;
  max_answer_bytes_ = other.max_answer_bytes_;
  parameters = other.parameters;
  return *this;
}

std::string QuorvelClient::Version() const {
  HttpClient http(url_, proxy_.value_or(std::string()));
  http.SetMaxAnswerBytes(max_answer_bytes_);
  const std::string answer = Health(http, token_, "status ");
  const json::Document doc = ParseAnswer(answer);
  return json::GetMemberOr(doc, "version", "");
}

json::Document QuorvelClient::PostSolve(std::string request) const {
  HttpClient http(url_, proxy_.value_or(std::string()));
  http.SetMaxAnswerBytes(max_answer_bytes_);
  // Runs first so that an engine answering with an error status stops the solve before anything is
  // dumped or posted. The health body itself is discarded.
  Health(http, token_, "status: ");
  // Must stay ahead of the post, which moves the request text away.
  if (IsSet(write_request_data_)) utility::WriteFile(*write_request_data_, request);

  // The lambda owns the request and copies of the token and the compression flag, and does not
  // capture this, so an abandoned worker refers to neither this frame nor the client.
  const std::string answer = Interruptible(
      http, [request = std::move(request), token = token_, compress = compression_](HttpClient &client) {
        return client.PostRequest(
            kSolvePath, request, kContentType, NoAnswer,
            [](int status, const std::string &reason, const std::string &body) {
              ErrorStatus(status, reason, body, "", "error");
            },
            token, compress, false);
      });

  // Written before parsing, so an answer that is not valid JSON can still be inspected in the
  // dump.
  if (IsSet(write_response_data_)) utility::WriteFile(*write_response_data_, answer);
  return ParseAnswer(answer);
}

// Pairs energies and rows by index and returns as many solutions as the longer array has. Three
// rows with two energies give three solutions, the last with a NaN energy; two energies without
// "spins" give two solutions with no values. An answer that is not an object gives an empty list.
std::vector<ClientSolution<double>> QuorvelClient::ParseSolutions(const json::Value &answer,
                                                                 std::optional<std::size_t> variables) {
  std::vector<ClientSolution<double>> solutions;
  if (!answer.IsObject()) return solutions;
  const AnswerReader read("The engine", RefuseAnswer);
  const json::ValuePtr energy_member = read.Array(answer, "energies");
  const json::ValuePtr spin_member = read.Array(answer, "spins");
  // A missing member reads as an empty array.
  const json::Value energies = energy_member != nullptr ? *energy_member : json::Value();
  const json::Value spins = spin_member != nullptr ? *spin_member : json::Value();
  const std::size_t n = std::max(energies.Size(), spins.Size());
  solutions.reserve(n);
  // Both arrays are walked in step; the shorter one ends first.
  auto next_energy = energies.GetArray().begin(), next_row = spins.GetArray().begin();
  for (std::size_t i = 0; i < n; ++i) {
    ClientSolution<double> s;
    // The iterator advances only under this bound, so it never passes the end of the shorter
    // array.
    if (i < spins.Size()) s.values = read.IntegerRow(*next_row++, "a row of \"spins\"", i, variables);
    // NaN marks an energy the engine did not send; a 0 would pass for a real one.
    s.energy = std::numeric_limits<double>::quiet_NaN();
    if (i < energies.Size()) s.energy = read.NumberValue(*next_energy++, "an element of \"energies\"", i);
    // Each row counts as one occurrence; equal rows are not merged here.
    s.frequency = 1;
    solutions.push_back(std::move(s));
  }
  return solutions;
}

Timing<QuorvelClient, std::nullptr_t> QuorvelClient::ParseTiming(const json::Value &answer) {
  Timing<QuorvelClient, std::nullptr_t> timing;
  const json::ValuePtr t = json::FindMember(answer, "execution_time");
  // Without an "execution_time" object the timing keeps its zero defaults instead of failing the
  // solve.
  if (t == nullptr || !t->IsObject()) return timing;
  timing.annealing_time = json::GetMemberOr(*t, "annealing_time", 0.0);
  timing.queue_time = json::GetMemberOr(*t, "queue_time", 0.0);
  timing.cpu_time = json::GetMemberOr(*t, "cpu_time", 0.0);
  timing.time_stamps = json::GetMemberArray<double>(*t, "time_stamps");
  return timing;
}

QuorvelClient::ExecutionParameters QuorvelClient::ParseExecutionParameters(const json::Value &answer) {
  ExecutionParameters p;
  const json::ValuePtr e = json::FindMember(answer, "execution_parameters");
  if (e == nullptr || !e->IsObject()) return p;
  p.timeout = json::GetMemberOr(*e, "timeout", 0.0);
  p.num_gpus = json::GetMemberOr(*e, "num_gpus", 0);
  p.num_iterations = json::GetMemberOr(*e, "num_iterations", 0);
  p.penalty_calibration = json::GetMemberOr(*e, "penalty_calibration", false);
  p.penalty_multipliers = json::GetMemberArray<double>(*e, "penalty_multipliers");
  p.version = json::GetMemberOr(*e, "version", "");
  return p;
}

void QuorvelClient::WarnResponseMessage(const json::Value &answer) {
  if (!answer.IsObject()) return;
  const std::string message = json::GetMemberOr(answer, "message", "");
  if (!message.empty()) output_warning(ShownText(message));
}

QuorvelClient::Result QuorvelClient::ParseResult(const json::Value &answer, std::optional<std::size_t> variables) {
  Result result;
  result.solutions = ParseSolutions(answer, variables);
  result.timing = ParseTiming(answer);
  result.execution_parameters = ParseExecutionParameters(answer);
  if (answer.IsObject()) result.feasibilities = json::GetMemberArray<bool>(answer, "feasibilities");
  // Comes last, so an answer whose solutions are refused throws before its message reaches the
  // warning sink.
  WarnResponseMessage(answer);
  return result;
}

// Accepts only the bounds 0 and 1, so it has to run before ToSpins, whose -1 values would fall
// outside them.
QuorvelClient::Result QuorvelClient::CheckValues(Result result, std::size_t variables) {
  CheckSolutionValues(result.solutions, variables, 0, 1, "The engine",
                      [](const std::string &message) { throw QuorvelError(message, -1); });
  return result;
}

QuorvelClient::Result QuorvelClient::ToSpins(Result result) { return BitsToSpins(std::move(result)); }

// Each test asks whether the option is set, not whether it is nonzero: a timeout of 0 or a false
// flag is still sent.
json::Object QuorvelClient::ParametersToJson() const {
  json::Object o;
  if (const auto &v = parameters.timeout(); v) o.Append("timeout", *v);
  if (const auto &v = parameters.num_gpus(); v) o.Append("num_gpus", *v);
  if (const auto &v = parameters.penalty_calibration(); v) o.Append("penalty_calibration", *v);
  const Parameters::Outputs &out = parameters.outputs;
  json::Object outputs;
  if (const auto &v = out.spins(); v) outputs.Append("spins", *v);
  if (const auto &v = out.energies(); v) outputs.Append("energies", *v);
  if (const auto &v = out.sort(); v) outputs.Append("sort", *v);
  if (const auto &v = out.duplicate(); v) outputs.Append("duplicate", *v);
  if (const auto &v = out.feasibilities(); v) outputs.Append("feasibilities", *v);
  if (const auto &v = out.num_outputs(); v) outputs.Append("num_outputs", *v);
  if (!outputs.empty()) o.Append("outputs", std::move(outputs));
  return o;
}

// Kind 0 is what ConstraintTermText keeps for a term without a comparison, which is then written
// as its penalty "EQ" 0. Any other unlisted number also becomes "EQ".
const char *QuorvelClient::OperatorText(uint32_t kind) {
  switch (kind) {
    case 1: return "LE";
    case 2: return "GE";
    case 3: return "LT";
    case 4: return "GT";
    default: return "EQ";
  }
}

// These lines pair with the extern template declarations in the header, which keep other sources
// from instantiating the same forms. A form declared there but not instantiated here would fail at
// link time. The overloads taking constraint terms are not listed and compile where they are used.
template QuorvelClient::Result QuorvelClient::Solve(const Poly<Binary, double> &) const;
template QuorvelClient::Result QuorvelClient::Solve(const Poly<Binary, int> &) const;
template QuorvelClient::Result QuorvelClient::Solve(const Poly<Ising, double> &) const;
template QuorvelClient::Result QuorvelClient::Solve(const Poly<Ising, int> &) const;
template QuorvelClient::Result QuorvelClient::Solve(const Poly<Binary, int64_t> &) const;
template QuorvelClient::Result QuorvelClient::Solve(const Poly<Ising, int64_t> &) const;
template QuorvelClient::Result QuorvelClient::Solve(const QuboMatrix<double> &, double) const;
template QuorvelClient::Result QuorvelClient::Solve(const QuboMatrix<int> &, int64_t) const;
template QuorvelClient::Result QuorvelClient::Solve(const IsingMatrix<double> &, double) const;
template QuorvelClient::Result QuorvelClient::Solve(const IsingMatrix<int> &, int64_t) const;

}  // namespace tessel::client

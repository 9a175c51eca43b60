/*
 * Carries out the exchange declared in the header: the set parameters become a query map, the
 * shared toshiba exchange posts the body, and the JSON answer becomes a Result. Send is where the
 * steps meet. It calls PostSolve, then ParseResult, then takes off a padding variable, checks the
 * solutions and turns bits into spins, in that order. UsesQplib serves the header's BuildRequest
 * templates, which pick the solver before anything is sent. Faults in an answer surface as
 * ToshibaSqbm2ClientError, while unusable settings raise std::invalid_argument.
 */
#include "client/toshiba/sqbm2_client.hpp"

#include <algorithm>

#include "client/common/answer_values.hpp"
#include "client/common/errors.hpp"
#include "client/common/json_reader.hpp"

namespace tessel::client {

namespace json = utility::json;

namespace {

using Parameters = ToshibaSqbm2Client::Result::ToshibaSqbm2ResultParameters;

// Serves both the answer's own "param" and that of each element of "others". A null pointer or a
// value that is not an object leaves every field at zero, so zeros can also mean that the server
// gave nothing.
Parameters ReadParameters(const json::ValuePtr param) {
  Parameters p;
  if (param == nullptr || !param->IsObject()) return p;
  p.algo = json::GetMemberOr(*param, "algo", 0);
  p.C = json::GetMemberOr(*param, "C", 0.0);
  p.dt = json::GetMemberOr(*param, "dt", 0.0);
  p.steps = json::GetMemberOr(*param, "steps", 0);
  return p;
}

// A "count" as a frequency (a negative count as 0).
uint64_t Frequency(int count) { return count > 0 ? static_cast<uint64_t>(count) : 0; }

// A broken answer's fault.
void RefuseAnswer(const std::string &message) { throw ToshibaSqbm2ClientError(message, -1); }

// Any text outside the four compared below, like a missing member, reads as Finished, so Finished
// alone does not prove that the server said so.
toshiba::ResultMessage Message(const json::Value &answer) {
  using M = toshiba::ResultMessage;
  const json::ValuePtr m = json::FindMember(answer, "message");
  if (m == nullptr) return M::Finished;
  const std::string text = json::GetOr(*m, std::string("finished"));
  if (text == "timeout") return M::Timeout;
  if (text == "reached") return M::Reached;
  if (text == "max results") return M::MaxResults;
  if (text == "saturated") return M::Saturated;
  return M::Finished;
}

}  // namespace

// The comparison is on the exact text: "15" passes, while "015" or an empty string throws.
void ToshibaSqbm2Client::KnownAlgorithm::operator()(const std::string &algo) const {
  for (const char *known : kAlgorithms)
    if (algo == known) return;
  throw std::invalid_argument("This algo is not supported.");
}

// Copies the stored values only. The public Property members stay bound to this object's own
// fields, which is why the copy constructor default-constructs first and then comes here. A
// parameter added to the class must be added here too, or copies silently lose it.
ToshibaSqbm2Client::Parameters &ToshibaSqbm2Client::Parameters::operator=(const Parameters &other) {
  steps_ = other.steps_;
  loops_ = other.loops_;
  timeout_ = other.timeout_;
  maxwait_ = other.maxwait_;
  target_ = other.target_;
  maxout_ = other.maxout_;
  dt_ = other.dt_;
  C_ = other.C_;
  algo_ = other.algo_;
  algos_ = other.algos_;
  return *this;
}

// The solver and data type properties stay bound to this object, as in Parameters, so only the
// base, the parameters and the two stored settings are taken over.
ToshibaSqbm2Client &ToshibaSqbm2Client::operator=(const ToshibaSqbm2Client &other) {
  Connection::operator=(other);
  parameters = other.parameters;
  request_data_type_ = other.request_data_type_;
  solver_type_ = other.solver_type_;
  return *this;
}

toshiba::QueryMap ToshibaSqbm2Client::MakeQueryParameters() const {
  using toshiba::ToQueryValue;
  const Parameters &p = parameters;
  toshiba::QueryMap q;
  // Each test asks whether the optional holds a value, not whether that value is nonzero, so loops
  // set to 0 is still sent. The two algorithm entries are strings already and need no conversion.
  if (const auto &v = p.C(); v) q.emplace("C", ToQueryValue(*v));
  if (const auto &v = p.algo(); v) q.emplace("algo", *v);
  if (const auto &v = p.algos(); v) q.emplace("algos", *v);
  if (const auto &v = p.dt(); v) q.emplace("dt", ToQueryValue(*v));
  if (const auto &v = p.loops(); v) q.emplace("loops", ToQueryValue(*v));
  if (const auto &v = p.maxout(); v) q.emplace("maxout", ToQueryValue(*v));
  if (const auto &v = p.maxwait(); v) q.emplace("maxwait", ToQueryValue(*v));
  if (const auto &v = p.steps(); v) q.emplace("steps", ToQueryValue(*v));
  if (const auto &v = p.target(); v) q.emplace("target", ToQueryValue(*v));
  if (const auto &v = p.timeout(); v) q.emplace("timeout", ToQueryValue(*v));
  return q;
}

json::Document ToshibaSqbm2Client::PostSolve(std::string body, const std::string &solver,
                                                  const toshiba::QueryMap &query) const {
  toshiba::Exchange x =
      MakeExchange([](const std::string &message, int status) { throw ToshibaSqbm2ClientError(message, status); });
  // With this flag the answer 400 "no result" comes back as a null document, which ParseResult
  // turns into a default Result instead of an error.
  x.no_result_is_empty = true;
  return toshiba::PostSolve(x, std::move(body), solver, query);
}

ToshibaSqbm2Client::Result ToshibaSqbm2Client::ParseResult(const json::Value &answer, double offset,
                                                           std::optional<std::size_t> variables) {
  Result r;
  if (!answer.IsObject()) return r;
  const AnswerReader read("The server", RefuseAnswer);
  // The best solution when its "result", "value" and "count" are all there
  // and "result" is not empty; it is solution 0, the others follow.
  const json::ValuePtr result = read.Array(answer, "result", 0);
  const std::optional<double> value = read.Number(answer, "value", 0);
  const std::optional<int> count = read.Integer(answer, "count", 0);
  // If one of the three is absent there is no best solution, yet the others are still read and
  // then start the list.
  if (result != nullptr && value && count) {
    ClientSolution<double> best;
    best.values = read.IntegerRow(*result, "\"result\"", 0, variables);
    best.energy = OffsetEnergy(*value, offset);
    best.frequency = Frequency(*count);
    if (!best.values.empty()) r.solutions.push_back(std::move(best));
  }
  r.timing.wait = json::GetMemberOr(answer, "wait", 0.0);
  r.timing.time = json::GetMemberOr(answer, "time", 0.0);
  r.id = json::GetMemberOr(answer, "id", "");
  r.runs = json::GetMemberOr(answer, "runs", 0);
  r.message = Message(answer);
  // Kept as the server sent it: with a "value" of -3 and an offset of 5, the best energy is 2 and
  // this stays -3.
  r.value = json::GetMemberOr(answer, "value", 0.0);
  r.parameters = ReadParameters(json::FindMember(answer, "param"));
  const json::ValuePtr others = read.Array(answer, "others");
  if (others != nullptr) {
    std::vector<Result::ToshibaSqbm2ClientSolution> list;
    list.reserve(others->Size());
    // Counts every element, including those skipped for lack of a "result", so an error names the
    // element's place in the answer. If the second has no "result", the third is still 3.
    std::size_t position = 1;
    for (const json::Value element : others->GetArray()) {
      read.ExpectObject(element, "an element of \"others\"", position);
      const json::ValuePtr values = read.Array(element, "result", position);
      const double energy = read.Number(element, "value", position).value_or(0.0);
      const int frequency = read.Integer(element, "count", position).value_or(0);
      // An element without "result" is no solution.
      if (values != nullptr) {
        Result::ToshibaSqbm2ClientSolution s;
        s.values = read.IntegerRow(*values, "\"result\"", position, variables);
        s.energy = OffsetEnergy(energy, offset);
        s.frequency = Frequency(frequency);
        s.parameters = ReadParameters(json::FindMember(element, "param"));
        list.push_back(std::move(s));
      }
      ++position;
    }
    // Lowest energy first, with ties left in the server's order. The best solution is not part of
    // this sort and stays in front whatever its energy.
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.energy < b.energy; });
    r.solutions.reserve(r.solutions.size() + list.size());
    // The cast copies just the base part, so the parameters of each solution survive only in
    // r.others. This must run before the list is moved away.
    for (const auto &s : list) r.solutions.push_back(static_cast<const ClientSolution<double> &>(s));
    r.others = std::move(list);
  }
  return r;
}

bool ToshibaSqbm2Client::UsesQplib(bool has_linear_rows) const {
  bool qplib = false;
  switch (solver_type_) {
    case SolverType::Qubo: qplib = false; break;
    case SolverType::Qplib: qplib = true; break;
    // Auto follows the rows, whereas Qplib is used even without any.
    case SolverType::Auto: qplib = has_linear_rows; break;
    default: throw std::invalid_argument("invalid solver name.");
  }
  // Auto with a linear row and MatrixMarket also throws here; it does not fall back to folding the
  // rows.
  if (qplib && request_data_type_ != RequestDataType::HDF5)
    throw std::invalid_argument("qplib solver only supports hdf5 format.");
  return qplib;
}

ToshibaSqbm2Client::Result ToshibaSqbm2Client::Send(Request request) const {
  // The request sends one more variable when it was padded.
  Result r = ParseResult(PostSolve(std::move(request.body), request.solver, MakeQueryParameters()), request.offset,
                         request.variables + (request.padded ? 1 : 0));
  if (request.padded) {
    // The variable added to an empty objective is no variable of the problem.
    const auto drop = [&request](std::vector<int> &values) {
      // With 3 variables, a row of 4 values loses its last one. Other lengths are left as they are
      // for the check below.
      if (values.size() == request.variables + 1) values.pop_back();
    };
    for (auto &s : r.solutions) drop(s.values);
    // These are separate copies, so trimming r.solutions does not reach them.
    if (r.others)
      for (auto &s : *r.others) drop(s.values);
  }
  // The others are copies of the solutions after the best one.
  CheckSolutionValues(r.solutions, request.variables, 0, 1, "The server",
                      [](const std::string &message) { throw ToshibaSqbm2ClientError(message, -1); });
  // Comes after the check, which expects bits.
  if (request.spins) r = BitsToSpins(std::move(r));
  return r;
}

// These match the extern template declarations in the header. A form declared there without its
// line here would fail to link where it is used.
template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const Poly<Binary, double> &) const;
template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const Poly<Binary, int> &) const;
template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const Poly<Ising, double> &) const;
template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const Poly<Ising, int> &) const;
template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const Poly<Binary, int64_t> &) const;
template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const Poly<Ising, int64_t> &) const;
template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const QuboMatrix<double> &, double) const;
template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const QuboMatrix<int> &, int64_t) const;
template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const IsingMatrix<double> &, double) const;
template ToshibaSqbm2Client::Request ToshibaSqbm2Client::BuildRequest(const IsingMatrix<int> &, int64_t) const;

}  // namespace tessel::client

/*
 * Turns solver settings into query parameters, posts request bodies to the server and reads the
 * JSON answers into a Result. The Solve overloads written out here run the whole path:
 * MakeQueryParameters, then PostSolve or PostSolveJson, then ParseResult. ParseResult leaves the
 * further solutions, the statistics and the timing to helpers in the toshiba namespace. Faults
 * found in an answer are raised as ToshibaSbmClientError with status -1.
 */
#include "client/toshiba/sbm_client.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "client/common/errors.hpp"
#include "client/common/json_reader.hpp"

namespace tessel::client {

namespace json = utility::json;

namespace toshiba {

namespace {

// A number read as a real and truncated toward zero; `def` for anything else
// or a value beyond 32 bits.
int IntegerThroughReal(const json::Value &object, const char *name, int def) {
  // NaN is the default because it fails both comparisons below, so a missing member ends in `def`,
  // as an infinity does. Truncation comes before the range test: 2.9 gives 2, -2.9 gives -2, and
  // 2147483647.5 still fits.
  const double v = json::GetMemberOr(object, name, std::numeric_limits<double>::quiet_NaN());
  const double t = std::trunc(v);
  if (!(t >= std::numeric_limits<int>::min() && t <= std::numeric_limits<int>::max())) return def;
  return static_cast<int>(t);
}

}  // namespace

std::vector<ClientSolution<double>> ReadOtherSolutions(const json::Value &others, double offset,
                                                       const AnswerReader &read,
                                                       std::optional<std::size_t> variables) {
  std::vector<ClientSolution<double>> list;
  list.reserve(others.Size());
  // Positions start at 1 because ParseResult reads the best solution as position 0. They count
  // elements, not kept solutions: if the second of three has no "result", the list gets two
  // entries and the third is still number 3.
  std::size_t position = 1;
  for (const json::Value element : others.GetArray()) {
    read.ExpectObject(element, "an element of \"others\"", position);
    const json::ValuePtr result = read.Array(element, "result", position);
    const double value = read.Number(element, "value", position).value_or(0.0);
    if (result != nullptr) {
      ClientSolution<double> s;
      s.values = read.IntegerRow(*result, "\"result\"", position, variables);
      s.energy = OffsetEnergy(value, offset);
      s.frequency = 1;
      list.push_back(std::move(s));
    }
    ++position;
  }
  // Stable, so solutions of equal energy stay in the server's order.
  std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.energy < b.energy; });
  return list;
}

StatisticalInformation ReadStatisticalInformation(const json::Value &stats) {
  StatisticalInformation s;
  s.avg = json::GetMemberOr(stats, "avg", 0.0);
  s.stddev = json::GetMemberOr(stats, "stddev", 0.0);
  s.histogram_width = json::GetMemberOr(stats, "histogram_width", 1);
  if (const json::ValuePtr h = json::FindMember(stats, "histogram"); h != nullptr && h->IsArray()) {
    s.histogram.reserve(h->Size());
    for (const json::Value &pair : h->GetArray()) {
      int a = 0, b = 0;
      // Pairs of the wrong length or type are dropped without an error, so [[1, 2], [3]] yields
      // the single entry (1, 2).
      if (pair.IsArray() && pair.Size() == 2 && json::Convert(pair[0], a) && json::Convert(pair[1], b))
        s.histogram.emplace_back(a, b);
    }
  }
  s.hits = json::GetMemberOr(stats, "hits", 0.0);
  return s;
}

double ReadTimingMember(const json::Value &answer, const char *key) {
  if (!answer.IsObject()) throw ToshibaSbmClientError("timing json data is not in the object form.", -1);
  return json::GetMemberOr(answer, key, 0.0);
}

}  // namespace toshiba

// Copies member by member, so a parameter added to the class must be added here too; otherwise
// assignment leaves its old value in the target.
ToshibaSbmClient::Parameters &ToshibaSbmClient::Parameters::operator=(const Parameters &other) {
  steps_ = other.steps_;
  loops_ = other.loops_;
  timeout_ = other.timeout_;
  maxwait_ = other.maxwait_;
  target_ = other.target_;
  prefer_ = other.prefer_;
  stats_ = other.stats_;
  C_ = other.C_;
  dt_ = other.dt_;
  maxout_ = other.maxout_;
  deeper_ = other.deeper_;
  algo_ = other.algo_;
  return *this;
}

ToshibaSbmClient &ToshibaSbmClient::operator=(const ToshibaSbmClient &other) {
  Connection::operator=(other);
  parameters = other.parameters;
  solver_ = other.solver_;
  return *this;
}

void ToshibaSbmClient::KnownSolver::operator()(const std::string &name) const {
  for (const char *known : kSolvers)
    if (name == known) return;
  throw std::invalid_argument("solver is not appropriately chosen");
}

// A parameter that is not set leaves its key out altogether. The tests ask whether a value is
// present, not whether it is nonzero, so a `loops` of 0 is still sent.
toshiba::QueryMap ToshibaSbmClient::MakeQueryParameters() const {
  using toshiba::ToQueryValue;
  const Parameters &p = parameters;
  toshiba::QueryMap q;
  if (const auto &v = p.C(); v) q.emplace("C", ToQueryValue(*v));
  if (const auto &v = p.dt(); v) q.emplace("dt", ToQueryValue(*v));
  if (const auto &v = p.loops(); v) q.emplace("loops", ToQueryValue(*v));
  if (const auto &v = p.maxwait(); v) q.emplace("maxwait", ToQueryValue(*v));
  if (const auto &v = p.prefer(); v) q.emplace("prefer", *v == toshiba::Prefer::Speed ? "speed" : "auto");
  if (const auto &v = p.stats(); v) {
    static const char *const kNames[] = {"none", "summary", "full"};
    // The enum's number indexes kNames, so the order of the names must follow the enum; a number
    // outside 0 to 2 sends an empty text.
    const auto i = static_cast<int32_t>(*v);
    q.emplace("stats", i >= 0 && i <= 2 ? kNames[i] : "");
  }
  if (const auto &v = p.steps(); v) q.emplace("steps", ToQueryValue(*v));
  if (const auto &v = p.target(); v) q.emplace("target", ToQueryValue(*v));
  if (const auto &v = p.timeout(); v) q.emplace("timeout", ToQueryValue(*v));
  if (const auto &v = p.deeper(); v) q.emplace("deeper", ToQueryValue(*v));
  if (const auto &v = p.algo(); v) q.emplace("algo", ToQueryValue(*v));
  if (const auto &v = p.maxout(); v) q.emplace("maxout", ToQueryValue(*v));
  return q;
}

namespace {

void Fail(const std::string &message, int status) { throw ToshibaSbmClientError(message, status); }

// A broken answer's fault.
void RefuseAnswer(const std::string &message) { Fail(message, -1); }

}  // namespace

json::Document ToshibaSbmClient::PostSolve(std::string body, const std::string &solver,
                                                const toshiba::QueryMap &query) const {
  return toshiba::PostSolve(MakeExchange(Fail), std::move(body), solver, query);
}

// Differs from PostSolve in three settings, which must be changed before posting: no token, no
// health check and a JSON content type. They are changed on the local `x`, for this one request.
json::Document ToshibaSbmClient::PostSolveJson(std::string body, const std::string &solver,
                                                    const toshiba::QueryMap &query) const {
  toshiba::Exchange x = MakeExchange(Fail);
  x.token.clear();
  x.health_check = false;
  x.content_type = "application/json";
  return toshiba::PostSolve(x, std::move(body), solver, query);
}

ToshibaSbmClient::Result ToshibaSbmClient::ParseResult(const json::Value &answer, double offset,
                                                       std::optional<std::size_t> variables) {
  Result r;
  const AnswerReader read("The server", RefuseAnswer);
  // The best solution, then the others by energy; none when the best one's
  // "result" or "value" is missing or its "result" is empty.
  json::ValuePtr others;
  if (answer.IsObject()) {
    const json::ValuePtr result = read.Array(answer, "result", 0);
    const std::optional<double> value = read.Number(answer, "value", 0);
    others = read.Array(answer, "others");
    // Both members are required here, unlike in ReadOtherSolutions, where a missing "value" counts
    // as 0.
    if (result != nullptr && value) {
      ClientSolution<double> best;
      best.values = read.IntegerRow(*result, "\"result\"", 0, variables);
      best.energy = OffsetEnergy(*value, offset);
      best.frequency = 1;
      // An empty best row also keeps the others out of `solutions`; they still reach r.others
      // below.
      if (!best.values.empty()) {
        r.solutions.push_back(std::move(best));
        if (others != nullptr) {
          auto list = toshiba::ReadOtherSolutions(*others, offset, read, variables);
          // Appended behind the best one without sorting across both, so solutions[0] is the
          // server's own choice even if another has a lower energy.
          r.solutions.insert(r.solutions.end(), list.begin(), list.end());
        }
      }
    }
  }
  // An answer that is not an object skips the block above and is refused here by an exception, so
  // the lines below deal with an object.
  r.timing.wait = toshiba::ReadTimingMember(answer, "wait");
  r.timing.time = toshiba::ReadTimingMember(answer, "time");
  r.id = json::GetMemberOr(answer, "id", "");
  r.runs = json::GetMemberOr(answer, "runs", 0);
  if (const json::ValuePtr m = json::FindMember(answer, "message"); m != nullptr) {
    const std::string text = json::GetOr(*m, std::string("finished"));
    // "reached" gives 2, "timeout" 1, and other text, or a member that is not text, 0. Without the
    // member r.message keeps its initial value.
    r.message = text == "reached" ? 2 : text == "timeout" ? 1 : 0;
  }
  // The number as the server gave it, without `offset`, which goes into the energies in
  // `solutions`.
  r.value = json::GetMemberOr(answer, "value", 0.0);
  if (others != nullptr) r.others = toshiba::ReadOtherSolutions(*others, offset, read, variables);
  // From here on a field is set only when its key is present and otherwise keeps its initial
  // state. A present "deeper" of 2.7 gives 2, and one that is not a number gives 0.
  if (json::FindMember(answer, "NAME") != nullptr) r.NAME = json::GetMemberOr(answer, "NAME", "");
  if (json::FindMember(answer, "dt") != nullptr) r.dt = json::GetMemberOr(answer, "dt", 0.0);
  if (json::FindMember(answer, "deeper") != nullptr) r.deeper = toshiba::IntegerThroughReal(answer, "deeper", 0);
  if (json::FindMember(answer, "algo") != nullptr) r.algo = toshiba::IntegerThroughReal(answer, "algo", 0);
  if (json::FindMember(answer, "steps") != nullptr) r.steps = toshiba::IntegerThroughReal(answer, "steps", 0);
  if (json::FindMember(answer, "C") != nullptr) r.C = json::GetMemberOr(answer, "C", 0.0);
  if (const json::ValuePtr stats = json::FindMember(answer, "stats"); stats != nullptr && stats->IsObject())
    r.stats = toshiba::ReadStatisticalInformation(*stats);
  return r;
}

// Takes the result by value and returns it, so it can wrap a ParseResult call. The check is given
// `solutions` alone, and a failure it reports becomes a ToshibaSbmClientError with status -1.
ToshibaSbmClient::Result ToshibaSbmClient::CheckValues(Result result, std::size_t variables) {
  CheckSolutionValues(result.solutions, variables, 0, 1, "The server", [](const std::string &message) { Fail(message, -1); });
  return result;
}

ToshibaSbmClient::Result ToshibaSbmClient::Solve(const toshiba::TSPData &data) const {
  return ParseResult(PostSolve(data.data, "tsp", MakeQueryParameters()), 0.0);
}

ToshibaSbmClient::Result ToshibaSbmClient::Solve(const toshiba::QAPData &data) const {
  return ParseResult(PostSolve(data.data, "qap", MakeQueryParameters()), 0.0);
}

// Shift data goes out through PostSolveJson, so without token or health check, unlike the two
// overloads above.
ToshibaSbmClient::Result ToshibaSbmClient::Solve(const toshiba::ShiftData &data) const {
  return ParseResult(PostSolveJson(data.data, "shift", MakeQueryParameters()), 0.0);
}

// Explicit instantiation needs the template bodies to be visible, so they must stay in a header
// included here.
template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const Poly<Binary, double> &) const;
template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const Poly<Binary, int> &) const;
template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const Poly<Ising, double> &) const;
template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const Poly<Ising, int> &) const;
template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const Poly<Binary, int64_t> &) const;
template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const Poly<Ising, int64_t> &) const;
template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const QuboMatrix<double> &, double) const;
template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const QuboMatrix<int> &, int64_t) const;
template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const IsingMatrix<double> &, double) const;
template ToshibaSbmClient::Result ToshibaSbmClient::Solve(const IsingMatrix<int> &, int64_t) const;

}  // namespace tessel::client

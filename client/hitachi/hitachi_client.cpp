/*
 * Writes a quadratic Ising or binary model as the JSON request of the Hitachi annealing service,
 * exchanges it over HTTP and reads the answer into solutions. A solve goes through ToJson,
 * PostSolve and ParseResponse in that order. ToJson returns the model's constant beside the text,
 * and the caller must hand it on as the offset, or the energies come out shifted. Writing and
 * posting read the client's settings without changing them; the parsers are static and work on the
 * answer alone. AppendInteraction and GridIndex map between spin number and grid cell in opposite
 * directions, so they must change together.
 */
#include "client/hitachi/hitachi_client.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include <absl/container/flat_hash_map.h>

#include "client/common/answer_values.hpp"
#include "client/common/errors.hpp"
#include "client/common/file.hpp"
#include "client/common/finite.hpp"
#include "client/common/http_client.hpp"
#include "client/common/interruptible.hpp"
#include "client/common/json_reader.hpp"

namespace tessel::client {

namespace json = utility::json;

namespace {

constexpr const char *kSolvePath = "/solve";
constexpr const char *kContentType = "application/json";
constexpr const char *kNotAnObject = "response json is not in the object from.";

// An empty path counts as unset, so PostSolve writes no dump for it.
bool IsSet(const std::optional<std::string> &path) { return path.has_value() && !path->empty(); }

// Code -1 marks a failure that has no HTTP status, the same code that broken answers get below.
[[noreturn]] void NoAnswer(const std::string &name) { throw HitachiCMOSResponseError(name, -1); }

// The connection check fails only for a proxy refusal or a server error.
void CheckStatus(int status, const std::string &reason, const std::string &body) {
  // The check posts no body and no token, so a 4xx answer other than 407 still shows that the
  // service was reached and is let through.
  if (status == 407 || status >= 500) throw HitachiCMOSResponseError(StatusText(status, reason, body), status);
}

// An error answer of the main request: a JSON body gives HitachiCMOSError
// with its "message" (or the status), any other body the status text.
[[noreturn]] void ErrorStatus(int status, const std::string &reason, const std::string &body) {
  // A body that parses but is no object, such as [], still gives HitachiCMOSError, with an empty
  // text and the status.
  const json::Document doc = json::ParseDocument(body);
  if (doc.HasParseError()) throw HitachiCMOSResponseError(StatusText(status, reason, body), status);
  throw HitachiCMOSError(doc.IsObject() ? ShownText(json::GetMemberOr(doc, "message", "")) : std::string(), status);
}

// A broken answer's fault.
void RefuseAnswer(const std::string &message) { throw HitachiCMOSResponseError(message, -1); }

[[noreturn]] void BadEntry(const char *member, std::size_t output) {
  throw HitachiCMOSResponseError(std::string("Response json has an entry of \"") + member + "\" (output " +
                                     std::to_string(output) +
                                     ") that is not [row, column, value] with an integer row and column from 0 to 511",
                                 -1);
}

// The grid index of an entry [row, column, value] whose row and column are
// integers from 0 to 511; -1 for anything else.
int64_t GridIndex(const json::Value &entry) {
  // Elements after the third are ignored, and the value itself is left for the caller to check.
  if (!entry.IsArray() || entry.Size() < 3) return -1;
  const json::Value row = entry[0], column = entry[1];
  if (!row.IsInt64() || !column.IsInt64()) return -1;
  const int64_t r = row.GetInt64(), c = column.GetInt64();
  if (r < 0 || c < 0 || r >= HitachiClient::kGridSide || c >= HitachiClient::kGridSide) return -1;
  // The reverse of the split in AppendInteraction: the entry [1, 2, v] gives 1 * 512 + 2 = 514,
  // and 514 >> 9 = 1, 514 & 511 = 2.
  return r * HitachiClient::kGridSide + c;
}

// A member of another type is treated like a missing one, which makes the averaged spins optional.
json::ValuePtr FindArrayMember(const json::Value &object, const char *name) {
  const json::ValuePtr member = json::FindMember(object, name);
  return member != nullptr && member->IsArray() ? member : nullptr;
}

// The "result" object of the answer, or nullptr.
json::ValuePtr ResultObject(const json::Value &answer) {
  // Only an answer that is no object throws here; a missing "result" gives nullptr, which each
  // parser turns into its own empty value.
  if (!answer.IsObject()) throw std::invalid_argument(kNotAnObject);
  const json::ValuePtr result = json::FindMember(answer, "result");
  return result != nullptr && result->IsObject() ? result : nullptr;
}

template <class T>
void AppendCoefficient(std::string &out, T c) {
  // Decided at compile time, so each writer is instantiated only for the coefficient types it is
  // meant for.
  if constexpr (std::is_floating_point_v<T>)
    json::AppendDouble(out, c);
  else
    json::AppendInteger(out, c);
}

// One interaction [row(i), column(i), row(j), column(j), c].
template <class T>
void AppendInteraction(std::string &out, uint64_t i, uint64_t j, T c) {
  // Both indices must be below 262144, as 262144 >> 9 is already row 512, one past the grid. With
  // i = 5, j = 514 and c = 3 the text is [0,5,1,2,3].
  out += '[';
  json::AppendInteger(out, i >> 9);
  out += ',';
  json::AppendInteger(out, i & 511);
  out += ',';
  json::AppendInteger(out, j >> 9);
  out += ',';
  json::AppendInteger(out, j & 511);
  out += ',';
  AppendCoefficient(out, c);
  out += ']';
}

// The model goes in as ready JSON text from a callback. The callback holds it by reference, which
// is enough because Dump runs before this function returns.
std::string WithModel(const json::Object &settings, std::string model) {
  json::Object document = settings;
  document.Add("model", [&model] { return model; });
  return document.Dump(false);
}

}  // namespace

std::string HitachiClient::RequestUrl() const {
  if (!v_.url.empty()) return v_.url;
  // Both tests must hold: a token with the prefix but another length still goes to the default
  // URL. They are reached only when no URL was set.
  if (v_.token.size() == kProxyTokenLength &&
      v_.token.compare(0, std::strlen(kProxyTokenPrefix), kProxyTokenPrefix) == 0)
    return kProxyUrl;
  return kDefaultUrl;
}

// Takes the request by value, because its text ends up owned by the worker that posts it.
json::Document HitachiClient::PostSolve(std::string request) const {
  HttpClient http(RequestUrl(), v_.proxy.value_or(std::string()));
  // Both requests wait on the service, so both run where Ctrl-C ends them.
  Interruptible(http, [](HttpClient &client) {
    return client.PostRequest(kSolvePath, std::string(), std::string(), NoAnswer, CheckStatus, std::string(), false,
                              false);
  });
  // Written after the connection check and before the main request, so a refused connection leaves
  // no new dump while a failed solve does. It must also stay ahead of the std::move below, which
  // empties the string.
  if (IsSet(v_.write_request_data)) utility::WriteFile(*v_.write_request_data, request);

  // The callback owns the request and a copy of the token, so a worker left behind by Ctrl-C does
  // not depend on this call's locals or on the client object.
  const std::string answer =
      Interruptible(http, [request = std::move(request), token = v_.token](HttpClient &client) {
        return client.PostRequest(kSolvePath, request, kContentType, NoAnswer, ErrorStatus, token, false, false);
      });

  // Dumped before parsing, so an answer that is not valid JSON can still be read in the file.
  if (IsSet(v_.write_response_data)) utility::WriteFile(*v_.write_response_data, answer);
  json::Document doc = json::ParseDocument(answer);
  if (doc.HasParseError())
    throw HitachiCMOSResponseError("Response json parse failed: " + json::ParseErrorText(doc), -1);
  return doc;
}

// Each test below asks whether a value was set, not whether it is true or non-zero, so an output
// switched off explicitly is sent as false.
json::Object HitachiClient::SettingsToJson() const {
  json::Object o;
  o.Append("type", 4);
  if (const auto &v = parameters.num_executions(); v) o.Append("num_executions", *v);
  json::Object p;
  if (const auto &v = parameters.temperature_num_steps(); v) p.Append("temperature_num_steps", *v);
  if (const auto &v = parameters.temperature_step_length(); v) p.Append("temperature_step_length", *v);
  for (const auto &[name, value] : {std::pair{"temperature_initial", parameters.temperature_initial()},
                                    std::pair{"temperature_target", parameters.temperature_target()}}) {
    if (!value) continue;
    // The setters compare with > 0, which already refuses NaN but lets positive infinity pass;
    // this is where infinity is stopped.
    if (!std::isfinite(*value)) throw std::invalid_argument(std::string(name) + " must be a finite number");
    p.Append(name, *value);
  }
  // Added even when no parameter was set, and so is "outputs" below; the request then carries an
  // empty object.
  o.Append("parameters", std::move(p));
  const Parameters::Outputs &out = parameters.outputs;
  json::Object outputs;
  if (const auto &v = out.energies(); v) outputs.Append("energies", *v);
  if (const auto &v = out.spins(); v) outputs.Append("spins", *v);
  if (const auto &v = out.execution_time(); v) outputs.Append("execution_time", *v);
  if (const auto &v = out.num_outputs(); v) outputs.Append("num_outputs", *v);
  if (const auto &v = out.averaged_spins(); v) outputs.Append("averaged_spins", *v);
  if (const auto &v = out.averaged_energy(); v) outputs.Append("averaged_energy", *v);
  o.Append("outputs", std::move(outputs));
  return o;
}

// Degree 1 and degree 2 terms share one form: a field is written as a spin coupled with itself, so
// 3 s_5 becomes [0,5,0,5,3].
template <class T>
std::pair<std::string, double> HitachiClient::ToJson(const Poly<Ising, T> &poly) const {
  double offset = 0;
  // A pass of its own, so a cubic term is refused before any text is built. The writing loop takes
  // just the first and last index and would silently drop the middle one.
  for (const auto &[mono, coef] : poly)
    if (mono.size() > 2) throw std::invalid_argument("Input polynomial must be quadratic");
  // The constant is not sent, but every energy adds it.
  CheckFiniteSent(poly);
  // Built before the model, so a bad temperature is reported before the long text is written.
  const json::Object settings = SettingsToJson();
  std::string model;
  // 24 characters per term is an estimate that saves regrowth; longer terms still fit, as the
  // string grows.
  model.reserve(2 + poly.size() * 24);
  model += '[';
  bool first = true;
  for (const auto &[mono, coef] : poly) {
    // The constant has no index, so it must leave the loop before mono[0] is read.
    if (mono.size() == 0) {
      offset += static_cast<double>(coef);
      continue;
    }
    // The comma depends on what was written, not on the position, because the skipped constant may
    // come first.
    if (!first) model += ',';
    first = false;
    AppendInteraction(model, mono[0], mono[mono.size() - 1], coef);
  }
  model += ']';
  return {WithModel(settings, std::move(model)), offset};
}

// Each term spreads its share over the constant, the fields and the couplings. For 4 q0 q1 + 2 q0
// both shares are 1: the constant is 2, the field of spin 0 is 2, that of spin 1 is 1 and the
// coupling is 1. At q0 = q1 = 1 this gives 2 + 2 + 1 + 1 = 6, as the original does.
template <class T>
std::pair<std::string, double> HitachiClient::ToJson(const Poly<Binary, T> &poly) const {
  // c q_i = c/2 + c/2 s_i;  c q_i q_j = c/4 (1 + s_i + s_j + s_i s_j).
  // As in a polynomial, a share of magnitude at most 1e-10 is not added.
  absl::flat_hash_map<uint32_t, double> fields;
  fields.reserve(poly.size());
  std::vector<std::tuple<uint32_t, uint32_t, double>> couplings;
  double constant = 0;
  for (const auto &[mono, coef] : poly) {
    if (mono.size() > 2) throw std::invalid_argument("Input polynomial must be quadratic");
    const double c = static_cast<double>(coef);
    CheckFiniteCoefficient(c);
    const double share = mono.size() == 0 ? c : mono.size() == 1 ? c / 2 : c / 4;
    // Skipping here drops the share from all its places at once: a pair coefficient of 2e-10 has
    // the share 5e-11 and leaves no trace in constant, fields or couplings.
    if (CoefTraits<double>::IsZero(share)) continue;
    constant += share;
    // Fields are summed by spin, since a spin gets a share from its linear term and from every
    // pair it is in.
    for (std::size_t k = 0; k < mono.size(); ++k) fields[mono[k]] += share;
    if (mono.size() == 2) couplings.emplace_back(mono[0], mono[1], share);
  }
  // The spins as they are sent, and the constant every energy adds.
  SentNumbers sent;
  for (const auto &[i, j, v] : couplings) sent.Add(v);
  for (const auto &[i, v] : fields) sent.Add(v);
  sent.Add(constant);
  // The coefficients were checked one by one, but sums of finite values can still overflow, so the
  // sums are checked before any text is written.
  sent.Check();
  const json::Object settings = SettingsToJson();
  std::string model;
  model.reserve(2 + (fields.size() + couplings.size()) * 24);
  model += '[';
  bool first = true;
  const auto add = [&](uint32_t i, uint32_t j, double v) {
    // Shares can cancel: with 4 q0 q1 - 2 q0 the field of spin 0 is 1 - 1 = 0 and is left out.
    if (CoefTraits<double>::IsZero(v)) return;
    if (!first) model += ',';
    first = false;
    AppendInteraction(model, i, j, v);
  };
  for (const auto &[i, j, v] : couplings) add(i, j, v);
  // A spin paired with itself marks a field. The order follows the hash map and is not fixed
  // between runs.
  for (const auto &[i, v] : fields) add(i, i, v);
  model += ']';
  return {WithModel(settings, std::move(model)), CoefTraits<double>::IsZero(constant) ? 0.0 : constant};
}

// Cell k of row r couples spins r and r + k, so rows start at the diagonal and k = 0 is a field.
// For r = 2 and k = 3 the text is [0,2,0,5,v]. An empty matrix gives the model [].
template <class T>
std::pair<std::string, WideCoef<T>> HitachiClient::ToJson(const IsingMatrix<T> &matrix, WideCoef<T> constant) const {
  const std::size_t n = matrix.size();
  CheckFiniteSent(matrix, constant);  // the constant is not sent, but every energy adds it
  const json::Object settings = SettingsToJson();
  std::string model;
  model += '[';
  bool first = true;
  for (std::size_t r = 0; r < n; ++r) {
    const auto row = matrix.Row(r);
    for (std::size_t k = 0; k < row.size(); ++k) {
      const T v = row[k];
      if (CoefTraits<T>::IsZero(v)) continue;
      if (!first) model += ',';
      first = false;
      AppendInteraction(model, r, r + k, v);
    }
  }
  model += ']';
  return {WithModel(settings, std::move(model)), constant};
}

// Output k pairs the k-th energy with the k-th row of spins. An answer without a "result" object
// gives no solutions rather than an error.
HitachiClient::ParsedSolutions HitachiClient::ParseSolutions(const json::Value &answer, double offset,
                                                             std::optional<std::size_t> variables) {
  ParsedSolutions parsed;
  const json::ValuePtr result = ResultObject(answer);
  if (result == nullptr) return parsed;
  const AnswerReader read("The service", RefuseAnswer);
  const json::ValuePtr energies = read.Array(*result, "energies");
  const json::ValuePtr spins = read.Array(*result, "spins");
  const std::size_t ne = energies ? energies->Size() : 0, ns = spins ? spins->Size() : 0;
  // The longer array sets the count: three energies and two rows give three solutions, the last
  // with a grid of zeros and spins_given false.
  const std::size_t n = std::max(ne, ns);
  parsed.solutions.reserve(n);
  parsed.spins_given.reserve(n);
  // Shared by all outputs. At 2^26 values it covers 256 outputs of the full grid of 2^18 cells.
  std::size_t budget = kMaxResultValues;
  // Both arrays are walked in step; the shorter one ends first.
  json::ElementIterator next_energy = energies ? energies->GetArray().begin() : json::ElementIterator();
  json::ElementIterator next_row = spins ? spins->GetArray().begin() : json::ElementIterator();
  for (std::size_t k = 0; k < n; ++k) {
    ClientSolution<double> s;
    json::ValuePtr row;
    if (k < ns) {
      row = *next_row++;
      read.ExpectArray(*row, "a row of \"spins\"", k);
      read.ExpectValues(row->Size(), k, variables);
    }
    // Used when the output has no row; a row replaces it by its own measured size.
    std::size_t size = static_cast<std::size_t>(kNumBits);
    if (row != nullptr) {
      // The row is checked and measured first, so the values are allocated
      // once at their final size (the largest grid index used + 1).
      int64_t largest = 0;
      for (const json::Value entry : row->GetArray()) {
        read.ExpectArray(entry, "an entry of \"spins\"", k);
        const int64_t index = GridIndex(entry);
        if (index < 0) BadEntry("spins", k);
        if (const int v = read.IntegerValue(entry[2], static_cast<std::size_t>(index), k); v != -1 && v != 1)
          read.Fail(ValueFaultText(read.who(), v, static_cast<std::size_t>(index), -1, 1, k));
        largest = std::max(largest, index);
      }
      size = static_cast<std::size_t>(largest) + 1;
    }
    // Tested before the allocation, so an oversized answer is refused without taking the memory;
    // this also keeps the subtraction below from wrapping.
    if (size > budget)
      throw HitachiCMOSResponseError("Response json holds more spins than a result can hold (" +
                                         std::to_string(n) + " outputs)",
                                     -1);
    budget -= size;
    // Cells the row does not name stay 0, which is neither spin value. The entries [0,0,1] and
    // [1,0,-1] give 513 values, with 1 at 0 and -1 at 512.
    s.values.assign(size, 0);
    // GridIndex cannot give -1 here, as the first walk refused such entries. If a cell is named
    // twice, the later entry wins.
    if (row != nullptr)
      for (const json::Value entry : row->GetArray())
        s.values[static_cast<std::size_t>(GridIndex(entry))] = entry[2].GetInt();
    // An output beyond the end of "energies" keeps NaN, so it cannot pass for a real energy of 0.
    s.energy = std::numeric_limits<double>::quiet_NaN();
    if (k < ne) s.energy = read.NumberValue(*next_energy++, "an element of \"energies\"", k);
    s.energy = OffsetEnergy(s.energy, offset);
    s.frequency = 1;
    parsed.solutions.push_back(std::move(s));
    parsed.spins_given.push_back(row != nullptr);
  }
  return parsed;
}

// Anything that is no usable count gives 0 instead of an error: a missing member, a non-number, a
// negative or too large value. A real 12.7 gives 12.
uint64_t HitachiClient::ParseExecutionTime(const json::Value &answer) {
  const json::ValuePtr result = ResultObject(answer);
  if (result == nullptr) return 0;
  const json::ValuePtr t = json::FindMember(*result, "execution_time");
  if (t == nullptr || !t->IsNumber()) return 0;
  if (t->IsUint64()) return t->GetUint64();
  if (t->IsInt64()) return 0;  // negative
  // A real count: its whole part when it is a count at all.
  const double v = std::trunc(t->GetDouble());
  // The limit is 2^64, written out because the largest uint64_t is not representable as a double.
  // The cast is undefined outside this range, and NaN fails the comparison too.
  return v >= 0 && v < 18446744073709551616.0 ? static_cast<uint64_t>(v) : 0;
}

std::pair<double, std::vector<double>> HitachiClient::ParseAveraged(const json::Value &answer, double offset) {
  if (!answer.IsObject()) throw std::invalid_argument("response json is not in the objector form.");
  // Starts with the whole grid, so each index GridIndex accepts can be stored before the largest
  // is known; the list is cut to size at the end.
  std::pair<double, std::vector<double>> out{std::numeric_limits<double>::quiet_NaN(),
                                             std::vector<double>(static_cast<std::size_t>(kNumBits), 0.0)};
  const json::ValuePtr result = ResultObject(answer);
  if (result == nullptr) return out;
  if (const json::ValuePtr e = json::FindMember(*result, "averaged_energy"); e != nullptr && e->IsDouble())
    out.first = OffsetEnergy(e->GetDouble(), offset);
  if (const json::ValuePtr spins = FindArrayMember(*result, "averaged_spins"); spins != nullptr) {
    int64_t largest = 0;
    for (const json::Value &entry : spins->GetArray()) {
      if (!entry.IsArray()) continue;
      const int64_t index = GridIndex(entry);
      if (index < 0) BadEntry("averaged_spins", 0);
      out.second[static_cast<std::size_t>(index)] = entry[2].IsDouble() ? entry[2].GetDouble() : 0.0;
      largest = std::max(largest, index);
    }
    // Trailing cells that were not named are dropped, as in the solutions; an empty list leaves a
    // single 0.0.
    out.second.resize(static_cast<std::size_t>(largest) + 1);
  }
  return out;
}

// ParseSolutions comes first and throws for an answer that is no object, so the member reads after
// it work on an object.
HitachiClient::Result HitachiClient::ParseResponse(const json::Value &answer, double offset,
                                                  std::optional<std::size_t> variables) {
  Result result;
  ParsedSolutions parsed = ParseSolutions(answer, offset, variables);
  result.solutions = std::move(parsed.solutions);
  result.spins_given = std::move(parsed.spins_given);
  result.timing.execution_time = ParseExecutionTime(answer);
  result.job_id = json::GetMemberOr(answer, "job_id", "");
  result.status = json::GetMemberOr(answer, "status", 255);
  auto [energy, spins] = ParseAveraged(answer, offset);
  result.averaged_energy = energy;
  result.averaged_spins = std::move(spins);
  return result;
}

// Touches just the solutions: {1, -1, 0} becomes {1, 0, 0}, while averaged_spins stays in spin
// form.
HitachiClient::Result HitachiClient::ToBits(Result result) {
  for (auto &s : result.solutions)
    for (int &v : s.values)
      if (v == -1) v = 0;
  return result;
}

// The template bodies live in this file, so a new coefficient type needs a line here and its
// extern twin in the header. Ising with int64_t has none, because Solve narrows such a problem
// first.
template std::pair<std::string, double> HitachiClient::ToJson(const Poly<Binary, double> &) const;
template std::pair<std::string, double> HitachiClient::ToJson(const Poly<Binary, int> &) const;
template std::pair<std::string, double> HitachiClient::ToJson(const Poly<Binary, int64_t> &) const;
template std::pair<std::string, double> HitachiClient::ToJson(const Poly<Ising, double> &) const;
template std::pair<std::string, double> HitachiClient::ToJson(const Poly<Ising, int> &) const;
template std::pair<std::string, double> HitachiClient::ToJson(const IsingMatrix<double> &, double) const;
template std::pair<std::string, int64_t> HitachiClient::ToJson(const IsingMatrix<int> &, int64_t) const;

}  // namespace tessel::client

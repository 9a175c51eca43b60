/*
 * Writes a quadratic binary problem, with or without constraints, as one JSON request, posts it to
 * the NEC annealing service and reads the answer into solutions, timings and details. Constraints
 * go out twice: their penalties are folded into the objective, and those that merely count
 * variables are also listed as sets of five kinds. The request carries the number of variables it
 * uses, and the parsers need that number to refuse spin keys outside the problem. The constant is
 * sent as "offset", so the energies are taken from the answer as they are. The client's settings
 * are read here but not changed.
 */
#include "client/nec/nec_client.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "client/common/answer_values.hpp"
#include "client/common/constraint_term.hpp"
#include "client/common/errors.hpp"
#include "client/common/file.hpp"
#include "client/common/finite.hpp"
#include "client/common/http_client.hpp"
#include "client/common/integer_forms.hpp"
#include "client/common/json_reader.hpp"
#include "client/common/polling.hpp"
#include "core/constraint/kind.hpp"
#include "core/constraint/lattice.hpp"
#include "core/constraint/service_row.hpp"

namespace tessel::client {

namespace json = utility::json;

namespace {

constexpr const char *kSolvePath = "/solve";
constexpr const char *kContentType = "application/json";

// An empty path counts as unset, so no dump is written for it.
bool IsSet(const std::optional<std::string> &path) { return path.has_value() && !path->empty(); }

// Code -1 marks a failure that has no HTTP status; refused answers use it too.
[[noreturn]] void NoAnswer(const std::string &name) { throw NECError(name, -1); }

// An answer outside 2xx: a JSON body gives its "code" and "message", any
// other body the status and its reason phrase.
[[noreturn]] void ErrorStatus(int status, const std::string &reason, const std::string &body) {
  const json::Document doc = json::ParseDocument(body);
  if (doc.HasParseError()) throw NECError(std::to_string(status) + ": " + ShownText(reason), status);
  const std::string code = ShownText(json::GetMemberOr(doc, "code", ""));
  const std::string message = ShownText(json::GetMemberOr(doc, "message", ""));
  // With both members the text is "code: message"; without a code the message stands alone, with
  // no leading colon.
  if (!code.empty()) throw NECError(code + ": " + message, status);
  throw NECError(message, status);
}

// A variable index as the request writes it: the decimal digits between
// double quotes.
void AppendIndex(std::string &out, uint32_t i) {
  out += '"';
  json::AppendInteger(out, i);
  out += '"';
}

// Real values are checked because JSON has no form for NaN or infinity; integers need no check.
template <class T>
void AppendCoefficient(std::string &out, T c) {
  if constexpr (std::is_floating_point_v<T>) {
    CheckFiniteCoefficient(c);
    json::AppendDouble(out, c);
  } else {
    json::AppendInteger(out, c);
  }
}

// Appends the term array of `poly` to `out`; returns the constant term and
// the number of variables written (1 + the largest index).
template <class T>
std::pair<double, std::size_t> AppendTerms(std::string &out, const Poly<Binary, T> &poly) {
  double offset = 0.0;
  std::size_t variables = 0;
  // An estimate per term that saves regrowth; longer terms still fit.
  out.reserve(out.size() + 2 + poly.size() * (std::is_floating_point_v<T> ? 32 : 24));
  out += '[';
  bool first = true;
  const auto append = [&](const Binary &mono, T coef) {
    const std::size_t degree = mono.size();
    // Thrown while the text is half written, so a caller must discard the string after this
    // exception.
    if (degree > 2) throw std::out_of_range("Poly must be quadratic");
    // The constant has no index and must return before mono[0] is read. It is assigned, not added,
    // which relies on the polynomial holding one constant at most.
    if (degree == 0) {
      CheckFiniteCoefficient(coef);
      offset = static_cast<double>(coef);
      return;
    }
    // Tied to what was written rather than to the position, because the constant may come first
    // and writes nothing.
    if (!first) out += ',';
    first = false;
    // For a linear term both indices are the same, which fits since q * q = q for a bit: 5 q3
    // becomes ["3","3",5], and 2 q1 q4 becomes ["1","4",2].
    const uint32_t i = mono[0], j = mono[degree - 1];
    // Relies on the last index of a term being its largest. Widening before the + 1 keeps index
    // 4294967295 from wrapping to 0.
    variables = std::max<std::size_t>(variables, std::size_t{j} + 1);
    out += '[';
    AppendIndex(out, i);
    out += ',';
    AppendIndex(out, j);
    out += ',';
    AppendCoefficient(out, coef);
    out += ']';
  };
  for (const auto &[mono, coef] : poly) append(mono, coef);
  out += ']';
  return {offset, variables};
}

// A beta value: "%f" (six decimals) when that text reads back as the same
// float, else the shortest text that does (a small beta such as 1e-7 would
// otherwise be sent as 0.000000).
std::string BetaText(float v, const char *name) {
  if (!std::isfinite(v)) throw std::invalid_argument(std::string(name) + " holds a value that is not a finite number");
  std::string fixed = json::ToJsonText(v);
  // An exact comparison on purpose: 0.5 reads back from 0.500000 and keeps that form, while 1e-7
  // reads back as 0 and goes on to the shortest text, 1e-07.
  if (std::strtof(fixed.c_str(), nullptr) == v) return fixed;
  char buffer[32];
  // 32 bytes are ample for the shortest text of a float, so the error code is not looked at.
  // to_chars writes no terminator, hence the string made from two pointers.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

// Also passed as the element writer to SetsText for the kinds whose sets are plain variable lists.
void AppendVariables(std::string &out, const std::vector<uint32_t> &variables) {
  out += '[';
  for (std::size_t k = 0; k < variables.size(); ++k) {
    if (k) out += ',';
    AppendIndex(out, variables[k]);
  }
  out += ']';
}

// The array of one kind of constraint set; `element` appends one set.
template <class List, class Element>
std::string SetsText(const List &list, Element element) {
  std::string out = "[";
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (k) out += ',';
    element(out, list[k]);
  }
  out += ']';
  return out;
}

// Gives 1 + the largest index in any set, so a set {2, 9} gives 10, and no sets give 0.
std::size_t SetsVariableCount(const nec::ConstraintSets &sets) {
  std::size_t n = 0;
  const auto count = [&n](const std::vector<uint32_t> &vars) {
    for (uint32_t v : vars) n = std::max<std::size_t>(n, std::size_t{v} + 1);
  };
  for (const auto &s : sets.onehot) count(s);
  for (const auto &s : sets.andzero) count(s);
  for (const auto &s : sets.orone) count(s);
  for (const auto &s : sets.maxone) count(s.second);
  for (const auto &s : sets.minmaxone) count(std::get<2>(s));
  return n;
}

constexpr const char *kFolded = "the objective with every constraint's multiplier times penalty";

// The objective with every term's multiplier times penalty added; integer
// sums exact and kept in 64 bits (ExactPenaltySum).
template <class C, class CC, class M>
Poly<Binary, WideCoef<C>> Fold(const Poly<Binary, C> &objective, const ConstraintList<Binary, CC, M> &terms) {
  using Access = ConstraintTermAccess<ConstraintTerm<Binary, CC, M>>;
  // An integer objective is summed in 64 bits, as multiplier times penalty can leave 32 bits
  // although each factor fits; MakeRequest narrows the sum afterwards.
  if constexpr (std::is_same_v<C, int>) {
    static_assert(std::is_same_v<CC, int> && std::is_same_v<M, int>);
    return ExactPenaltySum(&objective, AllTerms(terms), kFolded);
  } else {
    // Works on a copy, so the caller's objective stays as it was.
    Poly<Binary, C> folded(objective);
    for (std::size_t k = 0; k < terms.size(); ++k) {
      const auto &term = terms[k];
      // For a penalty 1 - q0 - q1 + 2 q0 q1 and a multiplier 5 this adds 5 - 5 q0 - 5 q1 + 10 q0
      // q1.
      folded += Poly<Binary, CC>::Scale(Access::Penalty(term), Access::GetMultiplier(term));
    }
    return folded;
  }
}

// The digits of a spin key as a variable index: optional leading white
// space, then at least one decimal digit (no sign); reading stops at the
// first other character. A number beyond 64 bits reads as the largest one.
bool ReadIndex(const char *s, std::size_t length, uint64_t &out) {
  std::size_t i = 0;
  while (i < length && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  // " 7" reads as 7 and "12ab" as 12, while "-1" and an empty key are refused; out is then left
  // untouched.
  if (i == length || s[i] < '0' || s[i] > '9') return false;
  uint64_t v = 0;
  for (; i < length && s[i] >= '0' && s[i] <= '9'; ++i) {
    const uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // The limit is tested before multiplying, so v * 10 + d cannot wrap. Once at the largest value
    // it stays there, and DecodeSpin then refuses it as out of range instead of taking a wrapped
    // index.
    v = v > (std::numeric_limits<uint64_t>::max() - d) / 10 ? std::numeric_limits<uint64_t>::max() : v * 10 + d;
  }
  out = v;
  return true;
}

// A spin key as an error message shows it: quoted, escaped, and cut after 64 bytes.
std::string ShownKey(const json::Value &name) {
  // Passes the length along, so a key with a zero byte inside is not cut there.
  return QuotedText(std::string_view(name.GetString(), name.GetStringLength()));
}

// A broken answer's fault.
void RefuseAnswer(const std::string &message) { throw NECError(message, -1); }

// One reader for all parsers below, so each bad member ends in an NECError with code -1.
const AnswerReader kRead("The service", RefuseAnswer);

// The "result" array of an object answer (a "result" of another type is
// refused); nothing for any other answer.
json::ValuePtr ResultArray(const json::Value &answer) {
  return answer.IsObject() ? kRead.Array(answer, "result") : nullptr;
}

// Calls f(element) for the elements of "result", each of which must be an
// object.
template <class F>
void ForEachResult(const json::Value &answer, F &&f) {
  // Elements are visited in order, one call each. The callers push one entry per call, so their
  // out.size() equals the element's position and can be used in messages.
  const json::ValuePtr result = ResultArray(answer);
  if (result == nullptr) return;
  std::size_t position = 0;
  for (const json::Value element : result->GetArray()) {
    kRead.ExpectObject(element, "an element of \"result\"", position++);
    f(element);
  }
}

}  // namespace

// ---- the request ---------------------------------------------------------------

template <class T>
std::pair<std::string, double> NECClient::SerializePolynomial(const Poly<Binary, T> &poly) const {
  std::string out;
  const double offset = AppendTerms(out, poly).first;
  return {std::move(out), offset};
}

json::Object NECClient::ParametersToJson(double offset) const {
  // Checked again here because the offset may be a sum of two finite values that overflowed.
  CheckFiniteCoefficient(offset);
  json::Object o;
  o.Append("offset", offset);
  const Parameters &p = parameters;
  // As with the other parameters, the test is whether a value was set, so an explicit 0 or false
  // is still sent.
  if (const auto &v = p.num_reads(); v) o.Append("num_reads", *v);
  if (const auto &v = p.num_results(); v) o.Append("num_results", *v);
  if (const auto &v = p.num_sweeps(); v) o.Append("num_sweeps", *v);
  // Written as [start,end,steps], the first two through BetaText so that small values survive.
  if (const auto &v = p.beta_range(); v) {
    const auto &[start, end, steps] = *v;
    std::string text = "[" + BetaText(start, "beta_range") + "," + BetaText(end, "beta_range") + ",";
    json::AppendInteger(text, steps);
    text += ']';
    // Captured by value because the text is produced when the object is dumped, after this
    // function and its locals are gone.
    o.Add("beta_range", [text] { return text; });
  }
  // A list that was set but is empty goes out as [], unlike an unset one, which is left out.
  if (const auto &v = p.beta_list(); v) {
    std::string text = "[";
    for (std::size_t k = 0; k < v->size(); ++k) {
      if (k) text += ',';
      text += BetaText((*v)[k], "beta_list");
    }
    text += ']';
    o.Add("beta_list", [text] { return text; });
  }
  if (const auto &v = p.dense(); v) o.Append("dense", *v);
  if (const auto &v = p.vector_mode(); v) o.Append("vector_mode", *v == VectorMode::Accuracy ? "accuracy" : "speed");
  if (const auto &v = p.timeout(); v) o.Append("timeout", *v);
  if (const auto &v = p.ve_num(); v) o.Append("ve_num", *v);
  return o;
}

// The terms come first because writing them yields the constant that "solve_param" needs. A null
// `sets` means no constraints; otherwise the contents are moved out, and the caller's sets must
// not be used afterwards.
template <class T>
NECClient::Request NECClient::WriteRequest(const Poly<Binary, T> &poly, double extra_offset,
                                           nec::ConstraintSets *sets) const {
  // The service scores a state on the terms and the offset together.
  CheckFiniteSent(poly, extra_offset);
  Request r;
  r.body = "{\"qubo_param\":";
  const auto [offset, variables] = AppendTerms(r.body, poly);
  json::Object solve_param = ParametersToJson(offset + extra_offset);
  std::size_t set_variables = 0;
  if (sets) {
    // Must come before the move in the next statement.
    set_variables = SetsVariableCount(*sets);
    AddConstraintsToJson(std::move(*sets), solve_param);
  }
  r.body += ",\"solve_param\":";
  r.body += solve_param.Dump(false);
  r.body += '}';
  // A variable may stand in a set but in no remaining term, for example after its coefficients
  // cancelled. Counting terms alone would make DecodeSpin refuse a valid key for it.
  r.variables = std::max(variables, set_variables);
  return r;
}

template <class T>
NECClient::Request NECClient::MakeRequest(const Poly<Binary, T> &poly) const {
  return WriteRequest(poly, 0.0, nullptr);
}

// Narrowing keeps the constant apart from the terms, so it is handed over as the extra offset.
NECClient::Request NECClient::MakeRequest(const NarrowedProblem<Binary> &problem) const {
  return WriteRequest(problem.poly, static_cast<double>(problem.offset), nullptr);
}

// Each penalty is folded in whatever its kind and whether or not that kind is switched on; the
// switches decide only which sets are sent besides.
template <class C, class CC, class M>
NECClient::Request NECClient::MakeRequest(const Poly<Binary, C> &objective,
                                          const ConstraintList<Binary, CC, M> &terms) const {
  nec::ConstraintSets sets = CollectConstraintSets(terms);
  // Only the kinds that are switched on go out.
  if (!v_.set_onehot) sets.onehot.clear();
  // Clearing a kind, rather than merely not writing it, also keeps its variables out of
  // SetsVariableCount.
  if (!v_.set_andzero) sets.andzero.clear();
  if (!v_.set_orone) sets.orone.clear();
  if (!v_.set_maxone) sets.maxone.clear();
  if (!v_.set_minmaxone) sets.minmaxone.clear();
  if constexpr (std::is_same_v<C, int>) {
    // The 64-bit sum is brought to the request's integer terms here, and its constant travels
    // separately in folded.offset.
    const NarrowedProblem<Binary> folded = NarrowForRequest(Fold(objective, terms), kFolded);
    return WriteRequest(folded.poly, static_cast<double>(folded.offset), &sets);
  } else {
    return WriteRequest(Fold(objective, terms), 0.0, &sets);
  }
}

// The counts a condition holds are decided by the rule every constraint
// test follows (core/constraint/lattice.hpp), with the constant taken out
// exactly: on whole values the model's comparison with its tolerance (none
// for integers), on the lattice of the step 1 (a constant that is no whole
// number) its points, which are the counts; so q0 + q1 + q2 + 1.3 <= 3.3 holds
// up to 2 however 3.3 - 1.3 rounds. A coefficient 1 within 1e-10 but not
// exactly 1 leaves no such lattice: the bound less the constant then
// compares with the tolerance 1e-10.
template <class CC, class M>
std::optional<nec::CardinalityCondition> NECClient::GetCardinalityCondition(const ConstraintTerm<Binary, CC, M> &term) {
  using Access = ConstraintTermAccess<ConstraintTerm<Binary, CC, M>>;
  const auto &condition = term.first.condition;
  if (!condition) return std::nullopt;
  const auto kind = static_cast<uint32_t>(condition->kind);
  // Guards the cast to ComparisonKind below, which names five kinds, 0 to 4.
  if (kind > 4) return std::nullopt;
  Access::Penalty(term);  // fills the constraint's caches when they are empty
  const Poly<Binary, CC> *left = Access::Left(term);
  if (left == nullptr) return std::nullopt;
  nec::CardinalityCondition out;
  out.kind = static_cast<nec::ComparisonKind>(kind);
  out.variables.reserve(left->size());
  for (const auto &[mono, c] : *left) {
    // A product of variables is no count. The constant has size 0, passes both tests and is taken
    // out of the bound further down.
    if (mono.size() >= 2) return std::nullopt;
    if (mono.size() == 1) {
      // Each variable must weigh 1: q0 + q1 <= 1 is a count, 2 q0 + q1 <= 2 is not, and the latter
      // stays a penalty only.
      if (!CoefTraits<CC>::IsOne(c)) return std::nullopt;
      out.variables.push_back(mono[0]);
    }
  }
  const double value = static_cast<double>(condition->value);
  const ValueLattice lattice = constraint::LatticeOf(*left);
  WholeRange counts;
  if (lattice.stepped() && lattice.spacing_units == lattice.step.denominator) {
    const LatticePosition at = lattice.Locate(value);
    const PointRange points = PointsOf(static_cast<int>(kind), at);
    // The two extreme int64_t values stand for an open side and become infinity, so the
    // comparisons in Classify need no special case for them.
    const auto count = [](int64_t k, double open) {
      return k == std::numeric_limits<int64_t>::min() || k == std::numeric_limits<int64_t>::max()
                 ? open
                 : static_cast<double>(k);
    };
    counts.from = count(points.from, -std::numeric_limits<double>::infinity());
    counts.to = count(points.to, std::numeric_limits<double>::infinity());
  } else {
    const double constant = static_cast<double>(left->constant());
    const bool whole = lattice.whole && lattice.exact;
    const double t = std::is_same_v<CC, int> ? 0.0 : ConditionTraits<double>::kTolerance;
    // Whole values: decided on the polynomial's value, the whole constant
    // taken out after.
    counts = WholeValuesHeld(static_cast<int>(kind), whole ? value : value - constant, t);
    // For q0 + q1 + 1 <= 2 the values reach 2, so the counts reach 1. An infinite end stays
    // infinite.
    if (whole) counts.from -= constant, counts.to -= constant;
  }
  out.from = counts.from;
  out.to = counts.to;
  return out;
}

// Sorts by the range of counts that hold, not by the written bound, so < and <= share a case: q0 +
// q1 + q2 < 2 and <= 1 both arrive with `to` = 1. A range that matches no kind gives no set, and
// the constraint then acts through its penalty alone.
void nec::Classify(CardinalityCondition condition, ConstraintSets &sets) {
  const std::size_t count = condition.variables.size();
  if (count == 0) return;
  const double n = static_cast<double>(count);
  switch (condition.kind) {
    case ComparisonKind::kEqual:
      // Only "exactly one" has a set here; an equality with another count adds none.
      if (condition.from == 1.0 && condition.to == 1.0) sets.onehot.push_back(std::move(condition.variables));
      break;
    case ComparisonKind::kLess:
    case ComparisonKind::kLessEqual:
      // n - 1 forbids just the state with all variables at 1 and is tested first. Of three
      // variables, `to` = 2 goes to andzero and `to` = 1 to maxone with the limit 1. A bound of n
      // or more excludes nothing and a negative one cannot be met, so neither gives a set.
      if (condition.to == n - 1)
        sets.andzero.push_back(std::move(condition.variables));
      else if (0 <= condition.to && condition.to < n - 1)
        sets.maxone.emplace_back(static_cast<int64_t>(condition.to), std::move(condition.variables));
      break;
    case ComparisonKind::kGreater:
    case ComparisonKind::kGreaterEqual:
      // "At least one" goes to orone. A higher minimum becomes a range up to all variables: at
      // least 2 of 4 is stored as (2, 4, variables). A minimum of 0 or less excludes nothing, and
      // one above n cannot be met.
      if (condition.from == 1.0)
        sets.orone.push_back(std::move(condition.variables));
      else if (1 < condition.from && condition.from <= n)
        sets.minmaxone.emplace_back(static_cast<int64_t>(condition.from), static_cast<int64_t>(count),
                                    std::move(condition.variables));
      break;
  }
}

template <class CC, class M>
nec::ConstraintSets NECClient::CollectConstraintSets(const ConstraintList<Binary, CC, M> &terms) {
  // Terms that are no count are passed over without an error, as Fold covers them.
  nec::ConstraintSets sets;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    auto condition = GetCardinalityCondition(terms[k]);
    if (condition) nec::Classify(std::move(*condition), sets);
  }
  return sets;
}

void NECClient::AddConstraintsToJson(nec::ConstraintSets sets, json::Object &solve_param) const {
  // The callbacks run when the object is dumped, after this function has returned, so they share
  // ownership of one copy of the sets.
  const auto shared = std::make_shared<const nec::ConstraintSets>(std::move(sets));
  const auto &s = *shared;
  // A kind that is switched off or empty leaves no member at all, rather than an empty array.
  if (v_.set_onehot && !s.onehot.empty())
    solve_param.Add("onehot", [shared] { return SetsText(shared->onehot, AppendVariables); });
  if (v_.set_andzero && !s.andzero.empty())
    solve_param.Add("andzero", [shared] { return SetsText(shared->andzero, AppendVariables); });
  if (v_.set_orone && !s.orone.empty())
    solve_param.Add("orone", [shared] { return SetsText(shared->orone, AppendVariables); });
  if (v_.set_maxone && !s.maxone.empty())
    solve_param.Add("maxone", [shared] {
      // One set is the limit and then its variables, such as [1,["0","1","2"]].
      return SetsText(shared->maxone, [](std::string &out, const auto &set) {
        out += '[';
        json::AppendInteger(out, set.first);
        out += ',';
        AppendVariables(out, set.second);
        out += ']';
      });
    });
  if (v_.set_minmaxone && !s.minmaxone.empty())
    solve_param.Add("minmaxone", [shared] {
      // One set is the minimum, the maximum and then the variables, such as
      // [2,4,["0","1","2","3"]].
      return SetsText(shared->minmaxone, [](std::string &out, const auto &set) {
        out += '[';
        json::AppendInteger(out, std::get<0>(set));
        out += ',';
        json::AppendInteger(out, std::get<1>(set));
        out += ',';
        AppendVariables(out, std::get<2>(set));
        out += ']';
      });
    });
}

// ---- the exchange -----------------------------------------------------------------

std::string NECClient::RequestUrl() const { return v_.url ? *v_.url : std::string(kDefaultUrl); }

// The request dump is written before the body moves into the worker, so it exists even when the
// exchange fails.
json::Document NECClient::PostSolve(std::string body) const {
  HttpClient http(RequestUrl(), v_.proxy.value_or(std::string()));
  if (IsSet(v_.write_request_data)) utility::WriteFile(*v_.write_request_data, body);

  // The worker owns what it uses, so a worker abandoned after Ctrl-C never
  // reads this client again.
  const HttpClient::StopHandle stop = http.GetStopHandle();
  // The stop handle had to be taken first, since http moves into the callback here and is no
  // longer usable in this function.
  const std::string answer = tessel::utility::Polling(
      [http = std::move(http), body = std::move(body), token = v_.token]() mutable {
        return http.PostRequest(kSolvePath, body, kContentType, NoAnswer, ErrorStatus, token, false, false);
      },
      stop);

  // Written before parsing, so an answer that is not valid JSON can still be inspected.
  if (IsSet(v_.write_response_data)) utility::WriteFile(*v_.write_response_data, answer);
  json::Document doc = json::ParseDocument(answer);
  if (doc.HasParseError()) throw NECError("Response json parse failed: " + json::ParseErrorText(doc), -1);
  return doc;
}

// ---- the answer -----------------------------------------------------------------------

std::vector<int> NECClient::DecodeSpin(const json::Value &element, std::size_t variables,
                                       std::size_t position) {
  // Walks the members twice: the first pass checks keys and values and finds the largest index,
  // the second fills the list. A missing "spin" gives a single 0.
  const json::ValuePtr spin = kRead.Object(element, "spin", position);
  if (spin == nullptr) return std::vector<int>(1, 0);
  // Every name is checked before the list is made, so a bad answer never
  // sizes it.
  uint64_t largest = 0;
  for (auto it = spin->MemberBegin(); it != spin->MemberEnd(); ++it) {
    uint64_t index = 0;
    if (!ReadIndex(it->name.GetString(), it->name.GetStringLength(), index))
      throw NECError("Response json has a spin key that is not a variable index: " + ShownKey(it->name), -1);
    // This bounds the list made below by the request's own size. With 0 variables any key is
    // refused.
    if (index >= variables)
      throw NECError("Response json has the spin key " + ShownKey(it->name) + ", but the request has " +
                         std::to_string(variables) + " variables",
                     -1);
    if (const int v = kRead.IntegerValue(it->value, static_cast<std::size_t>(index), position); v != 0 && v != 1)
      kRead.Fail(ValueFaultText(kRead.who(), v, static_cast<std::size_t>(index), 0, 1, position));
    largest = std::max(largest, index);
  }
  // Variables the answer does not name read as 0: {"0": 1, "3": 1} gives 1, 0, 0, 1, and an empty
  // object gives one 0.
  std::vector<int> values(static_cast<std::size_t>(largest) + 1, 0);
  for (auto it = spin->MemberBegin(); it != spin->MemberEnd(); ++it) {
    uint64_t index = 0;
    // The result needs no test, as the first pass refused bad keys. Keys such as "3" and "03" meet
    // at one index, where the later one wins.
    ReadIndex(it->name.GetString(), it->name.GetStringLength(), index);
    values[static_cast<std::size_t>(index)] = it->value.GetInt();
  }
  return values;
}

std::vector<ClientSolution<double>> NECClient::ParseSolutions(const json::Value &answer, std::size_t variables) {
  std::vector<ClientSolution<double>> out;
  if (const json::ValuePtr result = ResultArray(answer)) out.reserve(result->Size());
  ForEachResult(answer, [&](const json::Value &element) {
    ClientSolution<double> s;
    s.values = DecodeSpin(element, variables, out.size());
    // A missing energy reads as 0.0. No offset is added, because the request already carried it.
    s.energy = kRead.Number(element, "energy", out.size()).value_or(0.0);
    s.frequency = 1;
    out.push_back(std::move(s));
  });
  return out;
}

// Lenient by design of its defaults: absent times read as 0.0. Without a "timing" object the
// per-element times are left out as well, even if the elements have them.
NECClient::TimingType NECClient::ParseTiming(const json::Value &answer) {
  TimingType t;
  const json::ValuePtr timing = json::FindMember(answer, "timing");
  if (timing == nullptr || !timing->IsObject()) return t;
  t.execution_time = json::GetMemberOr(*timing, "execution_time", 0.0);
  t.total_time = json::GetMemberOr(*timing, "total_time", 0.0);
  if (const json::ValuePtr result = ResultArray(answer)) {
    t.time.reserve(result->Size());
    // One entry per element; an element that is no object has no time.
    for (const json::Value &element : result->GetArray())
      t.time.push_back(element.IsObject() ? json::GetMemberOr(element, "time", 0.0) : 0.0);
  }
  return t;
}

// Decodes the spins again with the same checks as ParseSolutions, so each entry owns its own list,
// in the same order as the solutions.
std::vector<NECClient::SolutionInfo> NECClient::ParseSolutionInfo(const json::Value &answer,
                                                                  std::size_t variables) {
  std::vector<SolutionInfo> out;
  if (const json::ValuePtr result = ResultArray(answer)) out.reserve(result->Size());
  ForEachResult(answer, [&](const json::Value &element) {
    SolutionInfo info;
    info.constraint = json::GetMemberOr(element, "constraint", false);
    info.energy = kRead.Number(element, "energy", out.size()).value_or(0.0);
    info.memory_usage = json::GetMemberOr(element, "memory_usage", 0.0);
    info.spin = DecodeSpin(element, variables, out.size());
    info.time = json::GetMemberOr(element, "time", 0.0);
    out.push_back(std::move(info));
  });
  return out;
}

// `variables` must be the count from the request that was answered; a smaller one would refuse
// valid spin keys.
NECClient::Result NECClient::ParseResult(const json::Value &answer, std::size_t variables) {
  Result r;
  r.solutions = ParseSolutions(answer, variables);
  r.timing = ParseTiming(answer);
  r.solution_info = ParseSolutionInfo(answer, variables);
  return r;
}

// The template bodies live in this file, so a new coefficient type needs its line here. There is
// no int64_t form, as 64-bit problems enter through NarrowedProblem.
template std::pair<std::string, double> NECClient::SerializePolynomial(const Poly<Binary, double> &) const;
template std::pair<std::string, double> NECClient::SerializePolynomial(const Poly<Binary, int> &) const;
template NECClient::Request NECClient::MakeRequest(const Poly<Binary, double> &) const;
template NECClient::Request NECClient::MakeRequest(const Poly<Binary, int> &) const;
template NECClient::Request NECClient::MakeRequest(const Poly<Binary, double> &,
                                                   const ConstraintList<Binary, double, double> &) const;
template NECClient::Request NECClient::MakeRequest(const Poly<Binary, double> &,
                                                   const ConstraintList<Binary, int, double> &) const;
template NECClient::Request NECClient::MakeRequest(const Poly<Binary, int> &,
                                                   const ConstraintList<Binary, int, int> &) const;
template std::optional<nec::CardinalityCondition> NECClient::GetCardinalityCondition(
    const ConstraintTerm<Binary, double, double> &);
template std::optional<nec::CardinalityCondition> NECClient::GetCardinalityCondition(
    const ConstraintTerm<Binary, int, double> &);
template std::optional<nec::CardinalityCondition> NECClient::GetCardinalityCondition(
    const ConstraintTerm<Binary, int, int> &);

}  // namespace tessel::client

// The request bodies of the Digital Annealer v3 and v4 clients, plain and
// constrained: one algorithm over the generation, the variable kind and the
// coefficient types of the objective, the constraints and the multipliers.
//
// A request is one JSON object, written in this order:
//   "fujitsuDA3"                 the parameters, then (binary models) the
//                                one-hot groups: {"numbers":[...]} under
//                                "one_way_one_hot_groups" /
//                                "two_way_one_hot_groups"
//   "inequalities"               (switch) one {"terms":[...],"lambda":n} per
//                                linear comparison constraint: the terms
//                                of L with L <= 0
//   "binary_polynomial"          {"terms":[...]}: the objective, plus the
//                                penalties unless they go apart
//   "penalty_binary_polynomial"  (switch) {"terms":[...]}: the penalties
// A term is {"c":coefficient,"p":[i]} or {"c":coefficient,"p":[i,j]}, the
// constant term {"c":coefficient}. Ising models are written over binary
// variables (s = 2q - 1), every polynomial of the request converted alike.
//
// An inequality is read in doubles with a rounding allowance, so its
// constant is the bound of the rule for rows sent to services
// (core/constraint/service_row.hpp): on a lattice of a step half a step past
// the last value the condition holds, decided in whole steps (p < 3 on
// tenths is W - 2.95 <= 0, p <= 0.3 is W - 0.35 <= 0); on whole values the
// last value itself (p < 3 is W - 2 <= 0, and integer constraints go as L +
// 1 <= 0 for strict comparisons, formed exactly in 64 bits). A row doubles
// cannot resolve is refused before anything is sent. Each constraint reaches
// the service once: as an inequality, as a penalty, or (v4 with
// internal_penalty 1) as a declared one-hot group.
//
// Integer requests are exact: the penalties, their binary form and their sum
// with the objective are formed in 64 bits and narrowed once to the 32-bit
// coefficients written, or refused (OverflowError) before anything is sent;
// a constant beyond 32 bits is left out of its polynomial and added to the
// energies read back instead (DARequest's offsets).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "client/common/constraint_term.hpp"
#include "client/common/finite.hpp"
#include "client/common/integer_forms.hpp"
#include "client/common/json_writer.hpp"
#include "client/fujitsu/fujitsu_request.hpp"
#include "core/constraint/exact.hpp"
#include "core/constraint/record.hpp"
#include "core/constraint/service_row.hpp"
#include "core/constraint/terms.hpp"
#include "core/poly.hpp"
#include "core/poly_convert.hpp"

namespace tessel::client::fujitsu {

// How a request carries the constraints (the client's switches).
struct ConstraintRouting {
  bool penalty_binary_polynomial = true;
  bool one_way_one_hot_groups = false;
  bool two_way_one_hot_groups = false;
  bool inequalities = true;
  bool fourth_generation = false;
  // v4 binary models: a zero linear term for every variable below the
  // largest index of "binary_polynomial" that has none.
  bool diagonal_zero = false;
  // v4 with internal_penalty 1: the constraints of declared one-hot groups
  // are left to the service (neither inequalities nor penalties).
  bool fold_one_hot = false;
};

// A request, the number of variables it names (1 + its largest index) and
// what the answer's energies and penalty energies need added: the constants
// of "binary_polynomial" and of "penalty_binary_polynomial" that 32 bits
// cannot hold, which the request leaves out.
struct DARequest {
  std::string text;
  std::size_t variables = 0;
  double energy_offset = 0.0;
  double penalty_offset = 0.0;
};

// ---------------------------------------------------------------------------
// Terms.

// {"c":c,"p":[...]}
template <class T>
void AppendCTerm(std::string &out, const typename Poly<Binary, T>::value_type &term) {
  AppendTermObject<T>(out, term, "c", "p");
}

// {"terms":[...]}; with `diagonal_zero`, zero linear terms for the variables
// below the largest index that have no linear term. A non-zero `constant` is
// written as the constant term of a polynomial that has none (an
// inequality's, which may lie below the polynomials' own zero of 1e-10).
template <class T>
void AppendTermsObject(std::string &out, const Poly<Binary, T> &poly, bool diagonal_zero, double constant = 0.0) {
  out += "{\"terms\":";
  out.reserve(out.size() + 4 + poly.size() * 24);
  utility::json::AppendEach(out, poly, &AppendCTerm<T>, true);
  std::vector<std::string> extra;
  if (constant != 0.0) {
    std::string t = "{\"c\":";
    AppendReal(t, constant);
    extra.push_back(t + "}");
  }
  if (diagonal_zero && !poly.is_number()) {
    const Index top = poly.max_index();
    std::vector<bool> linear(top, false);
    for (const auto &[m, c] : poly)
      if (m.size() == 1 && m[0] < top) linear[m[0]] = true;
    for (Index i = 0; i < top; ++i) {
      if (linear[i]) continue;
      std::string t = std::is_same_v<T, double> ? "{\"c\":0.0,\"p\":[" : "{\"c\":0,\"p\":[";
      utility::json::AppendInteger(t, i);
      extra.push_back(t + "]}");
    }
  }
  if (!extra.empty()) {
    out.pop_back();  // the array's "]"
    bool first = out.back() == '[';
    for (const std::string &t : extra) {
      if (!first) out += ',';
      first = false;
      out += t;
    }
    out += ']';
  }
  out += '}';
}

// ---------------------------------------------------------------------------
// Constraint terms (tessel::ConstraintTerm<K, C, M>).

template <class Term>
struct DATermAccess;
template <class K, class C, class M>
struct DATermAccess<ConstraintTerm<K, C, M>> {
  using Kind = K;
  using Coef = C;
  using Multiplier = M;
  using Term = ConstraintTerm<K, C, M>;

  // The penalty, computed and cached first when the term has none (the
  // cache belongs to the constraint's state, not its value).
  static const Poly<K, C> &Penalty(const Term &t) {
    auto &c = const_cast<Constraint<K, C> &>(t.first);
    if (!c.penalty_cache) c.UpdatePenalty();
    if (!c.penalty_cache) throw std::bad_optional_access();
    return *c.penalty_cache;
  }
  // The polynomial the condition speaks of: the constraint's polynomial in
  // the model's variables when it has a condition, else the penalty.
  static const Poly<K, C> &Reference(const Term &t) {
    const Poly<K, C> &penalty = Penalty(t);
    if (t.first.condition && t.first.logical_poly_cache) return *t.first.logical_poly_cache;
    return penalty;
  }
  // The comparison kind (0 EQ, 1 LE, 2 GE, 3 LT, 4 GT) and right-hand
  // value, when the term states one about its reference polynomial.
  static std::optional<std::pair<int32_t, C>> Comparison(const Term &t) {
    Penalty(t);
    if (!t.first.condition || !t.first.logical_poly_cache) return std::nullopt;
    return std::pair<int32_t, C>(static_cast<int32_t>(t.first.condition->kind), t.first.condition->value);
  }
  static M GetMultiplier(const Term &t) { return t.second; }
};

template <class Terms>
using TermAccessOf = DATermAccess<std::remove_cvref_t<std::ranges::range_reference_t<const Terms &>>>;

// The variable indices of a one-hot constraint (an equality whose reference
// polynomial is a sum of distinct variables with coefficient 1, plus a
// constant one below the right-hand value), in term order.
template <class Term>
std::optional<std::vector<Index>> OneHotGroup(const Term &t) {
  using A = DATermAccess<Term>;
  using C = typename A::Coef;
  const auto same = [](C a, C b) {
    if constexpr (std::is_same_v<C, double>)
      return std::abs(a - b) <= 1e-10;
    else
      return a == b;
  };
  if (!t.first.condition || t.first.condition->kind != 0) return std::nullopt;
  const Poly<Binary, C> &q = A::Reference(t);
  C rest = t.first.condition->value;
  std::vector<Index> group;
  for (const auto &[m, c] : q) {
    if (m.size() >= 2) return std::nullopt;
    if (m.size() == 0) {
      rest = CoefTraits<C>::Sub(rest, c);
      continue;
    }
    if (!same(c, C(1))) return std::nullopt;
    group.push_back(m[0]);
  }
  if (group.empty() || !same(rest, C(1))) return std::nullopt;
  return group;
}

// A one-hot group whose sorted indices step evenly, and its term's position.
struct OneHotProgression {
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t step = 1;
  uint64_t position = 0;
};

struct OneHotGroups {
  std::vector<uint64_t> folded;   // positions of the terms the groups stand for (v4)
  std::vector<uint64_t> two_way;  // block sizes W x W
  std::vector<uint64_t> one_way;  // group sizes
};

// The progression of a group, or nothing when its indices do not step evenly.
std::optional<OneHotProgression> Progression(std::vector<Index> group, uint64_t position);

// The v3 search: contiguous groups claim their variables in term order (an
// overlapping later group claims none); the one-way sizes tile the variables
// from 0 up to the first unclaimed one; two-way blocks of W x W are W runs
// of W whose columns are groups of step W. `top` is the largest variable
// index of the constraints.
OneHotGroups OneHotGroupsV3(const std::vector<OneHotProgression> &groups, uint64_t top, bool one_way,
                            bool two_way);
// The v4 search: the contiguous groups sorted by their first index chain
// from variable 0; one way: the chain; two way: the blocks cut from its
// front, with the positions of their rows and columns only.
OneHotGroups OneHotGroupsV4(const std::vector<OneHotProgression> &groups, bool one_way, bool two_way);

// v4 refuses both one-hot searches at once (FujitsuDA4Error, code 0).
[[noreturn]] void RefuseBothOneHotSearches();

template <class Terms>
OneHotGroups FindOneHotGroups(const Terms &terms, const ConstraintRouting &routing) {
  using A = TermAccessOf<Terms>;
  if (!routing.one_way_one_hot_groups && !routing.two_way_one_hot_groups) return {};
  if (routing.fourth_generation && routing.one_way_one_hot_groups && routing.two_way_one_hot_groups)
    RefuseBothOneHotSearches();
  std::vector<OneHotProgression> groups;
  uint64_t top = 0;
  uint64_t position = 0;
  for (const auto &term : terms) {
    const auto &reference = A::Reference(term);
    if (!reference.is_number()) top = std::max<uint64_t>(top, reference.max_index());
    if (auto group = OneHotGroup(term))
      if (auto p = Progression(std::move(*group), position)) groups.push_back(*p);
    ++position;
  }
  if (routing.fourth_generation)
    return OneHotGroupsV4(groups, routing.one_way_one_hot_groups, routing.two_way_one_hot_groups);
  return OneHotGroupsV3(groups, top, routing.one_way_one_hot_groups, routing.two_way_one_hot_groups);
}

// ---------------------------------------------------------------------------
// Inequalities.

// "lambda": the multiplier as a whole number from 1 to 1000000000 (NaN and
// values below 1 give 1; real multipliers are truncated toward zero).
template <class M>
int64_t Lambda(M m) {
  constexpr int64_t kMax = 1000000000;
  if constexpr (std::is_floating_point_v<M>) {
    if (!(m >= 1.0)) return 1;
    if (m >= static_cast<double>(kMax)) return kMax;
    return static_cast<int64_t>(std::trunc(m));
  } else {
    return std::clamp<int64_t>(m, 1, kMax);
  }
}

// A polynomial over binary variables (Ising ones converted with s = 2q - 1,
// in C) with coefficients of type W, formed in one step: a binary row is
// converted as it is copied, an Ising row's binary form taken as it is for
// real coefficients and widened for integer ones. An IntegerOverflow of the
// conversion goes out as it is: the caller says where it arose.
template <class W, class K, class C>
Poly<Binary, W> AsBinary(const Poly<K, C> &p) {
  if constexpr (K::kIsBinary)
    return ConvertCoef<W>(p);
  else if constexpr (std::is_same_v<W, C>)
    return ToBinary(p, true);
  else
    return ToBinary(ConvertCoef<W>(p), true);  // exact before the value is subtracted
}

// What else helps where doubles cannot resolve an inequality.
inline constexpr const char *kInequalityAdvice =
    ", or set_inequalities = False, which sends the constraint as a penalty";

// The L of InequalityPoly for a comparison kind from 1 to 4 and its constant
// apart (L then has none). Integer rows are formed in the wide type of C
// (every step exact, a strict one moved by 1) and narrowed once; real rows
// take their bound from ServiceRowOf, W - upper or lower - W, refused
// (`name()`) where doubles cannot resolve it.
template <class K, class C, class Name>
std::pair<Poly<Binary, C>, double> InequalityOf(const Poly<K, C> &reference, int32_t kind, C value,
                                                const Name &name) {
  using W = WideCoef<C>;
  const bool below = kind == 1 || kind == 3;
  Poly<Binary, W> l = AsBinary<W>(reference);
  if constexpr (std::is_same_v<C, double>) {
    const ServiceRow row = ServiceRowOf(reference, kind, value, RowFormat::kDouble, name, kInequalityAdvice);
    l -= l.constant();
    if (!below) l.NegateInPlace();
    return {std::move(l), below ? -row.upper : row.lower};
  } else {
    if (below) {
      l += CoefTraits<W>::Neg(static_cast<W>(value));
    } else {
      l.NegateInPlace();
      l += static_cast<W>(value);
    }
    if (kind >= 3) l += W(1);
    return {NarrowFormed<C>(std::move(l)), 0.0};
  }
}

// L with L <= 0 for a linear comparison (kinds 1 to 4), or nothing for an
// equality; the constant to write is returned apart (a bound below the
// polynomials' zero of 1e-10 cannot live in one).
template <class K, class C, class Name>
std::optional<std::pair<Poly<Binary, C>, double>> InequalityPoly(const Poly<K, C> &reference, int32_t kind, C value,
                                                                 const Name &name) {
  if (kind < 1 || kind > 4) return std::nullopt;
  return FormForRequest("an inequality of the request", [&] { return InequalityOf(reference, kind, value, name); });
}

// ---------------------------------------------------------------------------
// The request.

// sum += p * m, term by term: a real multiplier of magnitude 1e-10 or less
// adds nothing, and so does a product that small.
template <class K, class C, class TC, class M>
void AddScaled(Poly<K, C> &sum, const Poly<K, TC> &p, M m) {
  if constexpr (std::is_floating_point_v<M>) {
    if (!(std::abs(m) > 1e-10)) return;
  } else {
    if (m == 0) return;
  }
  for (const auto &[mono, c] : p) {
    if constexpr (std::is_same_v<C, double>)
      sum.AddTerm(mono, static_cast<double>(c) * static_cast<double>(m));
    else
      sum.AddTerm(mono, CoefTraits<C>::Mul(c, static_cast<C>(m)));
  }
}

template <class K, class C, class Terms>
DARequest BuildDARequest(utility::json::Object params, const ConstraintRouting &routing, const Poly<K, C> &objective,
                         const Terms &terms) {
  using A = TermAccessOf<Terms>;
  static_assert(std::is_same_v<typename A::Kind, K>, "the constraints must be of the objective's kind");
  std::size_t variables = 0;
  const auto note = [&variables](const auto &p) { variables = std::max(variables, VariableCount(p)); };

  // One-hot groups (binary models only) and the terms left to the service.
  std::vector<bool> folded(std::ranges::size(terms), false);
  if constexpr (K::kIsBinary) {
    const OneHotGroups groups = FindOneHotGroups(terms, routing);
    const auto numbers = [](const std::vector<uint64_t> &list) {
      std::string text = "{\"numbers\":";
      utility::json::Serialize(text, list, false);
      return text + "}";
    };
    uint64_t covered = 0;
    for (const uint64_t n : groups.one_way) covered += n;
    if (!groups.one_way.empty()) params.Add("one_way_one_hot_groups", [t = numbers(groups.one_way)] { return t; });
    uint64_t blocks = 0;
    for (const uint64_t n : groups.two_way) blocks += n;
    if (!groups.two_way.empty()) params.Add("two_way_one_hot_groups", [t = numbers(groups.two_way)] { return t; });
    variables = std::max<std::size_t>({variables, covered, blocks});
    if (routing.fold_one_hot)
      for (const uint64_t p : groups.folded) folded[p] = true;
  }

  std::string out = "{\"fujitsuDA3\":" + params.Dump(false);
  // Every number the request holds, each row's times its "lambda": the
  // service's energy of a state sums them all.
  SentNumbers sent;
  const auto append = [&](const auto &poly, bool diagonal_zero) {
    sent.Add(poly);
    AppendTermsObject(out, poly, diagonal_zero);
  };

  // Inequalities and penalties, summed in the model's own kind, in the wide
  // type (64 bits for integer requests).
  using W = WideCoef<C>;
  Poly<K, W> penalties;
  std::size_t room = 0, position = 0;
  for (const auto &term : terms)
    if (!folded[position++]) room += A::Penalty(term).size();
  penalties.Reserve(room);
  position = 0;
  bool first = true;
  if (routing.inequalities) out += ",\"inequalities\":[";
  for (const auto &term : terms) {
    if (folded[position++]) continue;
    const auto &penalty = A::Penalty(term);
    if (routing.inequalities) {
      const auto &reference = A::Reference(term);
      const auto comparison = A::Comparison(term);
      if (comparison && reference.is_linear()) {
        const auto name = [&term] {
          using Access = ConstraintTermAccess<std::remove_cvref_t<decltype(term)>>;
          return "the inequality of the constraint \"" + ShortText(Access::Text(term)) + "\"";
        };
        if (auto l = InequalityPoly(reference, comparison->first, comparison->second, name)) {
          if (!first) out += ',';
          first = false;
          const int64_t lambda = Lambda(A::GetMultiplier(term));
          sent.Add(l->first, static_cast<long double>(lambda));
          sent.Add(l->second, static_cast<long double>(lambda));
          AppendTermsObject(out, l->first, false, l->second);
          out.pop_back();
          out += ",\"lambda\":";
          utility::json::AppendInteger(out, lambda);
          out += '}';
          note(l->first);
          continue;
        }
      }
    }
    AddScaled(penalties, penalty, A::GetMultiplier(term));
  }
  if (routing.inequalities) out += ']';

  // The objective and the penalties, over binary variables; the sums in the
  // wide type, narrowed once (a constant that does not fit goes to the
  // offset of its energies).
  DARequest request;
  Poly<Binary, W> converted_objective;
  const Poly<Binary, C> *binary = nullptr;
  if constexpr (K::kIsBinary)
    binary = &objective;
  else
    converted_objective = BinaryForm(objective);
  Poly<Binary, W> penalty;
  if constexpr (K::kIsBinary)
    penalty = std::move(penalties);
  else
    penalty = FormForRequest("the binary form of the penalties", [&] { return ToBinary(penalties, true); });
  const auto narrowed = [](Poly<Binary, W> &&p, const char *what, double &offset) -> Poly<Binary, C> {
    if constexpr (std::is_same_v<W, C>) {
      return std::move(p);
    } else {
      NarrowedProblem<Binary> n = NarrowForRequest(std::move(p), what);
      offset = static_cast<double>(n.offset);
      return std::move(n.poly);
    }
  };
  if (binary) note(*binary);
  note(converted_objective);
  note(penalty);
  if (routing.penalty_binary_polynomial) {
    out += ",\"binary_polynomial\":";
    if (binary)
      append(*binary, routing.diagonal_zero);
    else
      append(narrowed(std::move(converted_objective), kBinaryFormOfPoly, request.energy_offset),
             routing.diagonal_zero);
    out += ",\"penalty_binary_polynomial\":";
    append(narrowed(std::move(penalty), "the penalties' sum", request.penalty_offset), false);
  } else {
    if (!binary)
      penalty += converted_objective;
    else if constexpr (std::is_same_v<W, C>)
      penalty += *binary;
    else
      penalty.AddConverted(*binary);
    out += ",\"binary_polynomial\":";
    append(narrowed(std::move(penalty), "the objective plus the penalties", request.energy_offset),
           routing.diagonal_zero);
  }
  sent.Add(request.energy_offset);
  sent.Add(request.penalty_offset);
  sent.Check();
  out += '}';
  request.text = std::move(out);
  request.variables = variables;
  return request;
}

}  // namespace tessel::client::fujitsu

// What the request writers read of a model's constraint terms.
//
// The clients that take constraints (rather than having them folded into the
// objective as penalties) write each term's multiplier, penalty polynomial
// and condition. They reach a term through this traits class, which each
// term type specialises:
//
//   template <> struct ConstraintTermAccess<Term> {
//     using Coef = ...;        // coefficient type of the constraint polynomials
//     using Multiplier = ...;  // type of the multiplier
//     static Multiplier GetMultiplier(const Term &);
//     // The cached penalty polynomial, computed and cached first when missing.
//     static const Poly<Binary, Coef> &Penalty(const Term &);
//     // The cached constraint polynomial in the model's variables, or nullptr.
//     static const Poly<Binary, Coef> *Left(const Term &);
//     // The single comparison the constraint states, if any: the operator kind
//     // (0 EQ, 1 LE, 2 GE, 3 LT, 4 GT) and the right-hand value.
//     static std::optional<std::pair<uint32_t, Coef>> Comparison(const Term &);
//     // The constraint's label and condition text, for messages.
//     static std::string Text(const Term &);
//     // The constraint record itself (the Gurobi client states its rows
//     // from it, core/constraint/row.hpp), caches filled by Penalty.
//     static const Constraint<Kind, Coef> &Record(const Term &);
//   };
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <type_traits>
#include <utility>

#include "core/constraint/record.hpp"
#include "core/constraint/terms.hpp"
#include "core/poly.hpp"

namespace tessel::client {

template <class Term>
struct ConstraintTermAccess;

// The terms of quadratic models (the QAOA clients take Ising ones too).
template <class K, class C, class M>
struct ConstraintTermAccess<ConstraintTerm<K, C, M>> {
  using Term = ConstraintTerm<K, C, M>;
  using Kind = K;
  using Coef = C;
  using Multiplier = M;

  static M GetMultiplier(const Term &t) { return t.second; }

  // A term inside a model has its penalty built with the model; one that
  // reaches a request without it gets the penalty computed outside any model
  // (refused when that needs ancillary variables). The cache is filled in
  // place: it is part of the constraint's state, not of its value.
  static const Poly<K, C> &Penalty(const Term &t) {
    if (!t.first.penalty_cache) const_cast<Constraint<K, C> &>(t.first).UpdatePenalty();
    return *t.first.penalty_cache;
  }

  static const Poly<K, C> *Left(const Term &t) {
    return t.first.logical_poly_cache ? &*t.first.logical_poly_cache : nullptr;
  }

  static std::optional<std::pair<uint32_t, C>> Comparison(const Term &t) {
    if (!t.first.condition) return std::nullopt;
    const auto &cond = *t.first.condition;
    return std::pair<uint32_t, C>(static_cast<uint32_t>(Condition<C>::Effective(cond.kind)), cond.value);
  }

  static std::string Text(const Term &t) { return t.first.Text(); }

  static const Constraint<K, C> &Record(const Term &t) { return t.first; }
};

// The polynomial a request writes as a term's condition: the constraint
// polynomial when the constraint states one comparison, else the penalty.
template <class Term>
const auto &ConditionLeft(const Term &term) {
  using Access = ConstraintTermAccess<Term>;
  if (Access::Comparison(term) && Access::Left(term) != nullptr) return *Access::Left(term);
  return Access::Penalty(term);
}

}  // namespace tessel::client

namespace tessel {

// A model's constraint terms as a range (the model keeps them in a list
// with indexed access).
template <class List>
auto TermRange(const List &list) {
  return std::views::iota(std::size_t{0}, list.size()) |
         std::views::transform([&list](std::size_t i) -> const auto & { return list[i]; });
}

// 1 + the largest variable index of a polynomial; 0 without variables.
template <class K, class C>
std::size_t VariableCount(const Poly<K, C> &p) {
  return p.is_number() ? 0 : static_cast<std::size_t>(p.max_index()) + 1;
}

// 1 + the largest variable index that the written terms mention (penalties
// and conditions); 0 when they mention none. A variable that only a
// constraint's own polynomial holds, but neither its penalty nor a written
// condition (a constraint that can never be violated), is not part of it.
template <class Terms>
std::size_t TermsVariableCount(const Terms &terms) {
  std::size_t n = 0;
  for (const auto &term : terms) {
    using Access = client::ConstraintTermAccess<std::remove_cvref_t<decltype(term)>>;
    n = std::max({n, VariableCount(Access::Penalty(term)), VariableCount(client::ConditionLeft(term))});
  }
  return n;
}

}  // namespace tessel

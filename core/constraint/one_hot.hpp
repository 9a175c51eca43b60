// Recognises one-hot equality constraints: a sum of distinct binary
// variables, each with coefficient 1, plus a constant k, equal to v with
// v - k = 1.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/coef.hpp"
#include "core/constraint/record.hpp"

namespace tessel {

// The variables of a one-hot constraint, in the order of its polynomial's
// terms; nothing for any other constraint. The polynomial read is the one the
// cached penalty was formed from (the constraint's own polynomial when no
// penalty is cached: it is formed on a copy, whose errors pass through).
template <class C>
std::optional<std::vector<uint32_t>> OneHotGroup(const Constraint<Binary, C> &c) {
  using T = CoefTraits<C>;
  if (!c.condition || c.condition->kind != Condition<C>::EQ) return std::nullopt;
  std::optional<Constraint<Binary, C>> formed;
  const Constraint<Binary, C> *source = &c;
  if (!c.penalty_cache) {
    formed.emplace(c);
    formed->UpdatePenalty();
    source = &*formed;
  }
  const Poly<Binary, C> &q = source->logical_poly_cache ? *source->logical_poly_cache : *source->penalty_cache;
  if (q.empty()) return std::nullopt;
  C rest = c.condition->value;
  std::vector<uint32_t> group;
  for (const auto &[mono, coef] : q) {
    if (mono.size() >= 2) return std::nullopt;
    if (mono.size() == 1) {
      if (!T::IsOne(coef)) return std::nullopt;
      group.push_back(mono[0]);
    } else {
      rest = T::Sub(rest, coef);
    }
  }
  if (!T::IsOne(rest) || group.empty()) return std::nullopt;
  return group;
}

}  // namespace tessel

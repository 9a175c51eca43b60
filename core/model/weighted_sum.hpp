// Weighted sums of polynomials: the sum over runs of factor times
// polynomial, plus a base polynomial, which is how a quadratic model (and a
// client that folds constraints itself) adds multiplier times penalty of
// every constraint term to its objective.
//
// The sum is formed in one merge of the sorted runs into a polynomial of the
// coefficient type R. For integer R every product of a coefficient and a
// factor is formed in R's wide type (WideCoef, 64 bits for int) and the merge
// sums them exactly, narrowing each result once: the sum is exact or refused
// naming the coefficient that does not fit, and a sum whose coefficients fit
// is never refused because a partial sum did not.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/coef.hpp"
#include "core/poly.hpp"

namespace tessel {

// One run of a weighted sum: a polynomial (which outlives the sum) and the
// factor it is multiplied by.
template <class K, class C, class F>
struct ScaledRun {
  const Poly<K, C> *poly;
  F factor;
};

// sum over the runs of factor x poly, then the terms of `base` (when given),
// by AddTerm's rule in that order, with coefficients of type R: each product
// is factor x coefficient formed in W, R's wide type (both converted to W
// first). Runs and base that are not in the storage order are merged from
// sorted copies.
template <class R, class K, class C, class F, class B>
Poly<K, R> WeightedSum(const std::vector<ScaledRun<K, C, F>> &runs, const Poly<K, B> *base) {
  using W = typename Poly<K, R>::Wide;
  using T = CoefTraits<W>;
  std::vector<const Poly<K, C> *> polys;
  std::vector<W> factors;
  std::vector<Poly<K, C>> sorted_copies;
  polys.reserve(runs.size());
  factors.reserve(runs.size());
  sorted_copies.reserve(runs.size());
  for (const ScaledRun<K, C, F> &run : runs) {
    const Poly<K, C> *p = run.poly;
    if (p->empty()) continue;
    if (!p->TermsSorted()) {
      sorted_copies.push_back(*p);
      sorted_copies.back().SortTerms();
      p = &sorted_copies.back();
    }
    polys.push_back(p);
    factors.push_back(static_cast<W>(run.factor));
  }
  std::optional<Poly<K, B>> sorted_base;
  if (base && !base->TermsSorted()) {
    sorted_base.emplace(*base);
    sorted_base->SortTerms();
    base = &*sorted_base;
  }
  const std::size_t np = polys.size();
  std::vector<std::size_t> sizes(np + (base ? 1 : 0));
  for (std::size_t r = 0; r < np; ++r) sizes[r] = polys[r]->size();
  if (base) sizes[np] = base->size();
  Poly<K, R> sum;
  sum.MergeRuns(
      sizes,
      [&](std::size_t r, std::size_t i) -> const K & {
        return r < np ? polys[r]->begin()[i].first : base->begin()[i].first;
      },
      [&](std::size_t r, std::size_t i) -> W {
        if (r < np) return T::Mul(static_cast<W>(polys[r]->begin()[i].second), factors[r]);
        return static_cast<W>(base->begin()[i].second);
      });
  if constexpr (!CoefTraits<R>::kIsInteger) {
    // The runs' rounding times their factors, the base's, and that of the
    // sums where their keys met (one term of each run in a key at most).
    CarriedRounding carried = base ? base->carried() : CarriedRounding{};
    std::size_t records = base ? base->size() : 0;
    for (std::size_t r = 0; r < np; ++r) {
      const double f = static_cast<double>(factors[r]);
      carried += polys[r]->carried().Scaled(f, TypedRounding(f));
      records += polys[r]->size();
    }
    carried.error += MergeRounding(records, sum.size(), static_cast<double>(sizes.size()), carried.magnitude);
    sum.SetCarried(carried);
  }
  return sum;
}

// An IntegerOverflow again, with `where` (what the value belongs to) after
// its text: "the coefficient 2400000000 of q_1 q_2 is outside the 32-bit
// range of integer coefficients [-2147483648, 2147483647] in the logical
// model ...".
[[noreturn, gnu::cold]] inline void RethrowOverflowIn(const IntegerOverflow &e, const std::string &where) {
  throw IntegerOverflow(e.value(), e.bits(), std::string(e.what()) + " " + where);
}

// f(), with an IntegerOverflow it raises told where it arose.
template <class F>
decltype(auto) WithOverflowContext(const std::string &where, F &&f) {
  try {
    return f();
  } catch (const IntegerOverflow &e) {
    RethrowOverflowIn(e, where);
  }
}

}  // namespace tessel

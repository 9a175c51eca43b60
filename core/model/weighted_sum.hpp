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
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/coef.hpp"
#include "core/constraint/quadratizer.hpp"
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
  return sum;
}

// Adds the quadratic polynomial p, formed in the wide type W of the matrix's
// coefficient type C, into the matrix's cells (the matrix grown to hold
// every variable of p) and its constant term into `constant`, and returns
// the new constant. A term on i < j adds to cell (i, j), one on i to the
// diagonal cell (i, i). Each sum is formed in W and narrowed once: a value
// that does not fit raises IntegerOverflow naming it and its term. A term
// of degree three or more is refused with std::invalid_argument.
template <class Matrix, class C, class K, class W>
C AddIntoMatrix(Matrix &matrix, C constant, const Poly<K, W> &p) {
  const auto narrow = [](W v, const K &m) -> C {
    if constexpr (std::is_same_v<C, W>) {
      return v;
    } else {
      if (!CoefTraits<C>::Fits(v)) [[unlikely]]
        ThrowTermOverflow(v, m, CoefTraits<C>::kBits);
      return static_cast<C>(v);
    }
  };
  if (!p.is_number() && p.max_index() >= matrix.size()) matrix.resize(static_cast<std::size_t>(p.max_index()) + 1);
  W sum = static_cast<W>(constant);
  for (const auto &[m, c] : p) {
    if (m.size() > 2) throw std::invalid_argument("argument poly must be quadratic equation");
    if (m.empty()) {
      sum = CoefTraits<W>::Add(sum, c);
    } else {
      C &cell = matrix.at_unchecked(m[0], m.back());
      cell = narrow(CoefTraits<W>::Add(static_cast<W>(cell), c), m);
    }
  }
  return narrow(sum, K());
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

// Folds of many polynomials (or many variables) into one.
//
// Each reducer names its identity, its start (Begin) in the running value's
// type (WideFold::Acc), how one more variable or polynomial joins the running
// value, and how the first polynomial joins last (the callers fold the later
// results first and the first result at the end); Finish gives the result
// of a fold without a first. The running value has wide coefficients, so an
// integer fold is checked once, at the end. Union,
// intersection and symmetric difference read 0/1-valued polynomials as truth
// values (a + b - ab, ab, a + b - 2ab) and apply the same formulas to any
// binary polynomial.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "core/poly.hpp"

namespace tessel {

// A new polynomial (default symbol): p times the monomial `key` (coefficient
// 1); terms that meet are merged.
template <class K, class C>
Poly<K, C> MultiplyByMonomial(const Poly<K, C> &p, const K &key) {
  Poly<K, C> r;
  typename Poly<K, C>::BatchAdder add(r);
  add.Reserve(p.size());
  for (const auto &[m, c] : p) add(MonomialProduct(m, key), c);
  add.Flush();
  return r;
}

// The same in place; p keeps its symbol.
template <class K, class C>
Poly<K, C> &MultiplyByMonomialInPlace(Poly<K, C> &p, const K &key) {
  Poly<K, C> r = MultiplyByMonomial(p, key);
  p.TakeTerms(std::move(r));
  return p;
}

// The running value of every fold: a polynomial of wide coefficients (64 bits
// for 32-bit integers), so that a fold is refused only when its own result
// does not fit, not for a partial result beyond 32 bits (partial sums,
// partial products up to 64 bits, the 2 acc of a symmetric difference).
// Begin is the reducer's identity in those coefficients; Finish narrows the
// running value back, checked.
template <class Reducer>
struct WideFold {
  template <class K, class C>
  using Acc = Poly<K, WideCoef<C>>;
  template <class K, class C>
  static Acc<K, C> Begin() {
    return Reducer::template Identity<K, WideCoef<C>>();
  }
  template <class C, class K, class W>
  static Poly<K, C> Finish(Poly<K, W> &&acc) {
    if constexpr (std::is_same_v<W, C>)
      return std::move(acc);
    else
      return ConvertCoef<C>(acc);
  }
};

// Sum of polynomials; a variable joins with coefficient 1.
struct SumReducer : WideFold<SumReducer> {
  static constexpr bool kAllKinds = true;
  template <class K, class C>
  static Poly<K, C> Identity() {
    return Poly<K, C>();
  }
  template <class K, class C>
  static void JoinVariable(Poly<K, C> &acc, const K &key) {
    acc += key;
  }
  template <class K, class W, class C>
  static void Join(Poly<K, W> &acc, const Poly<K, C> &r) {
    if constexpr (std::is_same_v<W, C>)
      acc += r;
    else
      acc.AddConverted(r);
  }
  // The sum in C: an integer coefficient that does not fit raises
  // IntegerOverflow naming its term.
  template <class K, class W, class C>
  static Poly<K, C> JoinFirst(Poly<K, W> &&acc, const Poly<K, C> &first) {
    Join(acc, first);
    return Finish<C>(std::move(acc));
  }
};

// Product of polynomials, starting from the constant 1.
struct ProductReducer : WideFold<ProductReducer> {
  static constexpr bool kAllKinds = true;
  template <class K, class C>
  static Poly<K, C> Identity() {
    return Poly<K, C>(C(1));
  }
  template <class K, class C>
  static void JoinVariable(Poly<K, C> &acc, const K &key) {
    MultiplyByMonomialInPlace(acc, key);
  }
  template <class K, class W, class C>
  static void Join(Poly<K, W> &acc, const Poly<K, C> &r) {
    acc *= ConvertCoef<W>(r);
  }
  template <class K, class W, class C>
  static Poly<K, C> JoinFirst(Poly<K, W> &&acc, const Poly<K, C> &first) {
    return Finish<C>(Poly<K, W>::Multiply(acc, ConvertCoef<W>(first)));
  }
};

// Intersection: the product over the binary kinds only.
struct IntersectionReducer : ProductReducer {
  static constexpr bool kAllKinds = false;
};

// Union (kFactor 1, acc | x = acc + (1 - acc) x) and symmetric difference
// (kFactor 2, acc ^ x = acc + (1 - 2 acc) x).
template <int kFactor>
struct BooleanSumReducer : WideFold<BooleanSumReducer<kFactor>> {
  static constexpr bool kAllKinds = false;
  template <class K, class C>
  static Poly<K, C> Identity() {
    return Poly<K, C>();
  }
  template <class C>
  static void JoinVariable(Poly<Binary, C> &acc, const Binary &key) {
    acc += MultiplyByMonomial(1 - Poly<Binary, C>::Scale(acc, kFactor), key);
  }
  template <class W, class C>
  static void Join(Poly<Binary, W> &acc, const Poly<Binary, C> &r) {
    acc += Poly<Binary, W>::Multiply(1 - Poly<Binary, W>::Scale(acc, kFactor), ConvertCoef<W>(r));
  }
  // (acc * -kFactor) first + acc + first.
  template <class W, class C>
  static Poly<Binary, C> JoinFirst(Poly<Binary, W> &&acc, const Poly<Binary, C> &first) {
    const auto &wide_first = ConvertCoef<W>(first);
    Poly<Binary, W> r = Poly<Binary, W>::Multiply(Poly<Binary, W>::Scale(acc, -kFactor), wide_first);
    r += acc;
    r += wide_first;
    return BooleanSumReducer::template Finish<C>(std::move(r));
  }
};
using UnionReducer = BooleanSumReducer<1>;
using SymmetricDifferenceReducer = BooleanSumReducer<2>;

// The reducer applied to the variables index_at(0), ..., index_at(n - 1), in
// this order, starting from its identity (in the wide coefficients).
template <class Reducer, class K, class C, class IndexAt>
Poly<K, C> ReduceVariables(std::size_t n, IndexAt &&index_at) {
  auto acc = Reducer::template Begin<K, C>();
  for (std::size_t k = 0; k < n; ++k) Reducer::JoinVariable(acc, K::Single(index_at(k)));
  return Reducer::template Finish<C>(std::move(acc));
}

// Sum over all pairs of positions a < b of the product of the variables
// index_at(a) and index_at(b), each with coefficient 1. A repeated index
// follows the kind's product (x x = x, s s = 1).
template <class K, class C, class IndexAt>
Poly<K, C> PairSumOfVariables(std::size_t n, IndexAt &&index_at) {
  Poly<K, C> acc;
  for (std::size_t a = 0; a + 1 < n; ++a) {
    const K ka = K::Single(index_at(a));
    for (std::size_t b = a + 1; b < n; ++b) acc.AddTerm(MonomialProduct(ka, K::Single(index_at(b))), C(1));
  }
  return acc;
}

}  // namespace tessel

// Folds of many polynomials (or many variables) into one.
//
// Each reducer names its identity, the type of the running value (Acc) and
// its start (Begin), how one more variable or polynomial joins the running
// value, and how the first polynomial joins last (the callers fold the later
// results first and the first result at the end). Sums run in the wide
// coefficient type, so an integer sum is exact whatever its partial sums and
// is checked once, at the end. Union,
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

// The running value of the reducers other than the sum: the polynomial.
struct FoldInPlace {
  template <class K, class C>
  using Acc = Poly<K, C>;
};

// The same in place; p keeps its symbol.
template <class K, class C>
Poly<K, C> &MultiplyByMonomialInPlace(Poly<K, C> &p, const K &key) {
  Poly<K, C> r = MultiplyByMonomial(p, key);
  p.TakeTerms(std::move(r));
  return p;
}

// Sum of polynomials; a variable joins with coefficient 1. The running sum
// has wide coefficients (64 bits for 32-bit integers).
struct SumReducer {
  static constexpr bool kAllKinds = true;
  template <class K, class C>
  using Acc = Poly<K, WideCoef<C>>;
  template <class K, class C>
  static Poly<K, C> Identity() {
    return Poly<K, C>();
  }
  template <class K, class C>
  static Acc<K, C> Begin() {
    return Acc<K, C>();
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
    if constexpr (std::is_same_v<W, C>)
      return std::move(acc);
    else
      return ConvertCoef<C>(acc);
  }
};

// Product of polynomials, starting from the constant 1.
struct ProductReducer : FoldInPlace {
  static constexpr bool kAllKinds = true;
  template <class K, class C>
  static Poly<K, C> Identity() {
    return Poly<K, C>(C(1));
  }
  template <class K, class C>
  static Poly<K, C> Begin() {
    return Identity<K, C>();
  }
  template <class K, class C>
  static void JoinVariable(Poly<K, C> &acc, const K &key) {
    MultiplyByMonomialInPlace(acc, key);
  }
  template <class K, class C>
  static void Join(Poly<K, C> &acc, const Poly<K, C> &r) {
    acc *= r;
  }
  template <class K, class C>
  static Poly<K, C> JoinFirst(Poly<K, C> &&acc, const Poly<K, C> &first) {
    return Poly<K, C>::Multiply(acc, first);
  }
};

// Intersection: the product over the binary kinds only.
struct IntersectionReducer : ProductReducer {
  static constexpr bool kAllKinds = false;
};

// Union (kFactor 1, acc | x = acc + (1 - acc) x) and symmetric difference
// (kFactor 2, acc ^ x = acc + (1 - 2 acc) x).
template <int kFactor>
struct BooleanSumReducer : FoldInPlace {
  static constexpr bool kAllKinds = false;
  template <class K, class C>
  static Poly<K, C> Identity() {
    return Poly<K, C>();
  }
  template <class K, class C>
  static Poly<K, C> Begin() {
    return Identity<K, C>();
  }
  template <class C>
  static void JoinVariable(Poly<Binary, C> &acc, const Binary &key) {
    acc += MultiplyByMonomial(1 - Poly<Binary, C>::Scale(acc, kFactor), key);
  }
  template <class C>
  static void Join(Poly<Binary, C> &acc, const Poly<Binary, C> &r) {
    acc += Poly<Binary, C>::Multiply(1 - Poly<Binary, C>::Scale(acc, kFactor), r);
  }
  // (acc * -kFactor) first + acc + first.
  template <class C>
  static Poly<Binary, C> JoinFirst(Poly<Binary, C> &&acc, const Poly<Binary, C> &first) {
    Poly<Binary, C> r = Poly<Binary, C>::Multiply(Poly<Binary, C>::Scale(acc, -kFactor), first);
    r += acc;
    r += first;
    return r;
  }
};
using UnionReducer = BooleanSumReducer<1>;
using SymmetricDifferenceReducer = BooleanSumReducer<2>;

// The reducer applied to the variables index_at(0), ..., index_at(n - 1), in
// this order, starting from its identity.
template <class Reducer, class K, class C, class IndexAt>
Poly<K, C> ReduceVariables(std::size_t n, IndexAt &&index_at) {
  Poly<K, C> acc = Reducer::template Identity<K, C>();
  for (std::size_t k = 0; k < n; ++k) Reducer::JoinVariable(acc, K::Single(index_at(k)));
  return acc;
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

// Folds of many polynomials (or many variables) into one.
//
// Each reducer names its identity, its start (Begin) in the running value's
// type (WideFold::Acc, or the product's ProductRunning), how one more
// variable or polynomial joins the running value, and how the first
// polynomial joins last (the callers fold the later results first and the
// first result at the end); Finish gives the result of a fold without a
// first. The running value has wide coefficients, so an integer fold is
// checked once, at the end. Union,
// intersection and symmetric difference read 0/1-valued polynomials as truth
// values (a + b - ab, ab, a + b - 2ab) and apply the same formulas to any
// binary polynomial.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/big_poly.hpp"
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
  // Spins that meet cancel: two terms of p can fall on one key.
  r.CarryMerged(p, p.size());
  return r;
}

// The running value of an integer fold: a polynomial of 64-bit coefficients
// while they hold it, of exact integers of any size (BigPoly) from the first
// step whose values leave 64 bits (a partial product beyond them, say, that
// a later factor of 0 or x (1 - x) takes back to 0). Each step is a
// function of the running value that changes it in place, leaving it as it
// was when it raises; it is written once for both representations.
template <class K>
class ExactRunning {
 public:
  explicit ExactRunning(Poly<K, int64_t> start) : fast_(std::move(start)) {}

  template <class F>
  void Step(F &&f) {
    if (!big_) {
      try {
        f(fast_);
        return;
      } catch (const IntegerOverflow &) {
        big_.emplace(fast_);
        fast_.Clear();
      }
    }
    f(*big_);
  }
  // The result with coefficient type C, checked: a coefficient that does not
  // fit raises IntegerOverflow naming it and its term.
  template <class C>
  Poly<K, C> Finish(Symbol symbol = K::DefaultSymbol()) && {
    if (big_) return big_->template Narrow<C>(symbol);
    return ConvertCoef<C>(fast_);
  }

 private:
  Poly<K, int64_t> fast_;
  std::optional<BigPoly<K>> big_;
};

// The running value of an integer fold with real coefficients from here on
// (the nearest doubles).
template <class C2, class K>
Poly<K, C2> AsCoef(const ExactRunning<K> &acc) {
  static_assert(std::is_same_v<C2, double>, "an integer fold turns real");
  return ExactRunning<K>(acc).template Finish<double>();
}

namespace reduce_detail {

// The terms of p in the representation of the running value `rep`: 64-bit
// coefficients beside a polynomial of them (p itself when it has them);
// beside a BigPoly a 32-bit polynomial as it is (BigPoly takes those), a
// 64-bit one as a BigPoly. Real folds take p as it is.
template <class K, class C>
const Poly<K, C> &InTermsOf(const Poly<K, C> &, const Poly<K, C> &p) {
  return p;
}
template <class K, class C>
  requires(!std::is_same_v<C, int64_t>)
Poly<K, int64_t> InTermsOf(const Poly<K, int64_t> &, const Poly<K, C> &p) {
  return ConvertCoef<int64_t>(p);
}
template <class K>
const Poly<K, int> &InTermsOf(const BigPoly<K> &, const Poly<K, int> &p) {
  return p;
}
template <class K>
BigPoly<K> InTermsOf(const BigPoly<K> &, const Poly<K, int64_t> &p) {
  return BigPoly<K>(p);
}

// The operations the reducers apply to either representation.
template <class K, class C>
Poly<K, C> Scaled(const Poly<K, C> &p, int64_t s) {
  return Poly<K, C>::Scale(p, static_cast<C>(s));
}
template <class K>
BigPoly<K> Scaled(const BigPoly<K> &p, int64_t s) {
  return p.Scaled(s);
}
template <class K, class C>
Poly<K, C> SubtractedFrom(int v, const Poly<K, C> &p) {
  return v - p;
}
template <class K>
BigPoly<K> SubtractedFrom(int v, const BigPoly<K> &p) {
  return p.SubtractedFrom(v);
}
template <class K, class C>
Poly<K, C> TimesMonomial(const Poly<K, C> &p, const K &key) {
  return MultiplyByMonomial(p, key);
}
template <class K>
BigPoly<K> TimesMonomial(const BigPoly<K> &p, const K &key) {
  return p.TimesMonomial(key);
}
// a b, where b is in a's representation (InTermsOf).
template <class K, class C, class B>
Poly<K, C> Times(const Poly<K, C> &a, const B &b) {
  return Poly<K, C>::Multiply(a, b);
}
template <class K, class B>
BigPoly<K> Times(const BigPoly<K> &a, const B &b) {
  BigPoly<K> r(a);
  r *= b;
  return r;
}
// x y in the representation of `rep`.
template <class K, class C, class X>
Poly<K, C> ProductIn(const Poly<K, C> &rep, const X &x, const X &y) {
  return Poly<K, C>::Multiply(InTermsOf(rep, x), InTermsOf(rep, y));
}
template <class K, class X>
BigPoly<K> ProductIn(const BigPoly<K> &, const X &x, const X &y) {
  BigPoly<K> r(x);
  r *= BigPoly<K>(y);
  return r;
}

// f(acc) on either kind of running value.
template <class K, class C, class F>
void Step(Poly<K, C> &acc, F &&f) {
  f(acc);
}
template <class K, class F>
void Step(ExactRunning<K> &acc, F &&f) {
  acc.Step(f);
}
// f(a, x): a the running value, x the terms of r in its representation.
template <class Acc, class K, class C, class F>
void Apply(Acc &acc, const Poly<K, C> &r, F &&f) {
  Step(acc, [&](auto &a) { f(a, InTermsOf(a, r)); });
}

}  // namespace reduce_detail

// The running value of every fold: for real coefficients a polynomial of
// them; for integers an ExactRunning, so that a fold is refused only when
// its own result does not fit, never for a partial result beyond 32 or 64
// bits (partial sums, partial products, the 2 acc of a symmetric
// difference). Begin is the reducer's identity; Finish narrows the running
// value back, checked.
template <class Reducer>
struct WideFold {
  template <class K, class C>
  using Acc = std::conditional_t<CoefTraits<C>::kIsInteger, ExactRunning<K>, Poly<K, C>>;
  template <class K, class C>
  static Acc<K, C> Begin() {
    if constexpr (CoefTraits<C>::kIsInteger)
      return ExactRunning<K>(Reducer::template Identity<K, int64_t>());
    else
      return Reducer::template Identity<K, C>();
  }
  template <class C, class K, class W>
  static Poly<K, C> Finish(Poly<K, W> &&acc) {
    return std::move(acc);
  }
  template <class C, class K>
  static Poly<K, C> Finish(ExactRunning<K> &&acc) {
    return std::move(acc).template Finish<C>();
  }
};

// Sum of polynomials; a variable joins with coefficient 1.
struct SumReducer : WideFold<SumReducer> {
  static constexpr bool kAllKinds = true;
  template <class K, class C>
  static Poly<K, C> Identity() {
    return Poly<K, C>();
  }
  template <class Acc, class K>
  static void JoinVariable(Acc &acc, const K &key) {
    reduce_detail::Step(acc, [&](auto &a) { a += key; });
  }
  template <class Acc, class K, class C>
  static void Join(Acc &acc, const Poly<K, C> &r) {
    reduce_detail::Apply(acc, r, [](auto &a, const auto &x) { a += x; });
  }
  // + x y, the product formed exactly: in real coefficients for a real
  // fold, else from the exact products of the coefficients (x and y have
  // 32- or 64-bit coefficients), never narrowed on its own.
  template <class Acc, class P>
  static void JoinProduct(Acc &acc, const P &x, const P &y) {
    reduce_detail::Step(acc, [&](auto &a) { a += reduce_detail::ProductIn(a, x, y); });
  }
  // The sum in C: an integer coefficient that does not fit raises
  // IntegerOverflow naming its term.
  template <class Acc, class K, class C>
  static Poly<K, C> JoinFirst(Acc &&acc, const Poly<K, C> &first) {
    Join(acc, first);
    return Finish<C>(std::move(acc));
  }
};

// The running value of a product fold: the product of the factors joined
// so far, held as a running value of the other folds (Acc: a real
// polynomial, or an ExactRunning) times one pending term, the product of
// the one-term factors joined since the last factor of more terms (or of
// none): their coefficients multiplied as they come and their indices
// collected, then made one key at once. So a product of n variables or
// one-term polynomials takes time linear in n, where a key made afresh at
// every step would copy the indices gathered so far each time. Real
// products on the way are partial ones (Poly::Multiply under
// ZeroTest::kPartial): every key is zero-tested once, when the product is
// complete (Finish).
template <class K, class C>
class ProductRunning {
  static constexpr bool kExact = CoefTraits<C>::kIsInteger;
  using Acc = std::conditional_t<kExact, ExactRunning<K>, Poly<K, C>>;

 public:
  ProductRunning() : acc_(Start()) {}
  explicit ProductRunning(Acc acc) : acc_(std::move(acc)) {}

  // Times the variable (or monomial) `key`.
  void JoinKey(const K &key) {
    indices_.insert(indices_.end(), key.begin(), key.end());
    pending_ = true;
  }
  // Times the polynomial r (of C's or, for integers, 32 or 64 bits).
  template <class C2>
  void Join(const Poly<K, C2> &r) {
    if (r.size() != 1) {
      Flush();
      if constexpr (kExact)
        reduce_detail::Apply(acc_, r, [](auto &a, const auto &x) { a *= x; });
      else
        acc_ = Poly<K, C>::template Multiply<ZeroTest::kPartial>(acc_, r);
      return;
    }
    const auto &[m, c] = *r.begin();
    if constexpr (kExact) {
      int64_t next;
      if (__builtin_mul_overflow(coef_, static_cast<int64_t>(c), &next)) {
        more_.push_back(coef_);
        next = c;
      }
      coef_ = next;
    } else {
      coef_ *= c;
      rounding_ = rounding_.Times(r.FactorRounding(), 1.0);
    }
    JoinKey(m);
  }

  // The product with coefficient type R (an integer coefficient that does
  // not fit raises IntegerOverflow naming it and its term).
  template <class R>
  Poly<K, R> Finish() && {
    Flush();
    if constexpr (kExact) {
      return std::move(acc_).template Finish<R>();
    } else {
      acc_.DropNegligible();
      return std::move(acc_);
    }
  }

  // The same fold with real coefficients from here on (the nearest doubles).
  ProductRunning<K, double> AsReal() const {
    ProductRunning copy(*this);
    copy.Flush();
    if constexpr (kExact)
      return ProductRunning<K, double>(AsCoef<double>(copy.acc_));
    else
      return copy;
  }

 private:
  static Acc Start() {
    if constexpr (kExact)
      return ExactRunning<K>(Poly<K, int64_t>(int64_t(1)));
    else
      return Poly<K, C>(C(1));
  }

  // The pending term multiplied into the running value.
  void Flush() {
    if (!pending_) return;
    // Indices usually come in ascending order: sorted only when they do not.
    if (!std::is_sorted(indices_.begin(), indices_.end())) std::sort(indices_.begin(), indices_.end());
    K::Fold(indices_);
    const K key = K::FromSorted(indices_);
    if constexpr (kExact) {
      more_.push_back(coef_);
      acc_.Step([&](auto &a) {
        auto r = reduce_detail::TimesMonomial(a, key);
        for (const int64_t f : more_) r = reduce_detail::Scaled(r, f);
        a = std::move(r);
      });
      more_.clear();
      coef_ = 1;
    } else {
      acc_ = Poly<K, C>::template Multiply<ZeroTest::kPartial>(acc_, Poly<K, C>::PartialTerm(key, coef_, rounding_));
      coef_ = 1;
      rounding_ = {0, 1};
    }
    indices_.clear();
    pending_ = false;
  }

  using ZeroTest = typename Poly<K, C>::ZeroTest;

  Acc acc_;
  bool pending_ = false;
  IndexList indices_;
  // The pending term's coefficient: for integers the product of the
  // factors' coefficients while it fits 64 bits, the earlier parts of it in
  // `more_`; for reals the coefficients multiplied in turn, and the
  // rounding the product carries.
  std::conditional_t<kExact, int64_t, C> coef_ = 1;
  std::vector<int64_t> more_;
  CarriedRounding rounding_{0, 1};
};

template <class C2, class K, class C>
ProductRunning<K, double> AsCoef(const ProductRunning<K, C> &acc) {
  static_assert(std::is_same_v<C2, double>, "an integer fold turns real");
  return acc.AsReal();
}

// Product of polynomials, starting from the constant 1, in a ProductRunning.
struct ProductReducer {
  static constexpr bool kAllKinds = true;
  template <class K, class C>
  using Acc = ProductRunning<K, C>;
  template <class K, class C>
  static Poly<K, C> Identity() {
    return Poly<K, C>(C(1));
  }
  template <class K, class C>
  static Acc<K, C> Begin() {
    return Acc<K, C>();
  }
  template <class C, class K, class W>
  static Poly<K, C> Finish(ProductRunning<K, W> &&acc) {
    return std::move(acc).template Finish<C>();
  }
  template <class K, class W>
  static void JoinVariable(ProductRunning<K, W> &acc, const K &key) {
    acc.JoinKey(key);
  }
  template <class K, class W, class C>
  static void Join(ProductRunning<K, W> &acc, const Poly<K, C> &r) {
    acc.Join(r);
  }
  template <class K, class W, class C>
  static Poly<K, C> JoinFirst(ProductRunning<K, W> &&acc, const Poly<K, C> &first) {
    acc.Join(first);
    return Finish<C>(std::move(acc));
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
  using Base = WideFold<BooleanSumReducer<kFactor>>;
  static constexpr bool kAllKinds = false;
  template <class K, class C>
  static Poly<K, C> Identity() {
    return Poly<K, C>();
  }
  template <class Acc>
  static void JoinVariable(Acc &acc, const Binary &key) {
    reduce_detail::Step(acc, [&](auto &a) {
      a += reduce_detail::TimesMonomial(reduce_detail::SubtractedFrom(1, reduce_detail::Scaled(a, kFactor)), key);
    });
  }
  template <class Acc, class C>
  static void Join(Acc &acc, const Poly<Binary, C> &r) {
    reduce_detail::Apply(acc, r, [](auto &a, const auto &x) {
      a += reduce_detail::Times(reduce_detail::SubtractedFrom(1, reduce_detail::Scaled(a, kFactor)), x);
    });
  }
  // (acc * -kFactor) first + acc + first.
  template <class Acc, class C>
  static Poly<Binary, C> JoinFirst(Acc &&acc, const Poly<Binary, C> &first) {
    reduce_detail::Apply(acc, first, [](auto &a, const auto &x) {
      auto r = reduce_detail::Times(reduce_detail::Scaled(a, -kFactor), x);
      r += a;
      r += x;
      a = std::move(r);
    });
    return Base::template Finish<C>(std::move(acc));
  }
};
using UnionReducer = BooleanSumReducer<1>;
using SymmetricDifferenceReducer = BooleanSumReducer<2>;

// The reducer applied to the variables index_at(0), ..., index_at(n - 1), in
// this order, starting from its identity (in the wide coefficients). A
// long one looks for interrupts as it goes.
template <class Reducer, class K, class C, class IndexAt>
Poly<K, C> ReduceVariables(std::size_t n, IndexAt &&index_at) {
  auto acc = Reducer::template Begin<K, C>();
  utility::InterruptPoll poll;
  for (std::size_t k = 0; k < n; ++k) {
    poll.Step();
    Reducer::JoinVariable(acc, K::Single(index_at(k)));
  }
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

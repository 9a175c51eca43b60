// Slack polynomials of the range encodings.
//
// An encoding turns an integer range [lo, hi] into a slack polynomial S over
// fresh variables drawn from a Quadratizer, whose values over all assignments
// of those variables are exactly the integers lo..hi. The encoded penalty of a
// constraint is then (p - S)^2, zero exactly when p takes one of those
// integers. Each encoding is an empty tag type with
//   template <class K, class C> static Poly<K, C> Encode(int lo, int hi, Quadratizer &)
// and a count of the variables it draws for a width hi - lo:
//   unary          lo + y1 + ... + y(hi-lo)                          hi - lo
//   binary         lo + 1 x0 + 2 x1 + ... + 2^(k-1) x(k-1) + r y      bits of (hi - lo)
//   linear         lo + 1 1 2 2 ... (k-1) (k-1) k + at most two more  about 2 sqrt(hi - lo)
//   inverse forms  hi minus the forward slack of [0, hi - lo]        as the forward form
//   automatic      the candidate among unary, linear, binary with the fewest
//                  variables (ties: unary, then linear, then binary).
// Variables are drawn in the order the terms are listed, so their indices are
// consecutive from the Quadratizer's counter.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/constraint/kind.hpp"
#include "core/constraint/quadratizer.hpp"
#include "core/poly.hpp"

namespace tessel::range_poly {

namespace detail {

template <class K, class C>
Poly<K, C> Constant(int c) {
  Poly<K, C> s;
  s.AddTerm(K(), static_cast<C>(c));
  return s;
}

template <class K, class C>
void AddSlack(Poly<K, C> &s, int64_t weight, Quadratizer &q) {
  constraint::KindTraits<K>::AddSlackVariable(s, static_cast<C>(weight), q);
}

// hi - S, S taken over: every coefficient negated, then hi added.
template <class K, class C>
Poly<K, C> Complement(int hi, Poly<K, C> &&s) {
  s.NegateInPlace();
  s.AddTerm(K(), static_cast<C>(hi));
  return std::move(s);
}

// [lo, hi] by a block of `Enc` followed by `Rest` over what the block leaves;
// the block's variables are drawn first.
template <class Enc, class Rest, class K, class C>
Poly<K, C> BlockThenRest(int lo, int hi, Quadratizer &q) {
  if (lo == hi) return Constant<K, C>(lo);
  auto [block, covered] = Enc::template EncodeBlock<K, C>(lo, hi, q);
  block += Rest::template Encode<K, C>(lo, static_cast<int>(int64_t(hi) - covered), q);
  return std::move(block);
}

// [lo, hi] counted down from hi: hi minus the forward slack of [0, hi - lo].
template <class Forward, class K, class C>
Poly<K, C> CountDown(int lo, int hi, Quadratizer &q) {
  if (lo == hi) return Constant<K, C>(lo);
  return Complement(hi, Forward::template Encode<K, C>(0, static_cast<int>(int64_t(hi) - lo), q));
}

// The largest k with k * k <= n.
inline int64_t IntegerSqrt(int64_t n) {
  int64_t k = static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(n))));
  while (k > 0 && k * k > n) --k;
  while ((k + 1) * (k + 1) <= n) ++k;
  return k;
}

}  // namespace detail

// Supplies the range's lower end as the constant term of a remainder.
struct Recur {};

// The rest of a range [lo, end] by one variable of weight end - lo.
template <class R = Recur>
struct Monomial {
  template <class K, class C>
  static Poly<K, C> Encode(int lo, int end, Quadratizer &q) {
    Poly<K, C> s;
    const int64_t r = int64_t(end) - lo;
    if (r != 0) detail::AddSlack(s, r, q);
    s += detail::Constant<K, C>(lo);
    return s;
  }
  static uint32_t Count(int64_t width) { return width != 0 ? 1u : 0u; }
};

// The rest of a range [lo, end] by at most two variables: weight 1 for a
// width of 1, otherwise floor(w / 2) and w - floor(w / 2).
template <class R = Recur>
struct Binomial {
  template <class K, class C>
  static Poly<K, C> Encode(int lo, int end, Quadratizer &q) {
    Poly<K, C> s;
    const int64_t w = int64_t(end) - lo;
    if (w == 1) {
      detail::AddSlack(s, 1, q);
    } else if (w >= 2) {
      const int64_t h = w / 2;
      detail::AddSlack(s, h, q);
      detail::AddSlack(s, w - h, q);
    }
    s += detail::Constant<K, C>(lo);
    return s;
  }
  static uint32_t Count(int64_t width) { return width == 0 ? 0u : width == 1 ? 1u : 2u; }
};

struct UnaryEncoding {
  template <class K, class C>
  static Poly<K, C> Encode(int lo, int hi, Quadratizer &q) {
    Poly<K, C> s = detail::Constant<K, C>(lo);
    for (int64_t i = lo; i < hi; ++i) detail::AddSlack(s, 1, q);
    return s;
  }
  static uint32_t Count(int64_t width) { return static_cast<uint32_t>(width); }
};

// Powers of two 1, 2, ..., 2^(k-1) with k = floor(log2(n)), n = hi - lo + 1,
// then the rest by `Rest`.
template <class Rest = Monomial<Recur>>
struct BinaryEncoding {
  // The block of k power-of-two variables and its sum 2^k - 1.
  template <class K, class C>
  static std::pair<Poly<K, C>, int> EncodeBlock(int lo, int hi, Quadratizer &q) {
    const uint32_t n = static_cast<uint32_t>(int64_t(hi) - lo + 1);
    const int k = std::bit_width(n) - 1;
    Poly<K, C> block;
    int64_t v = 1;
    for (int i = 0; i < k; ++i, v += v) detail::AddSlack(block, v, q);
    return {std::move(block), static_cast<int>((int64_t(1) << k) - 1)};
  }
  template <class K, class C>
  static Poly<K, C> Encode(int lo, int hi, Quadratizer &q) {
    return detail::BlockThenRest<BinaryEncoding, Rest, K, C>(lo, hi, q);
  }
  static uint32_t Count(int64_t width) {
    if (width == 0) return 0;
    const uint64_t n = static_cast<uint64_t>(width) + 1;
    const int k = std::bit_width(n) - 1;
    return static_cast<uint32_t>(k) + Rest::Count(static_cast<int64_t>(n - (uint64_t(1) << k)));
  }
};

// The binary slack counted down from hi: hi - B with B the binary slack of
// [0, hi - lo].
template <class Rest = Monomial<Recur>>
struct InvBinaryEncoding {
  template <class K, class C>
  static Poly<K, C> Encode(int lo, int hi, Quadratizer &q) {
    return detail::CountDown<BinaryEncoding<Rest>, K, C>(lo, hi, q);
  }
  static uint32_t Count(int64_t width) { return BinaryEncoding<Rest>::Count(width); }
};

// Weights 1, 1, 2, 2, ..., k-1, k-1, k with k = floor(sqrt(hi - lo)), then the
// rest (at most 2k) by `Rest`.
template <class Rest = Binomial<Recur>>
struct Linear {
  // The block and its sum k * k.
  template <class K, class C>
  static std::pair<Poly<K, C>, int> EncodeBlock(int lo, int hi, Quadratizer &q) {
    const int64_t k = detail::IntegerSqrt(int64_t(hi) - lo);
    Poly<K, C> block;
    for (int64_t w = 1; w < k; ++w) {
      detail::AddSlack(block, w, q);
      detail::AddSlack(block, w, q);
    }
    detail::AddSlack(block, k, q);
    return {std::move(block), static_cast<int>(k * k)};
  }
  template <class K, class C>
  static Poly<K, C> Encode(int lo, int hi, Quadratizer &q) {
    return detail::BlockThenRest<Linear, Rest, K, C>(lo, hi, q);
  }
  static uint32_t Count(int64_t width) {
    if (width == 0) return 0;
    const int64_t k = detail::IntegerSqrt(width);
    return static_cast<uint32_t>(2 * k - 1) + Rest::Count(width - k * k);
  }
};

// The linear slack counted down from hi.
template <class Rest = Binomial<Recur>>
struct InvLinear {
  template <class K, class C>
  static Poly<K, C> Encode(int lo, int hi, Quadratizer &q) {
    return detail::CountDown<Linear<Rest>, K, C>(lo, hi, q);
  }
  static uint32_t Count(int64_t width) { return Linear<Rest>::Count(width); }
};

// Picks, per range, the candidate with the fewest variables. With
// kWithInverse the chosen slack counts down from hi (hi minus the candidate's
// slack of [0, hi - lo]), as the model-file ranges state it.
template <bool kWithInverse = false>
struct AutoSelectedEncoding {
  enum Candidate { kUnary = 0, kLinear = 1, kBinary = 2 };

  static Candidate Choose(int64_t width) {
    Candidate best = kUnary;
    uint32_t count = UnaryEncoding::Count(width);
    if (const uint32_t n = Linear<>::Count(width); n < count) {
      best = kLinear;
      count = n;
    }
    if (BinaryEncoding<>::Count(width) < count) best = kBinary;
    return best;
  }
  template <class K, class C>
  static Poly<K, C> Encode(int lo, int hi, Quadratizer &q) {
    if constexpr (kWithInverse) {
      return detail::CountDown<AutoSelectedEncoding<false>, K, C>(lo, hi, q);
    } else {
      return EncodeForward<K, C>(lo, hi, q);
    }
  }
  template <class K, class C>
  static Poly<K, C> EncodeForward(int lo, int hi, Quadratizer &q) {
    switch (Choose(int64_t(hi) - lo)) {
      case kLinear: return Linear<>::Encode<K, C>(lo, hi, q);
      case kBinary: return BinaryEncoding<>::Encode<K, C>(lo, hi, q);
      default: return UnaryEncoding::Encode<K, C>(lo, hi, q);
    }
  }
  static uint32_t Count(int64_t width) {
    switch (Choose(width)) {
      case kLinear: return Linear<>::Count(width);
      case kBinary: return BinaryEncoding<>::Count(width);
      default: return UnaryEncoding::Count(width);
    }
  }
};

template <class E>
struct IsEncoding : std::false_type {};
template <>
struct IsEncoding<UnaryEncoding> : std::true_type {};
template <class R>
struct IsEncoding<BinaryEncoding<R>> : std::true_type {};
template <class R>
struct IsEncoding<InvBinaryEncoding<R>> : std::true_type {};
template <class R>
struct IsEncoding<Linear<R>> : std::true_type {};
template <class R>
struct IsEncoding<InvLinear<R>> : std::true_type {};
template <bool B>
struct IsEncoding<AutoSelectedEncoding<B>> : std::true_type {};

template <class E>
concept Encoding = IsEncoding<std::remove_cvref_t<E>>::value;

}  // namespace tessel::range_poly

// Slack polynomials of the range encodings.
//
// An encoding turns an integer range [lo, hi] into a slack polynomial S over
// fresh variables drawn from a Quadratizer, whose values over all assignments
// of those variables are exactly the integers lo..hi. The encoded penalty of a
// constraint is then (p - S)^2, zero exactly when p takes one of those
// integers. Each encoding is an empty tag type with
//   template <class K, class C> static Poly<K, C> Encode(int64_t lo, int64_t hi, Quadratizer &)
// and a count of the variables it draws for a width hi - lo:
//   unary          lo + y1 + ... + y(hi-lo)                          hi - lo
//   binary         lo + 1 x0 + 2 x1 + ... + 2^(k-1) x(k-1) + r y      bits of (hi - lo)
//   linear         lo + 1 1 2 2 ... (k-1) (k-1) k + at most two more  about 2 sqrt(hi - lo)
//   inverse forms  hi minus the forward slack of [0, hi - lo]        as the forward form
//   automatic      the candidate among unary, linear, binary with the fewest
//                  variables (ties: unary, then linear, then binary).
// Variables are drawn in the order the terms are listed, so their indices are
// consecutive from the Quadratizer's counter. LargestWeight(width) gives the
// largest slack coefficient an encoding uses, which an integer constraint
// checks against its 32-bit coefficients before it is built.
#pragma once

#include <algorithm>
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
Poly<K, C> Constant(int64_t c) {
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
Poly<K, C> Complement(int64_t hi, Poly<K, C> &&s) {
  s.NegateInPlace();
  s.AddTerm(K(), static_cast<C>(hi));
  return std::move(s);
}

// [lo, hi] by a block of `Enc` followed by `Rest` over what the block leaves;
// the block's variables are drawn first.
template <class Enc, class Rest, class K, class C>
Poly<K, C> BlockThenRest(int64_t lo, int64_t hi, Quadratizer &q) {
  if (lo == hi) return Constant<K, C>(lo);
  auto [block, covered] = Enc::template EncodeBlock<K, C>(lo, hi, q);
  block += Rest::template Encode<K, C>(lo, hi - covered, q);
  return std::move(block);
}

// [lo, hi] counted down from hi: hi minus the forward slack of [0, hi - lo].
template <class Forward, class K, class C>
Poly<K, C> CountDown(int64_t lo, int64_t hi, Quadratizer &q) {
  if (lo == hi) return Constant<K, C>(lo);
  return Complement(hi, Forward::template Encode<K, C>(0, hi - lo, q));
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
  static Poly<K, C> Encode(int64_t lo, int64_t end, Quadratizer &q) {
    Poly<K, C> s;
    const int64_t r = end - lo;
    if (r != 0) detail::AddSlack(s, r, q);
    s += detail::Constant<K, C>(lo);
    return s;
  }
  static uint64_t Count(int64_t width) { return width != 0 ? 1u : 0u; }
  static int64_t LargestWeight(int64_t width) { return width; }
};

// The rest of a range [lo, end] by at most two variables: weight 1 for a
// width of 1, otherwise floor(w / 2) and w - floor(w / 2).
template <class R = Recur>
struct Binomial {
  template <class K, class C>
  static Poly<K, C> Encode(int64_t lo, int64_t end, Quadratizer &q) {
    Poly<K, C> s;
    const int64_t w = end - lo;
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
  static uint64_t Count(int64_t width) { return width == 0 ? 0u : width == 1 ? 1u : 2u; }
  static int64_t LargestWeight(int64_t width) { return width - width / 2; }
};

struct UnaryEncoding {
  template <class K, class C>
  static Poly<K, C> Encode(int64_t lo, int64_t hi, Quadratizer &q) {
    Poly<K, C> s = detail::Constant<K, C>(lo);
    for (int64_t i = lo; i < hi; ++i) detail::AddSlack(s, 1, q);
    return s;
  }
  static uint64_t Count(int64_t width) { return static_cast<uint64_t>(width); }
  static int64_t LargestWeight(int64_t width) { return width != 0 ? 1 : 0; }
};

// Powers of two 1, 2, ..., 2^(k-1) with k = floor(log2(n)), n = hi - lo + 1,
// then the rest by `Rest`.
template <class Rest = Monomial<Recur>>
struct BinaryEncoding {
  // The block of k power-of-two variables and its sum 2^k - 1.
  template <class K, class C>
  static std::pair<Poly<K, C>, int64_t> EncodeBlock(int64_t lo, int64_t hi, Quadratizer &q) {
    const int k = Bits(hi - lo);
    Poly<K, C> block;
    int64_t v = 1;
    for (int i = 0; i < k; ++i, v += v) detail::AddSlack(block, v, q);
    return {std::move(block), static_cast<int64_t>((uint64_t(1) << k) - 1)};
  }
  template <class K, class C>
  static Poly<K, C> Encode(int64_t lo, int64_t hi, Quadratizer &q) {
    return detail::BlockThenRest<BinaryEncoding, Rest, K, C>(lo, hi, q);
  }
  static uint64_t Count(int64_t width) {
    if (width == 0) return 0;
    const int k = Bits(width);
    return static_cast<uint64_t>(k) + Rest::Count(Left(width, k));
  }
  static int64_t LargestWeight(int64_t width) {
    if (width == 0) return 0;
    const int k = Bits(width);
    return std::max<int64_t>(k > 0 ? int64_t(1) << (k - 1) : 0, Rest::LargestWeight(Left(width, k)));
  }

 private:
  // k = floor(log2(width + 1)), and what the block of k powers leaves.
  static int Bits(int64_t width) { return std::bit_width(static_cast<uint64_t>(width) + 1) - 1; }
  static int64_t Left(int64_t width, int k) {
    return static_cast<int64_t>(static_cast<uint64_t>(width) + 1 - (uint64_t(1) << k));
  }
};

// The binary slack counted down from hi: hi - B with B the binary slack of
// [0, hi - lo].
template <class Rest = Monomial<Recur>>
struct InvBinaryEncoding {
  template <class K, class C>
  static Poly<K, C> Encode(int64_t lo, int64_t hi, Quadratizer &q) {
    return detail::CountDown<BinaryEncoding<Rest>, K, C>(lo, hi, q);
  }
  static uint64_t Count(int64_t width) { return BinaryEncoding<Rest>::Count(width); }
  static int64_t LargestWeight(int64_t width) { return BinaryEncoding<Rest>::LargestWeight(width); }
};

// Weights 1, 1, 2, 2, ..., k-1, k-1, k with k = floor(sqrt(hi - lo)), then the
// rest (at most 2k) by `Rest`.
template <class Rest = Binomial<Recur>>
struct Linear {
  // The block and its sum k * k.
  template <class K, class C>
  static std::pair<Poly<K, C>, int64_t> EncodeBlock(int64_t lo, int64_t hi, Quadratizer &q) {
    const int64_t k = detail::IntegerSqrt(hi - lo);
    Poly<K, C> block;
    for (int64_t w = 1; w < k; ++w) {
      detail::AddSlack(block, w, q);
      detail::AddSlack(block, w, q);
    }
    detail::AddSlack(block, k, q);
    return {std::move(block), k * k};
  }
  template <class K, class C>
  static Poly<K, C> Encode(int64_t lo, int64_t hi, Quadratizer &q) {
    return detail::BlockThenRest<Linear, Rest, K, C>(lo, hi, q);
  }
  static uint64_t Count(int64_t width) {
    if (width == 0) return 0;
    const int64_t k = detail::IntegerSqrt(width);
    return static_cast<uint64_t>(2 * k - 1) + Rest::Count(width - k * k);
  }
  static int64_t LargestWeight(int64_t width) {
    if (width == 0) return 0;
    const int64_t k = detail::IntegerSqrt(width);
    return std::max(k, Rest::LargestWeight(width - k * k));
  }
};

// The linear slack counted down from hi.
template <class Rest = Binomial<Recur>>
struct InvLinear {
  template <class K, class C>
  static Poly<K, C> Encode(int64_t lo, int64_t hi, Quadratizer &q) {
    return detail::CountDown<Linear<Rest>, K, C>(lo, hi, q);
  }
  static uint64_t Count(int64_t width) { return Linear<Rest>::Count(width); }
  static int64_t LargestWeight(int64_t width) { return Linear<Rest>::LargestWeight(width); }
};

// Picks, per range, the candidate with the fewest variables. With
// kWithInverse the chosen slack counts down from hi (hi minus the candidate's
// slack of [0, hi - lo]), as the model-file ranges state it.
template <bool kWithInverse = false>
struct AutoSelectedEncoding {
  enum Candidate { kUnary = 0, kLinear = 1, kBinary = 2 };

  static Candidate Choose(int64_t width) {
    Candidate best = kUnary;
    uint64_t count = UnaryEncoding::Count(width);
    if (const uint64_t n = Linear<>::Count(width); n < count) {
      best = kLinear;
      count = n;
    }
    if (BinaryEncoding<>::Count(width) < count) best = kBinary;
    return best;
  }
  template <class K, class C>
  static Poly<K, C> Encode(int64_t lo, int64_t hi, Quadratizer &q) {
    if constexpr (kWithInverse) {
      return detail::CountDown<AutoSelectedEncoding<false>, K, C>(lo, hi, q);
    } else {
      return EncodeForward<K, C>(lo, hi, q);
    }
  }
  template <class K, class C>
  static Poly<K, C> EncodeForward(int64_t lo, int64_t hi, Quadratizer &q) {
    switch (Choose(hi - lo)) {
      case kLinear: return Linear<>::Encode<K, C>(lo, hi, q);
      case kBinary: return BinaryEncoding<>::Encode<K, C>(lo, hi, q);
      default: return UnaryEncoding::Encode<K, C>(lo, hi, q);
    }
  }
  static uint64_t Count(int64_t width) {
    switch (Choose(width)) {
      case kLinear: return Linear<>::Count(width);
      case kBinary: return BinaryEncoding<>::Count(width);
      default: return UnaryEncoding::Count(width);
    }
  }
  static int64_t LargestWeight(int64_t width) {
    switch (Choose(width)) {
      case kLinear: return Linear<>::LargestWeight(width);
      case kBinary: return BinaryEncoding<>::LargestWeight(width);
      default: return UnaryEncoding::LargestWeight(width);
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

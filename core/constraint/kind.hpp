// What the constraint formulation needs to know about a variable kind and a
// coefficient type. The formulation is one template over (kind, coefficient);
// everything that differs between them is a member of these traits.
//
//   TermRange       least and greatest value of one term c m (binary: a
//                   product is 0 or 1; spins: -1 or 1); ValueRange adds them
//                   up with the constant
//   Quadratize      the kind's reduction to degree two (binary: by the
//                   quadratizer's method; spins: one reduction for all)
//   SlackGap        the polynomial whose square is the penalty of a range
//                   [lo, hi] of integers: binary p - S with S the encoding's
//                   slack, spins 2p - S with S a sum of fresh spins (one per
//                   unit of width, whatever the encoding), which takes the
//                   even values 2 lo .. 2 hi
//   SlackCount      how many fresh variables SlackGap draws for a width
//   LargestSlackWeight  the largest coefficient of those variables
//   TakesIntegerValues  whether every value of p is an integer (binary: all
//                   coefficients are; spins: the kind's step of 2c per term
//                   and the value with every spin +1 are), which the product
//                   form of a width-one range needs
//   kHasRelaxations whether the penalty relaxations exist for the kind
//   kSlackAdvice    what helps when a range needs too many slack variables
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/constraint/quadratizer.hpp"
#include "core/poly.hpp"

namespace tessel::constraint {

template <class K>
struct KindTraits;

// What the kinds share: the range of a polynomial counted term by term
// (exact for linear polynomials, a bound otherwise), from the kind's range
// of one term; and the reduction to degree two, the Quadratizer's own for
// the kind.
template <class K>
struct KindTraitsBase {
  // Computed in the wide type: the range of a 32-bit integer polynomial can
  // lie beyond 32 bits, and a wrapped end would make the range a lie.
  template <class C>
  static std::pair<WideCoef<C>, WideCoef<C>> ValueRange(const Poly<K, C> &p) {
    using W = WideCoef<C>;
    using T = CoefTraits<W>;
    W lo = W(0), hi = W(0);
    for (const auto &[m, c] : p) {
      const W w = static_cast<W>(c);
      const auto [tlo, thi] = m.empty() ? std::pair<W, W>{w, w} : KindTraits<K>::TermRange(w);
      lo = T::Add(lo, tlo);
      hi = T::Add(hi, thi);
    }
    return {lo, hi};
  }

  template <class C>
  static Poly<K, C> Quadratize(const Poly<K, C> &p, Quadratizer &q) {
    return Quadratizer::Quadratize(p, q);
  }

  template <class C>
  static Poly<K, C> Quadratize(Poly<K, C> &&p, Quadratizer &q) {
    return Quadratizer::Quadratize(std::move(p), q);
  }

  template <class C>
  static bool IsInteger(C c) {
    if constexpr (CoefTraits<C>::kIsInteger) {
      return true;
    } else {
      return std::isfinite(c) && std::floor(c) == c;
    }
  }
};

template <>
struct KindTraits<Binary> : KindTraitsBase<Binary> {
  // A term c x1...xk (k >= 1) lies between min(c, 0) and max(c, 0).
  template <class C>
  static std::pair<C, C> TermRange(C c) {
    return c > C(0) ? std::pair<C, C>{C(0), c} : std::pair<C, C>{c, C(0)};
  }

  // A sum of products of 0/1 variables: every value is the constant plus
  // some of the other coefficients, an integer when they all are.
  template <class C>
  static bool TakesIntegerValues(const Poly<Binary, C> &p) {
    if constexpr (CoefTraits<C>::kIsInteger) {
      return true;
    } else {
      for (const auto &[m, c] : p)
        if (!IsInteger(c)) return false;
      return true;
    }
  }

  // Adds weight times a fresh 0/1 slack variable drawn from the quadratizer.
  template <class C>
  static void AddSlackVariable(Poly<Binary, C> &s, C weight, Quadratizer &q) {
    s.AddTerm(Binary::Single(q.NewVariable()), weight);
  }

  // p - S, S the encoding's slack over [lo, hi] (its variables drawn first).
  template <class C, class E>
  static Poly<Binary, C> SlackGap(const Poly<Binary, C> &p, int64_t lo, int64_t hi, E, Quadratizer &q) {
    return p - E::template Encode<Binary, C>(lo, hi, q);
  }
  template <class E>
  static uint64_t SlackCount(int64_t width) {
    return E::Count(width);
  }
  template <class E>
  static int64_t LargestSlackWeight(int64_t width) {
    return E::LargestWeight(width);
  }

  // The penalty relaxations are defined for 0/1 variables.
  static constexpr bool kHasRelaxations = true;

  // What to do about a range whose encoding needs too many slack variables.
  static constexpr const char *kSlackAdvice = "the Binary and Default formulations need only a few";
};

template <>
struct KindTraits<Ising> : KindTraitsBase<Ising> {
  // A term c s1...sk (k >= 1) lies between -|c| and |c|.
  template <class C>
  static std::pair<C, C> TermRange(C c) {
    const C a = CoefTraits<C>::Abs(c);
    return {CoefTraits<C>::Neg(a), a};
  }

  // With every spin +1 a polynomial takes the sum of its coefficients; any
  // other value differs from it by 2c for some of its terms c s1...sk. So its
  // values are integers when that sum and every 2c are, even where the
  // coefficients are halves.
  template <class C>
  static bool TakesIntegerValues(const Poly<Ising, C> &p) {
    if constexpr (CoefTraits<C>::kIsInteger) {
      return true;
    } else {
      C all_up = C(0);
      for (const auto &[m, c] : p) {
        if (!m.empty() && !IsInteger(c + c)) return false;
        all_up += c;
      }
      return IsInteger(all_up);
    }
  }

  // 2p - S with S = (lo + hi) + s_1 + ... + s_w, w = hi - lo fresh spins:
  // a sum of w spins takes -w, -w + 2, ..., w, so S takes exactly the even
  // values 2 lo .. 2 hi, and (2p - S)^2 can vanish exactly when p is an
  // integer of [lo, hi]. The encoding plays no part for spins.
  template <class C, class E>
  static Poly<Ising, C> SlackGap(const Poly<Ising, C> &p, int64_t lo, int64_t hi, E, Quadratizer &q) {
    Poly<Ising, C> gap = Poly<Ising, C>::Scale(p, C(2));
    gap.AddTerm(Ising(), CoefTraits<C>::Neg(static_cast<C>(lo + hi)));
    for (int64_t i = lo; i < hi; ++i) gap.AddTerm(Ising::Single(q.NewVariable()), C(-1));
    return gap;
  }
  template <class E>
  static uint64_t SlackCount(int64_t width) {
    return static_cast<uint64_t>(width);
  }
  template <class E>
  static int64_t LargestSlackWeight(int64_t width) {
    return width != 0 ? 1 : 0;
  }

  // The relaxations rest on 0/1 variables; spin constraints refuse them.
  static constexpr bool kHasRelaxations = false;

  // Every formulation of a spin constraint counts its range in unary spins.
  static constexpr const char *kSlackAdvice =
      "spin constraints draw one slack spin per unit of the range's width whatever the formulation: narrow the "
      "range, or state the constraint on binary variables, whose Binary and Default formulations need only a few";
};

// How bounds of a coefficient type become the integer slack range of an
// encoding, and how bounds are compared with a tolerance.
template <class C>
struct BoundTraits;

template <>
struct BoundTraits<double> {
  static constexpr double kTolerance = 1e-10;
  static bool IsNaN(double v) { return std::isnan(v); }
  // Inward rounding: the least and greatest integers that the range holds
  // (within the tolerance), so that a slack never admits a value the
  // condition rejects.
  static double RoundUp(double v) { return std::ceil(v - kTolerance); }
  static double RoundDown(double v) { return std::floor(v + kTolerance); }
  static bool Near(double a, double b) { return std::abs(a - b) <= kTolerance; }
};

// Integer bounds and ends (in 64 bits, see WideCoef) are exact.
template <>
struct BoundTraits<int> {
  static constexpr int kTolerance = 0;
  static bool IsNaN(int64_t) { return false; }
  static int64_t RoundUp(int64_t v) { return v; }
  static int64_t RoundDown(int64_t v) { return v; }
  static bool Near(int64_t a, int64_t b) { return a == b; }
};

}  // namespace tessel::constraint

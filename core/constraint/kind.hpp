// What the constraint formulation needs to know about a variable kind and a
// coefficient type. The formulation is one template over (kind, coefficient);
// everything that differs between them is a member of these traits.
//
//   ValueRange      least and greatest value a polynomial can take, counted
//                   term by term (binary: a product is 0 or 1; spins: -1 or 1)
//   Quadratize      the kind's reduction to degree two (binary: by the
//                   quadratizer's method; spins: one reduction for all)
//   SlackGap        the polynomial whose square is the penalty of a range
//                   [lo, hi] of integers: binary p - S with S the encoding's
//                   slack, spins 2p - S with S a sum of fresh spins (one per
//                   unit of width, whatever the encoding), which takes the
//                   even values 2 lo .. 2 hi
//   SlackCount      how many fresh variables SlackGap draws for a width
//   kHasRelaxations whether the penalty relaxations exist for the kind
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/constraint/quadratizer.hpp"
#include "core/poly.hpp"

namespace tessel::constraint {

template <class K>
struct KindTraits;

template <>
struct KindTraits<Binary> {
  // Least and greatest value over all 0/1 assignments, counted term by term:
  // the constant plus the negative (respectively positive) coefficients of
  // the other terms. Exact for linear polynomials, a bound otherwise.
  template <class C>
  static std::pair<C, C> ValueRange(const Poly<Binary, C> &p) {
    using T = CoefTraits<C>;
    C lo = C(0), hi = C(0);
    for (const auto &[m, c] : p) {
      if (m.empty()) {
        lo = T::Add(lo, c);
        hi = T::Add(hi, c);
      } else if (c > C(0)) {
        hi = T::Add(hi, c);
      } else {
        lo = T::Add(lo, c);
      }
    }
    return {lo, hi};
  }

  // Adds weight times a fresh 0/1 slack variable drawn from the quadratizer.
  template <class C>
  static void AddSlackVariable(Poly<Binary, C> &s, C weight, Quadratizer &q) {
    s.AddTerm(Binary::Single(q.NewVariable()), weight);
  }

  // p - S, S the encoding's slack over [lo, hi] (its variables drawn first).
  template <class C, class E>
  static Poly<Binary, C> SlackGap(const Poly<Binary, C> &p, int lo, int hi, E, Quadratizer &q) {
    return p - E::template Encode<Binary, C>(lo, hi, q);
  }
  template <class E>
  static uint64_t SlackCount(int64_t width) {
    return E::Count(width);
  }

  template <class C>
  static Poly<Binary, C> Quadratize(const Poly<Binary, C> &p, Quadratizer &q) {
    return Quadratizer::Quadratize(p, q);
  }
  template <class C>
  static Poly<Binary, C> Quadratize(Poly<Binary, C> &&p, Quadratizer &q) {
    return Quadratizer::Quadratize(std::move(p), q);
  }

  // The penalty relaxations are defined for 0/1 variables.
  static constexpr bool kHasRelaxations = true;
};

template <>
struct KindTraits<Ising> {
  // Least and greatest value over all spin assignments, counted term by
  // term: the constant minus (respectively plus) the magnitudes of the other
  // coefficients, since a product of spins is -1 or +1.
  template <class C>
  static std::pair<C, C> ValueRange(const Poly<Ising, C> &p) {
    using T = CoefTraits<C>;
    C lo = C(0), hi = C(0);
    for (const auto &[m, c] : p) {
      if (m.empty()) {
        lo = T::Add(lo, c);
        hi = T::Add(hi, c);
      } else {
        lo = T::Sub(lo, T::Abs(c));
        hi = T::Add(hi, T::Abs(c));
      }
    }
    return {lo, hi};
  }

  // 2p - S with S = (lo + hi) + s_1 + ... + s_w, w = hi - lo fresh spins:
  // a sum of w spins takes -w, -w + 2, ..., w, so S takes exactly the even
  // values 2 lo .. 2 hi, and (2p - S)^2 can vanish exactly when p is an
  // integer of [lo, hi]. The encoding plays no part for spins.
  template <class C, class E>
  static Poly<Ising, C> SlackGap(const Poly<Ising, C> &p, int lo, int hi, E, Quadratizer &q) {
    Poly<Ising, C> gap = Poly<Ising, C>::Scale(p, 2);
    gap.AddTerm(Ising(), CoefTraits<C>::Neg(static_cast<C>(int64_t(lo) + hi)));
    for (int64_t i = lo; i < hi; ++i) gap.AddTerm(Ising::Single(q.NewVariable()), C(-1));
    return gap;
  }
  template <class E>
  static uint64_t SlackCount(int64_t width) {
    return static_cast<uint64_t>(width);
  }

  template <class C>
  static Poly<Ising, C> Quadratize(const Poly<Ising, C> &p, Quadratizer &q) {
    return Quadratizer::Quadratize(p, q);
  }
  template <class C>
  static Poly<Ising, C> Quadratize(Poly<Ising, C> &&p, Quadratizer &q) {
    return Quadratizer::Quadratize(std::move(p), q);
  }

  // The relaxations rest on 0/1 variables; spin constraints refuse them.
  static constexpr bool kHasRelaxations = false;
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

template <>
struct BoundTraits<int> {
  static constexpr int kTolerance = 0;
  static bool IsNaN(int) { return false; }
  static double RoundUp(int v) { return v; }
  static double RoundDown(int v) { return v; }
  static bool Near(int a, int b) { return a == b; }
};

}  // namespace tessel::constraint

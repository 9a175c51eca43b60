// What the constraint formulation needs to know about a variable kind and a
// coefficient type. The formulation is one template over (kind, coefficient);
// everything that differs between them is a member of these traits.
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

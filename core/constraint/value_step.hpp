// The value step of a polynomial's left side (the polynomial without its
// constant term): the largest number g of which every non-constant
// coefficient is a whole multiple. On 0/1 variables the left side then takes
// whole multiples of g only; on spins its values lie 2g apart (turning one
// spin of a term c s... moves it by 2c). Constraints put their slack on those
// values and the model writers their strict bounds, so neither is tied to the
// whole numbers when the coefficients are fractions (halves, tenths, cents).
//
// Coefficients are doubles, so g is found from fractions: each coefficient is
// read as the decimal or binary fraction n / d (d = 2^a 5^b, at most
// kMaxStepDenominator) of least denominator that lies within a relative
// 1e-12 of it: 0.25, 0.1, 19.99 and 12345.67 are such fractions, a few
// roundings away (0.3 * 3 reads as 0.9). Then g = U / D, D the least common
// multiple of the denominators and U the greatest common divisor of the
// coefficients times D (whole numbers). There is no step when a coefficient
// is no such fraction (sqrt(2), pi, 1/3, noise), when D would pass the bound,
// or when g is tiny against the values: the left side would span more than
// kMaxValueSteps steps, or the coefficients times D would leave the range in
// which doubles are exact. (Denominators of other primes would let almost any
// large coefficient pass for a fraction: near 10^6 the fractions of
// denominators up to 10^4 lie closer together than 10^-12 of it.)
//
// The bound on D keeps g at 1e-4 or more: a penalty squares the left side, so
// its smallest coefficients are about g^2, which must stay far above the
// 1e-10 below which polynomial arithmetic drops a coefficient.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "core/poly.hpp"

namespace tessel {

// The largest denominator a coefficient's fraction, and their common one, may
// have.
inline constexpr int64_t kMaxStepDenominator = 10000;
// The most steps the left side may span (the sum of its coefficients'
// magnitudes over g), the range of a 32-bit slack.
inline constexpr int64_t kMaxValueSteps = 2147483647;
// How close a coefficient must be to its fraction, relative to its magnitude.
inline constexpr double kStepTolerance = 1e-12;
// 2^53: every whole number up to it is a double, so every sum of whole
// numbers whose magnitudes add up to at most this is exact.
inline constexpr double kExactWholeSum = 9007199254740992.0;

// g = units / denominator, with `magnitude` / denominator the sum of the left
// side's coefficient magnitudes (so the left side lies within +-magnitude /
// denominator) and `positive` / denominator the sum of its positive
// coefficients: every coefficient is a whole number of units (1 /
// denominator), and these sums are exact. No step: units == 0.
struct ValueStep {
  int64_t units = 0;
  int64_t denominator = 1;
  int64_t magnitude = 0;
  int64_t positive = 0;

  explicit operator bool() const { return units != 0; }
  double value() const { return static_cast<double>(units) / static_cast<double>(denominator); }
  // The step 1 of whole coefficients, which keeps the whole numbers.
  bool unit() const { return units == 1 && denominator == 1; }
  // k g, the nearest double to the exact multiple when |k units| is at most
  // 2^53 (k within the left side's span).
  double Multiple(int64_t k) const {
    return static_cast<double>(k * units) / static_cast<double>(denominator);
  }
  // The number of steps the left side spans on either side of 0.
  int64_t Span() const { return units != 0 ? magnitude / units : 0; }
};

// Settles a lattice index found from a rounded quotient, which can be one
// off, on the values themselves: the greatest k in [least, most] for which
// `inside(k)` holds when `greatest` (inside holding for every k up to some
// point), else the least (inside holding for every k from some point). k is
// first moved outward while its neighbour is inside, then inward while it is
// not; it never leaves [least, most].
template <class Inside>
int64_t SettleLatticeIndex(int64_t k, bool greatest, Inside inside,
                           int64_t least = std::numeric_limits<int64_t>::min(),
                           int64_t most = std::numeric_limits<int64_t>::max()) {
  if (greatest) {
    while (k < most && inside(k + 1)) ++k;
    while (k > least && !inside(k)) --k;
  } else {
    while (k > least && inside(k - 1)) --k;
    while (k < most && !inside(k)) ++k;
  }
  return k;
}

namespace value_step_detail {

// n = a d rounded, when that is within kStepTolerance a of a d, or within
// the rounding the coefficient carries (`carried`, times d), of it (a > 0).
inline bool Scaled(double a, int64_t d, int64_t &n, double carried) {
  const double ad = a * static_cast<double>(d);
  if (!(ad < kExactWholeSum / 2)) return false;
  const double r = std::round(ad);
  if (!(std::abs(ad - r) <= std::max(kStepTolerance * ad, carried * static_cast<double>(d)))) return false;
  n = static_cast<int64_t>(r);
  return true;
}

// The least denominator d = 2^i 5^j (at most kMaxStepDenominator) of a
// fraction n / d within kStepTolerance a (or `carried`) of a > 0; false
// when there is none.
inline bool NearFraction(double a, int64_t &n, int64_t &d, double carried) {
  bool found = false;
  for (int64_t five = 1; five <= kMaxStepDenominator; five *= 5) {
    for (int64_t k = five; k <= kMaxStepDenominator && (!found || k < d); k *= 2) {
      int64_t m = 0;
      if (Scaled(a, k, m, carried)) n = m, d = k, found = true;
    }
  }
  return found;
}

}  // namespace value_step_detail

// The step of a left side beyond the reach of LeftSideStep (coefficients
// of 2^52 and more), as a double: every finite double is m 2^e with m odd,
// and the greatest common divisor of such numbers is that of their odd parts
// times the least of their powers of two, which a double holds exactly
// however large the coefficients are. 0 for a left side without terms or
// with a coefficient that is not finite.
template <class K, class C>
double DyadicStep(const Poly<K, C> &p) {
  int64_t odd = 0;
  int exponent = std::numeric_limits<int>::max();
  for (const auto &[m, coef] : p) {
    if (m.empty()) continue;
    const double a = std::abs(static_cast<double>(coef));
    if (!std::isfinite(a) || a == 0) return 0;
    int e = 0;
    const double f = std::frexp(a, &e);  // a = f 2^e, f in [0.5, 1)
    auto n = static_cast<int64_t>(std::ldexp(f, 53));
    e -= 53;
    while ((n & 1) == 0) n >>= 1, ++e;
    odd = std::gcd(odd, n);
    exponent = std::min(exponent, e);
  }
  return odd == 0 ? 0 : std::ldexp(static_cast<double>(odd), exponent);
}

// The step of p's left side, or none (see the top of this file). A left side
// without terms has none. Integer coefficients are their own fractions. A
// coefficient is read as its fraction within the rounding p carries too
// (Poly::rounding: 81.93 (1 - q0) - 80.50 (1 - q0) leaves -1.4300000000000068
// for q0), so like terms that cancelled keep their step.
template <class K, class C>
ValueStep LeftSideStep(const Poly<K, C> &p) {
  ValueStep s;
  const double carried = p.rounding();
  // The step units / denominator so far, and the magnitudes (and the
  // positive coefficients) times the denominator, exactly.
  int64_t units = 0, denominator = 1, scaled = 0, positive = 0;
  for (const auto &[m, coef] : p) {
    if (m.empty()) continue;
    const double a = std::abs(static_cast<double>(coef));
    if (!std::isfinite(a) || a == 0) return {};
    // The coefficient over the common denominator so far, else over the
    // least common multiple of it and the coefficient's own: the step so far
    // and the magnitudes so far are scaled up to it.
    int64_t n = 0, d = 1;
    if (!value_step_detail::Scaled(a, denominator, n, carried)) {
      if (!value_step_detail::NearFraction(a, n, d, carried)) return {};
      const int64_t common = std::lcm(denominator, d);
      const int64_t up = common / denominator;
      // Everything scaled up stays below 2^52, so no product can overflow.
      if (common > kMaxStepDenominator ||
          !(static_cast<double>(scaled) * static_cast<double>(up) < kExactWholeSum / 2) ||
          !(a * static_cast<double>(common) < kExactWholeSum / 2))
        return {};
      units *= up;
      scaled *= up;
      positive *= up;
      n *= common / d;
      denominator = common;
    }
    units = std::gcd(units, n);
    scaled += n;
    if (coef > 0) positive += n;
    if (!(static_cast<double>(scaled) < kExactWholeSum / 2)) return {};
  }
  if (units == 0 || scaled / units > kMaxValueSteps) return {};
  s.units = units;
  s.denominator = denominator;
  s.magnitude = scaled;
  s.positive = positive;
  return s;
}

}  // namespace tessel

// The value step of a polynomial's left side (the polynomial without its
// constant term): the largest number g of which every non-constant
// coefficient is a whole multiple. On 0/1 variables the left side then takes
// whole multiples of g only; on spins its values lie 2g apart (turning one
// spin of a term c s... moves it by 2c). Constraints put their slack on those
// values and the model writers their strict bounds, so neither is tied to the
// whole numbers when the coefficients are fractions (halves, tenths, cents).
//
// Coefficients are doubles, so g is found from fractions: each coefficient is
// read as the first convergent n / d of its continued fraction that lies
// within a relative 1e-12 of it, with d at most kMaxStepDenominator. This
// finds the decimal and binary fractions people write (0.25, 0.1, 19.99,
// 12345.67) and small others (1/3). Then g = U / D, D the least common
// multiple of the denominators and U the greatest common divisor of the
// coefficients times D (whole numbers, each the coefficient's fraction scaled
// to D). There is no step when a coefficient has no such fraction (sqrt(2),
// pi, noise), when D would pass the bound, or when g is tiny against the
// values: the left side would span more than kMaxValueSteps steps, or the
// coefficients times D would leave the range in which doubles are exact.
//
// The bound on D keeps g at 1e-4 or more: a penalty squares the left side, so
// its smallest coefficients are about g^2, which must stay far above the
// 1e-10 below which polynomial arithmetic drops a coefficient.
#pragma once

#include <cmath>
#include <cstdint>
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

// g = units / denominator, with `magnitude` / denominator the sum of the left
// side's coefficient magnitudes (so the left side lies within +-magnitude /
// denominator). No step: units == 0.
struct ValueStep {
  int64_t units = 0;
  int64_t denominator = 1;
  int64_t magnitude = 0;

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

namespace value_step_detail {

// 2^53: doubles hold every whole number up to it.
inline constexpr double kExact = 9007199254740992.0;

// The first convergent n / d (d <= kMaxStepDenominator) of a > 0 that lies
// within kStepTolerance a of it; false when there is none.
inline bool NearFraction(double a, int64_t &n, int64_t &d) {
  if (!(a < kExact)) return false;
  // Convergents h / k from h_-2 / k_-2 = 0 / 1 and h_-1 / k_-1 = 1 / 0, in
  // doubles (whole numbers below 2^53, so exact).
  double h2 = 0, h1 = 1, k2 = 1, k1 = 0;
  double x = a;
  for (int i = 0; i < 64; ++i) {
    const double q = std::floor(x);
    const double h = q * h1 + h2, k = q * k1 + k2;
    if (k > kMaxStepDenominator || !(h < kExact)) return false;
    if (std::abs(a - h / k) <= kStepTolerance * a) {
      n = static_cast<int64_t>(h);
      d = static_cast<int64_t>(k);
      return true;
    }
    const double rest = x - q;
    if (!(rest > 0)) return false;
    x = 1 / rest;
    h2 = h1, h1 = h, k2 = k1, k1 = k;
  }
  return false;
}

}  // namespace value_step_detail

// The step of p's left side, or none (see the top of this file). A left side
// without terms has none. Integer coefficients are their own fractions.
template <class K, class C>
ValueStep LeftSideStep(const Poly<K, C> &p) {
  using value_step_detail::kExact;
  ValueStep s;
  double magnitude = 0;  // the sum of the coefficients' magnitudes, in double
  int64_t units = 0, denominator = 1, scaled = 0;  // scaled: the magnitudes times the denominator, exactly
  for (const auto &[m, coef] : p) {
    if (m.empty()) continue;
    const double c = static_cast<double>(coef);
    const double a = std::abs(c);
    int64_t n = 0, d = 1;
    if (!std::isfinite(a) || a == 0 || !value_step_detail::NearFraction(a, n, d)) return {};
    // Over the common denominator D' = lcm(D, d): the step so far and the
    // magnitudes so far times D' / D, this coefficient's n times D' / d.
    const int64_t common = std::lcm(denominator, d);
    if (common > kMaxStepDenominator) return {};
    magnitude += a;
    if (!(magnitude * static_cast<double>(common) < kExact / 2)) return {};
    const int64_t up = common / denominator;
    units = std::gcd(units * up, n * (common / d));
    scaled = scaled * up + n * (common / d);
    denominator = common;
  }
  if (units == 0 || scaled / units > kMaxValueSteps) return {};
  s.units = units;
  s.denominator = denominator;
  s.magnitude = scaled;
  return s;
}

}  // namespace tessel

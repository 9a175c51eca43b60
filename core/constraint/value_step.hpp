// The value step of a polynomial's left side (the polynomial without its
// constant term): the largest number g of which every non-constant
// coefficient is a whole multiple. On 0/1 variables the left side then takes
// whole multiples of g only; on spins its values lie 2g apart (turning one
// spin of a term c s... moves it by 2c). Constraints put their slack on those
// values and the model writers their strict bounds, so neither is tied to the
// whole numbers when the coefficients are fractions (halves, tenths, cents).
//
// Coefficients are doubles, so g is found from fractions: each coefficient is
// read as a decimal or binary fraction n / d (d = 2^a 5^b, at most
// kMaxStepDenominator). Where the double is the rounding of such a fraction
// it is read as the one of least denominator among them: the number a
// program typed (0.25, 19.99, 959093.6521, 48259896365.9) is the number
// decided, however many digits it has, and not another fraction that happens
// to lie near it (959093.6521 is 9590936521 / 10000, not 7856895198 / 8192,
// 3.9e-7 away). Otherwise it is read as the nearest fraction within the
// rounding the polynomial carries (Poly::rounding: half a unit in the last
// place of each number as typed, and what every operation that formed the
// coefficients added): a number formed by arithmetic, a few roundings away
// from the decimal, still reads as that decimal (0.3 * 3 as 0.9, 0.1 * 3 as
// 0.3), while a number typed with more decimals than the denominators hold
// is no such fraction, whatever its size (6558637.16953 is not read as
// 6558637.16953125, 1.25e-6 away, where its own rounding is 5e-10). Never a
// tolerance relative to its size: one would read a number of 5 or 6
// decimals on another step. Then g = U / D, D the least common multiple of the denominators and U
// the greatest common divisor of the coefficients times D (whole numbers).
// There is no step when a coefficient is no such fraction (sqrt(2), pi, 1/3,
// noise), when D would pass the bound, or when g is tiny against the values:
// the left side would span more than kMaxValueSteps steps, or the
// coefficients times D would leave the range in which doubles are exact.
// (Denominators of other primes would let almost any large coefficient pass
// for a fraction: near 10^6 the fractions of denominators up to 10^4 lie
// closer together than 10^-12 of it.)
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

// The denominators 2^i 5^j up to kMaxStepDenominator, least first.
struct Denominators {
  int64_t d[64] = {};
  int count = 0;
  constexpr Denominators() {
    for (int64_t five = 1; five <= kMaxStepDenominator; five *= 5)
      for (int64_t k = five; k <= kMaxStepDenominator; k *= 2) d[count++] = k;
    for (int i = 1; i < count; ++i)  // insertion sort: a few dozen entries
      for (int j = i; j > 0 && d[j - 1] > d[j]; --j) {
        const int64_t t = d[j];
        d[j] = d[j - 1];
        d[j - 1] = t;
      }
  }
};
inline constexpr Denominators kDenominators{};

// x rounded to a whole number (the nearest; ties to even), for 0 <= x <
// 2^51: adding 1.5 * 2^52 leaves no fraction bits. Inline, where std::round
// is a call into the maths library.
inline double NearestWhole(double x) {
  constexpr double kShift = 0x1.8p52;
  return (x + kShift) - kShift;
}

// The whole number n nearest to a d, and how far a lies from n / d
// (|a - n / d|); false when a d reaches 2^51, beyond which the scaled
// coefficients would not stay exact (a > 0). The distance is exact to double
// precision (a d formed exactly as a product and its rounding error) when it
// is within `near` of a; beyond, where the caller takes no fraction, it may
// be off by the product's rounding, half a unit of a d. A d of a power of
// two, 1 among them, scales exactly and needs no correction.
inline bool NearestOver(double a, int64_t d, double near, int64_t &n, double &distance) {
  const double dd = static_cast<double>(d);
  const double ad = a * dd;
  if (!(ad < kExactWholeSum / 2)) return false;
  double r = NearestWhole(ad);
  double off = ad - r;  // exact
  if ((d & (d - 1)) != 0 && std::abs(off) <= near * dd + 0x1p-52 * ad) {
    off += std::fma(a, dd, -ad);  // a d == ad + that exactly
    if (off > 0.5) r += 1, off -= 1;
    if (off < -0.5) r -= 1, off += 1;
  }
  n = static_cast<int64_t>(r);
  distance = std::abs(off) / dd;
  return true;
}

// Whether the double a is the rounding of n / d, `distance` from it: n and d
// are doubles exactly (below 2^53), so their quotient is n / d correctly
// rounded. Only a fraction within half a unit in the last place of a can
// round to it, at most 2^-53 a, so the division is left out beyond 2^-52 a,
// and where n / d is a itself.
inline bool RoundsTo(int64_t n, int64_t d, double a, double distance) {
  return distance == 0 ||
         (distance <= 0x1p-52 * a && static_cast<double>(n) / static_cast<double>(d) == a);
}

// The fraction a coefficient a > 0 is read as (see the top of this file):
// the least denominator of a fraction a is the rounding of, else the nearest
// fraction within `carried` of a (of least denominator among equally near
// ones, which are the same number); d == 0 when there is none. `rounds`: a
// is the rounding of n / d.
struct Fraction {
  int64_t n = 0, d = 0;
  bool rounds = false;
  explicit operator bool() const { return d != 0; }
};

inline Fraction NearFraction(double a, double carried) {
  const double tolerance = carried;
  Fraction best;
  double nearest = std::numeric_limits<double>::infinity();
  for (int i = 0; i < kDenominators.count; ++i) {
    const int64_t d = kDenominators.d[i];
    int64_t n = 0;
    double distance = 0;
    if (!NearestOver(a, d, tolerance, n, distance)) break;  // a d only grows with d
    if (RoundsTo(n, d, a, distance)) return {n, d, true};
    if (distance <= tolerance && distance < nearest) best = {n, d, false}, nearest = distance;
  }
  return best;
}

// a > 0 as a whole number n of units 1 / d, for the common denominator d of
// a left side: when a is the rounding of n / d, or when n / d is the
// fraction a is read as (NearFraction) brought to the denominator d.
inline bool OverCommon(double a, int64_t d, int64_t &n, double carried) {
  double distance = 0;
  const double tolerance = carried;
  if (!NearestOver(a, d, tolerance, n, distance)) return false;
  if (RoundsTo(n, d, a, distance)) return true;
  if (!(distance <= tolerance)) return false;
  const Fraction f = NearFraction(a, carried);
  return f && !f.rounds && d % f.d == 0 && n == f.n * (d / f.d);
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
    int64_t n = 0;
    if (!value_step_detail::OverCommon(a, denominator, n, carried)) {
      const value_step_detail::Fraction f = value_step_detail::NearFraction(a, carried);
      if (!f) return {};
      const int64_t d = f.d;
      n = f.n;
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

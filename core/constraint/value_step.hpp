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
// 3.9e-7 away). Otherwise it is read as the nearest fraction within its
// rounding: the rounding the polynomial carries (Poly::rounding: half a
// unit in the last place of each number as typed, and what every operation
// that formed the coefficients added) and two units in the last place of
// the coefficient itself, the rounding of a number the program formed by a
// sum, a difference or a product of typed numbers before it reached the
// polynomial (0.1 + 0.2 is 0.30000000000000004, 7 * 0.645 is
// 4.5150000000000006). So a number formed by arithmetic, a few roundings
// away from the decimal, still reads as that decimal (0.3 * 3 as 0.9, 0.1 *
// 3 as 0.3), while a number typed with more decimals than the denominators
// hold is no such fraction, whatever its size (6558637.16953 is not read as
// 6558637.16953125, 1.25e-6 away, where its own rounding is 5e-10). Never a
// tolerance relative to its size beyond those two units: one would read a
// number of 5 or 6 decimals on another step. Where the fractions the
// doubles are the roundings of leave no common denominator within the bound
// (like terms that cancelled beside a large number can leave exactly
// 819/8192 for 0.1 + 1e12 - 1e12), each coefficient is read instead as the
// fraction of least denominator within its rounding (0.1 there), so that a
// polynomial whose rounding stays below a quarter of a step keeps the step
// of the numbers it was formed from. Then g = U / D, D the least common multiple of the denominators and U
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

#include "core/constraint/exact_ratio.hpp"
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
  // How far the coefficients lie, added up, from the fractions they are
  // read as: within the rounding the polynomial carries where each is the
  // rounding of its fraction or as near it as that rounding says, and up to
  // two units in the last place of each beyond it where a coefficient is
  // read as a number formed by arithmetic.
  double displacement = 0.0;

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

// Whether a > 0 is the rounding of n / d for the whole number n nearest to
// a d, where a d is 2^52 or more (past NearestOver): a = m 2^e exactly, so a
// d = m d 2^e in 128 bits, and a fraction within half a unit in the last
// place of a is confirmed exactly.
inline bool RoundsToLarge(double a, int64_t d) {
  int e = 0;
  const double f = std::frexp(a, &e);
  const auto m = static_cast<uint64_t>(std::ldexp(f, 53));
  e -= 53;  // a = m 2^e, 2^52 <= m < 2^53
  if (e >= 0) return true;  // a whole number: n = a d exactly
  const int k = -e;
  if (k >= 120) return false;
  const unsigned __int128 md = static_cast<unsigned __int128>(m) * static_cast<uint64_t>(d);
  const unsigned __int128 n = (md + (static_cast<unsigned __int128>(1) << (k - 1))) >> k;
  const unsigned __int128 back = n << k;
  const unsigned __int128 off = back > md ? back - md : md - back;  // |n - a d| 2^k
  // Half a unit of a is 2^(e - 1): |n / d - a| within it where off <= d / 2
  // (a quarter unit below a power of two).
  if (off > static_cast<unsigned __int128>(d)) return false;
  const auto hi = static_cast<uint64_t>(n >> 64), lo = static_cast<uint64_t>(n);
  boost::multiprecision::cpp_int big = hi;
  big <<= 64;
  big += lo;
  return constraint::exact_ratio::Nearest(big, boost::multiprecision::cpp_int(d), 0) == a;
}

// The fraction a coefficient a > 0 is read as (see the top of this file):
// the least denominator of a fraction a is the rounding of, else the nearest
// fraction within `tolerance` of a (of least denominator among equally near
// ones, which are the same number); d == 0 when there is none. `rounds`: a
// is the rounding of n / d. Where `typed` is false, the fraction of least
// denominator within the tolerance, whether or not a is its rounding.
// `held`: a d stays below 2^52, where the left side's units are exact; a
// fraction that is not held (a typed number whose decimals are too fine for
// its size: 895979579758.0326 is 163 / 5000 plus whole numbers) gives the
// left side no step, and no fraction is read within the tolerance there.
struct Fraction {
  int64_t n = 0, d = 0;
  bool rounds = false;
  bool held = true;
  explicit operator bool() const { return d != 0; }
};

// Whether a > 0 lies farther than `tolerance` from every fraction of a
// denominator 2^i 5^j up to kMaxStepDenominator: each is a multiple of 1 /
// L, L = 2^13 5^5 their least common multiple, so a lies at least as far
// from each as from the nearest multiple of 1 / L, found exactly: a = m
// 2^e, a L = 3125 m 2^(e + 13) in 128 bits.
inline bool FarFromEveryFraction(double a, double tolerance) {
  constexpr int kTwos = 13;
  constexpr uint64_t kFives = 3125;
  static_assert(kMaxStepDenominator == 10000, "L = 2^13 5^5 is the least common multiple of the denominators");
  int e = 0;
  const double f = std::frexp(a, &e);
  const auto m = static_cast<uint64_t>(std::ldexp(f, 53));
  const int shift = e - 53 + kTwos;  // a L = m 3125 2^shift
  if (shift >= 0) return false;      // a multiple of 1 / L
  const unsigned __int128 scaled = static_cast<unsigned __int128>(m) * kFives;  // below 2^65
  unsigned __int128 off = scaled;  // a L's distance from a whole number, in units 2^shift
  if (-shift < 100) {
    const unsigned __int128 one = static_cast<unsigned __int128>(1) << -shift;
    const unsigned __int128 frac = scaled & (one - 1);
    off = std::min(frac, one - frac);
  }
  // The distance off 2^shift / L, rounded twice, against the tolerance with
  // room for that rounding.
  const double distance = std::ldexp(static_cast<double>(off), shift) / static_cast<double>(kFives << kTwos);
  return distance > tolerance * (1 + 0x1p-40) + 0x1p-1070;
}

inline Fraction NearFraction(double a, double tolerance, bool typed = true) {
  if (FarFromEveryFraction(a, tolerance)) return {};
  Fraction best;
  double nearest = std::numeric_limits<double>::infinity();
  for (int i = 0; i < kDenominators.count; ++i) {
    const int64_t d = kDenominators.d[i];
    int64_t n = 0;
    double distance = 0;
    if (!NearestOver(a, d, tolerance, n, distance)) {
      // a d only grows with d: past 2^52, only whether a is a typed
      // fraction, which then cannot be held.
      for (int j = i; j < kDenominators.count; ++j)
        if (RoundsToLarge(a, kDenominators.d[j])) return {0, kDenominators.d[j], true, false};
      return best;
    }
    if (RoundsTo(n, d, a, distance)) return {n, d, true};
    if (distance <= tolerance && !typed) return {n, d, false};
    if (distance <= tolerance && distance < nearest) best = {n, d, false}, nearest = distance;
  }
  return best;
}

// a > 0 as a whole number n of units 1 / d, for the common denominator d of
// a left side: when a is the rounding of n / d, or when n / d is the
// fraction a is read as (NearFraction) brought to the denominator d.
inline bool OverCommon(double a, int64_t d, int64_t &n, double tolerance, bool typed = true) {
  double distance = 0;
  if (!NearestOver(a, d, tolerance, n, distance)) return false;
  if (RoundsTo(n, d, a, distance)) return true;
  if (!(distance <= tolerance)) return false;
  const Fraction f = NearFraction(a, tolerance, typed);
  return f && !f.rounds && d % f.d == 0 && n == f.n * (d / f.d);
}

// |a - n / d| for a fraction n / d near a > 0 (a d below 2^52, as
// NearestOver leaves it): a d and its rounding error exactly, against n.
inline double DistanceTo(double a, int64_t n, int64_t d) {
  const double dd = static_cast<double>(d);
  const double ad = a * dd;
  const double off = (ad - static_cast<double>(n)) + std::fma(a, dd, -ad);
  return std::abs(off) / dd;
}

// The rounding a coefficient a is read within: what the polynomial carries,
// and two units in the last place of a, as a number a program may have
// formed by one operation on typed numbers.
inline double ReadingTolerance(double a, double carried) { return carried + 0x1p-51 * a; }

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

namespace value_step_detail {

// Why a left side has no step: no coefficient fraction, fractions whose
// common denominator passes the bound, or magnitudes (a fraction a
// coefficient cannot hold, being too fine for its size, among them) that
// leave the exact range.
enum class NoStep { kNone, kFraction, kDenominator, kMagnitude };

// The step of p's left side with each coefficient read as NearFraction
// reads it: where `typed`, the fraction it is the rounding of first; else
// the fraction of least denominator within its rounding, which for a
// coefficient that is the rounding of a fraction (like terms that cancelled
// can leave one exactly) is the rounding p carries alone.
template <class K, class C>
ValueStep StepOf(const Poly<K, C> &p, double carried, bool typed, NoStep &why) {
  // The step units / denominator so far, and the magnitudes (and the
  // positive coefficients) times the denominator, exactly.
  int64_t units = 0, denominator = 1, scaled = 0, positive = 0;
  double displacement = 0.0, spare = 0.0;
  why = NoStep::kNone;
  for (const auto &[m, coef] : p) {
    if (m.empty()) continue;
    const double a = std::abs(static_cast<double>(coef));
    if (!std::isfinite(a) || a == 0) return why = NoStep::kFraction, ValueStep();
    double tolerance = ReadingTolerance(a, carried);
    // The coefficient over the common denominator so far, else over the
    // least common multiple of it and the coefficient's own: the step so far
    // and the magnitudes so far are scaled up to it.
    int64_t n = 0;
    if (!OverCommon(a, denominator, n, tolerance, typed)) {
      Fraction f = NearFraction(a, tolerance, true);
      if (f && !typed) {
        if (f.rounds) tolerance = carried;
        if (f.held) f = NearFraction(a, tolerance, false);
      }
      if (!f) return why = NoStep::kFraction, ValueStep();
      if (!f.held) return why = NoStep::kMagnitude, ValueStep();
      const int64_t d = f.d;
      n = f.n;
      const int64_t common = std::lcm(denominator, d);
      const int64_t up = common / denominator;
      if (common > kMaxStepDenominator) return why = NoStep::kDenominator, ValueStep();
      // Everything scaled up stays below 2^52, so no product can overflow.
      if (!(static_cast<double>(scaled) * static_cast<double>(up) < kExactWholeSum / 2) ||
          !(a * static_cast<double>(common) < kExactWholeSum / 2))
        return why = NoStep::kMagnitude, ValueStep();
      units *= up;
      scaled *= up;
      positive *= up;
      n *= common / d;
      denominator = common;
    }
    displacement += DistanceTo(a, n, denominator);
    spare += 0x1p-51 * a;
    units = std::gcd(units, n);
    scaled += n;
    if (coef > 0) positive += n;
    if (!(static_cast<double>(scaled) < kExactWholeSum / 2)) return why = NoStep::kMagnitude, ValueStep();
  }
  if (units == 0) return why = NoStep::kFraction, ValueStep();
  // Each coefficient is read within the whole rounding the left side
  // carries, but that bounds the distances added up: readings that move the
  // coefficients farther in all than it and their own last places allow are
  // not the numbers they were formed from (fifteen coefficients of 0.1 +
  // 1e12 - 1e12 may each lie near 0.1, not all as far as one may).
  if (displacement > (carried + spare) * (1 + 0x1p-40)) return why = NoStep::kFraction, ValueStep();
  if (scaled / units > kMaxValueSteps) return why = NoStep::kMagnitude, ValueStep();
  ValueStep s;
  s.units = units;
  s.denominator = denominator;
  s.magnitude = scaled;
  s.positive = positive;
  s.displacement = displacement;
  return s;
}

}  // namespace value_step_detail

// The step of p's left side, or none (see the top of this file). A left side
// without terms has none. Integer coefficients are their own fractions. A
// coefficient is read as its fraction within the rounding p carries too
// (Poly::rounding: 81.93 (1 - q0) - 80.50 (1 - q0) leaves -1.4300000000000068
// for q0), so like terms that cancelled keep their step; where the typed
// readings leave no common step, the least denominators within the
// rounding are tried.
template <class K, class C>
ValueStep LeftSideStep(const Poly<K, C> &p) {
  using namespace value_step_detail;
  const double carried = p.left_rounding();
  NoStep why = NoStep::kNone;
  const ValueStep typed = StepOf(p, carried, true, why);
  if (typed || why != NoStep::kDenominator) return typed;
  return StepOf(p, carried, false, why);
}

// The step of p's left side with every coefficient read as the fraction of
// least denominator within its rounding: for a left side whose typed step is
// finer than the rounding it carries can keep (0.1 q1 + 1e12 q1 - 1e12 q1
// leaves 819/8192, a step of 1/8192 beside a rounding of 1e-4, where 1/10
// lies within that rounding).
template <class K, class C>
ValueStep LeastDenominatorStep(const Poly<K, C> &p) {
  using namespace value_step_detail;
  NoStep why = NoStep::kNone;
  return StepOf(p, p.left_rounding(), false, why);
}

}  // namespace tessel

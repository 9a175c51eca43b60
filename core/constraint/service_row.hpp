// Rows for services that read them in a number format of their own: the
// Digital Annealer's inequalities (doubles, the bound summed into the row as
// its constant, read with a rounding allowance) and the SQBM+ QPLIB rows
// (single-precision floats, bounds compared with the row's float sum).
//
// A row is stated on its written left side W: the polynomial's left side
// over binary variables (spins written as s = 2q - 1, so a coefficient a
// becomes 2a and W = L + the sum of the coefficients), each coefficient as
// the format rounds it. The service sums W at a point in its own order and
// precision and compares the sum with the bound, allowing it up to
// kServiceRowTolerance past the bound or none. A row is written so that,
// read so, every point that satisfies the constraint meets it and every
// point that violates it misses it:
// - on a lattice of a step g (lattice.hpp) each bound is a cut between two
//   neighbouring lattice values, the last the condition holds and the first
//   it does not, decided in whole steps with the constant taken out exactly
//   (so p < b is W <= b' + g/2 for the last value b' below b, p <= b is
//   W <= b' + g/2 for the last one at most b, an equality the range of half
//   a step either side of its value). The bound is the format's value
//   nearest the cut's midpoint; where the format's errors (the coefficients'
//   rounding against the lattice's exact fractions, the rounding of the sums
//   at the row's magnitude, the bound's own rounding) and the tolerance add
//   up to half a step or more, the format cannot tell the two values apart
//   and the row is refused. A cut past the left side's extremes protects one
//   side only: where the midpoint leaves no room, it lies past every sum the
//   service can form at any point (Past).
// - on whole values (every value of p an integer) the same cut, g the
//   spacing of the values: the greatest common divisor of the written
//   coefficients (so 4e6 q0 + 4e6 q1 + 4e6 q2 < 8e6 is cut after 4e6, not
//   after 7999999); where the format holds the row exactly (whole
//   coefficients, bound and sums, as float32 does below 2^24 and for
//   multiples of a power of two beyond) the bound is the last value the
//   condition holds itself (p < 2 on whole values is p <= 1, p <= 1.5 is
//   p <= 1, and of 8388608 q0 + 8388608 q1 < 16777216 the bound is 8388608),
//   as these rows have always been sent.
// - without a step (sqrt(2), 1/3, or whole values beyond the exact range)
//   there are no neighbouring values to cut between. A non-strict bound moves
//   outward by the model's own comparison tolerance and the format's errors,
//   so every point the model accepts meets the row (points within that band
//   past the bound meet it too; the solver's own feasibility test drops
//   them). A strict bound moves inward by twice the errors and the
//   tolerance, so no point the model rejects meets it, but not past the left
//   side's extreme value while that value satisfies the condition; points of
//   the band within the margin are lost. A side that holds every value or
//   none (its bound past the extremes) lies past every sum the service can
//   form of W at any point, in any order, in the format or wider (Past):
//   outward of them all, or beyond them by the allowance too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include "core/constraint/condition.hpp"
#include "core/constraint/kind.hpp"
#include "core/constraint/lattice.hpp"
#include "core/poly.hpp"

namespace tessel {

// The number format in which a service reads a row's coefficients and bounds.
enum class RowFormat { kDouble, kFloat };

// The largest allowance past its bound with which a service may read a row.
inline constexpr double kServiceRowTolerance = 1e-9;

// A row lower <= W <= upper on the written left side; a side the condition
// does not state is infinite. The bounds are values of the format (floats
// widened to double).
struct ServiceRow {
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();
};

// The whole values v of p (p's values being integers) that `kind r` holds,
// as the model's comparison with the tolerance t tells them: from..to,
// either side possibly infinite (a bound far beyond the values), and from =
// to + 1 for an equality no whole number meets (r strictly between to and
// from). Codes outside 0..4 act as equality.
struct WholeRange {
  double from = -std::numeric_limits<double>::infinity();
  double to = std::numeric_limits<double>::infinity();
};

inline WholeRange WholeValuesHeld(int kind, double r, double t) {
  using K = Condition<double>;
  WholeRange range;
  switch (K::Effective(static_cast<K::Kind>(kind))) {
    case K::LE: range.to = std::floor(r + t); break;
    case K::LT: range.to = std::ceil(r - t) - 1; break;
    case K::GE: range.from = std::ceil(r - t); break;
    case K::GT: range.from = std::floor(r + t) + 1; break;
    default:
      range.from = std::ceil(r - t);
      range.to = std::floor(r + t);
      if (range.from > range.to) range.from = range.to + 1;  // r between two whole numbers
      break;
  }
  return range;
}

namespace service_row {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

struct Format {
  int digits;         // of the significand
  long double unit;   // the unit roundoff, 2^-digits
  const char *words;  // in messages
};

inline Format FormatOf(RowFormat f) {
  if (f == RowFormat::kFloat) return {24, 0x1p-24L, "single-precision floats"};
  return {53, 0x1p-53L, "doubles"};
}

// x as the format holds it, nearest.
inline double Nearest(RowFormat f, long double x) {
  return f == RowFormat::kFloat ? static_cast<double>(static_cast<float>(x)) : static_cast<double>(x);
}

// The format's value next to x toward +inf (`up`) or -inf: the least value
// >= x, or the greatest <= x.
inline double Directed(RowFormat f, long double x, bool up) {
  const double n = Nearest(f, x);
  if (up ? static_cast<long double>(n) >= x : static_cast<long double>(n) <= x) return n;
  if (f == RowFormat::kFloat)
    return static_cast<double>(std::nextafter(static_cast<float>(n), up ? std::numeric_limits<float>::infinity()
                                                                         : -std::numeric_limits<float>::infinity()));
  return std::nextafter(n, up ? kInf : -kInf);
}

// The exponent e of the lowest set bit of a finite x != 0 (x = m 2^e, m odd).
inline int LowestBit(double x) {
  int e = 0;
  const double f = std::frexp(std::abs(x), &e);  // x = f 2^e, f in [0.5, 1)
  auto m = static_cast<int64_t>(std::ldexp(f, 53));
  e -= 53;
  while ((m & 1) == 0) m >>= 1, ++e;
  return e;
}

// The written coefficients of a row (in the format) against the exact
// values the model's decisions rest on, and what the service's sums of them
// can be off by.
struct Written {
  std::size_t count = 0;
  long double magnitude = 0;         // the sum of their magnitudes
  long double exact_magnitude = 0;   // the same of the exact values
  long double deviation = 0;         // sum |written - exact|
  // W's least and greatest values as written: the sums of the negative and
  // of the positive written coefficients (in long double, within
  // Rounding() of their exact sums).
  long double least = 0, greatest = 0;
  int lowest = std::numeric_limits<int>::max();  // the least LowestBit among them
  bool finite = true;

  // How far a sum of the coefficients at a point and a bound b (the
  // service's, in any order, in the format or wider) can lie from its exact
  // value: none when every partial sum is a multiple of the lowest bit that
  // the format holds exactly, else the bound of recursive summation.
  long double SumError(RowFormat f, double b) const {
    const Format fmt = FormatOf(f);
    if (!std::isfinite(b)) return kInf;
    const long double total = magnitude + std::abs(static_cast<long double>(b));
    int lowest_bit = lowest;
    if (b != 0) lowest_bit = std::min(lowest_bit, LowestBit(b));
    if (lowest_bit == std::numeric_limits<int>::max() ||
        total <= std::ldexp(1.0L, fmt.digits + lowest_bit))
      return 0;
    const long double n = static_cast<long double>(count + 1) * fmt.unit;
    if (!(n < 0.5L)) return kInf;
    return n / (1 - n) * total;
  }

  // How far `least` and `greatest` may lie from the exact sums of the
  // written coefficients: a unit of long double's 64 bits per addition.
  long double Rounding() const { return static_cast<long double>(count + 1) * 0x1p-63L * magnitude; }
};

// The coefficients of p's left side as the format writes them (spins
// doubled), `exact(a)` giving the exact value each stands for.
template <class K, class C, class Exact>
Written WrittenOf(const Poly<K, C> &p, RowFormat f, Exact exact) {
  Written w;
  for (const auto &[m, c] : p) {
    if (m.empty()) continue;
    const double a = (K::kIsBinary ? 1.0 : 2.0) * static_cast<double>(c);
    const double x = Nearest(f, a);
    if (!std::isfinite(x)) w.finite = false;
    ++w.count;
    if (x == 0) continue;
    w.magnitude += std::abs(static_cast<long double>(x));
    (x < 0 ? w.least : w.greatest) += static_cast<long double>(x);
    w.deviation += std::abs(static_cast<long double>(x) - exact(c));
    w.exact_magnitude += std::abs(exact(c));
    w.lowest = std::min(w.lowest, LowestBit(x));
  }
  return w;
}

// Whether every sum the service forms of W's written coefficients at any
// point, with the bound b among its terms, in any order and in the format
// or wider, lies at or short of b toward +inf (`up`) or -inf, and, where
// `strict`, short of it by more than the allowance kServiceRowTolerance.
// Such a sum lies within the summation error (SumError; none where the sums
// are exact) of the exact sum of the written coefficients at that point,
// which lies within W's least and greatest values as written.
inline bool Covers(RowFormat f, const Written &w, double b, bool up, bool strict) {
  if (std::isnan(b)) return false;
  if (std::isinf(b)) return (b > 0) == up;
  const long double sum_error = w.SumError(f, b);
  if (!(sum_error < kInf)) return false;
  // Exact sums leave the long double extremes exact too (fewer than 64 bits).
  const long double reach = (sum_error == 0 ? 0 : sum_error + w.Rounding()) + (strict ? kServiceRowTolerance : 0);
  const auto x = static_cast<long double>(b);
  if (up) return strict ? w.greatest + reach < x : w.greatest + reach <= x;
  return strict ? x < w.least - reach : x <= w.least - reach;
}

// The format's bound nearest W's extreme toward +inf (`up`) or -inf that
// covers every value the service can find for W (Covers): the bound of a
// side that holds every value of W (not strict: `W <= b` then keeps every
// point however it is read) or none (strict: `W >= b` keeps none even with
// the allowance). An infinity where the format has no value so far out.
inline double Past(RowFormat f, const Written &w, bool up, bool strict) {
  const long double extreme = up ? w.greatest : w.least;
  const long double allowance = strict ? kServiceRowTolerance : 0;
  // From the extreme itself, each round moves b out by the error of the
  // last (which grows with |b|) until b covers it; b only moves outward, so
  // the rounds end once b, a value of the format, stops moving.
  long double error = 0;
  for (int round = 0; round < 256; ++round) {
    const long double x = up ? extreme + (error + allowance) : extreme - (error + allowance);
    double b = Directed(f, x, up);
    if (strict && static_cast<long double>(b) == x) b = Directed(f, std::nextafter(x, up ? kInf : -kInf), up);
    if (!std::isfinite(b) || Covers(f, w, b, up, strict)) return b;
    error = std::max(error, w.SumError(f, b) + w.Rounding());
    if (!(error < kInf)) break;
  }
  return up ? kInf : -kInf;
}

// The bound between two neighbouring values of W, `low` and low + `step`
// (exact), which puts the values at or below `low` on one side of it and
// those at or above low + step on the other; `has_low` / `has_high`: some
// value of W lies on that side. The service's sum at a point can lie the
// coefficients' deviation and the sums' rounding (Written) from its exact
// value, and the service may allow it kServiceRowTolerance past the bound;
// both sides need room for that, since either may be the one the condition
// rejects. The bound is the format's value nearest the midpoint where that
// leaves the room; else, with values on one side only, it moves away from
// them until it does. Returns NaN when the format has no such bound between
// two values, an infinity where it lies beyond the format's range.
inline double Cut(RowFormat f, long double low, long double step, bool has_low, bool has_high, const Written &w) {
  const long double half = step / 2;
  const long double mid = low + half;
  const double b = Nearest(f, mid);
  if (!std::isfinite(b)) return b;
  const long double needed = w.deviation + w.SumError(f, b) + kServiceRowTolerance;
  if (needed < half - std::abs(static_cast<long double>(b) - mid)) return b;
  if (has_low && has_high) return std::numeric_limits<double>::quiet_NaN();
  if (!(needed < kInf)) return std::numeric_limits<double>::quiet_NaN();
  // Values on one side only: past every value as the service reads them,
  // beyond the allowance too (the side may be the one that holds none).
  return Past(f, w, has_low || !has_high, true);
}

// "<name> cannot be written in the request's <format>: ..." with the step,
// the number of terms and their magnitudes.
[[noreturn, gnu::cold]] inline void Refuse(const std::string &name, RowFormat f, long double step, const Written &w,
                                           const char *advice) {
  const Format fmt = FormatOf(f);
  throw std::invalid_argument(name + " cannot be written in the request's " + fmt.words + ": its values lie " +
                              ShortestText(static_cast<double>(step)) + " apart, and its sums of " +
                              std::to_string(w.count) + (w.count == 1 ? " term" : " terms") +
                              " whose magnitudes add up to " + ShortestText(static_cast<double>(w.exact_magnitude)) +
                              " can be off by half of that in " + fmt.words +
                              "; a coarser step (coefficients that are multiples of a larger number), smaller "
                              "values or fewer terms help" +
                              advice);
}

// The spacing of the values of a linear p whose written coefficients
// (`scale` times p's: spins doubled) are whole numbers below 2^63: their
// greatest common divisor; 1 for a p without terms or with a coefficient
// that is no such number.
template <class K, class C>
uint64_t WholeSpacing(const Poly<K, C> &p, long double scale) {
  uint64_t g = 0;
  for (const auto &[m, c] : p) {
    if (m.empty()) continue;
    const long double a = std::abs(scale * static_cast<long double>(c));
    if (!(a < 0x1p63L) || std::floor(a) != a) return 1;
    g = std::gcd(g, static_cast<uint64_t>(a));
  }
  return g == 0 ? 1 : g;
}

}  // namespace service_row

// The row of `p kind value` (codes outside 0..4 act as equality) for a
// service reading `format` (see the top of this file): the bounds on the
// written left side that the kind states (LE and LT an upper one, GE and GT a
// lower one, an equality both; one that holds no value gets one bound twice,
// between two neighbouring values). p is linear; its coefficients are written
// as the format rounds them (spins doubled), which the caller checks fit the
// format first (a row with one that does not is returned open). `name()`
// names the row in the refusal, std::invalid_argument ending with `advice`
// (", or ..."). Integer coefficients compare exactly, real ones with the
// model's tolerance 1e-10.
template <class K, class C, class Name>
ServiceRow ServiceRowOf(const Poly<K, C> &p, int kind, C value, RowFormat format, const Name &name,
                        const char *advice = "") {
  using namespace service_row;
  using Cond = Condition<double>;
  const Cond::Kind k = Cond::Effective(static_cast<Cond::Kind>(kind));
  const bool upper_side = k != Cond::GE && k != Cond::GT;
  const bool lower_side = k != Cond::LE && k != Cond::LT;
  const double r = static_cast<double>(value);
  const ValueLattice v = constraint::LatticeOf(p);
  constexpr long double kScale = K::kIsBinary ? 1 : 2;  // a written coefficient per coefficient
  ServiceRow row;
  // The bound between the values `low` and low + step, or the refusal.
  const auto cut = [&](long double low, long double step, bool has_low, bool has_high, const Written &w) {
    const double b = Cut(format, low, step, has_low, has_high, w);
    if (std::isnan(b)) Refuse(name(), format, step, w, advice);
    return b;
  };

  if (v.stepped()) {
    // Point j of the lattice is W = (UnitsAt(j) + shift) / denominator.
    const long double d = static_cast<long double>(v.step.denominator);
    const int64_t shift = K::kIsBinary ? 0 : v.base;
    const Written w = WrittenOf(p, format, [&](C c) {
      return kScale * static_cast<long double>(std::llround(static_cast<double>(c) * v.step.denominator)) / d;
    });
    if (!w.finite) return row;
    const long double step = static_cast<long double>(v.spacing_units) / d;
    const LatticePosition position = v.Locate(r);
    PointRange points = PointsOf(k, position);
    if (k == Cond::EQ && !position.on) points.from = position.below + 1, points.to = position.below;
    // The bound after point j, within one point of the extremes.
    const auto after = [&](int64_t j) {
      j = std::clamp(j, v.least - 1, v.greatest);
      return cut(static_cast<long double>(v.UnitsAt(j) + shift) / d, step, j >= v.least, j < v.greatest, w);
    };
    if (upper_side) row.upper = after(points.to);
    if (lower_side) row.lower = after(points.from - 1);
    return row;
  }

  const long double constant = static_cast<long double>(v.constant);
  long double spins_sum = 0;  // W - L on spins
  if constexpr (!K::kIsBinary)
    for (const auto &[m, c] : p)
      if (!m.empty()) spins_sum += static_cast<long double>(c);
  const Written w = WrittenOf(p, format, [](C c) { return kScale * static_cast<long double>(c); });
  if (!w.finite) return row;

  if (v.whole && v.exact && v.magnitude <= kExactWholeSum) {
    // W = p - offset, exact in long double here. W's values are sums of its
    // written coefficients' exact values (whole numbers), so they are the
    // multiples of their greatest common divisor g from the least to the
    // greatest (wl, wg): the values' spacing.
    const long double offset = constant - spins_sum;
    const auto [lo, hi] = constraint::KindTraits<K>::ValueRange(p);
    const long double wl = static_cast<long double>(lo) - offset, wg = static_cast<long double>(hi) - offset;
    const long double g = static_cast<long double>(WholeSpacing(p, kScale));
    const double t = CoefTraits<C>::kIsInteger ? 0.0 : ConditionTraits<double>::kTolerance;
    const WholeRange held = WholeValuesHeld(k, r, t);
    // The last value of W the condition holds (up to) and the first (from).
    const long double last = g * std::floor((static_cast<long double>(held.to) - offset) / g);
    const long double first = g * std::ceil((static_cast<long double>(held.from) - offset) / g);
    // The bound at the value j where the format holds it and the row's sums
    // exactly; else half a spacing past `after`, within one value of the
    // extremes.
    const auto at = [&](long double j, long double after) {
      if (std::isfinite(j) && w.deviation == 0 && first <= last) {
        const double b = Nearest(format, j);
        if (static_cast<long double>(b) == j && w.SumError(format, b) == 0) return b;
      }
      after = std::clamp(after, wl - g, wg);
      return cut(after, g, after >= wl, after < wg, w);
    };
    if (upper_side) row.upper = at(last, last);
    if (lower_side) row.lower = at(first, first - g);
    return row;
  }

  // No step: the bound moved by the model's tolerance and the format's
  // errors, outward for non-strict sides, inward for strict ones.
  long double least = 0, greatest = 0;
  for (const auto &[m, c] : p)
    if (!m.empty()) (c < C(0) ? least : greatest) += kScale * static_cast<long double>(c);
  // The bound on W, within one of the extremes (further out changes
  // nothing), with the model's tolerance there.
  const long double unclamped = static_cast<long double>(r) - constant + spins_sum;
  const long double at = std::clamp(unclamped, least - 1, greatest + 1);
  const long double scale =
      at == unclamped ? std::abs(static_cast<long double>(r)) : std::abs(at - spins_sum + constant);
  const long double model_tolerance = v.Allowance(static_cast<double>(scale));
  // The service's error, and the rounding of the long double sums above.
  const long double error = w.deviation + w.SumError(format, Nearest(format, at)) +
                            0x1p-60L * (scale + std::abs(constant) + w.magnitude);
  const long double strict = model_tolerance + 2 * (error + kServiceRowTolerance);
  if (upper_side) {
    if (k == Cond::LT) {
      row.upper = Directed(format, at - strict, false);
      // The least value meets the row while it satisfies the condition.
      if (least < at - model_tolerance) row.upper = std::max(row.upper, Directed(format, least + error, true));
    } else {
      row.upper = Directed(format, at + model_tolerance + error, true);
    }
  }
  if (lower_side) {
    if (k == Cond::GT) {
      row.lower = Directed(format, at + strict, true);
      if (greatest > at + model_tolerance) row.lower = std::min(row.lower, Directed(format, greatest - error, false));
    } else {
      row.lower = Directed(format, at - model_tolerance - error, false);
    }
  }
  // A side that holds every value of p or none (as the model's test holds
  // p's least and greatest values) lies past every value the service reads:
  // the moves above place such a bound from r, or from one beyond the
  // extreme, and where that leaves it short of the extreme as the service
  // reads it (a strict side moved inward from past the greatest value, a
  // non-strict one outward from below the least), it goes to Past.
  const auto [p_least, p_greatest] = constraint::KindTraits<K>::ValueRange(p);
  const HeldInterval held = HeldOf(v, k, r);
  const double lowest = static_cast<double>(p_least), highest = static_cast<double>(p_greatest);
  const auto below_upper = [&](double x) { return held.upper_open ? x < held.upper : x <= held.upper; };
  const auto above_lower = [&](double x) { return held.lower_open ? x > held.lower : x >= held.lower; };
  // (Outward of them all where it holds every value, beyond them by the
  // allowance as well where it holds none.)
  const auto settle = [&](double &bound, bool holds_all, bool holds_none, bool upper) {
    const bool up = upper == holds_all;
    if ((holds_all || holds_none) && !Covers(format, w, bound, up, holds_none))
      bound = Past(format, w, up, holds_none);
  };
  if (upper_side) settle(row.upper, below_upper(highest), !below_upper(lowest), true);
  if (lower_side) settle(row.lower, above_lower(lowest), !above_lower(highest), false);
  return row;
}

}  // namespace tessel

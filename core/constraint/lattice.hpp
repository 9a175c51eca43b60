// The lattice of a constraint polynomial's values, and the one rule by which
// every builder, test and row writer decides where a number lies on it.
//
// A polynomial p = c + L(x) whose left side L (p without its constant c)
// has a value step g (value_step.hpp) takes the values c + L with
//   L = (base + k spacing) / denominator,  k a whole number (lattice point k),
// every coefficient being a whole number of units 1 / denominator: on 0/1
// variables base is 0 and spacing g's units, on spins base is the sum of
// the coefficients (every spin +1) and spacing twice g's units. The least
// and greatest values of p (term by term, as ValueRange sums them) are the
// points `least` and `greatest`, found from the exact sums of the
// coefficients' units, so a sum of doubles never moves them.
//
// A number r (a bound, a target, a value) meets the lattice in whole steps:
// r - c is formed exactly (two doubles' difference, error term included),
// times the denominator, against the points' exact units. r lies on a point
// when it is within the rounding the polynomial carries (`rounding`), or the
// coefficients' distance from the fractions they are read as where that is
// larger (ValueStep::displacement), and r's own of it, else strictly between
// two points: a bound typed as a value's double is on that value's point
// (10000000000.000093 is read as 10000000000.0001, 6.5e-6 away, beside two
// terms' rounding of 2.2e-6, and 2 * 10000000000.000093 is the point of
// twice it). The constant c is often the
// sum of much larger numbers (58.44 - 70.99 + 12.75 is 0.20000000000000284;
// 81.93 (1 - q0) - 80.50 (1 - q0) + 2.80 leaves 4.230000000000007; a
// conversion between binary variables and spins adds a share of every term
// to it), and the magnitudes that met there are no longer in the final
// polynomial: the rounding is the one its coefficients carry (Poly::rounding,
// core/poly.hpp), which every operation that formed them carried forward
// from the numbers as written, cancelled magnitudes included. r's own
// rounding counts too, two units in the last place of |r| (a number as
// typed, or a sum or product of typed numbers formed on the way). So 0.8 is 8
// tenths of 0.7 q0 + 0.1 q1, 123456788.94 beside the constant 123456789 lies
// on its cents, 0.2 is the value of 58.44 (1 - q0) - 70.99 (1 - q1) + 12.75
// (1 - q2) at q = 0, and a bound a millionth of a cent from every value lies
// between two points. A condition then holds a range of points (PointsOf),
// and a value of the polynomial is read as its nearest point (Nearest).
// LatticeOf (kind.hpp) gives a polynomial a lattice only where the rounding
// it carries and that of a number as large as its values (two units in the
// last place of the magnitude M of its terms: |c| plus the sum of the
// coefficients' magnitudes) stay below a quarter of a step together, so
// that a number a step or more from a point is never taken for it and a
// value is never read as the point beside it. A value is the exact sum of
// its terms rounded once (Poly::Decode), a unit of M at most off.
//
// Two other kinds of values keep their own comparisons:
// - whole numbers (every value an integer): compared with the model's
//   tolerance 1e-10, as always (`whole`);
// - no step (sqrt(2), 1/3, a constant doubles cannot resolve the steps
//   beside): a value, the exact sum of its terms rounded once, is compared
//   with the bound r within the allowance of their rounding (Allowance): the
//   larger of 1e-10 and twice the rounding the polynomial carries plus
//   2^-50 |r| (four to eight units in the last place of r), never a tolerance of the size of the
//   terms that were summed (`exact` false). Where the value as exact
//   decimal arithmetic on the numbers typed gives it lies farther from the
//   bound than that, the test decides as that arithmetic does.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "core/constraint/condition.hpp"
#include "core/constraint/value_step.hpp"

namespace tessel {

// The rounding a bound or target may carry, relative to its own magnitude:
// 2^-51, two units of the double precision (its own half unit as typed,
// and a sum or product of typed numbers formed on the way).
inline constexpr double kBoundRounding = 0x1p-51;
// The rounding a penalty's coefficients carry, relative to their magnitude
// (soundness.hpp): 2^-50, four units of the double precision.
inline constexpr double kLatticeSnap = 0x1p-50;
// The most steps a squared penalty's gap may span: a violation of one step
// costs one step squared, and the penalty's evaluation rounds by about the
// double precision times the square of its span; 2^24 steps keep the
// violation 16 times above that rounding.
inline constexpr double kMaxResolvedSteps = 0x1p24;
// The same for a linear penalty, whose violation of one step is one step.
inline constexpr double kMaxResolvedLinearSteps = 0x1p48;

// The shortest decimal text that reads back as the same double ("0.3",
// "0.3000000001", "123456788.94", "1.5e+12"), "inf", "-inf" or "nan": bounds
// in messages are told apart by it.
inline std::string ShortestText(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Where a number lies among the points of a lattice: on point `below`, or
// strictly between `below` and `below + 1`.
struct LatticePosition {
  int64_t below = 0;
  bool on = false;
  int64_t AtMost() const { return below; }                    // the greatest point <= the number
  int64_t AtLeast() const { return on ? below : below + 1; }  // the least point >= it
  int64_t Under() const { return on ? below - 1 : below; }    // the greatest point < it
  int64_t Over() const { return below + 1; }                  // the least point > it
};

// The points from..to (none when from > to).
struct PointRange {
  int64_t from = std::numeric_limits<int64_t>::min();
  int64_t to = std::numeric_limits<int64_t>::max();
  bool empty() const { return from > to; }
  bool Holds(int64_t k) const { return from <= k && k <= to; }
};

// The points the condition `kind r` holds, r at `at` (codes outside 0..4
// act as equality).
inline PointRange PointsOf(int kind, const LatticePosition &at) {
  using K = Condition<double>;
  PointRange range;
  switch (K::Effective(static_cast<K::Kind>(kind))) {
    case K::LE: range.to = at.AtMost(); break;
    case K::GE: range.from = at.AtLeast(); break;
    case K::LT: range.to = at.Under(); break;
    case K::GT: range.from = at.Over(); break;
    default:
      if (at.on) range.from = range.to = at.below;
      else range.from = 1, range.to = 0;
      break;
  }
  return range;
}

// The values a constraint's slack stands for: the whole numbers (point k is
// the value k) for a polynomial whose values are integers, every
// integer-coefficient one, and for one whose coefficients have no step (it
// lies on no lattice: `exact` false, and its slack keeps to the integers as
// it always has); any other polynomial has the lattice of its step (see the
// top of this file).
struct ValueLattice {
  bool whole = true;    // the whole numbers
  bool exact = true;    // the polynomial takes lattice values only
  double constant = 0;  // the polynomial's constant term
  ValueStep step;
  int64_t base = 0;           // the left side at point 0, in units (1 / step.denominator)
  int64_t spacing_units = 1;  // the distance of two points, in units
  int64_t least = 0, greatest = 0;  // the points of the least and greatest values (a step only)
  // The magnitude of the sums that form the polynomial's values: |constant|
  // plus the sum of the coefficients' magnitudes; and that sum without the
  // constant.
  double magnitude = 0;
  double left_magnitude = 0;
  // How far the coefficients and the constant may lie, added up, from the
  // numbers exact arithmetic on the numbers they were formed from gives:
  // the rounding the polynomial carries (see the top of this file). Real
  // coefficients only.
  double rounding = 0;
  // Whole numbers: the values lie at `origin` plus whole multiples of
  // `pitch` (the kind's spacing of the coefficients' step; 1 when they have
  // none a double holds).
  double origin = 0, pitch = 1;

  // On the lattice of a step (neither whole numbers nor without a step).
  bool stepped() const { return !whole; }

  // u units as the nearest double (u within the left side's span, whose
  // units are whole numbers below 2^52).
  double Units(int64_t u) const { return static_cast<double>(u) / static_cast<double>(step.denominator); }
  int64_t UnitsAt(int64_t k) const { return base + k * spacing_units; }
  double spacing() const { return whole ? 1.0 : Units(spacing_units); }
  // The left side's value at point k (k within one point of the span).
  double Left(int64_t k) const { return Units(UnitsAt(k)); }
  // The polynomial's value at point k.
  double Value(int64_t k) const { return whole ? static_cast<double>(k) : constant + Left(k); }

  // Where r lies (a step only; r not NaN). Beyond the reach in which doubles
  // tell the points apart (which holds the values and the constant), r lies
  // just past the nearer extreme, which decides every range it bounds alike.
  LatticePosition Locate(double r) const {
    double offset = 0, error = 0;
    const double q = Quotient(r, offset, error);
    const double d = static_cast<double>(step.denominator);
    const double snap = (std::max(rounding, step.displacement) + kBoundRounding * std::abs(r)) * d;
    if (!(std::abs(offset) < 0x1p52 && 4 * snap < static_cast<double>(spacing_units)))
      return q < static_cast<double>(least) ? LatticePosition{least - 1, false} : LatticePosition{greatest, false};
    const int64_t k = static_cast<int64_t>(std::llround(q));
    const double residual = (offset - static_cast<double>(UnitsAt(k))) + error;
    if (std::abs(residual) <= snap) return {k, true};
    return {residual > 0 ? k : k - 1, false};
  }

  // The point nearest to the value v (a step only; v not NaN), one past the
  // extremes at most.
  int64_t Nearest(double v) const {
    double offset = 0, error = 0;
    const double q = Quotient(v, offset, error);
    if (!(q >= static_cast<double>(least) - 0.5)) return least - 1;
    if (!(q <= static_cast<double>(greatest) + 0.5)) return greatest + 1;
    int64_t k = static_cast<int64_t>(std::llround(q));
    const double residual = (offset - static_cast<double>(UnitsAt(k))) + error;
    const double half = 0.5 * static_cast<double>(spacing_units);
    if (residual > half) ++k;
    if (residual < -half) --k;
    return k;
  }

  // How far a value, the exact sum of its terms rounded once, and a bound
  // among the values may lie from exact arithmetic on the numbers typed,
  // beyond the rounding the coefficients carry: two units in the last place
  // of the values' magnitude.
  double ValueRounding() const { return kBoundRounding * magnitude; }

  // The allowance within which a value without a step is compared with the
  // bound r: twice the rounding the polynomial carries and 2^-50 |r|, four
  // to eight units in the last place of r (the value's own rounding, and r's as a number typed
  // or formed from typed numbers), at least 1e-10. A value equal to r in
  // exact arithmetic on the numbers typed lies within it; one farther from
  // r than it is decided as that arithmetic decides it.
  double Allowance(double r) const {
    return std::max(ConditionTraits<double>::kTolerance, 2 * rounding + 2 * kBoundRounding * std::abs(r));
  }

  // What the penalty forms subtract from p, counted in units: the left
  // side's magnitude, and point k less the constant (a step takes the
  // constant out exactly first; whole numbers subtract k from p itself).
  double MagnitudeUnits() const { return whole ? left_magnitude : static_cast<double>(step.magnitude); }
  double PointUnits(int64_t k) const {
    return whole ? static_cast<double>(k) - constant : static_cast<double>(UnitsAt(k));
  }
  double SpacingUnits() const { return whole ? 1.0 : static_cast<double>(spacing_units); }
  // The least distance, in units, from the points lo and hi to a value of
  // the polynomial beyond them (below lo, above hi): one point on a lattice
  // of a step; on whole numbers, from the pitch of the values.
  double ViolationUnits(double lo, double hi) const {
    if (!whole) return static_cast<double>(spacing_units);
    // The distance past the last value at or below x; a distance within the
    // rounding of the sums (of a pitch beyond the exact step) is none.
    const double rounding = kLatticeSnap * magnitude;
    const auto past = [this, rounding](double x) {
      double m = std::fmod(x - origin, pitch);
      if (m < 0) m += pitch;
      return m <= rounding || pitch - m <= rounding ? 0.0 : m;
    };
    const double below = past(lo);
    return std::min(pitch - past(hi), below == 0 ? pitch : below);
  }

 private:
  // (v - constant) times the denominator as offset + error (exactly, to
  // the double precision of the error), and the point it makes.
  double Quotient(double v, double &offset, double &error) const {
    const double s = v - constant;
    const double back = s - v;
    const double e = (v - (s - back)) + (-constant - back);  // v - constant == s + e exactly
    const double d = static_cast<double>(step.denominator);
    offset = s * d;
    error = std::fma(s, d, -offset) + e * d;
    return (offset - static_cast<double>(base)) / static_cast<double>(spacing_units);
  }
};

// The lattice v as that of a polynomial without a step (its constant, its
// magnitudes and its rounding kept): for a polynomial whose values are
// decided as another's are, which has none.
inline ValueLattice WithoutStep(ValueLattice v) {
  ValueLattice none;
  none.exact = false;
  none.constant = v.constant;
  none.magnitude = v.magnitude;
  none.left_magnitude = v.left_magnitude;
  none.rounding = v.rounding;
  return none;
}

// The values a condition holds on whole numbers or without a step: those
// from `lower` to `upper`, each end itself included unless it is open.
struct HeldInterval {
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();
  bool lower_open = false, upper_open = false;
  bool Holds(double value) const {
    return (lower_open ? value > lower : value >= lower) && (upper_open ? value < upper : value <= upper);
  }
  // Both conditions at once.
  HeldInterval Meet(const HeldInterval &o) const {
    HeldInterval h = *this;
    if (o.lower > h.lower || (o.lower == h.lower && o.lower_open)) h.lower = o.lower, h.lower_open = o.lower_open;
    if (o.upper < h.upper || (o.upper == h.upper && o.upper_open)) h.upper = o.upper, h.upper_open = o.upper_open;
    return h;
  }
};

// The values `kind r` holds (codes outside 0..4 act as equality), on whole
// numbers (the condition's tolerance 1e-10) or without a step (the
// allowance of their rounding), as the condition's test compares them.
inline HeldInterval HeldOf(const ValueLattice &v, int kind, double r) {
  using K = Condition<double>;
  const double t = v.whole && v.exact ? ConditionTraits<double>::kTolerance : v.Allowance(r);
  HeldInterval h;
  switch (K::Effective(static_cast<K::Kind>(kind))) {
    case K::LE: h.upper = r + t; break;
    case K::GE: h.lower = r - t; break;
    case K::LT: h.upper = r - t, h.upper_open = true; break;
    case K::GT: h.lower = r + t, h.lower_open = true; break;
    default: h.lower = r - t, h.upper = r + t; break;
  }
  return h;
}

// The test of the condition `kind r` on the values of a polynomial with the
// lattice v: on a step the value's nearest point against the points the
// condition holds; on whole numbers (tolerance 1e-10) and without a step
// (the allowance of their rounding) the values HeldOf gives. NaN fails
// every test.
inline std::function<bool(double)> LatticeTest(const ValueLattice &v, int kind, double r) {
  if (v.stepped()) {
    const PointRange points = PointsOf(kind, v.Locate(r));
    return [v, points](double value) { return !std::isnan(value) && points.Holds(v.Nearest(value)); };
  }
  const HeldInterval held = HeldOf(v, kind, r);
  return [held](double value) { return held.Holds(value); };
}

// The test lower <= value <= upper on the lattice v, as LatticeTest tells
// each side.
inline std::function<bool(double)> LatticeRangeTest(const ValueLattice &v, double lower, double upper) {
  using K = Condition<double>;
  if (v.stepped()) {
    PointRange points = PointsOf(K::GE, v.Locate(lower));
    points.to = PointsOf(K::LE, v.Locate(upper)).to;
    return [v, points](double value) { return !std::isnan(value) && points.Holds(v.Nearest(value)); };
  }
  const HeldInterval held = HeldOf(v, K::GE, lower).Meet(HeldOf(v, K::LE, upper));
  return [held](double value) { return held.Holds(value); };
}

}  // namespace tessel

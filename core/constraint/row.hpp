// Rows for readers that take only <=, >= and = rows (and ranges): the LP and
// QPLIB writers and the Gurobi client. What a constraint's rows state is
// decided here once for all three (StatementOf): its comparison, or its
// range lo <= p <= hi, on its polynomial over the model's variables; else its
// penalty "= 0". A row states `p <kind> value` (a range: `p >= lo` and `p <=
// hi`, each side by the same rule) on p's left side (p without its
// constant), the constant moved to the right, by the rule every constraint
// test follows (lattice.hpp), so that it holds exactly the values the model
// accepts:
// - p with the lattice of a step: every row's bound is a lattice value, the
//   last point the condition holds on its side (p <= 0.7 on quarters is
//   p <= 0.5, p < 0.75 is p <= 0.5, p == 0.55 with the constant 0.3 is
//   0.25 x = 0.25), printed in the shortest text that reads back as the
//   double nearest the exact value. A reader's tolerance below a step keeps
//   the row's points exactly; a bound too far beyond the values for doubles
//   to place among the points is taken in to the nearer extreme (or the
//   point past it), which holds the same values. Where the coefficients as
//   written have no step of their own (like terms that cancelled left them
//   off their fractions: (1e7 + 0.12) (1 - q0) - (1e7 + 0.01) (1 - q0)
//   leaves -0.10999999940395355 for q0, which a reader takes for a left
//   side without a step), a comparison's or a range's rows state each
//   coefficient as its lattice value (StatedSideOf), so that the row is p as
//   the model decides it and every reader finds its step and its points. A
//   penalty "= 0" keeps its coefficients; a reader takes its left side's
//   least and greatest values for the sums of those, so a bound at an
//   extreme point is that sum, which every reader finds at the extreme.
// - whole values (integer coefficients and constant, their magnitudes
//   below 2^53): the left side takes multiples of the coefficients'
//   greatest common divisor g, and every bound is the last of them the
//   condition holds on its side, as the model's test (tolerance t: 1e-10 for
//   real coefficients, none for integers) tells the whole values it holds:
//   1e9 x <= 999999999 is 1e9 x <= 0, p < r is p <= ceil(r - t) - 1 on g = 1.
//   A reader's tolerance below g, relative or not, keeps the row's values
//   exactly. Non-strict bounds then move outward by the caller's `widen`
//   (the Gurobi client's 1e-10 for real coefficients).
// - no step: non-strict rows at r (moved by `widen`), or at the left
//   side's extreme where r lies past it or inside it and the extreme meets
//   the condition under the model's tolerance (the rounding of value -
//   constant); a strict row's bound moves by a margin the caller picks for
//   its reader, wider than the reader's tolerance, but not past the left
//   side's least (greatest) value while that value meets the row, so a row
//   that some assignment meets stays one; points of the row within the
//   margin of r are then lost. A bound at an extreme, or inside it by no
//   more than the texts of the numbers can tell, is that extreme as the
//   coefficients are written (Row::At): a file writes the exact sum of their
//   texts, so that a reader taking the numbers as written (exactly, or
//   summed in doubles) finds the extreme in the row, at its value.
// - no terms: the left side is 0 alone; a row that 0 does not meet (the
//   constant against the bound, as the model's test compares them) is
//   written a whole 1 past it (>= 1, <= -1, = 1 or = -1), as a row of whole
//   values is, which every reader finds infeasible (GLPK reads a row without
//   terms whose bound lies within about 1e-3 of 0 as holding).
// On a lattice of a step and on whole values, an equality that holds none of
// the left side's values is written half a step from the values beside it
// (or a step past the extreme nearer to it), where no reader's tolerance
// below a step finds a value.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/constraint/condition.hpp"
#include "core/constraint/kind.hpp"
#include "core/constraint/lattice.hpp"
#include "core/constraint/record.hpp"
#include "core/constraint/service_row.hpp"
#include "core/exact_sum.hpp"
#include "core/poly.hpp"

namespace tessel {

// The condition a constraint's rows state: one comparison `kind value`
// (codes outside 0..4 are equalities), or the range lower <= p <= upper.
struct RowCondition {
  bool range = false;
  int kind = Condition<double>::EQ;
  double value = 0.0;
  double lower = 0.0, upper = 0.0;
};

// What a constraint's rows state, the same for every writer: its polynomial
// over the model's variables (`logical_poly_cache`, kept while it is at most
// quadratic) with its comparison or its range, or, for a constraint that
// every assignment meets, the bounds it keeps for its rows (a range where it
// has both: clamp(x0 + x1, 0, 2) states 0 <= x0 + x1 <= 2, less_equal(x0 +
// x1, 5) states x0 + x1 <= 2); else its penalty "= 0" (a penalty without a
// condition, one of higher degree). The penalty must be cached.
template <class K, class C>
struct RowStatement {
  const Poly<K, C> *poly = nullptr;
  RowCondition condition;
  bool penalty = false;  // the penalty "= 0"
};

template <class K, class C>
RowStatement<K, C> StatementOf(const Constraint<K, C> &c) {
  RowStatement<K, C> s;
  const bool always = c.always_lower || c.always_upper;
  if (c.logical_poly_cache && (c.condition || c.range || always)) {
    s.poly = &*c.logical_poly_cache;
    RowCondition &r = s.condition;
    if (c.condition) {
      r.kind = static_cast<int>(c.condition->kind);
      r.value = static_cast<double>(c.condition->value);
    } else if (c.range || (c.always_lower && c.always_upper)) {
      r.range = true;
      r.lower = static_cast<double>(c.range ? c.range->first : *c.always_lower);
      r.upper = static_cast<double>(c.range ? c.range->second : *c.always_upper);
    } else {
      r.kind = c.always_lower ? Condition<double>::GE : Condition<double>::LE;
      r.value = static_cast<double>(c.always_lower ? *c.always_lower : *c.always_upper);
    }
    return s;
  }
  s.poly = &*c.penalty_cache;
  s.penalty = true;
  return s;
}

namespace row_detail {

// Whether two steps are one number (units / denominator, exactly).
inline bool SameStep(const ValueStep &a, const ValueStep &b) {
  return static_cast<__int128>(a.units) * b.denominator == static_cast<__int128>(b.units) * a.denominator;
}

// How far the exact sum of the texts of coefficients of one sign may lie
// from their sum in doubles: a text lies within half a unit in the last
// place of its double, each addition rounds by half a unit of the sum at
// most, and the text of a bound near the sum within half a unit of its own;
// a coefficient within 1e-10 of 1 or -1 may be written as 1 or -1 (the LP
// writer's terms). A single coefficient's text is the extreme's: doubles
// compare as their texts do.
class ExtremeError {
 public:
  void Add(double c) {
    ++count_;
    magnitude_ += std::abs(c);
    const double off = std::abs(std::abs(c) - 1.0);
    if (off <= ConditionTraits<double>::kTolerance) shortcut_ += off;
  }
  double Get() const {
    const double rounding = count_ <= 1 ? 0.0 : 0x1p-52 * static_cast<double>(2 * count_ + 2) * magnitude_;
    return rounding + shortcut_;
  }

 private:
  std::size_t count_ = 0;
  double magnitude_ = 0.0, shortcut_ = 0.0;
};

}  // namespace row_detail

// What a row's bound rests on besides the condition: p's lattice, whether
// p takes whole values that doubles hold exactly (and then `unit`, the
// coefficients' greatest common divisor, whose multiples the left side
// takes), the left side's least and greatest values as the sums of its
// coefficients, and, on a lattice of a step, whether the coefficients as
// written (without the rounding p carries) have that step for a reader.
// `lattice_coefficients`: the row states each coefficient as its lattice
// value (Coefficient; StatedSideOf).
struct RowSide {
  ValueLattice lattice;
  bool whole = false;
  double unit = 1.0;
  double least = 0.0, greatest = 0.0;
  bool written_stepped = true;
  bool lattice_coefficients = false;
  // Without a step or whole values: how far the extremes as the
  // coefficients are written (the exact sums of their texts) may lie from
  // `least` and `greatest` (ExtremeError).
  double least_error = 0.0, greatest_error = 0.0;
  // Whether the left side has a term (else it is 0 alone).
  bool terms = false;
  // The coefficient c as the row states it: c itself, or its lattice value,
  // the whole number of steps it stands for times the step (the double
  // nearest that fraction). c lies within the rounding p carries of it,
  // below a quarter of a step, so the nearest number of steps is the one.
  double Coefficient(double c) const {
    if (!lattice_coefficients) return c;
    const ValueStep &g = lattice.step;
    const double steps = c * static_cast<double>(g.denominator) / static_cast<double>(g.units);
    return g.Multiple(static_cast<int64_t>(std::llround(steps)));
  }
  // A strict row's bound needs the caller's margin.
  bool NeedsMargin(int kind) const {
    const int k = Condition<double>::Effective(static_cast<Condition<double>::Kind>(kind));
    return (k == Condition<double>::LT || k == Condition<double>::GT) && !whole && !lattice.stepped();
  }
  bool NeedsMargin(const RowCondition &c) const { return !c.range && NeedsMargin(c.kind); }
};

// `read_written`: on a lattice of a step, whether the coefficients as
// written have its step for a reader (`written_stepped`); a caller that
// settles that itself skips it.
template <class C>
RowSide RowSideOf(const Poly<Binary, C> &p, bool read_written = true) {
  RowSide s;
  s.lattice = constraint::LatticeOf(p);
  for (const auto &[mono, coef] : p) {
    if (mono.size() == 0) continue;
    const double c = static_cast<double>(coef);
    (c < 0 ? s.least : s.greatest) += c;
    s.terms = true;
  }
  if (s.lattice.stepped()) {
    if (!read_written) return s;
    // The left side as a reader takes it from the row's text: the
    // coefficients alone, each a number as written, whose step must be p's.
    Poly<Binary, double> written;
    written.Reserve(p.size());
    for (const auto &[mono, coef] : p)
      if (mono.size() != 0) written.AddTerm(mono, static_cast<double>(coef));
    const ValueLattice read = constraint::LatticeOf(written);
    s.written_stepped = read.stepped() && row_detail::SameStep(read.step, s.lattice.step);
    return s;
  }
  // Whole values of at most 2^53 in magnitude, each sum of them exact.
  double magnitude = 0.0;
  bool whole = true;
  for (const auto &[mono, coef] : p) {
    const double a = std::abs(static_cast<double>(coef));
    if (!(std::trunc(a) == a) || a > kExactWholeSum - magnitude) whole = false;
    magnitude += a;
  }
  s.whole = whole;
  if (whole) {
    s.unit = static_cast<double>(service_row::WholeSpacing(p, 1));
    return s;
  }
  row_detail::ExtremeError least, greatest;
  for (const auto &[mono, coef] : p) {
    if (mono.size() == 0) continue;
    const double c = static_cast<double>(coef);
    (c < 0 ? least : greatest).Add(c);
  }
  s.least_error = least.Get();
  s.greatest_error = greatest.Get();
  return s;
}

// The side of the rows a statement states (StatementOf): RowSideOf(p),
// and, for a comparison or a range whose left side has a step, every
// coefficient as its lattice value (a coefficient already on it is the
// same double): the row is p as the model decides it, in whole steps, so
// that read exactly its values are the model's points, and every reader of
// its text finds the same step and the same points, its bounds being
// lattice values on those coefficients. Like terms that cancelled leave
// coefficients off their fractions ((1e7 + 0.12) (1 - q0) - (1e7 + 0.01)
// (1 - q0) leaves -0.10999999940395355 for q0, -0.1 q0 + 10000 q0 -
// 9999.95 q0 leaves -0.0500000000007276), which the row states as -0.11 and
// -0.05. A penalty "= 0" keeps its coefficients.
namespace row_detail {

// Whether the shortest text of the double d states exactly the fraction
// n / den (den = 2^i 5^j): the digits D 10^E of the text against it, D 10^E
// den == n in 128 bits. A text too long or too large for that is taken for
// another number (a bound written of it is then the sum of the texts).
// The shortest text of |d| (d.ddde+XX) as its digits D and the exponent E
// of the last of them: |d| reads as D 10^E.
struct TextDigits {
  uint64_t digits = 0;
  int exponent = 0;
};
inline TextDigits DigitsOf(double d) {
  char buf[40];
  const char *end = std::to_chars(buf, buf + sizeof buf, std::abs(d), std::chars_format::scientific).ptr;
  TextDigits t;
  int count = 0;
  const char *p = buf;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') t.digits = t.digits * 10 + static_cast<uint64_t>(*p - '0'), ++count;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), end, t.exponent);
  t.exponent -= count - 1;
  return t;
}

// A decimal of at most 15 significant digits is the shortest text of the
// double nearest it (doubles keep 15 digits: no two such decimals share a
// nearest double, and the shortest text is one of them), which settles
// most coefficients without writing their text: d the double nearest n /
// den (one division of exact doubles), whose decimal n 10^k / den (k the
// larger exponent of den = 2^i 5^j) has fewer than 10^15 digits' worth.
inline bool ShortFractionText(double d, int64_t n, int64_t den) {
  constexpr int64_t kExact = int64_t(1) << 53, kDigits = 1000000000000000;
  if (!(n > -kExact && n < kExact && den > 0 && den < kExact) ||
      d != static_cast<double>(n) / static_cast<double>(den))
    return false;
  int64_t twos = 0, fives = 0, rest = den;
  while (rest % 2 == 0) rest /= 2, ++twos;
  while (rest % 5 == 0) rest /= 5, ++fives;
  if (rest != 1) return false;
  // n / den = n 2^(k - i) 5^(k - j) / 10^k.
  int64_t digits = n < 0 ? -n : n;
  for (int64_t i = twos; i < std::max(twos, fives); ++i)
    if ((digits *= 2) >= kDigits) return false;
  for (int64_t j = fives; j < std::max(twos, fives); ++j)
    if ((digits *= 5) >= kDigits) return false;
  return digits < kDigits;
}

inline bool TextIsFraction(double d, int64_t n, int64_t den) {
  if (d == 0.0) return n == 0;
  if (ShortFractionText(d, n, den)) return true;
  const auto [digits, exponent] = DigitsOf(d);
  if ((d < 0) != (n < 0)) return false;
  const unsigned __int128 whole = static_cast<unsigned __int128>(n < 0 ? -static_cast<__int128>(n) : n);
  unsigned __int128 left = static_cast<unsigned __int128>(digits) * static_cast<unsigned __int128>(den), right = whole;
  if (exponent > 0) {
    if (exponent > 4) return false;
    for (int i = 0; i < exponent; ++i) left *= 10;
  } else {
    if (-exponent > 18) return false;
    for (int i = 0; i < -exponent; ++i) right *= 10;
  }
  return left == right;
}

}  // namespace row_detail

template <class C>
RowSide StatedSideOf(const RowStatement<Binary, C> &stated) {
  RowSide s = RowSideOf(*stated.poly, stated.penalty);
  if (!stated.penalty && s.lattice.stepped()) {
    s.lattice_coefficients = true;
    s.least = s.lattice.Left(s.lattice.least);
    s.greatest = s.lattice.Left(s.lattice.greatest);
    // The coefficients as written have the step where the text of each
    // lattice value is that value exactly; a lattice value of more digits
    // than a double holds (273147998276.99 beside a constant that cancelled
    // off its cents) is written as the text of the double nearest it, and a
    // bound at an extreme is then the exact sum of those texts (Row::At),
    // the number a reader finds at that extreme.
    s.written_stepped = true;
    const ValueStep &g = s.lattice.step;
    for (const auto &[mono, coef] : *stated.poly) {
      if (mono.size() == 0) continue;
      const double c = static_cast<double>(coef);
      const auto steps = static_cast<int64_t>(
          std::llround(c * static_cast<double>(g.denominator) / static_cast<double>(g.units)));
      if (!row_detail::TextIsFraction(s.Coefficient(c), steps * g.units, g.denominator)) {
        s.written_stepped = false;
        break;
      }
    }
  }
  return s;
}

// A row: its comparison (LE, GE or EQ, or kRange for lower <= p <= upper)
// and its bounds on the left side, `lower` for GE, EQ and ranges, `upper`
// for LE, EQ and ranges; `bound` the one bound of an equality (equal to both
// unless `widen` moved them).
struct Row {
  static constexpr int kRange = -1;
  // What a bound stands at: its value, or the left side's least or greatest
  // value as the coefficients are written, the exact sum of the texts of
  // those of one sign, which a file writes in as many digits as it takes
  // (the bound's double is then a double beside that sum: the sum in
  // doubles for an equality, one at or past it for the other rows).
  // On a lattice of a step a bound is a point of it, or half a step past
  // one (kPoint): the fraction `lower_halves` (`upper_halves`) / (2 d), d the
  // step's denominator (`denominator`), which a file writes as its exact
  // decimal (every denominator is 2^i 5^j), the double beside it being the
  // one nearest to it.
  // A bound may also stand at a value the left side takes (kSum): the
  // exact sum of the texts of the terms at an assignment, `lower_on`
  // (`upper_on`) with bit j for the j-th of the left side's variables in
  // ascending order, which a file writes in as many digits as it takes (the
  // bound's double is the one nearest that sum), so that a reader finds
  // that value at the bound, neither inside nor past it.
  enum class At : uint8_t { kValue, kLeast, kGreatest, kPoint, kSum };
  int kind = Condition<double>::EQ;
  double bound = 0.0;
  double lower = 0.0, upper = 0.0;
  At lower_at = At::kValue, upper_at = At::kValue;
  int64_t lower_halves = 0, upper_halves = 0;
  int64_t denominator = 1;
  uint64_t lower_on = 0, upper_on = 0;
  bool HasLower() const { return kind != Condition<double>::LE; }
  bool HasUpper() const { return kind != Condition<double>::GE; }
};

namespace row_detail {

// The multiple of the whole number u next to the whole number x (|x| below
// 2^53) toward -inf (`up` false) or +inf.
inline double WholeMultiple(double x, double u, bool up) {
  const auto n = static_cast<int64_t>(x), g = static_cast<int64_t>(u);
  int64_t q = n / g;
  if (n % g != 0 && (n > 0) == up) q += up ? 1 : -1;
  return static_cast<double>(q * g);
}

// The bound of a whole row `L <kind> value` on the left side L (p less its
// constant): the last multiple of s.unit the model's test holds on its side
// (see the top of this file).
inline double WholeBound(const RowSide &s, int kind, double value, double tolerance) {
  using K = Condition<double>;
  const double c = s.lattice.constant, g = s.unit;
  const WholeRange held = WholeValuesHeld(kind, value, tolerance);
  // The last multiple of g at most held.to - c, and the first at least
  // held.from - c: differences of whole numbers, exact below 2^53; beyond,
  // where doubles no longer hold every whole number, the extreme on that
  // side or a step past it, which holds the same values.
  const auto last = [&](double to) {
    const double d = to - c;
    if (!(d > -kExactWholeSum)) return s.least - g;
    return d < kExactWholeSum ? WholeMultiple(d, g, false) : s.greatest;
  };
  const auto first = [&](double from) {
    const double d = from - c;
    if (!(d < kExactWholeSum)) return s.greatest + g;
    return d > -kExactWholeSum ? WholeMultiple(d, g, true) : s.least;
  };
  switch (K::Effective(static_cast<K::Kind>(kind))) {
    case K::LE:
    case K::LT: return last(held.to);
    case K::GE:
    case K::GT: return first(held.from);
    default: break;
  }
  // The whole number an equality holds, as the model's test tells it: a
  // value from value - t to value + t, each end rounded (HeldOf), which is
  // WholeValuesHeld's range (penalty(q0, eq=1.0000000001) holds q0 = 1).
  const double below = last(held.to);
  if (held.from <= held.to && first(held.from) == below && s.least <= below && below <= s.greatest)
    return below;
  // No value: half a step past the one below, or a step past the extremes.
  if (below < s.least) return s.least - g;
  if (below >= s.greatest) return s.greatest + g;
  return below + g / 2;
}

// A bound on a lattice of a step: its double, what it stands at, and, at a
// point (Row::At::kPoint), the point in half units (1 / (2 d)).
struct LatticeBoundAt {
  double value = 0.0;
  Row::At at = Row::At::kPoint;
  int64_t halves = 0;
};

// The same on a lattice of a step: the last point the condition holds on
// its side; at an extreme point, where the coefficients as written have no
// step, the sum of those coefficients (as they are written, Row::At).
inline LatticeBoundAt LatticeBound(const RowSide &s, int kind, double value) {
  using K = Condition<double>;
  const ValueLattice &v = s.lattice;
  // Half units: doubles of the left side's units (below 2^52) stay exact.
  const double twice = 2.0 * static_cast<double>(v.step.denominator);
  const auto halves = [&](int64_t h) { return LatticeBoundAt{static_cast<double>(h) / twice, Row::At::kPoint, h}; };
  const auto left = [&](int64_t j) {
    if (!s.written_stepped && j == v.least) return LatticeBoundAt{s.least, Row::At::kLeast, 0};
    if (!s.written_stepped && j == v.greatest) return LatticeBoundAt{s.greatest, Row::At::kGreatest, 0};
    return halves(2 * v.UnitsAt(j));
  };
  const LatticePosition at = v.Locate(value);
  const PointRange points = PointsOf(kind, at);
  switch (K::Effective(static_cast<K::Kind>(kind))) {
    case K::LE:
    case K::LT: return left(points.to);
    case K::GE:
    case K::GT: return left(points.from);
    default: break;
  }
  if (at.on && v.least <= at.below && at.below <= v.greatest) return left(at.below);
  // No value: half a step past the point below, or a step past the extremes.
  if (at.below < v.least) return halves(2 * v.UnitsAt(v.least - 1));
  if (at.below >= v.greatest) return halves(2 * v.UnitsAt(v.greatest + 1));
  return halves(2 * v.UnitsAt(at.below) + v.spacing_units);
}

}  // namespace row_detail

// The row of `p <kind> value` (kinds outside 0..4 are equalities) for the
// side s of p (RowSideOf). `tolerance` is the model's comparison tolerance
// (1e-10 for real coefficients, 0 for integers), `margin` how far a strict
// bound without a step moves, `widen` how far non-strict bounds off a
// lattice of a step move outward (see the top of this file).
inline Row RowOf(const RowSide &s, int kind, double value, double tolerance, double margin, double widen) {
  using K = Condition<double>;
  using At = Row::At;
  const K::Kind k = K::Effective(static_cast<K::Kind>(kind));
  const bool below = k == K::LE || k == K::LT;
  const bool strict = k == K::LT || k == K::GT;
  Row row;
  row.kind = below ? K::LE : (k == K::GE || k == K::GT) ? K::GE : K::EQ;
  const ValueLattice &v = s.lattice;
  if (!s.terms) {
    // The left side is 0: a row 0 does not meet is a whole 1 past it. The
    // constant meets it as the model's test compares them: with the
    // tolerance on whole numbers, else within the allowance of its rounding
    // (a constant a unit in the last place above a bound meets it).
    const double c = v.constant;
    const double t = v.whole && v.exact ? tolerance : std::max(tolerance, v.Allowance(value));
    bool holds = false;
    switch (k) {
      case K::LE: holds = c <= value + t; break;
      case K::LT: holds = c < value - t; break;
      case K::GE: holds = c >= value - t; break;
      case K::GT: holds = c > value + t; break;
      default: holds = std::abs(c - value) <= t; break;
    }
    if (!holds) {
      row.bound = row.lower = row.upper = below ? -1.0 : row.kind == K::GE ? 1.0 : value < c ? -1.0 : 1.0;
      return row;
    }
  }
  if (v.stepped()) {
    const row_detail::LatticeBoundAt b = row_detail::LatticeBound(s, k, value);
    row.bound = row.lower = row.upper = b.value;
    row.lower_at = row.upper_at = b.at;
    row.lower_halves = row.upper_halves = b.halves;
    row.denominator = v.step.denominator;
    return row;
  }
  if (s.whole) {
    row.bound = row_detail::WholeBound(s, k, value, tolerance);
    const double widened = strict ? 0.0 : widen;
    row.lower = row.bound - widened;
    row.upper = row.bound + widened;
    return row;
  }
  // The extremes as the coefficients are written lie within the errors of
  // the sums in doubles; a bound closer to an extreme than that, on the side
  // that could lose it, is that extreme (Row::At), and its double one past
  // every reading of the texts.
  const double least_above = s.least + s.least_error, least_below = s.least - s.least_error;
  const double greatest_above = s.greatest + s.greatest_error, greatest_below = s.greatest - s.greatest_error;
  double r = value - v.constant;
  if (!strict) {
    // A bound that the left side's extreme meets under the model's test but
    // that lies past it, by the rounding of value - constant or of the
    // extreme's sum, or inside it by that rounding, is the extreme itself: a
    // reader then finds its bound at the extreme (16 - 4/3 x0 + 1/3 x1 <= 16
    // + 1/3 leaves 0.33333333333333215 for 1/3 x1, inside it).
    const double high = v.constant + s.greatest, low = v.constant + s.least;
    const auto at_most = [&](double x) { return x <= value + v.Allowance(value); };
    const auto at_least = [&](double x) { return x >= value - v.Allowance(value); };
    At at = At::kValue;
    if (row.kind == K::EQ) {
      // At the extreme the test holds at (the nearer, where it holds at both).
      const bool greatest = at_least(high) && at_most(high), least = at_least(low) && at_most(low);
      if (greatest && (!least || std::abs(r - s.greatest) <= std::abs(r - s.least))) {
        at = At::kGreatest, r = s.greatest;
      } else if (least) {
        at = At::kLeast, r = s.least;
      }
    } else if (row.kind == K::LE) {
      if (at_most(high)) {
        if (r < greatest_above) at = At::kGreatest, r = greatest_above;
      } else if (at_most(low)) {
        if (r < least_above) at = At::kLeast, r = least_above;
      }
    } else if (at_least(low)) {
      if (r > least_below) at = At::kLeast, r = least_below;
    } else if (at_least(high)) {
      if (r > greatest_below) at = At::kGreatest, r = greatest_below;
    }
    row.bound = r;
    row.lower = r - widen;
    row.upper = r + widen;
    if (row.kind != K::LE) row.lower_at = at;
    if (row.kind != K::GE) row.upper_at = at;
    return row;
  }
  if (below) {
    row.bound = r - margin;
    if (s.least < r - tolerance && row.bound < least_above) row.bound = least_above, row.upper_at = At::kLeast;
  } else {
    row.bound = r + margin;
    if (s.greatest > r + tolerance && row.bound > greatest_below) row.bound = greatest_below, row.lower_at = At::kGreatest;
  }
  row.lower = row.upper = row.bound;
  return row;
}

// The row of a condition (RowCondition) for the side s of p, with the
// arguments of the row of one comparison above: a range is the rows `p >=
// lower` and `p <= upper` in one (both non-strict, so no margin).
inline Row RowOf(const RowSide &s, const RowCondition &c, double tolerance, double margin, double widen) {
  if (!c.range) return RowOf(s, c.kind, c.value, tolerance, margin, widen);
  using K = Condition<double>;
  Row row;
  row.kind = Row::kRange;
  const Row low = RowOf(s, K::GE, c.lower, tolerance, margin, widen);
  const Row high = RowOf(s, K::LE, c.upper, tolerance, margin, widen);
  row.lower = low.lower, row.lower_at = low.lower_at, row.lower_halves = low.lower_halves;
  row.upper = high.upper, row.upper_at = high.upper_at, row.upper_halves = high.upper_halves;
  row.denominator = low.denominator;
  row.bound = row.lower;
  return row;
}

}  // namespace tessel

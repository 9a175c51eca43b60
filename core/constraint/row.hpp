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
//   point past it), which holds the same values.
// - whole values (integer coefficients and constant, their magnitudes
//   below 2^53): non-strict rows at r = value - constant, moved by the
//   caller's `widen` (the Gurobi client's 1e-10 for real coefficients);
//   strict ones on the next whole number past r - t, t the model's
//   comparison tolerance (1e-10 for real coefficients, none for integers):
//   p < r is p <= ceil(r - t) - 1.
// - no step: non-strict rows at r (moved by `widen`), or at the left
//   side's extreme where r lies past it and the extreme meets the condition
//   under the model's tolerance (the rounding of value - constant); a strict row's bound
//   moves by a margin the caller picks for its reader, wider than the
//   reader's tolerance, but not past the left side's least (greatest) value
//   while that value meets the row, so a row that some assignment meets
//   stays one; points of the row within the margin of r are then lost. In a
//   file, where the row between the extreme and that bound would hold no
//   whole number, which this module's reader refuses (its slack keeps to the
//   integers), the bound is the extreme itself, which it accepts: the row
//   then keeps the extreme value alone.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/constraint/condition.hpp"
#include "core/constraint/kind.hpp"
#include "core/constraint/lattice.hpp"
#include "core/constraint/record.hpp"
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
  return s;
}

// What a row's bound rests on besides the condition: p's lattice, whether
// p takes whole values that doubles hold exactly, and for a p without a
// step its left side's least and greatest values (0 otherwise).
struct RowSide {
  ValueLattice lattice;
  bool whole = false;
  double least = 0.0, greatest = 0.0;
  // A strict row's bound needs the caller's margin.
  bool NeedsMargin(int kind) const {
    const int k = Condition<double>::Effective(static_cast<Condition<double>::Kind>(kind));
    return (k == Condition<double>::LT || k == Condition<double>::GT) && !whole && !lattice.stepped();
  }
  bool NeedsMargin(const RowCondition &c) const { return !c.range && NeedsMargin(c.kind); }
};

template <class C>
RowSide RowSideOf(const Poly<Binary, C> &p) {
  RowSide s;
  s.lattice = constraint::LatticeOf(p);
  if (s.lattice.stepped()) return s;
  // Whole values of at most 2^53 in magnitude, each sum of them exact.
  double magnitude = 0.0;
  bool whole = true;
  for (const auto &[mono, coef] : p) {
    const double a = std::abs(static_cast<double>(coef));
    if (!(std::trunc(a) == a) || a > kExactWholeSum - magnitude) whole = false;
    magnitude += a;
  }
  s.whole = whole;
  if (whole) return s;
  for (const auto &[mono, coef] : p) {
    if (mono.size() == 0) continue;
    const double c = static_cast<double>(coef);
    (c < 0 ? s.least : s.greatest) += c;
  }
  return s;
}

// Whether [a, b] holds no whole number (within 1e-10): the slack of a
// polynomial without a step has none there, and this module's reader refuses
// such a row unless its bound is the extreme value itself.
inline bool NoWholeNumber(double a, double b) {
  return std::ceil(a - ConditionTraits<double>::kTolerance) > std::floor(b + ConditionTraits<double>::kTolerance);
}

// A row: its comparison (LE, GE or EQ, or kRange for lower <= p <= upper)
// and its bounds on the left side, `lower` for GE, EQ and ranges, `upper`
// for LE, EQ and ranges; `bound` the one bound of an equality (equal to both
// unless `widen` moved them).
struct Row {
  static constexpr int kRange = -1;
  int kind = Condition<double>::EQ;
  double bound = 0.0;
  double lower = 0.0, upper = 0.0;
  bool HasLower() const { return kind != Condition<double>::LE; }
  bool HasUpper() const { return kind != Condition<double>::GE; }
};

// The row of `p <kind> value` (kinds outside 0..4 are equalities) for the
// side s of p (RowSideOf). `tolerance` is the model's comparison tolerance
// (1e-10 for real coefficients, 0 for integers), `margin` how far a strict
// bound without a step moves, `widen` how far non-strict bounds off a
// lattice of a step move outward; `read_back`: the row is for a file this
// module reads back (see the top of this file).
inline Row RowOf(const RowSide &s, int kind, double value, double tolerance, double margin, double widen,
                 bool read_back = false) {
  using K = Condition<double>;
  const K::Kind k = K::Effective(static_cast<K::Kind>(kind));
  const bool below = k == K::LE || k == K::LT;
  Row row;
  row.kind = below ? K::LE : (k == K::GE || k == K::GT) ? K::GE : K::EQ;
  const ValueLattice &v = s.lattice;
  if (v.stepped()) {
    const LatticePosition at = v.Locate(value);
    const PointRange points = PointsOf(k, at);
    double bound = value - v.constant;  // an equality that holds no point stays as it is
    if (row.kind == K::LE) bound = v.Left(points.to);
    if (row.kind == K::GE) bound = v.Left(points.from);
    if (row.kind == K::EQ && at.on) bound = v.Left(at.below);
    row.bound = row.lower = row.upper = bound;
    return row;
  }
  double r = value - v.constant;
  if (!s.whole && k != K::LT && k != K::GT) {
    // A bound that the left side's extreme meets under the model's test but
    // that lies past it, by the rounding of value - constant or of the
    // extreme's sum, is the extreme itself: a reader then finds its bound at
    // the extreme, not beyond the values.
    const double high = v.constant + s.greatest, low = v.constant + s.least;
    if (row.kind != K::LE && r > s.greatest && high >= value - v.Tolerance(high, value)) r = s.greatest;
    if (row.kind != K::GE && r < s.least && low <= value + v.Tolerance(low, value)) r = s.least;
  }
  row.bound = r;
  row.lower = r - widen;
  row.upper = r + widen;
  if (k == K::LT || k == K::GT) {
    double bound = 0.0;
    if (s.whole) {
      bound = below ? std::ceil(r - tolerance) - 1.0 : std::floor(r + tolerance) + 1.0;
    } else if (below) {
      bound = s.least < r - tolerance ? std::max(r - margin, s.least) : r - margin;
      if (read_back && s.least < r - tolerance && NoWholeNumber(s.least, bound)) bound = s.least;
    } else {
      bound = s.greatest > r + tolerance ? std::min(r + margin, s.greatest) : r + margin;
      if (read_back && s.greatest > r + tolerance && NoWholeNumber(bound, s.greatest)) bound = s.greatest;
    }
    row.bound = row.lower = row.upper = bound;
  }
  return row;
}

// The row of a condition (RowCondition) for the side s of p, with the
// arguments of the row of one comparison above: a range is the rows `p >=
// lower` and `p <= upper` in one (both non-strict, so no margin).
inline Row RowOf(const RowSide &s, const RowCondition &c, double tolerance, double margin, double widen,
                 bool read_back = false) {
  if (!c.range) return RowOf(s, c.kind, c.value, tolerance, margin, widen, read_back);
  using K = Condition<double>;
  Row row;
  row.kind = Row::kRange;
  row.lower = RowOf(s, K::GE, c.lower, tolerance, margin, widen, read_back).lower;
  row.upper = RowOf(s, K::LE, c.upper, tolerance, margin, widen, read_back).upper;
  row.bound = row.lower;
  return row;
}

}  // namespace tessel

// Strict rows (p < r, p > r) stated as non-strict ones, for whatever takes
// only <=, >= and = rows: the LP and QPLIB writers and the Gurobi client.
//
// The model tells p < r as p < r - t, t being its comparison tolerance (1e-10
// for real coefficients, none for integers), and whoever reads the row back
// tells p <= b with a tolerance of its own. So the non-strict bound b has to
// lie far enough past r that the reader's tolerance cannot bring p = r back
// into the row:
// - when the left side (the polynomial without its constant) has a value step
//   g (RowLeftSideOf), the last of its lattice values inside the row: p <= k g for
//   the greatest whole k with k g < r - t (p >= k g for the least k with
//   k g > r + t). The left side takes multiples of g only, so the row keeps
//   exactly the values the model accepts, under any reader's tolerance below
//   g. For whole coefficients g is 1 and the bound the next whole number
//   past r - t (p <= ceil(r - t) - 1); for fractional ones k g is the double
//   nearest the exact multiple, whose shortest decimal text reads back as the
//   same number (p < 0.75 on quarters is p <= 0.5);
// - any other row is moved by a margin the caller picks for its reader, wider
//   than the reader's tolerance. Points of the row within the margin of r are
//   then lost; points further inside are kept. The bound never passes the
//   left side's least (greatest) value while that value meets the row, so a
//   row that some assignment meets stays one: its extreme value then stands
//   alone, at least its distance from r (more than the tolerance) away from
//   any value that does not meet the row.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "core/constraint/condition.hpp"
#include "core/constraint/value_step.hpp"
#include "core/poly.hpp"

namespace tessel {

// Whether the left side of p (p without its constant term) takes whole values
// only, each computed exactly in double: every non-constant coefficient is a
// whole number and their magnitudes add up to at most 2^53. NaN and infinite
// coefficients are not whole.
template <class C>
bool TakesWholeValues(const Poly<Binary, C> &p) {
  double magnitude = 0.0;  // exact: a whole number of at most 2^53
  for (const auto &[mono, coef] : p) {
    if (mono.size() == 0) continue;
    const double a = std::abs(static_cast<double>(coef));
    if (!(std::trunc(a) == a)) return false;
    // Compared before adding, so that rounding in the sum cannot let a total
    // past 2^53 through (the difference is exact).
    if (a > kExactWholeSum - magnitude) return false;
    magnitude += a;
  }
  return true;
}

// What a strict row's bound rests on besides r: the step of its left side
// (1 for a left side that takes whole values only, TakesWholeValues; else the
// step of its coefficients, LeftSideStep; or none) and, when there is no
// step (the only bound that reads them), the left side's least and greatest
// values; with a step they are left at 0.
struct RowLeftSide {
  ValueStep step;
  double least = 0.0, greatest = 0.0;
};

template <class C>
RowLeftSide RowLeftSideOf(const Poly<Binary, C> &p) {
  RowLeftSide s;
  s.step = TakesWholeValues(p) ? ValueStep{1, 1, 0} : LeftSideStep(p);
  if (s.step) return s;
  for (const auto &[mono, coef] : p) {
    if (mono.size() == 0) continue;
    const double c = static_cast<double>(coef);
    (c < 0 ? s.least : s.greatest) += c;
  }
  return s;
}

// The non-strict bound that stands for the strict one: for kind LT, p <= the
// result; for GT, p >= the result. `r` is the right-hand value minus the
// polynomial's constant, `tolerance` the model's comparison tolerance for the
// coefficient type, `left` the left side (RowLeftSideOf), `margin` how far a
// bound is moved when it has no step. A fractional step's bound that lies
// too far out for its multiple to be exact is taken in to the left side's
// span, which holds the same values. Other kinds throw std::logic_error.
inline double StrictRowBound(int kind, double r, double tolerance, const RowLeftSide &left, double margin) {
  if (kind != Condition<double>::LT && kind != Condition<double>::GT)
    throw std::logic_error("StrictRowBound takes a strict comparison (< or >)");
  const bool below = kind == Condition<double>::LT;
  const ValueStep &step = left.step;
  if (!step) {
    if (below) return left.least < r - tolerance ? std::max(r - margin, left.least) : r - margin;
    return left.greatest > r + tolerance ? std::min(r + margin, left.greatest) : r + margin;
  }
  if (step.unit()) return below ? std::ceil(r - tolerance) - 1.0 : std::floor(r + tolerance) + 1.0;
  // Multiples k g whose k units is exact, the span and one step past either
  // end among them; a bound further out is taken in to one step past the
  // span, which holds the same points.
  const int64_t last = std::max(step.Span() + 1, static_cast<int64_t>(kExactWholeSum / 2) / step.units);
  const double target = below ? r - tolerance : r + tolerance;
  const double first = below ? std::ceil(target / step.value()) - 1.0 : std::floor(target / step.value()) + 1.0;
  if (!(std::abs(first) <= static_cast<double>(last))) return step.Multiple((first < 0 ? -1 : 1) * (step.Span() + 1));
  // The quotient can be one off: settle k on the multiples themselves.
  const auto inside = [&](int64_t k) { return below ? step.Multiple(k) < target : step.Multiple(k) > target; };
  return step.Multiple(SettleLatticeIndex(static_cast<int64_t>(first), below, inside, -last, last));
}

}  // namespace tessel

// Strict rows (p < r, p > r) stated as non-strict ones, for whatever takes
// only <=, >= and = rows: the LP and QPLIB writers and the Gurobi client.
//
// The model tells p < r as p < r - t, t being its comparison tolerance (1e-10
// for real coefficients, none for integers), and whoever reads the row back
// tells p <= b with a tolerance of its own. So the non-strict bound b has to
// lie far enough past r that the reader's tolerance cannot bring p = r back
// into the row:
// - when the left side (the polynomial without its constant) takes whole
//   values only, the next whole number past r - t: p <= ceil(r - t) - 1 holds
//   for exactly the whole values p < r - t, and stays so under any reader's
//   tolerance below 1;
// - any other row is moved by a margin the caller picks for its reader, wider
//   than the reader's tolerance. Points of the row within the margin of r are
//   then lost; points further inside are kept.
#pragma once

#include <cmath>
#include <stdexcept>

#include "core/constraint/condition.hpp"
#include "core/poly.hpp"

namespace tessel {

// 2^53: every whole number up to it is a double, so every sum of whole
// coefficients whose magnitudes add up to at most this is exact.
inline constexpr double kExactWholeSum = 9007199254740992.0;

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

// The non-strict bound that stands for the strict one: for kind LT, p <= the
// result; for GT, p >= the result. `r` is the right-hand value minus the
// polynomial's constant, `tolerance` the model's comparison tolerance for the
// coefficient type, `whole` whether the left side takes whole values only
// (TakesWholeValues), `margin` how far any other bound is moved. Other kinds
// throw std::logic_error.
inline double StrictRowBound(int kind, double r, double tolerance, bool whole, double margin) {
  switch (kind) {
    case Condition<double>::LT: return whole ? std::ceil(r - tolerance) - 1.0 : r - margin;
    case Condition<double>::GT: return whole ? std::floor(r + tolerance) + 1.0 : r + margin;
    default: throw std::logic_error("StrictRowBound takes a strict comparison (< or >)");
  }
}

}  // namespace tessel

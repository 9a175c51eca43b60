// What both model writers share: the sorted view of a polynomial of degree
// at most two, the right-hand side of a row, and the number format.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/constraint/condition.hpp"
#include "core/constraint/strict_row.hpp"
#include "core/poly.hpp"

namespace tessel::loader {

// A polynomial of degree at most two as its constant, its linear terms by
// index and its quadratic terms by index pair (lexicographic). The terms are
// copied out of the polynomial, so an Expression does not depend on it.
struct Expression {
  struct Linear {
    Index i;
    double c;
  };
  struct Quadratic {
    Index i, j;
    double c;
  };

  double constant = 0.0;
  std::vector<Linear> linear;
  std::vector<Quadratic> quadratic;

  explicit Expression(const Poly<Binary, double> &p) {
    linear.reserve(p.size());
    for (const auto &[mono, c] : p) {
      switch (mono.size()) {
        case 0: constant = c; break;
        case 1: linear.push_back({mono[0], c}); break;
        case 2: quadratic.push_back({mono[0], mono[1], c}); break;
        default: throw std::logic_error("Expression holds terms of degree two at most");
      }
    }
    std::sort(linear.begin(), linear.end(), [](const Linear &a, const Linear &b) { return a.i < b.i; });
    std::sort(quadratic.begin(), quadratic.end(),
              [](const Quadratic &a, const Quadratic &b) { return std::tie(a.i, a.j) < std::tie(b.i, b.j); });
    // Two terms with one key can only come from a corrupted polynomial.
    if (std::adjacent_find(linear.begin(), linear.end(), [](const Linear &a, const Linear &b) { return a.i == b.i; }) !=
            linear.end() ||
        std::adjacent_find(quadratic.begin(), quadratic.end(), [](const Quadratic &a, const Quadratic &b) {
          return a.i == b.i && a.j == b.j;
        }) != quadratic.end()) {
      throw std::logic_error("Duplicated key found in Expression");
    }
  }

  bool empty() const { return linear.empty() && quadratic.empty(); }
  // The largest variable index in use, if any.
  bool MaxIndex(Index &max) const {
    bool any = false;
    for (const Linear &t : linear) max = any ? std::max(max, t.i) : t.i, any = true;
    for (const Quadratic &t : quadratic) max = any ? std::max(max, t.j) : t.j, any = true;
    return any;
  }
};

// The right-hand side a file states for the row `p <kind> value`, the
// constant of p moved to the right: r = value - constant. The formats have no
// strict comparison, so a strict row is stated non-strict with a bound that
// no reader's tolerance can bring back to r (core/constraint/strict_row.hpp):
// the left side's last lattice value inside the row when its coefficients
// have a step (the next whole number for whole ones, p <= 0.5 for p < 0.75 on
// quarters), otherwise r moved by kFileStrictMargin max(1, |r|). That margin
// is ten times the feasibility tolerance of 1e-6 (relative to max(1, |r|))
// with which LP solvers such as GLPK and CBC read rows, and far beyond this
// module's own 1e-10; it stops at the left side's extreme value when that
// meets the row. A row read back then refuses p = r; it keeps every lattice
// value of a left side with a step that the row holds, and of any other left
// side every value more than the margin inside the bound.
inline constexpr double kFileStrictMargin = 1e-5;

inline double RowBound(const Poly<Binary, double> &p, int kind, double r) {
  if (kind != Condition<double>::LT && kind != Condition<double>::GT) return r;
  const double margin = kFileStrictMargin * std::max(1.0, std::abs(r));
  return StrictRowBound(kind, r, ConditionTraits<double>::kTolerance, RowLeftSideOf(p), margin);
}

// The shortest decimal text that reads back as the same double ("2", "0.5",
// "2.9999999999", "1e-10", "1e+20"). Infinities and NaN have no text the
// readers accept and are refused.
inline void AppendNumber(std::string &out, double v) {
  if (!std::isfinite(v)) {
    throw std::invalid_argument("Cannot write the non-finite number " + std::to_string(v) + " to a model file");
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

inline std::string NumberText(double v) {
  std::string s;
  AppendNumber(s, v);
  return s;
}

}  // namespace tessel::loader

// What both model writers share: the sorted view of a polynomial of degree
// at most two, the row of a constraint, and the number format.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/constraint/condition.hpp"
#include "core/constraint/row.hpp"
#include "core/constraint/soundness.hpp"
#include "core/interrupt.hpp"
#include "core/poly.hpp"

namespace tessel::loader {

// A polynomial of degree at most two as its constant, its linear terms by
// index and its quadratic terms by index pair (lexicographic). The terms are
// copied out of the polynomial, so an Expression does not depend on it.
// Copying and sorting see Ctrl-C (the sort's comparisons count).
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

  explicit Expression(const Poly<Binary, double> &p) : Expression(p, RowSide()) {}
  // The terms with the coefficients a row's side states for them
  // (RowSide::Coefficient), the constant as it is. A term whose lattice
  // value is no step (what cancelled to within the rounding of the
  // magnitudes that met) is none.
  Expression(const Poly<Binary, double> &p, const RowSide &side) {
    utility::InterruptPoll poll;
    linear.reserve(p.size());
    for (const auto &[mono, coef] : p) {
      poll.Step();
      const double c = mono.size() == 0 ? coef : side.Coefficient(coef);
      if (mono.size() != 0 && c == 0.0) continue;
      switch (mono.size()) {
        case 0: constant = c; break;
        case 1: linear.push_back({mono[0], c}); break;
        case 2: quadratic.push_back({mono[0], mono[1], c}); break;
        default: throw std::logic_error("Expression holds terms of degree two at most");
      }
    }
    // An interrupt leaves the entries in some order, which nothing reads.
    std::sort(linear.begin(), linear.end(), [&poll](const Linear &a, const Linear &b) {
      poll.Step();
      return a.i < b.i;
    });
    std::sort(quadratic.begin(), quadratic.end(), [&poll](const Quadratic &a, const Quadratic &b) {
      poll.Step();
      return std::tie(a.i, a.j) < std::tie(b.i, b.j);
    });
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

// The row a file states for a constraint (StatementOf: `p <kind> value`, a
// range lo <= p <= hi, or the penalty "= 0"; core/constraint/row.hpp): its
// left side, whose coefficients are p's or, where like terms that cancelled
// left them off p's step, their lattice values (StatedSideOf), and its
// comparison (<=, >= or =, or both bounds of a range) with its bound on
// that left side, the constant moved to the right. A left side with the
// lattice of a step gets a lattice value (p <= 0.7 on quarters is written
// p <= 0.5, p < 0.75 too), one of whole values the last multiple of its
// coefficients' greatest common divisor inside the row (1e9 x <= 999999999
// is written 1e9 x <= 0); any other strict row is moved by
// kFileStrictMargin max(1, |r|), ten times the feasibility tolerance of
// 1e-6 (relative to max(1, |r|)) with which LP solvers such as GLPK and CBC
// read rows, and far beyond this module's own 1e-10, but not past the left
// side's extreme value while that meets the row. A row read back then holds
// the model's lattice values exactly, and of a left side without a step
// every value more than the margin inside a strict bound.
inline constexpr double kFileStrictMargin = 1e-5;

struct FileRow {
  Expression expression;
  Row row;
};

// How far the bound of a strict row without a step moves (RowOf): by
// kFileStrictMargin max(1, |r|), unless a value the row rejects lies within
// that margin of r; then, where the left side's values can be listed (at
// most kListedVariables variables), to the middle between that value and
// the nearest one the row keeps. The rejected value then lies as far from
// the bound as the values allow, where a reader that forms the row's
// squared penalty sees it: a margin's 1e-5 would cost 1e-10, less than the
// rounding of the penalty's coefficients (1.4142135623730951 x0 + x1 >
// 1.4142135623730951 is written >= 1.9142135623730954, 2/7 x0 + 3/7 x1 > 0
// as >= 0.14285714285714285).
inline double StrictMargin(const RowStatement<Binary, double> &stated, const RowSide &side) {
  const RowCondition &c = stated.condition;
  const double margin = kFileStrictMargin * std::max(1.0, std::abs(c.value - stated.poly->constant()));
  if (!side.NeedsMargin(c)) return margin;
  std::vector<Index> vars;
  for (const auto &[m, coefficient] : *stated.poly) {
    for (const Index i : m)
      if (std::find(vars.begin(), vars.end(), i) == vars.end()) vars.push_back(i);
    if (vars.size() > constraint::kListedVariables) return margin;
  }
  using K = Condition<double>;
  const auto kind = K::Effective(static_cast<K::Kind>(c.kind));
  const double value = c.value;
  const auto holds = [kind, value](double v) { return K::Test(kind, v, value); };
  // The distance from the value to the nearest value the row keeps, and
  // from that one to the nearest value it rejects (every rejected value
  // lies on the value's side of it): the gap between them, whose middle is
  // the bound.
  const auto kept = constraint::sound::StepLessViolation(*stated.poly, value, value, [&](double v) { return !holds(v); });
  if (!kept) return margin;
  const double nearest_kept = kind == K::GT ? value + kept->value : value - kept->value;
  const auto gap = constraint::sound::StepLessViolation(*stated.poly, nearest_kept, nearest_kept, holds);
  if (!gap || gap->value - kept->value >= margin) return margin;
  return kept->value - gap->value / 2;
}

inline FileRow FileRowOf(const RowStatement<Binary, double> &stated) {
  const RowCondition &c = stated.condition;
  const RowSide side = StatedSideOf(stated);
  const double margin = StrictMargin(stated, side);
  return {Expression(*stated.poly, side), RowOf(side, c, ConditionTraits<double>::kTolerance, margin, 0.0)};
}

// The bound of a row of one comparison on its side: the upper one of <=, the
// lower one of >=, the value of =.
inline double RowValue(const Row &row) {
  if (row.kind == Condition<double>::LE) return row.upper;
  if (row.kind == Condition<double>::GE) return row.lower;
  return row.bound;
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

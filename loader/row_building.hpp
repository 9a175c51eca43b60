// How the readers build a file's rows as constraints, and the same builders
// as the writers call them on a row they state on a bound of their own (one
// the row check moved off the constraint's, which no builder has taken): a
// file the writers write is one their readers read.
#pragma once

#include <string>

#include "core/constraint/formulation.hpp"
#include "core/constraint/row.hpp"
#include "core/poly.hpp"

namespace tessel::loader {

// `p <kind> value` (kind LE, GE or EQ) as both readers build it: a row that
// no value of p meets holds nowhere, as LP solvers take it (they find the
// problem infeasible).
inline Constraint<Binary, double> OneSidedRow(const Poly<Binary, double> &p, Condition<double>::Kind kind,
                                              double value, const std::string &label,
                                              InequalityFormulation formulation) {
  using Cond = Condition<double>;
  if (constraint::HoldsNoValue(p, kind, value)) return constraint::HoldingNowhere(p, Cond(kind, value), label);
  if (kind == Cond::EQ) return constraint::EqualTo(p, value, label);
  if (kind == Cond::LE) return constraint::LessEqual(p, value, label, formulation, 0.5);
  return constraint::GreaterEqual(p, value, label, formulation, 0.5);
}

// Builds the constraints a reader makes, with its default formulation, of a
// row of its format on the left side p as a file states it: `kind` a
// Row::kind (LE with its bound `upper`, GE with `lower`, EQ with `upper`,
// Row::kRange with both). Throws the builder's error where it refuses the
// row.
using RowReader = void (*)(const Poly<Binary, double> &p, int kind, double lower, double upper);
void LpReadsRow(const Poly<Binary, double> &p, int kind, double lower, double upper);
void QplibReadsRow(const Poly<Binary, double> &p, int kind, double lower, double upper);

}  // namespace tessel::loader

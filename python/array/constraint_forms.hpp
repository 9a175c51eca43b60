// Array forms of the constraint functions of `ostrel.constraint`.
//
// Hook, empty until the constraint classes are registered: for the array or
// view class of depth D it must append these seven overloads, in this order,
// to the functions the constraint interface already defines in `constraint`
// (module-level functions, sibling-chained, no docstrings):
//
//   penalty(poly: Self, label: str = "")
//   penalty(poly: Self, eq: Optional[float] = None, le: Optional[float] = None,
//           ge: Optional[float] = None, lt: Optional[float] = None,
//           gt: Optional[float] = None, label: str = "")
//   equal_to(poly: Self, eq: float, label: str = "")
//   one_hot(poly: Self, label: str = "")
//   less_equal(poly: Self, le: float, label: str = "",
//              method: InequalityFormulation = InequalityFormulation.Default)
//   greater_equal(poly: Self, ge: float, label: str = "",
//                 method: InequalityFormulation = InequalityFormulation.Default)
//   clamp(poly: Self, ge: float, le: float, label: str = "",
//         method: InequalityFormulation = InequalityFormulation.Default)
//
// Each body sums the elements with `ViewOf(poly).Sum()` (row-major, from the
// zero polynomial) and hands the sum to the builder the polynomial form uses:
// Penalty(sum, label); for the bounds form of penalty the first of eq, le, ge,
// lt, gt that is not None decides (MakeConstraint with kind 0..4, no
// DeprecationWarning), all None gives Penalty; EqualTo(sum, eq, label);
// one_hot is EqualTo with 1.0; LessEqual / GreaterEqual(sum, label, method,
// bound, ratio 0.5); Clamp(sum, label, method, ge, le). The result is a new
// `<Kind>Constraint` object that takes the built constraint by move.
#pragma once

#include <pybind11/pybind11.h>

namespace ostrel {

namespace py = pybind11;

template <class K, class C, int D>
void DeclareArrayConstraintForms(py::module_ &constraint) {
  (void)constraint;
}

}  // namespace ostrel

// Array forms of the constraint functions of `ostrel.constraint`: each sums
// the elements of the array or view (row-major, from the zero polynomial) and
// builds exactly the constraint the polynomial form builds from that sum. The
// bounds form of `penalty` issues no DeprecationWarning, and `less_equal` and
// `greater_equal` take no ratio (always 0.5).
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/constraint/formulation.hpp"
#include "python/array/array_types.hpp"
#include "python/integer_arg.hpp"

namespace ostrel {

namespace py = pybind11;

template <class K, class C, int D>
void DeclareArrayConstraintFormsOf(py::module_ &constraint) {
  namespace tc = tessel::constraint;
  using Self = ArrayClass<K, C, D>;
  using Con = tessel::Constraint<K, C>;
  using Cond = tessel::Condition<C>;
  // Bounds as the polynomial forms take them (IntArg for the integer kinds).
  using Number = CoefArgOf<C>;
  using Bound = std::optional<Number>;
  if (py::detail::get_type_info(typeid(Con)) == nullptr) return;

  auto sum = [](const Self &a) { return ViewOf<K, C>(a).Sum(); };
  constraint.def(
      "penalty", [sum](const Self &a, const std::string &label) { return tc::Penalty(sum(a), label); },
      py::arg("poly"), py::arg("label") = "");
  constraint.def(
      "penalty",
      [sum](const Self &a, Bound eq, Bound le, Bound ge, Bound lt, Bound gt, const std::string &label) -> Con {
        // The first bound given decides.
        const std::pair<const Bound &, typename Cond::Kind> bounds[] = {
            {eq, Cond::EQ}, {le, Cond::LE}, {ge, Cond::GE}, {lt, Cond::LT}, {gt, Cond::GT}};
        for (const auto &[bound, kind] : bounds)
          if (bound) return tc::Penalty(sum(a), Cond(kind, C(ArgValue(*bound))), label);
        return tc::Penalty(sum(a), label);
      },
      py::arg("poly"), py::arg("eq") = py::none(), py::arg("le") = py::none(), py::arg("ge") = py::none(),
      py::arg("lt") = py::none(), py::arg("gt") = py::none(), py::arg("label") = "");
  constraint.def(
      "equal_to",
      [sum](const Self &a, Number eq, const std::string &label) { return tc::EqualTo(sum(a), C(ArgValue(eq)), label); },
      py::arg("poly"), py::arg("eq"), py::arg("label") = "");
  constraint.def(
      "one_hot", [sum](const Self &a, const std::string &label) { return tc::EqualTo(sum(a), C(1), label); },
      py::arg("poly"), py::arg("label") = "");
  constraint.def(
      "less_equal",
      [sum](const Self &a, Number le, const std::string &label, InequalityFormulation method) {
        return tc::LessEqual(sum(a), C(ArgValue(le)), label, method, 0.5);
      },
      py::arg("poly"), py::arg("le"), py::arg("label") = "", py::arg("method") = InequalityFormulation::Default);
  constraint.def(
      "greater_equal",
      [sum](const Self &a, Number ge, const std::string &label, InequalityFormulation method) {
        return tc::GreaterEqual(sum(a), C(ArgValue(ge)), label, method, 0.5);
      },
      py::arg("poly"), py::arg("ge"), py::arg("label") = "", py::arg("method") = InequalityFormulation::Default);
  constraint.def(
      "clamp",
      [sum](const Self &a, Number ge, Number le, const std::string &label, InequalityFormulation method) {
        return tc::Clamp(sum(a), C(ArgValue(ge)), C(ArgValue(le)), label, method);
      },
      py::arg("poly"), py::arg("ge"), py::arg("le"), py::arg("label") = "",
      py::arg("method") = InequalityFormulation::Default);
}

// Appends the seven overloads for the class of depth D to the functions the
// constraint interface defined on `constraint`. Kinds whose constraint class
// is not registered get none (their results could not reach Python).
template <class K, class C, int D>
void DeclareArrayConstraintForms(py::module_ &constraint) {
  DeclareArrayConstraintFormsOf<K, C, D>(constraint);
}

}  // namespace ostrel

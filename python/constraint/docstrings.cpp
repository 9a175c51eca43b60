// The docstring tables of the constraint classes and the formulation enum.
#include <pybind11/pybind11.h>

#include "core/constraint/formulation.hpp"
#include "python/constraint/constraint_binding.hpp"

namespace ostrel {

namespace {

// Gives every key in the list the same pair of formats, an empty one and then the placeholder
// text, while the class entry gets the placeholder alone. Neither format has a directive, so
// neither has a slot for an argument.
void Fill(DocstringRegistry &r, std::initializer_list<const char *> keys) {
  const boost::format none("no docstring"), empty("");
  r.Add("__class__", none);
  for (const char *k : keys) r.Add(k, empty, none);
}

}  // namespace

ConstraintDocstrings::ConstraintDocstrings() {
  Fill(constraint, {"__init__", "penalty", "label", "is_satisfied", "__add__", "__mul__", "__rmul__", "__truediv__",
                    "__floordiv__", "__repr__", "__str__"});
  Fill(term, {"__init__", "__add__", "__mul__", "__rmul__", "__imul__", "__truediv__", "__itruediv__", "__floordiv__",
              "__ifloordiv__", "__getitem__", "__setitem__", "__repr__", "__str__"});
  // Unlike the term table, this one has no constructor entry and no operators that yield a new
  // value, just the in-place ones, item access and the text forms.
  Fill(term_ref, {"__imul__", "__itruediv__", "__ifloordiv__", "__getitem__", "__setitem__", "__repr__", "__str__"});
  Fill(list, {"__init__", "__add__", "__iadd__", "__mul__", "__rmul__", "__imul__", "__truediv__", "__itruediv__",
              "__floordiv__", "__ifloordiv__", "__repr__", "__str__"});
}

// Must run before any binding that uses a formulation as a default argument, such as `method` in
// less_equal: pybind11 converts defaults to Python objects when the function is defined, which
// fails for an unregistered enum.
void DeclareInequalityFormulation(py::module_ &m) {
  py::enum_<InequalityFormulation>(m, "InequalityFormulation")
      .value("Unary", InequalityFormulation::Unary)
      .value("Binary", InequalityFormulation::Binary)
      .value("InverseBinary", InequalityFormulation::InverseBinary)
      .value("Linear", InequalityFormulation::Linear)
      .value("InverseLinear", InequalityFormulation::InverseLinear)
      .value("Relaxation", InequalityFormulation::Relaxation)
      .value("RelaxationLinear", InequalityFormulation::RelaxationLinear)
      .value("RelaxationQuadra", InequalityFormulation::RelaxationQuadra)
      .value("Default", InequalityFormulation::Default)
      .export_values();
  // Binds a second name to the same type object, so members reached through either name are
  // identical. The enum must already be on the module for this lookup to succeed.
  m.attr("IntegerEncodingMethod") = m.attr("InequalityFormulation");
}

}  // namespace ostrel

// Registration of the constraint interface: the formulation enum and the
// constraint classes on the top module, then the functions on
// `ostrel.constraint`, kind by kind.
#include "python/constraint/constraint_binding.hpp"
#include "python/declare.hpp"
#include "python/kinds.hpp"

namespace ostrel {

void DeclareConstraint(py::module_ &m, py::module_ &constraint, const std::string &name) {
  DeclareInequalityFormulation(m);
  DeclareConstraintClasses<tessel::Binary, double>(m, KindNames<tessel::Binary, double>::Name(name));
  DeclareConstraintFunctions<tessel::Binary, double>(constraint);
}

}  // namespace ostrel

// Registration of the constraint interface: the formulation enum, then the
// four classes of each kind on the top module (Binary, BinaryInt, Ising,
// IsingInt), then every kind's functions on `ostrel.constraint`.
#include "python/constraint/constraint_binding.hpp"
#include "python/declare.hpp"
#include "python/kinds.hpp"

namespace ostrel {

void DeclareConstraint(Registration &registration, py::module_ &m, py::module_ &constraint, const std::string &name) {
  DeclareInequalityFormulation(m);
  ForEachKind(
      [&]<class K, class C>() { DeclareConstraintClasses<K, C>(registration, m, KindNames<K, C>::Name(name)); });
  registration.Define(constraint, [](py::module_ &constraint) {
    ForEachKind([&]<class K, class C>() { DeclareConstraintFunctions<K, C>(constraint); });
  });
}

}  // namespace ostrel

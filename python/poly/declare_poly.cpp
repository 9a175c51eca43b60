// The polynomial part of the module: the four polynomial classes, then the
// reductions over callables.
#include "python/declare.hpp"
#include "python/kinds.hpp"
#include "python/poly/poly_class.hpp"
#include "python/reduction/reduction.hpp"

namespace ostrel {

void DeclarePoly(Registration &registration, py::module_ &m, const std::string &name) {
  ForEachKind([&]<class K, class C>() { poly::DeclarePolyClass<K, C>(registration, m, KindNames<K, C>::Name(name)); });
  registration.Define(m, [](py::module_ &m) { reduction::DeclareReductions(m); });
}

}  // namespace ostrel

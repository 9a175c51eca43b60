// Registration of one polynomial class; instantiated once per kind in its own
// translation unit.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "core/monomial.hpp"

namespace ostrel::poly {

namespace py = pybind11;

// Creates the class `name` over tessel::Poly<K, C> in `m` with all its
// methods, and adds its three overloads to the module function `replace_all`.
template <class K, class C>
void DeclarePolyClass(py::module_ &m, const std::string &name);

extern template void DeclarePolyClass<tessel::Binary, double>(py::module_ &, const std::string &);
extern template void DeclarePolyClass<tessel::Binary, int>(py::module_ &, const std::string &);
extern template void DeclarePolyClass<tessel::Ising, double>(py::module_ &, const std::string &);
extern template void DeclarePolyClass<tessel::Ising, int>(py::module_ &, const std::string &);

}  // namespace ostrel::poly

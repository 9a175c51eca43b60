// Registration of one polynomial class; instantiated once per kind in its own
// translation unit.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "core/monomial.hpp"
#include "python/registration.hpp"

namespace ostrel::poly {

namespace py = pybind11;

// Creates the class `name` over tessel::Poly<K, C> in `m`; its methods, and
// its three overloads of the module function `replace_all`, come in the
// registration's second pass.
template <class K, class C>
void DeclarePolyClass(Registration &registration, py::module_ &m, const std::string &name);

extern template void DeclarePolyClass<tessel::Binary, double>(Registration &, py::module_ &, const std::string &);
extern template void DeclarePolyClass<tessel::Binary, int>(Registration &, py::module_ &, const std::string &);
extern template void DeclarePolyClass<tessel::Ising, double>(Registration &, py::module_ &, const std::string &);
extern template void DeclarePolyClass<tessel::Ising, int>(Registration &, py::module_ &, const std::string &);

}  // namespace ostrel::poly

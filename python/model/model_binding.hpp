// Registration of the quadratic models: the `QuadratizationMethod` enum, the
// docstring table shared by the four model classes, and one class template
// instantiated per kind in its own translation unit.
//
// The Python classes hold tessel::QuadraticModel<K, C, C, C> by value:
//   BinaryQuadraticModel (Binary, double), BinaryIntQuadraticModel (Binary,
//   int), IsingQuadraticModel (Ising, double), IsingIntQuadraticModel (Ising,
//   int).
// The mixed-coefficient instances exist only as build stages inside calls.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "python/docstring.hpp"
#include "python/registration.hpp"

namespace ostrel {

namespace py = pybind11;

// Fills the table with every entry for the four kinds (kind-keyed) and the
// plain `input_matrix` entry.
void MakeQuadraticModelDocstrings(DocstringRegistry &docs);

// Creates the model class of one kind on `m`; its members come in the
// registration's second pass, from `docs` (which must live until then).
template <class K, class C>
void DeclareQuadraticModelClass(Registration &registration, py::module_ &m, const std::string &name,
                                DocstringRegistry &docs);

}  // namespace ostrel

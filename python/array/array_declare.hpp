// Registration steps of the array part of the module.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "python/registration.hpp"

namespace ostrel {

namespace py = pybind11;

// Fills the array class of depth D (0: the array, 1-3: its views) of one kind,
// whose class object exists already, and adds its module-level overloads
// (decode_solution, sum_poly, pair_sum, product, the constraint functions).
// One translation unit per kind and depth instantiates it.
template <class K, class C, int D>
void DeclarePolyArrayClass(py::module_ &m, py::module_ &constraint);

// The generator classes "<Kind>" + suffix and, in the registration's second
// pass, their methods and the functions `suffix` (SymbolGenerator) and
// gen_symbols.
void DeclareSymbolGenerators(Registration &registration, py::module_ &m, const std::string &suffix);

// `einsum`, and the same function as the last overload of `sum_poly`.
void DeclareEinsum(py::module_ &m);

// The overloads of `decode_solution` that take no array: a dict solution to an
// int32 numpy array, and nested lists of polynomials evaluated or substituted.
void DeclareDecodeSolution(py::module_ &m);

}  // namespace ostrel

// The module functions sum_poly, pair_sum, product, union, intersection and
// symmetric_difference over a Python callable applied to a range or an
// iterable. Further overloads of the same names (arrays, lists, subscripts)
// are appended by later registrations.
#pragma once

#include <pybind11/pybind11.h>

namespace ostrel::reduction {

void DeclareReductions(pybind11::module_ &m);

}  // namespace ostrel::reduction

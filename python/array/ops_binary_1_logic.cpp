// Logical operators of BinaryPolyArrayView1, and its forms of union, intersection and
// symmetric_difference.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Binary, double, 1>::Logic(Class &);
template void ArrayOperators<tessel::Binary, double, 1>::ModuleForms(py::module_ &);
}  // namespace ostrel

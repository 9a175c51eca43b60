// Logical operators of BinaryPolyArrayView2, and its forms of union, intersection and
// symmetric_difference.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Binary, double, 2>::Logic(Class &);
template void ArrayOperators<tessel::Binary, double, 2>::ModuleForms(py::module_ &);
}  // namespace ostrel

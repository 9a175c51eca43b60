// Logical operators of BinaryIntPolyArrayView3, and its forms of union, intersection and
// symmetric_difference.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Binary, int, 3>::Logic(Class &);
template void ArrayOperators<tessel::Binary, int, 3>::ModuleForms(py::module_ &);
}  // namespace ostrel

// The method table of BinaryPolyArrayView3.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Binary, double, 3>(py::module_ &, py::module_ &);
}  // namespace ostrel

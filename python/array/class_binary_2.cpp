// The method table of BinaryPolyArrayView2.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Binary, double, 2>(py::module_ &, py::module_ &);
}  // namespace ostrel

// The method table of BinaryIntPolyArrayView3.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Binary, int, 3>(py::module_ &, py::module_ &);
}  // namespace ostrel

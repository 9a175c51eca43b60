// The method table of BinaryIntPolyArrayView2.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Binary, int, 2>(py::module_ &, py::module_ &);
}  // namespace ostrel

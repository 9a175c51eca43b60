// The method table of BinaryIntPolyArray.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Binary, int, 0>(py::module_ &, py::module_ &);
}  // namespace ostrel

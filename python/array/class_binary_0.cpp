// The method table of BinaryPolyArray.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Binary, double, 0>(py::module_ &, py::module_ &);
}  // namespace ostrel

// The method table of BinaryIntPolyArrayView1.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Binary, int, 1>(py::module_ &, py::module_ &);
}  // namespace ostrel

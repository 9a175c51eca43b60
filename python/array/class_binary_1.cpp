// The method table of BinaryPolyArrayView1.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Binary, double, 1>(py::module_ &, py::module_ &);
}  // namespace ostrel

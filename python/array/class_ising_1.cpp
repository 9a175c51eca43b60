// The method table of IsingPolyArrayView1.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Ising, double, 1>(py::module_ &, py::module_ &);
}  // namespace ostrel

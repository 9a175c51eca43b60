// The method table of IsingPolyArrayView3.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Ising, double, 3>(py::module_ &, py::module_ &);
}  // namespace ostrel

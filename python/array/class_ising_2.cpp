// The method table of IsingPolyArrayView2.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Ising, double, 2>(py::module_ &, py::module_ &);
}  // namespace ostrel

// The method table of IsingPolyArray.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Ising, double, 0>(py::module_ &, py::module_ &);
}  // namespace ostrel

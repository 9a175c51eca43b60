// The method table of IsingIntPolyArrayView3.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Ising, int, 3>(py::module_ &, py::module_ &);
}  // namespace ostrel

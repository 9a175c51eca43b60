// The method table of IsingIntPolyArray.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Ising, int, 0>(py::module_ &, py::module_ &);
}  // namespace ostrel

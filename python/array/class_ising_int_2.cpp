// The method table of IsingIntPolyArrayView2.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Ising, int, 2>(py::module_ &, py::module_ &);
}  // namespace ostrel

// The method table of IsingIntPolyArrayView1.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Ising, int, 1>(py::module_ &, py::module_ &);
}  // namespace ostrel

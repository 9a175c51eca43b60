// The Ising kind's the view class of depth 3 with int coefficients.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Ising, int, 3>(py::module_ &, py::module_ &);
}  // namespace ostrel

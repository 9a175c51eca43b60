// The Binary kind's the view class of depth 2 with double coefficients.
#include "python/array/array_class.hpp"

namespace ostrel {
template void DeclarePolyArrayClass<tessel::Binary, double, 2>(py::module_ &, py::module_ &);
}  // namespace ostrel

// union, intersection and symmetric_difference over a callable (binary kinds).
#include "python/reduction/frame.hpp"

namespace ostrel::reduction {

template void DefFold<tessel::UnionReducer>(py::module_ &, const char *);
template void DefFold<tessel::IntersectionReducer>(py::module_ &, const char *);
template void DefFold<tessel::SymmetricDifferenceReducer>(py::module_ &, const char *);

}  // namespace ostrel::reduction

// sum_poly and product over a callable (every polynomial kind).
#include "python/reduction/frame.hpp"

namespace ostrel::reduction {

template void DefFold<tessel::SumReducer>(py::module_ &, const char *);
template void DefFold<tessel::ProductReducer>(py::module_ &, const char *);

}  // namespace ostrel::reduction

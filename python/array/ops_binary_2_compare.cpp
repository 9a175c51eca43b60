// Comparison operators of the Binary kind's the view of depth 2 with double coefficients.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Binary, double, 2>::Comparison(Class &);
}  // namespace ostrel

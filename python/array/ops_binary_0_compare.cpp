// Comparison operators of the Binary kind's the array with double coefficients.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Binary, double, 0>::Comparison(Class &);
}  // namespace ostrel

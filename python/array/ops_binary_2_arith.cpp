// Arithmetic operators of the Binary kind's the view of depth 2 with double coefficients.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Binary, double, 2>::Arithmetic(Class &);
template void ArrayOperators<tessel::Binary, double, 2>::Powers(Class &);
template void ArrayOperators<tessel::Binary, double, 2>::Signs(Class &);
}  // namespace ostrel

// Arithmetic operators of BinaryPolyArrayView1.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
// Explicitly instantiates the arithmetic, power and sign members for Binary with double
// coefficients and template argument 1.
template void ArrayOperators<tessel::Binary, double, 1>::Arithmetic(Class &);
template void ArrayOperators<tessel::Binary, double, 1>::Powers(Class &);
template void ArrayOperators<tessel::Binary, double, 1>::Signs(Class &);
}  // namespace ostrel

// Arithmetic operators of BinaryIntPolyArrayView2.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
// Explicitly instantiates the arithmetic, power and sign members for Binary with int coefficients
// and template argument 2.
template void ArrayOperators<tessel::Binary, int, 2>::Arithmetic(Class &);
template void ArrayOperators<tessel::Binary, int, 2>::Powers(Class &);
template void ArrayOperators<tessel::Binary, int, 2>::Signs(Class &);
}  // namespace ostrel

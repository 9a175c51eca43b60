// Arithmetic operators of BinaryIntPolyArrayView3.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
// Explicitly instantiates the arithmetic, power and sign members for Binary with int coefficients
// and template argument 3.
template void ArrayOperators<tessel::Binary, int, 3>::Arithmetic(Class &);
template void ArrayOperators<tessel::Binary, int, 3>::Powers(Class &);
template void ArrayOperators<tessel::Binary, int, 3>::Signs(Class &);
}  // namespace ostrel

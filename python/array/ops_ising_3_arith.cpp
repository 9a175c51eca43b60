// Arithmetic operators of IsingPolyArrayView3.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
// Explicitly instantiates the arithmetic, power and sign members for Ising with double
// coefficients and template argument 3.
template void ArrayOperators<tessel::Ising, double, 3>::Arithmetic(Class &);
template void ArrayOperators<tessel::Ising, double, 3>::Powers(Class &);
template void ArrayOperators<tessel::Ising, double, 3>::Signs(Class &);
}  // namespace ostrel

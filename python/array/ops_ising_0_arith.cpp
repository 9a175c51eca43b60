// Arithmetic operators of IsingPolyArray.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
// Explicitly instantiates the arithmetic, power and sign members for Ising with double
// coefficients and template argument 0.
template void ArrayOperators<tessel::Ising, double, 0>::Arithmetic(Class &);
template void ArrayOperators<tessel::Ising, double, 0>::Powers(Class &);
template void ArrayOperators<tessel::Ising, double, 0>::Signs(Class &);
}  // namespace ostrel

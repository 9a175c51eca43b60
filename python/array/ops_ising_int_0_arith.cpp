// Arithmetic operators of IsingIntPolyArray.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
// Explicitly instantiates the arithmetic, power and sign members for Ising with int coefficients
// and template argument 0.
template void ArrayOperators<tessel::Ising, int, 0>::Arithmetic(Class &);
template void ArrayOperators<tessel::Ising, int, 0>::Powers(Class &);
template void ArrayOperators<tessel::Ising, int, 0>::Signs(Class &);
}  // namespace ostrel

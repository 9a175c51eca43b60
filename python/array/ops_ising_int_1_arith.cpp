// Arithmetic operators of IsingIntPolyArrayView1.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
// Explicitly instantiates the arithmetic, power and sign members for Ising with int coefficients
// and template argument 1.
template void ArrayOperators<tessel::Ising, int, 1>::Arithmetic(Class &);
template void ArrayOperators<tessel::Ising, int, 1>::Powers(Class &);
template void ArrayOperators<tessel::Ising, int, 1>::Signs(Class &);
}  // namespace ostrel

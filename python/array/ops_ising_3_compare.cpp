// Comparison operators of IsingPolyArrayView3.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Ising, double, 3>::Comparison(Class &);
}  // namespace ostrel

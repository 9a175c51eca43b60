// Comparison operators of IsingIntPolyArrayView3.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Ising, int, 3>::Comparison(Class &);
}  // namespace ostrel

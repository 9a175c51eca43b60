// Comparison operators of IsingPolyArray.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Ising, double, 0>::Comparison(Class &);
}  // namespace ostrel

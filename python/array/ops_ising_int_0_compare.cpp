// Comparison operators of IsingIntPolyArray.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Ising, int, 0>::Comparison(Class &);
}  // namespace ostrel

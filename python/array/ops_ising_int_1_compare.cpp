// Comparison operators of IsingIntPolyArrayView1.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Ising, int, 1>::Comparison(Class &);
}  // namespace ostrel

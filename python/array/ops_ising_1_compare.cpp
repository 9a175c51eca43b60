// Comparison operators of IsingPolyArrayView1.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Ising, double, 1>::Comparison(Class &);
}  // namespace ostrel

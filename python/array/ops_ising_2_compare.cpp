// Comparison operators of IsingPolyArrayView2.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Ising, double, 2>::Comparison(Class &);
}  // namespace ostrel

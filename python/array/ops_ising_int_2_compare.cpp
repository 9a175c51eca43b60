// Comparison operators of IsingIntPolyArrayView2.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Ising, int, 2>::Comparison(Class &);
}  // namespace ostrel

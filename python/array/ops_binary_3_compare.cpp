// Comparison operators of BinaryPolyArrayView3.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Binary, double, 3>::Comparison(Class &);
}  // namespace ostrel

// Comparison operators of BinaryPolyArrayView2.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Binary, double, 2>::Comparison(Class &);
}  // namespace ostrel

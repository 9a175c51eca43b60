// Comparison operators of BinaryIntPolyArrayView2.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Binary, int, 2>::Comparison(Class &);
}  // namespace ostrel

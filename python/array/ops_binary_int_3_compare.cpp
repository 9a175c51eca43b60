// Comparison operators of BinaryIntPolyArrayView3.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Binary, int, 3>::Comparison(Class &);
}  // namespace ostrel

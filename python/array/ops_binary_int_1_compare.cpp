// Comparison operators of BinaryIntPolyArrayView1.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Binary, int, 1>::Comparison(Class &);
}  // namespace ostrel

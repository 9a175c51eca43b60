// Comparison operators of BinaryIntPolyArray.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Binary, int, 0>::Comparison(Class &);
}  // namespace ostrel

// Comparison operators of BinaryPolyArray.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Binary, double, 0>::Comparison(Class &);
}  // namespace ostrel

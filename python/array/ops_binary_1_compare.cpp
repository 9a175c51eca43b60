// Comparison operators of BinaryPolyArrayView1.
#include "python/array/array_ops_impl.hpp"

namespace ostrel {
template void ArrayOperators<tessel::Binary, double, 1>::Comparison(Class &);
}  // namespace ostrel

// The array templates for the Binary kind with int coefficients, compiled once.
#include "core/array/einsum_impl.hpp"
#include "core/array/poly_array_impl.hpp"

namespace tessel {

template class PolyArrayView<Binary, int>;
template class PolyArray<Binary, int>;
template PolyArray<Binary, int> EinsteinSum(std::string, const std::vector<PolyArrayView<Binary, int>> &);

}  // namespace tessel

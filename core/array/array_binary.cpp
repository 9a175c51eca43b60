// The array templates for the Binary kind with double coefficients, compiled once.
#include "core/array/einsum_impl.hpp"
#include "core/array/poly_array_impl.hpp"

namespace tessel {

template class PolyArrayView<Binary, double>;
template class PolyArray<Binary, double>;
template PolyArray<Binary, double> EinsteinSum(std::string, const std::vector<PolyArrayView<Binary, double>> &);

}  // namespace tessel

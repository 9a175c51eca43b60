// The array templates for the Ising kind with int coefficients, compiled once.
#include "core/array/einsum_impl.hpp"
#include "core/array/poly_array_impl.hpp"

namespace tessel {

template class PolyArrayView<Ising, int>;
template class PolyArray<Ising, int>;
template PolyArray<Ising, int> EinsteinSum(std::string, const std::vector<PolyArrayView<Ising, int>> &);

}  // namespace tessel

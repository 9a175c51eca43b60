// The array templates for the Ising kind with double coefficients, compiled once.
#include "core/array/einsum_impl.hpp"
#include "core/array/poly_array_impl.hpp"

namespace tessel {

template class PolyArrayView<Ising, double>;
template class PolyArray<Ising, double>;
template PolyArray<Ising, double> EinsteinSum(std::string, const std::vector<PolyArrayView<Ising, double>> &);

}  // namespace tessel

// The quadratisation of the binary kinds, compiled once for the library.
#include "core/constraint/quadratizer.hpp"

namespace tessel {

template Poly<Binary, double> Quadratizer::Quadratize<double>(const Poly<Binary, double> &, Quadratizer &);
template Poly<Binary, int> Quadratizer::Quadratize<int>(const Poly<Binary, int> &, Quadratizer &);

}  // namespace tessel

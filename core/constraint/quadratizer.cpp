// The quadratisation of every kind, compiled once for the library.
#include "core/constraint/quadratizer.hpp"

namespace tessel {

template Poly<Binary, double> Quadratizer::Quadratize<double>(const Poly<Binary, double> &, Quadratizer &);
template Poly<Binary, int> Quadratizer::Quadratize<int>(const Poly<Binary, int> &, Quadratizer &);
template Poly<Ising, double> Quadratizer::Quadratize<double>(const Poly<Ising, double> &, Quadratizer &);
template Poly<Ising, int> Quadratizer::Quadratize<int>(const Poly<Ising, int> &, Quadratizer &);

}  // namespace tessel

// One instantiation of each polynomial kind, so that the member functions
// compile once for the whole library.
#include "core/poly.hpp"

namespace tessel {

template class Poly<Binary, double>;
template class Poly<Binary, int>;
template class Poly<Ising, double>;
template class Poly<Ising, int>;

}  // namespace tessel

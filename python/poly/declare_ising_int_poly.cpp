// The IsingIntPoly class (tessel::Poly<tessel::Ising, int>).
#include "python/poly/declare_poly_class.hpp"

namespace ostrel::poly {

template void DeclarePolyClass<tessel::Ising, int>(Registration &, py::module_ &, const std::string &);

}  // namespace ostrel::poly

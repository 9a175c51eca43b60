// The IsingPoly class (tessel::Poly<tessel::Ising, double>).
#include "python/poly/declare_poly_class.hpp"

namespace ostrel::poly {

template void DeclarePolyClass<tessel::Ising, double>(Registration &, py::module_ &, const std::string &);

}  // namespace ostrel::poly

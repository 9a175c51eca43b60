// The BinaryPoly class (tessel::Poly<tessel::Binary, double>).
#include "python/poly/declare_poly_class.hpp"

namespace ostrel::poly {

template void DeclarePolyClass<tessel::Binary, double>(Registration &, py::module_ &, const std::string &);

}  // namespace ostrel::poly

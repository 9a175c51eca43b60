// The BinaryIntPoly class (tessel::Poly<tessel::Binary, int>).
#include "python/poly/declare_poly_class.hpp"

namespace ostrel::poly {

template void DeclarePolyClass<tessel::Binary, int>(Registration &, py::module_ &, const std::string &);

}  // namespace ostrel::poly

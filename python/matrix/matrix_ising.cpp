// The Ising matrix class with double cells and convert_to_matrix for its polynomials.
#include "python/matrix/matrix_class.hpp"

namespace ostrel {

template void DeclareMatrixClass<tessel::Ising, double>(py::class_<tessel::QuboMatrixBase<tessel::Ising, double>> &, DocstringRegistry &);
template void DeclareConvertToMatrix<tessel::Ising, double>(py::module_ &, DocstringRegistry &);

}  // namespace ostrel

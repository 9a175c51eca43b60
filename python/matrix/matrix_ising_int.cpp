// The Ising matrix class with int cells and convert_to_matrix for its polynomials.
#include "python/matrix/matrix_class.hpp"

namespace ostrel {

template void DeclareMatrixClass<tessel::Ising, int>(py::class_<tessel::QuboMatrixBase<tessel::Ising, int>> &, DocstringRegistry &);
template void DeclareConvertToMatrix<tessel::Ising, int>(py::module_ &, DocstringRegistry &);

}  // namespace ostrel

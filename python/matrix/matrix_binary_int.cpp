// The Binary matrix class with int cells and convert_to_matrix for its polynomials.
#include "python/matrix/matrix_class.hpp"

namespace ostrel {

template void DeclareMatrixClass<tessel::Binary, int>(py::class_<tessel::QuboMatrixBase<tessel::Binary, int>> &, DocstringRegistry &);
template void DeclareConvertToMatrix<tessel::Binary, int>(py::module_ &, DocstringRegistry &);

}  // namespace ostrel

// The Binary matrix class with double cells and convert_to_matrix for its polynomials.
#include "python/matrix/matrix_class.hpp"

namespace ostrel {

template void DeclareMatrixClass<tessel::Binary, double>(py::class_<tessel::QuboMatrixBase<tessel::Binary, double>> &, DocstringRegistry &);
template void DeclareConvertToMatrix<tessel::Binary, double>(py::module_ &, DocstringRegistry &);

}  // namespace ostrel

// The matrix part of the module: the classes BinaryMatrix, BinaryIntMatrix,
// IsingMatrix and IsingIntMatrix and the function convert_to_matrix.
#include "python/declare.hpp"
#include "python/kinds.hpp"
#include "python/matrix/matrix_declare.hpp"

namespace ostrel {

void DeclareMatrix(Registration &registration, py::module_ &m, const std::string &name) {
  DocstringRegistry &class_docs = registration.Keep(MakeMatrixDocstrings());
  DocstringRegistry &function_docs = registration.Keep(MakeConvertToMatrixDocstrings());
  ForEachKind([&]<class K, class C>() {
    py::class_<tessel::QuboMatrixBase<K, C>> cls(m, KindNames<K, C>::Name(name).c_str());
    registration.Define(cls, [&class_docs](auto &cls) { DeclareMatrixClass<K, C>(cls, class_docs); });
  });
  registration.Define(m, [&function_docs](py::module_ &m) {
    ForEachKind([&]<class K, class C>() { DeclareConvertToMatrix<K, C>(m, function_docs); });
  });
}

}  // namespace ostrel

// The matrix part of the module: the classes BinaryMatrix, BinaryIntMatrix,
// IsingMatrix and IsingIntMatrix and the function convert_to_matrix.
#include "python/declare.hpp"
#include "python/kinds.hpp"
#include "python/matrix/matrix_declare.hpp"

namespace ostrel {

void DeclareMatrix(py::module_ &m, const std::string &name) {
  // Every class object exists before any method is bound, so that signatures
  // name the sibling classes.
  ForEachKind([&]<class K, class C>() { py::class_<tessel::QuboMatrixBase<K, C>>(m, KindNames<K, C>::Name(name).c_str()); });

  DocstringRegistry class_docs = MakeMatrixDocstrings();
  DocstringRegistry function_docs = MakeConvertToMatrixDocstrings();
  ForEachKind([&]<class K, class C>() {
    auto cls = py::reinterpret_borrow<py::class_<tessel::QuboMatrixBase<K, C>>>(m.attr(KindNames<K, C>::Name(name).c_str()));
    DeclareMatrixClass<K, C>(cls, class_docs);
  });
  ForEachKind([&]<class K, class C>() { DeclareConvertToMatrix<K, C>(m, function_docs); });
}

}  // namespace ostrel

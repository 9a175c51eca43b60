// Registration pieces of the matrix part of the module: the class body and
// convert_to_matrix for one kind (instantiated once per kind in its own file)
// and the docstring tables.
#pragma once

#include <array>
#include <string>

#include <boost/format.hpp>
#include <pybind11/pybind11.h>

#include "core/matrix.hpp"
#include "python/docstring.hpp"

namespace ostrel {

namespace py = pybind11;

template <class K, class C>
void DeclareMatrixClass(py::class_<tessel::QuboMatrixBase<K, C>> &cls, DocstringRegistry &reg);
template <class K, class C>
void DeclareConvertToMatrix(py::module_ &m, DocstringRegistry &reg);

extern template void DeclareMatrixClass<tessel::Binary, double>(py::class_<tessel::QuboMatrix<double>> &, DocstringRegistry &);
extern template void DeclareMatrixClass<tessel::Binary, int>(py::class_<tessel::QuboMatrix<int>> &, DocstringRegistry &);
extern template void DeclareMatrixClass<tessel::Ising, double>(py::class_<tessel::IsingMatrix<double>> &, DocstringRegistry &);
extern template void DeclareMatrixClass<tessel::Ising, int>(py::class_<tessel::IsingMatrix<int>> &, DocstringRegistry &);
extern template void DeclareConvertToMatrix<tessel::Binary, double>(py::module_ &, DocstringRegistry &);
extern template void DeclareConvertToMatrix<tessel::Binary, int>(py::module_ &, DocstringRegistry &);
extern template void DeclareConvertToMatrix<tessel::Ising, double>(py::module_ &, DocstringRegistry &);
extern template void DeclareConvertToMatrix<tessel::Ising, int>(py::module_ &, DocstringRegistry &);

// A Boost.Format template fed the twelve per-kind values in order. Values the
// template does not refer to are ignored; a failure while feeding is reported
// on standard error and the formatter keeps the values fed so far.
boost::format FormatDocstring(const std::string &tmpl, const std::array<std::string, 12> &values);

// The class docstrings and method templates of the four matrix classes, under
// their kind keys.
DocstringRegistry MakeMatrixDocstrings();
// The text of convert_to_matrix, under its plain key.
DocstringRegistry MakeConvertToMatrixDocstrings();

}  // namespace ostrel

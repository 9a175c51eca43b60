// The Python surface of the four matrix classes, one template over the
// variable kind and the cell type. Each name's overloads are registered in the
// order in which pybind11 tries them, so the order below is behaviour: keep it.
//
// Per-class differences come from the types alone: the sibling class (the
// other cell type of the same kind), the real class of the kind, and whether
// an operation keeps the cell type (in place) or exists at all (floor
// division only for integer cells).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/matrix.hpp"
#include "core/poly_matrix.hpp"
#include "core/text.hpp"
#include "python/docstring.hpp"
#include "python/integer_arg.hpp"
#include "python/matrix/matrix_declare.hpp"
#include "python/matrix/matrix_readers.hpp"

namespace ostrel {

namespace matrix_detail {

// Registers an in-place operator: when it keeps the cell type, apply(self,
// other) changes self, which is returned (pybind11 hands back the same Python
// object); otherwise the form exists but refuses with "not implemented"
// before touching anything.
template <bool kWorks, class M, class Arg, class Apply, class... Extra>
void DefInPlace(py::class_<M> &cls, const char *name, Apply apply, const Extra &...extra) {
  if constexpr (kWorks) {
    cls.def(
        name,
        [apply](M &self, Arg other) -> M & {
          apply(self, other);
          return self;
        },
        py::is_operator(), extra...);
  } else {
    cls.def(
        name, [](M &, Arg) -> void { throw std::runtime_error("not implemented"); }, py::is_operator(), extra...);
  }
}

// The comparison forms of __eq__ (negate false) or __ne__ (negate true).
template <class M, class Sibling, class Coef>
void DefComparison(py::class_<M> &cls, const char *name, bool negate, const char *doc) {
  using OtherCoef = typename Sibling::value_type;
  cls.def(
      name, [negate](const M &a, const M &b) { return (a == b) != negate; }, py::is_operator(), doc);
  cls.def(
      name, [negate](const M &a, const Sibling &b) { return (a == b) != negate; }, py::is_operator());
  ForEachMatrixDtype([&]<class E>() {
    cls.def(
        name,
        [negate](const M &a, const py::array_t<E, py::array::c_style> &t) {
          const MatrixBuffer<E> b = GetMatrixBuffer(t);
          const bool eq = a.EqualsTable(
              b.rows, [&](std::size_t) { return b.cols; }, [&](std::size_t i, std::size_t j) { return b(i, j); });
          return eq != negate;
        },
        py::is_operator());
  });
  // Nested lists of the own cell type first.
  auto def_rows = [&]<class V>() {
    cls.def(
        name,
        [negate](const M &a, const std::vector<std::vector<V>> &t) {
          const bool eq = a.EqualsTable(
              t.size(), [&](std::size_t i) { return t[i].size(); }, [&](std::size_t i, std::size_t j) { return t[i][j]; });
          return eq != negate;
        },
        py::is_operator());
  };
  def_rows.template operator()<Coef>();
  def_rows.template operator()<OtherCoef>();
  cls.def(
      name,
      [negate](const M &a, const py::sequence &t) {
        LazyRows rows(t);
        const bool eq = a.EqualsTable(
            rows.size(), [&](std::size_t i) { return py::len(rows(i)); },
            [&](std::size_t i, std::size_t j) { return LoadOrThrow<double>(rows(i)[j]); });
        return eq != negate;
      },
      py::is_operator());
}

}  // namespace matrix_detail

template <class K, class C>
void DeclareMatrixClass(py::class_<tessel::QuboMatrixBase<K, C>> &cls, DocstringRegistry &reg) {
  using namespace matrix_detail;
  using M = tessel::QuboMatrixBase<K, C>;
  using OtherCoef = std::conditional_t<std::is_same_v<C, double>, int, double>;
  using Sibling = tessel::QuboMatrixBase<K, OtherCoef>;
  constexpr bool kInteger = std::is_same_v<C, int>;
  auto doc = [&reg](const char *name) { return reg.LookupFor<K, C>(name); };
  const py::is_operator op;

  cls.attr("__doc__") = doc("__class__");

  // ---- constructors (hand-written signature lines in the docstring) ----------
  {
    py::options options;
    options.disable_function_signatures();
    cls.def(py::init([](std::size_t n) { return M(n); }), py::arg("size"), doc("__init__"));
    cls.def(py::init([](const M &m) { return M(m); }));
    cls.def(py::init([](const Sibling &m) { return M(m); }));
    // Size and a flat run: the full table or the triangle.
    ForEachMatrixDtype([&]<class E>() {
      cls.def(py::init([](std::size_t n, const py::array_t<E> &a) {
        const StridedElements<E> v = NumpyToVector(a);
        return M::FromFlat(n, v.size(), [&](std::size_t k) { return tessel::ToCoef<C>(v[k]); });
      }));
    });
    // A square table.
    ForEachMatrixDtype([&]<class E>() {
      cls.def(py::init([](const py::array_t<E, py::array::c_style> &a) {
        const MatrixBuffer<E> b = GetMatrixBuffer(a);
        return M::FromRows(
            b.rows, [&](std::size_t) { return b.cols; }, [&](std::size_t i, std::size_t j) { return tessel::ToCoef<C>(b(i, j)); });
      }));
    });
    // Lists of numbers of the cell type (for integer cells, integers by the
    // module's one rule for them).
    cls.def(py::init([](std::size_t n, const std::vector<CoefArgOf<C>> &v) {
      return M::FromFlat(n, v.size(), [&](std::size_t k) { return C(ArgValue(v[k])); });
    }));
    cls.def(py::init([](const std::vector<std::vector<CoefArgOf<C>>> &rows) {
      return M::FromRows(
          rows.size(), [&](std::size_t i) { return rows[i].size(); },
          [&](std::size_t i, std::size_t k) { return C(ArgValue(rows[i][k])); });
    }));
    // Any sequence, read item by item; items below the diagonal are never fetched.
    cls.def(py::init([](std::size_t n, const py::sequence &s) {
      return M::FromFlat(n, py::len(s), [&](std::size_t k) { return CellValue<C>(s[k]); });
    }));
    cls.def(py::init([](const py::sequence &s) {
      LazyRows rows(s);
      return M::FromRows(
          rows.size(), [&](std::size_t i) { return py::len(rows(i)); },
          [&](std::size_t i, std::size_t k) { return CellValue<C>(rows(i)[k]); });
    }));
  }

  // ---- comparison ------------------------------------------------------------------
  DefComparison<M, Sibling, C>(cls, "__eq__", false, doc("__eq__"));
  DefComparison<M, Sibling, C>(cls, "__ne__", true, doc("__ne__"));

  // ---- arithmetic: results promote to the real class where a real operand enters --
  cls.def("__add__", [](const M &a, const M &b) { return a + b; }, op, doc("__add__"));
  cls.def("__add__", [](const M &a, const Sibling &b) { return a + b; }, op);
  cls.def("__sub__", [](const M &a, const M &b) { return a - b; }, op, doc("__sub__"));
  cls.def("__sub__", [](const M &a, const Sibling &b) { return a - b; }, op);
  for (const char *name : {"__mul__", "__rmul__"}) {
    cls.def(name, [](const M &a, double s) { return a * s; }, op);
    cls.def(name, [](const M &a, IntArgOf<C> s) { return a * ArgValue(s); }, op, doc(name));
  }
  cls.def("__truediv__", [](const M &a, double s) { return a / s; }, op, doc("__truediv__"));
  if constexpr (kInteger) {
    cls.def("__floordiv__", [](const M &a, IntArg s) { return a / s.value; }, op, doc("__floordiv__"));
  } else {
    cls.def("__floordiv__", [](const M &, int) -> void { throw std::runtime_error("not implemented"); }, op, doc("__floordiv__"));
  }

  constexpr bool kSiblingInPlace = std::is_same_v<tessel::CommonCoef<C, OtherCoef>, C>;
  const auto add = [](auto &a, const auto &b) { a += b; };
  const auto sub = [](auto &a, const auto &b) { a -= b; };
  const auto mul = [](auto &a, auto s) { a *= ArgValue(s); };
  const auto div = [](auto &a, auto s) { a /= ArgValue(s); };
  DefInPlace<true, M, const M &>(cls, "__iadd__", add, doc("__iadd__"));
  DefInPlace<kSiblingInPlace, M, const Sibling &>(cls, "__iadd__", add);
  DefInPlace<true, M, const M &>(cls, "__isub__", sub, doc("__isub__"));
  DefInPlace<kSiblingInPlace, M, const Sibling &>(cls, "__isub__", sub);
  DefInPlace<true, M, IntArgOf<C>>(cls, "__imul__", mul, doc("__imul__"));
  DefInPlace<!kInteger, M, double>(cls, "__imul__", mul);
  DefInPlace<!kInteger, M, double>(cls, "__itruediv__", div, doc("__itruediv__"));
  DefInPlace<kInteger, M, IntArgOf<C>>(cls, "__ifloordiv__", div, doc("__ifloordiv__"));

  // ---- cells and size ---------------------------------------------------------------
  // Keys are (row, column) tuples; (i, j) and (j, i) name the same cell, and
  // indices outside the matrix raise IndexError.
  cls.def(
      "__setitem__",
      [](M &m, const py::tuple &key, CoefArgOf<C> value) {
        if (key.size() != 2) throw std::runtime_error("tuple size error");
        const auto i = LoadOrThrow<std::size_t>(key[0]);
        const auto j = LoadOrThrow<std::size_t>(key[1]);
        m.Cell(i, j) = ArgValue(value);
      },
      doc("__setitem__"));
  cls.def(
      "__getitem__",
      [](const M &m, const py::tuple &key) {
        if (key.size() != 2) throw std::runtime_error("tuple size error");
        const auto i = LoadOrThrow<std::size_t>(key[0]);
        const auto j = LoadOrThrow<std::size_t>(key[1]);
        return m.Cell(i, j);
      },
      py::return_value_policy::reference_internal, doc("__getitem__"));
  cls.def("size", [](const M &m) { return m.size(); }, doc("size"));
  cls.def("resize", [](M &m, std::size_t n) { m.resize(n); }, py::arg("size"), doc("resize"));

  // ---- conversions and text ------------------------------------------------------------
  cls.def("to_Poly", [](const M &m) { return m.ToPoly(); }, doc("to_Poly"));
  cls.def(
      "to_IsingMatrix", [](const M &m, bool ascending) { return m.ToIsingMatrix(ascending); }, py::arg("ascending") = true,
      doc("to_IsingMatrix"));
  cls.def(
      "to_BinaryMatrix", [](const M &m, bool ascending) { return m.ToBinaryMatrix(ascending); }, py::arg("ascending") = true,
      doc("to_BinaryMatrix"));
  cls.def(
      "to_numpy",
      [](const M &m) {
        const auto n = static_cast<py::ssize_t>(m.size());
        py::array_t<double> out({n, n});
        double *p = out.mutable_data();
        for (py::ssize_t i = 0; i < n; ++i) {
          const auto row = m.Row(static_cast<std::size_t>(i));
          std::fill_n(p + i * n, i, 0.0);
          std::copy(row.begin(), row.end(), p + i * n + i);
        }
        return out;
      },
      doc("to_numpy"));
  const auto text = [](const M &m) { return tessel::TextOf(m); };
  cls.def("__repr__", text, doc("__repr__"));
  cls.def("__str__", text, doc("__str__"));

  // ---- energy (hand-written signature line in the docstring) ------------------------------
  {
    py::options options;
    options.disable_function_signatures();
    const char *evaluate_doc = doc("evaluate");
    // Values are taken exactly or refused: an array of one of the element
    // types as it is (never cast to another, which numpy would do by
    // wrapping); a list of integers exactly (for integer cells 32 bits, an
    // OverflowError beyond; for real cells a wider one is taken as a real);
    // a list with reals as doubles; any other value numpy reads as numbers
    // in the type numpy infers for it.
    ForEachMatrixDtype([&]<class E>() {
      cls.def(
          "evaluate",
          [](const M &m, const py::array_t<E> &a) {
            const StridedElements<E> v = NumpyToVector(a);
            return m.Evaluate(v.begin(), v.end());
          },
          py::arg("object").noconvert(), std::exchange(evaluate_doc, ""));
    });
    cls.def(
        "evaluate", [](const M &m, const IntegerList<kInteger> &v) { return m.Evaluate(v.values); }, py::arg("object"));
    cls.def("evaluate", [](const M &m, const std::vector<double> &v) { return m.Evaluate(v); }, py::arg("object"));
    cls.def(
        "evaluate",
        [](const M &m, const InferredArray &a) {
          return WithWidenedElements(a.array, [&m](const auto &v) { return m.Evaluate(v.begin(), v.end()); });
        },
        py::arg("object"));
  }
}

// The module function convert_to_matrix for one polynomial kind: (poly, size)
// first, then (poly). The first registration over all kinds carries the text.
template <class K, class C>
void DeclareConvertToMatrix(py::module_ &m, DocstringRegistry &reg) {
  using P = tessel::Poly<K, C>;
  py::options options;
  options.disable_function_signatures();
  m.def(
      "convert_to_matrix",
      [](const P &p, std::size_t size) { return tessel::ConvertToMatrix(p, size, tessel::MatrixOfT<K, C>()); }, py::arg("poly"),
      py::arg("size"), reg.Lookup("convert_to_matrix"));
  m.def(
      "convert_to_matrix", [](const P &p) { return tessel::ConvertToMatrix(p); }, py::arg("poly"), reg.Lookup("convert_to_matrix"));
}

}  // namespace ostrel

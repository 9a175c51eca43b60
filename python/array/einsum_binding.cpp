// `einsum` (and `sum_poly` with a subscript string): the kind comes from the
// first kind, in the order Binary, Ising, BinaryInt, IsingInt, of which some
// operand is an array or view; the other operands are converted to it.
#include <stdexcept>
#include <string>
#include <vector>

#include "core/array/einsum.hpp"
#include "python/array/array_declare.hpp"
#include "python/array/array_types.hpp"
#include "python/array/convert.hpp"

namespace ostrel {

namespace {

template <class K, class C>
bool IsArrayOfKind(py::handle h) {
  return py::isinstance<ArrayClass<K, C, 0>>(h) || py::isinstance<ArrayClass<K, C, 1>>(h) ||
         py::isinstance<ArrayClass<K, C, 2>>(h) || py::isinstance<ArrayClass<K, C, 3>>(h);
}

// Arrays and views of the kind are read in place; everything else must be
// iterable and is converted.
template <class K, class C>
py::object Evaluate(const std::string &subscripts, const py::args &operands) {
  using View = tessel::PolyArrayView<K, C>;
  std::vector<View> views;
  views.reserve(operands.size());
  for (py::handle op : operands) {
    if (py::isinstance<ArrayClass<K, C, 0>>(op)) {
      views.push_back(op.cast<const ArrayClass<K, C, 0> &>().AsView());
    } else if (py::isinstance<ArrayClass<K, C, 1>>(op)) {
      views.push_back(op.cast<const ArrayClass<K, C, 1> &>());
    } else if (py::isinstance<ArrayClass<K, C, 2>>(op)) {
      views.push_back(op.cast<const ArrayClass<K, C, 2> &>());
    } else if (py::isinstance<ArrayClass<K, C, 3>>(op)) {
      views.push_back(op.cast<const ArrayClass<K, C, 3> &>());
    } else {
      if (!py::isinstance<py::iterable>(op)) throw py::value_error("operand is not iterable object");
      views.push_back(ToPolyArray<K, C>(op).AsView());
    }
  }
  tessel::PolyArray<K, C> result = tessel::EinsteinSum<K, C>(subscripts, views);
  if (result.ndim() == 0) return py::cast(std::move(result[0]));
  return py::cast(std::move(result));
}

py::object Einsum(const std::string &subscripts, const py::args &operands) {
  for (py::handle op : operands)
    if (IsArrayOfKind<tessel::Binary, double>(op)) return Evaluate<tessel::Binary, double>(subscripts, operands);
  for (py::handle op : operands)
    if (IsArrayOfKind<tessel::Ising, double>(op)) return Evaluate<tessel::Ising, double>(subscripts, operands);
  for (py::handle op : operands)
    if (IsArrayOfKind<tessel::Binary, int>(op)) return Evaluate<tessel::Binary, int>(subscripts, operands);
  for (py::handle op : operands)
    if (IsArrayOfKind<tessel::Ising, int>(op)) return Evaluate<tessel::Ising, int>(subscripts, operands);
  throw std::runtime_error("operand is not polynomial array. Maybe numpy einsum should be called.");
}

}  // namespace

void DeclareEinsum(py::module_ &m) {
  m.def("einsum", &Einsum);
  m.def("sum_poly", &Einsum);
}

}  // namespace ostrel

// Python values to arrays of numbers.
#include "python/array/number_array.hpp"

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>

#include "python/array/convert.hpp"

namespace ostrel {

namespace {

template <class T>
constexpr const char *TypeWord() {
  return std::is_same_v<T, double> ? "double" : "int";
}

// A numpy array of a real, integer or bool element type, converted to T in
// row-major order; false for any other value.
template <class T>
bool TryNumpy(py::handle value, tessel::NumberArray<T> &out) {
  if (!py::isinstance<py::array>(value)) return false;
  const auto arr = py::reinterpret_borrow<py::array>(value);
  const char kind = arr.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b') return false;
  if constexpr (std::is_same_v<T, int>) {
    if (kind == 'f') return false;  // floats are not integer divisors; the walk refuses them item by item
  }
  const auto converted = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(value);
  if (!converted) throw py::error_already_set();
  tessel::ArrayShape shape;
  for (py::ssize_t a = 0; a < converted.ndim(); ++a) shape.push_back(static_cast<std::size_t>(converted.shape(a)));
  const std::size_t n = tessel::ElementCount(shape);
  out.values.assign(converted.data(), converted.data() + n);
  out.shape = std::move(shape);
  return true;
}

}  // namespace

template <class T>
tessel::NumberArray<T> CastToNumberArray(py::handle value) {
  tessel::NumberArray<T> out;
  if (TryNumpy<T>(value, out)) return out;
  const std::string cannot_cast = std::string("Cannot cast an element of list to ") + TypeWord<T>() + ": ";
  auto nested = WalkNested<T>(value, cannot_cast, [&](py::handle item) {
    py::detail::make_caster<T> caster;
    if (!caster.load(item, true)) throw std::invalid_argument(cannot_cast + py::str(item).cast<std::string>());
    return py::detail::cast_op<T>(caster);
  });
  out.shape = std::move(nested.shape);
  out.values = std::move(nested.leaves);
  return out;
}

template tessel::NumberArray<double> CastToNumberArray<double>(py::handle);
template tessel::NumberArray<int> CastToNumberArray<int>(py::handle);

}  // namespace ostrel

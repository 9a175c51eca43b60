// Python values to arrays of numbers.
#include "python/array/number_array.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>

#include "python/array/convert.hpp"
#include "python/integer_arg.hpp"

namespace ostrel {

namespace {

template <class T>
constexpr const char *TypeWord() {
  return std::is_same_v<T, double> ? "double" : "int";
}

// The values of a numpy array as T, read in row-major order after numpy
// converted them to Read (C-contiguous, forcecast), each checked by `check`.
template <class T, class Read, class Check>
void ReadNumpy(py::handle value, tessel::NumberArray<T> &out, Check check) {
  const auto converted = py::array_t<Read, py::array::c_style | py::array::forcecast>::ensure(value);
  if (!converted) throw py::error_already_set();
  tessel::ArrayShape shape;
  for (py::ssize_t a = 0; a < converted.ndim(); ++a) shape.push_back(static_cast<std::size_t>(converted.shape(a)));
  const std::size_t n = tessel::ElementCount(shape);
  out.values.clear();
  out.values.reserve(n);
  for (const Read *p = converted.data(), *end = p + n; p != end; ++p) {
    check(*p);
    out.values.push_back(static_cast<T>(*p));
  }
  out.shape = std::move(shape);
}

// A numpy array of a real, integer or bool element type, converted to T in
// row-major order; false for any other value. Integer divisors are read
// through 64 bits and refused outside the 32-bit range (OverflowError naming
// the value, as for an int divisor) rather than wrapped.
template <class T>
bool TryNumpy(py::handle value, tessel::NumberArray<T> &out) {
  if (!py::isinstance<py::array>(value)) return false;
  const auto arr = py::reinterpret_borrow<py::array>(value);
  const char kind = arr.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b') return false;
  if constexpr (std::is_same_v<T, int>) {
    if (kind == 'f') return false;  // floats are not integer divisors; the walk refuses them item by item
    if (kind == 'u')
      ReadNumpy<T, std::uint64_t>(value, out, [](std::uint64_t v) { tessel::ToCoef<int>(v); });
    else
      ReadNumpy<T, std::int64_t>(value, out, [](std::int64_t v) { tessel::ToCoef<int>(v); });
  } else {
    ReadNumpy<T, T>(value, out, [](T) {});
  }
  return true;
}

}  // namespace

template <class T>
tessel::NumberArray<T> CastToNumberArray(py::handle value) {
  tessel::NumberArray<T> out;
  if (TryNumpy<T>(value, out)) return out;
  const std::string cannot_cast = std::string("Cannot cast an element of list to ") + TypeWord<T>() + ": ";
  auto nested = WalkNested<T>(value, cannot_cast, [&](py::handle item) -> T {
    if constexpr (std::is_same_v<T, int>) {
      // The rule of every int divisor: an integer exactly within 32 bits, an
      // OverflowError naming it beyond; anything else (a float included) is
      // no int divisor.
      if (const std::optional<int> v = IntegerValue(item)) return *v;
    } else {
      py::detail::make_caster<T> caster;
      if (caster.load(item, true)) return py::detail::cast_op<T>(caster);
    }
    throw std::invalid_argument(cannot_cast + py::str(item).cast<std::string>());
  });
  out.shape = std::move(nested.shape);
  out.values = std::move(nested.leaves);
  return out;
}

template tessel::NumberArray<double> CastToNumberArray<double>(py::handle);
template tessel::NumberArray<int> CastToNumberArray<int>(py::handle);

}  // namespace ostrel

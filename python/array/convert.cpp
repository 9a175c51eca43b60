// Python values to polynomial arrays, for the four kinds.
#include "python/array/convert.hpp"

#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "python/integer_arg.hpp"

namespace ostrel {

namespace {

constexpr const char *kCannotCast = "Cannot cast an element of list to Poly: ";

template <class K, class C, class T>
tessel::PolyArray<K, C> NumpyToPolyArray(py::handle value) {
  const auto arr = py::reinterpret_borrow<py::array>(value);
  const auto nd = static_cast<std::size_t>(arr.ndim());
  tessel::ArrayShape shape(nd, 0);
  for (std::size_t a = 0; a < nd; ++a) shape[a] = static_cast<std::size_t>(arr.shape(static_cast<py::ssize_t>(a)));
  const std::size_t n = tessel::ElementCount(shape);
  typename tessel::PolyArray<K, C>::Storage out;
  tessel::utility::RequireMemoryFor(tessel::utility::SaturatingMul(n, sizeof(tessel::Poly<K, C>)),
                                    [n] { return "an array of " + std::to_string(n) + " elements"; });
  out.reserve(n);
  tessel::utility::InterruptPoll poll;
  if (n > 0) {
    // Read every element at its logical index through the byte strides
    // (C, Fortran, sliced and reversed layouts alike); memcpy copes with
    // unaligned buffers.
    const char *base = static_cast<const char *>(arr.data());
    xt::svector<std::size_t, 4> idx(nd, 0);
    py::ssize_t pos = 0;
    for (bool more = true; more;) {
      poll.Step();
      T v;
      std::memcpy(&v, base + pos, sizeof(T));
      out.push_back(tessel::ConstantPoly<K, C>(v));
      more = false;
      for (std::size_t a = nd; a-- > 0;) {
        const py::ssize_t stride = arr.strides(static_cast<py::ssize_t>(a));
        pos += stride;
        if (++idx[a] < shape[a]) {
          more = true;
          break;
        }
        pos -= stride * static_cast<py::ssize_t>(shape[a]);
        idx[a] = 0;
      }
    }
  }
  return tessel::PolyArray<K, C>(std::move(shape), std::move(out));
}

// A Python int as a number for ConstantPoly: the nearest double for real
// coefficients, whatever its size (OverflowError beyond the double range);
// the exact value for integer coefficients, 32 bits (OverflowError naming it
// beyond).
template <class C>
auto PythonInt(py::handle item) {
  if constexpr (std::is_same_v<C, double>) {
    const double v = PyLong_AsDouble(item.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
  } else {
    return *IntegerValue(item);
  }
}

// The numpy element types read directly, in the order they are tested.
template <class K, class C>
bool TryNumpy(py::handle value, tessel::PolyArray<K, C> &out) {
  if (!py::isinstance<py::array>(value)) return false;
  bool done = false;
  auto attempt = [&]<class T>() {
    if (!done && py::isinstance<py::array_t<T, 0>>(value)) {
      out = NumpyToPolyArray<K, C, T>(value);
      done = true;
    }
  };
  attempt.template operator()<double>();
  attempt.template operator()<std::int64_t>();
  attempt.template operator()<float>();
  attempt.template operator()<std::uint64_t>();
  attempt.template operator()<bool>();
  attempt.template operator()<std::int8_t>();
  attempt.template operator()<std::int16_t>();
  attempt.template operator()<std::int32_t>();
  attempt.template operator()<std::uint8_t>();
  attempt.template operator()<std::uint16_t>();
  attempt.template operator()<std::uint32_t>();
  return done;
}

}  // namespace

template <class K, class C>
tessel::PolyArray<K, C> ToPolyArray(py::handle value) {
  if (py::isinstance<tessel::PolyArray<K, C>>(value)) return value.cast<const tessel::PolyArray<K, C> &>();
  tessel::PolyArray<K, C> out;
  if (TryNumpy<K, C>(value, out)) return out;
  auto nested = WalkNested<tessel::Poly<K, C>>(value, kCannotCast, [](py::handle item) {
    if (py::isinstance<tessel::Poly<K, C>>(item)) return item.cast<tessel::Poly<K, C>>();
    if (PyFloat_Check(item.ptr())) return tessel::ConstantPoly<K, C>(PyFloat_AsDouble(item.ptr()));
    if (PyLong_Check(item.ptr()) && !PyBool_Check(item.ptr())) return tessel::ConstantPoly<K, C>(PythonInt<C>(item));
    throw py::value_error(std::string(kCannotCast) + py::str(item).cast<std::string>());
  });
  return tessel::PolyArray<K, C>(std::move(nested.shape), std::move(nested.leaves));
}

bool IsIterable(py::handle item) {
  PyObject *it = PyObject_GetIter(item.ptr());
  if (it == nullptr) {
    PyErr_Clear();
    return false;
  }
  Py_DECREF(it);
  return true;
}

tessel::ArrayShape NestedShape(const std::vector<std::size_t> &counts, std::size_t leaves) {
  std::size_t product = 1;
  for (std::size_t e : counts) {
    if (e != 0 && product > tessel::kMaxArrayElements / e) return {leaves};
    product *= e;
  }
  if (product != leaves) return {leaves};
  return tessel::ArrayShape(counts.begin(), counts.end());
}

tessel::ArrayShape ArgsToShape(const py::tuple &items) {
  tessel::ArrayShape shape;
  shape.reserve(items.size());
  for (py::handle item : items) shape.push_back(CastItem<std::size_t>(item));
  return shape;
}

std::vector<int> ArgsToIntVector(const py::tuple &items) {
  std::vector<int> out;
  out.reserve(items.size());
  for (py::handle item : items) out.push_back(CastItem<int>(item));
  return out;
}

template tessel::PolyArray<tessel::Binary, double> ToPolyArray<tessel::Binary, double>(py::handle);
template tessel::PolyArray<tessel::Binary, int> ToPolyArray<tessel::Binary, int>(py::handle);
template tessel::PolyArray<tessel::Ising, double> ToPolyArray<tessel::Ising, double>(py::handle);
template tessel::PolyArray<tessel::Ising, int> ToPolyArray<tessel::Ising, int>(py::handle);

}  // namespace ostrel

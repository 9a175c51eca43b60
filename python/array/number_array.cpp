// Python values to arrays of numbers.
#include "python/array/number_array.hpp"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>

namespace ostrel {

namespace {

// Nesting deeper than this is refused instead of walked (the walk must not
// exhaust the native stack).
constexpr std::size_t kMaxNesting = 512;

template <class T>
constexpr const char *TypeWord() {
  return std::is_same_v<T, double> ? "double" : "int";
}

template <class T>
std::string CannotCast(py::handle item) {
  return std::string("Cannot cast an element of list to ") + TypeWord<T>() + ": " + py::str(item).cast<std::string>();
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

template <class T>
struct NumberWalk {
  std::vector<T> values;
  std::vector<std::size_t> shape;
  std::vector<PyObject *> open;  // the iterables being walked, outermost first

  void Walk(py::handle value, std::size_t depth) {
    if (depth >= kMaxNesting) throw py::value_error(CannotCast<T>(value));
    if (shape.size() <= depth) shape.resize(depth + 1, 0);
    shape[depth] = 0;
    open.push_back(value.ptr());
    for (py::handle item : py::iter(value)) {
      // A text string iterates to strings without end.
      if (PyUnicode_Check(item.ptr())) throw py::type_error(CannotCast<T>(item));
      if (IsIterable(item)) {
        for (PyObject *o : open)
          if (o == item.ptr()) throw py::value_error(CannotCast<T>(item));
        Walk(item, depth + 1);
      } else {
        py::detail::make_caster<T> caster;
        if (!caster.load(item, true)) throw std::invalid_argument(CannotCast<T>(item));
        values.push_back(py::detail::cast_op<T>(caster));
      }
      ++shape[depth];
    }
    open.pop_back();
  }
};

}  // namespace

template <class T>
tessel::NumberArray<T> CastToNumberArray(py::handle value) {
  tessel::NumberArray<T> out;
  if (TryNumpy<T>(value, out)) return out;
  if (PyUnicode_Check(value.ptr())) throw py::type_error(CannotCast<T>(value));

  NumberWalk<T> walk;
  walk.Walk(value, 0);
  const std::size_t n = walk.values.size();
  bool fits = true;
  std::size_t product = 1;
  for (std::size_t e : walk.shape) {
    if (e != 0 && product > tessel::kMaxArrayElements / e) {
      fits = false;
      break;
    }
    product *= e;
  }
  if (fits && product == n)
    out.shape.assign(walk.shape.begin(), walk.shape.end());
  else
    out.shape = {n};
  out.values = std::move(walk.values);
  return out;
}

template tessel::NumberArray<double> CastToNumberArray<double>(py::handle);
template tessel::NumberArray<int> CastToNumberArray<int>(py::handle);

}  // namespace ostrel

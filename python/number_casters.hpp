// How the module reads Python numbers into C++ numbers: the binding library's
// conversions of every integer and floating-point type, replaced once for
// every parameter, list or dict item, default and cast of those types.
//
// A whole number (a count, size, shape extent, index, axis, shift, offset,
// exponent, start, variable index ...) is an integer: a Python int (bool
// included), a NumPy integer or bool scalar, a 0-d integer or bool array or
// any other object with __index__, read through __index__ (a NumPy bool by
// its truth value, as its __index__ is deprecated) and taken when it fits
// the C++ type. Nothing else is taken, with or without implicit conversion:
// not a Python float, not a NumPy real of any precision, not a 0-d real
// array, not a complex number, not an object with only __int__. So no real
// is truncated to a whole number and no real reaches an integer overload,
// which leaves it to the real overload after it; where no overload takes it,
// or a body converts an item, a real is a TypeError (python/integer_arg.hpp).
//
// A real number is a Python float or a NumPy real of any precision (a 0-d
// real array included), as the double it converts to; with implicit
// conversion allowed, also anything else Python converts to a float through
// __float__ or __index__ (ints, bools). A complex number is no real number:
// Python's complex, NumPy's complex scalars and arrays of a complex type are
// refused, never read by their real part.
//
// These are specialisations of the library's class template, so a
// translation unit that converts numbers must see them before its first
// conversion, and every unit linked into one binary must see the same ones.
// The build reads this header first in every source of the module and in
// the sources of the native library that include the binding library (the
// clients' Python bridges); python/number_casters_declared.hpp, which the
// build reads first in every source linked with the native library, makes
// any other conversion of these types a compile error.
#pragma once

#include "python/number_casters_declared.hpp"
// Read first too, for the same reason: the names of object types in
// signatures.
#include "python/object_type_names.hpp"

#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include <pybind11/pybind11.h>

namespace ostrel {

namespace py = pybind11;

// Whether h is a NumPy bool scalar (numpy.bool_, numpy.bool from NumPy 2).
inline bool IsNumpyBool(PyObject *h) {
  const std::string_view name = Py_TYPE(h)->tp_name;
  return name == "numpy.bool_" || name == "numpy.bool";
}

// Whether h is an integer in the sense above (never a float).
inline bool IsInteger(PyObject *h) {
  return h != nullptr && !PyFloat_Check(h) && (PyLong_Check(h) || PyIndex_Check(h) || IsNumpyBool(h));
}

inline bool IsZeroDimBoolArray(PyObject *h);

// The integer h stands for, as a Python int (h itself, its __index__, or the
// truth value of a NumPy bool or a 0-d bool array): none when h is no
// integer or its __index__ refuses (a real or multi-element array, a
// polynomial with variables; that error is cleared).
inline std::optional<py::object> IntegerObject(py::handle h) {
  PyObject *v = h.ptr();
  if (!IsInteger(v)) return std::nullopt;
  if (PyLong_Check(v)) return py::reinterpret_borrow<py::object>(h);
  if (IsNumpyBool(v) || IsZeroDimBoolArray(v)) {
    const int truth = PyObject_IsTrue(v);
    if (truth < 0) throw py::error_already_set();
    return py::int_(truth);
  }
  PyObject *index = PyNumber_Index(v);
  if (index == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  return py::reinterpret_steal<py::object>(index);
}

// NumPy's abstract scalar types generic (every NumPy scalar), floating and
// complexfloating and its array type, once NumPy is imported (before that no
// NumPy object exists); looked up once, kept for the process.
struct NumpyTypes {
  PyTypeObject *generic = nullptr;
  PyTypeObject *floating = nullptr;
  PyTypeObject *complexfloating = nullptr;
  PyTypeObject *ndarray = nullptr;
};
inline const NumpyTypes *LoadedNumpyTypes() {
  static NumpyTypes types;
  if (types.ndarray != nullptr) return &types;
  PyObject *numpy = PyImport_GetModule(py::str("numpy").ptr());
  if (numpy == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  constexpr int kTypes = 4;
  PyTypeObject *found[kTypes] = {};
  const char *const names[kTypes] = {"generic", "floating", "complexfloating", "ndarray"};
  bool complete = true;
  for (int i = 0; i < kTypes; ++i) {
    PyObject *type = PyObject_GetAttrString(numpy, names[i]);
    if (type == nullptr || !PyType_Check(type)) {
      PyErr_Clear();
      Py_XDECREF(type);
      complete = false;
    } else {
      found[i] = reinterpret_cast<PyTypeObject *>(type);
    }
  }
  Py_DECREF(numpy);
  if (!complete) {
    for (PyTypeObject *type : found) Py_XDECREF(type);
    return nullptr;
  }
  types = NumpyTypes{found[0], found[1], found[2], found[3]};
  return &types;
}

// The number of axes and the element type's kind letter ('f' real, 'c'
// complex, 'i' integer ...) of a NumPy array; none for anything else.
struct NumpyArrayForm {
  long ndim;
  char kind;
};
inline std::optional<NumpyArrayForm> ArrayFormOf(PyObject *h) {
  const NumpyTypes *numpy = LoadedNumpyTypes();
  if (numpy == nullptr || !PyObject_TypeCheck(h, numpy->ndarray)) return std::nullopt;
  std::optional<NumpyArrayForm> form;
  PyObject *ndim = PyObject_GetAttrString(h, "ndim");
  PyObject *dtype = PyObject_GetAttrString(h, "dtype");
  PyObject *kind = dtype != nullptr ? PyObject_GetAttrString(dtype, "kind") : nullptr;
  if (ndim != nullptr && PyLong_Check(ndim) && kind != nullptr && PyUnicode_Check(kind) &&
      PyUnicode_GetLength(kind) == 1) {
    const long axes = PyLong_AsLong(ndim);
    if (!(axes == -1 && PyErr_Occurred()))
      form = NumpyArrayForm{axes, static_cast<char>(PyUnicode_ReadChar(kind, 0))};
  }
  Py_XDECREF(kind);
  Py_XDECREF(dtype);
  Py_XDECREF(ndim);
  PyErr_Clear();
  return form;
}

// What kind of number a NumPy scalar or 0-d array is: 'f' real, 'c' complex,
// 0 anything else (an integer, a bool, an array with axes, no NumPy object).
inline char NumpyNumberKind(PyObject *h) {
  const NumpyTypes *numpy = LoadedNumpyTypes();
  if (numpy == nullptr) return 0;
  if (PyObject_TypeCheck(h, numpy->floating)) return 'f';
  if (PyObject_TypeCheck(h, numpy->complexfloating)) return 'c';
  const std::optional<NumpyArrayForm> form = ArrayFormOf(h);
  if (form && form->ndim == 0 && (form->kind == 'f' || form->kind == 'c')) return form->kind;
  return 0;
}

// Whether h is a real or complex number that is no integer: a Python float
// or complex, a NumPy real or complex scalar, a 0-d real or complex array.
inline bool IsRealOrComplex(PyObject *h) {
  return PyFloat_Check(h) || PyComplex_Check(h) || NumpyNumberKind(h) != 0;
}

// Whether h is a NumPy array of a complex type (with any number of axes).
inline bool IsComplexArray(PyObject *h) {
  const std::optional<NumpyArrayForm> form = ArrayFormOf(h);
  return form && form->kind == 'c';
}

// Whether h is a 0-d NumPy array of bools, which stands for its NumPy bool
// (its __index__ refuses, as NumPy deprecated a bool's).
inline bool IsZeroDimBoolArray(PyObject *h) {
  const std::optional<NumpyArrayForm> form = ArrayFormOf(h);
  return form && form->ndim == 0 && form->kind == 'b';
}

// Whether h is a 0-d NumPy array, which has the sequence protocol but no
// length and no items: one number, not a sequence.
inline bool IsZeroDimArray(PyObject *h) {
  const std::optional<NumpyArrayForm> form = ArrayFormOf(h);
  return form && form->ndim == 0;
}

// The conversion of an integer type T: an integer by IntegerObject that T
// holds; anything else, or an integer outside T's range, is not taken (the
// overload search goes on; a cast raises the library's cast error).
template <class T>
struct IntegerCaster {
  PYBIND11_TYPE_CASTER(T, py::detail::const_name("int"));

  bool load(py::handle src, bool) {
    const std::optional<py::object> integer = IntegerObject(src);
    if (!integer) return false;
    PyObject *v = integer->ptr();
    if constexpr (std::is_signed_v<T>) {
      int overflow = 0;
      const long long x = PyLong_AsLongLongAndOverflow(v, &overflow);
      if (x == -1 && PyErr_Occurred()) return Refused();
      if (overflow != 0 || x < std::numeric_limits<T>::min() || x > std::numeric_limits<T>::max()) return false;
      value = static_cast<T>(x);
    } else {
      const unsigned long long x = PyLong_AsUnsignedLongLong(v);  // OverflowError when negative or too large
      if (x == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return Refused();
      if (x > std::numeric_limits<T>::max()) return false;
      value = static_cast<T>(x);
    }
    return true;
  }

  static py::handle cast(T src, py::return_value_policy, py::handle) {
    if constexpr (std::is_signed_v<T>)
      return PyLong_FromLongLong(static_cast<long long>(src));
    else
      return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(src));
  }

 private:
  static bool Refused() {
    PyErr_Clear();
    return false;
  }
};

// The conversion of a floating-point type T: a Python float and a NumPy real
// (a real scalar, a 0-d real array) always; with implicit conversion, what float() converts (its
// __float__ or __index__, tried once more through float() when the first
// reading fails and the object counts as a number), a complex number never.
// A NumPy real is taken without conversion as float64 is, so that it meets
// the float overload of a name before any overload that takes any object.
template <class T>
struct RealCaster {
  PYBIND11_TYPE_CASTER(T, py::detail::const_name("float"));

  bool load(py::handle src, bool convert) {
    PyObject *o = src.ptr();
    if (o == nullptr) return false;
    if (PyFloat_Check(o)) {
      value = static_cast<T>(PyFloat_AS_DOUBLE(o));
      return true;
    }
    if (PyComplex_Check(o)) return false;  // Python's complex and NumPy's complex128
    if (!PyLong_Check(o)) {
      const char kind = NumpyNumberKind(o);
      if (kind == 'c' || (kind != 'f' && (!convert || IsComplexArray(o)))) return false;
    } else if (!convert) {
      return false;
    }
    double x = PyFloat_AsDouble(o);
    if (x == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      if (!PyNumber_Check(o)) return false;
      const py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(o));
      if (!f) {
        PyErr_Clear();
        return false;
      }
      x = PyFloat_AS_DOUBLE(f.ptr());
    }
    value = static_cast<T>(x);
    return true;
  }

  static py::handle cast(T src, py::return_value_policy, py::handle) {
    return PyFloat_FromDouble(static_cast<double>(src));
  }
};

}  // namespace ostrel

namespace pybind11::detail {

template <>
class type_caster<signed char> : public ostrel::IntegerCaster<signed char> {};
template <>
class type_caster<unsigned char> : public ostrel::IntegerCaster<unsigned char> {};
template <>
class type_caster<short> : public ostrel::IntegerCaster<short> {};
template <>
class type_caster<unsigned short> : public ostrel::IntegerCaster<unsigned short> {};
template <>
class type_caster<int> : public ostrel::IntegerCaster<int> {};
template <>
class type_caster<unsigned int> : public ostrel::IntegerCaster<unsigned int> {};
template <>
class type_caster<long> : public ostrel::IntegerCaster<long> {};
template <>
class type_caster<unsigned long> : public ostrel::IntegerCaster<unsigned long> {};
template <>
class type_caster<long long> : public ostrel::IntegerCaster<long long> {};
template <>
class type_caster<unsigned long long> : public ostrel::IntegerCaster<unsigned long long> {};
template <>
class type_caster<float> : public ostrel::RealCaster<float> {};
template <>
class type_caster<double> : public ostrel::RealCaster<double> {};
template <>
class type_caster<long double> : public ostrel::RealCaster<long double> {};

}  // namespace pybind11::detail

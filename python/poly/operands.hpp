// Argument types of some operator overloads.
//
// `AnyOperand` takes every Python object except a str, a polynomial array, a
// NumPy array with axes and a list or tuple that cannot be a term because its
// coefficient (its last item) is itself a container, or because it contains
// itself. Such values are never terms (the items of a str are strs again,
// neither indices nor numbers), so an operator refuses them as Python's own
// numbers do: the operator returns NotImplemented and Python raises its
// TypeError (or, for == and !=, compares identities). A polynomial array is
// declined so that Python calls the array's reflected operator, which works
// element by element; a NumPy array with axes meets the polynomial's
// `NumpyArrayOperand` overloads instead, which work element by element too.
//
// `NumpyArrayOperand` takes a NumPy array (or an instance of a subclass) with
// at least one axis and nothing else: a 0-d array is the number it holds.
//
// The int operands of the integer classes are IntArgExcept<the other
// polynomial class> (python/integer_arg.hpp): exact within 32 bits, an
// OverflowError beyond, and never a constant polynomial of the other class,
// which offers __index__ but meets the class as that polynomial.
#pragma once

#include <optional>

#include <pybind11/pybind11.h>

#include "python/array_registry.hpp"
#include "python/integer_arg.hpp"

namespace ostrel::poly {

namespace py = pybind11;

struct AnyOperand {
  py::object obj;
};

struct NumpyArrayOperand {
  py::object obj;
};

inline bool IsNumpyArrayWithAxes(PyObject *o) {
  const std::optional<NumpyArrayForm> form = ArrayFormOf(o);
  return form && form->ndim >= 1;
}


}  // namespace ostrel::poly

namespace pybind11::detail {

template <>
struct type_caster<ostrel::poly::AnyOperand> {
  PYBIND11_TYPE_CASTER(ostrel::poly::AnyOperand, const_name("object"));

  static bool IsContainer(PyObject *o) {
    return PyList_Check(o) || PyTuple_Check(o) || PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o) ||
           PyDict_Check(o);
  }
  // A list or tuple that holds itself (directly or in its first item), or
  // whose coefficient item is a container.
  static bool NeverATerm(PyObject *o) {
    if (!PyList_Check(o) && !PyTuple_Check(o)) return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(o);
    if (n == 0) return false;
    PyObject **items = PySequence_Fast_ITEMS(o);
    if (IsContainer(items[n - 1])) return true;
    for (Py_ssize_t i = 0; i < n; ++i)
      if (items[i] == o) return true;
    PyObject *head = items[0];
    if (PyList_Check(head) || PyTuple_Check(head)) {
      PyObject **inner = PySequence_Fast_ITEMS(head);
      for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(head); ++i)
        if (inner[i] == o || inner[i] == head) return true;
    }
    return false;
  }

  bool load(handle src, bool /*convert*/) {
    if (!src || PyUnicode_Check(src.ptr()) || ostrel::IsPolyArrayInstance(src.ptr()) ||
        ostrel::poly::IsNumpyArrayWithAxes(src.ptr()) || NeverATerm(src.ptr()))
      return false;
    value.obj = reinterpret_borrow<object>(src);
    return true;
  }
  static handle cast(const ostrel::poly::AnyOperand &v, return_value_policy, handle) { return v.obj.inc_ref(); }
};

template <>
struct type_caster<ostrel::poly::NumpyArrayOperand> {
  PYBIND11_TYPE_CASTER(ostrel::poly::NumpyArrayOperand, const_name("numpy.ndarray"));

  bool load(handle src, bool /*convert*/) {
    if (!src || !ostrel::poly::IsNumpyArrayWithAxes(src.ptr())) return false;
    value.obj = reinterpret_borrow<object>(src);
    return true;
  }
  static handle cast(const ostrel::poly::NumpyArrayOperand &v, return_value_policy, handle) {
    return v.obj.inc_ref();
  }
};

}  // namespace pybind11::detail

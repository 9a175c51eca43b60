// Argument types of some operator overloads.
//
// `AnyOperand` takes every Python object except a str, a polynomial array and
// a list or tuple that cannot be a term because its coefficient (its last
// item) is itself a container, or because it contains itself. Such values
// are never terms (the items of a str are strs again, neither indices nor
// numbers), so an operator refuses them as Python's own numbers do: the
// operator returns NotImplemented and Python raises its TypeError (or, for ==
// and !=, compares identities). An array is declined so that Python calls the
// array's reflected operator, which works element by element.
//
// The int operands of the integer classes are IntArgExcept<the other
// polynomial class> (python/integer_arg.hpp): exact within 32 bits, an
// OverflowError beyond, and never a constant polynomial of the other class,
// which offers __index__ but meets the class as that polynomial.
#pragma once

#include <pybind11/pybind11.h>

#include "python/array_registry.hpp"
#include "python/integer_arg.hpp"

namespace ostrel::poly {

namespace py = pybind11;

struct AnyOperand {
  py::object obj;
};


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
    if (!src || PyUnicode_Check(src.ptr()) || ostrel::IsPolyArrayInstance(src.ptr()) || NeverATerm(src.ptr()))
      return false;
    value.obj = reinterpret_borrow<object>(src);
    return true;
  }
  static handle cast(const ostrel::poly::AnyOperand &v, return_value_policy, handle) { return v.obj.inc_ref(); }
};

}  // namespace pybind11::detail

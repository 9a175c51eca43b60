// The Python classes of the polynomial arrays and their views.
//
// Scalar operators with a catch-all operand (the polynomial classes') decline
// an array operand, so that Python hands the operation to the array's
// reflected operator and the result is element-wise instead of the array being
// misread as one (indices, coefficient) term.
//
// Conversions that meet an array or view of any kind read it through its
// class's reader: its extents and its elements, never its rows one Python
// iteration step at a time (an array of 2**40 empty rows converts at once).
#pragma once

#include <Python.h>

#include <cstddef>
#include <functional>
#include <vector>

#include <pybind11/pybind11.h>

namespace ostrel {

struct ArrayReader {
  // The extents of an object of the class.
  std::vector<std::size_t> (*shape)(pybind11::handle obj);
  // Hands each element, in row-major order, to `each` as a new polynomial
  // object holding a copy of it.
  void (*elements)(pybind11::handle obj, const std::function<void(pybind11::handle)> &each);
};

void RegisterArrayType(PyObject *type, ArrayReader reader);
bool IsPolyArrayInstance(PyObject *obj);
// The reader of obj's class, or nullptr when obj is no array or view.
const ArrayReader *ArrayReaderOf(PyObject *obj);

}  // namespace ostrel

// The Python classes of the polynomial arrays and their views.
//
// Scalar operators with a catch-all operand (the polynomial classes') decline
// an array operand, so that Python hands the operation to the array's
// reflected operator and the result is element-wise instead of the array being
// misread as one (indices, coefficient) term.
#pragma once

#include <Python.h>

namespace ostrel {

void RegisterArrayType(PyObject *type);
bool IsPolyArrayInstance(PyObject *obj);

}  // namespace ostrel

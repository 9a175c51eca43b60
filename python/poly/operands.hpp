// Argument types of the catch-all operator overloads.
//
// `AnyOperand` takes every Python object except a str. A str is never a term
// (its items are strs again, neither indices nor numbers), so an operator
// refuses it as Python's own numbers do: the operator returns NotImplemented
// and Python raises its TypeError (or, for == and !=, compares identities).
#pragma once

#include <pybind11/pybind11.h>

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

  bool load(handle src, bool /*convert*/) {
    if (!src || PyUnicode_Check(src.ptr())) return false;
    value.obj = reinterpret_borrow<object>(src);
    return true;
  }
  static handle cast(const ostrel::poly::AnyOperand &v, return_value_policy, handle) { return v.obj.inc_ref(); }
};

}  // namespace pybind11::detail

// The names signatures give two of the binding library's Python object types
// that it would name by their C++ class: py::handle (which the library's own
// enum methods `name`, `__str__`, `__doc__` and `__members__` take) is
// `object`, what Python passes there; py::sequence is `Sequence`, as the
// library names py::iterable `Iterable`.
//
// Explicit specialisations of the library's name template, so every
// translation unit must see them before the library's headers and every unit
// linked into one binary must see the same ones: python/number_casters.hpp,
// which the build reads first in each source that includes the library,
// includes this header before them.
#pragma once

#include <pybind11/detail/common.h>
#include <pybind11/detail/descr.h>

PYBIND11_NAMESPACE_BEGIN(PYBIND11_NAMESPACE)

class handle;
class sequence;

PYBIND11_NAMESPACE_BEGIN(detail)

template <typename T>
struct handle_type_name;

template <>
struct handle_type_name<handle> {
  static constexpr auto name = const_name("object");
};
template <>
struct handle_type_name<sequence> {
  static constexpr auto name = const_name("Sequence");
};

PYBIND11_NAMESPACE_END(detail)
PYBIND11_NAMESPACE_END(PYBIND11_NAMESPACE)

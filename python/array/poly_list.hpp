// The argument of the list forms of sum_poly, pair_sum, product, union,
// intersection and symmetric_difference: a Python sequence of polynomials of
// one kind, shown as List[<Kind>Poly].
//
// A polynomial array or view is never taken as such a list. The list forms of
// every kind stand before the array forms of the later kinds, so an array of
// a later kind would otherwise be read element by element by an earlier
// kind's list form (which fails, or raises from the iteration of a deepest
// view of two or more axes) before its own form is tried.
#pragma once

#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/array_registry.hpp"

namespace ostrel {

template <class Value>
struct PolyList {
  std::vector<Value> items;
};

}  // namespace ostrel

namespace pybind11::detail {

template <class Value>
struct type_caster<ostrel::PolyList<Value>> {
  using List = list_caster<std::vector<Value>, Value>;
  PYBIND11_TYPE_CASTER(ostrel::PolyList<Value>, List::name);

  bool load(handle src, bool convert) {
    if (!src || ostrel::IsPolyArrayInstance(src.ptr())) return false;
    List list;
    if (!list.load(src, convert)) return false;
    value.items = std::move(static_cast<std::vector<Value> &>(list));
    return true;
  }
};

}  // namespace pybind11::detail

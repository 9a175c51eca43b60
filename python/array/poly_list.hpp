// The argument of the list forms of sum_poly, pair_sum, product, union,
// intersection and symmetric_difference: a Python sequence of polynomials of
// one kind, shown as List[<Kind>Poly].
//
// A list that mixes the real and the integer class of one variable kind is a
// list of the real class (the integer polynomials converted exactly), as
// every operation that mixes the two has real coefficients; a list of the
// integer class alone stays with the integer form.
//
// A polynomial array or view is never taken as such a list. The list forms of
// every kind stand before the array forms of the later kinds, so an array of
// a later kind would otherwise be read element by element by an earlier
// kind's list form (which fails, or raises from the iteration of a deepest
// view of two or more axes) before its own form is tried.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/poly_mixed.hpp"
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
    if (list.load(src, convert)) {
      value.items = std::move(static_cast<std::vector<Value> &>(list));
      return true;
    }
    if constexpr (std::is_same_v<typename Value::Coef, double>) return LoadMixed(src);
    return false;
  }

 private:
  // A sequence of polynomials of both coefficient types of Value's kind, at
  // least one of them real.
  bool LoadMixed(handle src) {
    using IntValue = tessel::Poly<typename Value::Kind, int>;
    if (!isinstance<sequence>(src) || isinstance<str>(src) || isinstance<bytes>(src)) return false;
    auto seq = reinterpret_borrow<sequence>(src);
    std::vector<Value> items;
    items.reserve(seq.size());
    bool real = false;
    for (handle item : seq) {
      if (isinstance<Value>(item)) {
        items.push_back(item.cast<const Value &>());
        real = true;
      } else if (isinstance<IntValue>(item)) {
        items.push_back(tessel::AsCoef<double>(item.cast<const IntValue &>()));
      } else {
        return false;
      }
    }
    if (!real) return false;
    value.items = std::move(items);
    return true;
  }
};

}  // namespace pybind11::detail

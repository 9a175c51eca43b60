// The native types behind the Python array classes of one kind.
//
// Depth 0 is the array (`PolyArray`), depths 1 to 3 are views nested that
// deep. Every view depth has the same native layout; the distinct types only
// give each depth its own Python class.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/array/poly_array.hpp"
#include "python/kinds.hpp"

namespace ostrel {

namespace py = pybind11;

// The deepest view class; nothing returns a view nested deeper.
inline constexpr int kMaxViewNestDepth = 3;

template <class K, class C, int Depth>
struct NestedView : tessel::PolyArrayView<K, C> {
  static_assert(Depth >= 1 && Depth <= kMaxViewNestDepth);
  explicit NestedView(tessel::PolyArrayView<K, C> v) : tessel::PolyArrayView<K, C>(std::move(v)) {}
};

template <class K, class C, int Depth>
using ArrayClass = std::conditional_t<Depth == 0, tessel::PolyArray<K, C>, NestedView<K, C, Depth>>;

// The strided view of an array or view object.
template <class K, class C>
tessel::PolyArrayView<K, C> ViewOf(const tessel::PolyArray<K, C> &a) {
  return a.AsView();
}
template <class K, class C>
const tessel::PolyArrayView<K, C> &ViewOf(const tessel::PolyArrayView<K, C> &v) {
  return v;
}

// The receiver of a method: its Python object and the native value behind
// it. It loads exactly as the class's own argument does (an instance of T;
// None, which the binding library offers as an object without a value, is
// declined), so overload resolution is unchanged, and it stands for the value
// wherever a T& is taken. Returned, it is the very Python object the method
// was called on (its signature shows T's class): what an in-place operator
// hands back.
template <class T>
struct SelfObject {
  py::object object;
  T *value = nullptr;

  operator T &() const { return *value; }
};

// An object whose lifetime holds a storage alive: element references handed
// to Python keep it as a patient, so they never outlive their element.
inline py::object StorageKeeper(std::shared_ptr<void> storage) {
  auto held = std::make_unique<std::shared_ptr<void>>(std::move(storage));
  py::capsule keeper(held.get(), [](void *p) { delete static_cast<std::shared_ptr<void> *>(p); });
  held.release();
  return keeper;
}

// A Python object that refers to `element` in place and keeps both `owner`
// and the storage the element lives in alive.
template <class Value, class Storage>
py::object ElementReference(Value &element, const std::shared_ptr<Storage> &storage, py::handle owner) {
  py::object obj = py::cast(&element, py::return_value_policy::reference);
  if (!obj) throw py::error_already_set();
  py::detail::keep_alive_impl(obj, owner);
  py::detail::keep_alive_impl(obj, StorageKeeper(storage));
  return obj;
}

}  // namespace ostrel

namespace pybind11::detail {

template <class T>
struct type_caster<ostrel::SelfObject<T>> {
  PYBIND11_TYPE_CASTER(ostrel::SelfObject<T>, make_caster<T>::name);
  bool load(handle src, bool convert) {
    make_caster<T> native;
    if (!native.load(src, convert)) return false;
    T *p = static_cast<T *>(native.value);
    if (p == nullptr) return false;
    value.object = reinterpret_borrow<object>(src);
    value.value = p;
    return true;
  }
  static handle cast(const ostrel::SelfObject<T> &self, return_value_policy, handle) {
    return self.object.inc_ref();
  }
};

}  // namespace pybind11::detail

// Python results that refer into a model: lists of term references, and the
// (reference, satisfied) pairs of a constraint check. Each reference shares
// its term's slot, so it never dangles; each also keeps the model object it
// came from alive, as the matrix views of a model do.
#pragma once

#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

namespace ostrel::model_binding {

template <class Ref>
struct TermRefs {
  std::vector<Ref> refs;
};

template <class Ref>
struct TermChecks {
  std::vector<std::pair<Ref, bool>> items;
};

}  // namespace ostrel::model_binding

namespace pybind11::detail {

template <class Ref>
struct KeptRef {
  // A new reference object that keeps `owner` (the model) alive.
  static object Make(Ref &&ref, handle owner) {
    object o = reinterpret_steal<object>(make_caster<Ref>::cast(std::move(ref), return_value_policy::move, handle()));
    if (!o) throw error_already_set();
    if (owner) keep_alive_impl(o, owner);
    return o;
  }
};

template <class Ref>
struct type_caster<ostrel::model_binding::TermRefs<Ref>> {
  using Value = ostrel::model_binding::TermRefs<Ref>;
  PYBIND11_TYPE_CASTER(Value, const_name("List[") + make_caster<Ref>::name + const_name("]"));

  bool load(handle, bool) { return false; }

  static handle cast(Value src, return_value_policy, handle parent) {
    list out(src.refs.size());
    for (std::size_t i = 0; i < src.refs.size(); ++i)
      PyList_SET_ITEM(out.ptr(), static_cast<ssize_t>(i), KeptRef<Ref>::Make(std::move(src.refs[i]), parent).release().ptr());
    return out.release();
  }
};

template <class Ref>
struct type_caster<ostrel::model_binding::TermChecks<Ref>> {
  using Value = ostrel::model_binding::TermChecks<Ref>;
  PYBIND11_TYPE_CASTER(Value, const_name("List[Tuple[") + make_caster<Ref>::name + const_name(", bool]]"));

  bool load(handle, bool) { return false; }

  static handle cast(Value src, return_value_policy, handle parent) {
    list out(src.items.size());
    for (std::size_t i = 0; i < src.items.size(); ++i) {
      tuple pair(2);
      PyTuple_SET_ITEM(pair.ptr(), 0, KeptRef<Ref>::Make(std::move(src.items[i].first), parent).release().ptr());
      PyTuple_SET_ITEM(pair.ptr(), 1, bool_(src.items[i].second).release().ptr());
      PyList_SET_ITEM(out.ptr(), static_cast<ssize_t>(i), pair.release().ptr());
    }
    return out.release();
  }
};

}  // namespace pybind11::detail

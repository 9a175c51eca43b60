// Ctrl-C in the conversions that build many Python objects (the lists and
// dicts handed back for arrays, polynomials and results).
//
// Such a loop runs with the interpreter lock held and never returns to the
// interpreter, so it asks the interrupt hook itself, every kObjectPoll
// objects: an object costs a few hundred nanoseconds, so a pending Ctrl-C is
// seen within a millisecond or so. When it comes, the KeyboardInterrupt
// unwinds through the owning handles of what was built (the unfinished list
// or dict first), which frees all of it.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/interrupt.hpp"

namespace ostrel {

namespace py = pybind11;

inline constexpr std::size_t kObjectPoll = 1024;

class ObjectPoll : public tessel::utility::InterruptPoll {
 public:
  ObjectPoll() : InterruptPoll(kObjectPoll) {}
};

// A new list of `count` items, item i being make(i) (a py::object); `poll`
// counts the items, and may be shared by the lists nested in one another.
template <class Make>
py::list ListOf(std::size_t count, Make &&make, ObjectPoll &poll) {
  py::list out(static_cast<py::ssize_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    poll.Step();
    py::object item = make(i);
    PyList_SET_ITEM(out.ptr(), static_cast<py::ssize_t>(i), item.release().ptr());
  }
  return out;
}
template <class Make>
py::list ListOf(std::size_t count, Make &&make) {
  ObjectPoll poll;
  return ListOf(count, std::forward<Make>(make), poll);
}

// A new list holding a copy of every value, as pybind11 would convert it.
template <class T>
py::list PythonCopy(const std::vector<T> &values) {
  return ListOf(values.size(), [&](std::size_t i) { return py::cast(values[i]); });
}

// A new dict holding a copy of every entry, in the map's order.
template <class K, class V>
py::dict PythonCopy(const std::unordered_map<K, V> &map) {
  py::dict out;
  ObjectPoll poll;
  for (const auto &[k, v] : map) {
    poll.Step();
    const py::object key = py::cast(k), value = py::cast(v);
    if (PyDict_SetItem(out.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
  }
  return out;
}

}  // namespace ostrel

// Values handed to Python as copies.
//
// pybind11 looks up the Python object already registered for a C++ address
// before it applies any return value policy, so casting a stored value that
// some live object refers to in place (an element left by iteration or by
// `data`, a solution taken by reference) returns that very object, and
// changing it changes the store. Which one a caller got would depend on what
// else happens to be alive. A cast of a temporary copy never meets a
// registered object: the result is always a new object of its own.
#pragma once

#include <utility>

#include <pybind11/pybind11.h>

namespace ostrel {

namespace py = pybind11;

template <class T>
py::object FreshCopy(const T &value) {
  T copy(value);
  py::object obj = py::cast(std::move(copy));
  if (!obj) throw py::error_already_set();
  return obj;
}

}  // namespace ostrel

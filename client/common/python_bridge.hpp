// Helpers of the bridges that call Python packages on the calling thread.
//
// Every bridge entry takes the interpreter lock itself (gil_scoped_acquire),
// so that a C++ host (through the embedded interpreter, which leaves the lock
// free) works like a Python caller, who holds it already.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>

#include "client/common/python_handle.hpp"

namespace tessel::client {

// A handle that owns one reference to `object`.
inline PythonHandle MakePythonHandle(pybind11::object object) {
  return PythonHandle(new pybind11::object(std::move(object)), [](pybind11::object *p) {
    if (Py_IsInitialized()) {
      pybind11::gil_scoped_acquire gil;
      delete p;
    } else {
      // The interpreter is gone (process exit): nothing left to release.
      p->release();
      delete p;
    }
  });
}

// A text as a Python str (decoded from UTF-8), None when absent.
inline pybind11::object OptionalStr(const std::optional<std::string> &text) {
  return text ? pybind11::object(pybind11::str(*text)) : pybind11::object(pybind11::none());
}

}  // namespace tessel::client

// Helpers of the bridges that call Python packages on the calling thread.
//
// Every bridge entry takes the interpreter lock itself (gil_scoped_acquire),
// so that a C++ host (through the embedded interpreter, which leaves the lock
// free) works like a Python caller, who holds it already.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <pybind11/pybind11.h>

#include "client/common/answer_values.hpp"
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

// How a fault message shows a Python value: "the <type> <repr>", the repr
// cut after 64 bytes.
inline std::string ShownPythonValue(const pybind11::handle &value) {
  std::string text = pybind11::repr(value).cast<std::string>();
  if (text.size() > 64) text = text.substr(0, 64) + "...";
  return std::string("the ") + Py_TYPE(value.ptr())->tp_name + " " + text;
}

// The value of variable `variable` of solution `solution` that a Python
// package (`who`) returned: an integer of 32 bits, Python's own or a NumPy
// integer. A boolean (Python's or NumPy's), a float, a text or anything else
// is refused with std::runtime_error naming the solution and the variable,
// never read as a number.
inline int IntegerValueFromPython(const pybind11::handle &value, const char *who, std::size_t variable,
                                  std::size_t solution) {
  const std::string_view type = Py_TYPE(value.ptr())->tp_name;
  const bool boolean = PyBool_Check(value.ptr()) || type == "numpy.bool_" || type == "numpy.bool";
  const char *expected = "an integer";
  if (!boolean && PyIndex_Check(value.ptr())) {
    const auto index = pybind11::reinterpret_steal<pybind11::object>(PyNumber_Index(value.ptr()));
    if (!index) throw pybind11::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow == 0 && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int>(v);
    expected = "an integer of 32 bits";
  }
  throw std::runtime_error(ValueTypeFaultText(who, ShownPythonValue(value), variable, expected, solution));
}

}  // namespace tessel::client

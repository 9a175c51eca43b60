// Ctrl-C in the module: the exception class a native KeyboardInterrupt
// becomes, and the hook through which long native computations notice a
// pending SIGINT.
//
// The class derives from both RuntimeError and KeyboardInterrupt, so code
// written with `except KeyboardInterrupt` stops on it and code written with
// `except RuntimeError` keeps catching it. It is not named KeyboardInterrupt,
// so that `from ostrel import *` cannot shadow the built-in one.
#include <exception>

#include <pybind11/pybind11.h>

#include "core/interrupt.hpp"
#include "python/declare.hpp"

namespace ostrel {

namespace {

PyObject *interrupt_class = nullptr;  // owned by the module for the process's life

// A pending SIGINT, for the thread that holds the interpreter lock: Python's
// own handler has run and raised KeyboardInterrupt, which is taken back here
// so that the native code can unwind and raise it again at the module's
// boundary. Another Python signal handler's error passes on as it is.
bool PendingInterrupt() {
  if (!PyGILState_Check()) return false;
  if (PyErr_CheckSignals() == 0) return false;
  if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
    PyErr_Clear();
    return true;
  }
  throw py::error_already_set();
}

}  // namespace

void DeclareInterrupt(py::module_ &m) {
  py::tuple bases = py::make_tuple(py::reinterpret_borrow<py::object>(PyExc_RuntimeError),
                                   py::reinterpret_borrow<py::object>(PyExc_KeyboardInterrupt));
  interrupt_class = PyErr_NewExceptionWithDoc(
      "ostrel.KeyboardInterruptError",
      "Raised when Ctrl-C ends a wait or a computation: both a RuntimeError and a KeyboardInterrupt.", bases.ptr(),
      nullptr);
  if (interrupt_class == nullptr) throw py::error_already_set();
  m.attr("KeyboardInterruptError") = py::reinterpret_borrow<py::object>(interrupt_class);

  py::register_local_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const tessel::utility::KeyboardInterrupt &e) {
      PyErr_SetString(interrupt_class, e.what());
    }
  });
  tessel::utility::SetInterruptHook(&PendingInterrupt);
}

}  // namespace ostrel

// Ctrl-C in the module: the exception class a native KeyboardInterrupt
// becomes, the hook through which long native computations notice a
// pending SIGINT, and the rule for when a wait on a service may take SIGINT
// over.
//
// The class derives from both RuntimeError and KeyboardInterrupt, so code
// written with `except KeyboardInterrupt` stops on it and code written with
// `except RuntimeError` keeps catching it. It is not named KeyboardInterrupt,
// so that `from ostrel import *` cannot shadow the built-in one.
#include <pybind11/pybind11.h>

#include <csignal>
#include <exception>

#include "client/common/polling.hpp"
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

// Whether the interpreter's own SIGINT handler is in place (the program has
// not chosen one of its own, nor SIG_IGN or SIG_DFL): only then may a wait
// take SIGINT over. Where the program has chosen, the wait leaves its choice
// alone; PendingInterrupt runs a handler of its own at every step of the
// wait, and an error that handler raises ends the wait.
bool InterpreterHandlerInPlace() {
  if (!PyGILState_Check()) return false;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  bool own = false;
  if (PyObject *signal = PyImport_ImportModule("signal")) {
    PyObject *current = PyObject_CallMethod(signal, "getsignal", "i", SIGINT);
    PyObject *default_handler = PyObject_GetAttrString(signal, "default_int_handler");
    own = current != nullptr && current == default_handler;
    Py_XDECREF(current);
    Py_XDECREF(default_handler);
    Py_DECREF(signal);
  }
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
  return own;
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
  tessel::utility::SetSigintPolicy(&InterpreterHandlerInPlace);
}

}  // namespace ostrel

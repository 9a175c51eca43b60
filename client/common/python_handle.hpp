// A shared reference to a Python object, for the clients that drive Python
// packages (the D-Wave Ocean and QAOA runner bridges).
//
// Copies of a client share the handle without touching the interpreter; the
// last holder releases the Python reference under the interpreter lock (taken
// for the release, so any thread may drop the last copy). The type needs no
// Python header: only the bridges that make handles (python_bridge.hpp) see
// the object inside.
#pragma once

#include <memory>

namespace pybind11 {
class object;
}

namespace tessel::client {

using PythonHandle = std::shared_ptr<pybind11::object>;

}  // namespace tessel::client

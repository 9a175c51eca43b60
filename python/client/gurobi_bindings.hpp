// Internal helpers of the registration of the Gurobi client.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "python/client/client_common.hpp"
#include "python/docstring.hpp"

namespace ostrel::gurobi {

namespace py = pybind11;

// One docstring table per Python class of the client.
struct ClientDocstrings : ostrel::ClientDocstrings {
  DocstringRegistry status;
};

ClientDocstrings MakeClientDocstrings();

// The result class, `ClientSolution` (when no client has declared it), the
// timing and the status classes, named from `name`.
void DeclareResultClasses(Registration &registration, py::module_ &module, const std::string &name,
                          ClientDocstrings &docs);

}  // namespace ostrel::gurobi

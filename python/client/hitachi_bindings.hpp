// Internal helpers of the registration of the Hitachi CMOS annealing client.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "python/client/client_common.hpp"
#include "python/docstring.hpp"

namespace ostrel::hitachi {

namespace py = pybind11;

// One docstring table per Python class of the client family.
struct ClientDocstrings : ostrel::ClientDocstrings {
  DocstringRegistry outputs;
};

ClientDocstrings MakeClientDocstrings();

// The result class, `ClientSolution` (unless declared already) and the
// timing class, named from `name`.
void DeclareResultClasses(Registration &registration, py::module_ &module, const std::string &name,
                          ClientDocstrings &docs);

}  // namespace ostrel::hitachi

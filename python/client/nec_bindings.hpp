// Internal helpers of the registration of the NEC vector annealing client.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "python/client/client_common.hpp"
#include "python/docstring.hpp"

namespace ostrel::nec {

namespace py = pybind11;

// One docstring table per Python class of the client family.
struct ClientDocstrings : ostrel::ClientDocstrings {
  DocstringRegistry solution_info;
};

ClientDocstrings MakeClientDocstrings();

// The solution-information class, the result class, `ClientSolution` (unless
// declared already) and the timing class, named from `name`.
void DeclareResultClasses(Registration &registration, py::module_ &module, const std::string &name,
                          ClientDocstrings &docs);

}  // namespace ostrel::nec

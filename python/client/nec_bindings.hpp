// Internal helpers of the registration of the NEC vector annealing client.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "python/docstring.hpp"

namespace ostrel::nec {

namespace py = pybind11;

// One docstring table per Python class of the client family, in the order
// they are filled.
struct ClientDocstrings {
  DocstringRegistry parameters;
  DocstringRegistry client;
  DocstringRegistry solution_info;
  DocstringRegistry result;
  DocstringRegistry solution;
  DocstringRegistry timing;
};

ClientDocstrings MakeClientDocstrings();

// The solution-information class, the result class, `ClientSolution` (unless
// declared already) and the timing class, named from `name`.
void DeclareResultClasses(py::module_ &module, const std::string &name, ClientDocstrings &docs);

}  // namespace ostrel::nec

// Internal helpers of the registration of the maker's engine client.
#pragma once

#include <pybind11/pybind11.h>

#include "python/client/client_common.hpp"
#include "python/docstring.hpp"

namespace ostrel::quorvel {

namespace py = pybind11;

// One docstring table per Python class of the client.
struct ClientDocstrings : ostrel::ClientDocstrings {
  DocstringRegistry outputs;
  DocstringRegistry execution_parameters;
};

ClientDocstrings MakeClientDocstrings();

// The result, timing and execution-parameter classes, named from `name`.
void DeclareResultClasses(Registration &registration, py::module_ &module, const std::string &name,
                          ClientDocstrings &docs);

}  // namespace ostrel::quorvel

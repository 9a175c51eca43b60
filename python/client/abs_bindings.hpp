// Internal helpers of the registration of the ABS QUBO solver client.
#pragma once

#include <pybind11/pybind11.h>

#include "python/client/client_common.hpp"

namespace ostrel::abs_client {

ClientDocstrings MakeClientDocstrings();

}  // namespace ostrel::abs_client

// Internal helpers of the registrations of the QAOA clients.
#pragma once

#include "python/client/client_common.hpp"

namespace ostrel::qaoa {

ClientDocstrings MakeQiskitDocstrings();
ClientDocstrings MakeQulacsDocstrings();

}  // namespace ostrel::qaoa

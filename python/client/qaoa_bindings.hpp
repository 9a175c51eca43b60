// Internal helpers of the registrations of the QAOA clients.
#pragma once

#include "python/docstring.hpp"

namespace ostrel::qaoa {

// One docstring table per Python class of a client.
struct ClientDocstrings {
  DocstringRegistry parameters;
  DocstringRegistry client;
  DocstringRegistry result;
  DocstringRegistry solution;
  DocstringRegistry timing;
};

ClientDocstrings MakeQiskitDocstrings();
ClientDocstrings MakeQulacsDocstrings();

}  // namespace ostrel::qaoa

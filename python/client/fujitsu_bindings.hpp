// Registration of the Fujitsu Digital Annealer v1/v2 clients: one binding
// template per concept (parameters class from the record's field table,
// client class, result and timing classes), instantiated per variant.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "client/fujitsu/da_client.hpp"
#include "client/fujitsu/fujitsu_client.hpp"
#include "python/docstring.hpp"
#include "python/registration.hpp"

namespace ostrel::fujitsu {

namespace py = pybind11;
namespace fj = tessel::client::fujitsu;

// One docstring table per Python class of a variant's client.
struct ClientDocstrings {
  DocstringRegistry client;
  DocstringRegistry result;
  DocstringRegistry solution;
  DocstringRegistry detailed_timing;
  DocstringRegistry timing;
};

// The texts of a variant's client, result, solution and timing classes, by
// the variant's display name ("FujitsuDAPTSolver", "FujitsuDASolver expert
// mode", ...); a name outside the eight leaves the class references empty.
ClientDocstrings MakeClientDocstrings(const std::string &display_name);

// The texts of a parameters class.
template <class P>
DocstringRegistry MakeParameterDocstrings();
template <>
DocstringRegistry MakeParameterDocstrings<fj::DAPTSolverClientParameters>();
template <>
DocstringRegistry MakeParameterDocstrings<fj::DA2PTSolverClientParameters>();
template <>
DocstringRegistry MakeParameterDocstrings<fj::DASolverExpertClientParameters>();
template <>
DocstringRegistry MakeParameterDocstrings<fj::DA2SolverExpertClientParameters>();
template <>
DocstringRegistry MakeParameterDocstrings<fj::DAMixedModeSolverClientParameters>();
template <>
DocstringRegistry MakeParameterDocstrings<fj::DA2MixedModeSolverClientParameters>();
template <>
DocstringRegistry MakeParameterDocstrings<fj::DASolverClientParameters>();
template <>
DocstringRegistry MakeParameterDocstrings<fj::DA2SolverClientParameters>();
template <>
DocstringRegistry MakeParameterDocstrings<tessel::client::DA3SolverClientParameters>();
template <>
DocstringRegistry MakeParameterDocstrings<tessel::client::DA4SolverClientParameters>();

// The docstring tables of a v3/v4 client's classes ("DA3" or "DA4").
struct DAClientDocstrings {
  DocstringRegistry client;
  DocstringRegistry result;
  DocstringRegistry solution;
  DocstringRegistry timing;
  DocstringRegistry progress;
};
DAClientDocstrings MakeDAClientDocstrings(const std::string &generation);

// Declares a variant: its parameters, client, result, detailed-timing and
// timing classes, in this order, their members in the registration's second
// pass (instantiated in declare_fujitsu_*.cpp).
template <class Client>
void DeclareFujitsuVariant(Registration &registration, py::module_ &module, const std::string &name,
                           const std::string &display_name);

}  // namespace ostrel::fujitsu

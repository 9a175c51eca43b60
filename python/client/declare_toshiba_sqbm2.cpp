// Registration of the Toshiba SQBM+ client: its parameter class and
// `ToshibaSQBM2Client` itself; the result classes are in
// declare_toshiba_sqbm2_result.cpp.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/toshiba/sqbm2_client.hpp"
#include "python/client/client_common.hpp"
#include "python/client/toshiba_bindings.hpp"
#include "python/declare.hpp"

namespace ostrel {

namespace {

using Client = tessel::client::ToshibaSqbm2Client;
using Parameters = Client::Parameters;

// Registers the SQBM+ client with Python: first the docstrings and name tables, then the parameter
// class, the client class and the result classes. The class objects are made directly, and their
// members are added in lambdas passed to Define that look their texts up in the shared docstring
// table. That table is handed to the registration to keep, since a local one would be gone once
// the declaring function returns.
void DeclareParameters(Registration &registration, py::module_ &module, const std::string &name,
                       toshiba::Sqbm2Docstrings &docs) {
  auto &pd = docs.parameters;
  py::class_<Parameters> cls(module, (name + "Parameters").c_str(), pd.Lookup("__class__"));
  registration.Define(cls, [&pd](auto &cls) {
    DefProperty(cls, "steps", &Parameters::steps, pd.Lookup("steps"));
    DefProperty(cls, "loops", &Parameters::loops, pd.Lookup("loops"));
    DefProperty(cls, "timeout", &Parameters::timeout, pd.Lookup("timeout"));
    DefProperty(cls, "maxwait", &Parameters::maxwait, pd.Lookup("maxwait"));
    DefProperty(cls, "target", &Parameters::target, pd.Lookup("target"));
    DefProperty(cls, "C", &Parameters::C, pd.Lookup("C"));
    DefProperty(cls, "dt", &Parameters::dt, pd.Lookup("dt"));
    DefProperty(cls, "maxout", &Parameters::maxout, pd.Lookup("maxout"));
    DefProperty(cls, "algo", &Parameters::algo, pd.Lookup("algo"));
    DefProperty(cls, "algos", &Parameters::algos, pd.Lookup("algos"));
  });
}

void DeclareClient(Registration &registration, py::module_ &module, const std::string &name,
                   toshiba::Sqbm2Docstrings &docs) {
  auto &cd = docs.client;
  py::class_<Client> cls(module, name.c_str(), cd.Lookup("__class__"));
  registration.Define(cls, [&cd](auto &cls) {
    DefClientBasics(cls, cd, [](const Client &c) { return c.GetVersion(); });
    // This constructor helper is used in place of a hand-written one because there is no solver
    // text to pass, unlike the SBM client; the solver is chosen through the named property below.
    DefTokenUrlProxyConstructor(cls);
    DefConnectionProperties(cls, cd);
    DefNamedProperty(cls, "request_data_type", &Client::request_data_type, toshiba::RequestDataTypeNames(),
                     cd.Lookup("request_data_type"));
    // The Python name and the C++ member differ: solver in Python is bound to solver_type. It goes
    // through a name table, whereas the SBM client's solver is bound directly.
    DefNamedProperty(cls, "solver", &Client::solver_type, toshiba::SolverTypeNames(), cd.Lookup("solver"));
    DefRecordView(cls, "parameters", &Client::parameters, cd.Lookup("parameters"));
  });
}

}  // namespace

void DeclareToshibaSQBM2Client(Registration &registration, py::module_ &client, const std::string &name) {
  // Keep returns a reference to the stored table, and docs must bind to that reference, not to a
  // copy, for the lambdas to stay valid.
  auto &docs = registration.Keep(toshiba::MakeSqbm2Docstrings());
  // The results are unused here. ResultMessageNames would otherwise first run inside the message
  // getter, and the other two inside the client's Define body.
  toshiba::ResultMessageNames();
  toshiba::RequestDataTypeNames();
  toshiba::SolverTypeNames();
  DeclareParameters(registration, client, name, docs);
  DeclareClient(registration, client, name, docs);
  toshiba::DeclareSqbm2ResultClasses(registration, client, name, docs);
}

}  // namespace ostrel

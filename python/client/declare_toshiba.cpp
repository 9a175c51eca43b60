// Registration of the Toshiba SBM client: its parameter class, `ToshibaClient`
// itself and the special-problem input classes; the result classes are in
// declare_toshiba_result.cpp.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/toshiba/sbm_client.hpp"
#include "python/client/client_common.hpp"
#include "python/client/toshiba_bindings.hpp"
#include "python/declare.hpp"

namespace ostrel {

namespace {

using Client = tessel::client::ToshibaSbmClient;
using Parameters = Client::Parameters;
namespace native = tessel::client::toshiba;

// Registers the SBM client with Python in a fixed sequence: docstrings and name tables, the
// parameter class, the client class, the result classes, and last the problem data classes, which
// add solve overloads to the client class made earlier. Every step shares one docstring table
// owned by the registration, because the lambdas given to Define refer to it. The helpers and
// aliases sit in an unnamed namespace, as the SQBM+ file uses the same names for different types.
void DeclareParameters(Registration &registration, py::module_ &module, const std::string &name,
                       toshiba::SbmDocstrings &docs) {
  auto &pd = docs.parameters;
  py::class_<Parameters> cls(module, (name + "Parameters").c_str(), pd.Lookup("__class__"));
  registration.Define(cls, [&pd](auto &cls) {
    DefProperty(cls, "steps", &Parameters::steps, pd.Lookup("steps"));
    DefProperty(cls, "loops", &Parameters::loops, pd.Lookup("loops"));
    DefProperty(cls, "timeout", &Parameters::timeout, pd.Lookup("timeout"));
    DefProperty(cls, "maxwait", &Parameters::maxwait, pd.Lookup("maxwait"));
    DefProperty(cls, "target", &Parameters::target, pd.Lookup("target"));
    DefNamedProperty(cls, "prefer", &Parameters::prefer, toshiba::PreferNames(), pd.Lookup("prefer"));
    DefNamedProperty(cls, "stats", &Parameters::stats, toshiba::StatsNames(), pd.Lookup("stats"));
    DefProperty(cls, "C", &Parameters::C, pd.Lookup("C"));
    DefProperty(cls, "dt", &Parameters::dt, pd.Lookup("dt"));
    DefProperty(cls, "maxout", &Parameters::maxout, pd.Lookup("maxout"));
    DefProperty(cls, "algo", &Parameters::algo, pd.Lookup("algo"));
    DefProperty(cls, "deeper", &Parameters::deeper, pd.Lookup("deeper"));
  });
}

py::class_<Client> DeclareClient(Registration &registration, py::module_ &module, const std::string &name,
                                 toshiba::SbmDocstrings &docs) {
  auto &cd = docs.client;
  py::class_<Client> cls(module, name.c_str(), cd.Lookup("__class__"));
  registration.Define(cls, [&cd](auto &cls) {
    DefClientBasics(cls, cd, [](const Client &c) { return c.GetVersion(); });
    // Python's positional order is token, solver, url, proxy, which differs from the order of the
    // setter calls below.
    cls.def(py::init([](const std::string &token, const std::string &solver, const std::string &url,
                        const std::string &proxy) {
              Client c;
              // A setter is called only for a non-empty argument, so an omitted one leaves the
              // value the default constructor gave the client.
              if (!url.empty()) c.url(url);
              if (!solver.empty()) c.solver(solver);
              if (!proxy.empty()) c.proxy(proxy);
              if (!token.empty()) c.token(token);
              return c;
            }),
            py::arg("token") = "", py::arg("solver") = "", py::arg("url") = "", py::arg("proxy") = "");
    DefProperty(cls, "solver", &Client::solver, cd.Lookup("solver"));
    DefConnectionProperties(cls, cd);
    DefRecordView(cls, "parameters", &Client::parameters, cd.Lookup("parameters"));
  });
  // The handle is returned because DeclareProblemData needs it to add its solve overloads.
  return cls;
}

// The special-problem input classes, each holding the server's own text, and
// the solve overloads that post them to their fixed solvers. Each class is
// also reachable under its short name.
template <class Data>
void DeclareProblemData(Registration &registration, py::module_ &module, const py::class_<Client> &client,
                        const std::string &name, const char *short_name) {
  py::class_<Data> cls(module, name.c_str());
  // The short name is a second reference to the same type object, not a subclass: with the name
  // "ToshibaClient", ToshibaClientTspData and TspData are one class, and isinstance works with
  // either.
  module.attr(short_name) = cls;
  // The capture is a new handle to the same Python type, so nothing depends on the caller's
  // variable and the def below still reaches the real client class. The lambda is mutable because
  // def is not a const member.
  registration.Define(cls, [client = py::class_<Client>(client)](py::class_<Data> &cls) mutable {
    cls.def(py::init([](const std::string &text) { return Data{text}; }));
    // The option lasts until this object is destroyed at the end of the lambda. It therefore
    // covers the solve overload but not the constructor defined before it.
    py::options options;
    options.disable_function_signatures();
    // pybind11 chains a def onto an existing function of the same name, so the three data classes
    // each add an overload instead of replacing the previous one.
    client.def("solve", [](const Client &c, const Data &data) { return c.Solve(data); });
  });
}

}  // namespace

void DeclareToshibaClient(Registration &registration, py::module_ &client, const std::string &name) {
  auto &docs = registration.Keep(toshiba::MakeSbmDocstrings());
  // The returned tables are dropped here. Without these calls, SbmMessageNames would first be
  // called when Python reads a result's message.
  toshiba::PreferNames();
  toshiba::StatsNames();
  toshiba::SbmMessageNames();
  DeclareParameters(registration, client, name, docs);
  py::class_<Client> cls = DeclareClient(registration, client, name, docs);
  toshiba::DeclareSbmResultClasses(registration, client, name, docs);
  DeclareProblemData<native::TSPData>(registration, client, cls, name + "TspData", "TspData");
  DeclareProblemData<native::QAPData>(registration, client, cls, name + "QapData", "QapData");
  DeclareProblemData<native::ShiftData>(registration, client, cls, name + "ShiftData", "ShiftData");
}

}  // namespace ostrel

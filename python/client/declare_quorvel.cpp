// Registration of the maker's engine client: the warning sink, the parameter
// classes and `QuorvelClient` itself; the result classes follow in
// declare_quorvel_result.cpp.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/quorvel/quorvel_client.hpp"
#include "python/client/client_common.hpp"
#include "python/client/quorvel_bindings.hpp"
#include "python/declare.hpp"

namespace ostrel {

namespace {

using Client = tessel::client::QuorvelClient;
using Parameters = Client::Parameters;
using Outputs = Parameters::Outputs;

// Exposes the engine client to Python with its parameters and output switches.
// DeclareQuorvelClient installs the warning sink first, stores the docstring set in the
// registration, and then declares parameters, client and results against that set. The callbacks
// keep references into it. One removed parameter remains as a property that only issues a Python
// warning, through the helper below.
void WarnObsoleteUnitSteps() {
  // PyErr_WarnEx returns nonzero when the warning has become an exception, for example under a
  // filter that turns warnings into errors. The Python error is then already set, and the throw
  // carries it back to the caller.
  if (PyErr_WarnEx(PyExc_RuntimeWarning, "The 'num_unit_steps' parameter is obsolte and removed.", 1) != 0)
    throw py::error_already_set();
}

void DeclareParameters(Registration &registration, py::module_ &module, const std::string &name,
                       quorvel::ClientDocstrings &docs) {
  // Used for two class names: "QuorvelClient" gives "QuorvelClientParameters" and, with the second
  // suffix, "QuorvelClientParametersOutputs".
  const std::string parameters_name = name + "Parameters";
  auto &od = docs.outputs;
  py::class_<Outputs> outputs(module, (parameters_name + "Outputs").c_str(), od.Lookup("__class__"));
  // The callback refers to the registry inside docs and not to the local reference, so it may run
  // after this function has returned while docs is still alive.
  registration.Define(outputs, [&od](auto &outputs) {
    DefProperty(outputs, "spins", &Outputs::spins, od.Lookup("spins"));
    DefProperty(outputs, "energies", &Outputs::energies, od.Lookup("energies"));
    DefProperty(outputs, "sort", &Outputs::sort, od.Lookup("sort"));
    DefProperty(outputs, "duplicate", &Outputs::duplicate, od.Lookup("duplicate"));
    DefProperty(outputs, "feasibilities", &Outputs::feasibilities, od.Lookup("feasibilities"));
    DefProperty(outputs, "num_outputs", &Outputs::num_outputs, od.Lookup("num_outputs"));
  });

  auto &pd = docs.parameters;
  py::class_<Parameters> parameters(module, parameters_name.c_str(), pd.Lookup("__class__"));
  registration.Define(parameters, [&pd](auto &parameters) {
    // Reading or writing this name still works but stores nothing. After p.num_unit_steps = 10 a
    // warning has been issued, the parameters are unchanged, and a read warns again and gives 0.
    // The setter still requires an integer.
    parameters.def_property(
        "num_unit_steps",
        [](const Parameters &) {
          // Must come before the return: when warnings are errors this call throws, and Python
          // gets the exception instead of the 0.
          WarnObsoleteUnitSteps();
          return 0;
        },
        [](Parameters &, int) { WarnObsoleteUnitSteps(); });
    DefProperty(parameters, "num_gpus", &Parameters::num_gpus, pd.Lookup("num_gpus"));
    DefProperty(parameters, "timeout", &Parameters::timeout, pd.Lookup("timeout"));
    DefProperty(parameters, "penalty_calibration", &Parameters::penalty_calibration, pd.Lookup("penalty_calibration"));
    DefRecordView(parameters, "outputs", &Parameters::outputs, pd.Lookup("outputs"));
  });
}

void DeclareClient(Registration &registration, py::module_ &module, const std::string &name,
                   quorvel::ClientDocstrings &docs) {
  auto &cd = docs.client;
  py::class_<Client> cls(module, name.c_str(), cd.Lookup("__class__"));
  registration.Define(cls, [&cd](auto &cls) {
    // The version is asked of the instance, so this getter needs the client object it is given.
    DefClientBasics(cls, cd, [](const Client &c) { return c.Version(); });
    DefTokenUrlProxyConstructor(cls);
    DefProperty(cls, "url", &Client::url, cd.Lookup("url"));
    DefProperty(cls, "token", &Client::token, cd.Lookup("token"));
    DefProperty(cls, "proxy", &Client::proxy, cd.Lookup("proxy"));
    DefProperty(cls, "compression", &Client::compression, cd.Lookup("compression"));
    DefProperty(cls, "write_request_data", &Client::write_request_data, cd.Lookup("write_request_data"));
    DefProperty(cls, "write_response_data", &Client::write_response_data, cd.Lookup("write_response_data"));
    DefProperty(cls, "max_answer_bytes", &Client::max_answer_bytes, cd.Lookup("max_answer_bytes"));
    DefRecordView(cls, "parameters", &Client::parameters, cd.Lookup("parameters"));
  });
}

}  // namespace

void DeclareQuorvelClient(Registration &registration, py::module_ &client, const std::string &name) {
  // Takes neither the registration nor the module, so its effect is not tied to the classes
  // declared below.
  InstallPythonWarningSink();
  // Bind this as a reference: the declarations below hand out references to the stored set, and a
  // local copy would be gone once the function returns.
  auto &docs = registration.Keep(quorvel::MakeClientDocstrings());
  DeclareParameters(registration, client, name, docs);
  DeclareClient(registration, client, name, docs);
  quorvel::DeclareResultClasses(registration, client, name, docs);
}

}  // namespace ostrel

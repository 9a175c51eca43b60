// Registration of the Hitachi CMOS annealing client family: the output and
// parameter classes and `HitachiClient` itself; the result classes follow in
// declare_hitachi_result.cpp.
#include <cstdint>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/hitachi/hitachi_client.hpp"
#include "embedding/king_random.hpp"
#include "python/client/client_common.hpp"
#include "python/client/hitachi_bindings.hpp"
#include "python/declare.hpp"

namespace ostrel {

namespace {

using Client = tessel::client::HitachiClient;
using Parameters = Client::Parameters;
using Outputs = Parameters::Outputs;

// Exposes the Hitachi client to Python, together with its parameters and the nested output
// switches. DeclareHitachiClient stores the docstring set in the registration and lends it to the
// declarations, whose callbacks keep references into it. The output class is created before the
// parameter class that contains it, and the client comes after both. Two module-level functions
// for the embedding's random state are added last.
void DeclareParameters(Registration &registration, py::module_ &module, const std::string &name,
                       hitachi::ClientDocstrings &docs) {
  // The names nest by appending: with "HitachiClient" the parameters become
  // "HitachiClientParameters" and the outputs "HitachiClientParametersOutputs".
  const std::string parameters_name = name + "Parameters";
  auto &od = docs.outputs;
  py::class_<Outputs> outputs(module, (parameters_name + "Outputs").c_str(), od.Lookup("__class__"));
  registration.Define(outputs, [&od](auto &outputs) {
    DefProperty(outputs, "spins", &Outputs::spins, od.Lookup("spins"));
    DefProperty(outputs, "energies", &Outputs::energies, od.Lookup("energies"));
    DefProperty(outputs, "execution_time", &Outputs::execution_time, od.Lookup("execution_time"));
    DefProperty(outputs, "num_outputs", &Outputs::num_outputs, od.Lookup("num_outputs"));
  });

  auto &pd = docs.parameters;
  py::class_<Parameters> parameters(module, parameters_name.c_str(), pd.Lookup("__class__"));
  registration.Define(parameters, [&pd](auto &parameters) {
    DefProperty(parameters, "num_executions", &Parameters::num_executions, pd.Lookup("num_executions"));
    DefProperty(parameters, "temperature_num_steps", &Parameters::temperature_num_steps,
                pd.Lookup("temperature_num_steps"));
    DefProperty(parameters, "temperature_step_length", &Parameters::temperature_step_length,
                pd.Lookup("temperature_step_length"));
    DefProperty(parameters, "temperature_initial", &Parameters::temperature_initial, pd.Lookup("temperature_initial"));
    DefProperty(parameters, "temperature_target", &Parameters::temperature_target, pd.Lookup("temperature_target"));
    // The outputs are a record of their own, so they use DefRecordView and not DefProperty; the
    // record's type is the class declared above.
    DefRecordView(parameters, "outputs", &Parameters::outputs, pd.Lookup("outputs"));
  });
}

void DeclareClient(Registration &registration, py::module_ &module, const std::string &name,
                   hitachi::ClientDocstrings &docs) {
  auto &cd = docs.client;
  py::class_<Client> cls(module, name.c_str(), cd.Lookup("__class__"));
  registration.Define(cls, [&cd](auto &cls) {
    // The version is a constant of the class, so the getter ignores the instance it receives.
    DefClientBasics(cls, cd, [](const Client &) { return Client::kVersion; });
    DefTokenUrlProxyConstructor(cls);
    DefConnectionProperties(cls, cd);
    DefRecordView(cls, "parameters", &Client::parameters, cd.Lookup("parameters"));
  });
}

// Private hooks for tests that need a reproducible embedding: the state of
// the king's-graph embedding's random generator.
void DeclareEmbeddingHooks(py::module_ &client) {
  using tessel::minor_embedding::EmbeddingRandom;
  // State and SetState are called without a client object, so these hooks act on the generator
  // itself and not on one client's settings. A test can read the state, run an embedding, and put
  // the state back to start again from the same point.
  client.def("_embedding_random_state", [] { return EmbeddingRandom::State(); });
  // The argument is an unsigned 64-bit integer, so pybind11 refuses a negative number or one above
  // 64 bits with a TypeError before SetState is called.
  client.def(
      "_set_embedding_random_state", [](uint64_t state) { EmbeddingRandom::SetState(state); }, py::arg("state"));
}

}  // namespace

void DeclareHitachiClient(Registration &registration, py::module_ &client, const std::string &name) {
  // The registration owns the docstrings; this reference must not be replaced by a local copy,
  // because the callbacks would then point at an object that dies when this function returns.
  auto &docs = registration.Keep(hitachi::MakeClientDocstrings());
  DeclareParameters(registration, client, name, docs);
  DeclareClient(registration, client, name, docs);
  hitachi::DeclareResultClasses(registration, client, name, docs);
  // Here Define receives the module instead of a class, and a plain function that captures
  // nothing, so this step does not depend on docs.
  registration.Define(client, &DeclareEmbeddingHooks);
}

}  // namespace ostrel

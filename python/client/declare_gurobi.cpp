// Registration of the Gurobi client: the parameter class and `GurobiClient`
// with its eight `solve` and twelve `tune` overloads; the result classes
// follow in declare_gurobi_result.cpp.
#include <optional>
#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/gurobi/gurobi_client.hpp"
#include "python/client/client_common.hpp"
#include "python/client/gurobi_bindings.hpp"
#include "python/declare.hpp"

namespace ostrel {

namespace {

using tessel::Binary;
using tessel::Ising;
using tessel::QuadraticModel;
using Client = tessel::client::GurobiClient;
using Parameters = Client::Parameters;
using Tuned = std::optional<std::string>;

// Exposes the Gurobi client to Python through pybind11. DeclareGurobiClient hands its docstring
// set to the registration, then passes one shared reference to the parameter, client and result
// declarations in turn. Each declaration creates its Python class at once and gives the members to
// Define as a callback. Those callbacks hold references into the docstring set, so the set has to
// live until Define has run them.
void DeclareParameters(Registration &registration, py::module_ &module, const std::string &name,
                       gurobi::ClientDocstrings &docs) {
  auto &pd = docs.parameters;
  // The suffix is added to the caller's name: "GurobiClient" becomes "GurobiClientParameters". The
  // temporary string lives to the end of this declaration, long enough for the constructor to
  // create the Python type.
  py::class_<Parameters> cls(module, (name + "Parameters").c_str(), pd.Lookup("__class__"));
  // Capturing pd by reference binds to the registry inside docs, not to the local name, so the
  // callback stays valid after this function returns as long as docs does.
  registration.Define(cls, [&pd](auto &cls) {
    DefProperty(cls, "time_limit", &Parameters::time_limit, pd.Lookup("time_limit"));
    DefProperty(cls, "tune_time_limit", &Parameters::tune_time_limit, pd.Lookup("tune_time_limit"));
    DefProperty(cls, "prmfile", &Parameters::prmfile, pd.Lookup("prmfile"));
    DefProperty(cls, "threads", &Parameters::threads, pd.Lookup("threads"));
    DefProperty(cls, "node_file_start", &Parameters::node_file_start, pd.Lookup("node_file_start"));
    DefProperty(cls, "node_file_dir", &Parameters::node_file_dir, pd.Lookup("node_file_dir"));
    DefProperty(cls, "logfile", &Parameters::logfile, pd.Lookup("logfile"));
    DefProperty(cls, "mip_focus", &Parameters::mip_focus, pd.Lookup("mip_focus"));
    DefProperty(cls, "heuristics", &Parameters::heuristics, pd.Lookup("heuristics"));
    DefProperty(cls, "seed", &Parameters::seed, pd.Lookup("seed"));
    DefProperty(cls, "tune_file", &Parameters::tune_file, pd.Lookup("tune_file"));
  });
}

template <class K, class C>
void DefModelTune(py::class_<Client> &cls) {
  // The model is bound by non-const reference, so None cannot match this overload and pybind11
  // moves on to the next one. An empty optional comes back to Python as None.
  cls.def(
      "tune",
      [](const Client &c, QuadraticModel<K, C, C, C> &model) -> Tuned {
        // Runs before Tune, so a model that makes the check throw never reaches the tuning call.
        tessel::client::CheckFiniteReceived<Client::kReceives>(model);
        return c.Tune(model);
      },
      py::arg("model"));
}

void DefTunes(py::class_<Client> &cls, DocstringRegistry &cd) {
  py::options options;
  // The setting lasts as long as the options object, so it also covers the overloads
  // DefInputOverloads adds below. Without it pybind11 would put a generated signature for each
  // overload into the docstring.
  options.disable_function_signatures();
  DefModelTune<Binary, double>(cls);
  DefModelTune<Binary, int>(cls);
  DefModelTune<Ising, double>(cls);
  DefModelTune<Ising, int>(cls);
  // The last overload carries the docstring.
  DefInputOverloads(
      cls, "tune", [](const Client &c, const auto &...input) -> Tuned { return c.Tune(input...); }, cd.Lookup("tune"),
      true);
}

void DeclareClient(Registration &registration, py::module_ &module, const std::string &name,
                   gurobi::ClientDocstrings &docs) {
  auto &cd = docs.client;
  py::class_<Client> cls(module, name.c_str(), cd.Lookup("__class__"));
  registration.Define(cls, [&cd](auto &cls) {
    // The solve function is passed in so that solving goes through SolveImpl; its parameter pack
    // lets one lambda serve inputs of different shapes and counts.
    DefClientBasics(
        cls, cd, [](const Client &c) { return c.Version(); },
        [](const Client &c, const auto &...input) { return c.SolveImpl(input...); });
    cls.def(py::init<>());
    DefRecordView(cls, "parameters", &Client::parameters, cd.Lookup("parameters"));
    DefProperty(cls, "gurobi_path", &Client::gurobi_path, cd.Lookup("gurobi_path"));
    DefProperty(cls, "write_model", &Client::write_model, cd.Lookup("write_model"));
    DefProperty(cls, "write_solution", &Client::write_solution, cd.Lookup("write_solution"));
    DefTunes(cls, cd);
  });
}

}  // namespace

void DeclareGurobiClient(Registration &registration, py::module_ &client, const std::string &name) {
  auto &docs = registration.Keep(gurobi::MakeClientDocstrings());
  DeclareParameters(registration, client, name, docs);
  DeclareClient(registration, client, name, docs);
  gurobi::DeclareResultClasses(registration, client, name, docs);
}

}  // namespace ostrel

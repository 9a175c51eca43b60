// Registration of the NEC vector annealing client family: the parameter class
// and `NECClient` itself; the result classes follow in declare_nec_result.cpp.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/nec/nec_client.hpp"
#include "python/client/client_common.hpp"
#include "python/client/nec_bindings.hpp"
#include "python/declare.hpp"

namespace ostrel {

namespace {

using Client = tessel::client::NECClient;
using Parameters = Client::Parameters;
using VectorMode = Client::VectorMode;

// Exposes the NEC client and its parameters to Python. Most settings go through the generic
// property helper; vector_mode and timeout have handwritten accessors because their Python form
// differs from the stored one. DeclareNECClient keeps the docstrings in the registration, then
// declares parameters, client and results against that one set, whose entries the callbacks use by
// reference.
void DeclareParameters(Registration &registration, py::module_ &module, const std::string &name,
                       nec::ClientDocstrings &docs) {
  auto &pd = docs.parameters;
  py::class_<Parameters> cls(module, (name + "Parameters").c_str(), pd.Lookup("__class__"));
  registration.Define(cls, [&pd](auto &cls) {
    DefProperty(cls, "num_reads", &Parameters::num_reads, pd.Lookup("num_reads"));
    DefProperty(cls, "num_results", &Parameters::num_results, pd.Lookup("num_results"));
    DefProperty(cls, "num_sweeps", &Parameters::num_sweeps, pd.Lookup("num_sweeps"));
    DefProperty(cls, "beta_range", &Parameters::beta_range, pd.Lookup("beta_range"));
    DefProperty(cls, "beta_list", &Parameters::beta_list, pd.Lookup("beta_list"));
    DefProperty(cls, "dense", &Parameters::dense, pd.Lookup("dense"));
    // An enum on the C++ side and a string in Python. The getter returns a generic object because
    // the answer can be either None or a string.
    cls.def_property(
        "vector_mode",
        [](const Parameters &p) -> py::object {
          // A mode that was never set reads as None. The setter takes a string and does not accept
          // None, so this property cannot return a mode to the unset state.
          const auto &v = p.vector_mode();
          if (!v) return py::none();
          // Only Accuracy is tested, so any other value reads as "speed"; a new enumerator would
          // need its own case here and in the setter.
          return py::str(*v == VectorMode::Accuracy ? "accuracy" : "speed");
        },
        [](Parameters &p, const std::string &text) {
          // The match is exact and case-sensitive: "speed" is stored, while "Speed" throws and
          // reaches Python as a ValueError. The throw comes before any assignment, so the earlier
          // mode survives a bad value.
          if (text == "speed")
            p.vector_mode(VectorMode::Speed);
          else if (text == "accuracy")
            p.vector_mode(VectorMode::Accuracy);
          else
            throw std::invalid_argument("Vector mode must be either \"speed\" or \"accuracy\"");
        },
        pd.Lookup("vector_mode"));
    // A 32-bit value from Python, stored in 64 bits.
    cls.def_property(
        "timeout", [](const Parameters &p) -> py::object { return OptionalToPython(p.timeout()); },
        [](Parameters &p, int32_t v) { p.timeout(int64_t{v}); }, pd.Lookup("timeout"));
    DefProperty(cls, "ve_num", &Parameters::ve_num, pd.Lookup("ve_num"));
  });
}

void DeclareClient(Registration &registration, py::module_ &module, const std::string &name,
                   nec::ClientDocstrings &docs) {
  auto &cd = docs.client;
  py::class_<Client> cls(module, name.c_str(), cd.Lookup("__class__"));
  registration.Define(cls, [&cd](auto &cls) {
    DefClientBasics(cls, cd, [](const Client &) { return Client::kVersion; });
    // An empty token or proxy is skipped and leaves the client's own initial value in place.
    // NECClient(token="abc") therefore sets the token and does not touch the proxy. The URL is not
    // a constructor argument here; it is set through the property below.
    cls.def(py::init([](const std::string &token, const std::string &proxy) {
              Client c;
              if (!token.empty()) c.token(token);
              if (!proxy.empty()) c.proxy(proxy);
              return c;
            }),
            py::arg("token") = "", py::arg("proxy") = "");
    DefProperty(cls, "token", &Client::token, cd.Lookup("token"));
    DefProperty(cls, "url", &Client::url, "");
    DefProperty(cls, "proxy", &Client::proxy, cd.Lookup("proxy"));
    DefProperty(cls, "write_request_data", &Client::write_request_data, cd.Lookup("write_request_data"));
    DefProperty(cls, "write_response_data", &Client::write_response_data, cd.Lookup("write_response_data"));
    DefProperty(cls, "set_onehot", &Client::set_onehot, cd.Lookup("set_onehot"));
    DefProperty(cls, "set_andzero", &Client::set_andzero, cd.Lookup("set_andzero"));
    DefProperty(cls, "set_orone", &Client::set_orone, cd.Lookup("set_orone"));
    DefProperty(cls, "set_maxone", &Client::set_maxone, cd.Lookup("set_maxone"));
    DefProperty(cls, "set_minmaxone", &Client::set_minmaxone, cd.Lookup("set_minmaxone"));
    DefRecordView(cls, "parameters", &Client::parameters, cd.Lookup("parameters"));
  });
}

}  // namespace

void DeclareNECClient(Registration &registration, py::module_ &client, const std::string &name) {
  // Held by reference on purpose: the callbacks registered below refer to this stored set, so it
  // has to be the registration's object and not a local copy.
  auto &docs = registration.Keep(nec::MakeClientDocstrings());
  DeclareParameters(registration, client, name, docs);
  DeclareClient(registration, client, name, docs);
  nec::DeclareResultClasses(registration, client, name, docs);
}

}  // namespace ostrel

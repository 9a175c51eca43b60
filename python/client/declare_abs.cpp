// Registration of the ABS QUBO solver client family: the parameter class,
// `ABSClient`, its result class, `ClientSolution` (unless declared already)
// and its timing class.
#include <cmath>
#include <cstdint>
#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/abs/abs_client.hpp"
#include "python/client/abs_bindings.hpp"
#include "python/client/client_common.hpp"
#include "python/declare.hpp"
#include "solver/client_traits.hpp"

namespace ostrel {

namespace {

using Client = tessel::client::ABSClient;
using Parameters = Client::Parameters;
using Result = Client::Result;
using Timing = Client::TimingType;

// Takes the class name from `name` and defers the members to the second pass through Define.
void DeclareParameters(Registration &registration, py::module_ &module, const std::string &name,
                       ClientDocstrings &docs) {
  // `pd` is itself a reference, so the lambda's `&pd` refers to the registry inside `docs` and
  // stays usable after this function returns, for as long as `docs` lives.
  auto &pd = docs.parameters;
  py::class_<Parameters> cls(module, (name + "Parameters").c_str(), pd.Lookup("__class__"));
  registration.Define(cls, [&pd](auto &cls) {
    // DefProperty routes writes through the Property's own setter, so a rejected value raises in
    // Python with that setter's message.
    DefProperty(cls, "timeout", &Parameters::timeout, pd.Lookup("timeout"));
    DefProperty(cls, "target_energy", &Parameters::target_energy, pd.Lookup("target_energy"));
    DefProperty(cls, "word_size", &Parameters::word_size, pd.Lookup("word_size"));
    DefProperty(cls, "arithmetic_precision", &Parameters::arithmetic_precision, pd.Lookup("arithmetic_precision"));
    // Any integer: non-zero is true.
    cls.def_property(
        "scale", [](const Parameters &p) { return p.scale(); }, [](Parameters &p, int64_t v) { p.scale(v != 0); },
        pd.Lookup("scale"));
  });
}

void DeclareClient(Registration &registration, py::module_ &module, const std::string &name, ClientDocstrings &docs) {
  auto &cd = docs.client;
  py::class_<Client> cls(module, name.c_str(), cd.Lookup("__class__"));
  registration.Define(cls, [&cd](auto &cls) {
    // DefClientBasics turns off generated signatures through a local py::options, whose effect
    // ends with that call. The constructor below is therefore defined under whatever signature
    // setting was in force before.
    DefClientBasics(cls, cd, [](const Client &) { return Client::kVersion; });
    cls.def(py::init([](const std::string &url, const std::string &user_name, const std::string &password,
                        const std::string &proxy) {
              Client c;
              // An empty argument skips its setter, so the value from the client's default
              // construction stays and the setter's check is not run on an empty string.
              if (!url.empty()) c.url(url);
              if (!user_name.empty()) c.user_name(user_name);
              if (!password.empty()) c.password(password);
              if (!proxy.empty()) c.proxy(proxy);
              return c;
            }),
            py::arg("url") = "", py::arg("user_name") = "", py::arg("password") = "", py::arg("proxy") = "");
    DefProperty(cls, "url", &Client::url, cd.Lookup("url"));
    DefProperty(cls, "write_request_data", &Client::write_request_data, cd.Lookup("write_request_data"));
    DefProperty(cls, "write_response_data", &Client::write_response_data, cd.Lookup("write_response_data"));
    DefProperty(cls, "user_name", &Client::user_name, cd.Lookup("user_name"));
    DefProperty(cls, "password", &Client::password, cd.Lookup("password"));
    DefProperty(cls, "proxy", &Client::proxy, cd.Lookup("proxy"));
    // Gives a reference into the client, so `client.parameters.timeout = ...` changes the client
    // itself. Reading it needs the parameter class to be registered, which DeclareParameters does.
    DefRecordView(cls, "parameters", &Client::parameters, cd.Lookup("parameters"));
  });
}

// Declares the result class, then the shared solution class, then the timing class; the result's
// `timing` and `solutions` can be converted to Python only once the other two are registered.
void DeclareResultClasses(Registration &registration, py::module_ &module, const std::string &name,
                          ClientDocstrings &docs) {
  auto &rd = docs.result;
  py::class_<Result> result(module, (name + "Result").c_str(), rd.Lookup("__class__"));
  registration.Define(result, [&rd](auto &result) {
    // The annealing time in milliseconds, cut toward zero (0 for a figure no
    // integer can hold).
    DefResultMembers(result, rd, [](const Result &r) {
      // The factor turns seconds into milliseconds before the cut: 0.25 gives 250, and 0.0019
      // becomes 1.9 and then 1. The fallback keeps the property an integer instead of None.
      return tessel::TruncatedMilliseconds(r.timing.actual_time * 1000.0).value_or(0);
    });
    result.def_property_readonly(
        "one_hot_row", [](const Result &r) { return r.one_hot_row; }, rd.Lookup("one_hot_row"));
    result.def_property_readonly(
        "one_hot_column", [](const Result &r) { return r.one_hot_column; }, rd.Lookup("one_hot_column"));
  });

  // If another client has already declared the class, `docs.solution` goes unused and this module
  // gets no `ClientSolution` attribute from the call.
  EnsureClientSolutionClass(registration, module, docs.solution);

  auto &td = docs.timing;
  py::class_<Timing> timing(module, (name + "ResultTiming").c_str(), td.Lookup("__class__"));
  registration.Define(timing, [&td](auto &timing) {
    timing.def("__call__", [](const Timing &t) { return t(); });
    timing.def_property_readonly(
        "actual_time", [](const Timing &t) { return t.actual_time; }, td.Lookup("actual_time"));
    timing.def_property_readonly(
        "specified_time", [](const Timing &t) { return t.specified_time; }, td.Lookup("specified_time"));
    timing.def_property_readonly(
        "time_to_solution", [](const Timing &t) { return t.time_to_solution; }, td.Lookup("time_to_solution"));
  });
}

}  // namespace

// With `name` as "ABSClient" the classes are "ABSClientParameters", "ABSClient", "ABSClientResult"
// and "ABSClientResultTiming". The docstring links are built from the same pattern, so the
// suffixes must change together.
void DeclareABSClient(Registration &registration, py::module_ &client, const std::string &name) {
  // The tables are handed to the registration because the deferred lambdas keep references into
  // them; a local variable here would be gone by the second pass.
  auto &docs = registration.Keep(abs_client::MakeClientDocstrings());
  DeclareParameters(registration, client, name, docs);
  DeclareClient(registration, client, name, docs);
  DeclareResultClasses(registration, client, name, docs);
}

}  // namespace ostrel

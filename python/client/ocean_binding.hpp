// Binding pieces shared by the two D-Wave clients of `ostrel.client.ocean`:
// the connection settings, the eight `solve` overloads, and the result and
// timing classes.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/dwave/dwave_client.hpp"
#include "python/client/client_common.hpp"
#include "python/docstring.hpp"

namespace ostrel::ocean {

namespace py = pybind11;

ClientDocstrings MakeSamplerDocstrings();
ClientDocstrings MakeHybridDocstrings();

// The quantum sampler's parameter class `name` in `module`.
void DeclareQuantumParameters(Registration &registration, py::module_ &module, const std::string &name,
                              DocstringRegistry &docs);

// `version`, `num_bits` and the eight `solve` overloads (generated signatures
// off, the first overload with the "solve" text).
template <class Client>
void DefSolves(py::class_<Client> &cls, uint64_t num_bits, DocstringRegistry &docs) {
  cls.def_property_readonly(
      "version", [](const Client &c) { return c.Version(); }, docs.Lookup("version"));
  cls.def_property_readonly(
      "num_bits", [num_bits](const Client &) { return num_bits; }, docs.Lookup("num_bits"));
  py::options options;
  options.disable_function_signatures();
  DefInputOverloads(
      cls, "solve", [](Client &c, const auto &...input) { return c.Solve(input...); }, docs.Lookup("solve"));
}

// `__init__(token, solver, url, proxy)` (a non-empty argument goes through
// its setter), the four connection settings, `solver_names` and the
// read-only `parameters` (the client's own object).
template <class Client>
void DefSettings(py::class_<Client> &cls, DocstringRegistry &docs) {
  cls.def(py::init([](const std::string &token, const std::string &solver, const std::string &url,
                      const std::string &proxy) {
            Client c;
            if (!token.empty()) c.token(token);
            if (!solver.empty()) c.solver(solver);
            if (!url.empty()) c.url(url);
            if (!proxy.empty()) c.proxy(proxy);
            return c;
          }),
          py::arg("token") = "", py::arg("solver") = "", py::arg("url") = "", py::arg("proxy") = "");
  // Each setter returns the text it stored; Python's assignment drops it.
  auto setting = [&cls, &docs](const char *name, auto member) {
    cls.def_property(
        name, [member](const Client &c) { return (c.*member)(); },
        [member](Client &c, const std::string &v) {
          (c.*member)(v);
          return v;
        },
        docs.Lookup(name));
  };
  setting("url", &Client::url);
  setting("token", &Client::token);
  setting("proxy", &Client::proxy);
  setting("solver", &Client::solver);
  cls.def_property_readonly(
      "solver_names", [](const Client &c) { return c.solver_names(); }, docs.Lookup("solver_names"));
  cls.def_property_readonly(
      "parameters", [](Client &c) -> decltype(c.parameters) & { return c.parameters; }, docs.Lookup("parameters"));
}

// The result class `name` + "Result" (`annealing_time_ms` from `ms`), the
// shared `ClientSolution` if no client has declared it yet, and the timing
// class `name` + "ResultTiming" with `__call__` and one read-only property
// per field, in the order given.
template <class Client, class Ms, class Field, std::size_t N>
void DeclareResultClasses(Registration &registration, py::module_ &module, const std::string &name,
                          ClientDocstrings &docs, Ms ms, const std::pair<const char *, Field> (&fields)[N]) {
  using Result = typename Client::Result;
  using Timing = decltype(Result::timing);
  py::class_<Result> result(module, (name + "Result").c_str(), docs.result.Lookup("__class__"));
  registration.Define(result, [&docs, ms](auto &result) {
    DefResultMembers(result, docs.result, [ms](const Result &r) { return ms(r.timing); });
  });

  EnsureClientSolutionClass(registration, module, docs.solution);

  auto &td = docs.timing;
  py::class_<Timing> timing(module, (name + "ResultTiming").c_str(), td.Lookup("__class__"));
  registration.Define(timing, [&td, fields](auto &timing) {
    timing.def("__call__", [](const Timing &t) { return t(); });
    for (const auto &[field_name, field] : fields)
      timing.def_property_readonly(
          field_name, [field](const Timing &t) { return t.*field; }, td.Lookup(field_name));
  });
}

}  // namespace ostrel::ocean

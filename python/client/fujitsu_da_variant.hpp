// The binding template of the Fujitsu Digital Annealer v3 and v4 clients,
// instantiated by declare_fujitsu_da3.cpp and declare_fujitsu_da4.cpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/constraint/terms.hpp"
#include "python/client/client_common.hpp"
#include "python/client/fujitsu_bindings.hpp"
#include "python/client/fujitsu_variant.hpp"

namespace ostrel::fujitsu {

// The client class `name` and its parameters, result, progress, solution and
// timing classes, in this order; `generation` is "DA3" or "DA4".
template <class Client>
void DeclareDAClient(Registration &registration, py::module_ &module, const std::string &name, const char *generation) {
  using P = typename Client::ParamsType;
  using Result = typename Client::Result;
  using Progress = typename Result::ProgressElement;
  using Timing = decltype(Result::timing);
  using tessel::Binary;
  using tessel::Ising;
  // Keep has to return a reference that outlives this call: the lambdas given to Define capture
  // cd, pd, rd and td by reference and run in the registration's second pass. References into a
  // local would dangle by then.
  DAClientDocstrings &docs = registration.Keep(MakeDAClientDocstrings(generation));
  DeclareFujitsuParameters<P>(registration, module);

  auto &cd = docs.client;
  py::class_<Client> cls(module, name.c_str(), cd.Lookup("__class__"));
  // Members wait for the second pass so that the classes declared further down are known when
  // pybind11 writes type names into signatures.
  registration.Define(cls, [&cd](auto &cls) {
    DefClientFront(cls, cd, Client::TraitsType::kVersion);
    DefProperty(cls, "url", &Client::url, cd.Lookup("url"));
    DefProperty(cls, "write_request_data", &Client::write_request_data, cd.Lookup("write_request_data"));
    DefProperty(cls, "write_response_data", &Client::write_response_data, cd.Lookup("write_response_data"));
    DefProperty(cls, "token", &Client::token, cd.Lookup("token"));
    DefProperty(cls, "proxy", &Client::proxy, cd.Lookup("proxy"));
    // One string serves as attribute name and docstring key, so the two cannot differ. The pairs
    // must all have the same type, or the deduction of the list fails.
    for (const auto &[switch_name, member] :
         {std::pair{"set_penalty_binary_polynomial", &Client::set_penalty_binary_polynomial},
          std::pair{"set_one_way_one_hot_groups", &Client::set_one_way_one_hot_groups},
          std::pair{"set_two_way_one_hot_groups", &Client::set_two_way_one_hot_groups},
          std::pair{"set_inequalities", &Client::set_inequalities}})
      DefProperty(cls, switch_name, member, cd.Lookup(switch_name));
    // The "-> P &" matters: without it the lambda would return a copy, and
    // client.parameters.num_run = 4 would change that copy instead of the client.
    cls.def_property_readonly(
        "parameters", [](Client &c) -> P & { return c.parameters; }, cd.Lookup("parameters"));
    {
      // A model with a constraint list, run on copies of both, so the
      // caller's constraints keep their caches as they were.
      py::options options;
      // Holds until `options` leaves this block, so the two overloads add no generated signature
      // to the text of solve.
      options.disable_function_signatures();
      // Checked on the copies as the service receives them (their penalties
      // folded in), before anything is sent.
      cls.def("solve", [](const Client &c, const tessel::Poly<Ising, double> &poly,
                          const tessel::ConstraintList<Ising, double, double> &constraints) {
        const tessel::Poly<Ising, double> objective = poly;
        auto terms = constraints.ToVector();
        tessel::client::CheckFiniteReceived<Client::kReceives>(objective, terms);
        return c.SolveConstrained(objective, terms);
      });
      // Same steps for binary models; the polynomial and its constraint list must share one
      // variable type.
      cls.def("solve", [](const Client &c, const tessel::Poly<Binary, double> &poly,
                          const tessel::ConstraintList<Binary, double, double> &constraints) {
        const tessel::Poly<Binary, double> objective = poly;
        auto terms = constraints.ToVector();
        tessel::client::CheckFiniteReceived<Client::kReceives>(objective, terms);
        return c.SolveConstrained(objective, terms);
      });
    }
  });

  auto &pd = docs.progress;
  py::class_<Progress> progress(module, (name + "ResultProgress").c_str(), pd.Lookup("__class__"));
  registration.Define(progress, [&pd](auto &progress) {
    progress.def_property_readonly(
        "energy", [](const Progress &p) { return p.energy; }, pd.Lookup("energy"));
    progress.def_property_readonly(
        "penalty_energy", [](const Progress &p) { return p.penalty_energy; }, pd.Lookup("penalty_energy"));
    progress.def_property_readonly(
        "time",
        [](const Progress &p) -> std::optional<double> {
          // Tests for presence, not for zero: a missing time becomes None, while a time of 0
          // seconds comes back as 0.0.
          if (!p.time) return std::nullopt;
          return p.time->count();
        },
        pd.Lookup("time"));
  });

  auto &rd = docs.result;
  py::class_<Result> result(module, (name + "Result").c_str(), rd.Lookup("__class__"));
  registration.Define(result, [&rd](auto &result) {
    // The lambda supplies the solve time to the shared result members, which need not know this
    // client's timing type.
    DefResultMembers(result, rd, [](const Result &r) { return r.timing.solve_time; });
    // Builds a vector of copies, which pybind11/stl.h turns into a Python list; converting its
    // elements needs the Progress class registered above.
    result.def_property_readonly(
        "progress", [](const Result &r) { return std::vector<Progress>(r.progress); }, rd.Lookup("progress"));
    result.def_property_readonly(
        "penalty_energy", [](const Result &r) { return r.penalty_energy; }, rd.Lookup("penalty_energy"));
    result.def_property_readonly(
        "status", [](const Result &r) { return std::string(fj::NameOf(r.status)); }, rd.Lookup("status"));
  });

  // Gets no `name`, unlike the classes around it: the docstrings refer to the solution class as
  // ClientSolution whatever the client.
  EnsureClientSolutionClass(registration, module, docs.solution);

  auto &td = docs.timing;
  py::class_<Timing> timing(module, (name + "ResultTiming").c_str(), td.Lookup("__class__"));
  registration.Define(timing, [&td](auto &timing) {
    // Calling the timing object gives the solve time as a float, 120 as 120.0; the property below
    // keeps the stored type.
    timing.def("__call__", [](const Timing &t) { return static_cast<double>(t.solve_time); });
    timing.def_property_readonly(
        "solve_time", [](const Timing &t) { return t.solve_time; }, td.Lookup("solve_time"));
    timing.def_property_readonly(
        "total_elapsed_time", [](const Timing &t) { return t.total_elapsed_time; }, td.Lookup("total_elapsed_time"));
  });
}

}  // namespace ostrel::fujitsu

// Result classes of the Gurobi client.
#include <cmath>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/gurobi/gurobi_client.hpp"
#include "python/client/client_common.hpp"
#include "python/client/gurobi_bindings.hpp"

namespace ostrel::gurobi {

namespace {

using Client = tessel::client::GurobiClient;
using Result = Client::Result;
using Timing = tessel::client::Timing<Client, std::nullptr_t>;
using Status = Result::Status;

}  // namespace

// Declares the Python classes for what a Gurobi solve returns: the result, its timing and its
// status. The result hands out its status as a live reference, while the timing and status getters
// return plain copies of single figures. The callbacks read docstrings through references into
// docs, which the caller must keep alive.
void DeclareResultClasses(Registration &registration, py::module_ &module, const std::string &name,
                          ClientDocstrings &docs) {
  auto &rd = docs.result;
  py::class_<Result> result(module, (name + "Result").c_str(), rd.Lookup("__class__"));
  registration.Define(result, [&rd](auto &result) {
    // Scales the runtime by 1000 and drops the fraction toward zero: 1.2345 gives 1234, not a
    // rounded 1235.
    DefResultMembers(result, rd,
                     [](const Result &r) { return static_cast<long long>(std::trunc(r.timing.runtime * 1000.0)); });
    // The explicit reference return type matters: pybind11 then exposes the status inside the
    // result and keeps the result alive while Python holds it. Without it the lambda would return
    // a copy.
    result.def_property_readonly(
        "status", [](Result &r) -> Status & { return r.status; }, rd.Lookup("status"));
  });

  // Registering one C++ type twice with py::class_ fails, so the solution class goes through this
  // shared helper instead.
  EnsureClientSolutionClass(registration, module, docs.solution);

  auto &td = docs.timing;
  py::class_<Timing> timing(module, (name + "ResultTiming").c_str(), td.Lookup("__class__"));
  registration.Define(timing, [&td](auto &timing) {
    timing.def("__call__", [](const Timing &t) { return t(); });
    timing.def_property_readonly(
        "runtime", [](const Timing &t) { return t.runtime; }, td.Lookup("runtime"));
  });

  auto &sd = docs.status;
  py::class_<Status> status(module, (name + "ResultStatus").c_str(), sd.Lookup("__class__"));
  registration.Define(status, [&sd](auto &status) {
    status.def_property_readonly(
        "optimal", [](const Status &s) { return s.optimal; }, sd.Lookup("optimal"));
    status.def_property_readonly(
        "time_limit", [](const Status &s) { return s.time_limit; }, sd.Lookup("time_limit"));
    status.def_property_readonly(
        "value", [](const Status &s) { return s.value; }, sd.Lookup("value"));
    status.def_property_readonly(
        "status_code", [](const Status &s) { return s.status_code; }, sd.Lookup("status_code"));
  });
}

}  // namespace ostrel::gurobi

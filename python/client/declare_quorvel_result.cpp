// Result classes of the maker's engine client.
#include <cmath>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/quorvel/quorvel_client.hpp"
#include "python/client/client_common.hpp"
#include "python/client/quorvel_bindings.hpp"

namespace ostrel::quorvel {

namespace {

using Client = tessel::client::QuorvelClient;
using Result = Client::Result;
using Timing = tessel::client::Timing<Client, std::nullptr_t>;
using ExecutionParameters = Client::ExecutionParameters;

}  // namespace

// Registers three read-only Python classes for a finished run: the result, its timing and its
// execution parameters, each named by adding a suffix to the client's name. The class objects are
// created here at once, while their members are added by lambdas handed to Define. Those lambdas
// refer to the docstring tables inside docs, so docs must stay alive for as long as Define may run
// them.
void DeclareResultClasses(Registration &registration, py::module_ &module, const std::string &name,
                          ClientDocstrings &docs) {
  auto &rd = docs.result;
  py::class_<Result> result(module, (name + "Result").c_str(), rd.Lookup("__class__"));
  registration.Define(result, [&rd](auto &result) {
    // The fraction is dropped and no scaling is applied, so an annealing_time of 12.9 gives 12.
    // The Toshiba results multiply by 1000 first, through WholeMilliseconds.
    DefResultMembers(result, rd,
                     [](const Result &r) { return static_cast<long long>(std::trunc(r.timing.annealing_time)); });
    // The explicit reference return type matters: without it the lambda would return a copy.
    // pybind11 gives property getters the reference_internal policy, so Python gets a view into
    // the result and the view keeps the result alive. The class for it is registered further down,
    // which works because pybind11 looks the type up when the getter runs.
    result.def_property_readonly(
        "execution_parameters", [](Result &r) -> ExecutionParameters & { return r.execution_parameters; },
        rd.Lookup("execution_parameters"));
    // Each read builds a new Python list through pybind11/stl.h, so changing that list leaves the
    // result untouched.
    result.def_property_readonly(
        "feasibilities", [](const Result &r) { return std::vector<bool>(r.feasibilities); },
        rd.Lookup("feasibilities"));
  });

  EnsureClientSolutionClass(registration, module, docs.solution);

  auto &td = docs.timing;
  py::class_<Timing> timing(module, (name + "ResultTiming").c_str(), td.Lookup("__class__"));
  registration.Define(timing, [&td](auto &timing) {
    // Makes the timing object callable in Python, forwarding to the C++ call operator.
    timing.def("__call__", [](const Timing &t) { return t(); });
    timing.def_property_readonly(
        "annealing_time", [](const Timing &t) { return t.annealing_time; }, td.Lookup("annealing_time"));
    timing.def_property_readonly(
        "queue_time", [](const Timing &t) { return t.queue_time; }, td.Lookup("queue_time"));
    timing.def_property_readonly(
        "cpu_time", [](const Timing &t) { return t.cpu_time; }, td.Lookup("cpu_time"));
    timing.def_property_readonly(
        "time_stamps", [](const Timing &t) { return t.time_stamps; }, td.Lookup("time_stamps"));
  });

  auto &ed = docs.execution_parameters;
  py::class_<ExecutionParameters> ep(module, (name + "ResultExecutionParameters").c_str(), ed.Lookup("__class__"));
  registration.Define(ep, [&ed](auto &ep) {
    ep.def_property_readonly(
        "timeout", [](const ExecutionParameters &e) { return e.timeout; }, ed.Lookup("timeout"));
    ep.def_property_readonly(
        "num_gpus", [](const ExecutionParameters &e) { return e.num_gpus; }, ed.Lookup("num_gpus"));
    ep.def_property_readonly(
        "num_iterations", [](const ExecutionParameters &e) { return e.num_iterations; }, ed.Lookup("num_iterations"));
    ep.def_property_readonly(
        "penalty_calibration", [](const ExecutionParameters &e) { return e.penalty_calibration; },
        ed.Lookup("penalty_calibration"));
    ep.def_property_readonly(
        "penalty_multipliers", [](const ExecutionParameters &e) { return e.penalty_multipliers; },
        ed.Lookup("penalty_multipliers"));
    ep.def_property_readonly(
        "version", [](const ExecutionParameters &e) { return e.version; }, ed.Lookup("version"));
  });
}

}  // namespace ostrel::quorvel

// Result classes of the NEC vector annealing client.
#include <cstdint>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/nec/nec_client.hpp"
#include "python/client/client_common.hpp"
#include "python/client/nec_bindings.hpp"
#include "solver/client_traits.hpp"

namespace ostrel::nec {

namespace {

using Client = tessel::client::NECClient;
using Result = Client::Result;
using Timing = Client::TimingType;
using SolutionInfo = Client::SolutionInfo;

}  // namespace

// Declares the Python classes for what an NEC solve returns: per-solution details, the result and
// its timing. The details class comes first because the result exposes a vector of it. The
// result's millisecond figure is computed from the timing's execution time, whose unconverted
// value the timing class also offers. Docstrings are read through references into the caller's
// set, which must outlive the callbacks.
void DeclareResultClasses(Registration &registration, py::module_ &module, const std::string &name,
                          ClientDocstrings &docs) {
  auto &id = docs.solution_info;
  py::class_<SolutionInfo> info(module, (name + "SolutionInfo").c_str(), id.Lookup("__class__"));
  registration.Define(info, [&id](auto &info) {
    // The getters of this class return copies, so what Python does with a value it has read cannot
    // change the stored details.
    info.def_property_readonly(
        "constraint", [](const SolutionInfo &s) { return s.constraint; }, id.Lookup("constraint"));
    info.def_property_readonly(
        "energy", [](const SolutionInfo &s) { return s.energy; }, id.Lookup("energy"));
    info.def_property_readonly(
        "memory_usage", [](const SolutionInfo &s) { return s.memory_usage; }, id.Lookup("memory_usage"));
    info.def_property_readonly(
        "spin", [](const SolutionInfo &s) { return s.spin; }, id.Lookup("spin"));
    info.def_property_readonly(
        "time", [](const SolutionInfo &s) { return s.time; }, id.Lookup("time"));
  });

  auto &rd = docs.result;
  py::class_<Result> result(module, (name + "Result").c_str(), rd.Lookup("__class__"));
  registration.Define(result, [&rd](auto &result) {
    // The execution time in milliseconds, cut toward zero (0 for a figure no
    // integer can hold).
    DefResultMembers(
        result, rd, [](const Result &r) { return tessel::TruncatedMilliseconds(r.timing.execution_time).value_or(0); });
    // The explicit reference return type spares the getter a copy of the whole vector; with a
    // deduced type the lambda would copy it on each access.
    result.def_property_readonly(
        "solution_info", [](Result &r) -> std::vector<SolutionInfo> & { return r.solution_info; },
        rd.Lookup("solution_info"));
  });

  // The solution type is not declared directly, since pybind11 rejects a second registration of
  // the same C++ type.
  EnsureClientSolutionClass(registration, module, docs.solution);

  auto &td = docs.timing;
  py::class_<Timing> timing(module, (name + "ResultTiming").c_str(), td.Lookup("__class__"));
  registration.Define(timing, [&td](auto &timing) {
    // Makes the timing object callable from Python; the value comes from the C++ call operator,
    // not from one of the figures chosen here.
    timing.def("__call__", [](const Timing &t) { return t(); });
    timing.def_property_readonly(
        "time", [](const Timing &t) { return t.time; }, td.Lookup("time"));
    // This is the figure the result class converts to milliseconds; time and total_time play no
    // part in that conversion.
    timing.def_property_readonly(
        "execution_time", [](const Timing &t) { return t.execution_time; }, td.Lookup("execution_time"));
    timing.def_property_readonly(
        "total_time", [](const Timing &t) { return t.total_time; }, td.Lookup("total_time"));
  });
}

}  // namespace ostrel::nec

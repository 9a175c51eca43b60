// Result classes of the Hitachi CMOS annealing client.
#include <cstdint>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/hitachi/hitachi_client.hpp"
#include "python/client/client_common.hpp"
#include "python/client/hitachi_bindings.hpp"

namespace ostrel::hitachi {

namespace {

using Client = tessel::client::HitachiClient;
using Result = Client::Result;
using Timing = Client::TimingType;

}  // namespace

// Declares the Python classes for a Hitachi result and its timing. The result members are written
// out here one by one, including a millisecond figure derived from the timing. Timing and
// solutions are returned by reference from the result, the job id and status by value. The
// docstring set belongs to the caller and must outlive the callbacks.
void DeclareResultClasses(Registration &registration, py::module_ &module, const std::string &name,
                          ClientDocstrings &docs) {
  auto &rd = docs.result;
  py::class_<Result> result(module, (name + "Result").c_str(), rd.Lookup("__class__"));
  registration.Define(result, [&rd](auto &result) {
    // Returning a reference makes pybind11 expose the timing inside the result and tie the
    // result's lifetime to it; a plain return would hand out a detached copy.
    result.def_property_readonly(
        "timing", [](Result &r) -> Timing & { return r.timing; }, rd.Lookup("timing"));
    result.def_property_readonly(
        "solutions", [](Result &r) -> std::vector<tessel::client::ClientSolution<double>> & { return r.solutions; },
        rd.Lookup("solutions"));
    // Divides by one million, which turns nanoseconds into milliseconds: 3000000 gives 3. The
    // undivided figure stays available as execution_time on the timing class.
    result.def_property_readonly(
        "annealing_time_ms", [](const Result &r) { return r.timing.execution_time / 1000000u; },
        rd.Lookup("annealing_time_ms"));
    DefSolutionSequence(result);
    result.def_property_readonly(
        "job_id", [](const Result &r) { return r.job_id; }, rd.Lookup("job_id"));
    result.def_property_readonly(
        "status", [](const Result &r) { return r.status; }, rd.Lookup("status"));
  });

  // Goes through the shared helper because a second py::class_ registration of the same C++ type
  // would fail.
  EnsureClientSolutionClass(registration, module, docs.solution);

  auto &td = docs.timing;
  py::class_<Timing> timing(module, (name + "ResultTiming").c_str(), td.Lookup("__class__"));
  registration.Define(timing, [&td](auto &timing) {
    timing.def("__call__", [](const Timing &t) { return t(); });
    timing.def_property_readonly(
        "execution_time", [](const Timing &t) { return t.execution_time; }, td.Lookup("execution_time"));
  });
}

}  // namespace ostrel::hitachi

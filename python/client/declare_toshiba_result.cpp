// Result classes of the Toshiba SBM client.
#include <cmath>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/toshiba/sbm_client.hpp"
#include "python/client/client_common.hpp"
#include "python/client/toshiba_bindings.hpp"

namespace ostrel::toshiba {

namespace {

using Client = tessel::client::ToshibaSbmClient;
using Result = Client::Result;
using Timing = Client::TimingType;
using Statistics = tessel::client::toshiba::StatisticalInformation;
using Solutions = std::vector<tessel::client::ClientSolution<double>>;

}  // namespace

// Registers the SBM result, its statistics and its timing as Python classes, and supplies the time
// conversion that the SQBM+ results use too. The conversion multiplies seconds by 1000, truncates
// toward zero and goes through a Python float to a Python int, so 0.0129 seconds gives 12; the int
// has no fixed width, and an infinite or NaN time raises a Python error. Simple fields are
// returned by value, while the nested statistics and the other solutions are returned by reference
// into the result.
py::int_ WholeMilliseconds(double seconds) { return py::int_(py::float_(std::trunc(seconds * 1000.0))); }

void DeclareSbmResultClasses(Registration &registration, py::module_ &module, const std::string &name,
                             SbmDocstrings &docs) {
  auto &sd = docs.statistics;
  py::class_<Statistics> stats(module, (name + "StatisticalInformation").c_str(), sd.Lookup("__class__"));
  registration.Define(stats, [&sd](auto &stats) {
    stats.def_property_readonly(
        "avg", [](const Statistics &s) { return s.avg; }, sd.Lookup("avg"));
    stats.def_property_readonly(
        "stddev", [](const Statistics &s) { return s.stddev; }, sd.Lookup("stddev"));
    stats.def_property_readonly(
        "histogram_width", [](const Statistics &s) { return s.histogram_width; }, sd.Lookup("histogram_width"));
    stats.def_property_readonly(
        "histogram", [](const Statistics &s) { return s.histogram; }, sd.Lookup("histogram"));
  });

  auto &rd = docs.result;
  py::class_<Result> result(module, (name + "Result").c_str(), rd.Lookup("__class__"));
  registration.Define(result, [&rd](auto &result) {
    // The time is converted when the getter runs, from the seconds held in timing.time, so nothing
    // extra is stored in the result.
    DefResultMembers(result, rd, [](const Result &r) { return WholeMilliseconds(r.timing.time); });
    result.def_property_readonly(
        "id", [](const Result &r) { return r.id; }, rd.Lookup("id"));
    result.def_property_readonly(
        "runs", [](const Result &r) { return r.runs; }, rd.Lookup("runs"));
    result.def_property_readonly(
        "NAME", [](const Result &r) { return r.NAME; }, rd.Lookup("NAME"));
    // An empty optional becomes None. Otherwise Python gets a new list whose elements are views
    // into the result's own vector, each keeping the result alive; adding to or removing from the
    // list does not change the result.
    result.def_property_readonly(
        "others", [](Result &r) -> std::optional<Solutions> & { return r.others; }, rd.Lookup("others"));
    // Python sees the name found in the table for the stored value, not the value itself.
    result.def_property_readonly(
        "message", [](const Result &r) { return NameOf(SbmMessageNames(), r.message); }, rd.Lookup("message"));
    result.def_property_readonly(
        "value", [](const Result &r) { return r.value; }, rd.Lookup("value"));
    result.def_property_readonly(
        "dt", [](const Result &r) { return r.dt; }, rd.Lookup("dt"));
    result.def_property_readonly(
        "deeper", [](const Result &r) { return r.deeper; }, rd.Lookup("deeper"));
    result.def_property_readonly(
        "algo", [](const Result &r) { return r.algo; }, rd.Lookup("algo"));
    result.def_property_readonly(
        "steps", [](const Result &r) { return r.steps; }, rd.Lookup("steps"));
    result.def_property_readonly(
        "C", [](const Result &r) { return r.C; }, rd.Lookup("C"));
    // Gives None when there are no statistics, else a view of the Statistics class registered
    // above. The reference return type avoids a copy.
    result.def_property_readonly(
        "stats", [](Result &r) -> std::optional<Statistics> & { return r.stats; }, rd.Lookup("stats"));
  });

  // No name is passed, so unlike its neighbours this class cannot take the client's prefix.
  EnsureClientSolutionClass(registration, module, docs.solution);

  DeclareTimingClass<Timing>(registration, module, name + "ResultTiming", docs.timing);
}

}  // namespace ostrel::toshiba

// Result classes of the Toshiba SQBM+ client.
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/toshiba/sqbm2_client.hpp"
#include "python/client/client_common.hpp"
#include "python/client/toshiba_bindings.hpp"

namespace ostrel::toshiba {

namespace {

using Client = tessel::client::ToshibaSqbm2Client;
using Result = Client::Result;
using Timing = Client::TimingType;
using ResultParameters = Result::ToshibaSqbm2ResultParameters;
using OtherSolution = Result::ToshibaSqbm2ClientSolution;

}  // namespace

// Registers the SQBM+ result and the types reachable from it: the timing, the parameters reported
// with a result, and the entries of its list of other solutions. A result leads to its other
// solutions, and each of those leads to its own parameters, by reference and not by copy. pybind11
// ties each such view to the object it came from, so parameters taken from an entry stay valid
// after Python drops the result itself.
void DeclareSqbm2ResultClasses(Registration &registration, py::module_ &module, const std::string &name,
                               Sqbm2Docstrings &docs) {
  auto &rd = docs.result;
  py::class_<Result> result(module, (name + "Result").c_str(), rd.Lookup("__class__"));
  registration.Define(result, [&rd](auto &result) {
    DefResultMembers(result, rd, [](const Result &r) { return WholeMilliseconds(r.timing.time); });
    result.def_property_readonly(
        "id", [](const Result &r) { return r.id; }, rd.Lookup("id"));
    result.def_property_readonly(
        "runs", [](const Result &r) { return r.runs; }, rd.Lookup("runs"));
    // None when the optional is empty, else a new list of views into the stored vector. Its
    // entries are of the client's own solution type, registered at the end of this function, and
    // not the shared solution class.
    result.def_property_readonly(
        "others", [](Result &r) -> std::optional<std::vector<OtherSolution>> & { return r.others; },
        rd.Lookup("others"));
    result.def_property_readonly(
        "message", [](const Result &r) { return NameOf(ResultMessageNames(), r.message); }, rd.Lookup("message"));
    result.def_property_readonly(
        "value", [](const Result &r) { return r.value; }, rd.Lookup("value"));
    // These are the parameters held by the result, with their own class below, distinct from the
    // writable parameter class of the client.
    DefRecordView(result, "parameters", &Result::parameters, rd.Lookup("parameters"));
  });

  EnsureClientSolutionClass(registration, module, docs.solution);

  DeclareTimingClass<Timing>(registration, module, name + "ResultTiming", docs.timing);

  // The suffix "ResultParameters" keeps this class apart from the client's class, which ends in
  // plain "Parameters".
  auto &pd = docs.result_parameters;
  py::class_<ResultParameters> parameters(module, (name + "ResultParameters").c_str(), pd.Lookup("__class__"));
  registration.Define(parameters, [&pd](auto &parameters) {
    parameters.def_property_readonly(
        "algo", [](const ResultParameters &p) { return p.algo; }, pd.Lookup("algo"));
    parameters.def_property_readonly(
        "C", [](const ResultParameters &p) { return p.C; }, pd.Lookup("C"));
    parameters.def_property_readonly(
        "dt", [](const ResultParameters &p) { return p.dt; }, pd.Lookup("dt"));
    parameters.def_property_readonly(
        "steps", [](const ResultParameters &p) { return p.steps; }, pd.Lookup("steps"));
  });

  // The entry class borrows the texts of the shared solution class for values, energy and
  // frequency. The class itself and its parameters property are given no text.
  auto &sd = docs.solution;
  py::class_<OtherSolution> other(module, (name + "ResultOthersSolution").c_str());
  registration.Define(other, [&sd](auto &other) {
    // The return type is spelled out so that a reference is returned; a deduced type would copy
    // the parameters on every read.
    other.def_property_readonly("parameters", [](OtherSolution &s) -> ResultParameters & { return s.parameters; });
    other.def_property_readonly(
        "values", [](const OtherSolution &s) { return PythonCopy(s.values); }, sd.Lookup("values"));
    other.def_property_readonly(
        "energy", [](const OtherSolution &s) { return s.energy; }, sd.Lookup("energy"));
    other.def_property_readonly(
        "frequency", [](const OtherSolution &s) { return s.frequency; }, sd.Lookup("frequency"));
  });
}

}  // namespace ostrel::toshiba

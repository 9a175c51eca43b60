// Internal helpers of the registrations of the Toshiba SBM and SQBM+ clients.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "python/client/client_common.hpp"
#include "python/client/name_table.hpp"
#include "python/docstring.hpp"

namespace ostrel::toshiba {

namespace py = pybind11;

// One docstring table per Python class of the SBM client.
struct SbmDocstrings {
  DocstringRegistry parameters;
  DocstringRegistry client;
  DocstringRegistry statistics;
  DocstringRegistry result;
  DocstringRegistry solution;
  DocstringRegistry timing;
};
SbmDocstrings MakeSbmDocstrings();

// One docstring table per Python class of the SQBM+ client (the class of
// other solutions borrows the solution table).
struct Sqbm2Docstrings {
  DocstringRegistry parameters;
  DocstringRegistry client;
  DocstringRegistry result;
  DocstringRegistry solution;
  DocstringRegistry timing;
  DocstringRegistry result_parameters;
};
Sqbm2Docstrings MakeSqbm2Docstrings();

// The process-wide tables, built on first use.
const NameTable &PreferNames();
const NameTable &StatsNames();
const NameTable &SbmMessageNames();
const NameTable &ResultMessageNames();
const NameTable &RequestDataTypeNames();
const NameTable &SolverTypeNames();

// The ":type:" texts of the docstrings.
inline std::string Int() { return ":obj:`int`"; }
inline std::string Float() { return ":obj:`float`"; }
inline std::string Str() { return ":obj:`str`"; }

// The user manual's title and address, as the docstrings cite it.
extern const char *const kManual;
// The docstring text of `solve` of a client class (after its line
// "solve(*args, **kwargs)"); `printed` is the example polynomial as printed,
// "" to leave it out.
std::string SolveText(const std::string &client, const std::string &instance, const std::string &printed,
                      const std::string &decoded);

// The timing class of either client: `__call__` (milliseconds), `wait` and
// `time` (seconds); `docs` must live until the registration's second pass.
template <class Timing>
void DeclareTimingClass(Registration &registration, py::module_ &module, const std::string &name,
                        DocstringRegistry &docs) {
  py::class_<Timing> timing(module, name.c_str(), docs.Lookup("__class__"));
  registration.Define(timing, [&docs](py::class_<Timing> &timing) {
    timing.def("__call__", [](const Timing &t) { return t(); });
    timing.def_property_readonly(
        "wait", [](const Timing &t) { return t.wait; }, docs.Lookup("wait"));
    timing.def_property_readonly(
        "time", [](const Timing &t) { return t.time; }, docs.Lookup("time"));
  });
}

// The milliseconds of a time in seconds, truncated toward zero (a time that
// no integer holds fails as Python's int() of it does).
py::int_ WholeMilliseconds(double seconds);

// The SBM client's result, statistics, solution and timing classes.
void DeclareSbmResultClasses(Registration &registration, py::module_ &module, const std::string &name,
                             SbmDocstrings &docs);
// The SQBM+ client's result, solution, timing, result-parameter and
// other-solution classes.
void DeclareSqbm2ResultClasses(Registration &registration, py::module_ &module, const std::string &name,
                               Sqbm2Docstrings &docs);

}  // namespace ostrel::toshiba

// The result and solution classes of the solver and logical levels, in the
// integer flavour ("Int" names) and the real one. They are read-only views:
// no constructor, no setters. Items of `solutions` and of iteration refer to
// the stored solutions and keep their result alive; indexing copies. The
// lists and dicts see Ctrl-C while they are built.
#include <cstddef>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/client/client_common.hpp"
#include "python/interrupt.hpp"
#include "python/solver/solver_binding.hpp"
#include "solver/result.hpp"

namespace ostrel::solver_binding {

namespace {

template <class Result>
void DefSequence(py::class_<Result> &cls) {
  cls.def_property_readonly("solutions", &SolutionReferences<Result>);
  DefIndexedSolutions(cls);
}

template <class Solution>
void DefSolutionFields(py::class_<Solution> &cls) {
  cls.def_property_readonly("values", [](const Solution &s) { return PythonCopy(s.values); });
  cls.def_property_readonly("energy", [](const Solution &s) { return s.energy; });
  cls.def_property_readonly("frequency", [](const Solution &s) { return s.frequency; });
}

template <class T>
void DeclareResultClasses(Registration &registration, py::module_ &m, const std::string &suffix) {
  using namespace tessel::client;
  py::class_<LogicalResult<T>> logical_result(m, ("LogicalResult" + suffix).c_str());
  registration.Define(logical_result, [](auto &cls) { DefSequence(cls); });
  py::class_<SolverResult<T>> solver_result(m, ("SolverResult" + suffix).c_str());
  registration.Define(solver_result, [](auto &cls) { DefSequence(cls); });
  py::class_<LogicalSolution<T>> logical_solution(m, ("LogicalSolution" + suffix).c_str());
  registration.Define(logical_solution, [](auto &cls) { DefSolutionFields(cls); });
  py::class_<SolverSolution<T>> solver_solution(m, ("SolverSolution" + suffix).c_str());
  registration.Define(solver_solution, [](auto &solver_solution) {
    DefSolutionFields(solver_solution);
    solver_solution.def_property_readonly("is_feasible", [](const SolverSolution<T> &s) { return s.is_feasible; });
  });
}

}  // namespace

void DeclareResults(Registration &registration, py::module_ &m) {
  DeclareResultClasses<int>(registration, m, "Int");
  DeclareResultClasses<double>(registration, m, "");
}

}  // namespace ostrel::solver_binding

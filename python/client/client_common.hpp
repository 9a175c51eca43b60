// Binding helpers shared by the clients' registrations.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/common/property.hpp"
#include "client/common/result.hpp"
#include "python/docstring.hpp"

namespace ostrel {

namespace py = pybind11;

// Turns the process-wide warning sink of the clients into Python
// RuntimeWarnings (stack level 1); a warning that the filters turn into an
// error propagates as that Python error.
void InstallPythonWarningSink();

// Declares the private test hooks of `ostrel.client`: `_set_pause_scale(scale)`
// scales every protocol pause (health-check retries, poll intervals), so that
// tests of long waits run in milliseconds.
void DeclareClientTestHooks(py::module_ &client);

// Declares `ClientSolution` (read-only `values`, `energy`, `frequency`) in
// `module` unless a client has declared it already; the first declaration's
// docstrings (from `docs`) are the ones it keeps.
void EnsureClientSolutionClass(py::module_ &module, DocstringRegistry &docs);

// An unset optional reads as None.
template <class T>
py::object OptionalToPython(const std::optional<T> &v) {
  return v ? py::cast(*v) : py::none();
}

template <class T>
const T &ToPython(const T &v) {
  return v;
}
template <class T>
py::object ToPython(const std::optional<T> &v) {
  return OptionalToPython(v);
}

// A read/write Python property over a Property member: reads call its getter,
// writes its setter (so the setter's check and message apply).
template <class Owner, class Value, class Arg>
void DefProperty(py::class_<Owner> &cls, const char *name, tessel::client::Property<Value, Arg> Owner::*member,
                 const char *doc) {
  cls.def_property(
      name, [member](const Owner &o) { return ToPython((o.*member)()); },
      [member](Owner &o, const Arg &v) { (o.*member)(v); }, doc);
}

// Indexed access to a result's solutions: `__getitem__` by index (a copy;
// IndexError past the end), `__len__` and `__iter__` (over the stored
// solutions, keeping the result alive).
template <class Result>
void DefIndexedSolutions(py::class_<Result> &cls) {
  cls.def("__getitem__", [](const Result &r, std::size_t i) {
    if (i >= r.solutions.size()) throw py::index_error("");
    return r.solutions[i];
  });
  cls.def("__len__", [](const Result &r) { return r.solutions.size(); });
  cls.def(
      "__iter__", [](Result &r) { return py::make_iterator(r.solutions.begin(), r.solutions.end()); },
      py::keep_alive<0, 1>());
}

// The indexed access above, then `__getitem__` by slice (a list of copies).
template <class Result>
void DefSolutionSequence(py::class_<Result> &cls) {
  using Solution = typename decltype(Result::solutions)::value_type;
  DefIndexedSolutions(cls);
  cls.def("__getitem__", [](const Result &r, const py::slice &slice) {
    std::size_t start = 0, stop = 0, step = 0, length = 0;
    if (!slice.compute(r.solutions.size(), &start, &stop, &step, &length)) throw py::error_already_set();
    std::vector<Solution> out;
    out.reserve(length);
    for (std::size_t k = 0; k < length; ++k, start += step) out.push_back(r.solutions[start]);
    return out;
  });
}

}  // namespace ostrel

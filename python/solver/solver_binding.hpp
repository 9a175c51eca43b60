// Helpers of the `Solver` registration: visiting the solver's variant,
// views of what the solver holds, and the registration pieces that live in
// their own translation units.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <variant>

#include <pybind11/pybind11.h>

#include "python/docstring.hpp"
#include "python/registration.hpp"
#include "solver/variant.hpp"

namespace ostrel::solver_binding {

namespace py = pybind11;

using tessel::SolverVariant;
using SolverClass = py::class_<SolverVariant>;

// Runs f on the held tessel::Solver<Client>. A variant that holds no
// alternative fails with std::bad_variant_access
// ("std::visit: variant is valueless").
template <class F>
decltype(auto) Visit(SolverVariant &variant, F &&f) {
  return std::visit([&f](auto &handle) -> decltype(auto) { return f(*handle); }, variant);
}

// Runs f on the held alternative's handle (which owns the solver's storage).
template <class F>
decltype(auto) VisitHandle(SolverVariant &variant, F &&f) {
  return std::visit([&f](auto &handle) -> decltype(auto) { return f(handle); }, variant);
}

// A Python view of `*object` that shares the ownership of `owner` (the
// storage that holds the object, which the solver may drop at its next solve
// or client assignment) and keeps `solver` alive. A live view of the same
// object is returned as it is.
template <class T, class Owner>
py::object SharedView(const T *object, std::shared_ptr<Owner> owner, py::handle solver) {
  if (const auto *type = py::detail::get_type_info(typeid(T))) {
    if (py::handle existing = py::detail::get_object_handle(object, type))
      return py::reinterpret_borrow<py::object>(existing);
  }
  py::object view = py::cast(object, py::return_value_policy::reference);
  py::capsule keep(new std::shared_ptr<Owner>(std::move(owner)),
                   [](void *p) { delete static_cast<std::shared_ptr<Owner> *>(p); });
  py::detail::keep_alive_impl(view, keep);
  py::detail::keep_alive_impl(view, solver);
  return view;
}

// A stored result of the held solver as a view, or None.
template <class T>
py::object StoredResult(const std::shared_ptr<T> &result, py::handle solver) {
  if (!result) return py::none();
  return SharedView(result.get(), result, solver);
}

DocstringRegistry MakeSolverDocstrings();

// The `solve` overloads, group by group, in their registration order.
void DefPolySolves(SolverClass &cls, DocstringRegistry &docs);
void DefModelSolves(SolverClass &cls);
void DefMatrixSolves(SolverClass &cls);
void DefConstraintSolves(SolverClass &cls);

// The result and solution classes, on the top-level module.
void DeclareResults(Registration &registration, py::module_ &m);

}  // namespace ostrel::solver_binding

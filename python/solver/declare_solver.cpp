// Registration of `Solver`: the class over the solver variant with its
// constructors, `solve` overloads and properties, then the result classes.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <variant>

#include <pybind11/pybind11.h>

#include "python/declare.hpp"
#include "python/solver/solver_binding.hpp"

namespace ostrel {

namespace {

namespace sb = solver_binding;
using sb::SolverClass;
using sb::SolverVariant;

void DefConstructors(SolverClass &cls, DocstringRegistry &docs) {
  py::options options;
  options.disable_function_signatures();
  cls.def(py::init<>(), docs.Lookup("__init__"));
  // The copy form takes its argument by position only.
  cls.def(py::init([](const SolverVariant &other) { return SolverVariant(other); }), docs.Lookup("__init__"));
  tessel::ForEachClient([&cls]<class Client>() {
    cls.def(py::init([](const Client &client) {
              return SolverVariant(std::in_place_type<tessel::SolverHandle<Client>>, tessel::Solver<Client>(client));
            }),
            py::arg("client"));
  });
}

// The property `name` over the solver field that `field` selects.
template <class Value, class Field>
void DefOption(SolverClass &cls, const char *name, Field field, DocstringRegistry &docs) {
  cls.def_property(
      name, [field](SolverVariant &v) -> Value { return sb::Visit(v, [&](auto &s) -> Value { return field(s); }); },
      [field](SolverVariant &v, Value value) { sb::Visit(v, [&](auto &s) { field(s) = value; }); },
      docs.Lookup(name));
}

// Assigns `value` as the solver's client: every client type whose Python
// class `value` is an instance of is tried, in the variant's order.
void AssignClient(SolverVariant &variant, const py::object &value) {
  bool matched = false;
  tessel::ForEachClient([&]<class Client>() {
    const auto *type = py::detail::get_type_info(typeid(Client));
    if (type == nullptr || !py::isinstance(value, py::handle(reinterpret_cast<PyObject *>(type->type)))) return;
    tessel::AssignClient(variant, value.cast<const Client &>());
    matched = true;
  });
  if (!matched) throw std::invalid_argument("Invalid type of client");
}

// A read-only property over one of the solver's stored results: None before
// the first run, else a view of the result.
template <class Select>
void DefStoredResult(SolverClass &cls, const char *name, Select select, DocstringRegistry &docs) {
  cls.def_property_readonly(
      name,
      [select](py::object self) {
        return sb::Visit(self.cast<SolverVariant &>(), [&](auto &s) { return sb::StoredResult(select(s), self); });
      },
      docs.Lookup(name));
}

void DefProperties(SolverClass &cls, DocstringRegistry &docs) {
  DefStoredResult(cls, "client_result", [](auto &s) -> auto & { return s.client_result; }, docs);
  DefStoredResult(cls, "logical_result", [](auto &s) -> auto & { return s.logical_result; }, docs);
  // A view of the solver's own client; it keeps the solver's storage alive,
  // so it stays valid when another client type replaces this one.
  cls.def_property(
      "client",
      [](py::object self) {
        return sb::VisitHandle(self.cast<SolverVariant &>(),
                               [&](auto &h) { return sb::SharedView(&h->client, h.shared(), self); });
      },
      [](SolverVariant &v, const py::object &value) { AssignClient(v, value); }, docs.Lookup("client"));
  DefOption<int64_t>(
      cls, "embedding_time_limit", [](auto &s) -> int64_t & { return s.embedding_time_limit; }, docs);
  DefOption<double>(
      cls, "chain_strength", [](auto &s) -> double & { return s.chain_strength; }, docs);
  DefOption<bool>(
      cls, "filter_solution", [](auto &s) -> bool & { return s.filter_solution; }, docs);
  DefOption<bool>(
      cls, "sort_solution", [](auto &s) -> bool & { return s.sort_solution; }, docs);
  DefOption<bool>(
      cls, "deduplicate", [](auto &s) -> bool & { return s.deduplicate; }, docs);
  cls.def_property_readonly(
      "execution_time",
      [](SolverVariant &v) -> py::object {
        const std::optional<int64_t> ms = sb::Visit(v, [](auto &s) { return s.ExecutionTimeMs(); });
        if (!ms) return py::none();
        return py::int_(*ms);
      },
      docs.Lookup("execution_time"));
}

void DeclareSolverClass(Registration &registration, py::module_ &m, const std::string &name) {
  DocstringRegistry &docs = registration.Keep(sb::MakeSolverDocstrings());
  SolverClass cls(m, name.c_str(), docs.Lookup("__class__"));
  registration.Define(cls, [&docs](SolverClass &cls) {
    DefConstructors(cls, docs);
    {
      py::options options;
      options.disable_function_signatures();
      sb::DefPolySolves(cls, docs);
      sb::DefModelSolves(cls);
      sb::DefMatrixSolves(cls);
      sb::DefConstraintSolves(cls);
    }
    DefProperties(cls, docs);
  });
}

}  // namespace

void DeclareSolver(Registration &registration, py::module_ &m, const std::string &name) {
  DeclareSolverClass(registration, m, name);
  solver_binding::DeclareResults(registration, m);
}

}  // namespace ostrel

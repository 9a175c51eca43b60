// Registration of the QAOA clients in `ostrel.client`: `QiskitClient` and
// `QulacsClient`, each with its parameter, result and timing classes.
#include <cmath>
#include <cstdint>
#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/qaoa/qaoa_client.hpp"
#include "python/client/client_common.hpp"
#include "python/client/qaoa_bindings.hpp"
#include "python/declare.hpp"

namespace ostrel {

namespace {

using tessel::Binary;
using tessel::ConstraintList;
using tessel::Ising;
using tessel::Poly;
using tessel::client::QiskitClient;
using tessel::client::QulacsClient;

// Exposes two QAOA clients, Qiskit and Qulacs, to Python from one set of templates. For each
// client the entry function stores a docstring set in the registration, declares the parameters,
// creates the client class with the shared members, adds the client's own members in a second
// Define call, and finishes with the results. The clients differ in their constructor, in their
// credentials and device settings, and in the name of one timing figure. Callbacks refer to the
// stored docstrings, so those must outlive them.
template <class Client>
void DeclareParameters(Registration &registration, py::module_ &module, const std::string &name,
                       DocstringRegistry &docs) {
  using P = typename Client::Parameters;
  py::class_<P> cls(module, (name + "Parameters").c_str(), docs.Lookup("__class__"));
  registration.Define(cls, [&docs](auto &cls) {
    // Takes a pointer to a data member that is itself callable: with no argument it reads the
    // setting, with one it writes it. One generic lambda can thus bind settings of different
    // types.
    auto property = [&](const char *key, auto member) {
      using Value = typename std::remove_cvref_t<decltype(std::declval<P>().*member)>::value_type;
      // The accessors copy the member pointer, because Python calls them long after this helper
      // has returned. The setter's argument type comes from the member's value_type, so pybind11
      // converts to the stored type or rejects the call.
      cls.def_property(
          key, [member](const P &p) { return (p.*member)(); }, [member](P &p, const Value &v) { (p.*member)(v); },
          docs.Lookup(key));
    };
    property("shots", &P::shots);
    property("reps", &P::reps);
    property("n_hot_encoding", &P::n_hot_encoding);
    property("optimizer", &P::optimizer);
  });
}

// Overloads 9 and 10: a polynomial with a constraint list, both copied.
template <class Client>
void DefConstrainedSolves(py::class_<Client> &cls) {
  // No argument names are given, so Python can pass the polynomial and the constraints by position
  // only.
  cls.def("solve", [](Client &c, Poly<Ising, double> p, ConstraintList<Ising, double, double> terms) {
    // Both the polynomial and its constraints are checked before solving; if the check throws,
    // Solve is not called.
    tessel::client::CheckFiniteReceived<Client::kReceives>(p, terms);
    return c.Solve(p, terms);
  });
  // The binary counterpart of the overload above. pybind11 picks between them by the Python types
  // of the arguments.
  cls.def("solve", [](Client &c, Poly<Binary, double> p, ConstraintList<Binary, double, double> terms) {
    tessel::client::CheckFiniteReceived<Client::kReceives>(p, terms);
    return c.Solve(p, terms);
  });
}

// Declares the result and timing classes. The running time is stored under a different member name
// for each client, so the caller passes both the Python name and a member pointer. TimingBase is
// deduced from that pointer, and the client's timing type must derive from it.
template <class Client, class TimingBase>
void DeclareResults(Registration &registration, py::module_ &module, const std::string &name, ClientDocstrings &docs,
                    const char *running_time, double TimingBase::*running) {
  using Result = typename Client::Result;
  using Timing = tessel::client::Timing<Client>;
  py::class_<Result> result(module, (name + "Result").c_str(), docs.result.Lookup("__class__"));
  registration.Define(result, [&docs](auto &result) {
    // Scales the execution time by 1000 and cuts the fraction toward zero: 0.0129 gives 12.
    DefResultMembers(result, docs.result, [](const Result &r) {
      return static_cast<int64_t>(std::trunc(r.timing.execution_time * 1000.0));
    });
  });

  EnsureClientSolutionClass(registration, module, docs.solution);

  auto &td = docs.timing;
  py::class_<Timing> timing(module, (name + "ResultTiming").c_str(), td.Lookup("__class__"));
  // The name and the member pointer are parameters of this function, so they are captured by
  // value. The name is only a pointer to characters, which must stay valid; both callers pass
  // string literals.
  registration.Define(timing, [&td, running_time, running](auto &timing) {
    timing.def("__call__", [](const Timing &t) { return t(); });
    timing.def_property_readonly(
        "total_time", [](const Timing &t) { return t.total_time; }, td.Lookup("total_time"));
    // The same string serves as the property name and as the docstring key, so the two must agree
    // in the registry.
    timing.def_property_readonly(
        running_time, [running](const Timing &t) { return t.*running; }, td.Lookup(running_time));
    timing.def_property_readonly(
        "classical_optimization_time", [](const Timing &t) { return t.classical_optimization_time; },
        td.Lookup("classical_optimization_time"));
    timing.def_property_readonly(
        "execution_time", [](const Timing &t) { return t.execution_time; }, td.Lookup("execution_time"));
  });
}

// Creates the client class with the members both clients share and returns it, so that the caller
// can add the rest.
template <class Client>
py::class_<Client> DeclareClientClass(Registration &registration, py::module_ &module, const std::string &name,
                                      DocstringRegistry &docs) {
  py::class_<Client> cls(module, name.c_str(), docs.Lookup("__class__"));
  registration.Define(cls, [&docs](auto &cls) {
    cls.def_property_readonly(
        "version", [](const Client &) { return Client::GetVersion(); }, docs.Lookup("version"));
    cls.def_property_readonly(
        "num_bits", [](const Client &) { return Client::kNumBits; }, docs.Lookup("num_bits"));
    DefInputOverloads(
        cls, "solve", [](Client &c, const auto &...input) { return c.Solve(input...); }, docs.Lookup("solve"));
  });
  // A py::class_ is a handle, so the returned object refers to the same Python type and later
  // definitions land on that type.
  return cls;
}

}  // namespace

void DeclareQiskitClient(Registration &registration, py::module_ &client, const std::string &name) {
  auto &docs = registration.Keep(qaoa::MakeQiskitDocstrings());
  DeclareParameters<QiskitClient>(registration, client, name, docs.parameters);
  auto &cd = docs.client;
  py::class_<QiskitClient> cls = DeclareClientClass<QiskitClient>(registration, client, name, cd);
  // Follows the Define call inside DeclareClientClass, so the constrained solve overloads are
  // submitted after the common ones. pybind11 tries overloads in the order they were added.
  registration.Define(cls, [&cd](auto &cls) {
    // Empty arguments are skipped, so QiskitClient(backend="x") sets the backend and leaves the
    // token at its initial value.
    cls.def(py::init([](const std::string &token, const std::string &backend) {
              QiskitClient c;
              if (!token.empty()) c.token(token);
              if (!backend.empty()) c.backend(backend);
              return c;
            }),
            py::arg("token") = "", py::arg("backend") = "");
    cls.def_property(
        "backend", [](const QiskitClient &c) { return c.backend(); },
        [](QiskitClient &c, const std::string &v) { c.backend(v); }, cd.Lookup("backend"));
    cls.def_property(
        "token", [](const QiskitClient &c) { return c.token(); },
        [](QiskitClient &c, const std::string &v) { c.token(v); }, cd.Lookup("token"));
    cls.def_property(
        "device", [](const QiskitClient &c) { return c.device(); },
        [](QiskitClient &c, const std::string &v) { c.device(v); }, cd.Lookup("device"));
    DefRecordView(cls, "parameters", &QiskitClient::parameters, cd.Lookup("parameters"));
    DefConstrainedSolves(cls);
  });
  DeclareResults<QiskitClient>(registration, client, name, docs, "machine_running_time",
                               &tessel::client::QiskitTiming::machine_running_time);
}

void DeclareQulacsClient(Registration &registration, py::module_ &client, const std::string &name) {
  auto &docs = registration.Keep(qaoa::MakeQulacsDocstrings());
  DeclareParameters<QulacsClient>(registration, client, name, docs.parameters);
  auto &cd = docs.client;
  py::class_<QulacsClient> cls = DeclareClientClass<QulacsClient>(registration, client, name, cd);
  registration.Define(cls, [&cd](auto &cls) {
    // Takes no arguments, as there is no token or backend to set for this client.
    cls.def(py::init([]() { return QulacsClient(); }));
    DefRecordView(cls, "parameters", &QulacsClient::parameters, cd.Lookup("parameters"));
    DefConstrainedSolves(cls);
  });
  // Python sees this client's figure as qulacs_running_time, where the Qiskit timing has
  // machine_running_time; the other timing properties have the same names.
  DeclareResults<QulacsClient>(registration, client, name, docs, "qulacs_running_time",
                               &tessel::client::QulacsTiming::qulacs_running_time);
}

}  // namespace ostrel

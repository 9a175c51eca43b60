// Binding helpers shared by the clients' registrations.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/common/received.hpp"
#include "client/common/property.hpp"
#include "client/common/result.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"
#include "python/docstring.hpp"
#include "python/fresh_copy.hpp"
#include "python/interrupt.hpp"
#include "python/registration.hpp"

namespace ostrel {

namespace py = pybind11;

// Turns the process-wide warning sink of the clients into Python
// RuntimeWarnings (stack level 1); a warning that the filters turn into an
// error propagates as that Python error.
void InstallPythonWarningSink();

// Declares the private test hooks of `ostrel.client`: `_set_pause_scale(scale)`
// scales every protocol pause (health-check retries, poll intervals), so that
// tests of long waits run in milliseconds; `_paused_seconds()` is the total
// of the pauses asked for so far, before scaling.
void DeclareClientTestHooks(py::module_ &client);

// Declares `ClientSolution` (read-only `values`, `energy`, `frequency`) in
// `module` unless a client has declared it already; the first declaration's
// docstrings (from `docs`, which must live until the registration's second
// pass has defined the members) are the ones it keeps.
void EnsureClientSolutionClass(Registration &registration, py::module_ &module, DocstringRegistry &docs);

// A member's docstring: the text, a blank line and its ":type:" line.
std::string TypedDoc(const std::string &text, const std::string &type);
// Adds a member's docstring to a table (as the second part of an entry whose
// first part is empty, so the text stands alone).
void AddMemberDoc(DocstringRegistry &docs, const char *key, const std::string &text);

// The opening of a client's `solve` docstring: the summary, the two overload
// forms, the arguments and the "Returns:" entry of `result_class` (its name
// under `ostrel.client`), ending with a newline.
std::string SolveDocHead(const std::string &result_class);
// The same in the older form (":obj:" references, methods, no full stops
// after the model arguments).
std::string SolveMethodDocHead(const std::string &result_class);

// Texts that many client classes share: `num_bits` ("The maximum number of
// available variables."), `parameters` of the client named `client` ("Obtains
// the parameter class of ..."), and the two dump paths.
void AddNumBitsDoc(DocstringRegistry &docs);
void AddParametersDoc(DocstringRegistry &docs, const std::string &client);
void AddDumpPathDocs(DocstringRegistry &docs);

// The docstrings of `ClientSolution`, the same for every client.
void AddClientSolutionDocstrings(DocstringRegistry &docs);
// The docstrings of the members every result shares ("timing", "solutions",
// "annealing_time_ms") for the client named `name`.
void AddResultDocstrings(DocstringRegistry &docs, const std::string &name);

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
// The member may belong to a base class of Owner.
template <class Owner, class Base, class Value, class Arg>
void DefProperty(py::class_<Owner> &cls, const char *name, tessel::client::Property<Value, Arg> Base::*member,
                 const char *doc) {
  static_assert(std::is_base_of_v<Base, Owner>);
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

// The list of a result's stored solutions, each referring to the one stored
// and keeping the result `self` alive.
template <class Result>
py::list SolutionReferences(const py::object &self) {
  auto &r = self.cast<Result &>();
  return ListOf(r.solutions.size(), [&](std::size_t i) {
    return py::cast(&r.solutions[i], py::return_value_policy::reference_internal, self);
  });
}

// The indexed access above, then `__getitem__` by slice (a list of copies).
template <class Result>
void DefSolutionSequence(py::class_<Result> &cls) {
  DefIndexedSolutions(cls);
  cls.def("__getitem__", [](const Result &r, const py::slice &slice) {
    std::size_t start = 0, stop = 0, step = 0, length = 0;
    if (!slice.compute(r.solutions.size(), &start, &stop, &step, &length)) throw py::error_already_set();
    return ListOf(length, [&](std::size_t k) { return FreshCopy(r.solutions[start + k * step]); });
  });
}

// The members every client result shares, in their order: `timing` (a view
// of the result's timing record), `solutions` (a new list on every read),
// `annealing_time_ms` (what `ms` gives for the result), then the indexed
// access and the slices.
template <class Result, class Ms>
void DefResultMembers(py::class_<Result> &cls, DocstringRegistry &docs, Ms ms) {
  using Timing = decltype(Result::timing);
  cls.def_property_readonly(
      "timing", [](Result &r) -> Timing & { return r.timing; }, docs.Lookup("timing"));
  cls.def_property_readonly(
      "solutions", &SolutionReferences<Result>, docs.Lookup("solutions"));
  cls.def_property_readonly(
      "annealing_time_ms", [ms](const Result &r) { return ms(r); }, docs.Lookup("annealing_time_ms"));
  DefSolutionSequence(cls);
}

// The overloads of a method that takes any model input, in their fixed
// order: a polynomial of each kind (by position only), then a matrix of each
// kind as `matrix` with `constant` (0 of the matrix's element type when left
// out). `call(client, input...)` does the work (the client may change: a
// client can keep state between calls), once the input is known to hold
// finite numbers only as the client receives it (CheckFiniteReceived: in the
// client's bits or spins; nothing is sent or called for a NaN or an infinity
// there). The docstring goes on the first overload, or on the last when
// `doc_on_last`.
template <class Client, class Call>
void DefInputOverloads(py::class_<Client> &cls, const char *name, Call call, const char *doc,
                       bool doc_on_last = false) {
  using tessel::Binary;
  using tessel::Ising;
  using tessel::IsingMatrix;
  using tessel::Poly;
  using tessel::QuboMatrix;
  const char *first = doc_on_last ? "" : doc;
  const char *last = doc_on_last ? doc : "";
  const auto checked = [call](Client &c, const auto &...input) {
    tessel::client::CheckFiniteReceived<Client::kReceives>(input...);
    return call(c, input...);
  };
  cls.def(name, [checked](Client &c, const Poly<Binary, double> &p) { return checked(c, p); }, first);
  cls.def(name, [checked](Client &c, const Poly<Binary, int> &p) { return checked(c, p); });
  cls.def(name, [checked](Client &c, const Poly<Ising, double> &p) { return checked(c, p); });
  cls.def(name, [checked](Client &c, const Poly<Ising, int> &p) { return checked(c, p); });
  cls.def(
      name, [checked](Client &c, const QuboMatrix<double> &m, double k) { return checked(c, m, k); },
      py::arg("matrix"), py::arg("constant") = 0.0);
  cls.def(
      name, [checked](Client &c, const QuboMatrix<int> &m, int k) { return checked(c, m, k); }, py::arg("matrix"),
      py::arg("constant") = 0);
  cls.def(
      name, [checked](Client &c, const IsingMatrix<double> &m, double k) { return checked(c, m, k); },
      py::arg("matrix"), py::arg("constant") = 0.0);
  cls.def(
      name, [checked](Client &c, const IsingMatrix<int> &m, int k) { return checked(c, m, k); }, py::arg("matrix"),
      py::arg("constant") = 0, last);
}

// Calls `client.Solve(input...)`.
struct CallSolve {
  template <class Client, class... Input>
  auto operator()(const Client &client, const Input &...input) const {
    return client.Solve(input...);
  }
};

// The members a client class opens with, in their order: `version` (what
// `version(client)` gives), `num_bits` (Client::kNumBits) and the `solve`
// overloads of DefInputOverloads, without generated signatures, each calling
// `solve(client, input...)`.
template <class Client, class Version, class Solve = CallSolve>
void DefClientBasics(py::class_<Client> &cls, DocstringRegistry &docs, Version version, Solve solve = {}) {
  cls.def_property_readonly(
      "version", [version](const Client &c) { return version(c); }, docs.Lookup("version"));
  cls.def_property_readonly(
      "num_bits", [](const Client &) { return Client::kNumBits; }, docs.Lookup("num_bits"));
  py::options options;
  options.disable_function_signatures();
  DefInputOverloads(cls, "solve", solve, docs.Lookup("solve"));
}

// The connection properties of a web-service client, in their order: `url`,
// `token`, `proxy` and the two dump paths.
template <class Client>
void DefConnectionProperties(py::class_<Client> &cls, DocstringRegistry &docs) {
  DefProperty(cls, "url", &Client::url, docs.Lookup("url"));
  DefProperty(cls, "token", &Client::token, docs.Lookup("token"));
  DefProperty(cls, "proxy", &Client::proxy, docs.Lookup("proxy"));
  DefProperty(cls, "write_request_data", &Client::write_request_data, docs.Lookup("write_request_data"));
  DefProperty(cls, "write_response_data", &Client::write_response_data, docs.Lookup("write_response_data"));
}

// A read-only property that gives a member record itself (a client's
// `parameters`, say), kept alive by its owner; writes to it change the owner's.
// The member may belong to a base class of Owner.
template <class Owner, class Base, class Record>
void DefRecordView(py::class_<Owner> &cls, const char *name, Record Base::*member, const char *doc) {
  static_assert(std::is_base_of_v<Base, Owner>);
  cls.def_property_readonly(
      name, [member](Owner &o) -> Record & { return o.*member; }, doc);
}

// The constructor Client(token='', url='', proxy=''): a default client with
// each argument applied through its setter only when it is not empty.
template <class Client>
void DefTokenUrlProxyConstructor(py::class_<Client> &cls) {
  cls.def(py::init([](const std::string &token, const std::string &url, const std::string &proxy) {
            Client c;
            if (!token.empty()) c.token(token);
            if (!url.empty()) c.url(url);
            if (!proxy.empty()) c.proxy(proxy);
            return c;
          }),
          py::arg("token") = "", py::arg("url") = "", py::arg("proxy") = "");
}

// The docstring tables of a client with five Python classes (a client with
// more extends it).
struct ClientDocstrings {
  DocstringRegistry parameters;
  DocstringRegistry client;
  DocstringRegistry result;
  DocstringRegistry solution;
  DocstringRegistry timing;
};

}  // namespace ostrel

// The binding template of one Fujitsu Digital Annealer v1/v2 variant.
// Included only by the declare_fujitsu_*.cpp files, which instantiate it.
#pragma once

#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/client/client_common.hpp"
#include "python/client/fujitsu_bindings.hpp"

namespace ostrel::fujitsu {

// A Python float as a single-precision value: rounded, a magnitude beyond
// the float range becoming an infinity of its sign.
inline float ToFloat(double v) {
  if (std::isfinite(v) && std::abs(v) > static_cast<double>(FLT_MAX)) return v > 0 ? INFINITY : -INFINITY;
  return static_cast<float>(v);
}

// The Python property of one setting of record P.
template <class P, class M>
void DefParameter(py::class_<P> &cls, const fj::Field<P, M> &field, DocstringRegistry &docs) {
  if (!field.in_python) return;
  const auto member = field.member;
  const char *doc = docs.Lookup(field.name);
  if constexpr (std::is_same_v<M, fj::FixedFlag>) {
    cls.def_property_readonly(field.name, [member](const P &p) { return (p.*member)(); }, doc);
  } else {
    using T = typename M::argument_type;
    if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> || std::is_same_v<T, double> ||
                  std::is_same_v<T, fj::GuidanceConfig>) {
      cls.def_property(
          field.name, [member](const P &p) -> std::optional<T> { return (p.*member)(); },
          [member](P &p, const T &v) { (p.*member)(v); }, doc);
    } else if constexpr (std::is_same_v<T, float>) {
      cls.def_property(
          field.name,
          [member](const P &p) -> std::optional<double> {
            const auto &v = (p.*member)();
            return v ? std::optional<double>(*v) : std::nullopt;
          },
          [member](P &p, double v) { (p.*member)(ToFloat(v)); }, doc);
    } else {  // an enumeration, by name
      cls.def_property(
          field.name,
          [member](const P &p) -> py::object {
            const auto &v = (p.*member)();
            if (!v) return py::none();
            return py::str(std::string(fj::NameOf(*v)));
          },
          [member](P &p, const std::string &name) { (p.*member)(fj::ValueOf<T>(name)); }, doc);
    }
  }
}

// The parameters class, named "Fujitsu" + the record's class name.
template <class P>
void DeclareFujitsuParameters(Registration &registration, py::module_ &module) {
  const std::string native = fj::ParamTraits<P>::kName;
  const std::string name = "Fujitsu" + native.substr(native.rfind("::") + 2);
  DocstringRegistry &docs = registration.Keep(MakeParameterDocstrings<P>());
  py::class_<P> cls(module, name.c_str(), docs.Lookup("__class__"));
  registration.Define(cls, [&docs](py::class_<P> &cls) {
    std::apply([&](const auto &...field) { (DefParameter(cls, field, docs), ...); }, fj::ParamTraits<P>::kFields);
  });
}

// `version` (a fixed text), `num_bits`, the eight `solve` overloads (with
// the signature lines off, the docstring on the first) and the constructor
// (token, url, proxy), in this order.
template <class Client>
void DefClientFront(py::class_<Client> &cls, DocstringRegistry &cd, const std::string &version) {
  cls.def_property_readonly(
      "version", [version](const Client &) { return version; }, cd.Lookup("version"));
  cls.def_property_readonly(
      "num_bits", [](const py::object &) { return Client::kNumBits; }, cd.Lookup("num_bits"));
  {
    py::options options;
    options.disable_function_signatures();
    DefInputOverloads(
        cls, "solve", [](const Client &c, const auto &...input) { return c.Solve(input...); }, cd.Lookup("solve"));
  }
  DefTokenUrlProxyConstructor(cls);
}

template <class Client>
void DeclareFujitsuVariant(Registration &registration, py::module_ &module, const std::string &name,
                           const std::string &display_name) {
  using P = typename Client::ParamsType;
  using Result = typename Client::Result;
  using Timing = decltype(Result::timing);
  using Detailed = decltype(Timing::detailed);
  ClientDocstrings &docs = registration.Keep(MakeClientDocstrings(display_name));
  DeclareFujitsuParameters<P>(registration, module);

  auto &cd = docs.client;
  py::class_<Client> cls(module, name.c_str(), cd.Lookup("__class__"));
  registration.Define(cls, [&cd](auto &cls) {
    DefClientFront(cls, cd, "v2");
    DefProperty(cls, "url", &Client::url, cd.Lookup("url"));
    DefProperty(cls, "token", &Client::token, cd.Lookup("token"));
    DefProperty(cls, "write_request_data", &Client::write_request_data, cd.Lookup("write_request_data"));
    DefProperty(cls, "write_response_data", &Client::write_response_data, cd.Lookup("write_response_data"));
    DefProperty(cls, "proxy", &Client::proxy, cd.Lookup("proxy"));
    cls.def_property_readonly(
        "parameters", [](Client &c) -> P & { return c.parameters; }, cd.Lookup("parameters"));
  });

  auto &rd = docs.result;
  py::class_<Result> result(module, (name + "Result").c_str(), rd.Lookup("__class__"));
  registration.Define(result, [&rd](auto &result) {
    DefResultMembers(result, rd, [](const Result &r) { return r.timing.solve_time; });
    result.def_property_readonly(
        "solver_input_parameters", [](const Result &r) { return r.solver_input_parameters; },
        rd.Lookup("solver_input_parameters"));
    result.def_property(
        "status", [](const Result &r) { return std::string(fj::NameOf(r.status)); },
        [](Result &r, const std::string &name) { r.status = fj::ValueOf<fj::ResponseStatus>(name); },
        rd.Lookup("status"));
  });

  EnsureClientSolutionClass(registration, module, docs.solution);

  auto &dd = docs.detailed_timing;
  py::class_<Detailed> detailed(module, (name + "ResultTimingDetailed").c_str(), dd.Lookup("__class__"));
  registration.Define(detailed, [&dd](auto &detailed) {
    detailed.def_property_readonly(
        "anneal_time", [](const Detailed &d) { return d.anneal_time; }, dd.Lookup("anneal_time"));
  });

  auto &td = docs.timing;
  py::class_<Timing> timing(module, (name + "ResultTiming").c_str(), td.Lookup("__class__"));
  registration.Define(timing, [&td](auto &timing) {
    timing.def("__call__", [](const Timing &t) { return static_cast<double>(t.solve_time); });
    timing.def_property_readonly(
        "cpu_time", [](const Timing &t) { return t.cpu_time; }, td.Lookup("cpu_time"));
    timing.def_property_readonly(
        "queue_time", [](const Timing &t) { return t.queue_time; }, td.Lookup("queue_time"));
    timing.def_property_readonly(
        "solve_time", [](const Timing &t) { return t.solve_time; }, td.Lookup("solve_time"));
    timing.def_property_readonly(
        "total_elapsed_time", [](const Timing &t) { return t.total_elapsed_time; }, td.Lookup("total_elapsed_time"));
    timing.def_property_readonly(
        "detailed", [](Timing &t) -> Detailed & { return t.detailed; }, td.Lookup("detailed"));
  });
}

}  // namespace ostrel::fujitsu

// The quantum sampler's parameter class: 19 properties over the accessor
// members of `QuantumSolverParametersOcean`. Values convert as the binding
// layer converts them (an int property refuses a float, None and values
// beyond 32 bits); the two modes read and take their names.
#include <cctype>
#include <locale>
#include <string>

#include <boost/bimap.hpp>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/dwave/dwave_parameters.hpp"
#include "python/client/ocean_binding.hpp"

namespace ostrel::ocean {

namespace {

using Parameters = tessel::client::dwave::QuantumSolverParametersOcean;
using tessel::client::dwave::AnswerMode;
using tessel::client::dwave::PostProcess;

template <class E>
using NameTable = boost::bimap<E, std::string>;

// Built on the first registration, kept until the process ends.
const NameTable<AnswerMode> &AnswerModes() {
  static const NameTable<AnswerMode> table = [] {
    NameTable<AnswerMode> t;
    t.insert({AnswerMode::HISTOGRAM, "histogram"});
    t.insert({AnswerMode::RAW, "raw"});
    return t;
  }();
  return table;
}
const NameTable<PostProcess> &PostProcesses() {
  static const NameTable<PostProcess> table = [] {
    NameTable<PostProcess> t;
    t.insert({PostProcess::NONE, ""});
    t.insert({PostProcess::SAMPLING, "sampling"});
    t.insert({PostProcess::OPTIMIZATION, "optimization"});
    return t;
  }();
  return table;
}

// A plain property: None when unset, else the value (lists as new lists).
template <class Member>
void Plain(py::class_<Parameters> &cls, const char *name, Member member, DocstringRegistry &docs) {
  using Arg = typename std::remove_cvref_t<decltype(std::declval<Parameters>().*member)>::argument_type;
  cls.def_property(
      name, [member](const Parameters &p) { return (p.*member)(); },
      [member](Parameters &p, const Arg &v) { (p.*member)(v); }, docs.Lookup(name));
}

// A mode: read as its name; set from a name, lower-cased with the global
// locale and looked up ("bimap<>: invalid key" for an unknown name).
template <class E, class Member>
void Mode(py::class_<Parameters> &cls, const char *name, Member member, const NameTable<E> &table,
          DocstringRegistry &docs) {
  cls.def_property(
      name,
      [member, &table](const Parameters &p) -> py::object {
        const auto &v = (p.*member)();
        if (!v) return py::none();
        return py::str(table.left.at(*v));
      },
      [member, &table](Parameters &p, const std::string &text) {
        std::string lower = text;
        const std::locale locale;
        for (char &c : lower) c = std::tolower(c, locale);
        (p.*member)(table.right.at(lower));
      },
      docs.Lookup(name));
}

}  // namespace

void DeclareQuantumParameters(py::module_ &module, const std::string &name, DocstringRegistry &docs) {
  AnswerModes();
  PostProcesses();
  py::class_<Parameters> cls(module, name.c_str(), docs.Lookup("__class__"));
  Plain(cls, "annealing_time", &Parameters::annealing_time, docs);
  Mode(cls, "answer_mode", &Parameters::answer_mode, AnswerModes(), docs);
  Plain(cls, "auto_scale", &Parameters::auto_scale, docs);
  Plain(cls, "beta", &Parameters::beta, docs);
  Plain(cls, "chains", &Parameters::chains, docs);
  Plain(cls, "max_answers", &Parameters::max_answers, docs);
  Plain(cls, "num_reads", &Parameters::num_reads, docs);
  Plain(cls, "num_spin_reversal_transforms", &Parameters::num_spin_reversal_transforms, docs);
  Mode(cls, "postprocess", &Parameters::postprocess, PostProcesses(), docs);
  Plain(cls, "programming_thermalization", &Parameters::programming_thermalization, docs);
  Plain(cls, "readout_thermalization", &Parameters::readout_thermalization, docs);
  Plain(cls, "anneal_offsets", &Parameters::anneal_offsets, docs);
  Plain(cls, "anneal_schedule", &Parameters::anneal_schedule, docs);
  Plain(cls, "initial_state", &Parameters::initial_state, docs);
  Plain(cls, "reinitialize_state", &Parameters::reinitialize_state, docs);
  Plain(cls, "flux_biases", &Parameters::flux_biases, docs);
  Plain(cls, "flux_drift_compensation", &Parameters::flux_drift_compensation, docs);
  Plain(cls, "reduce_intersample_correlation", &Parameters::reduce_intersample_correlation, docs);
  Plain(cls, "h_gain_schedule", &Parameters::h_gain_schedule, docs);
}

}  // namespace ostrel::ocean

// The quantum sampler's parameter class: 19 properties over the accessor
// members of `QuantumSolverParametersOcean`. Values convert as the binding
// layer converts them (an int property refuses a float, None and values
// beyond 32 bits); the two modes read and take their names.
#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/dwave/dwave_parameters.hpp"
#include "python/client/name_table.hpp"
#include "python/client/ocean_binding.hpp"

namespace ostrel::ocean {

namespace {

using Parameters = tessel::client::dwave::QuantumSolverParametersOcean;

// The modes' names by their enumerations' values; built on the first
// registration, kept until the process ends.
const NameTable &AnswerModes() {
  static const NameTable table = MakeNameTable({{0, "histogram"}, {1, "raw"}});
  return table;
}
const NameTable &PostProcesses() {
  static const NameTable table = MakeNameTable({{0, ""}, {1, "sampling"}, {2, "optimization"}});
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

}  // namespace

void DeclareQuantumParameters(Registration &registration, py::module_ &module, const std::string &name,
                              DocstringRegistry &docs) {
  AnswerModes();
  PostProcesses();
  py::class_<Parameters> cls(module, name.c_str(), docs.Lookup("__class__"));
  registration.Define(cls, [&docs](auto &cls) {
    Plain(cls, "annealing_time", &Parameters::annealing_time, docs);
    DefNamedProperty(cls, "answer_mode", &Parameters::answer_mode, AnswerModes(), docs.Lookup("answer_mode"));
    Plain(cls, "auto_scale", &Parameters::auto_scale, docs);
    Plain(cls, "beta", &Parameters::beta, docs);
    Plain(cls, "chains", &Parameters::chains, docs);
    Plain(cls, "max_answers", &Parameters::max_answers, docs);
    Plain(cls, "num_reads", &Parameters::num_reads, docs);
    Plain(cls, "num_spin_reversal_transforms", &Parameters::num_spin_reversal_transforms, docs);
    DefNamedProperty(cls, "postprocess", &Parameters::postprocess, PostProcesses(), docs.Lookup("postprocess"));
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
  });
}

}  // namespace ostrel::ocean

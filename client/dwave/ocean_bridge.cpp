// The bridge of the D-Wave clients to the Ocean packages: sampler
// construction and caching, the sample calls with their keyword arguments,
// the decoding of sample sets and timings, solver discovery, and the
// processor graph for clique embeddings. Every entry takes the interpreter
// lock and runs on the calling thread.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/common/constraint_term.hpp"
#include "client/common/finite.hpp"
#include "client/common/python_bridge.hpp"
#include "client/dwave/dwave_client.hpp"
#include "client/dwave/ocean_credentials.hpp"
#include "client/dwave/ocean_graph.hpp"
#include "core/coef.hpp"
#include "core/interrupt.hpp"

namespace py = pybind11;

namespace tessel::client::dwave {

// A value other than RAW gives "histogram". The answer_mode setter refuses values of 2 and above,
// so a set parameter has one of the two named modes.
const char *Name(AnswerMode mode) { return mode == AnswerMode::RAW ? "raw" : "histogram"; }
const char *Name(PostProcess mode) {
  switch (mode) {
    case PostProcess::SAMPLING:
      return "sampling";
    case PostProcess::OPTIMIZATION:
      return "optimization";
    // NONE ends up here and is sent as an empty string, which differs from an unset postprocess,
    // for which ToSampleKwargs adds no keyword.
    default:
      return "";
  }
}

// The copy constructor runs through this operator too, so a parameter added to the class needs a
// line here, or copies would silently lose it. The values are taken without a new check, because
// the setters of the source already checked them.
QuantumSolverParametersOcean &QuantumSolverParametersOcean::operator=(const QuantumSolverParametersOcean &o) {
  annealing_time_ = o.annealing_time_;
  answer_mode_ = o.answer_mode_;
  auto_scale_ = o.auto_scale_;
  beta_ = o.beta_;
  chains_ = o.chains_;
  max_answers_ = o.max_answers_;
  num_reads_ = o.num_reads_;
  num_spin_reversal_transforms_ = o.num_spin_reversal_transforms_;
  postprocess_ = o.postprocess_;
  programming_thermalization_ = o.programming_thermalization_;
  readout_thermalization_ = o.readout_thermalization_;
  anneal_offsets_ = o.anneal_offsets_;
  anneal_schedule_ = o.anneal_schedule_;
  initial_state_ = o.initial_state_;
  reinitialize_state_ = o.reinitialize_state_;
  flux_biases_ = o.flux_biases_;
  flux_drift_compensation_ = o.flux_drift_compensation_;
  reduce_intersample_correlation_ = o.reduce_intersample_correlation_;
  h_gain_schedule_ = o.h_gain_schedule_;
  return *this;
}

// The private parts of the clients that the bridge fills.
class OceanAccess {
 public:
  // Module and Sampler return mutable references, because SolveWith stores the objects it creates
  // in the client itself and finds them there on the next solve.
  template <class C>
  static PythonHandle &Module(C &c) {
    return c.samplers_module_;
  }
  template <class C>
  static PythonHandle &Sampler(C &c) {
    return c.sampler_;
  }
  // The stored setting as it is. Reading the client's solver property instead could ask the
  // service for its default solver.
  template <class C>
  static const std::optional<std::string> &SolverSetting(const C &c) {
    return c.solver_;
  }
  template <class C>
  static const std::optional<std::string> &Token(const C &c) {
    return c.token_;
  }
  template <class C>
  static const std::optional<std::string> &Url(const C &c) {
    return c.url_;
  }
  template <class C>
  static const std::optional<std::string> &Proxy(const C &c) {
    return c.proxy_;
  }
};

namespace {

// token, endpoint (both after ResolveCredentials) and proxy as keywords.
template <class C>
py::dict ConnectionKeywords(const C &c) {
  // No solver entry is set here. SolveWith and GraphKeywords add one, while FetchDefaultSolver
  // leaves it out so that Ocean picks the default solver.
  auto [token, endpoint] = ResolveCredentials(OceanAccess::Token(c), OceanAccess::Url(c));
  py::dict kw;
  kw["token"] = OptionalStr(token);
  kw["endpoint"] = OptionalStr(endpoint);
  kw["proxy"] = OptionalStr(OceanAccess::Proxy(c));
  return kw;
}

// SolveWith looks this name up in dwave.system.samplers and FetchDefaultSolver in dwave.system, so
// it must exist in both modules.
template <OceanService kService>
constexpr const char *SamplerClass() {
  return kService == OceanService::kQuantum ? "DWaveSampler" : "LeapHybridSampler";
}

// ---- the problem dictionaries ------------------------------------------------

// What a sample call sent: the sample set, the constant to add to every
// energy, which variables the problem mentions, how many variables it has
// (a matrix's rows, a polynomial's indices up to its largest), the lower
// value of its kind (0 for bits, -1 for spins; the upper one is 1), and the
// problem's own energy at a sample's values (ProblemEnergy, the constant
// included), for a sample whose energy the sampler could not sum.
template <class C>
struct SampleCall {
  py::object sample_set;
  // For int coefficients this is a 64-bit integer, so adding the constant does not narrow it to
  // the width of a coefficient.
  WideCoef<C> constant = WideCoef<C>(0);
  // Grown by Mention up to the largest index that a term holds, so it can be shorter than
  // `variables` but not longer. A 3 by 3 matrix whose one nonzero cell is (0, 1) gives two entries
  // here and `variables` 3.
  std::vector<bool> mentioned;
  std::size_t variables = 0;
  int low = 0;
  // Both Sample overloads capture the problem by reference, so a SampleCall must not outlive the
  // problem passed to Solve.
  std::function<double(const std::vector<int> &)> energy_of;
};

// The gap below a new index is filled with false: index 4 on an empty vector gives five entries,
// of which just the last is true.
inline void Mention(std::vector<bool> &mentioned, std::size_t i) {
  if (i >= mentioned.size()) mentioned.resize(i + 1, false);
  mentioned[i] = true;
}

py::tuple Pair(std::size_t i, std::size_t j) { return py::make_tuple(i, j); }

// Q (binary) or h and J (Ising) of a polynomial; its constant aside.
template <class K, class C>
SampleCall<C> Sample(py::object &sampler, const Poly<K, C> &problem, const py::dict &keywords) {
  // For the terms 3, 2*x0 and -1*x0*x1 the constant becomes 3 and stays out of the dictionaries.
  // In bits, Q is {(0, 0): 2, (0, 1): -1}; in spins, h is {0: 2} and J is {(0, 1): -1}. Variables
  // 0 and 1 are marked as mentioned in both cases.
  SampleCall<C> call;
  call.energy_of = [&problem](const std::vector<int> &values) {
    return static_cast<double>(ProblemEnergy(problem, values));
  };
  call.low = K::kIsBinary ? 0 : -1;
  call.variables = VariableCount(problem);
  py::dict linear_or_q, couplings;
  for (const auto &[mono, coef] : problem) {
    switch (mono.size()) {
      case 0:
        // The constant is kept on this side because the sample call takes linear and quadratic
        // terms only; DecodeSampleSet adds it back to each energy.
        call.constant = CoefTraits<WideCoef<C>>::Add(call.constant, coef);
        break;
      case 1:
        Mention(call.mentioned, mono[0]);
        if constexpr (K::kIsBinary)
          linear_or_q[Pair(mono[0], mono[0])] = coef;
        else
          linear_or_q[py::int_(mono[0])] = coef;
        break;
      case 2:
        Mention(call.mentioned, mono[0]);
        Mention(call.mentioned, mono[1]);
        if constexpr (K::kIsBinary)
          linear_or_q[Pair(mono[0], mono[1])] = coef;
        else
          couplings[Pair(mono[0], mono[1])] = coef;
        break;
      default:
        // Thrown while the dictionaries are still being filled, so a problem of higher degree does
        // not reach the sampler.
        throw std::invalid_argument("Input polynomial must be quadratic");
    }
  }
  if constexpr (K::kIsBinary)
    call.sample_set = sampler.attr("sample_qubo")(linear_or_q, **keywords);
  else
    call.sample_set = sampler.attr("sample_ising")(py::arg("h") = linear_or_q, py::arg("J") = couplings, **keywords);
  return call;
}

// The same from the upper triangle of a matrix, zero cells left out; the
// constant is the caller's.
template <class K, class C>
SampleCall<C> Sample(py::object &sampler, const QuboMatrixBase<K, C> &problem, WideCoef<C> constant,
                     const py::dict &keywords) {
  SampleCall<C> call;
  call.constant = constant;
  // The constant is captured by value, but the matrix by reference, as in the polynomial overload.
  call.energy_of = [&problem, constant](const std::vector<int> &values) {
    return static_cast<double>(ProblemEnergy(problem, values, constant));
  };
  call.low = K::kIsBinary ? 0 : -1;
  const std::size_t n = problem.size();
  // The full row count, even when the last rows are all zero, so that decoded solutions keep one
  // value per row.
  call.variables = n;
  py::dict linear_or_q, couplings;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = i; k < n; ++k) {
      // Since k starts at i, cells below the diagonal are not read, and a coupling stored only
      // there would not be sent.
      const C v = problem.at_unchecked(i, k);
      // A skipped cell does not mark its variables. One whose row and column hold only zeros stays
      // unmentioned, and DecodeSampleSet then expects no value for it.
      if (CoefTraits<C>::IsZero(v)) continue;
      Mention(call.mentioned, i);
      Mention(call.mentioned, k);
      // A diagonal cell in bits is the linear term Q[(i, i)]; in spins it goes to h under the
      // plain index, and J gets only pairs of two different variables.
      if (K::kIsBinary || k != i) {
        (K::kIsBinary ? linear_or_q : couplings)[Pair(i, k)] = v;
      } else {
        linear_or_q[py::int_(i)] = v;
      }
    }
  if constexpr (K::kIsBinary)
    call.sample_set = sampler.attr("sample_qubo")(linear_or_q, **keywords);
  else
    call.sample_set = sampler.attr("sample_ising")(py::arg("h") = linear_or_q, py::arg("J") = couplings, **keywords);
  return call;
}

// ---- decoding ----------------------------------------------------------------------

// One solution per sample, in the sample set's order. Every label must be a
// variable the problem mentions, every value one of the kind's two, and every
// sample must carry every variable the problem mentions; anything else is not
// an answer to this problem.
// Each sample's values have one entry per variable of the problem (a sampler
// carries only the variables of its terms, so a matrix row or an index that
// no term holds is absent from every sample); such a variable holds
// `absent`: kNotCarried for the quantum sampler, whose variables are qubits
// that the chain votes skip, the kind's lower value for the hybrid solver,
// whose variables are the problem's own.
template <class C>
std::vector<ClientSolution<double>> DecodeSampleSet(const SampleCall<C> &call, int absent) {
  py::list samples(call.sample_set);
  const py::dict vectors(call.sample_set.attr("data_vectors"));
  const py::list counts(vectors["num_occurrences"]);
  const py::list energies(vectors["energy"]);
  const std::size_t n = samples.size();
  // The samples are converted and checked in a first pass, and the solutions are built in a second
  // one, so a bad label or value in any sample stops the call before a solution exists.
  std::vector<std::vector<std::pair<uint64_t, int>>> read(n);
  const std::size_t length = call.variables;
  tessel::utility::InterruptPoll poll;
  for (std::size_t k = 0; k < n; ++k) {
    const py::dict sample(samples[k]);
    // The added 1 makes a sample without values count as a step as well.
    poll.Step(1 + sample.size());
    read[k].reserve(sample.size());
    for (const auto &[label, value] : sample) {
      const auto index = py::cast<uint64_t>(label);
      // The size test must come first, as it guards the lookup in `mentioned`. It also keeps the
      // later write to s.values[index] in range, because `mentioned` is no longer than
      // `variables`.
      if (index >= call.mentioned.size() || !call.mentioned[index])
        throw std::runtime_error("The sampler answered with the variable " + std::to_string(index) +
                                 ", which the problem does not have");
      const int v = IntegerValueFromPython(value, "The sampler", static_cast<std::size_t>(index), k);
      if (v != call.low && v != 1)
        throw std::runtime_error(ValueFaultText("The sampler", v, static_cast<std::size_t>(index), call.low, 1, k));
      read[k].emplace_back(index, v);
    }
  }
  // The number of variables with at least one term: for mentioned = {true, false, true} it is 2,
  // and each sample must then carry two distinct variables.
  std::size_t required = 0;
  for (bool m : call.mentioned) required += m;
  std::vector<ClientSolution<double>> out;
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    poll.Step(1 + length);
    ClientSolution<double> s;
    // The fill value 3 is neither a bit nor a spin, so an entry that still holds it was not
    // carried by the sample.
    s.values.assign(length, kNotCarried);
    std::size_t carried = 0;
    for (const auto &[index, value] : read[k]) {
      // Must run before the assignment below. It counts an index only while its entry is still
      // unfilled, so a repeated index cannot stand in for a missing one.
      carried += s.values[index] == kNotCarried;
      s.values[index] = value;
    }
    // Labels outside the problem were refused in the first pass, so reaching the required number
    // means that no mentioned variable is missing.
    if (carried < required)
      throw std::runtime_error("The sampler answered with a sample that lacks variables of the problem");
    // For the hybrid solver absent is the lower value, so a problem in bits turns {1, 3, 0} into
    // {1, 0, 0}. For the quantum sampler nothing is replaced and the 3 stays in the result.
    if (absent != kNotCarried) std::replace(s.values.begin(), s.values.end(), kNotCarried, absent);
    // The sampler's energy with the constant, summed once; where the
    // sampler's own sum overflowed, the problem's energy at the sample.
    const double reported = energies[k].cast<double>();
    // Adding a constant to an infinite or NaN energy would not make it usable, so only a finite
    // one takes this branch.
    if (std::isfinite(reported)) {
      s.energy = OffsetEnergy(reported, static_cast<long double>(call.constant));
    } else {
      // Works on a copy so that the returned solution keeps its kNotCarried entries. The lower
      // value put in their place cannot change the energy, as no term holds those variables: {1,
      // 3, 0} in bits is evaluated as {1, 0, 0}.
      std::vector<int> values = s.values;
      std::replace(values.begin(), values.end(), kNotCarried, call.low);
      s.energy = call.energy_of(values);
    }
    s.frequency = counts[k].cast<uint64_t>();
    out.push_back(std::move(s));
  }
  return out;
}

py::dict Info(const py::object &sample_set) { return py::dict(sample_set.attr("info")); }

// Timing is read as a whole: without a "timing" entry the record stays at 0, but when there is one
// it must hold each key of the table below, since looking up a missing key raises a Python error.
DWaveTiming ReadQpuTiming(const py::object &sample_set) {
  DWaveTiming t;
  const py::dict info = Info(sample_set);
  if (!info.contains("timing")) return t;
  const py::dict timing(info["timing"]);
  const std::pair<const char *, double DWaveTiming::*> keys[] = {
      {"qpu_sampling_time", &DWaveTiming::qpu_sampling_time},
      {"qpu_anneal_time_per_sample", &DWaveTiming::qpu_anneal_time_per_sample},
      {"qpu_readout_time_per_sample", &DWaveTiming::qpu_readout_time_per_sample},
      {"qpu_access_time", &DWaveTiming::qpu_access_time},
      {"qpu_access_overhead_time", &DWaveTiming::qpu_access_overhead_time},
      {"qpu_programming_time", &DWaveTiming::qpu_programming_time},
      {"qpu_delay_time_per_sample", &DWaveTiming::qpu_delay_time_per_sample},
      {"total_post_processing_time", &DWaveTiming::total_post_processing_time},
      {"post_processing_overhead_time", &DWaveTiming::post_processing_overhead_time},
  };
  // Each key is paired with a pointer to its member, so the order of the table need not follow the
  // order of the fields.
  for (const auto &[key, field] : keys) t.*field = timing[key].cast<double>();
  return t;
}

HybridTiming ReadHybridTiming(const py::object &sample_set) {
  HybridTiming t;
  const py::dict info = Info(sample_set);
  const std::pair<const char *, int64_t HybridTiming::*> keys[] = {
      {"run_time", &HybridTiming::run_time},
      {"charge_time", &HybridTiming::charge_time},
      {"qpu_access_time", &HybridTiming::qpu_access_time},
  };
  // Unlike the quantum timing, these figures sit directly in the info dictionary and each may be
  // missing by itself, leaving its field at 0.
  for (const auto &[key, field] : keys)
    if (info.contains(key)) t.*field = info[key].cast<int64_t>();
  return t;
}

// ---- keyword arguments -------------------------------------------------------------

py::list Points(const QuantumSolverParametersOcean::Schedule &points) {
  py::list out;
  // Only the first two numbers of a point are sent, so {0, 0.5, 9} becomes (0, 0.5). The setters
  // of both schedules refuse shorter points, so at(1) finds its element.
  for (const auto &p : points) out.append(py::make_tuple(p.at(0), p.at(1)));
  return out;
}

// Each condition asks whether the optional holds a value, not what the value is: auto_scale set to
// false is sent as False, and only an unset one is left out. A new parameter needs a line here to
// reach the sampler.
py::dict ToSampleKwargs(const QuantumSolverParametersOcean &p) {
  py::dict kw;
  if (const auto &v = p.anneal_offsets()) kw["anneal_offsets"] = *v;
  if (const auto &v = p.anneal_schedule()) kw["anneal_schedule"] = Points(*v);
  if (const auto &v = p.annealing_time()) kw["annealing_time"] = *v;
  if (const auto &v = p.answer_mode()) kw["answer_mode"] = Name(*v);
  if (const auto &v = p.auto_scale()) kw["auto_scale"] = *v;
  if (const auto &v = p.beta()) kw["beta"] = *v;
  if (const auto &v = p.chains()) kw["chains"] = *v;
  if (const auto &v = p.flux_biases()) kw["flux_biases"] = *v;
  if (const auto &v = p.flux_drift_compensation()) kw["flux_drift_compensation"] = *v;
  if (const auto &v = p.h_gain_schedule()) kw["h_gain_schedule"] = Points(*v);
  // These two are sent together or not at all: with only one of them set, neither keyword is
  // added. If a qubit is listed twice in the initial state, its last value is the one sent.
  if (p.initial_state() && p.reinitialize_state()) {
    py::dict state;
    for (const auto &[qubit, value] : *p.initial_state()) state[py::int_(qubit)] = value;
    kw["initial_state"] = state;
    kw["reinitialize_state"] = *p.reinitialize_state();
  }
  if (const auto &v = p.max_answers()) kw["max_answers"] = *v;
  if (const auto &v = p.num_reads()) kw["num_reads"] = *v;
  if (const auto &v = p.num_spin_reversal_transforms()) kw["num_spin_reversal_transforms"] = *v;
  if (const auto &v = p.postprocess()) kw["postprocess"] = Name(*v);
  if (const auto &v = p.programming_thermalization()) kw["programming_thermalization"] = *v;
  if (const auto &v = p.readout_thermalization()) kw["readout_thermalization"] = *v;
  if (const auto &v = p.reduce_intersample_correlation()) kw["reduce_intersample_correlation"] = *v;
  return kw;
}

py::dict ToSampleKwargs(const LeapHybridSolverParameters &p) {
  py::dict kw;
  if (const auto &v = p.time_limit()) kw["time_limit"] = py::float_(*v);
  return kw;
}

// The second parameter only selects the overload by its type. SolveWith passes a null pointer and
// neither overload reads it.
DWaveTiming ReadTiming(const py::object &s, DWaveTiming *) { return ReadQpuTiming(s); }
HybridTiming ReadTiming(const py::object &s, HybridTiming *) { return ReadHybridTiming(s); }

// Runs `attempt` up to four times in all, at once again after a Python error
// whose text begins with `prefix`; every other failure, and the fourth,
// propagates.
template <class F>
auto RetryOnPythonError(const std::string &prefix, F &&attempt) {
  // Counts the first call too, so there are at most three repeats.
  constexpr int kAttempts = 4;
  for (int tries = 1;; ++tries) {
    try {
      return attempt();
    } catch (const py::error_already_set &e) {
      // The text of a pybind11 error starts with the name of the Python exception type, which is
      // what the prefix is compared with. C++ exceptions, such as the runtime_error of
      // DecodeSampleSet, are not caught here and end the solve on the first attempt.
      if (tries >= kAttempts || std::string_view(e.what()).substr(0, prefix.size()) != prefix) throw;
    }
  }
}

// The module and sampler of the client, made when missing; then one sampling
// attempt (keywords, sample call, decoding, timing) under the retry.
template <class Client, class Call>
typename Client::Result SolveWith(Client &client, Call &&sample) {
  // Taken before the cached handles are touched and held until the result is built, since each
  // step below works on Python objects.
  py::gil_scoped_acquire gil;
  PythonHandle &module = OceanAccess::Module(client);
  if (!module) module = MakePythonHandle(py::module_::import("dwave.system.samplers"));
  PythonHandle &sampler = OceanAccess::Sampler(client);
  // Empty on the first solve and after a connection setting was assigned, because the setters
  // reset it. If construction throws, the handle stays empty and the next solve tries again; this
  // step lies outside the retry.
  if (!sampler) {
    py::dict kw = ConnectionKeywords(client);
    kw["solver"] = OptionalStr(OceanAccess::SolverSetting(client));
    sampler = MakePythonHandle(module->attr(SamplerClass<Client::kServiceKind>())(**kw));
  }
  // A reference of its own, which keeps the sampler alive through all attempts even if the
  // client's handle is reset meanwhile.
  py::object held = *sampler;
  return RetryOnPythonError("RequestTimeout", [&] {
    // Keywords, dictionaries and result are made anew in each attempt, so a repeated call takes
    // over nothing from the one that timed out.
    const py::dict keywords = ToSampleKwargs(client.parameters);
    const auto call = sample(held, keywords);
    typename Client::Result result;
    result.solutions =
        DecodeSampleSet(call, Client::kServiceKind == OceanService::kQuantum ? kNotCarried : call.low);
    using TimingRecord = std::conditional_t<Client::kServiceKind == OceanService::kQuantum, DWaveTiming, HybridTiming>;
    // Assigns only the plain record that the client's Timing type derives from. The cast picks
    // that base, and the null pointer of the same type picks the matching reader.
    static_cast<TimingRecord &>(result.timing) = ReadTiming(call.sample_set, static_cast<TimingRecord *>(nullptr));
    return result;
  });
}

}  // namespace

// ---- the clients' operations ---------------------------------------------------------

template <class Self, class Params, OceanService kService>
std::string OceanClient<Self, Params, kService>::FetchDefaultSolver() const {
  // Builds a temporary sampler without a solver keyword and reads the id of the solver it chose.
  // The client's cached sampler is neither used nor replaced, so each call contacts the service
  // again.
  py::gil_scoped_acquire gil;
  py::module_ system = py::module_::import("dwave.system");
  py::object sampler = system.attr(SamplerClass<kService>())(**ConnectionKeywords(*this));
  return sampler.attr("solver").attr("id").template cast<std::string>();
}

template <class Self, class Params, OceanService kService>
std::vector<std::string> OceanClient<Self, Params, kService>::FetchSolverNames() const {
  py::gil_scoped_acquire gil;
  // Both modules offer a class named Client, and the choice of module decides which kind of solver
  // is listed.
  py::module_ cloud = py::module_::import(kService == OceanService::kQuantum ? "dwave.cloud.qpu" : "dwave.cloud.hybrid");
  py::object connection = cloud.attr("Client")(**ConnectionKeywords(*this));
  py::kwargs filter;
  filter["online"] = true;
  // Keeps only hybrid solvers that list "bqm", the binary quadratic model, among their problem
  // types, as the problems sent by Solve are quadratic.
  if (kService == OceanService::kHybrid) filter["supported_problem_types__contains"] = "bqm";
  py::list solvers(connection.attr("get_solvers")(**filter));
  std::vector<std::string> names;
  names.reserve(solvers.size());
  for (const auto &s : solvers) names.push_back(s.attr("name").cast<std::string>());
  return names;
}

// Defines one Solve overload for polynomials. The check runs first, so a problem it refuses causes
// no import and no sampler construction. The cast to Self gives SolveWith the concrete client,
// whose Result type and service kind it needs. The return type trails because Result is a member
// name, known only after the class scope is entered.
#define OSTREL_OCEAN_SOLVE_POLY(K, C)                                                                               \
  template <class Self, class Params, OceanService kService>                                                       \
  auto OceanClient<Self, Params, kService>::Solve(const Poly<K, C> &problem)->Result {                             \
    CheckFiniteSent(problem);                                                                                      \
    return SolveWith(static_cast<Self &>(*this),                                                                   \
                     [&](py::object &sampler, const py::dict &kw) { return Sample(sampler, problem, kw); });       \
  }
// The same for matrices. WideCoef<C> has to be the constant's type in the header's declarations,
// double for double and int64_t for int, or the definition would match no declared overload.
#define OSTREL_OCEAN_SOLVE_MATRIX(M, C)                                                                            \
  template <class Self, class Params, OceanService kService>                                                       \
  auto OceanClient<Self, Params, kService>::Solve(const M<C> &problem, WideCoef<C> constant)->Result {             \
    CheckFiniteSent(problem, constant);                                                                            \
    return SolveWith(static_cast<Self &>(*this), [&](py::object &sampler, const py::dict &kw) {                    \
      return Sample(sampler, problem, constant, kw);                                                               \
    });                                                                                                            \
  }
// One line per overload declared in the header. They must stand before the explicit instantiations
// below, which emit only members already defined; the header declares those instantiations extern,
// so other sources link against the code made here.
OSTREL_OCEAN_SOLVE_POLY(Binary, double)
OSTREL_OCEAN_SOLVE_POLY(Binary, int)
OSTREL_OCEAN_SOLVE_POLY(Binary, int64_t)
OSTREL_OCEAN_SOLVE_POLY(Ising, double)
OSTREL_OCEAN_SOLVE_POLY(Ising, int)
OSTREL_OCEAN_SOLVE_POLY(Ising, int64_t)
OSTREL_OCEAN_SOLVE_MATRIX(QuboMatrix, double)
OSTREL_OCEAN_SOLVE_MATRIX(QuboMatrix, int)
OSTREL_OCEAN_SOLVE_MATRIX(IsingMatrix, double)
OSTREL_OCEAN_SOLVE_MATRIX(IsingMatrix, int)
#undef OSTREL_OCEAN_SOLVE_POLY
#undef OSTREL_OCEAN_SOLVE_MATRIX

template class OceanClient<DWaveSamplerClient, QuantumSolverParametersOcean, OceanService::kQuantum>;
template class OceanClient<LeapHybridSamplerClient, LeapHybridSolverParameters, OceanService::kHybrid>;

// ---- the processor graph for clique embeddings -------------------------------------------

namespace {

// The solver comes from the caller and not from the client's setting, so a graph can be fetched
// for another solver with the same connection.
py::dict GraphKeywords(const DWaveSamplerClient &client, const std::optional<std::string> &solver) {
  py::dict kw = ConnectionKeywords(client);
  kw["solver"] = OptionalStr(solver);
  return kw;
}

}  // namespace

uint64_t FetchNumQubits(const DWaveSamplerClient &client, const std::optional<std::string> &solver) {
  py::gil_scoped_acquire gil;
  // The solver name goes into the constructor, and get_solver without arguments then returns the
  // solver chosen by it.
  py::object connection = py::module_::import("dwave.cloud").attr("Client")(**GraphKeywords(client, solver));
  return connection.attr("get_solver")().attr("num_qubits").cast<uint64_t>();
}

ProcessorGraph FetchProcessorGraph(const DWaveSamplerClient &client, const std::optional<std::string> &solver) {
  py::gil_scoped_acquire gil;
  // A separate sampler, since `solver` may differ from the setting that the client's cached
  // sampler was built with. Only its graph is kept, in the returned object.
  py::object sampler =
      py::module_::import("dwave.system.samplers").attr("DWaveSampler")(**GraphKeywords(client, solver));
  return ProcessorGraph(MakePythonHandle(sampler.attr("to_networkx_graph")()));
}

// The graph is undirected, so the order of u and v does not matter, and a qubit that the processor
// lacks gives false. Each call takes the interpreter lock, which adds up in a loop over many
// pairs.
bool ProcessorGraph::HasEdge(uint32_t u, uint32_t v) const {
  py::gil_scoped_acquire gil;
  return graph_->attr("has_edge")(py::int_(u), py::int_(v)).cast<bool>();
}

std::vector<std::pair<uint32_t, uint32_t>> ProcessorGraph::SpanningTree(const std::vector<uint32_t> &qubits) const {
  py::gil_scoped_acquire gil;
  py::list nodes;
  for (uint32_t q : qubits) nodes.append(py::int_(q));
  // Edges without a weight count as equal, so any spanning tree is minimal: three mutually coupled
  // qubits give two edges. If the chosen qubits are not connected, the result is a forest with
  // fewer than size - 1 edges, which a caller can test for.
  py::object tree = py::module_::import("networkx").attr("minimum_spanning_tree")(graph_->attr("subgraph")(nodes));
  py::list edges(tree.attr("edges")());
  std::vector<std::pair<uint32_t, uint32_t>> out;
  out.reserve(edges.size());
  for (const auto &e : edges) out.push_back(e.cast<std::pair<uint32_t, uint32_t>>());
  return out;
}

std::map<uint32_t, std::vector<uint32_t>> ProcessorGraph::FindCliqueEmbedding(uint64_t n) const {
  py::gil_scoped_acquire gil;
  py::object find = py::module_::import("minorminer.busclique").attr("find_clique_embedding");
  // The cast copies the Python dictionary into an ordered map from each clique variable to the
  // qubits of its chain, so the result holds no Python objects and can be used without the lock.
  return find(py::int_(n), *graph_).cast<std::map<uint32_t, std::vector<uint32_t>>>();
}

}  // namespace tessel::client::dwave

namespace tessel::client {

// Reading solver() can itself contact the service when no name is set but a token is, so this call
// may make a second connection before asking for the number of qubits.
uint64_t DWaveSamplerClient::NumQubits() const { return dwave::FetchNumQubits(*this, solver()); }

}  // namespace tessel::client

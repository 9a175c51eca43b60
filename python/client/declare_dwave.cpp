// Registration of the D-Wave clients in `ostrel.client.ocean`: the quantum
// sampler `DWaveSamplerClient` with its parameter class, and the Leap hybrid
// solver `LeapHybridSamplerClient` with its parameter class, each with its
// result and timing classes.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "client/dwave/dwave_client.hpp"
#include "python/client/ocean_binding.hpp"
#include "python/declare.hpp"

namespace ostrel {

namespace {

using tessel::client::DWaveSamplerClient;
using tessel::client::LeapHybridSamplerClient;
namespace dwave = tessel::client::dwave;

// The last component of a qualified name.
std::string LastComponent(const std::string &qualified) { return qualified.substr(qualified.rfind("::") + 2); }

}  // namespace

void DeclareDWaveSamplerClient(Registration &registration, py::module_ &ocean, const std::string &name) {
  // Kept by the registration, since the lambda below refers to `docs` when the members are defined
  // later.
  auto &docs = registration.Keep(ocean::MakeSamplerDocstrings());
  // LastComponent finds the last "::" and skips its two characters, leaving
  // "QuantumSolverParametersOcean". A `name` of "DWaveSamplerClient" thus gives the class
  // "DWaveSamplerClientQuantumSolverParametersOcean". The argument must contain "::" for this to
  // work.
  ocean::DeclareQuantumParameters(registration, ocean,
                                  name + LastComponent("tessel::client::dwave::QuantumSolverParametersOcean"),
                                  docs.parameters);
  py::class_<DWaveSamplerClient> cls(ocean, name.c_str(), docs.client.Lookup("__class__"));
  registration.Define(cls, [&docs](auto &cls) {
    // Passes the largest uint64_t value here, where the hybrid client passes its own kNumBits.
    ocean::DefSolves(cls, std::numeric_limits<uint64_t>::max(), docs.client);
    ocean::DefSettings(cls, docs.client);
  });
  using T = dwave::DWaveTiming;
  // Pairs each Python property name with the member it reads. The array is local, so whatever is
  // deferred to the second pass must hold copies of the pairs and not refer to the array.
  const std::pair<const char *, double T::*> fields[] = {
      {"qpu_access_time", &T::qpu_access_time},
      {"qpu_programming_time", &T::qpu_programming_time},
      {"qpu_sampling_time", &T::qpu_sampling_time},
      {"qpu_anneal_time_per_sample", &T::qpu_anneal_time_per_sample},
      {"qpu_readout_time_per_sample", &T::qpu_readout_time_per_sample},
      {"qpu_delay_time_per_sample", &T::qpu_delay_time_per_sample},
      {"total_post_processing_time", &T::total_post_processing_time},
      {"post_processing_overhead_time", &T::post_processing_overhead_time},
      {"qpu_access_overhead_time", &T::qpu_access_overhead_time},
  };
  // The QPU access time in whole milliseconds, truncated toward zero.
  auto ms = [](const T &t) { return static_cast<int64_t>(std::trunc(t.qpu_access_time / 1000.0)); };
  // The times are in microseconds, so `ms` divides by 1000: a `qpu_access_time` of 15750.0 gives
  // 15.75 and is cut to 15.
  ocean::DeclareResultClasses<DWaveSamplerClient>(registration, ocean, name, docs, ms, fields);
}

void DeclareLeapHybridSamplerClient(Registration &registration, py::module_ &ocean, const std::string &name) {
  auto &docs = registration.Keep(ocean::MakeHybridDocstrings());
  using Parameters = dwave::LeapHybridSolverParameters;
  auto &pd = docs.parameters;
  // The class name is `name` plus "LeapHybridSolverParameters". The temporary string lives until
  // the end of this declaration, which is long enough for pybind11 to take the name.
  py::class_<Parameters> parameters(ocean, (name + LastComponent("tessel::client::dwave::LeapHybridSolverParameters")).c_str(),
                                    pd.Lookup("__class__"));
  registration.Define(parameters, [&pd](auto &parameters) {
    // Reads give None while no limit is set, but the setter takes a double. Assigning None raises
    // a TypeError, so a limit once set cannot be cleared through this property.
    parameters.def_property(
        "time_limit", [](const Parameters &p) -> py::object { return OptionalToPython(p.time_limit()); },
        [](Parameters &p, double v) { p.time_limit(v); }, pd.Lookup("time_limit"));
  });

  py::class_<LeapHybridSamplerClient> cls(ocean, name.c_str(), docs.client.Lookup("__class__"));
  registration.Define(cls, [&docs](auto &cls) {
    ocean::DefSolves(cls, LeapHybridSamplerClient::kNumBits, docs.client);
    ocean::DefSettings(cls, docs.client);
  });
  using T = dwave::HybridTiming;
  // These members are int64_t, unlike the doubles of the sampler's timing, so the pair type
  // differs too.
  const std::pair<const char *, int64_t T::*> fields[] = {
      {"qpu_access_time", &T::qpu_access_time},
      {"run_time", &T::run_time},
      {"charge_time", &T::charge_time},
  };
  // The run time in whole milliseconds, truncated toward zero.
  auto ms = [](const T &t) { return t.run_time / 1000; };
  // Here `ms` needs no std::trunc, because integer division already drops the remainder: a
  // `run_time` of 2999876 gives 2999.
  ocean::DeclareResultClasses<LeapHybridSamplerClient>(registration, ocean, name, docs, ms, fields);
}

}  // namespace ostrel

// The run parameters of the two D-Wave clients.
//
// Every parameter starts unset, and an unset parameter is not sent: the
// service's default applies. Each parameter is a stored optional value and an
// accessor member of the same name (client/common/property.hpp) whose setter
// checks the value first; a refused value leaves the old one. Copies bind
// fresh accessors and copy the values only.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/common/property.hpp"

namespace tessel::client::dwave {

enum class AnswerMode : uint32_t { HISTOGRAM = 0, RAW = 1 };
enum class PostProcess : uint32_t { NONE = 0, SAMPLING = 1, OPTIMIZATION = 2 };

// The names the service takes: "histogram", "raw"; "", "sampling", "optimization".
const char *Name(AnswerMode mode);
const char *Name(PostProcess mode);

// Refuses an enumeration value at or above `limit`.
struct Below {
  uint32_t limit;
  const char *message;
  template <class E>
  void operator()(const E &v) const {
    if (static_cast<uint32_t>(v) >= limit) throw std::invalid_argument(message);
  }
};

// Refuses a schedule with a point of fewer than two numbers (time, value).
struct SchedulePoints {
  const char *message;
  void operator()(const std::vector<std::vector<double>> &points) const {
    for (const auto &p : points)
      if (p.size() < 2) throw std::invalid_argument(message);
  }
};

// The quantum sampler's parameters (the sampler call's keyword arguments).
class QuantumSolverParametersOcean {
 public:
  using Chains = std::vector<std::vector<int32_t>>;
  using Schedule = std::vector<std::vector<double>>;
  using InitialState = std::vector<std::pair<int32_t, int32_t>>;

 private:
  std::optional<int32_t> annealing_time_;
  std::optional<AnswerMode> answer_mode_;
  std::optional<bool> auto_scale_;
  std::optional<double> beta_;
  std::optional<Chains> chains_;
  std::optional<int32_t> max_answers_;
  std::optional<int32_t> num_reads_;
  std::optional<int32_t> num_spin_reversal_transforms_;
  std::optional<PostProcess> postprocess_;
  std::optional<int32_t> programming_thermalization_;
  std::optional<int32_t> readout_thermalization_;
  std::optional<std::vector<double>> anneal_offsets_;
  std::optional<Schedule> anneal_schedule_;
  std::optional<InitialState> initial_state_;
  std::optional<bool> reinitialize_state_;
  std::optional<std::vector<double>> flux_biases_;
  std::optional<bool> flux_drift_compensation_;
  std::optional<bool> reduce_intersample_correlation_;
  std::optional<Schedule> h_gain_schedule_;

 public:
  QuantumSolverParametersOcean() = default;
  QuantumSolverParametersOcean(const QuantumSolverParametersOcean &other) : QuantumSolverParametersOcean() {
    *this = other;
  }
  QuantumSolverParametersOcean &operator=(const QuantumSolverParametersOcean &other);

  template <class T>
  using Optional = Property<std::optional<T>, T>;

  Optional<int32_t> annealing_time = BindOptionalProperty(annealing_time_, Positive{"annealing_time must be > 0"});
  Optional<AnswerMode> answer_mode = BindOptionalProperty(answer_mode_, Below{2, "answer_mode is out of range"});
  Optional<bool> auto_scale = BindOptionalProperty(auto_scale_);
  Optional<double> beta = BindOptionalProperty(beta_, Positive{"beta must be > 0.0"});
  Optional<Chains> chains = BindOptionalProperty(chains_);
  Optional<int32_t> max_answers = BindOptionalProperty(max_answers_, Positive{"max_answers must be > 0"});
  Optional<int32_t> num_reads = BindOptionalProperty(num_reads_, Positive{"num_reads must be > 0"});
  Optional<int32_t> num_spin_reversal_transforms =
      BindOptionalProperty(num_spin_reversal_transforms_, Positive{"num_spin_reversal_transforms must be > 0"});
  Optional<PostProcess> postprocess = BindOptionalProperty(postprocess_, Below{3, "postprocess is out of range"});
  Optional<int32_t> programming_thermalization =
      BindOptionalProperty(programming_thermalization_, Positive{"programming_thermalization must be > 0"});
  Optional<int32_t> readout_thermalization =
      BindOptionalProperty(readout_thermalization_, Positive{"readout_thermalization must be > 0"});
  Optional<std::vector<double>> anneal_offsets = BindOptionalProperty(anneal_offsets_);
  Optional<Schedule> anneal_schedule =
      BindOptionalProperty(anneal_schedule_, SchedulePoints{"each point of anneal_schedule needs two numbers"});
  Optional<InitialState> initial_state = BindOptionalProperty(initial_state_);
  Optional<bool> reinitialize_state = BindOptionalProperty(reinitialize_state_);
  Optional<std::vector<double>> flux_biases = BindOptionalProperty(flux_biases_);
  Optional<bool> flux_drift_compensation = BindOptionalProperty(flux_drift_compensation_);
  Optional<bool> reduce_intersample_correlation = BindOptionalProperty(reduce_intersample_correlation_);
  Optional<Schedule> h_gain_schedule =
      BindOptionalProperty(h_gain_schedule_, SchedulePoints{"each point of h_gain_schedule needs two numbers"});
};

// The Leap hybrid solver's one parameter: the longest run, in seconds.
class LeapHybridSolverParameters {
  std::optional<double> time_limit_;

 public:
  LeapHybridSolverParameters() = default;
  LeapHybridSolverParameters(const LeapHybridSolverParameters &other) : LeapHybridSolverParameters() { *this = other; }
  LeapHybridSolverParameters &operator=(const LeapHybridSolverParameters &other) {
    time_limit_ = other.time_limit_;
    return *this;
  }

  Property<std::optional<double>, double> time_limit =
      BindOptionalProperty(time_limit_, Positive{"time_limit must be > 0"});
};

}  // namespace tessel::client::dwave

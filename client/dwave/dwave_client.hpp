// The D-Wave clients: the quantum sampler (`DWaveSamplerClient`) and the Leap
// hybrid solver (`LeapHybridSamplerClient`), reached through the D-Wave Ocean
// Python packages on the calling thread (client/dwave/ocean_bridge.cpp).
//
// A client keeps its connection settings (solver name, token, endpoint URL,
// proxy), its run parameters and two cached Python objects: the imported
// samplers module and the sampler built from the settings. Setting any
// connection setting (even to its current value) drops the sampler, so the
// next solve builds one from the new settings. Copies share the cached
// objects they find.
//
// A solve sends one quadratic problem as given (for the quantum sampler the
// variables are qubit indices: embedding is the solve pipeline's work) and
// returns every sample with its energy plus the problem's constant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/common/http_client.hpp"
#include "client/common/property.hpp"
#include "client/common/python_handle.hpp"
#include "client/common/received.hpp"
#include "client/common/result.hpp"
#include "client/dwave/dwave_parameters.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"

namespace tessel::client {

class DWaveSamplerClient;
class LeapHybridSamplerClient;

namespace dwave {

// The quantum sampler's timing, in microseconds (all 0 when the answer
// carries none).
struct DWaveTiming {
  double qpu_access_time = 0;
  double qpu_programming_time = 0;
  double qpu_sampling_time = 0;
  double qpu_anneal_time_per_sample = 0;
  double qpu_readout_time_per_sample = 0;
  double qpu_delay_time_per_sample = 0;
  double total_post_processing_time = 0;
  double post_processing_overhead_time = 0;
  double qpu_access_overhead_time = 0;
};

// The hybrid solver's timing, in microseconds (0 for a figure the answer
// lacks).
struct HybridTiming {
  int64_t run_time = 0;
  int64_t charge_time = 0;
  int64_t qpu_access_time = 0;
};

// The value of an index that the samples do not carry (neither a bit nor a
// spin): a variable the problem does not mention.
inline constexpr int kNotCarried = 3;

// The service a client reaches: the quantum processors or the hybrid solvers.
enum class OceanService { kQuantum, kHybrid };

// A getter computed on every read, with an optional setter.
template <class Value, class Arg = Value>
class ComputedProperty {
 public:
  using Getter = std::function<Value()>;
  using Setter = std::function<void(const Arg &)>;
  ComputedProperty(Getter getter, Setter setter = nullptr) : getter_(std::move(getter)), setter_(std::move(setter)) {}
  ComputedProperty(const ComputedProperty &) = delete;
  ComputedProperty &operator=(const ComputedProperty &) = delete;
  Value operator()() const { return getter_(); }
  void operator()(const Arg &v) const { setter_(v); }

 private:
  Getter getter_;
  Setter setter_;
};

class OceanAccess;

// What both clients are made of: the connection settings, the cached Python
// objects and the run parameters of type Params.
template <class Self, class Params, OceanService kService>
class OceanClient : public IClient<Self> {
  friend class OceanAccess;

 public:
  // The D-Wave cloud's solver API endpoint.
  static constexpr const char *kDefaultUrl = "https://cloud.dwavesys.com/sapi";
  static constexpr OceanService kServiceKind = kService;
  // The samplers take a problem in bits or in spins as it is given
  // (client/common/received.hpp).
  static constexpr Receives kReceives = Receives::kAsGiven;
  using Result = ClientResult<Self>;

 private:
  std::optional<std::string> solver_ = std::string();
  std::optional<std::string> token_;
  std::optional<std::string> proxy_;
  std::optional<std::string> url_ = std::string(kDefaultUrl);
  PythonHandle samplers_module_;
  PythonHandle sampler_;

  // A connection setting; `header`: it is sent as it is in a header (checked
  // with CheckRequestText when set).
  Property<std::optional<std::string>, std::string> Setting(std::optional<std::string> &slot,
                                                            const char *header = nullptr) {
    return Property<std::optional<std::string>, std::string>([&slot]() -> const auto & { return slot; },
                                                             [this, &slot, header](const std::string &v) {
                                                               if (header != nullptr) CheckRequestText(v, header);
                                                               slot = v;
                                                               sampler_.reset();
                                                             });
  }

 public:
  explicit OceanClient(const std::string &token = std::string()) { token_ = token; }
  OceanClient(const OceanClient &other) : OceanClient() { *this = other; }
  OceanClient(OceanClient &&other) noexcept : OceanClient() { *this = std::move(other); }
  OceanClient &operator=(const OceanClient &other) {
    parameters = other.parameters;
    solver_ = other.solver_;
    token_ = other.token_;
    proxy_ = other.proxy_;
    url_ = other.url_;
    samplers_module_ = other.samplers_module_;
    sampler_ = other.sampler_;
    return *this;
  }
  OceanClient &operator=(OceanClient &&other) noexcept {
    parameters = other.parameters;
    solver_ = std::move(other.solver_);
    token_ = std::move(other.token_);
    proxy_ = std::move(other.proxy_);
    url_ = std::move(other.url_);
    samplers_module_ = std::move(other.samplers_module_);
    sampler_ = std::move(other.sampler_);
    return *this;
  }

  // The solver name: the setting when it is non-empty; else, with a
  // non-empty token, the service's default solver for these settings (asked
  // anew on every read); else none, without asking.
  ComputedProperty<std::optional<std::string>, std::string> solver{
      [this]() -> std::optional<std::string> {
        if (solver_ && !solver_->empty()) return solver_;
        if (token_ && !token_->empty()) return FetchDefaultSolver();
        return std::nullopt;
      },
      [this](const std::string &v) {
        solver_ = v;
        sampler_.reset();
      }};
  Property<std::optional<std::string>, std::string> url = Setting(url_);
  Property<std::optional<std::string>, std::string> token = Setting(token_, "token");
  Property<std::optional<std::string>, std::string> proxy = Setting(proxy_);
  // The names of the solvers the service offers for these settings.
  ComputedProperty<std::vector<std::string>> solver_names{[this]() { return FetchSolverNames(); }};
  Params parameters;

  // The solver name with its version: the setting when it is non-empty, else
  // the service's default solver (asked whatever the token).
  std::string Version() const {
    if (solver_ && !solver_->empty()) return *solver_;
    return FetchDefaultSolver();
  }

  // The service's default solver for these settings, and its solver list.
  std::string FetchDefaultSolver() const;
  std::vector<std::string> FetchSolverNames() const;

  // Samples one quadratic problem; energies include its constant. The
  // sampler takes the coefficients as Python numbers, so an integer problem
  // formed in 64 bits (a folded model, a physical problem) goes as it is, and
  // so does a matrix's 64-bit constant.
  Result Solve(const Poly<Binary, double> &problem);
  Result Solve(const Poly<Binary, int> &problem);
  Result Solve(const Poly<Binary, int64_t> &problem);
  Result Solve(const Poly<Ising, double> &problem);
  Result Solve(const Poly<Ising, int> &problem);
  Result Solve(const Poly<Ising, int64_t> &problem);
  Result Solve(const QuboMatrix<double> &problem, double constant);
  Result Solve(const QuboMatrix<int> &problem, int64_t constant);
  Result Solve(const IsingMatrix<double> &problem, double constant);
  Result Solve(const IsingMatrix<int> &problem, int64_t constant);
};

}  // namespace dwave

template <>
struct Timing<DWaveSamplerClient, std::nullptr_t> : TimingBase<Timing<DWaveSamplerClient, std::nullptr_t>>,
                                                     dwave::DWaveTiming {
  // The QPU access time in milliseconds.
  double operator()() const { return qpu_access_time / 1000.0; }
};

template <>
struct ClientResult<DWaveSamplerClient, std::nullptr_t> : ClientResultBase<DWaveSamplerClient> {
  Timing<DWaveSamplerClient, std::nullptr_t> timing;
};

template <>
struct Timing<LeapHybridSamplerClient, std::nullptr_t>
    : TimingBase<Timing<LeapHybridSamplerClient, std::nullptr_t>>, dwave::HybridTiming {
  // The run time in milliseconds.
  double operator()() const { return static_cast<double>(run_time) / 1000.0; }
};

template <>
struct ClientResult<LeapHybridSamplerClient, std::nullptr_t> : ClientResultBase<LeapHybridSamplerClient> {
  Timing<LeapHybridSamplerClient, std::nullptr_t> timing;
};

class DWaveSamplerClient : public dwave::OceanClient<DWaveSamplerClient, dwave::QuantumSolverParametersOcean,
                                                     dwave::OceanService::kQuantum> {
 public:
  using OceanClient::OceanClient;
  // The number of qubits of the client's solver.
  uint64_t NumQubits() const;
};

class LeapHybridSamplerClient
    : public dwave::OceanClient<LeapHybridSamplerClient, dwave::LeapHybridSolverParameters,
                                dwave::OceanService::kHybrid> {
 public:
  using OceanClient::OceanClient;
  // The largest number of variables the hybrid solver takes.
  static constexpr uint64_t kNumBits = 1000000;
};

extern template class dwave::OceanClient<DWaveSamplerClient, dwave::QuantumSolverParametersOcean,
                                         dwave::OceanService::kQuantum>;
extern template class dwave::OceanClient<LeapHybridSamplerClient, dwave::LeapHybridSolverParameters,
                                         dwave::OceanService::kHybrid>;

}  // namespace tessel::client

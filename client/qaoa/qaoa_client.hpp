// The QAOA clients: `QiskitClient` and `QulacsClient`, which run small models
// as QAOA circuits through the maker's runner package `ostrel_qaoa`
// (client/qaoa/qaoa_bridge.cpp), on the calling thread.
//
// Every model reaches the runner as an Ising problem: binary models are
// converted with x = (1 - s) / 2 and their spins turned back into bits
// (spin -1 is bit 1). For a polynomial with constraint terms, one-hot
// constraints become the runner's variable groups (when `n_hot_encoding` is
// on) and every other term is added as multiplier times penalty.
//
// A client keeps two cached Python objects, the imported runner module and
// the runner itself; copies share them. Setting the Qiskit client's token
// drops its runner, so the next solve builds one with the new token; the
// other settings reach the runner before every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "client/common/http_client.hpp"
#include "client/common/property.hpp"
#include "client/common/python_handle.hpp"
#include "client/common/received.hpp"
#include "client/common/result.hpp"
#include "core/constraint/terms.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"

namespace tessel::client {

class QiskitClient;
class QulacsClient;

// The runs' times, in seconds.
struct QiskitTiming {
  double total_time = 0;
  double machine_running_time = 0;
  double classical_optimization_time = 0;
  double execution_time = 0;
};
struct QulacsTiming {
  double total_time = 0;
  double qulacs_running_time = 0;
  double classical_optimization_time = 0;
  double execution_time = 0;
};

template <>
struct Timing<QiskitClient, std::nullptr_t> : TimingBase<Timing<QiskitClient, std::nullptr_t>>, QiskitTiming {
  // The execution time in milliseconds.
  double operator()() const { return execution_time * 1000.0; }
};
template <>
struct Timing<QulacsClient, std::nullptr_t> : TimingBase<Timing<QulacsClient, std::nullptr_t>>, QulacsTiming {
  double operator()() const { return execution_time * 1000.0; }
};

template <>
struct ClientResult<QiskitClient, std::nullptr_t> : ClientResultBase<QiskitClient> {
  Timing<QiskitClient, std::nullptr_t> timing;
};
template <>
struct ClientResult<QulacsClient, std::nullptr_t> : ClientResultBase<QulacsClient> {
  Timing<QulacsClient, std::nullptr_t> timing;
};

namespace qaoa {

// The QAOA parameters; `Shots` is the client's type of the shot count.
template <class Shots, Shots kDefaultShots>
class QaoaParameters {
  struct {
    Shots shots = kDefaultShots;
    int32_t reps = 10;
    std::string optimizer = "COBYLA";
    bool n_hot_encoding = true;
  } v_;

 public:
  OSTREL_COPIES_STORED_VALUES(QaoaParameters, v_)

  // Executions of each circuit, in the tuning and in the measuring phase.
  Property<Shots> shots = BindProperty(v_.shots, Positive{"shots must be > 0"});
  // The QAOA parameter p.
  Property<int32_t> reps = BindProperty(v_.reps, Positive{"reps must be > 0"});
  // The classical optimizer of the tuning phase.
  Property<std::string> optimizer = BindProperty(v_.optimizer);
  // Whether one-hot constraints go to the runner as groups.
  Property<bool> n_hot_encoding = BindProperty(v_.n_hot_encoding);
};

// Every solve form of a QAOA client; Client supplies its runner set-up.
template <class Client>
class QaoaSolves {
 public:
  using Result = ClientResult<Client>;

  Result Solve(const QuboMatrix<double> &matrix, double constant);
  Result Solve(const QuboMatrix<int> &matrix, int64_t constant);
  Result Solve(const IsingMatrix<double> &matrix, double constant);
  Result Solve(const IsingMatrix<int> &matrix, int64_t constant);
  Result Solve(const Poly<Binary, double> &objective, const ConstraintList<Binary, double, double> &terms);
  Result Solve(const Poly<Binary, double> &objective, const ConstraintList<Binary, int, double> &terms);
  Result Solve(const Poly<Binary, int> &objective, const ConstraintList<Binary, int, int> &terms);
  Result Solve(const Poly<Ising, double> &objective, const ConstraintList<Ising, double, double> &terms);
  Result Solve(const Poly<Ising, int> &objective, const ConstraintList<Ising, int, int> &terms);
  Result Solve(const Poly<Ising, double> &objective);
  Result Solve(const Poly<Ising, int> &objective);
  Result Solve(const Poly<Binary, double> &objective);
  Result Solve(const Poly<Binary, int> &objective);

  // What the energies of a solve of a binary objective with constraint terms
  // are the values of: the objective plus multiplier x penalty of every term
  // that does not become a one-hot group, the total the run minimises (in 64
  // bits for integers). The solver recomputes the energies exactly from it.
  Poly<Binary, double> EnergyPoly(const Poly<Binary, double> &objective,
                                  const ConstraintList<Binary, double, double> &terms);
  Poly<Binary, double> EnergyPoly(const Poly<Binary, double> &objective, const ConstraintList<Binary, int, double> &terms);
  Poly<Binary, int64_t> EnergyPoly(const Poly<Binary, int> &objective, const ConstraintList<Binary, int, int> &terms);

  // The runner package's version (imported on every call).
  static std::string GetVersion();

  // The imported runner module and the runner, shared by copies.
  PythonHandle runner_module;
  PythonHandle runner;
};

}  // namespace qaoa

class QiskitClient : public IClient<QiskitClient>, public qaoa::QaoaSolves<QiskitClient> {
 public:
  using Parameters = qaoa::QaoaParameters<int32_t, 1024>;
  // The largest number of variables the solve pipeline hands the client.
  static constexpr uint64_t kNumBits = 64;
  // What a problem reaches the runner in (client/common/received.hpp).
  static constexpr Receives kReceives = Receives::kSpins;

 private:
  std::optional<std::string> backend_value;
  std::optional<std::string> token_value;
  std::string device_value = "CPU";

 public:
  Parameters parameters;
  Property<std::optional<std::string>, std::string> backend = BindOptionalProperty(backend_value);
  Property<std::string> device = BindProperty(device_value);
  // Storing a token drops the runner: the next solve builds one with it.
  Property<std::optional<std::string>, std::string> token{[this]() -> const auto & { return token_value; },
                                                          [this](const std::string &v) {
                                                            RequestText{"token"}(v);  // the runner sends it in a header
                                                            token_value = v;
                                                            runner.reset();
                                                          }};

  QiskitClient() = default;
  QiskitClient(const QiskitClient &o) : QiskitClient() { *this = o; }
  QiskitClient &operator=(const QiskitClient &o) {
    parameters = o.parameters;
    runner_module = o.runner_module;
    runner = o.runner;
    backend_value = o.backend_value;
    token_value = o.token_value;
    device_value = o.device_value;
    return *this;
  }

  // Imports the module and builds the runner (with the token) when missing,
  // then assigns device, backend_name, reps and shots on it.
  void InitializeRunner();
};

class QulacsClient : public IClient<QulacsClient>, public qaoa::QaoaSolves<QulacsClient> {
 public:
  using Parameters = qaoa::QaoaParameters<uint64_t, 1000000>;
  static constexpr uint64_t kNumBits = 64;
  // What a problem reaches the runner in (client/common/received.hpp).
  static constexpr Receives kReceives = Receives::kSpins;

  Parameters parameters;

  QulacsClient() = default;
  QulacsClient(const QulacsClient &o) : QulacsClient() { *this = o; }
  QulacsClient &operator=(const QulacsClient &o) {
    parameters = o.parameters;
    runner_module = o.runner_module;
    runner = o.runner;
    return *this;
  }

  // Imports the module and builds the runner when missing, then assigns
  // reps and shots on it.
  void InitializeRunner();
};

extern template class qaoa::QaoaSolves<QiskitClient>;
extern template class qaoa::QaoaSolves<QulacsClient>;

}  // namespace tessel::client

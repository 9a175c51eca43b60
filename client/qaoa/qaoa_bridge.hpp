// One QAOA job through the runner package: the Ising model becomes the
// runner's terms dictionary (keys: ascending index tuples; the constant is
// never sent), `run` is called with the one-hot groups, and its samples come
// back with the model's energy at each and the runner's count, with the
// timing dictionary beside them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client/common/python_handle.hpp"
#include "client/common/result.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"

namespace tessel::client::qaoa {

struct QaoaSample {
  std::vector<int> values;  // the runner's spins, by variable index
  double energy = 0;        // the model's value at them
  uint64_t frequency = 0;   // the runner's count
};

struct QaoaRunResult {
  std::vector<QaoaSample> samples;
  std::map<std::string, double> timing;  // the runner's times, in seconds
};

using Groups = std::vector<std::vector<uint32_t>>;

// Polynomial forms: the energy is the polynomial's value (constant included);
// a sample too short for its variables fails with "list size is too small".
QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &optimizer, const Poly<Ising, double> &model,
                      const Groups &groups);
QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &optimizer, const Poly<Ising, int> &model,
                      const Groups &groups);
// An integer model formed in 64 bits (the objective with its penalties):
// the runner takes Python numbers, so it goes as it is.
QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &optimizer, const Poly<Ising, int64_t> &model,
                      const Groups &groups);
// Matrix forms: the energy is the matrix's plus the constant; a sample with
// fewer values than the matrix has rows fails the same way.
QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &optimizer, const IsingMatrix<double> &model,
                      double constant);
QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &optimizer, const IsingMatrix<int> &model,
                      int64_t constant);

// Spin -1 becomes bit 1, any other value bit 0.
void SpinsToBits(std::vector<ClientSolution<double>> &solutions);

// The imported `ostrel_qaoa.runners` and the runner package's version.
PythonHandle ImportRunners();
std::string RunnerPackageVersion();

}  // namespace tessel::client::qaoa

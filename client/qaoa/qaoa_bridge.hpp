// One QAOA job through the runner package: the Ising model becomes the
// runner's terms dictionary (keys: ascending index tuples; the constant is
// never sent), `run` is called with the one-hot groups, and its samples come
// back with the model's energy at each and the runner's count, with the
// timing dictionary beside them.
#pragma once

#include <cstddef>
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

// The variables a run answers for. The runner carries the variables of its
// terms and groups; a sample must hold those (or it fails with "list size is
// too small") and is brought to `variables` values, the problem's every
// variable (a matrix's rows; a model's variables, some of which may appear in
// no term), the others taking `absent`: the spin of the problem kind's lower
// value, -1 for an Ising problem and +1 for a binary one (bit 0).
struct Cover {
  std::size_t variables = 0;
  int absent = -1;
};

// Polynomial forms: the energy is the polynomial's value (constant included).
QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &optimizer, const Poly<Ising, double> &model,
                      const Groups &groups, Cover cover);
QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &optimizer, const Poly<Ising, int> &model,
                      const Groups &groups, Cover cover);
// An integer model formed in 64 bits (the objective with its penalties):
// the runner takes Python numbers, so it goes as it is.
QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &optimizer, const Poly<Ising, int64_t> &model,
                      const Groups &groups, Cover cover);
// Matrix forms: the energy is the matrix's plus the constant.
QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &optimizer, const IsingMatrix<double> &model,
                      double constant, Cover cover);
QaoaRunResult RunQaoa(const PythonHandle &runner, const std::string &optimizer, const IsingMatrix<int> &model,
                      int64_t constant, Cover cover);

// Spin -1 becomes bit 1, any other value bit 0.
void SpinsToBits(std::vector<ClientSolution<double>> &solutions);

// The imported `ostrel_qaoa.runners` and the runner package's version.
PythonHandle ImportRunners();
std::string RunnerPackageVersion();

}  // namespace tessel::client::qaoa

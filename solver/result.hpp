// Result and solution records of the logical and solver levels.
//
// A solve produces results at three levels, each a sequence of solutions:
// the client's answer (ClientResult, client/common/result.hpp), the same
// solutions over the model's logical variables (LogicalResult: values indexed
// by logical variable), and the solutions over the user's input variables with
// their feasibility (SolverResult: values keyed by input variable index).
// T is the coefficient type of the model's objective. A solver solution's
// energy is exact, of type SolverEnergy<T>: real for real models, 64 bits
// for integer ones (whose energies can leave the 32-bit range of their
// coefficients). The energy of a solution without values is NoEnergy<T>().
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_map>
#include <vector>

#include "client/common/result.hpp"
#include "core/coef.hpp"
#include "core/interrupt.hpp"
#include "core/monomial.hpp"
#include "core/parallel.hpp"

namespace tessel::client {

template <class T>
struct LogicalSolution : SolutionBase<std::vector<int>, T> {};

template <class T>
using SolverEnergy = WideCoef<T>;

template <class T>
struct SolverSolution : SolutionBase<std::unordered_map<Index, int>, SolverEnergy<T>> {
  bool is_feasible = true;
};

template <class T>
struct LogicalResultBase : ResultBase<LogicalSolution<T>> {};
template <class T>
struct LogicalResult : LogicalResultBase<T> {};

template <class T>
struct SolverResultBase : ResultBase<SolverSolution<T>> {};

template <class T>
struct SolverResult : SolverResultBase<T> {
  using Predicate = std::function<bool(const SolverSolution<T> &)>;
  // Decides which solutions filtering keeps; by default a solution's own flag.
  Predicate feasibility_predicate = [](const SolverSolution<T> &s) { return s.is_feasible; };

  SolverResult() = default;
  SolverResult(const SolverResult &) = default;
  SolverResult(SolverResult &&) = default;
  SolverResult &operator=(const SolverResult &) = default;
  SolverResult &operator=(SolverResult &&) = default;
  // Solutions dropped while an interrupt unwinds (those of a solve stopped
  // while it made or post-processed them) are freed after the interrupt is
  // reported: a million of them, a hash map of values each, take more than
  // half a second to free.
  ~SolverResult() {
    constexpr std::size_t kManyValues = std::size_t(1) << 16;
    auto &solutions = this->solutions;
    if (solutions.empty() || solutions.size() * (1 + solutions.front().values.size()) < kManyValues) return;
    if (tessel::utility::HandlingInterrupt()) tessel::ReleaseLater([held = std::move(solutions)] {});
  }
};

// The energy that stands for none, carried by a solution without values:
// NaN for real energies, the largest 32-bit integer for integer ones.
template <class T>
constexpr SolverEnergy<T> NoEnergy() {
  if constexpr (std::is_floating_point_v<T>)
    return std::numeric_limits<T>::quiet_NaN();
  else
    return std::numeric_limits<T>::max();
}

}  // namespace tessel::client

// How the solve pipeline treats the ABS QUBO solver: at most 32768 logical
// variables, every constraint folded in as a penalty, the annealing time in
// seconds.
#pragma once

#include <cstdint>
#include <optional>

#include "client/abs/abs_client.hpp"
#include "solver/client_traits.hpp"
#include "solver/stage.hpp"

namespace tessel {

template <>
struct ClientTraits<client::ABSClient> {
  static constexpr uint64_t kMaxBits = client::ABSClient::kNumBits;
  static constexpr bool kTakesConstraints = false;
  static std::optional<int64_t> ExecutionTimeMs(const client::ClientResult<client::ABSClient> &r) {
    return TruncatedMilliseconds(r.timing.actual_time * 1000.0);
  }
};

template <>
struct ClientStage<client::ABSClient> {
  // The default stage. The service solves the uploaded matrix, which is
  // padded to at least 32 variables: the values of the padding (variables
  // without any term) are dropped.
  template <class Model>
  static auto Run(Solver<client::ABSClient> &solver, Model &model) {
    auto answer = DefaultClientStage<client::ABSClient>::Run(solver, model);
    for (auto &s : answer.result.solutions)
      if (s.values.size() > answer.problem.variables) s.values.resize(answer.problem.variables);
    return answer;
  }
};

}  // namespace tessel

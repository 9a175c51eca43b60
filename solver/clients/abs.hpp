// How the solve pipeline treats the ABS QUBO solver: at most 32768 logical
// variables, every constraint folded in as a penalty, the annealing time in
// seconds.
#pragma once

#include <algorithm>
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
  // padded to at least 32 variables, and answers a value for each of them:
  // the problem counts the padding too, so that the client result keeps the
  // service's values and only the logical solutions drop the padding's.
  template <class Model>
  static auto Run(Solver<client::ABSClient> &solver, Model &model) {
    auto answer = DefaultClientStage<client::ABSClient>::Run(solver, model);
    for (const auto &s : answer.result.solutions)
      answer.problem.variables = std::max(answer.problem.variables, s.values.size());
    return answer;
  }
};

}  // namespace tessel

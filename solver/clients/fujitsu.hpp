// How the solve pipeline treats the Fujitsu Digital Annealer v1/v2 clients.
//
// The eight variants take one unconstrained model: the pipeline folds the
// constraint penalties into it (the default stage's folded forms). At most
// 1024 logical variables on the v1 API, 8192 on the v2 API.
#pragma once

#include <cstdint>
#include <optional>

#include "client/fujitsu/fujitsu_client.hpp"
#include "core/interrupt.hpp"
#include "solver/client_traits.hpp"
#include "solver/stage.hpp"

namespace tessel {

template <class P, client::fujitsu::EndpointVersion V, bool B>
struct ClientTraits<client::FujitsuClient<P, V, B>> {
  static constexpr uint64_t kMaxBits = client::FujitsuClient<P, V, B>::kNumBits;
  static constexpr bool kTakesConstraints = false;
  // The solver's time, reported in whole milliseconds.
  static std::optional<int64_t> ExecutionTimeMs(const client::ClientResult<client::FujitsuClient<P, V, B>> &r) {
    return r.timing.solve_time;
  }
};

// A Digital Annealer answer names the variables it reports, so a solution
// can end before the problem's last variable (one the service left out);
// such a variable takes the kind's lower value (bit 0, spin -1), as the
// variables it skips below the last do.
template <class Result>
void PadSolutionValues(Result &result, std::size_t variables, int low) {
  utility::InterruptPoll poll;
  for (auto &s : result.solutions) {
    poll.Step(1 + variables);
    if (s.values.size() < variables) s.values.resize(variables, low);
  }
}

template <class P, client::fujitsu::EndpointVersion V, bool B>
struct ClientStage<client::FujitsuClient<P, V, B>> {
  template <class Model>
  static auto Run(Solver<client::FujitsuClient<P, V, B>> &solver, Model &model) {
    auto answer = DefaultClientStage<client::FujitsuClient<P, V, B>>::Run(solver, model);
    PadSolutionValues(answer.result, answer.problem.variables, ModelKind<Model>::kIsBinary ? 0 : -1);
    return answer;
  }
};

}  // namespace tessel

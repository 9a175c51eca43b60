// How the solve pipeline treats the NEC vector annealing service: at most
// 300000 logical variables; a model given as a matrix goes as its matrix with
// every penalty folded in; any other binary model as its logical polynomial
// with its constraint terms, which the client folds in itself and may also
// send as the service's constraint sets; an Ising model as its logical
// polynomial with the penalties folded in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "client/nec/nec_client.hpp"
#include "core/interrupt.hpp"
#include "solver/client_traits.hpp"
#include "solver/stage.hpp"

namespace tessel {

// The execution time, in real milliseconds.
template <>
struct ClientTraits<client::NECClient> {
  static constexpr uint64_t kMaxBits = client::NECClient::kNumBits;
  static constexpr bool kTakesConstraints = true;
  static std::optional<int64_t> ExecutionTimeMs(const client::ClientResult<client::NECClient> &r) {
    return TruncatedMilliseconds(r.timing.execution_time);
  }
};

template <>
struct ClientStage<client::NECClient> {
  // The solver's type is a parameter so that its members are looked up where
  // the stage is used, once the solver is a complete type.
  template <class Model, class S>
  static StageAnswer<client::NECClient, ModelKind<Model>, ModelCoef<Model>> Run(S &solver, Model &model) {
    using K = ModelKind<Model>;
    StageAnswer<client::NECClient, K, ModelCoef<Model>> answer;
    auto &problem = answer.problem;
    if (model.FromMatrix()) {
      problem.Own(model.WideLogicalModelMatrix());
      problem.variables = problem.matrix().size();
      answer.result = solver.client.Solve(problem.matrix(), problem.constant());
    } else if constexpr (K::kIsBinary) {
      problem.Borrow(model.LogicalPoly());
      problem.variables = std::max(VariableCount(problem.poly()), TermsVariableCount(TermRange(model.Constraints())));
      answer.result = solver.client.Solve(problem.poly(), model.Constraints());
    } else {
      problem.Own(model.WideLogicalModelPoly());
      problem.variables = VariableCount(problem.wide_poly());
      answer.result = solver.client.Solve(problem.wide_poly());
    }
    // The service's value lists end at the largest index it reported (its
    // spin keys are checked to lie within the request): a variable it left
    // out takes the kind's lower value, as good as any for a variable
    // without terms.
    constexpr int kLow = K::kIsBinary ? 0 : -1;
    utility::InterruptPoll poll;
    for (auto &s : answer.result.solutions) {
      poll.Step(1 + problem.variables);
      s.values.resize(problem.variables, kLow);
    }
    return answer;
  }
};

}  // namespace tessel

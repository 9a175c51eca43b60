// How the solve pipeline treats the Fujitsu Digital Annealer v3 and v4
// clients.
//
// They take a model with its constraints: binary models go as the logical
// objective (a matrix-input model's matrix as a polynomial with the model's
// constant as its constant term) with the model's constraint terms, and the
// client's switches decide how each constraint travels. Ising models built
// from a polynomial go the same way over spins; those built from a matrix go
// as the logical matrix with the penalties folded in. Missing energies are
// recomputed from the model without penalties (except for that folded
// matrix, the problem actually sent).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "client/fujitsu/da_client.hpp"
#include "solver/client_traits.hpp"
#include "solver/clients/fujitsu.hpp"
#include "solver/stage.hpp"

namespace tessel {

template <class T, class P>
struct ClientTraits<client::fujitsu::DAJobClient<T, P>> {
  static constexpr uint64_t kMaxBits = client::fujitsu::DAJobClient<T, P>::kNumBits;
  static constexpr bool kTakesConstraints = true;
  // The solver's time, reported in whole milliseconds.
  static std::optional<int64_t> ExecutionTimeMs(const client::ClientResult<client::fujitsu::DAJobClient<T, P>> &r) {
    return r.timing.solve_time;
  }
};

template <class T, class P>
struct ClientStage<client::fujitsu::DAJobClient<T, P>> {
  using Client = client::fujitsu::DAJobClient<T, P>;

  template <class Model>
  static StageAnswer<Client, ModelKind<Model>, ModelCoef<Model>> Run(Solver<Client> &solver, Model &model) {
    using K = ModelKind<Model>;
    StageAnswer<Client, K, ModelCoef<Model>> answer;
    auto &problem = answer.problem;
    const auto terms = TermRange(model.Constraints());
    const Client &client = solver.client;
    std::size_t sent = 0;
    if constexpr (K::kIsBinary) {
      client::fujitsu::DARequest request;
      if (model.FromMatrix()) {
        problem.Borrow(model.LogicalMatrix(), model.Constant());
        auto poly = problem.matrix().ToPoly();
        poly += model.Constant();
        request = client.BuildConstrainedRequest(poly, terms);
        problem.variables = problem.matrix().size();
      } else {
        problem.Borrow(model.LogicalPoly());
        request = client.BuildConstrainedRequest(problem.poly(), terms);
        problem.variables = VariableCount(problem.poly());
      }
      sent = request.variables;
      answer.result = client.Solve(std::move(request));
    } else if (model.FromMatrix()) {
      problem.Own(model.WideLogicalModelMatrix());
      problem.variables = problem.matrix().size();
      answer.result = client.Solve(problem.matrix(), problem.constant());
    } else {
      problem.Borrow(model.LogicalPoly());
      problem.variables = VariableCount(problem.poly());
      client::fujitsu::DARequest request = client.BuildConstrainedRequest(problem.poly(), terms);
      sent = request.variables;
      answer.result = client::BitsToSpins(client.Solve(std::move(request)));
    }
    problem.variables = std::max(problem.variables, sent);
    PadSolutionValues(answer.result, problem.variables, K::kIsBinary ? 0 : -1);
    return answer;
  }
};

}  // namespace tessel

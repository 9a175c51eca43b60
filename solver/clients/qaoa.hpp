// How the solve pipeline treats the QAOA clients (Qiskit and Qulacs): at most
// 64 logical variables; a model given as a matrix goes as its matrix with
// every penalty folded in, any other model as its logical polynomial with its
// constraint terms (Ising models too), which the client turns into one-hot
// groups and penalties itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "client/qaoa/qaoa_client.hpp"
#include "solver/client_traits.hpp"
#include "solver/stage.hpp"

namespace tessel {

template <class Client>
concept QaoaClient = std::is_same_v<Client, client::QiskitClient> || std::is_same_v<Client, client::QulacsClient>;

// The execution time, in seconds, as whole milliseconds.
template <QaoaClient Client>
struct ClientTraits<Client> {
  static constexpr uint64_t kMaxBits = Client::kNumBits;
  static constexpr bool kTakesConstraints = true;
  static std::optional<int64_t> ExecutionTimeMs(const client::ClientResult<Client> &r) {
    return TruncatedMilliseconds(r.timing.execution_time * 1000.0);
  }
};

template <QaoaClient Client>
struct ClientStage<Client> {
  template <class Model>
  static StageAnswer<Client, ModelKind<Model>, ModelCoef<Model>> Run(Solver<Client> &solver, Model &model) {
    StageAnswer<Client, ModelKind<Model>, ModelCoef<Model>> answer;
    auto &problem = answer.problem;
    if (model.FromMatrix()) {
      problem.Own(model.WideLogicalModelMatrix());
      problem.variables = problem.matrix().size();
      answer.result = solver.client.Solve(problem.matrix(), problem.constant());
    } else {
      const auto &objective = model.LogicalPoly();
      problem.variables = std::max(VariableCount(objective), TermsVariableCount(TermRange(model.Constraints())));
      // On bits the run minimises the objective with the penalties of the
      // terms it does not group, and its energies are that total's; on
      // spins they are the objective's alone.
      if constexpr (ModelKind<Model>::kIsBinary)
        problem.Own(solver.client.EnergyPoly(objective, model.Constraints()));
      else
        problem.Borrow(objective);
      answer.result = solver.client.Solve(objective, model.Constraints());
    }
    return answer;
  }
};

}  // namespace tessel

// How the solve pipeline treats the Toshiba SBM and SQBM+ servers.
//
// Both take at most 100000 variables and report seconds. The SBM server gets
// the logical model with the constraint penalties folded in (the default
// stage). The SQBM+ client gets a binary model's logical objective and its
// constraint terms and decides itself which it folds and which travel as
// linear rows; Ising models reach it folded. Its stage takes the number of
// variables the request holds from the request itself, since linear rows
// need not mention every variable a penalty does.
#pragma once

#include <cstdint>
#include <optional>

#include "client/toshiba/sbm_client.hpp"
#include "client/toshiba/sqbm2_client.hpp"
#include "solver/client_traits.hpp"
#include "solver/solver.hpp"
#include "solver/stage.hpp"

namespace tessel {

template <>
struct ClientTraits<client::ToshibaSbmClient> {
  static constexpr uint64_t kMaxBits = 100000;
  static constexpr bool kTakesConstraints = false;
  static std::optional<int64_t> ExecutionTimeMs(const client::ClientResult<client::ToshibaSbmClient> &r) {
    return TruncatedMilliseconds(r.timing());
  }
};

template <>
struct ClientTraits<client::ToshibaSqbm2Client> {
  static constexpr uint64_t kMaxBits = 100000;
  static constexpr bool kTakesConstraints = true;
  static std::optional<int64_t> ExecutionTimeMs(const client::ClientResult<client::ToshibaSqbm2Client> &r) {
    return TruncatedMilliseconds(r.timing());
  }
};

template <>
struct ClientStage<client::ToshibaSqbm2Client> {
  using Client = client::ToshibaSqbm2Client;

  template <class Model>
  static StageAnswer<Client, ModelKind<Model>, ModelCoef<Model>> Run(Solver<Client> &solver, Model &model) {
    using K = ModelKind<Model>;
    StageAnswer<Client, K, ModelCoef<Model>> answer;
    auto &problem = answer.problem;
    const Client &client = solver.client;
    Client::Request request;
    if constexpr (K::kIsBinary) {
      const auto terms = TermRange(model.Constraints());
      if (model.FromMatrix()) {
        const auto &matrix = model.LogicalMatrix();
        problem.Borrow(matrix, model.Constant());
        request = client.BuildRequest(problem.matrix(), problem.constant(), terms);
      } else {
        problem.Borrow(model.LogicalPoly());
        request = client.BuildRequest(problem.poly(), terms);
      }
    } else {
      if (model.FromMatrix()) {
        problem.Own(model.WideLogicalModelMatrix());
        request = client.BuildRequest(problem.matrix(), problem.constant());
      } else {
        problem.Own(model.WideLogicalModelPoly());
        request = client.BuildRequest(problem.wide_poly());
      }
    }
    problem.variables = request.variables;
    answer.result = client.Send(std::move(request));
    return answer;
  }
};

}  // namespace tessel

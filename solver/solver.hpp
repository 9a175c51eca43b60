// `tessel::Solver<Client>`: one client with the solver's options and the
// results of its last run, and the solve pipeline that runs a quadratic model
// on that client.
//
// One solve:
//   1. the size check against the client's limit (ClientTraits::kMaxBits),
//      and the refusal of a model with a number that is not finite in the
//      problem its client receives (client/common/received.hpp: after the
//      client's conversion to bits or spins, every penalty folded in by its
//      multiplier), before any request or library call;
//   2. the client stage (solver/stage.hpp): the client's problem is built from
//      the model and the client is called;
//   3. the client's answer becomes `client_result`;
//   4. its solutions become logical solutions: values checked against the
//      problem's size and brought to one per logical variable, each energy
//      the exact one of the problem the client was given at those values;
//      merged and sorted under the options, they become
//      `logical_result` (never filtered);
//   5. each logical solution becomes a solver solution over the input
//      variables, with the objective's energy (penalties excluded) and its
//      feasibility against every constraint term;
//   6. the solver solutions are merged, filtered and sorted under the options,
//      in that order.
// Every energy the pipeline computes is client::ProblemEnergy: a double
// summed without overflow on the way, or the refusal of the solve when the
// value lies beyond the range of doubles.
//
// The stored results are shared and never changed once stored: a run stores
// new ones, so a holder of an earlier result (a Python view) keeps a valid,
// unchanging copy. Every step that walks the solutions looks for interrupts:
// Ctrl-C ends a solve while it reads, checks, converts, merges, filters or
// sorts an answer of millions of solutions.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/common/finite.hpp"
#include "client/common/received.hpp"
#include "core/coef.hpp"
#include "core/interrupt.hpp"
#include "core/monomial.hpp"
#include "solver/client_traits.hpp"
#include "solver/postprocess.hpp"
#include "solver/result.hpp"
#include "solver/stage.hpp"

namespace tessel {

// Refuses a problem of more logical variables than the client's limit
// (0: no limit).
inline void CheckProblemSize(uint64_t num_logical_vars, uint64_t max_bits) {
  if (max_bits != 0 && num_logical_vars > max_bits)
    throw std::out_of_range("The problem size is " + std::to_string(num_logical_vars) +
                            " and exceeds the maximum number of bits of " + std::to_string(max_bits));
}

template <class Client>
class Solver {
 public:
  using ClientType = Client;
  using ClientResultType = client::ClientResult<Client>;
  using Traits = ClientTraits<Client>;

  int64_t embedding_time_limit = 1000;  // milliseconds
  double chain_strength = 1.0;
  Client client;
  std::shared_ptr<const ClientResultType> client_result;  // null before the first answer
  std::shared_ptr<const client::LogicalResult<double>> logical_result;
  bool deduplicate = true;
  bool filter_solution = true;
  bool sort_solution = true;

  Solver() = default;
  explicit Solver(const Client &c, int64_t embedding_time_limit = 1000, double chain_strength = 1.0)
      : embedding_time_limit(embedding_time_limit), chain_strength(chain_strength), client(c) {}

  // The whole solve of one model.
  template <class Model>
  client::SolverResult<ModelCoef<Model>> Solve(Model &model) {
    client::SolverResult<ModelCoef<Model>> result = SolveImpl(model);
    if (deduplicate) DeduplicateSolutions(result);
    if (filter_solution) FilterSolutions(result);
    if (sort_solution) SortSolutions(result.solutions);
    return result;
  }

  // Steps 1 to 5: the client's run, the stored results and the solver
  // solutions before their post-processing.
  // A client whose answer is not over the logical variables (an embedded
  // problem) runs these steps in its own stage, `ClientStage<Client>::SolveImpl`
  // (solver, model), with the store and conversion helpers below.
  template <class Model>
  client::SolverResult<ModelCoef<Model>> SolveImpl(Model &model) {
    using K = ModelKind<Model>;
    CheckProblemSize(model.NumLogicalVars(), Traits::kMaxBits);
    client::CheckFiniteReceived<Client::kReceives>(model);
    if constexpr (requires { ClientStage<Client>::SolveImpl(*this, model); }) {
      return ClientStage<Client>::SolveImpl(*this, model);
    } else {
      auto answer = ClientStage<Client>::Run(*this, model);
      const ClientResultType &stored = StoreClientResult(std::move(answer.result));
      return ToSolverResult(
          StoreLogicalResult(ToLogicalSolutions<K>(stored, answer.problem, model.NumLogicalVars())), model);
    }
  }

  // Stores the client's answer as `client_result`.
  const ClientResultType &StoreClientResult(ClientResultType answer) {
    auto stored = std::make_shared<const ClientResultType>(std::move(answer));
    client_result = stored;
    return *stored;
  }

  // Stores the run's logical solutions as `logical_result`, merged and sorted
  // under the options, never filtered.
  const std::vector<client::LogicalSolution<double>> &StoreLogicalResult(
      std::vector<client::LogicalSolution<double>> solutions) {
    auto logical = std::make_shared<client::LogicalResult<double>>();
    logical->solutions = std::move(solutions);
    if (deduplicate) DeduplicateSolutions(logical->solutions);
    if (sort_solution) SortSolutions(logical->solutions);
    logical_result = logical;
    return logical->solutions;
  }

  // One logical solution per client solution, in the client's order.
  // The answer is the service's, so it is checked before use: a solution with
  // values holds one per variable of the problem handed to the client, each
  // in the kind's domain. Its values are brought to one per logical variable:
  // logical variables the problem does not hold (a variable that only a
  // never-violated constraint mentions, say) take the kind's lower value,
  // which is as good as any. The energy of a solution with values is the
  // problem's at those values, exact (PhysicalProblem::Energy), whatever
  // the client reported: a service or a library sums in its own order and
  // precision (in doubles, past their range, or in its own variables after
  // a conversion), and the logical solutions are sorted and merged by their
  // energies. A solution without values keeps what was reported (NaN when
  // nothing was). A problem without variables has one assignment, the
  // empty one, so there an empty solution is complete.
  template <class K, class C>
  static std::vector<client::LogicalSolution<double>> ToLogicalSolutions(const ClientResultType &result,
                                                                         const PhysicalProblem<K, C> &problem,
                                                                         std::size_t num_logical_vars) {
    constexpr int kLow = K::kIsBinary ? 0 : -1;
    client::CheckSolutionValues(result.solutions, problem.variables, kLow, 1, "The client",
                                [](const std::string &message) { throw std::runtime_error(message); });
    std::vector<client::LogicalSolution<double>> out;
    out.reserve(result.solutions.size());
    utility::InterruptPoll poll;
    for (const auto &s : result.solutions) {
      poll.Step(1 + num_logical_vars);
      client::LogicalSolution<double> l;
      l.frequency = s.frequency;
      l.energy = s.energy;
      if (!s.values.empty() || problem.variables == 0) {
        l.values.assign(s.values.begin(), s.values.end());
        l.values.resize(num_logical_vars, kLow);
        l.energy = problem.Energy(l.values);
      }
      out.push_back(std::move(l));
    }
    return out;
  }

  template <class Model>
  static client::SolverResult<ModelCoef<Model>> ToSolverResult(const std::vector<client::LogicalSolution<double>> &logical,
                                                               Model &model) {
    client::SolverResult<ModelCoef<Model>> result;
    result.solutions.reserve(logical.size());
    // The work of one solution: its values, the objective's terms (or
    // cells) and the constraints.
    const std::size_t n = model.NumLogicalVars();
    const std::size_t work = 1 + model.NumInputVars() + model.Constraints().size() +
                             (model.FromMatrix() ? n * (n + 1) / 2 : model.InputPoly().size());
    utility::InterruptPoll poll;
    for (const auto &s : logical) {
      poll.Step(work);
      result.solutions.push_back(ToSolverSolution(model, s));
    }
    return result;
  }

  // The solution over the input variables: each input variable takes the
  // value of its logical variable (ancillary variables drop out); the energy
  // is the objective's alone, as the user gave it, exact (SolverEnergy,
  // client::ProblemEnergy), so sorting orders solutions by their true
  // energies; the solution is feasible
  // when every constraint term's condition holds (multipliers play no part).
  // A solution without values has no energy (NoEnergy) and is feasible only
  // for a model without constraints. In a model without logical variables
  // the empty assignment is complete: its energy is the objective's constant.
  template <class Model>
  static client::SolverSolution<ModelCoef<Model>> ToSolverSolution(Model &model,
                                                                   const client::LogicalSolution<double> &s) {
    using E = ModelCoef<Model>;
    client::SolverSolution<E> out;
    out.frequency = s.frequency;
    if (s.values.empty() && model.NumLogicalVars() != 0) {
      // Nothing can be checked without values: such a solution is feasible
      // only when there is nothing to check.
      out.energy = client::NoEnergy<E>();
      out.is_feasible = model.Constraints().size() == 0;
      return out;
    }
    out.values.max_load_factor(1.0f);
    out.values.reserve(model.NumInputVars());
    for (const auto &[input, logical] : model.LogicalMapping()) {
      if (logical >= s.values.size()) throw std::out_of_range("a logical variable has no value");
      out.values.emplace(static_cast<Index>(input), s.values[logical]);
    }
    if (model.FromMatrix())
      out.energy = client::ProblemEnergy(model.LogicalMatrix(), s.values, model.Constant());
    else
      out.energy = client::ProblemEnergy(model.InputPoly(), out.values);
    out.is_feasible = true;
    for (const auto &term : TermRange(model.Constraints())) {
      const auto &c = term.first;
      if (!c.IsSatisfied(out.values)) {
        out.is_feasible = false;
        break;
      }
    }
    return out;
  }

  // The execution time of the last client run in milliseconds, if any.
  std::optional<int64_t> ExecutionTimeMs() const {
    if (!client_result) return std::nullopt;
    return Traits::ExecutionTimeMs(*client_result);
  }
};

}  // namespace tessel

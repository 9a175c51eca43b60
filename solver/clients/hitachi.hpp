// How the solve pipeline treats the Hitachi CMOS annealing machine.
//
// The machine takes only Ising models on its 512 x 512 king's graph, so its
// stage runs the whole solve itself: the logical model (penalties folded in)
// is embedded into the graph, by the fixed clique layout up to 512 variables
// and by annealed placement above that; chain couplings hold every chain
// together; the machine's answers are read back through the chains by
// majority vote and scored on the logical model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "client/hitachi/hitachi_client.hpp"
#include "core/interrupt.hpp"
#include "embedding/king_embedder.hpp"
#include "solver/client_traits.hpp"
#include "solver/solver.hpp"

namespace tessel {

// At most 512 x 512 variables, constraints folded, the execution time in
// nanoseconds.
template <>
struct ClientTraits<client::HitachiClient> {
  static constexpr uint64_t kMaxBits = 262144;
  static constexpr bool kTakesConstraints = false;
  static std::optional<int64_t> ExecutionTimeMs(const client::ClientResult<client::HitachiClient> &r) {
    return static_cast<int64_t>(r.timing.execution_time / 1000000u);
  }
};

namespace hitachi {

// The physical model of a logical polynomial over n variables: the chain
// strength of each variable is `chain_strength` x max(its coupling norm, 1).
template <class K, class C>
minor_embedding::PhysicalModel<K, C> EmbedOnKingGraph(const Poly<K, C> &logical, uint32_t n,
                                                      int64_t embedding_time_limit, double chain_strength) {
  constexpr double kFloor = 1.0;
  if (n <= minor_embedding::DirectLayout::kMaxVariables)
    return minor_embedding::DirectEmbedder<K, C>(logical, n).ToPhysicalModel(chain_strength, kFloor);
  return minor_embedding::AnnealedEmbedder<K, C>(logical, n, embedding_time_limit)
      .ToPhysicalModel(chain_strength, kFloor);
}

// One logical solution per client solution, in the client's order: each
// variable's chain decides its value by majority; the energy is the logical
// model's (penalties included) at those values. A solution the service sent
// without spins becomes one without values, with the energy that stands for
// none in the model's coefficients E.
template <class E, class K, class C>
std::vector<client::LogicalSolution<double>> UnembedSolutions(const client::ClientResult<client::HitachiClient> &result,
                                                              const std::vector<std::vector<uint32_t>> &chains,
                                                              const Poly<K, C> &logical) {
  std::vector<client::LogicalSolution<double>> out;
  out.reserve(result.solutions.size());
  utility::InterruptPoll poll;
  for (std::size_t k = 0; k < result.solutions.size(); ++k) {
    const auto &s = result.solutions[k];
    poll.Step(1 + s.values.size() + logical.size());
    client::LogicalSolution<double> l;
    l.frequency = s.frequency;
    if (k < result.spins_given.size() && !result.spins_given[k]) {
      l.energy = static_cast<double>(client::NoEnergy<E>());
    } else {
      l.values.reserve(chains.size());
      for (const auto &chain : chains) l.values.push_back(minor_embedding::ChainVote<K>(chain, s.values));
      l.energy = static_cast<double>(client::ProblemEnergy(logical, l.values));
    }
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace hitachi

template <>
struct ClientStage<client::HitachiClient> {
  template <class Model>
  static client::SolverResult<ModelCoef<Model>> SolveImpl(Solver<client::HitachiClient> &solver, Model &model) {
    const auto n = static_cast<uint32_t>(model.NumLogicalVars());
    // Formed in 64 bits for integer models, and so is the physical model:
    // the client narrows what its request carries (nothing of a binary
    // model, which it sends in real spins; the terms of an Ising one).
    const auto logical = model.WideLogicalModelPoly();
    const auto physical =
        hitachi::EmbedOnKingGraph(logical, n, solver.embedding_time_limit, solver.chain_strength);
    const auto &stored = solver.StoreClientResult(solver.client.Solve(physical.physical_poly));
    return solver.ToSolverResult(
        solver.StoreLogicalResult(hitachi::UnembedSolutions<ModelCoef<Model>>(stored, physical.chains, logical)),
        model);
  }
};

}  // namespace tessel

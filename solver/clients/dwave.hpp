// How the solve pipeline treats the D-Wave clients.
//
// The quantum sampler has a stage of its own: the model's logical problem
// with its penalties is embedded into the processor's graph as chains of
// qubits, the chains are coupled, the physical problem is sampled, and each
// sample is read back by a vote inside every chain, with the energy of the
// logical problem at the voted values (client::ProblemEnergy).
//
// The Leap hybrid solver takes the logical problem (penalties folded in) as it
// is; its stage is the default one (the client gives every variable of the
// problem a value, the kind's lower one where the samples carry none).
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/dwave/dwave_client.hpp"
#include "core/interrupt.hpp"
#include "embedding/chains.hpp"
#include "embedding/dwave_cache.hpp"
#include "embedding/dwave_embedding.hpp"
#include "solver/client_traits.hpp"
#include "solver/solver.hpp"

namespace tessel {

// No size limit of the pipeline's kind (the embedding decides); the QPU
// access time, in microseconds, as whole milliseconds.
template <>
struct ClientTraits<client::DWaveSamplerClient> {
  static constexpr uint64_t kMaxBits = 0;
  static constexpr bool kTakesConstraints = false;
  static std::optional<int64_t> ExecutionTimeMs(const client::ClientResult<client::DWaveSamplerClient> &r) {
    return TruncatedMilliseconds(r.timing.qpu_access_time / 1000.0);
  }
};

// At most a million variables, constraints folded; the run time, in whole
// microseconds, as whole milliseconds.
template <>
struct ClientTraits<client::LeapHybridSamplerClient> {
  static constexpr uint64_t kMaxBits = client::LeapHybridSamplerClient::kNumBits;
  static constexpr bool kTakesConstraints = false;
  static std::optional<int64_t> ExecutionTimeMs(const client::ClientResult<client::LeapHybridSamplerClient> &r) {
    return r.timing.run_time / 1000;
  }
};

template <>
struct ClientStage<client::DWaveSamplerClient> {
  // The chains as the sampler's `chains` parameter.
  static std::vector<std::vector<int32_t>> ChainsParameter(const std::vector<std::vector<uint32_t>> &chains) {
    std::vector<std::vector<int32_t>> out;
    out.reserve(chains.size());
    for (const auto &chain : chains) out.emplace_back(chain.begin(), chain.end());
    return out;
  }

  template <class Model>
  static client::SolverResult<ModelCoef<Model>> SolveImpl(Solver<client::DWaveSamplerClient> &solver, Model &model) {
    namespace me = minor_embedding;
    const uint64_t n = model.NumLogicalVars();
    // P: the logical problem with every penalty, formed in 64 bits for
    // integer models, and so is the physical problem: the sampler takes
    // Python numbers, so nothing is narrowed to 32 bits.
    const auto p = model.WideLogicalModelPoly();
    using P = std::remove_cvref_t<decltype(p)>;
    using K = typename QuboTypeDetector<P>::VariableType;
    using C = typename QuboTypeDetector<P>::CoefficientType;
    // What the sampler takes holds the logical problem's magnitudes (every
    // term spread over its chains) and the chains' besides: a logical
    // problem past the range is refused before the solver's name or the
    // processor's graph is asked for (client::SentNumbers).
    client::CheckFiniteSent(p);
    me::EmbeddedModel<K, C> embedded(p, n);
    // The chain strengths, known before the embedding: one beyond the range
    // of doubles (a chain_strength far above 1 on a problem near that range)
    // is refused before the service is asked for anything.
    if constexpr (!CoefTraits<C>::kIsInteger) {
      for (const double norm : embedded.norms)
        client::CheckFiniteCoefficient(me::ChainStrength<C>(solver.chain_strength, 1.0, norm));
    }
    // The solver name is resolved once per run (it may ask the service for
    // its default solver).
    const std::optional<std::string> name = solver.client.solver();
    if (!name) throw std::invalid_argument("Solver name is not specified in the client");
    embedded.embedding = me::FindEmbedding(solver.client, *name, n);
    me::SpreadTerms(embedded, p);
    const me::PhysicalModel<K, C> physical = me::AddChainCouplings(embedded, solver.chain_strength, 1.0);
    // The processor gets the chains only where the system's own cache did
    // not give them.
    if (!me::IsCachedSolver(*name)) solver.client.parameters.chains(ChainsParameter(physical.chains));
    const auto &stored = solver.StoreClientResult(solver.client.Solve(physical.physical_poly));

    std::vector<client::LogicalSolution<double>> logical;
    logical.reserve(stored.solutions.size());
    utility::InterruptPoll poll;
    for (const auto &s : stored.solutions) {
      poll.Step(1 + s.values.size() + p.size());
      client::LogicalSolution<double> l;
      l.values.reserve(n);
      for (uint64_t i = 0; i < n; ++i) l.values.push_back(me::ChainVote<K>(physical.chains[i], s.values));
      l.energy = static_cast<double>(client::ProblemEnergy(p, l.values));
      l.frequency = s.frequency;
      logical.push_back(std::move(l));
    }
    return solver.ToSolverResult(solver.StoreLogicalResult(std::move(logical)), model);
  }
};

}  // namespace tessel

// Embedding a logical model of at most quadratic degree into the 512 x 512
// king's graph, for every polynomial kind.
//
// Up to 512 variables take the fixed clique layout (DirectEmbedder); more
// take the annealed placement (AnnealedEmbedder). Both put every linear term
// on one vertex of its variable's chain and every quadratic term on one king
// edge between the two chains; ToPhysicalModel then adds the chain couplings
// that hold each chain together. Neither depends on the kind: the placement
// depends only on n and on which pairs of variables share a quadratic term.
// Answers are read back through the chains by ChainVote (embedding/chains.hpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/poly.hpp"
#include "embedding/chains.hpp"
#include "embedding/king_annealer.hpp"
#include "embedding/king_direct.hpp"
#include "embedding/king_graph.hpp"
#include "embedding/physical_model.hpp"

namespace tessel::minor_embedding {

// Refuses a term of degree three or more, and a variable index of n or more.
template <class K, class C>
void CheckEmbeddable(const Poly<K, C> &poly, std::size_t n) {
  bool outside = false;
  for (const auto &[mono, coef] : poly) {
    if (mono.size() > 2) throw std::invalid_argument("argument poly must be quadratic equation");
    if (mono.size() > 0 && mono[mono.size() - 1] >= n) outside = true;
  }
  if (outside) throw std::out_of_range("variable index is out of range of the matrix size");
}

// The logical interaction graph: an edge of weight 1, both ways, for every
// quadratic term.
template <class K, class C>
UndirectedGraph BuildInteractionGraph(const Poly<K, C> &poly, uint32_t n) {
  UndirectedGraph graph(n);
  for (const auto &[mono, coef] : poly) {
    if (mono.size() != 2) continue;
    graph.AddEdge(mono[0], mono[1], 1);
    graph.AddEdge(mono[1], mono[0], 1);
  }
  return graph;
}

// The logical terms on the graph: a linear term of v on `linear_node(v)`, a
// quadratic one of u < v on the king edge `coupler(u, v)`, the constant as
// the constant. No two logical terms meet in one physical term.
template <class K, class C, class LinearNode, class Coupler>
Poly<K, C> PlaceTerms(const Poly<K, C> &logical, LinearNode &&linear_node, Coupler &&coupler) {
  Poly<K, C> physical;
  physical.Reserve(logical.size());
  for (const auto &[mono, coef] : logical) {
    if (mono.size() == 0) {
      physical.AddTerm(K(), coef);
    } else if (mono.size() == 1) {
      physical.AddTerm(K::Single(linear_node(mono[0])), coef);
    } else {
      const auto [p, q] = coupler(mono[0], mono[1]);
      physical.AddTerm(K{p, q}, coef);
    }
  }
  return physical;
}

// The physical model of a placement: the placed terms plus, on every king
// edge inside a chain (consecutive chain vertices), the coupling of the
// chain's variable's strength ratio x max(norm, floor).
template <class K, class C>
PhysicalModel<K, C> AssemblePhysicalModel(std::vector<uint32_t> node_var, std::vector<std::vector<uint32_t>> chains,
                                          Poly<K, C> physical, const std::vector<double> &norms, double ratio,
                                          double floor) {
  std::size_t chain_edges = 0;
  for (const auto &chain : chains) chain_edges += chain.size() > 1 ? chain.size() - 1 : 0;
  physical.Reserve(physical.size() + (K::kIsBinary ? 2 : 1) * chain_edges);
  for (std::size_t i = 0; i < chains.size(); ++i) {
    const auto &chain = chains[i];
    if (chain.size() < 2) continue;
    const C strength = ChainStrength<C>(ratio, floor, norms[i]);
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) AddChainCoupling(physical, chain[k], chain[k + 1], strength);
  }
  PhysicalModel<K, C> model;
  model.qubit_table = std::move(node_var);
  model.chains = std::move(chains);
  model.physical_poly = std::move(physical);
  return model;
}

// Up to 512 variables: the fixed clique layout.
template <class K, class C>
class DirectEmbedder {
 public:
  DirectEmbedder(const Poly<K, C> &logical, uint32_t n) : layout_((CheckEmbeddable(logical, n), n)) {
    norms_ = CouplingNorms(logical, n);
    physical_ = PlaceTerms(
        logical, [](uint32_t v) { return DirectLayout::Representative(v); },
        [this](uint32_t u, uint32_t v) { return layout_.Coupler(u, v); });
  }

  const DirectLayout &embedding() const { return layout_; }
  const Poly<K, C> &physical() const { return physical_; }

  // Refuses a negative ratio or floor (std::out_of_range).
  PhysicalModel<K, C> ToPhysicalModel(double ratio, double floor) const {
    CheckChainStrengthArguments(ratio, floor);
    return AssemblePhysicalModel(layout_.node_var(), layout_.chains(), physical_, norms_, ratio, floor);
  }

 private:
  DirectLayout layout_;
  std::vector<double> norms_;
  Poly<K, C> physical_;
};

// 513 to 262,144 variables: the annealed placement. The placement must give
// every quadratic term a coupler: when the time limit ends the annealing
// before every logical edge joins touching chains, the construction fails
// with std::runtime_error naming the count and the limit. The limit counts
// from the start of the construction, so that it bounds the set-up of the
// placement as well as its annealing.
template <class K, class C>
class AnnealedEmbedder {
 public:
  AnnealedEmbedder(const Poly<K, C> &logical, uint32_t n, int64_t time_limit_ms)
      : AnnealedEmbedder(logical, n, time_limit_ms, std::chrono::steady_clock::now()) {}

  const EmbeddingAnnealer &annealer() const { return annealer_; }
  const Poly<K, C> &physical() const { return physical_; }

  PhysicalModel<K, C> ToPhysicalModel(double ratio, double floor) const {
    CheckChainStrengthArguments(ratio, floor);
    const uint32_t n = annealer_.size();
    std::vector<uint32_t> node_var(KingGraph::kNodes, kFreeNode);
    for (uint32_t v = 0; v < KingGraph::kNodes; ++v) {
      const uint32_t chain = annealer_.owner(v);
      if (chain != kNone) node_var[v] = annealer_.var_of(chain);
    }
    std::vector<std::vector<uint32_t>> chains;
    chains.reserve(n);
    for (uint32_t i = 0; i < n; ++i) chains.push_back(annealer_.Chain(annealer_.chain_of(i)));
    return AssemblePhysicalModel(std::move(node_var), std::move(chains), physical_, norms_, ratio, floor);
  }

 private:
  AnnealedEmbedder(const Poly<K, C> &logical, uint32_t n, int64_t time_limit_ms,
                   std::chrono::steady_clock::time_point start)
      : annealer_((CheckEmbeddable(logical, n), BuildInteractionGraph(logical, n))) {
    annealer_.Anneal(time_limit_ms, 1.0, 0.1, start);
    const int64_t unplaced = annealer_.num_edges() - annealer_.num_satisfied();
    if (unplaced != 0)
      throw std::runtime_error("The embedding into the king's graph found no coupler for " + std::to_string(unplaced) +
                               " of the " + std::to_string(annealer_.num_edges()) +
                               " quadratic terms of the model within embedding_time_limit (" +
                               std::to_string(time_limit_ms) +
                               " ms); raise embedding_time_limit or give the model fewer quadratic terms");
    norms_ = CouplingNorms(logical, n);
    physical_ = PlaceTerms(
        logical, [this](uint32_t v) { return annealer_.Representative(v); },
        [this](uint32_t u, uint32_t v) {
          const auto coupler = annealer_.FindCoupler(u, v);
          if (!coupler) throw std::runtime_error("a quadratic term of the model has no coupler");
          return *coupler;
        });
  }

  EmbeddingAnnealer annealer_;
  std::vector<double> norms_;
  Poly<K, C> physical_;
};

}  // namespace tessel::minor_embedding

// The embedding record: which physical nodes (qubits) represent each logical
// variable, and how the chains of nodes touch each other.
//
// Shared by the two embedding pipelines (the quantum processor's clique
// embeddings and the king's-graph annealer): a builder resets the tables for
// its target graph, places the chains one variable after the other and joins
// them at the couplers it finds; the pipeline then spreads the logical terms
// over those couplers and holds each chain together along its tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "embedding/physical_model.hpp"

namespace tessel::minor_embedding {

// A coupler between two physical nodes, or (q, q) for the node q itself.
using QubitPair = std::pair<uint32_t, uint32_t>;

// What the embedding knows of one physical node.
struct QubitRecord {
  // The logical variable whose chain holds the node, or kFreeNode.
  uint32_t variable = kFreeNode;
  // The variable of the other chain at each coupler of the node: a variable
  // appears once per coupler.
  std::vector<uint32_t> neighbours;
};

struct Embedding {
  // The number of logical variables.
  uint64_t num_variables = 0;
  // Per node: the variable whose chain holds it, or kFreeNode.
  std::vector<uint32_t> qubit_table;
  // Per variable: the nodes of its chain, each once.
  std::vector<std::vector<uint32_t>> chains;
  // Per variable: the edges of a spanning tree of its chain in the target
  // graph; empty for a chain of one node.
  std::vector<std::vector<QubitPair>> chain_trees;
  // Per node: its variable and the variables of the chains it couples to.
  std::vector<QubitRecord> qubit_records;
  // couplers[i][i]: (q, q) for each node q of chain i, in chain order;
  // couplers[i][j], i != j: each coupler (u, v) with u in chain i and v in
  // chain j; couplers[j][i] holds the same pairs swapped.
  std::vector<std::vector<std::vector<QubitPair>>> couplers;

  Embedding() = default;
  explicit Embedding(uint64_t n) : num_variables(n), couplers(n, std::vector<std::vector<QubitPair>>(n)) {
    chains.reserve(n);
    chain_trees.reserve(n);
  }

  // Empties every table for a target graph of `num_nodes` nodes: every node
  // free, no chains, n x n empty coupler lists.
  void Reset(std::size_t num_nodes) {
    qubit_table.assign(num_nodes, kFreeNode);
    qubit_records.assign(num_nodes, QubitRecord{});
    chains.clear();
    chain_trees.clear();
    chains.reserve(num_variables);
    chain_trees.reserve(num_variables);
    couplers.assign(num_variables, std::vector<std::vector<QubitPair>>(num_variables));
  }

  // Places the chain of the next variable (variable chains.size()) with its
  // tree. Refuses (returns false, changing nothing) a chain with a node
  // outside the graph, a node another chain holds, or a node given twice.
  bool PlaceChain(std::vector<uint32_t> nodes, std::vector<QubitPair> tree) {
    const auto v = static_cast<uint32_t>(chains.size());
    if (v >= num_variables) return false;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      const uint32_t q = nodes[k];
      if (q >= qubit_table.size() || qubit_table[q] != kFreeNode) {
        for (std::size_t r = 0; r < k; ++r) qubit_table[nodes[r]] = kFreeNode;
        return false;
      }
      qubit_table[q] = v;
    }
    auto &self = couplers[v][v];
    self.reserve(nodes.size());
    for (uint32_t q : nodes) {
      qubit_records[q].variable = v;
      self.emplace_back(q, q);
    }
    chains.push_back(std::move(nodes));
    chain_trees.push_back(std::move(tree));
    return true;
  }

  // Records the coupler (u, v) between node u of chain i and node v of chain
  // j (i != j) in both coupler lists and both node records.
  void Join(uint32_t i, uint32_t j, uint32_t u, uint32_t v) {
    couplers[i][j].emplace_back(u, v);
    couplers[j][i].emplace_back(v, u);
    qubit_records[u].neighbours.push_back(j);
    qubit_records[v].neighbours.push_back(i);
  }

  // Whether every two chains share at least one coupler.
  bool IsClique() const {
    for (std::size_t i = 0; i < chains.size(); ++i)
      for (std::size_t j = i + 1; j < chains.size(); ++j)
        if (couplers[i][j].empty()) return false;
    return true;
  }
};

}  // namespace tessel::minor_embedding

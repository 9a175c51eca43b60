// The graph cache of the quantum processors whose embeddings the system holds
// itself, so that solving on them needs no embedding call to the service.
//
//   CliqueEmbeddingCache  per solver name: the largest clique size held and,
//                         for every size k up to it, k chains (each stored as
//                         the edges of a spanning tree; a one-qubit chain as
//                         the pair (q, q));
//   GraphCache            per solver name: the qubit count and every qubit's
//                         working neighbours (empty for a qubit that does not
//                         work).
// Names are compared whole and exactly, entries in table order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "embedding/dwave_topology.hpp"
#include "embedding/embedding.hpp"

namespace tessel::minor_embedding {

struct CliqueCacheEntry {
  std::string name;
  const topology::ProcessorTopology *data;
  uint32_t largest_size() const { return data->largest_clique; }
};

struct GraphCacheEntry {
  std::string name;
  uint64_t num_qubits;
  const topology::ProcessorTopology *data;
};

// Built once, the first time either is asked for (and at load time).
const std::vector<CliqueCacheEntry> &CliqueEmbeddingCache();
const std::vector<GraphCacheEntry> &GraphCache();

// Whether the solver name has cached embeddings.
bool IsCachedSolver(const std::string &name);

// The embedding of n variables from the cache of the named solver; nothing
// when the name has no cached embeddings. Fails with std::runtime_error
// "The polynomial size is too big to embed." when n exceeds the largest
// clique held, and "There is no graph cache." for a name without a graph.
std::optional<Embedding> EmbeddingFromGraphCache(const std::string &name, uint64_t n);

}  // namespace tessel::minor_embedding

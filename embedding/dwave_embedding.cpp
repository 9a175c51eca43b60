/*
 * Gets an embedding from the cache or, for a solver without one, from the fetched processor graph,
 * checking every part of the answer before it is accepted. Chains are placed in variable order and
 * joined to the earlier ones as they arrive.
 */
#include "embedding/dwave_embedding.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

#include "client/dwave/ocean_graph.hpp"
#include "embedding/dwave_cache.hpp"

namespace tessel::minor_embedding {

namespace {

[[noreturn]] void Incomplete() { throw std::runtime_error("Complete embedding not found."); }

}  // namespace

void BuildCliqueEmbedding(Embedding &e, const client::DWaveSamplerClient &client, const std::string &solver) {
  const uint64_t n = e.num_variables;
  const uint64_t num_qubits = client::dwave::FetchNumQubits(client, solver);
  // Must come before the first PlaceChain, which checks nodes against the table sized here.
  e.Reset(num_qubits);
  const client::dwave::ProcessorGraph graph = client::dwave::FetchProcessorGraph(client, solver);
  auto found = graph.FindCliqueEmbedding(n);
  if (found.size() != n) Incomplete();
  uint32_t i = 0;
  for (auto &[label, chain] : found) {
    // Keys in increasing order: they are 0..n-1 exactly when each equals its place.
    if (label != i || (chain.empty() && n > 0)) Incomplete();
    std::vector<QubitPair> tree;
    if (chain.size() > 1) {
      tree = graph.SpanningTree(chain);
      // A spanning tree of c nodes has c - 1 edges, so fewer means some node was not reached.
      if (tree.size() != chain.size() - 1) Incomplete();  // the chain is not connected
    }
    if (!e.PlaceChain(chain, std::move(tree))) Incomplete();
    const std::vector<uint32_t> &placed = e.chains.back();
    // Looking back only at placed chains records each coupler once; Join fills both directions.
    for (uint32_t j = 0; j < i; ++j)
      for (uint32_t u : placed)
        for (uint32_t v : e.chains[j])
          if (graph.HasEdge(u, v)) e.Join(i, j, u, v);
    ++i;
  }
  if (!e.IsClique()) Incomplete();
}

Embedding FindEmbedding(const client::DWaveSamplerClient &client, const std::string &solver, uint64_t n) {
  // A cached solver with too large an n throws here and does not fall through to the search.
  if (auto cached = EmbeddingFromGraphCache(solver, n)) return std::move(*cached);
  Embedding e(n);
  BuildCliqueEmbedding(e, client, solver);
  return e;
}

}  // namespace tessel::minor_embedding

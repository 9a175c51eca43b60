/*
 * Builds clique embeddings for known solvers from constant topology tables, with no call to the
 * service. A solver name is looked up in the clique table and then in the graph table, and the
 * stored tree edges of each chain are turned into node lists and placed in variable order.
 * Couplers are searched for only after the last chain is placed, because that step reads the
 * finished qubit_table and the final node order of the chains.
 */
#include "embedding/dwave_cache.hpp"

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace tessel::minor_embedding {

const std::vector<CliqueCacheEntry> &CliqueEmbeddingCache() {
  static const std::vector<CliqueCacheEntry> cache{
      {"Advantage_system4.1", &topology::PegasusP16()},
      {"Advantage_system6.3", &topology::PegasusP16()},
      {"Advantage2_prototype1.1", &topology::ZephyrZ4()},
  };
  return cache;
}

const std::vector<GraphCacheEntry> &GraphCache() {
  static const std::vector<GraphCacheEntry> cache{
      {"Advantage_system4.1", topology::PegasusP16().num_qubits, &topology::PegasusP16()},
      {"Advantage_system6.3", topology::PegasusP16().num_qubits, &topology::PegasusP16()},
      {"Advantage2_prototype1.1", topology::ZephyrZ4().num_qubits, &topology::ZephyrZ4()},
  };
  return cache;
}

namespace {

// Both tables exist before the first solve.
[[maybe_unused]] const bool kBuiltAtLoad = (CliqueEmbeddingCache(), GraphCache(), true);

// Returns a pointer into the table itself; both tables are function-local statics that are never
// changed, so it stays valid after the call.
template <class Table>
const typename Table::value_type *Find(const Table &table, const std::string &name) {
  for (const auto &entry : table)
    if (entry.name == name) return &entry;
  return nullptr;
}

}  // namespace

bool IsCachedSolver(const std::string &name) { return Find(CliqueEmbeddingCache(), name) != nullptr; }

std::optional<Embedding> EmbeddingFromGraphCache(const std::string &name, uint64_t n) {
  const CliqueCacheEntry *clique = Find(CliqueEmbeddingCache(), name);
  if (clique == nullptr) return std::nullopt;
  // Also makes the narrowing of n to 32 bits below lossless. With n = 0 the loops do not run, so
  // the size index k - 1 is never formed.
  if (n > clique->largest_size()) throw std::runtime_error("The polynomial size is too big to embed.");
  const GraphCacheEntry *graph = Find(GraphCache(), name);
  if (graph == nullptr) throw std::runtime_error("There is no graph cache.");
  const topology::ProcessorTopology &g = *graph->data;
  const topology::ProcessorTopology &c = *clique->data;

  Embedding e(n);
  e.Reset(graph->num_qubits);
  const auto k = static_cast<uint32_t>(n);
  for (uint32_t i = 0; i < k; ++i) {
    const std::size_t count = c.ChainEdgeCount(k, i);
    std::vector<QubitPair> tree;
    tree.reserve(count);
    std::vector<uint32_t> nodes;
    for (std::size_t edge = 0; edge < count; ++edge) {
      const QubitPair p = c.ChainEdge(k, i, edge);
      tree.push_back(p);
      // Nodes are listed in order of first appearance: edges (5,7) and (7,9) give 5, 7, 9.
      // PlaceChain would refuse a repeated node.
      for (uint32_t q : {p.first, p.second})
        if (std::find(nodes.begin(), nodes.end(), q) == nodes.end()) nodes.push_back(q);
    }
    // A one-qubit chain is stored as (q, q). It has given its node by now, and must leave no tree
    // edge, or a chain coupling would join q to itself.
    if (tree.size() == 1 && tree[0].first == tree[0].second) tree.clear();
    if (!e.PlaceChain(std::move(nodes), std::move(tree)))
      throw std::logic_error("the cached clique embedding of " + name + " has overlapping chains");
  }

  // Couplers between chains, found from each qubit's neighbour list and then
  // put in chain order: for chain i and each earlier chain j, the pairs by
  // the position of u in chain i, then of v in chain j; each pair also goes
  // to both qubits' records in that order.
  std::vector<uint32_t> position(graph->num_qubits, 0);
  for (const auto &chain : e.chains)
    for (uint32_t p = 0; p < chain.size(); ++p) position[chain[p]] = p;
  std::vector<std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>>> found(k);  // (j, pu, pv, v)
  for (uint32_t i = 0; i < k; ++i)
    for (uint32_t u : e.chains[i])
      for (uint32_t v : g.Neighbours(u)) {
        const uint32_t j = e.qubit_table[v];
        // Taking only earlier chains finds each coupler once, from its later chain, and leaves out
        // edges inside chain i.
        if (j < i) found[i].emplace_back(j, position[u], position[v], v);
      }
  for (uint32_t i = 0; i < k; ++i) {
    std::sort(found[i].begin(), found[i].end());
    for (const auto &[j, pu, pv, v] : found[i]) e.Join(i, j, e.chains[i][pu], v);
  }
  return e;
}

}  // namespace tessel::minor_embedding

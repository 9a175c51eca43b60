// The graph cache of the quantum processors: the ideal graphs of the
// processor families, valid clique embeddings of every held size on them, and
// the embeddings built from both.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "embedding/dwave_cache.hpp"

namespace me = tessel::minor_embedding;
using me::kFreeNode;

namespace {

// Collects into an ordered set, so a row is compared whatever order it is stored in. A neighbour
// listed twice would vanish here; the coupler totals are therefore taken from the span sizes.
std::set<uint32_t> NeighbourSet(const me::GraphCacheEntry &g, uint32_t q) {
  const auto span = g.data->Neighbours(q);
  return {span.begin(), span.end()};
}

// Returns a reference into the cache, so it relies on GraphCache() handing out storage that
// outlives the call.
const me::GraphCacheEntry &Graph(const std::string &name) {
  for (const auto &g : me::GraphCache())
    if (g.name == name) return g;
  // An unknown name ends the test with an exception carrying that name, so a caller never works on
  // the wrong graph.
  throw std::out_of_range(name);
}

}  // namespace

TEST(DWaveGraphCache, NamesCountsAndTopologyRows) {
  // Expected figures per solver. The rows must stand in the order of the cache, since one index
  // reads the row, the graph and the clique entry.
  struct Row {
    const char *name;
    uint64_t qubits;
    std::size_t without_neighbours, couplers, largest_degree;
    uint32_t largest_clique;
  };
  // Ideal graphs: Pegasus P16 has 120 qubits outside its fabric; every Zephyr
  // qubit works.
  const Row rows[] = {
      {"Advantage_system4.1", 5760, 120, 40484, 15, 172},
      {"Advantage_system6.3", 5760, 120, 40484, 15, 172},
      {"Advantage2_prototype1.1", 576, 0, 5032, 20, 56},
  };
  // These sizes are asserted, not merely expected, because the loop below indexes both caches up
  // to 2.
  ASSERT_EQ(me::GraphCache().size(), 3u);
  ASSERT_EQ(me::CliqueEmbeddingCache().size(), 3u);
  for (std::size_t r = 0; r < 3; ++r) {
    const Row &row = rows[r];
    const auto &g = me::GraphCache()[r];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(g.name, row.name);
    EXPECT_EQ(me::CliqueEmbeddingCache()[r].name, row.name);
    EXPECT_EQ(me::CliqueEmbeddingCache()[r].largest_size(), row.largest_clique);
    ASSERT_EQ(g.num_qubits, row.qubits);
    // `ends` sums the row lengths, so a coupler counts once from each of its two qubits.
    std::size_t without = 0, ends = 0, degree = 0;
    for (uint32_t q = 0; q < g.num_qubits; ++q) {
      const auto span = g.data->Neighbours(q);
      without += span.empty();
      ends += span.size();
      degree = std::max(degree, span.size());
      for (uint32_t b : span) {
        ASSERT_NE(b, q);
        // The range is checked before b is used to look up its own row.
        ASSERT_LT(b, g.num_qubits);
        const auto back = g.data->Neighbours(b);
        ASSERT_NE(std::find(back.begin(), back.end(), q), back.end()) << q << " -> " << b << " is one-sided";
      }
    }
    EXPECT_EQ(without, row.without_neighbours);
    // Halving is right because the check above found each coupler in both rows: 80968 ends make
    // 40484 couplers.
    EXPECT_EQ(ends / 2, row.couplers);
    EXPECT_EQ(degree, row.largest_degree);
  }
  // Rows that follow from the topologies' numbering.
  for (const char *name : {"Advantage_system4.1", "Advantage_system6.3"}) {
    const auto &g = Graph(name);
    EXPECT_EQ(NeighbourSet(g, 30), (std::set<uint32_t>{2985, 2955, 45, 2970, 2940, 31}));
    for (uint32_t q : {0u, 1u, 2u}) EXPECT_TRUE(g.data->Neighbours(q).empty()) << q;
  }
  // The prototype's qubit 0 couples to these eight in the definition, and to
  // 304 and 328 besides (which the real prototype has out of service).
  EXPECT_EQ(NeighbourSet(Graph("Advantage2_prototype1.1"), 0),
            (std::set<uint32_t>{288, 1, 320, 344, 4, 296, 336, 312, 304, 328}));
}

// Every held clique of every solver: k chains of working qubits, disjoint,
// each stored as the edges of a spanning tree made of couplers (a lone qubit
// as (q, q)), and every two chains joined by a coupler.
TEST(DWaveGraphCache, EveryCliqueIsAValidEmbedding) {
  for (const auto &entry : me::CliqueEmbeddingCache()) {
    SCOPED_TRACE(entry.name);
    const auto &g = Graph(entry.name);
    const auto &c = *entry.data;
    // Maps a qubit to the chain holding it at the current size. One table serves all sizes, so it
    // must be all free again before the next k.
    std::vector<uint32_t> owner(g.num_qubits, kFreeNode);
    for (uint32_t k = 1; k <= entry.largest_size(); ++k) {
      std::vector<std::vector<uint32_t>> chains(k);
      for (uint32_t i = 0; i < k; ++i) {
        const std::size_t edges = c.ChainEdgeCount(k, i);
        ASSERT_GE(edges, 1u);
        std::set<uint32_t> nodes;
        for (std::size_t e = 0; e < edges; ++e) {
          const auto [a, b] = c.ChainEdge(k, i, e);
          nodes.insert(a);
          nodes.insert(b);
          // A pair with equal ends is accepted only as the sole record of its chain, so it cannot
          // pad the edge count of a longer one.
          if (a != b) {
            const auto span = g.data->Neighbours(a);
            ASSERT_NE(std::find(span.begin(), span.end(), b), span.end()) << "size " << k << " chain " << i;
          } else {
            ASSERT_EQ(edges, 1u);
          }
        }
        // A lone qubit is left out: it has one record where a tree over one node would have none.
        if (nodes.size() > 1) ASSERT_EQ(edges, nodes.size() - 1) << "size " << k << " chain " << i;
        // A tree of |nodes| - 1 edges over the nodes is connected exactly
        // when it has no cycle: grow the component from one node.
        std::set<uint32_t> reached{*nodes.begin()};
        // Edges may come in any order, so passes repeat until one adds nothing. From 1 with edges
        // (1,2), (3,4), (2,3), the first pass reaches 2 and 3, the second 4, and the third ends
        // the loop.
        for (bool grew = true; grew;) {
          grew = false;
          for (std::size_t e = 0; e < edges; ++e) {
            const auto [a, b] = c.ChainEdge(k, i, e);
            if (reached.count(a) != reached.count(b)) {
              reached.insert(a);
              reached.insert(b);
              grew = true;
            }
          }
        }
        // The edge count alone is not enough: (1,2), (2,3), (1,3), (4,5) has four edges over five
        // nodes, yet the growth stops at {1,2,3}.
        ASSERT_EQ(reached, nodes) << "size " << k << " chain " << i << " is not connected";
        for (uint32_t q : nodes) {
          ASSERT_FALSE(g.data->Neighbours(q).empty()) << q << " does not work";
          // `nodes` holds each qubit once, so an owner found here is an earlier chain of the same
          // size.
          ASSERT_EQ(owner[q], kFreeNode) << "size " << k << ": chains overlap at " << q;
          owner[q] = i;
        }
        chains[i].assign(nodes.begin(), nodes.end());
      }
      // Runs only after all k chains are entered in `owner`; otherwise links to later chains would
      // be missed.
      for (uint32_t i = 0; i < k; ++i) {
        std::vector<bool> touched(k, false);
        // The chain counts as touching itself, so full contact gives exactly k marks.
        touched[i] = true;
        for (uint32_t q : chains[i])
          for (uint32_t b : g.data->Neighbours(q))
            if (owner[b] != kFreeNode) touched[owner[b]] = true;
        ASSERT_EQ(std::count(touched.begin(), touched.end(), true), static_cast<long>(k))
            << "size " << k << ": chain " << i << " misses a neighbour chain";
      }
      // Frees just the qubits used at this size. Left in place, they would be reported as overlaps
      // at the next k.
      for (const auto &chain : chains)
        for (uint32_t q : chain) owner[q] = kFreeNode;
    }
  }
}

TEST(DWaveGraphCache, EmbeddingsFromTheCache) {
  for (const auto &entry : me::CliqueEmbeddingCache()) {
    SCOPED_TRACE(entry.name);
    const auto &g = Graph(entry.name);
    // Covers the empty problem, the lone qubit, a small clique and the largest size held.
    for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{5}, uint64_t{entry.largest_size()}}) {
      const auto e = me::EmbeddingFromGraphCache(entry.name, n);
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->num_variables, n);
      // Both tables are indexed by qubit and span the whole graph, even when n is 0.
      ASSERT_EQ(e->qubit_table.size(), g.num_qubits);
      ASSERT_EQ(e->qubit_records.size(), g.num_qubits);
      ASSERT_EQ(e->chains.size(), n);
      ASSERT_EQ(e->chain_trees.size(), n);
      ASSERT_EQ(e->couplers.size(), n);
      std::size_t held = 0;
      for (uint32_t i = 0; i < n; ++i) {
        const auto &chain = e->chains[i];
        ASSERT_FALSE(chain.empty());
        held += chain.size();
        // A lone qubit has an empty tree here, unlike its (q, q) record in the clique cache.
        EXPECT_EQ(e->chain_trees[i].size(), chain.size() - 1);
        // The diagonal entry lists the chain's own qubits as (q, q) pairs, in chain order.
        ASSERT_EQ(e->couplers[i][i].size(), chain.size());
        std::size_t neighbour_entries = 0, coupler_entries = 0;
        for (std::size_t p = 0; p < chain.size(); ++p) {
          EXPECT_EQ(e->qubit_table[chain[p]], i);
          EXPECT_EQ(e->qubit_records[chain[p]].variable, i);
          EXPECT_EQ(e->couplers[i][i][p], me::QubitPair(chain[p], chain[p]));
          neighbour_entries += e->qubit_records[chain[p]].neighbours.size();
        }
        for (uint32_t j = 0; j < n; ++j) {
          if (j == i) continue;
          const auto &pairs = e->couplers[i][j];
          ASSERT_FALSE(pairs.empty()) << i << " " << j;
          coupler_entries += pairs.size();
          // Equal lengths are asserted first because the loop reads both lists at the same
          // position.
          ASSERT_EQ(pairs.size(), e->couplers[j][i].size());
          for (std::size_t p = 0; p < pairs.size(); ++p) {
            EXPECT_EQ(e->couplers[j][i][p], me::QubitPair(pairs[p].second, pairs[p].first));
            EXPECT_EQ(e->qubit_table[pairs[p].first], i);
            EXPECT_EQ(e->qubit_table[pairs[p].second], j);
          }
        }
        // The diagonal was skipped, so the neighbours recorded for the chain's qubits must be
        // matched in number by its pairs to other chains alone.
        EXPECT_EQ(neighbour_entries, coupler_entries);
      }
      // Also catches overlaps: a qubit in two chains adds two to `held` but fills one table slot,
      // so the totals would differ.
      EXPECT_EQ(static_cast<std::size_t>(std::count(e->qubit_table.begin(), e->qubit_table.end(), kFreeNode)),
                g.num_qubits - held);
    }
    try {
      // One past the largest size, such as 173 for 172, throws, whereas an unknown name yields an
      // empty optional.
      me::EmbeddingFromGraphCache(entry.name, entry.largest_size() + 1);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "The polynomial size is too big to embed.");
    }
  }
  // One variable: one chain of one qubit, no tree, no neighbours.
  const auto one = me::EmbeddingFromGraphCache("Advantage_system4.1", 1);
  ASSERT_EQ(one->chains[0].size(), 1u);
  EXPECT_TRUE(one->chain_trees[0].empty());
  EXPECT_TRUE(one->qubit_records[one->chains[0][0]].neighbours.empty());
  // Names are compared whole and exactly.
  EXPECT_FALSE(me::EmbeddingFromGraphCache("advantage_system4.1", 3).has_value());
  EXPECT_FALSE(me::EmbeddingFromGraphCache("Advantage_system4.1 ", 3).has_value());
  EXPECT_FALSE(me::IsCachedSolver("Advantage_system4"));
  EXPECT_TRUE(me::IsCachedSolver("Advantage2_prototype1.1"));
}

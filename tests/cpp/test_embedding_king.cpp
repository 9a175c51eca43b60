// The king's graph, its layouts and the annealed placement: structure that
// Python never sees (chains, couplers, the kept count of satisfied edges).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "embedding/king_annealer.hpp"
#include "embedding/king_direct.hpp"
#include "embedding/king_graph.hpp"
#include "embedding/king_random.hpp"

namespace me = tessel::minor_embedding;
using me::KingGraph;
using me::kNone;

namespace {

uint32_t V(uint32_t r, uint32_t c) { return KingGraph::Vertex(r, c); }

std::vector<uint32_t> NeighborList(uint32_t v) {
  std::array<uint32_t, 8> nb;
  const unsigned k = KingGraph::Neighbors(v, nb);
  return {nb.begin(), nb.begin() + k};
}

// Restores the embedding generator's state after a test that sets it.
class SeededTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = me::EmbeddingRandom::State(); }
  void TearDown() override { me::EmbeddingRandom::SetState(saved_); }

 private:
  uint64_t saved_ = 0;
};

}  // namespace

TEST(KingGraph, NeighbourSlotsAndLists) {
  const std::vector<uint32_t> around = {0, 512, 1024, 1, 1025, 2, 514, 1026};
  for (unsigned k = 0; k < around.size(); ++k) EXPECT_EQ(KingGraph::NeighborIndex(513, around[k]), k);
  EXPECT_EQ(KingGraph::NeighborIndex(511, 512), 8u);  // row ends are not neighbours
  EXPECT_EQ(KingGraph::NeighborIndex(513, 513), 8u);
  EXPECT_EQ(KingGraph::NeighborIndex(0, 1024), 8u);

  EXPECT_EQ(NeighborList(0), (std::vector<uint32_t>{512, 1, 513}));
  EXPECT_EQ(NeighborList(513), (std::vector<uint32_t>{0, 1, 2, 512, 1024, 1025, 514, 1026}));
  EXPECT_EQ(NeighborList(262143), (std::vector<uint32_t>{261630, 261631, 262142}));

  // Every listed neighbour is adjacent both ways, and the lists hold the
  // 1,045,506 edges of the grid twice.
  uint64_t count = 0;
  for (uint32_t v = 0; v < KingGraph::kNodes; ++v) {
    const auto list = NeighborList(v);
    count += list.size();
    for (uint32_t w : list) ASSERT_TRUE(KingGraph::Adjacent(w, v)) << v << " " << w;
  }
  EXPECT_EQ(count, 2091012u);
}

TEST(KingGraph, UndirectedGraphKeepsInsertionOrderAndWeights) {
  me::UndirectedGraph g(4);
  g.AddEdge(0, 3, 2);
  g.AddEdge(0, 1, 1);
  g.AddEdge(0, 3, 5);  // no de-duplication: a second entry, the weight replaced
  EXPECT_EQ(g.neighbors(0), (std::vector<uint32_t>{3, 1, 3}));
  EXPECT_EQ(g.weight(0, 3), 5u);
  EXPECT_EQ(g.weight(3, 0), 0u);  // one direction only
  EXPECT_TRUE(g.RemoveEdge(0, 3));
  EXPECT_EQ(g.neighbors(0), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(g.weight(0, 3), 0u);
  EXPECT_FALSE(g.RemoveEdge(2, 0));
  EXPECT_EQ(g.count(), 2u);
}

TEST(KingLayout, PathsCoverTheGridOneVertexPerRow) {
  const me::KingLayout layout(1000);
  const auto path = [&](uint32_t j) {
    std::vector<uint32_t> p{V(0, me::KingLayout::PathStart(j))};
    while (layout.path_down[p.back()] != kNone) p.push_back(layout.path_down[p.back()]);
    return p;
  };
  struct Case {
    uint32_t j;
    std::vector<std::pair<uint32_t, uint32_t>> starts, later;
  };
  const std::vector<Case> cases = {
      {0, {{0, 255}, {1, 256}, {2, 257}}, {{256, 511}, {257, 511}, {258, 510}}},
      {1, {{0, 256}, {1, 255}}, {{256, 0}, {257, 0}, {258, 1}}},
      {510, {{0, 0}, {1, 0}, {2, 1}}, {}},
      {511, {{0, 511}, {1, 511}, {2, 510}}, {}},
  };
  for (const auto &c : cases) {
    const auto p = path(c.j);
    for (std::size_t k = 0; k < c.starts.size(); ++k) EXPECT_EQ(p[k], V(c.starts[k].first, c.starts[k].second));
    for (const auto &[r, col] : c.later) EXPECT_EQ(p[r], V(r, col)) << "path " << c.j << " row " << r;
  }
  std::vector<int> seen(KingGraph::kNodes, 0);
  for (uint32_t j = 0; j < 512; ++j) {
    const auto p = path(j);
    ASSERT_EQ(p.size(), 512u);
    for (std::size_t k = 0; k < p.size(); ++k) {
      ++seen[p[k]];
      if (k) {
        EXPECT_TRUE(KingGraph::Adjacent(p[k - 1], p[k]));
        EXPECT_EQ(layout.path_up[p[k]], p[k - 1]);
      }
    }
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; }));
}

TEST(KingLayout, SegmentsAndMergedChains) {
  struct Case {
    uint32_t n;
    std::vector<uint32_t> segments;
    uint32_t first_merged_path;  // 512: none
    uint32_t merged_length;
  };
  const std::vector<Case> cases = {
      {1000, {256, 256}, 488, 512},
      {1536, {170, 171, 171}, 512, 0},
      {3000, {85, 85, 85, 86, 86, 85}, 440, 171},
      {262144, std::vector<uint32_t>(512, 1), 512, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(me::KingLayout::SegmentLengths(c.n), c.segments) << c.n;
    const me::KingLayout layout(c.n);
    // Chain lengths along each path, from the top.
    uint32_t chains = 0;
    for (uint32_t j = 0; j < 512; ++j) {
      std::vector<uint32_t> lengths{1};
      for (uint32_t v = V(0, me::KingLayout::PathStart(j)); layout.path_down[v] != kNone; v = layout.path_down[v]) {
        if (layout.linked_down[v])
          ++lengths.back();
        else
          lengths.push_back(1);
      }
      chains += static_cast<uint32_t>(lengths.size());
      std::vector<uint32_t> expected = c.segments;
      if (j >= c.first_merged_path) {
        const std::size_t m = (expected.size() - 1) / 2;
        expected[m] += expected[m + 1];
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(m) + 1);
        EXPECT_EQ(expected[m], c.merged_length);
      }
      ASSERT_EQ(lengths, expected) << "n " << c.n << " path " << j;
    }
    EXPECT_EQ(chains, c.n);
  }
}

TEST(DirectLayout, SmallLayouts) {
  const me::DirectLayout empty(0);
  EXPECT_TRUE(empty.chains().empty());
  EXPECT_TRUE(std::all_of(empty.node_var().begin(), empty.node_var().end(), [](uint32_t v) { return v == kNone; }));

  const me::DirectLayout one(1);
  EXPECT_EQ(one.chains(), (std::vector<std::vector<uint32_t>>{{V(0, 0), V(1, 0)}}));

  const me::DirectLayout two(2);
  EXPECT_EQ(two.chains(), (std::vector<std::vector<uint32_t>>{{V(0, 0), V(1, 0)}, {V(0, 1), V(1, 1)}}));
  EXPECT_EQ(two.Coupler(0, 1), std::make_pair(V(1, 0), V(1, 1)));
  EXPECT_EQ(two.Coupler(1, 0), std::make_pair(V(1, 1), V(1, 0)));

  // Owners row by row, and the pairs' couplers as (row, left column).
  const me::DirectLayout four(4);
  const std::vector<std::vector<uint32_t>> rows = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 2, 1, 3}, {2, 0, 3, 1}};
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(four.node_var()[V(r, c)], rows[r][c]) << r << "," << c;
  const std::vector<std::array<uint32_t, 4>> couplers = {
      {0, 1, 1, 0}, {2, 3, 1, 2}, {1, 2, 2, 1}, {0, 2, 3, 0}, {1, 3, 3, 2}, {0, 3, 3, 1}};
  for (const auto &[u, w, r, c] : couplers) {
    const auto [p, q] = four.Coupler(u, w);
    EXPECT_EQ(std::min(p, q), V(r, c)) << u << "-" << w;
    EXPECT_EQ(std::max(p, q), V(r, c + 1)) << u << "-" << w;
  }
  EXPECT_THROW(four.Coupler(1, 1), std::out_of_range);
  EXPECT_THROW(me::DirectLayout(513), std::out_of_range);
}

// For every size: chains connected and disjoint with one vertex per row in
// the n x n square, and every pair one coupler, a king edge between the two
// chains that no other pair uses.
TEST(DirectLayout, EveryPairHasOneCouplerForEverySize) {
  // Per vertex, the slots of its neighbours already used as a coupler.
  std::vector<uint8_t> used(KingGraph::kNodes, 0);
  for (uint32_t n = 2; n <= 512; ++n) {
    const me::DirectLayout layout(n);
    const auto &owner = layout.node_var();
    uint32_t owned = 0, bad_chain = 0, bad_coupler = 0, shared = 0;
    for (uint32_t v = 0; v < KingGraph::kNodes; ++v) owned += owner[v] != kNone;
    for (uint32_t v = 0; v < n; ++v) {
      const auto &chain = layout.chains()[v];
      if (chain.size() != n) ++bad_chain;
      for (uint32_t r = 0; r < chain.size(); ++r) {
        const bool ok = KingGraph::Row(chain[r]) == r && KingGraph::Column(chain[r]) < n && owner[chain[r]] == v &&
                        (r == 0 || KingGraph::Adjacent(chain[r - 1], chain[r]));
        bad_chain += !ok;
      }
    }
    std::fill(used.begin(), used.begin() + static_cast<std::ptrdiff_t>(n) * KingGraph::kSide, 0);
    for (uint32_t u = 0; u < n; ++u)
      for (uint32_t w = u + 1; w < n; ++w) {
        const auto [p, q] = layout.Coupler(u, w);
        if (owner[p] != u || owner[q] != w || !KingGraph::Adjacent(p, q)) {
          ++bad_coupler;
          continue;
        }
        const uint8_t bit = static_cast<uint8_t>(1u << KingGraph::NeighborIndex(std::min(p, q), std::max(p, q)));
        if (used[std::min(p, q)] & bit) ++shared;
        used[std::min(p, q)] |= bit;
      }
    ASSERT_EQ(owned, n * n) << n;
    ASSERT_EQ(bad_chain, 0u) << n;
    ASSERT_EQ(bad_coupler, 0u) << n;
    ASSERT_EQ(shared, 0u) << n;
  }
}

TEST(EmbeddingRandom, DrawsFollowTheGenerator) {
  const uint64_t saved = me::EmbeddingRandom::State();
  me::EmbeddingRandom::SetState(0x853c49e6748fea9bULL);
  const std::vector<uint32_t> draws = {1326644385u, 1871626829u, 4053020358u, 3998562791u, 2878000280u};
  for (uint32_t d : draws) EXPECT_EQ(me::EmbeddingRandom::Next(), d);
  const std::vector<uint32_t> bounded = {87, 32, 2, 98, 49};
  for (uint32_t d : bounded) EXPECT_EQ(me::EmbeddingRandom::Bounded(100), d);
  EXPECT_EQ(me::EmbeddingRandom::State(), 0xa6868ebfb32a8f73ULL);
  me::EmbeddingRandom::SetState(saved);
}

namespace {

// `count` random edges.
me::UndirectedGraph SparseGraph(uint32_t n, uint32_t count, uint32_t seed) {
  me::UndirectedGraph g(n);
  std::set<std::pair<uint32_t, uint32_t>> edges;
  std::mt19937 rng(seed);
  while (edges.size() < count) {
    const uint32_t a = rng() % n, b = rng() % n;
    if (a != b) edges.insert({std::min(a, b), std::max(a, b)});
  }
  for (const auto &[a, b] : edges) {
    g.AddEdge(a, b, 1);
    g.AddEdge(b, a, 1);
  }
  return g;
}

// The placement's invariants: n chains, each a connected stretch, disjoint
// and together covering the grid; chain adjacency weights equal to the king
// edges between the chains; the kept S equal to a recount.
void ExpectSoundPlacement(const me::EmbeddingAnnealer &a) {
  const uint32_t n = a.size();
  std::vector<uint32_t> owner_count(n, 0);
  uint64_t total = 0;
  for (uint32_t c = 0; c < n; ++c) {
    const auto chain = a.Chain(c);
    ASSERT_EQ(chain.size(), a.ChainLength(c));
    ASSERT_GE(chain.size(), 1u);
    total += chain.size();
    for (std::size_t k = 0; k < chain.size(); ++k) {
      ASSERT_EQ(a.owner(chain[k]), c);
      if (k) ASSERT_TRUE(KingGraph::Adjacent(chain[k - 1], chain[k]));
    }
  }
  ASSERT_EQ(total, KingGraph::kNodes);
  absl::flat_hash_map<uint64_t, uint32_t> touching;
  std::array<uint32_t, 8> nb;
  for (uint32_t v = 0; v < KingGraph::kNodes; ++v) {
    ASSERT_NE(a.owner(v), kNone);
    const unsigned k = KingGraph::Neighbors(v, nb);
    for (unsigned i = 0; i < k; ++i)
      if (nb[i] > v && a.owner(nb[i]) != a.owner(v))
        ++touching[(uint64_t{std::min(a.owner(v), a.owner(nb[i]))} << 32) | std::max(a.owner(v), a.owner(nb[i]))];
  }
  uint64_t edges = 0;
  for (uint32_t c = 0; c < n; ++c) edges += a.chain_graph().neighbors(c).size();
  ASSERT_EQ(edges, 2 * touching.size());
  for (const auto &[key, w] : touching) {
    const auto x = static_cast<uint32_t>(key >> 32), y = static_cast<uint32_t>(key);
    ASSERT_EQ(a.chain_graph().weight(x, y), w);
    ASSERT_EQ(a.chain_graph().weight(y, x), w);
  }
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(a.var_of(a.chain_of(i)), i);
  EXPECT_EQ(a.num_satisfied(), a.CountSatisfied());
}

}  // namespace

TEST_F(SeededTest, InitialPlacementNumbersChainsByTheirTopVertex) {
  me::EmbeddingAnnealer a(SparseGraph(1000, 0, 1));
  ExpectSoundPlacement(a);
  // Chains 0..511 start in row 0, numbered by column; chain 0 (path 510,
  // merged) runs down all 512 rows. Chains 512..999 are the lower halves of
  // paths 0..487, numbered by their column in row 256.
  std::vector<uint32_t> tops(1000);
  for (uint32_t c = 0; c < 1000; ++c) tops[c] = a.Chain(c).front();
  for (uint32_t c = 0; c < 512; ++c) EXPECT_EQ(tops[c], V(0, c));
  EXPECT_EQ(a.ChainLength(0), 512u);
  for (uint32_t c = 512; c < 1000; ++c) EXPECT_EQ(KingGraph::Row(tops[c]), 256u);
  for (uint32_t c = 513; c < 1000; ++c) EXPECT_LT(tops[c - 1], tops[c]);
  // Every chain touches others; a chain never touches itself.
  for (uint32_t c = 0; c < 1000; ++c) {
    const auto &list = a.chain_graph().neighbors(c);
    EXPECT_FALSE(list.empty());
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::count(list.begin(), list.end(), c), 0);
  }
}

TEST_F(SeededTest, AnnealedPlacementsStaySoundAndGiveEveryEdgeACoupler) {
  struct Case {
    uint32_t n, edges, seed;
  };
  for (const Case c : {Case{513, 600, 1}, Case{1000, 150, 2}, Case{1536, 300, 3}, Case{3000, 300, 4}}) {
    SCOPED_TRACE(c.n);
    me::EmbeddingRandom::SetState(0x9e3779b97f4a7c15ULL + c.seed * 2);
    me::EmbeddingAnnealer a(SparseGraph(c.n, c.edges, c.seed));
    // Cool enough from the start to place these few edges within the limit.
    a.Anneal(3000, 0.3, 0.05);
    ExpectSoundPlacement(a);
    ASSERT_EQ(a.num_satisfied(), a.num_edges());
    std::set<std::pair<uint32_t, uint32_t>> used;
    for (uint32_t i = 0; i < c.n; ++i) {
      const uint32_t r = a.Representative(i);
      EXPECT_EQ(a.owner(r), a.chain_of(i));
      const auto chain = a.Chain(a.chain_of(i));
      EXPECT_EQ(r, *std::min_element(chain.begin(), chain.end()));
      for (uint32_t j : a.logical().neighbors(i)) {
        const auto coupler = a.FindCoupler(i, j);
        ASSERT_TRUE(coupler.has_value()) << i << "-" << j;
        EXPECT_EQ(a.owner(coupler->first), a.chain_of(i));
        EXPECT_EQ(a.owner(coupler->second), a.chain_of(j));
        EXPECT_TRUE(KingGraph::Adjacent(coupler->first, coupler->second));
        EXPECT_EQ(a.FindCoupler(j, i), std::make_pair(coupler->second, coupler->first));
        if (i < j) EXPECT_TRUE(used.insert({std::min(coupler->first, coupler->second),
                                            std::max(coupler->first, coupler->second)})
                                   .second);
      }
    }
    EXPECT_THROW(a.FindCoupler(0, c.n / 2 + 7), std::invalid_argument);
  }
}

TEST_F(SeededTest, AnnealingThatDoesNotPlaceEveryEdgeGoesOnUntilItsLimit) {
  // A ring of 600 variables held at a temperature far too high to place it:
  // its gains are short to count, so a sweep is short next to the limit, and
  // the search must sweep on until the limit has passed rather than stop
  // early because another sweep might not fit, and leave a sound placement
  // where the clock cut its sweep short.
  me::UndirectedGraph ring(600);
  for (uint32_t i = 0; i < 600; ++i) {
    ring.AddEdge(i, (i + 1) % 600, 1);
    ring.AddEdge((i + 1) % 600, i, 1);
  }
  me::EmbeddingRandom::SetState(0x2545f4914f6cdd1dULL);
  me::EmbeddingAnnealer a(std::move(ring));
  constexpr int64_t kLimitMs = 400;
  const auto start = std::chrono::steady_clock::now();
  a.Anneal(kLimitMs, 100.0, 100.0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(kLimitMs));
  EXPECT_TRUE(a.out_of_time());
  EXPECT_LT(a.num_satisfied(), a.num_edges());
  ExpectSoundPlacement(a);
}

TEST_F(SeededTest, NothingToImproveDrawsNothing) {
  me::EmbeddingAnnealer a(me::UndirectedGraph(600));  // no quadratic terms: S = E = 0
  me::EmbeddingRandom::SetState(12345);
  a.Anneal(1000, 1.0, 0.1);
  EXPECT_EQ(me::EmbeddingRandom::State(), 12345u);
  EXPECT_EQ(a.sweeps(), 0u);
}

TEST_F(SeededTest, TimeLimitsOfZeroAndBelowRunOneSweep) {
  const me::UndirectedGraph graph = SparseGraph(1000, 150, 9);
  for (const int64_t limit : {0, -5}) {
    me::EmbeddingRandom::SetState(99);
    me::EmbeddingAnnealer a(graph);
    ASSERT_LT(a.num_satisfied(), a.num_edges());
    a.Anneal(limit, 1.0, 0.1);
    EXPECT_EQ(a.sweeps(), 1u) << limit;
    ExpectSoundPlacement(a);
  }
}

TEST_F(SeededTest, EveryVertexItsOwnChain) {
  // 262,144 variables: every chain is one vertex, so no shift exists; one
  // logical edge is placed.
  me::UndirectedGraph g(KingGraph::kNodes);
  g.AddEdge(7, 200000, 1);
  g.AddEdge(200000, 7, 1);
  me::EmbeddingRandom::SetState(77);
  me::EmbeddingAnnealer a(std::move(g));
  a.Anneal(1000, 1.0, 0.1);
  EXPECT_EQ(a.num_satisfied(), 1);
  EXPECT_EQ(a.CountSatisfied(), 1);
  const auto coupler = a.FindCoupler(7, 200000);
  ASSERT_TRUE(coupler.has_value());
  EXPECT_TRUE(KingGraph::Adjacent(coupler->first, coupler->second));
}

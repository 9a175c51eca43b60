// Logical models placed on the king's graph: where the terms land, the chain
// couplings of every kind, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "embedding/king_embedder.hpp"
#include "embedding/king_random.hpp"

namespace me = tessel::minor_embedding;
using me::KingGraph;
using tessel::Binary;
using tessel::Ising;
using tessel::Poly;

namespace {

uint32_t V(uint32_t r, uint32_t c) { return KingGraph::Vertex(r, c); }

// The coefficients of an at most quadratic polynomial, keyed by its sorted
// indices (each + 1, packed into 64 bits).
uint64_t PackKey(std::vector<uint32_t> idx) {
  std::sort(idx.begin(), idx.end());
  uint64_t key = 0;
  for (uint32_t i : idx) key = (key << 32) | (uint64_t{i} + 1);
  return key;
}

template <class K, class C>
absl::flat_hash_map<uint64_t, C> Table(const Poly<K, C> &p) {
  absl::flat_hash_map<uint64_t, C> t;
  for (const auto &[mono, coef] : p) t.emplace(PackKey(std::vector<uint32_t>(mono.begin(), mono.end())), coef);
  return t;
}

template <class C>
C At(const absl::flat_hash_map<uint64_t, C> &t, std::vector<uint32_t> idx) {
  const auto it = t.find(PackKey(std::move(idx)));
  return it == t.end() ? C(0) : it->second;
}

template <class K, class C>
C Coef(const Poly<K, C> &p, std::initializer_list<uint32_t> idx) {
  return At(Table(p), std::vector<uint32_t>(idx));
}

template <class K, class C>
Poly<K, C> Term(std::initializer_list<uint32_t> idx, C c) {
  return Poly<K, C>(K(idx.begin(), idx.end()), c);
}

}  // namespace

TEST(KingEmbedder, DirectPlacementOfTerms) {
  // 3 variables: -7 x0 + 2.5 x1 x2 + 4 (constant).
  auto logical = Term<Binary, double>({0}, -7.0) + Term<Binary, double>({1, 2}, 2.5) + Poly<Binary, double>(4.0);
  const me::DirectEmbedder<Binary, double> e(logical, 3);
  const auto [p, q] = e.embedding().Coupler(1, 2);
  EXPECT_EQ(e.physical().size(), 3u);
  EXPECT_EQ(Coef(e.physical(), {V(0, 0)}), -7.0);  // the linear term on (0, v) only
  EXPECT_EQ(Coef(e.physical(), {p, q}), 2.5);
  EXPECT_EQ(Coef(e.physical(), {}), 4.0);

  // Chain couplings at the defaults (floor 1, ratio 1) on every chain edge:
  // x0 and x1/x2 (norm 2.5) alike; the placed terms keep their values.
  const auto model = e.ToPhysicalModel(1.0, 1.0);
  ASSERT_EQ(model.chains.size(), 3u);
  for (uint32_t v = 0; v < 3; ++v) {
    const auto &chain = model.chains[v];
    const double s = v == 0 ? 1.0 : 2.5;
    for (std::size_t k = 0; k + 1 < chain.size(); ++k)
      EXPECT_EQ(Coef(model.physical_poly, {chain[k], chain[k + 1]}), -s);
  }
  EXPECT_EQ(Coef(model.physical_poly, {V(0, 0)}), -7.0 + 0.5);  // chain share meets the placed term
  EXPECT_EQ(Coef(model.physical_poly, {p, q}), 2.5);
  for (uint32_t v = 0; v < KingGraph::kNodes; ++v) {
    const bool in_chain = KingGraph::Row(v) < 3 && KingGraph::Column(v) < 3;
    EXPECT_EQ(model.qubit_table[v] != me::kFreeNode, in_chain) << v;
  }
}

TEST(KingEmbedder, ChainStrengthsOfEveryKind) {
  // Variable 0 couples 3 to variable 1 and 4 to variable 2: norm 5.
  struct Row {
    double ratio;
    int binary_int_share, binary_int_pair, ising_int_pair;
    double binary_share, ising_pair;
  };
  const std::vector<Row> rows = {
      {2.0, 5, -10, -10, 5.0, -10.0},
      {1.0, 3, -6, -5, 2.5, -5.0},  // an odd integer strength shares rounded up
      {0.0, 0, 0, 0, 0.0, 0.0},  // no chain terms at all
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.ratio);
    const auto chain_terms = [&](auto logical) {
      using P = decltype(logical);
      using K = typename P::Kind;
      using C = typename P::Coef;
      const auto model = me::DirectEmbedder<K, C>(logical, 3).ToPhysicalModel(r.ratio, 1.0);
      const auto &chain = model.chains[0];
      return std::make_pair(Coef(model.physical_poly, {chain[2]}), Coef(model.physical_poly, {chain[1], chain[2]}));
    };
    const auto binary = chain_terms(Term<Binary, double>({0, 1}, 3.0) + Term<Binary, double>({0, 2}, 4.0));
    EXPECT_EQ(binary.first, r.binary_share);
    EXPECT_EQ(binary.second, -r.binary_share * 2);
    const auto binary_int = chain_terms(Term<Binary, int>({0, 1}, 3) + Term<Binary, int>({0, 2}, 4));
    EXPECT_EQ(binary_int.first, r.binary_int_share);
    EXPECT_EQ(binary_int.second, r.binary_int_pair);
    const auto ising = chain_terms(Term<Ising, double>({0, 1}, 3.0) + Term<Ising, double>({0, 2}, 4.0));
    EXPECT_EQ(ising.first, 0.0);  // no field from a chain
    EXPECT_EQ(ising.second, r.ising_pair);
    const auto ising_int = chain_terms(Term<Ising, int>({0, 1}, 3) + Term<Ising, int>({0, 2}, 4));
    EXPECT_EQ(ising_int.first, 0);
    EXPECT_EQ(ising_int.second, r.ising_int_pair);
  }
  // An odd integer strength S shares S/2 rounded up, with twice that on the
  // pair, so that agreeing nodes cost nothing and differing ones something:
  // S = 3 gives 2, 2, -4; an integer variable without couplings gets S = 1
  // (1, 1, -2), and no terms at all at ratio 0.5.
  {
    const auto model = me::DirectEmbedder<Binary, int>(Term<Binary, int>({0, 1}, 3), 2).ToPhysicalModel(1.0, 1.0);
    const auto &c = model.chains[0];
    EXPECT_EQ(Coef(model.physical_poly, {c[0], c[1]}), -4);
    EXPECT_EQ(Coef(model.physical_poly, {c[1]}), 2);
  }
  {
    const auto lone = Term<Binary, int>({1}, -7) + Term<Binary, int>({0}, 2);
    const auto at1 = me::DirectEmbedder<Binary, int>(lone, 2).ToPhysicalModel(1.0, 1.0);
    const auto &c = at1.chains[1];
    EXPECT_EQ(Coef(at1.physical_poly, {c[0], c[1]}), -2);
    EXPECT_EQ(Coef(at1.physical_poly, {c[1]}), 1);
    EXPECT_EQ(Coef(at1.physical_poly, {c[0]}), -7 + 1);  // the placed term plus the share
    const auto at_half = me::DirectEmbedder<Binary, int>(lone, 2).ToPhysicalModel(0.5, 1.0);
    EXPECT_EQ(at_half.physical_poly.size(), 2u);
  }
}

TEST(KingEmbedder, RefusedArguments) {
  const auto logical = Term<Binary, double>({0, 1}, 1.0);
  const me::DirectEmbedder<Binary, double> e(logical, 2);
  for (const auto &[ratio, floor] : std::vector<std::pair<double, double>>{{-1.0, 1.0}, {1.0, -0.5}}) {
    try {
      e.ToPhysicalModel(ratio, floor);
      ADD_FAILURE() << "accepted " << ratio << " " << floor;
    } catch (const std::out_of_range &err) {
      EXPECT_STREQ(err.what(), "chain_strength_ratio must be >= 0");
    }
  }
  // An integer strength beyond 32 bits, a cubic term.
  const auto big = Term<Ising, int>({0, 1}, 2000000000) + Term<Ising, int>({0, 2}, 2000000000);
  EXPECT_THROW((me::DirectEmbedder<Ising, int>(big, 3).ToPhysicalModel(1.0, 1.0)), std::invalid_argument);
  EXPECT_THROW((me::DirectEmbedder<Binary, double>(Term<Binary, double>({0, 1, 2}, 1.0), 3)), std::invalid_argument);
}

TEST(KingEmbedder, AnnealedPlacementOfASparseModel) {
  const uint64_t saved = me::EmbeddingRandom::State();
  me::EmbeddingRandom::SetState(2024);
  // 700 variables with fields, coupled in 150 pairs (i, i + 350).
  Poly<Ising, int> logical;
  for (uint32_t i = 0; i < 700; ++i) {
    if (i < 150) logical.AddTerm(Ising{i, i + 350}, -2);
    logical.AddTerm(Ising::Single(i), static_cast<int>(i % 5) - 2);
  }
  logical.AddTerm(Ising(), 9);
  me::AnnealedEmbedder<Ising, int> e(logical, 700, 2000);
  me::EmbeddingRandom::SetState(saved);
  auto a = e.annealer();
  const auto placed = Table(e.physical());
  EXPECT_EQ(placed.size(), logical.size());
  EXPECT_EQ(At(placed, {}), 9);
  for (uint32_t i = 0; i < 700; ++i) {
    if (i < 150) {
      const auto c = a.FindCoupler(i, i + 350);
      ASSERT_TRUE(c.has_value());
      EXPECT_EQ(At(placed, {c->first, c->second}), -2);
    }
    EXPECT_EQ(At(placed, {a.Representative(i)}), static_cast<int>(i % 5) - 2);
  }
  const auto model = e.ToPhysicalModel(1.0, 1.0);
  const auto physical = Table(model.physical_poly);
  for (uint32_t i = 0; i < 700; ++i) {
    const auto &chain = model.chains[i];
    EXPECT_EQ(chain, a.Chain(a.chain_of(i)));
    for (uint32_t p : chain) EXPECT_EQ(model.qubit_table[p], i);
    // Strength max(norm, 1) truncated: 2 for a coupled variable, 1 for the others.
    const int strength = i < 150 || (i >= 350 && i < 500) ? 2 : 1;
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) EXPECT_EQ(At(physical, {chain[k], chain[k + 1]}), -strength);
  }
}

TEST(KingEmbedder, SparseModelsEmbedAtTheDefaultLimit) {
  // Rings, a grid and a random sparse model of 600 to 1,000 variables: the
  // default limit of 1,000 ms holds their whole schedule, and it cools far
  // enough to place every coupling.
  const auto ring = [](uint32_t n) {
    Poly<Binary, double> p;
    for (uint32_t i = 0; i + 1 < n; ++i) p.AddTerm(Binary{i, i + 1}, 1.0);
    p.AddTerm(Binary{0, n - 1}, -1.0);
    return p;
  };
  Poly<Binary, double> grid, random;
  for (uint32_t v = 0; v < 625; ++v) {
    if (v % 25 != 24) grid.AddTerm(Binary{v, v + 1}, 1.0);
    if (v + 25 < 625) grid.AddTerm(Binary{v, v + 25}, -1.0);
  }
  std::mt19937 rng(11);
  while (random.size() < 600) {
    const uint32_t a = rng() % 1000, b = rng() % 1000;
    if (a != b) random.AddTerm(Binary{std::min(a, b), std::max(a, b)}, 1.0);
  }
  struct Case {
    const char *name;
    Poly<Binary, double> poly;
    uint32_t n;
  };
  const uint64_t saved = me::EmbeddingRandom::State();
  for (const Case &c : {Case{"ring 600", ring(600), 600}, Case{"ring 1000", ring(1000), 1000},
                        Case{"grid 25 x 25", grid, 625}, Case{"random 1000 / 600", random, 1000}}) {
    SCOPED_TRACE(c.name);
    me::EmbeddingRandom::SetState(0x853c49e6748fea9bULL);
    try {
      const me::AnnealedEmbedder<Binary, double> e(c.poly, c.n, 1000);
      EXPECT_EQ(e.annealer().num_satisfied(), e.annealer().num_edges());
      EXPECT_EQ(e.physical().size(), c.poly.size());
    } catch (const std::runtime_error &err) {
      ADD_FAILURE() << err.what();
    }
  }
  me::EmbeddingRandom::SetState(saved);
}

TEST(KingEmbedder, AFailureComesWhenTheLimitHasPassed) {
  // The limit covers the whole construction; the error comes only once it
  // has passed, and names it.
  Poly<Binary, double> dense;
  for (uint32_t i = 0; i < 600; ++i)
    for (uint32_t j = i + 1; j < 600; j += 3) dense.AddTerm(Binary{i, j}, 1.0);
  const auto start = std::chrono::steady_clock::now();
  try {
    me::AnnealedEmbedder<Binary, double> e(dense, 600, 250);
    ADD_FAILURE() << "a dense 600-variable model was placed";
  } catch (const std::runtime_error &err) {
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    const std::string what = err.what();
    EXPECT_NE(what.find(" of the " + std::to_string(dense.size()) + " quadratic terms"), std::string::npos) << what;
    EXPECT_NE(what.find("embedding_time_limit (250 ms)"), std::string::npos) << what;
  }
}

TEST(KingEmbedder, AnUnplaceableModelFailsNamingTheCountAndTheLimit) {
  Poly<Binary, double> dense;
  for (uint32_t i = 0; i < 600; ++i)
    for (uint32_t j = i + 1; j < 600; ++j) dense.AddTerm(Binary{i, j}, 1.0);
  try {
    me::AnnealedEmbedder<Binary, double> e(dense, 600, 1);
    ADD_FAILURE() << "a dense 600-variable model was placed";
  } catch (const std::runtime_error &err) {
    const std::string what = err.what();
    EXPECT_NE(what.find("of the 179700 quadratic terms"), std::string::npos) << what;
    EXPECT_NE(what.find("embedding_time_limit (1 ms)"), std::string::npos) << what;
  }
}

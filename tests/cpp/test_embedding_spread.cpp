// The physical problem of a clique-embedded model: terms spread over chains
// and couplers, chain couplings along the trees, and the vote per chain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "embedding/chains.hpp"

namespace me = tessel::minor_embedding;
using tessel::Binary;
using tessel::Ising;
using tessel::Poly;

namespace {

template <class P>
struct Form;
template <class K, class C>
struct Form<Poly<K, C>> {
  using Kind = K;
  using Coef = C;
};

// Three variables on nine nodes: chains {0, 1}, {2, 3, 4}, {5}, joined by
// two couplers between chains 0 and 1 and one between each other pair; node
// 6 is free.
me::Embedding SmallEmbedding() {
  me::Embedding e(3);
  e.Reset(9);
  EXPECT_TRUE(e.PlaceChain({0, 1}, {{0, 1}}));
  EXPECT_TRUE(e.PlaceChain({2, 3, 4}, {{2, 3}, {3, 4}}));
  EXPECT_TRUE(e.PlaceChain({5}, {}));
  e.Join(1, 0, 2, 0);
  e.Join(1, 0, 3, 1);
  e.Join(2, 0, 5, 1);
  e.Join(2, 1, 5, 4);
  return e;
}

template <class K, class C>
Poly<K, C> Term(std::initializer_list<tessel::Index> idx, C c) {
  return Poly<K, C>(K(idx.begin(), idx.end()), c);
}

// Odd coefficients, so that integer shares leave remainders.
template <class K, class C>
Poly<K, C> LogicalProblem() {
  return Term<K, C>({}, C(4)) + Term<K, C>({0}, C(-7)) + Term<K, C>({1}, C(5)) + Term<K, C>({2}, C(3)) +
         Term<K, C>({0, 1}, C(9)) + Term<K, C>({0, 2}, C(-5)) + Term<K, C>({1, 2}, C(3));
}

template <class T>
class Spreading : public ::testing::Test {};
using Forms = ::testing::Types<Poly<Binary, double>, Poly<Binary, int>, Poly<Ising, double>, Poly<Ising, int>>;
TYPED_TEST_SUITE(Spreading, Forms);

// With every chain intact the spread polynomial takes P's value, in every
// form (integer shares add up exactly), and the chain couplings add a constant
// (nothing for binary chains, -strength per tree edge for Ising ones).
TYPED_TEST(Spreading, IntactChainsGiveTheLogicalValue) {
  using K = typename Form<TypeParam>::Kind;
  using C = typename Form<TypeParam>::Coef;
  const auto p = LogicalProblem<K, C>();
  me::EmbeddedModel<K, C> model(p, 3);
  model.embedding = SmallEmbedding();
  me::SpreadTerms(model, p);
  const auto physical = me::AddChainCouplings(model, 1.0, 1.0);
  const int lo = K::kIsBinary ? 0 : -1;
  // Strengths: max(norm, 1) of each variable's couplings, truncated for integers.
  const double s0 = std::sqrt(81.0 + 25.0), s1 = std::sqrt(81.0 + 9.0);
  const double offset = K::kIsBinary ? 0.0
                        : tessel::CoefTraits<C>::kIsInteger ? -(std::trunc(s0) + 2 * std::trunc(s1))
                                                            : -(s0 + 2 * s1);
  for (int a : {lo, 1})
    for (int b : {lo, 1})
      for (int c : {lo, 1}) {
        const std::vector<int> logical{a, b, c};
        const std::vector<int> nodes{a, a, b, b, b, c, lo, lo, lo};
        const double value = static_cast<double>(p.Decode(logical));
        EXPECT_NEAR(static_cast<double>(model.physical_poly.Decode(nodes)), value, 1e-9) << a << b << c;
        EXPECT_NEAR(static_cast<double>(physical.physical_poly.Decode(nodes)), value + offset, 1e-9) << a << b << c;
      }
  // A broken chain costs energy through the couplings.
  const std::vector<int> intact{1, 1, lo, lo, lo, 1, lo, lo, lo};
  std::vector<int> broken = intact;
  broken[3] = 1;
  const double spread_diff =
      static_cast<double>(model.physical_poly.Decode(broken)) - static_cast<double>(model.physical_poly.Decode(intact));
  EXPECT_GT(static_cast<double>(physical.physical_poly.Decode(broken)) -
                static_cast<double>(physical.physical_poly.Decode(intact)),
            spread_diff + 1);
  EXPECT_EQ(physical.chains, SmallEmbedding().chains);
  EXPECT_EQ(physical.qubit_table, SmallEmbedding().qubit_table);
}

// Five variables on chains of two and three nodes, with one to three
// couplers between chains, joined both ways round; some pairs are listed
// with their first end on the other chain, so that which end of a coupler
// lies on which chain is never taken for granted. Node 13 is free.
me::Embedding ManyCouplerEmbedding() {
  me::Embedding e(5);
  e.Reset(14);
  EXPECT_TRUE(e.PlaceChain({0, 1, 2}, {{0, 1}, {1, 2}}));
  EXPECT_TRUE(e.PlaceChain({3, 4}, {{3, 4}}));
  EXPECT_TRUE(e.PlaceChain({5, 6, 7}, {{5, 6}, {6, 7}}));
  EXPECT_TRUE(e.PlaceChain({8, 9}, {{8, 9}}));
  EXPECT_TRUE(e.PlaceChain({10, 11, 12}, {{10, 11}, {11, 12}}));
  struct Link {
    uint32_t i, j, u, v;
  };
  for (const Link l : {Link{0, 1, 0, 3}, Link{1, 0, 4, 1}, Link{0, 1, 2, 3}, Link{0, 2, 0, 5}, Link{2, 0, 7, 2},
                       Link{0, 3, 1, 8}, Link{0, 4, 0, 10}, Link{4, 0, 11, 1}, Link{0, 4, 2, 12}, Link{1, 2, 3, 5},
                       Link{2, 1, 6, 4}, Link{1, 3, 4, 9}, Link{1, 3, 3, 8}, Link{4, 1, 10, 4}, Link{2, 3, 6, 8},
                       Link{3, 2, 9, 7}, Link{2, 3, 5, 9}, Link{2, 4, 5, 11}, Link{4, 2, 12, 7}, Link{3, 4, 9, 12},
                       Link{4, 3, 10, 8}, Link{3, 4, 9, 11}})
    e.Join(l.i, l.j, l.u, l.v);
  // Chains 0 and 1: the first of three pairs turned round; 2 and 3: all
  // three; 3 and 4: the second of three.
  std::swap(e.couplers[0][1][0].first, e.couplers[0][1][0].second);
  for (auto &[u, v] : e.couplers[2][3]) std::swap(u, v);
  std::swap(e.couplers[3][4][1].first, e.couplers[3][4][1].second);
  return e;
}

// Odd coefficients on every pair, so that the couplers' shares and their
// halves leave remainders.
template <class K, class C>
Poly<K, C> FiveVariableProblem() {
  Poly<K, C> p = Term<K, C>({}, C(-3)) + Term<K, C>({0}, C(5)) + Term<K, C>({1}, C(-7)) + Term<K, C>({2}, C(1)) +
                 Term<K, C>({3}, C(9)) + Term<K, C>({4}, C(-1));
  const int couplings[] = {9, -11, 7, 5, -9, 3, 13, -5, 1, -7};
  int next = 0;
  for (tessel::Index i = 0; i < 5; ++i)
    for (tessel::Index j = i + 1; j < 5; ++j) p += Term<K, C>({i, j}, C(couplings[next++]));
  return p;
}

template <class T>
class SpreadingOverManyCouplers : public ::testing::Test {};
using WideForms = ::testing::Types<Poly<Binary, double>, Poly<Binary, int>, Poly<Binary, int64_t>,
                                   Poly<Ising, double>, Poly<Ising, int>, Poly<Ising, int64_t>>;
TYPED_TEST_SUITE(SpreadingOverManyCouplers, WideForms);

// Over every logical assignment with every chain intact: the spread
// polynomial is P, and with the chain couplings P plus one constant; exactly
// for the integer forms.
TYPED_TEST(SpreadingOverManyCouplers, IntactChainsKeepTheLogicalProblem) {
  using K = typename Form<TypeParam>::Kind;
  using C = typename Form<TypeParam>::Coef;
  const auto p = FiveVariableProblem<K, C>();
  me::EmbeddedModel<K, C> model(p, 5);
  model.embedding = ManyCouplerEmbedding();
  me::SpreadTerms(model, p);
  const auto physical = me::AddChainCouplings(model, 1.5, 1.0);
  const int lo = K::kIsBinary ? 0 : -1;
  const auto &chains = model.embedding.chains;
  std::vector<double> offsets;
  for (int code = 0; code < 32; ++code) {
    std::vector<int> logical(5), nodes(14, lo);
    for (std::size_t v = 0; v < 5; ++v) {
      logical[v] = (code >> v) & 1 ? 1 : lo;
      for (uint32_t q : chains[v]) nodes[q] = logical[v];
    }
    const C value = p.Decode(logical);
    if constexpr (tessel::CoefTraits<C>::kIsInteger) {
      EXPECT_EQ(model.physical_poly.Decode(nodes), value) << code;
    } else {
      EXPECT_NEAR(model.physical_poly.Decode(nodes), value, 1e-9) << code;
    }
    offsets.push_back(static_cast<double>(physical.physical_poly.Decode(nodes)) - static_cast<double>(value));
  }
  for (double offset : offsets) {
    if constexpr (tessel::CoefTraits<C>::kIsInteger)
      EXPECT_EQ(offset, offsets[0]);
    else
      EXPECT_NEAR(offset, offsets[0], 1e-9);
  }
}

// A node's shares of both signs are summed exactly: the linear term 2^31 - 1
// of x_0 and the +1 and -1 that 2 x_0 x_1 puts on node 0 leave 2^31 - 1,
// whatever the order; only a physical coefficient beyond 32 bits is refused.
TEST(Spreading, IntegerSharesSumExactly) {
  me::Embedding e(2);
  e.Reset(2);
  EXPECT_TRUE(e.PlaceChain({0}, {}));
  EXPECT_TRUE(e.PlaceChain({1}, {}));
  e.Join(1, 0, 1, 0);
  constexpr int kMax = std::numeric_limits<int>::max();
  const auto spread = [&](int linear) {
    const auto p = Term<Binary, int>({0}, linear) + Term<Binary, int>({0, 1}, 2);
    me::EmbeddedModel<Binary, int> model(p, 2);
    model.embedding = e;
    me::SpreadTerms(model, p);
    return model.physical_poly;
  };
  const auto physical = spread(kMax);
  EXPECT_EQ(physical.size(), 2u);  // node 1's shares cancel
  EXPECT_EQ(physical.At(Binary{0}), kMax);
  EXPECT_EQ(physical.At(Binary{0, 1}), 2);
  // Nine terms 2^30 x_0 x_j, each with its coupler on node 0 of chain {0, 1}:
  // node 0 gets 2^28 (chain share) - 2^29 (coupler end) from each, -9 * 2^28
  // in all, which no 32-bit coefficient holds.
  me::Embedding f(10);
  f.Reset(11);
  EXPECT_TRUE(f.PlaceChain({0, 1}, {{0, 1}}));
  Poly<Binary, int> p;
  for (uint32_t j = 1; j < 10; ++j) {
    EXPECT_TRUE(f.PlaceChain({j + 1}, {}));
    f.Join(j, 0, j + 1, 0);
    p += Term<Binary, int>({0, j}, 1 << 30);
  }
  me::EmbeddedModel<Binary, int> model(p, 10);
  model.embedding = f;
  EXPECT_THROW(me::SpreadTerms(model, p), tessel::IntegerOverflow);
}

TEST(Spreading, SharesOfRealTerms) {
  // c x_i over a chain of 4 nodes: c/4 each.
  {
    me::Embedding e(1);
    e.Reset(4);
    e.PlaceChain({0, 1, 2, 3}, {{0, 1}, {1, 2}, {2, 3}});
    Poly<Binary, double> p = Term<Binary, double>({0}, 2.0);
    me::EmbeddedModel<Binary, double> model(p, 1);
    model.embedding = e;
    me::SpreadTerms(model, p);
    for (uint32_t q = 0; q < 4; ++q) EXPECT_DOUBLE_EQ(model.physical_poly.Decode(std::vector<int>{q == 0, q == 1, q == 2, q == 3}), 0.5);
  }
  // c s_i s_j with 3 couplers: c/3 on each, no linear term.
  {
    me::Embedding e(2);
    e.Reset(4);
    e.PlaceChain({0, 1}, {{0, 1}});
    e.PlaceChain({2, 3}, {{2, 3}});
    e.Join(1, 0, 2, 0);
    e.Join(1, 0, 2, 1);
    e.Join(1, 0, 3, 1);
    Poly<Ising, double> p = Term<Ising, double>({0, 1}, 3.0);
    me::EmbeddedModel<Ising, double> model(p, 2);
    model.embedding = e;
    me::SpreadTerms(model, p);
    EXPECT_EQ(model.physical_poly.size(), 3u);
    for (const auto &[mono, c] : model.physical_poly) {
      EXPECT_EQ(mono.size(), 2u);
      EXPECT_DOUBLE_EQ(c, 1.0);
    }
  }
  // c x_i x_j, 2 couplers, chains of 2 and 3: c/2 on each coupler, c/4 on the
  // nodes of chain i, c/6 on those of chain j, -c/4 more on each coupler end.
  {
    me::Embedding e(2);
    e.Reset(5);
    e.PlaceChain({0, 1}, {{0, 1}});
    e.PlaceChain({2, 3, 4}, {{2, 3}, {3, 4}});
    e.Join(1, 0, 2, 0);
    e.Join(1, 0, 3, 0);
    Poly<Binary, double> p = Term<Binary, double>({0, 1}, 12.0);
    me::EmbeddedModel<Binary, double> model(p, 2);
    model.embedding = e;
    me::SpreadTerms(model, p);
    auto linear = [&](uint32_t q) {
      std::vector<int> x(5, 0);
      x[q] = 1;
      return model.physical_poly.Decode(x);
    };
    EXPECT_DOUBLE_EQ(linear(0), 3.0 - 3.0 - 3.0);  // chain i share, two coupler ends
    EXPECT_DOUBLE_EQ(linear(1), 3.0);
    EXPECT_DOUBLE_EQ(linear(2), 2.0 - 3.0);
    EXPECT_DOUBLE_EQ(linear(3), 2.0 - 3.0);
    EXPECT_DOUBLE_EQ(linear(4), 2.0);
  }
}

TEST(Spreading, DegreeAndCompleteness) {
  Poly<Binary, double> cubic = Term<Binary, double>({0, 1, 2}, 1.0);
  try {
    me::EmbeddedModel<Binary, double> model(cubic, 3);
    ADD_FAILURE();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "argument poly must be quadratic equation");
  }
  // Two chains without a coupler between them cannot carry their term.
  me::Embedding e(2);
  e.Reset(2);
  e.PlaceChain({0}, {});
  e.PlaceChain({1}, {});
  Poly<Binary, double> p = Term<Binary, double>({0, 1}, 1.0);
  me::EmbeddedModel<Binary, double> model(p, 2);
  model.embedding = e;
  EXPECT_THROW(me::SpreadTerms(model, p), std::runtime_error);
  // Chains are refused when they leave the graph or overlap.
  me::Embedding f(2);
  f.Reset(3);
  EXPECT_FALSE(f.PlaceChain({3}, {}));
  EXPECT_TRUE(f.PlaceChain({0, 1}, {{0, 1}}));
  EXPECT_FALSE(f.PlaceChain({2, 1}, {{1, 2}}));
  EXPECT_EQ(f.qubit_table, (std::vector<uint32_t>{0, 0, me::kFreeNode}));
}

TEST(ChainCouplings, StrengthFromTheVariablesCouplings) {
  // Variable 0 couples with 3 and 4 (norm 5); variable 1 with 0.3 and 0.4
  // (norm 0.5, below the floor 1); chains of two nodes.
  Poly<Ising, double> p = Term<Ising, double>({0, 2}, 3.0) + Term<Ising, double>({0, 3}, 4.0) +
                          Term<Ising, double>({1, 2}, 0.3) + Term<Ising, double>({1, 3}, 0.4);
  me::Embedding e(4);
  e.Reset(8);
  for (uint32_t v = 0; v < 4; ++v) e.PlaceChain({2 * v, 2 * v + 1}, {{2 * v, 2 * v + 1}});
  struct Case {
    double ratio;
    double s0, s1;
  };
  for (const Case c : {Case{2.0, 10.0, 2.0}, Case{0.0, 0.0, 0.0}}) {
    me::EmbeddedModel<Ising, double> model(p, 4);
    model.embedding = e;
    const auto physical = me::AddChainCouplings(model, c.ratio, 1.0);
    auto coupling = [&](uint32_t a, uint32_t b) {
      for (const auto &[mono, coef] : physical.physical_poly)
        if (mono.size() == 2 && mono[0] == a && mono[1] == b) return coef;
      return 0.0;
    };
    EXPECT_DOUBLE_EQ(coupling(0, 1), -c.s0);
    EXPECT_DOUBLE_EQ(coupling(2, 3), -c.s1);
    if (c.ratio == 0) EXPECT_TRUE(physical.physical_poly.empty());
  }
  me::EmbeddedModel<Ising, double> model(p, 4);
  model.embedding = e;
  try {
    me::AddChainCouplings(model, -1.0, 1.0);
    ADD_FAILURE();
  } catch (const std::out_of_range &ex) {
    EXPECT_STREQ(ex.what(), "chain_strength_ratio must be >= 0");
  }
  // Binary integer form at strength 1: half of it rounds up, so the pair gets
  // -2 and each end 1; agreeing nodes cost nothing.
  Poly<Binary, int> q = Term<Binary, int>({0, 1}, 0) + Term<Binary, int>({}, 2);
  me::Embedding one(1);
  one.Reset(2);
  one.PlaceChain({0, 1}, {{0, 1}});
  me::EmbeddedModel<Binary, int> im(q, 1);
  im.embedding = one;
  me::SpreadTerms(im, q);
  const auto ip = me::AddChainCouplings(im, 1.0, 1.0);
  EXPECT_EQ(ip.physical_poly.size(), 4u);
  EXPECT_EQ(ip.physical_poly.Decode(std::vector<int>{1, 1}), 2);
  EXPECT_EQ(ip.physical_poly.Decode(std::vector<int>{1, 0}), 3);
  // No variables: only the constant.
  me::EmbeddedModel<Binary, int> none(q, 0);
  none.embedding.Reset(2);
  me::SpreadTerms(none, Term<Binary, int>({}, 2));
  const auto np = me::AddChainCouplings(none, 1.0, 1.0);
  EXPECT_TRUE(np.chains.empty());
  EXPECT_EQ(np.physical_poly.Decode(std::vector<int>{}), 2);
}

TEST(ChainVote, MajorityOfTheChain) {
  struct Case {
    std::vector<uint32_t> chain;
    std::vector<int> values;
    int binary, ising;
  };
  const Case cases[] = {
      {{0, 1, 2}, {1, 1, 0}, 1, 1},
      {{0, 1, 2}, {1, 0, 0}, 0, -1},
      {{0, 1}, {1, 0}, 0, -1},       // a tie
      {{0, 1}, {1, -1}, 0, -1},
      {{0}, {3}, 0, -1},             // a value that is neither bit nor spin
      {{0, 5}, {1}, 1, 1},           // a node beyond the sample counts for neither
      {{}, {1}, 0, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(me::ChainVote<Binary>(c.chain, c.values), c.binary);
    EXPECT_EQ(me::ChainVote<Ising>(c.chain, c.values), c.ising);
  }
}

}  // namespace

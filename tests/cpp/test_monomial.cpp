// Monomial keys: hashes, folding rules and products.
#include <gtest/gtest.h>

#include <vector>

#include "core/monomial.hpp"

using tessel::Binary;
using tessel::Ising;

TEST(Monomial, HashesOfKnownKeys) {
  struct Case {
    std::vector<uint32_t> indices;
    uint64_t hash;
  };
  // Both key types are checked against the same number, so the kind of variable plays no part in
  // the hash. The values are exact: a change to the hash function fails here even if equal keys
  // still agree.
  const Case cases[] = {
      {{}, 0},
      {{0}, 0x9e3779b9ULL},
      {{1}, 0xff51afd83134d4dfULL},
      {{5}, 0xfc986f387b1f7153ULL},
      {{0, 1}, 0xff51afff78965834ULL},
      {{1, 2, 3}, 0x484f2ba48ce3fdc7ULL},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Binary(c.indices.begin(), c.indices.end()).Hash(), c.hash);
    EXPECT_EQ(Ising(c.indices.begin(), c.indices.end()).Hash(), c.hash);
  }
}

TEST(Monomial, FoldingRules) {
  // Reads the stored indices as they lie, so the comparisons below also pin ascending order.
  auto indices = [](const auto &m) { return std::vector<uint32_t>(m.begin(), m.end()); };
  EXPECT_EQ(indices(Binary{3, 1, 3, 3}), (std::vector<uint32_t>{1, 3}));
  // An Ising index stays only if it occurs an odd number of times, since a spin squared is 1:
  // three 3s leave one, two 2s leave none.
  EXPECT_EQ(indices(Ising{3, 1, 3, 3}), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(indices(Binary{2, 2}), (std::vector<uint32_t>{2}));
  EXPECT_TRUE(Ising({2, 2}).empty());
  EXPECT_TRUE(Ising({4, 4, 4, 4}).empty());
  EXPECT_EQ(Ising({2, 2}).Hash(), 0u);
  EXPECT_EQ(Binary({1, 2}), Binary({2, 1}));
  EXPECT_EQ(Binary({1, 2}).Hash(), Binary({2, 1}).Hash());
  // A 64-bit index keeps its low 32 bits.
  std::vector<uint64_t> wide{(uint64_t(1) << 32) + 7};
  EXPECT_EQ(indices(Binary(wide.begin(), wide.end())), (std::vector<uint32_t>{7}));
}

TEST(Monomial, ProductsAndLongKeys) {
  EXPECT_EQ(tessel::MonomialProduct(Binary{1, 2}, Binary{2, 3}), (Binary{1, 2, 3}));
  EXPECT_EQ(tessel::MonomialProduct(Ising{1, 2}, Ising{2, 3}), (Ising{1, 3}));
  EXPECT_TRUE(tessel::MonomialProduct(Ising{1, 2}, Ising{1, 2}).empty());
  // The empty key is the constant 1, hence the identity of the product.
  EXPECT_EQ(tessel::MonomialProduct(Binary{}, Binary{4}), (Binary{4}));
  // Five or more indices leave the inline slots and still compare and hash.
  Binary big{9, 8, 7, 6, 5, 4};
  EXPECT_EQ(big, (Binary{4, 5, 6, 7, 8, 9}));
  // Each factor has three indices and fits inline; only the product of six outgrows the slots.
  EXPECT_EQ(tessel::MonomialProduct(Binary{4, 5, 6}, Binary{7, 8, 9}), big);
  // A moved-from key is the constant monomial.
  Binary moved = std::move(big);
  EXPECT_EQ(moved.size(), 6u);
  EXPECT_TRUE(big.empty());
  EXPECT_EQ(big.Hash(), 0u);
}

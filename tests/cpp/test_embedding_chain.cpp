// Chain couplings of embedded problems: zero on intact chains, positive on
// broken ones, strengths from the variables' own couplings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "embedding/physical_model.hpp"

namespace me = tessel::minor_embedding;
using tessel::Binary;
using tessel::Ising;
using tessel::Poly;

template <class P>
struct KindOf;
template <class K, class C>
struct KindOf<Poly<K, C>> {
  using type = K;
};

template <class T>
class ChainCoupling : public ::testing::Test {};
using Forms = ::testing::Types<Poly<Binary, double>, Poly<Binary, int>, Poly<Ising, double>, Poly<Ising, int>>;
TYPED_TEST_SUITE(ChainCoupling, Forms);

TYPED_TEST(ChainCoupling, ZeroWhenNodesAgreePositiveWhenTheyDiffer) {
  using P = TypeParam;
  using K = typename KindOf<P>::type;
  constexpr bool kBinary = K::kIsBinary;
  const int lo = kBinary ? 0 : -1;
  for (int s : {4, 1, 5}) {  // odd integer strengths too
    P poly;
    me::AddChainCoupling(poly, 3, 7, s);
    std::vector<int> x(8, lo);
    for (int a : {lo, 1})
      for (int b : {lo, 1}) {
        x[3] = a;
        x[7] = b;
        const double e = static_cast<double>(poly.Decode(x));
        // Ising: -s s_p s_q is -s when equal; shift by s to compare like binary.
        const double cost = kBinary ? e : e + s;
        if (a == b)
          EXPECT_EQ(cost, 0) << s;
        else
          EXPECT_GT(cost, 0) << s;
      }
  }
}

TEST(ChainStrength, NormsFromQuadraticTermsOnly) {
  Poly<Binary, int> p;
  p.AddTerm(Binary{0}, 100);  // linear: left out
  p.AddTerm(Binary{0, 1}, 3);
  p.AddTerm(Binary{0, 2}, 4);
  p.AddTerm(Binary{1, 2}, 46341);  // its square wraps a 32-bit sum
  const auto norms = me::CouplingNorms(p, 3);
  EXPECT_DOUBLE_EQ(norms[0], 5.0);
  EXPECT_DOUBLE_EQ(norms[2], std::sqrt(16.0 + 46341.0 * 46341.0));
  // Nine couplings of -2^31 on one variable: their squares sum to 9 * 2^62,
  // beyond 64 bits; the norm is exactly 3 * 2^31.
  Poly<Binary, int> wide;
  for (tessel::Index j = 1; j <= 9; ++j) wide.AddTerm(Binary{0, j}, std::numeric_limits<int>::min());
  EXPECT_EQ(me::CouplingNorms(wide, 10)[0], 3.0 * 2147483648.0);
  EXPECT_EQ(me::CouplingNorms(wide, 10)[9], 2147483648.0);
  // Real couplings whose squares leave the range of doubles: the norm does
  // not. Two of 1e154 (squares 1e308 each), four of 1e200 (norm 2e200), and
  // the 64-bit coefficients of a problem formed wide.
  for (const auto &[coupling, count, norm] : {std::tuple{1e154, 2u, std::sqrt(2.0) * 1e154},
                                              std::tuple{1e200, 4u, 2e200}, std::tuple{-1e300, 1u, 1e300}}) {
    Poly<Binary, double> real;
    for (tessel::Index j = 1; j <= count; ++j) real.AddTerm(Binary{0, j}, coupling);
    EXPECT_DOUBLE_EQ(me::CouplingNorms(real, count + 1)[0], norm) << coupling;
    EXPECT_DOUBLE_EQ(me::CouplingNorms(real, count + 1)[1], std::abs(coupling)) << coupling;
  }
  Poly<Binary, int64_t> wide64;
  for (tessel::Index j = 1; j <= 4; ++j) wide64.AddTerm(Binary{0, j}, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(me::CouplingNorms(wide64, 5)[0], 2.0 * 9223372036854775808.0);
  EXPECT_EQ(me::ChainStrength<int>(2.0, 1.0, 0.5), 2);   // the floor
  EXPECT_EQ(me::ChainStrength<int>(1.5, 1.0, 5.0), 7);   // truncated
  EXPECT_DOUBLE_EQ(me::ChainStrength<double>(1.5, 1.0, 5.0), 7.5);
  EXPECT_THROW(me::ChainStrength<int>(1e10, 1.0, 5.0), std::invalid_argument);
  EXPECT_THROW(me::CheckChainStrengthArguments(-1.0, 1.0), std::out_of_range);
  EXPECT_THROW(me::CheckChainStrengthArguments(1.0, -1.0), std::out_of_range);
  EXPECT_NO_THROW(me::CheckChainStrengthArguments(NAN, 1.0));
}

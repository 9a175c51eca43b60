// Sums of doubles rounded once, whatever the order and cancellation of the
// terms, through both the exact accumulator and the quick pass before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "core/big_poly.hpp"
#include "core/exact_sum.hpp"

using namespace tessel;

namespace {

const double kInf = std::numeric_limits<double>::infinity();

double Exact(const std::vector<double> &terms) {
  ExactSum s;
  for (double t : terms) s.Add(t);
  return s.Value();
}

double Rounded(const std::vector<double> &terms) {
  return SumRoundedOnce([&](auto &adder) {
    for (double t : terms) adder.Add(t);
  });
}

// The terms added alternately to two sums, the second merged into the
// first, through both passes.
double Merged(const std::vector<double> &terms) {
  return SumRoundedOnce([&](auto &adder) {
    std::remove_cvref_t<decltype(adder)> other;
    for (std::size_t i = 0; i < terms.size(); ++i) (i % 2 ? other : adder).Add(terms[i]);
    adder.Merge(other);
  });
}

// The same sum in integers of any size.
double Big(const std::vector<double> &terms) {
  BigRealSum s;
  for (double t : terms) s.AddProduct(t, nullptr, 0);
  return s.Value();
}

double MergedExact(const std::vector<double> &terms) {
  ExactSum first, second;
  for (std::size_t i = 0; i < terms.size(); ++i) (i % 2 ? second : first).Add(terms[i]);
  first.Merge(second);
  return first.Value();
}

TEST(ExactSum, EverySumIsItsExactValueRoundedOnce) {
  struct Row {
    std::vector<double> terms;
    double sum;
  };
  const double tie = std::ldexp(1.0, 53);
  const Row rows[] = {
      {{}, 0.0},
      {{1.0, 1e300, -1e300}, 1.0},
      {{1e300, 1.0, -1e300}, 1.0},
      {{1.0, 1e20, -1e20, 0.5}, 1.5},
      {{0.1, 0.2, -0.3}, 0x1p-55},
      {{DBL_MAX, DBL_MAX, -DBL_MAX}, DBL_MAX},
      {{-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX, 1.0}, 1.0},
      {{DBL_MAX, DBL_MAX}, kInf},
      {{-DBL_MAX, -DBL_MAX}, -kInf},
      // DBL_MAX plus half its last unit is a tie to an odd mantissa: it rounds up, past the range.
      {{DBL_MAX, std::ldexp(1.0, 970)}, kInf},
      {{DBL_MAX, std::ldexp(1.0, 970), -DBL_TRUE_MIN}, DBL_MAX},
      // Ties go to the even mantissa; anything past the tie decides it.
      {{tie, 1.0}, tie},
      {{tie, 3.0}, tie + 4.0},
      {{tie, 1.0, DBL_TRUE_MIN}, tie + 2.0},
      {{tie, 1.0, -DBL_TRUE_MIN}, tie},
      {{-tie, -1.0, -DBL_TRUE_MIN}, -tie - 2.0},
      // Subnormals are exact.
      {{DBL_TRUE_MIN, DBL_TRUE_MIN, -DBL_MIN}, 2 * DBL_TRUE_MIN - DBL_MIN},
      {{1e-310, 1e300, -1e300}, 1e-310},
      {{DBL_MIN, -DBL_TRUE_MIN}, DBL_MIN - DBL_TRUE_MIN},
      // Infinities and NaN as IEEE addition.
      {{1.0, kInf, 1e308}, kInf},
      {{-kInf, DBL_MAX}, -kInf},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(Exact(row.terms), row.sum) << row.terms.size();
    EXPECT_EQ(Rounded(row.terms), row.sum) << row.terms.size();
    EXPECT_EQ(Merged(row.terms), row.sum) << row.terms.size();
    EXPECT_EQ(MergedExact(row.terms), row.sum) << row.terms.size();
    EXPECT_EQ(Big(row.terms), row.sum) << row.terms.size();
  }
  EXPECT_TRUE(std::isnan(Exact({kInf, -kInf})));
  EXPECT_TRUE(std::isnan(Merged({kInf, 1.0, -kInf})));
  EXPECT_TRUE(std::isnan(MergedExact({kInf, 1.0, -kInf})));
  EXPECT_TRUE(std::isnan(Rounded({kInf, 1.0, -kInf})));
  EXPECT_TRUE(std::isnan(Exact({1.0, std::nan("")})));
}

// Products of integers beyond 64 bits: summed exactly at any size and
// rounded once (BigRealSum), as a value at large values of variables is.
TEST(ExactSum, ProductsBeyond64BitsAreSummedExactly) {
  struct Term {
    double c;
    std::vector<int64_t> values;
  };
  struct Row {
    std::vector<Term> terms;
    double sum;
  };
  const int64_t m = int64_t(1) << 31;
  const Row rows[] = {
      {{{0.5, {m, m, m, m}}}, 0x1p123},
      {{{0.5, {m, m, m, m}}, {-1.0, {m, m, m, m / 2}}, {1.0, {}}}, 1.0},
      {{{0.5, {m, m, m, m}}, {-0.5, {-m, m, -m, m}}, {0.1, {3}}}, 0.30000000000000004},  // a tie, to even
      {{{DBL_MAX, {m}}, {-DBL_MAX, {m}}, {DBL_TRUE_MIN, {m, m}}}, 0x1p-1012},
      {{{DBL_MAX, {2, 2}}}, kInf},
      {{{-DBL_MAX, {m, m, m}}}, -kInf},
      {{{1e-300, {m, m, m, m, m, m, m, m}}}, 1e-300 * 0x1p248},
      {{{kInf, {m, m, m}}, {1.0, {}}}, kInf},
      {{{kInf, {m, -m, m}}}, -kInf},
  };
  for (const auto &row : rows) {
    BigRealSum s;
    for (const Term &t : row.terms) s.AddProduct(t.c, t.values.data(), t.values.size());
    EXPECT_EQ(s.Value(), row.sum) << row.terms.size();
  }
  BigRealSum nan;
  const int64_t zero[] = {m, 0};
  nan.AddProduct(kInf, zero, 2);
  EXPECT_TRUE(std::isnan(nan.Value()));
  EXPECT_EQ(RoundedProduct(0.1, zero, 1), 0.1 * m);
}

TEST(ExactSum, CancellingPairsInAnyOrderLeaveTheRest) {
  // Random magnitudes from 1e-300 to 1e300 that cancel in pairs, shuffled
  // among a few terms whose sum is a double: the sum is that double.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> exponent(-300, 300), mantissa(1, 10);
  for (int round = 0; round < 200; ++round) {
    std::vector<double> terms;
    for (int i = 0; i < 50; ++i) {
      const double x = mantissa(random) * std::pow(10.0, exponent(random));
      terms.push_back(x);
      terms.push_back(-x);
    }
    const double rest = std::ldexp(static_cast<double>(random() >> 12), static_cast<int>(random() % 200) - 100);
    terms.push_back(rest / 2);
    terms.push_back(rest / 4);
    terms.push_back(rest / 4);
    std::shuffle(terms.begin(), terms.end(), random);
    EXPECT_EQ(Exact(terms), rest);
    EXPECT_EQ(Rounded(terms), rest);
    EXPECT_EQ(Merged(terms), rest);
    EXPECT_EQ(MergedExact(terms), rest);
  }
}

TEST(ExactSum, SumsWithinQuadPrecisionRoundAsTheQuadSumDoes) {
  // Terms within 2^25 of one another sum exactly in 113 bits, and the quad
  // sum's rounding to double is the one rounding of the exact sum.
  std::mt19937_64 random(5);
  for (int round = 0; round < 20000; ++round) {
    const int base = static_cast<int>(random() % 1900) - 1000;
    std::vector<double> terms;
    __float128 quad = 0;
    for (int i = 0, n = 2 + static_cast<int>(random() % 8); i < n; ++i) {
      const double m = static_cast<double>(static_cast<int64_t>(random() >> 11) - (int64_t(1) << 52));
      const double t = std::ldexp(m, base + static_cast<int>(random() % 25));
      terms.push_back(t);
      quad += t;
    }
    EXPECT_EQ(Exact(terms), static_cast<double>(quad));
    EXPECT_EQ(Rounded(terms), static_cast<double>(quad));
    EXPECT_EQ(Merged(terms), static_cast<double>(quad));
  }
}

TEST(ExactSum, AProductOfADoubleAndAnIntegerIsNeverRounded) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> exponent(-300, 300), mantissa(-10, 10);
  for (int round = 0; round < 1000; ++round) {
    const double c = mantissa(random) * std::pow(10.0, exponent(random));
    const int64_t k = static_cast<int64_t>(random() >> 12) - (int64_t(1) << 51);
    ExactSum one;
    one.AddProduct(c, k);
    EXPECT_EQ(one.Value(), c * static_cast<double>(k));  // one correctly rounded product
    const double quick = SumRoundedOnce([&](auto &adder) { adder.AddProduct(c, k); });
    EXPECT_EQ(quick, c * static_cast<double>(k));
  }
  ExactSum beyond;
  beyond.AddProduct(1e308, 3);
  beyond.AddProduct(1e308, -2);
  EXPECT_EQ(beyond.Value(), 1e308);
  ExactSum most;
  most.AddProduct(DBL_MAX, INT64_MIN);
  most.AddProduct(DBL_MAX, INT64_MAX);
  most.AddProduct(DBL_MAX, 1);
  EXPECT_EQ(most.Value(), 0.0);
  EXPECT_TRUE(std::isnan(SumRoundedOnce([](auto &adder) { adder.AddProduct(kInf, 0); })));
}

TEST(ExactSum, UnitProductsFourAtATimeAreTheExactSum) {
  // Cells of magnitudes from 1e-300 to 1e300 times values of bits and spins,
  // some cancelling: the quick pass's four-lane sum, where it decides, is
  // the exact sum rounded once; where it does not, the exact pass's is.
  std::mt19937_64 random(13);
  std::uniform_real_distribution<double> exponent(-300, 300), mantissa(-10, 10);
  for (int round = 0; round < 2000; ++round) {
    const std::size_t n = random() % 23;
    std::vector<double> c(n), u(n);
    const double f = random() % 2 ? 1.0 : -1.0;
    for (std::size_t j = 0; j < n; ++j) {
      c[j] = mantissa(random) * std::pow(10.0, round % 2 ? exponent(random) : 0.0);
      u[j] = static_cast<double>(static_cast<int>(random() % 3) - 1);
      if (j > 0 && random() % 3 == 0) c[j] = u[j - 1] == 0 ? c[j] : -c[j - 1] * u[j - 1];
    }
    ExactSum exact;
    for (std::size_t j = 0; j < n; ++j) exact.Add(c[j] * u[j] * f);
    QuickSum quick;
    quick.Add(0.5);
    quick.AddUnitProducts(c.data(), u.data(), n, f);
    exact.Add(0.5);
    if (const auto decided = quick.Decided()) EXPECT_EQ(*decided, exact.Value()) << round;
  }
  // Small terms beside -1: summed in order each rounds, and the sum ends a
  // unit from the exact one, -1 + 8e-16 rounded once.
  const double c[] = {-1.0, 1e-16, 1e-16, 1e-16, 1e-16, 1e-16, 1e-16, 1e-16, 1e-16};
  const double u[] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  QuickSum small;
  small.AddUnitProducts(c, u, 9, -1.0);
  const auto decided = small.Decided();
  ASSERT_TRUE(decided.has_value());
  EXPECT_EQ(*decided, -0x1.ffffffffffff9p-1);
}

TEST(ExactSum, ManyTermsPassTheDigitsCarries) {
  // More terms than the accumulator adds between carries.
  ExactSum s;
  const long n = (1L << 29) + 12345;
  for (long i = 0; i < n; ++i) s.Add(i % 2 ? -DBL_MAX : DBL_MAX);
  s.Add(0.5);
  EXPECT_EQ(s.Value(), DBL_MAX + 0.5);
}

}  // namespace

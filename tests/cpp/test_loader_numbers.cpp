// The exact decimal sums the model writers state a bound at an extreme of a
// row with: the sum of the texts of doubles (their shortest decimals), or
// of halves of them, in as many digits as it takes; and the exact decimals
// of the points of a lattice of a step they state other bounds of such a
// row with.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "loader/expression.hpp"

using tessel::loader::DecimalSum;

namespace {

std::string Sum(std::initializer_list<double> values, bool half = false) {
  DecimalSum s;
  for (double v : values) s.Add(v, half);
  return s.Text();
}

TEST(DecimalSum, IsTheExactSumOfTheTexts) {
  EXPECT_EQ(Sum({}), "0");
  EXPECT_EQ(Sum({0.1, 0.2}), "0.3");  // 0.30000000000000004 in doubles
  EXPECT_EQ(Sum({1.0 / 7, 1.0 / 3, 2.23606797749979}), "2.71225845369026615");
  EXPECT_EQ(Sum({-0.1, -0.2, -1e6}), "-1000000.3");
  EXPECT_EQ(Sum({1e20, 5.0}), "100000000000000000005");
  EXPECT_EQ(Sum({0.00001}), "0.00001");
  EXPECT_EQ(Sum({1e-7, 2e-7}), "3e-07");
  EXPECT_EQ(Sum({1e21, 1e21}), "2e+21");
  EXPECT_EQ(Sum({1.5e-300, 1.5e-300}), "3e-300");
  // Far apart: every digit between them.
  const std::string wide = Sum({1e300, 1.0});
  EXPECT_EQ(wide.size(), std::string("1.").size() + 299 + std::string("1e+300").size());
  EXPECT_EQ(wide.substr(0, 3), "1.0");
  EXPECT_EQ(wide.substr(wide.size() - 6), "1e+300");
  EXPECT_EQ(Sum({0.1, 1e-17}), "0.10000000000000001");
  EXPECT_EQ(Sum({3.0, 0.25, 1e-20}), "3.25000000000000000001");  // each one finer than the sum before
  // Carries across limbs of 18 digits.
  EXPECT_EQ(Sum({999999999999999900.0, 100.0, 0.5}), "1000000000000000000.5");
}

TEST(DecimalSum, HalvesTheTextsOfListedPairs) {
  EXPECT_EQ(Sum({0.3}, true), "0.15");
  EXPECT_EQ(Sum({2.0 / 3, 1.0}, true), "0.8333333333333333");  // (0.6666666666666666 + 1) / 2
  EXPECT_EQ(Sum({-5e-324}, true), "-2.5e-324");
}

TEST(DecimalSum, RefusesWhatNoFileHolds) {
  DecimalSum s;
  EXPECT_THROW(s.Add(INFINITY), std::invalid_argument);
  s.Add(1.0);
  EXPECT_THROW(s.Add(-1.0), std::logic_error);
}

// n / d in every digit, in the shorter of the positional and the exponent
// form, as the shortest text of a double chooses them.
TEST(ExactQuotient, IsTheExactDecimalInTheFormOfADoublesText) {
  const auto text = [](int64_t n, int64_t d) {
    std::string s;
    tessel::loader::AppendExactQuotient(s, n, d);
    return s;
  };
  EXPECT_EQ(text(0, 50), "0");
  EXPECT_EQ(text(-400000000001, 50), "-8000000000.02");
  EXPECT_EQ(text(-800000000002, 100), "-8000000000.02");
  EXPECT_EQ(text(-4000000000001, 2), "-2000000000000.5");
  EXPECT_EQ(text(3, 4), "0.75");
  EXPECT_EQ(text(1, 10000), "1e-04");
  EXPECT_EQ(text(12, 100000 / 10), "0.0012");
  EXPECT_EQ(text(6000000000000, 2), "3e+12");
  EXPECT_EQ(text(-1234500000, 1000), "-1234500");
  // 2000001010.3516845703125 (5000001 times 400 + 1/8192), whose double's
  // shortest text is 2000001010.3516846.
  EXPECT_EQ(text(16384008276801, 8192), "2000001010.3516845703125");
  EXPECT_EQ(text(1, 3125), "0.00032");
  EXPECT_THROW(text(1, 3), std::logic_error);
}

}  // namespace

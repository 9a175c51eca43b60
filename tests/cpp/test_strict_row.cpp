// Strict rows as non-strict ones: which left sides take whole values only,
// and the bound that stands for p < r and p > r.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "constraint_test_util.hpp"
#include "core/constraint/strict_row.hpp"

using namespace tessel;
using constraint_test::BP;
using constraint_test::Make;
using IP = Poly<Binary, int>;
using Cond = Condition<double>;

namespace {

constexpr double k2p53 = 9007199254740992.0;

TEST(StrictRow, WholeValuesNeedWholeCoefficientsOfExactSums) {
  // The constant is not part of the left side.
  EXPECT_TRUE(TakesWholeValues(Make({{{0}, 1.0}, {{1}, -3.0}, {{0, 1}, 2.0}, {{}, 0.25}})));
  EXPECT_TRUE(TakesWholeValues(BP(0.5)));
  EXPECT_TRUE(TakesWholeValues(BP()));
  EXPECT_FALSE(TakesWholeValues(Make({{{0}, 1.0}, {{1}, 0.5}})));
  EXPECT_FALSE(TakesWholeValues(Make({{{0}, 1.0}, {{0, 1}, 1.0 + 1e-12}})));
  EXPECT_FALSE(TakesWholeValues(Make({{{0}, std::numeric_limits<double>::infinity()}})));
  EXPECT_FALSE(TakesWholeValues(Make({{{0}, std::nan("")}})));
  // Magnitudes adding up to 2^53 exactly: every value is a double.
  EXPECT_TRUE(TakesWholeValues(Make({{{0}, k2p53 - 1}, {{1}, -1.0}})));
  // 2^53 - 1 + 2 is 2^53 + 1, which no double holds (the sum in double
  // rounds to 2^53): not whole.
  EXPECT_FALSE(TakesWholeValues(Make({{{0}, k2p53 - 1}, {{1}, 2.0}})));
  EXPECT_FALSE(TakesWholeValues(Make({{{0}, k2p53}, {{1}, 1.0}})));
  // Integer coefficients are whole.
  EXPECT_TRUE(TakesWholeValues(Make<IP>({{{0}, 3}, {{1}, -2}, {{}, 7}})));
}

// For whole left sides the bound is the next whole number past r - t; the
// brute force below checks it against the model's own test over every whole
// value near r.
TEST(StrictRow, WholeBoundsHoldExactlyTheValuesTheModelAccepts) {
  const double t = ConditionTraits<double>::kTolerance;
  for (double r : {2.0, -2.0, 0.0, 1.5, -1.5, 2 + 5e-11, 2 - 5e-11, 2 + 2e-10, 2 - 2e-10, 1e15 + 0.5}) {
    const double lower = StrictRowBound(Cond::LT, r, t, true, 1.0);
    const double upper = StrictRowBound(Cond::GT, r, t, true, 1.0);
    for (double v = std::floor(r) - 3; v <= std::floor(r) + 3; ++v) {
      EXPECT_EQ(v <= lower + t, Cond::Test(Cond::LT, v, r)) << "v " << v << " < " << r;
      EXPECT_EQ(v >= upper - t, Cond::Test(Cond::GT, v, r)) << "v " << v << " > " << r;
    }
  }
  // Integer coefficients compare exactly (t = 0).
  EXPECT_EQ(StrictRowBound(Cond::LT, 2.0, 0.0, true, 1.0), 1.0);
  EXPECT_EQ(StrictRowBound(Cond::GT, -3.0, 0.0, true, 1.0), -2.0);
}

TEST(StrictRow, OtherBoundsMoveByTheMargin) {
  EXPECT_EQ(StrictRowBound(Cond::LT, 1.5, 1e-10, false, 0.25), 1.25);
  EXPECT_EQ(StrictRowBound(Cond::GT, 1.5, 1e-10, false, 0.25), 1.75);
  EXPECT_THROW(StrictRowBound(Cond::LE, 1.5, 1e-10, false, 0.25), std::logic_error);
  EXPECT_THROW(StrictRowBound(Cond::EQ, 1.5, 1e-10, true, 0.25), std::logic_error);
}

}  // namespace

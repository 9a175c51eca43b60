// Strict rows as non-strict ones: which left sides take whole values only,
// the step a row's bound is put on, and the bound that stands for p < r and
// p > r.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "constraint_test_util.hpp"
#include "core/constraint/strict_row.hpp"
#include "core/poly_text.hpp"

using namespace tessel;
using constraint_test::BP;
using constraint_test::Make;
using IP = Poly<Binary, int>;
using Cond = Condition<double>;

namespace {

constexpr double k2p53 = 9007199254740992.0;
const RowLeftSide kUnit{{1, 1, 0}, -1e18, 1e18};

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
    const double lower = StrictRowBound(Cond::LT, r, t, kUnit, 1.0);
    const double upper = StrictRowBound(Cond::GT, r, t, kUnit, 1.0);
    for (double v = std::floor(r) - 3; v <= std::floor(r) + 3; ++v) {
      EXPECT_EQ(v <= lower + t, Cond::Test(Cond::LT, v, r)) << "v " << v << " < " << r;
      EXPECT_EQ(v >= upper - t, Cond::Test(Cond::GT, v, r)) << "v " << v << " > " << r;
    }
  }
  // Integer coefficients compare exactly (t = 0).
  EXPECT_EQ(StrictRowBound(Cond::LT, 2.0, 0.0, kUnit, 1.0), 1.0);
  EXPECT_EQ(StrictRowBound(Cond::GT, -3.0, 0.0, kUnit, 1.0), -2.0);
}

// Fractional steps: the last multiple of the step inside the row, checked
// against the model's own test over every multiple near r, and printed as
// the short decimal the exact multiple is.
TEST(StrictRow, FractionalBoundsAreTheLastLatticeValueInsideTheRow) {
  const double t = ConditionTraits<double>::kTolerance;
  struct Row {
    BP left;
    double r;
    double lt, gt;  // the bounds of p < r and p > r
  };
  const Row rows[] = {
      {Make({{{0}, 0.25}, {{1}, 0.5}}), 0.75, 0.5, 1.0},
      {Make({{{0}, 0.25}, {{1}, 0.5}}), 0.25, 0.0, 0.5},
      {Make({{{0}, 0.25}, {{1}, 0.5}}), 0.6, 0.5, 0.75},
      {Make({{{0}, 0.25}, {{1}, 0.5}}), 0.75 + 5e-11, 0.5, 1.0},  // within the tolerance: r is 0.75
      {Make({{{0}, 0.25}, {{1}, 0.5}}), 0.75 + 2e-10, 0.75, 1.0},
      {Make({{{0}, 0.1}, {{1}, 0.2}, {{2}, -0.7}}), 0.3, 0.2, 0.4},
      {Make({{{0}, 19.99}, {{1}, 5.01}, {{2}, 24.99}, {{3}, 0.01}}), 45, 44.99, 45.01},
      {Make({{{0}, -12345.67}, {{0, 1}, 0.5}}), -1000, -1000.01, -999.99},
      // Bounds beyond the left side's values: on the lattice as they are,
      // and where the multiple would not be exact, one step past the span
      // (0.75 here), which holds the same points as r itself.
      {Make({{{0}, 0.25}, {{1}, 0.5}}), 3, 2.75, 3.25},
      {Make({{{0}, 0.25}, {{1}, 0.5}}), 1e20, 1.0, 1.0},
      {Make({{{0}, 0.25}, {{1}, 0.5}}), -1e20, -1.0, -1.0},
  };
  for (const Row &row : rows) {
    const RowLeftSide left = RowLeftSideOf(row.left);
    const ValueStep &step = left.step;
    ASSERT_TRUE(step && !step.unit()) << ToString(row.left);
    const double lt = StrictRowBound(Cond::LT, row.r, t, left, 1.0), gt = StrictRowBound(Cond::GT, row.r, t, left, 1.0);
    EXPECT_EQ(lt, row.lt) << ToString(row.left) << " < " << row.r;
    EXPECT_EQ(gt, row.gt) << ToString(row.left) << " > " << row.r;
    if (std::abs(row.r) > 1e6) continue;
    const auto near = static_cast<int64_t>(std::round(row.r / step.value()));
    for (int64_t k = near - 10; k <= near + 10; ++k) {
      const double v = step.Multiple(k);
      EXPECT_EQ(v <= lt, Cond::Test(Cond::LT, v, row.r)) << v << " < " << row.r;
      EXPECT_EQ(v >= gt, Cond::Test(Cond::GT, v, row.r)) << v << " > " << row.r;
    }
  }
}

// Left sides without a step: moved by the margin, but not past the left
// side's extreme value where that meets the row.
TEST(StrictRow, OtherBoundsMoveByTheMargin) {
  const RowLeftSide none{{}, -1.0, 2.0};
  EXPECT_EQ(StrictRowBound(Cond::LT, 1.5, 1e-10, none, 0.25), 1.25);
  EXPECT_EQ(StrictRowBound(Cond::GT, 1.5, 1e-10, none, 0.25), 1.75);
  EXPECT_EQ(StrictRowBound(Cond::GT, 1.9, 1e-10, none, 0.25), 2.0);
  EXPECT_EQ(StrictRowBound(Cond::LT, -0.9, 1e-10, none, 0.25), -1.0);
  // Rows no value meets stay so.
  EXPECT_EQ(StrictRowBound(Cond::GT, 2.0, 1e-10, none, 0.25), 2.25);
  EXPECT_EQ(StrictRowBound(Cond::LT, -1.0 + 5e-11, 1e-10, none, 0.25), -1.25 + 5e-11);
  EXPECT_THROW(StrictRowBound(Cond::LE, 1.5, 1e-10, none, 0.25), std::logic_error);
  EXPECT_THROW(StrictRowBound(Cond::EQ, 1.5, 1e-10, kUnit, 0.25), std::logic_error);
  // The left side's range: its negative and its positive coefficients.
  const RowLeftSide range = RowLeftSideOf(Make({{{0}, M_SQRT2}, {{1}, -0.5}, {{0, 1}, 3.0}, {{}, 7.0}}));
  EXPECT_FALSE(range.step);
  EXPECT_EQ(range.least, -0.5);
  EXPECT_EQ(range.greatest, M_SQRT2 + 3.0);
}

}  // namespace

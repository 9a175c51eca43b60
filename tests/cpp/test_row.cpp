// Rows as the files and the Gurobi client write them (<=, >= and = only):
// which polynomials take whole values, the lattice values a row's bound is
// put on, and the bounds that stand for p < r and p > r.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "constraint_test_util.hpp"
#include "core/constraint/row.hpp"
#include "core/poly_text.hpp"

using namespace tessel;
using constraint_test::BP;
using constraint_test::Make;
using IP = Poly<Binary, int>;
using Cond = Condition<double>;

namespace {

constexpr double k2p53 = 9007199254740992.0;
constexpr double kT = ConditionTraits<double>::kTolerance;

double Bound(const BP &p, int kind, double value, double margin = 1.0) {
  return RowOf(RowSideOf(p), kind, value, kT, margin, 0.0).bound;
}

TEST(Row, WholeValuesNeedWholeCoefficientsOfExactSums) {
  const auto whole = [](const auto &p) { return RowSideOf(p).whole; };
  EXPECT_TRUE(whole(Make({{{0}, 1.0}, {{1}, -3.0}, {{0, 1}, 2.0}, {{}, 4.0}})));
  EXPECT_TRUE(whole(BP(2.0)));
  EXPECT_TRUE(whole(BP()));
  // A fractional constant beside whole coefficients: the lattice of the
  // step 1, off the integers.
  EXPECT_TRUE(RowSideOf(Make({{{0}, 1.0}, {{1}, -3.0}, {{}, 0.25}})).lattice.stepped());
  EXPECT_FALSE(whole(Make({{{0}, 1.0}, {{1}, 0.5}})));
  EXPECT_FALSE(whole(Make({{{0}, 1.0}, {{0, 1}, 1.0 + 1e-12}})));
  // Magnitudes up to 2^53 in all: every sum exact.
  EXPECT_TRUE(whole(Make({{{0}, k2p53 - 1}, {{1}, -1.0}})));
  EXPECT_FALSE(whole(Make({{{0}, k2p53 - 1}, {{1}, 2.0}})));
  EXPECT_FALSE(whole(Make({{{0}, k2p53}, {{1}, 1.0}})));
  EXPECT_TRUE(whole(Make<IP>({{{0}, 3}, {{1}, -2}, {{}, 7}})));
}

// For whole values the strict bound is the next whole number past r - t;
// checked against the model's own test over every whole value near r.
TEST(Row, WholeStrictBoundsHoldExactlyTheValuesTheModelAccepts) {
  const BP p = Make({{{0}, 1.0}, {{1}, 1.0}, {{}, 3.0}});
  for (double r : {2.0, -2.0, 0.0, 1.5, -1.5, 2 + 5e-11, 2 - 5e-11, 2 + 2e-10, 2 - 2e-10, 1e15 + 0.5}) {
    const double lower = Bound(p, Cond::LT, r + 3), upper = Bound(p, Cond::GT, r + 3);
    for (double v = std::floor(r) - 3; v <= std::floor(r) + 3; ++v) {
      EXPECT_EQ(v <= lower + kT, Cond::Test(Cond::LT, v + 3, r + 3)) << "v " << v << " < " << r;
      EXPECT_EQ(v >= upper - kT, Cond::Test(Cond::GT, v + 3, r + 3)) << "v " << v << " > " << r;
    }
  }
  // Non-strict rows keep the value less the constant; integer coefficients
  // compare exactly (t = 0).
  EXPECT_EQ(Bound(p, Cond::LE, 4.5), 1.5);
  const IP q = Make<IP>({{{0}, 1}, {{1}, 1}, {{}, -1}});
  EXPECT_EQ(RowOf(RowSideOf(q), Cond::LT, 1.0, 0.0, 1.0, 0.0).bound, 1.0);
  EXPECT_EQ(RowOf(RowSideOf(q), Cond::GT, -4.0, 0.0, 1.0, 0.0).bound, -2.0);
}

// A lattice of a step: every row's bound is the last point the condition
// holds on its side, checked against the model's own test over the points
// near r, and printed as the short decimal the exact value is.
TEST(Row, LatticeBoundsAreTheLastLatticeValueInsideTheRow) {
  struct Case {
    BP p;
    int kind;
    double value;
    int kind_written;
    double bound;
  };
  const BP quarters = Make({{{0}, 0.25}, {{1}, 0.5}});
  const BP big = Make({{{0}, 0.01}, {{1}, 0.02}, {{}, 1e7}});
  const Case cases[] = {
      {quarters, Cond::LT, 0.75, Cond::LE, 0.5},
      {quarters, Cond::GT, 0.75, Cond::GE, 1.0},
      {quarters, Cond::LT, 0.25, Cond::LE, 0.0},
      {quarters, Cond::GT, 0.6, Cond::GE, 0.75},
      {quarters, Cond::LE, 0.7, Cond::LE, 0.5},
      {quarters, Cond::GE, 0.3, Cond::GE, 0.5},
      {quarters, Cond::EQ, 0.5, Cond::EQ, 0.5},
      // 5e-11 is no step: r is not 0.75.
      {quarters, Cond::LT, 0.75 + 5e-11, Cond::LE, 0.75},
      {quarters, Cond::LT, 0.75 + 2e-10, Cond::LE, 0.75},
      {Make({{{0}, 0.25}, {{}, 0.3}}), Cond::EQ, 0.55, Cond::EQ, 0.25},
      {Make({{{0}, 0.1}, {{1}, 0.2}, {{2}, -0.7}}), Cond::LT, 0.3, Cond::LE, 0.2},
      {Make({{{0}, 0.1}, {{1}, 0.2}, {{2}, -0.7}}), Cond::GT, 0.3, Cond::GE, 0.4},
      {Make({{{0}, 19.99}, {{1}, 5.01}, {{2}, 24.99}, {{3}, 0.01}}), Cond::LT, 45, Cond::LE, 44.99},
      {Make({{{0}, -12345.67}, {{0, 1}, 0.5}}), Cond::GT, -1000, Cond::GE, -999.99},
      // Large constants meet the bound before it is put on the lattice.
      {big, Cond::GT, 10000000.01, Cond::GE, 0.02},
      {big, Cond::GE, 10000000.01, Cond::GE, 0.01},
      {big, Cond::LT, 10000000.03, Cond::LE, 0.02},
      {Make({{{0}, -0.03}, {{1}, -0.03}, {{}, 4e6}}), Cond::LE, 3999999.94, Cond::LE, -0.06},
      // Bounds beyond the values: on the lattice as they are, and where
      // doubles cannot place them among the points, at the nearer extreme
      // (or the point past it), which holds the same values.
      {quarters, Cond::LT, 3, Cond::LE, 2.75},
      {quarters, Cond::GT, 3, Cond::GE, 3.25},
      {quarters, Cond::LT, 1e20, Cond::LE, 0.75},
      {quarters, Cond::GT, 1e20, Cond::GE, 1.0},
      {quarters, Cond::LT, -1e20, Cond::LE, -0.25},
      {quarters, Cond::GT, -1e20, Cond::GE, 0.0},
  };
  for (const Case &c : cases) {
    const RowSide side = RowSideOf(c.p);
    ASSERT_TRUE(side.lattice.stepped()) << ToString(c.p);
    EXPECT_FALSE(side.NeedsMargin(c.kind));
    const Row row = RowOf(side, c.kind, c.value, kT, 1.0, 1e-10);  // no widening on a lattice
    EXPECT_EQ(row.kind, c.kind_written) << ToString(c.p) << " " << c.kind << " " << c.value;
    EXPECT_EQ(row.bound, c.bound) << ToString(c.p) << " " << c.kind << " " << c.value;
    EXPECT_EQ(row.lower, c.bound);
    EXPECT_EQ(row.upper, c.bound);
    // The row keeps the values the model's test accepts.
    const ValueLattice &v = side.lattice;
    const auto test = LatticeTest(v, c.kind, c.value);
    for (int64_t k = v.least; k <= v.greatest; ++k) {
      const double left = v.Left(k);
      const bool in_row = c.kind_written == Cond::LE ? left <= c.bound : c.kind_written == Cond::GE ? left >= c.bound
                                                                                                      : left == c.bound;
      EXPECT_EQ(in_row, test(v.Value(k))) << ToString(c.p) << " " << c.kind << " " << c.value << " at " << left;
    }
  }
  // An equality that holds no point stays as it is.
  EXPECT_EQ(Bound(quarters, Cond::EQ, 0.3), 0.3);
}

// Left sides without a step: moved by the margin, but not past the left
// side's extreme value where that meets the row; non-strict rows widened by
// the caller's amount.
TEST(Row, OtherBoundsMoveByTheMargin) {
  RowSide none = RowSideOf(Make({{{0}, M_SQRT2}}));
  ASSERT_FALSE(none.lattice.exact);
  none.least = -1.0, none.greatest = 2.0;
  const auto strict = [&](int kind, double r) { return RowOf(none, kind, r, kT, 0.25, 0.0).bound; };
  EXPECT_TRUE(none.NeedsMargin(Cond::LT));
  EXPECT_FALSE(none.NeedsMargin(Cond::LE));
  EXPECT_EQ(strict(Cond::LT, 1.5), 1.25);
  EXPECT_EQ(strict(Cond::GT, 1.5), 1.75);
  EXPECT_EQ(strict(Cond::GT, 1.9), 2.0);
  EXPECT_EQ(strict(Cond::LT, -0.9), -1.0);
  // Rows no value meets stay so.
  EXPECT_EQ(strict(Cond::GT, 2.0), 2.25);
  EXPECT_EQ(strict(Cond::LT, -1.0 + 5e-11), -1.25 + 5e-11);
  const Row eq = RowOf(none, Cond::EQ, 1.5, kT, 0.25, 1e-10);
  EXPECT_EQ(eq.bound, 1.5);
  EXPECT_EQ(eq.lower, 1.5 - 1e-10);
  EXPECT_EQ(eq.upper, 1.5 + 1e-10);
  // In a file this module reads back, a strict bound whose row from the
  // extreme holds no whole number (which the reader's slack needs) is the
  // extreme itself.
  const RowSide one = RowSideOf(Make({{{0}, 2.68933}, {{1}, -0.979962}}));
  ASSERT_FALSE(one.lattice.exact);
  EXPECT_EQ(RowOf(one, Cond::LT, 0.0, kT, 1e-5, 0.0).bound, -1e-5);
  EXPECT_EQ(RowOf(one, Cond::LT, 0.0, kT, 1e-5, 0.0, true).bound, -0.979962);
  EXPECT_EQ(RowOf(one, Cond::GT, 1.5, kT, 1e-5, 0.0, true).bound, 1.5 + 1e-5);  // [1.50001, 2.68933] holds 2
  EXPECT_EQ(RowOf(one, Cond::GT, 2.1, kT, 1e-5, 0.0, true).bound, 2.68933);
  // The left side's range: its negative and its positive coefficients.
  const RowSide range = RowSideOf(Make({{{0}, M_SQRT2}, {{1}, -0.5}, {{0, 1}, 3.0}, {{}, 7.0}}));
  EXPECT_FALSE(range.lattice.exact);
  EXPECT_EQ(range.least, -0.5);
  EXPECT_EQ(range.greatest, M_SQRT2 + 3.0);
}

}  // namespace

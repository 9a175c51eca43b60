// The value step of a polynomial's left side, and the lattice a constraint's
// slack puts the polynomial's values on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "constraint_test_util.hpp"
#include "core/constraint/kind.hpp"
#include "core/constraint/value_step.hpp"
#include "core/poly_text.hpp"

using namespace tessel;
using namespace constraint_test;
using SP = Poly<Ising, double>;

namespace {

BP Linear(const std::vector<double> &coefficients, double constant = 0.0) {
  BP p;
  for (std::size_t i = 0; i < coefficients.size(); ++i) p.AddTerm(Binary::Single(static_cast<Index>(i)), coefficients[i]);
  p.AddTerm(Binary(), constant);
  return p;
}

TEST(ValueStep, TheLargestNumberOfWhichEveryCoefficientIsAMultiple) {
  struct Row {
    std::vector<double> coefficients;
    int64_t units, denominator;
  };
  const Row rows[] = {
      {{0.5, 0.5, 1}, 1, 2},
      {{0.25, -0.5}, 1, 4},
      {{0.1, 0.2, -0.7}, 1, 10},
      {{0.3 * 3, 0.6}, 3, 10},  // 0.8999999999999999 reads as 0.9
      {{0.05, 0.15}, 1, 20},
      {{19.99, 5.01, 24.99, 0.01}, 1, 100},
      {{12345.67, -2}, 1, 100},
      {{1.5, 2.25}, 3, 4},
      {{2, 4, -6}, 2, 1},
      {{0.0001, 1}, 1, 10000},
      {{1e9 + 0.5}, 2000000001, 2},
  };
  for (const Row &r : rows) {
    const ValueStep s = LeftSideStep(Linear(r.coefficients, 0.375));  // the constant plays no part
    EXPECT_EQ(s.units, r.units) << ToString(Linear(r.coefficients));
    EXPECT_EQ(s.denominator, r.denominator) << ToString(Linear(r.coefficients));
  }
  // Spins and products of variables: the same coefficients, the same step.
  EXPECT_EQ(LeftSideStep(Make<SP>({{{0}, 0.25}, {{0, 1}, -0.75}})).denominator, 4);
  EXPECT_EQ(LeftSideStep(Make({{{0, 1}, 0.1}, {{2}, 0.3}})).denominator, 10);
}

TEST(ValueStep, NoneForIrrationalLookingTinyOrFarTooFineSteps) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> rows = {
      {std::sqrt(2.0)},
      {1.0, M_PI},
      {1e6 * std::sqrt(2.0)},   // near 10^6, fractions of other denominators lie 10^-14 of it apart
      {1.0 / 3, 2.0 / 3},       // neither decimal nor binary
      {0.1 + 1e-9},            // off a fraction by more than 1e-12 of its size
      {0.00001, 1},            // a denominator beyond 10^4
      {1.0 / 9999, 1.0 / 9998},  // a common denominator beyond 10^4
      {2e9 + 0.5, 0.5},        // more than 2^31 - 1 steps
      {0.5, 1e15},
      {inf},
      {std::nan("")},
      {},
  };
  for (const auto &coefficients : rows) EXPECT_FALSE(LeftSideStep(Linear(coefficients))) << ToString(Linear(coefficients));
}

TEST(ValueStep, MultiplesAreTheNearestDoubles) {
  const ValueStep cents = LeftSideStep(Linear({19.99, 5.01}));
  EXPECT_EQ(cents.Multiple(4499), 44.99);
  EXPECT_EQ(cents.Multiple(-3), -0.03);
  EXPECT_EQ(cents.Span(), 2500);
}

// Binary left sides lie on multiples of g, spins on their all-up value plus
// multiples of 2g; integer values keep the whole numbers, and a left side
// without a step lies on no lattice.
TEST(ValueStep, LatticesOfTheKinds) {
  using constraint::LatticeOf;
  const auto binary = LatticeOf(Make({{{0}, 0.25}, {{1}, 0.5}, {{}, 0.1}}));
  EXPECT_FALSE(binary.whole);
  EXPECT_EQ(binary.constant, 0.1);
  EXPECT_EQ(binary.base, 0.0);
  EXPECT_EQ(binary.spacing(), 0.25);
  EXPECT_DOUBLE_EQ(binary.Value(3), 0.85);
  const auto spins = LatticeOf(Make<SP>({{{0}, 0.25}, {{1}, 0.5}}));
  EXPECT_FALSE(spins.whole);
  EXPECT_EQ(spins.base, 0.75);
  EXPECT_EQ(spins.spacing(), 0.5);
  EXPECT_EQ(spins.Value(-3), -0.75);
  // Whole coefficients with a fractional constant: a lattice off the integers.
  EXPECT_EQ(LatticeOf(Make({{{0}, 1.0}, {{}, 0.5}})).Value(1), 1.5);
  EXPECT_EQ(LatticeOf(Make<SP>({{{0}, 1.0}, {{}, 0.5}})).Value(-1), -0.5);
  for (const auto &v : {LatticeOf(Make<SP>({{{0}, 0.5}, {{1}, 0.5}})), LatticeOf(Make({{{0}, 2.0}, {{}, 1.0}})),
                        LatticeOf(Make<Poly<Binary, int>>({{{0}, 3}}))}) {
    EXPECT_TRUE(v.whole && v.exact);
  }
  // No step, or a constant beside which doubles cannot tell the steps apart:
  // no lattice.
  for (const BP &p : {Make({{{0}, std::sqrt(2.0)}}), Make({{{0}, 0.5}, {{}, 1e300}}), Make({{{0}, 0.5}, {{}, 1e15}})}) {
    const auto none = LatticeOf(p);
    EXPECT_TRUE(none.whole) << ToString(p);
    EXPECT_FALSE(none.exact) << ToString(p);
  }
  EXPECT_TRUE(LatticeOf(Make({{{0}, 0.5}, {{}, 1e14}})).exact);
}

}  // namespace

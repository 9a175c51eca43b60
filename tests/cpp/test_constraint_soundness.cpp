// The least violation the soundness check of penalties weighs: on whole
// values the exact distance from a target to the nearest value its test
// rejects, and without a step the value nearest to a range that the test
// rejects, found by the search of two halves (linear polynomials) or in
// Gray-code order (others) exactly as a plain listing of every assignment
// finds it, on both kinds; beyond 20 variables only the extremes count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include "core/constraint/formulation.hpp"
#include "core/exact_sum.hpp"

using namespace tessel;
using namespace tessel::constraint;

namespace {

// The least distance from [a, b] of a value `holds` rejects, over every
// assignment listed one by one, each value summed exactly.
template <class K>
std::optional<double> Listed(const Poly<K, double> &p, int n, double a, double b,
                             const std::function<bool(double)> &holds) {
  std::optional<double> least;
  for (uint32_t x = 0; x < (uint32_t(1) << n); ++x) {
    ExactSum sum;
    for (const auto &[m, c] : p) {
      double v = c;
      for (const Index i : m) {
        const bool set = x >> i & 1;
        if constexpr (std::is_same_v<K, Ising>) v = set ? -v : v;
        else v = set ? v : 0.0;
      }
      sum.Add(v);
    }
    const double value = sum.Value();
    if (holds(value) || (value >= a && value <= b)) continue;
    sum.Add(value < a ? -a : -b);
    const double d = std::abs(sum.Value());
    if (!least || d < *least) least = d;
  }
  return least;
}

template <class K>
void ListingsAgree(bool linear) {
  std::mt19937 rng(linear ? 11 : 12);
  std::uniform_real_distribution<double> coef(-3, 3), unit(0, 1);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + trial % 14;
    Poly<K, double> p;
    for (int i = 0; i < n; ++i) p.AddTerm(K::Single(static_cast<Index>(i)), coef(rng) * std::sqrt(2.0 + i));
    if (!linear && n >= 2) p.AddTerm(K{0, static_cast<Index>(n - 1)}, coef(rng));
    p.AddTerm(K(), coef(rng));
    const auto [min, max] = ValueRange(p);
    // A range [a, b] of the penalty's values inside the test's [lower,
    // upper], which either is the range itself or reaches a little beyond.
    const double a = min + (max - min) * unit(rng), b = a + (max - a) * unit(rng) * (trial % 3);
    const double lower = trial % 2 ? a : a - 1e-3 * unit(rng), upper = trial % 4 < 2 ? b : b + 1e-3 * unit(rng);
    const std::function<bool(double)> holds = [=](double v) { return v >= lower && v <= upper; };
    HeldInterval held;
    held.lower = lower, held.upper = upper;
    const auto found = sound::HeldViolation(p, LatticeOf(p), a, b, held);
    const auto listed = Listed(p, n, a, b, holds);
    ASSERT_EQ(found.has_value(), listed.has_value()) << trial;
    if (found) {
      EXPECT_EQ(found->value, *listed) << trial;
      EXPECT_EQ(exact_ratio::Nearest(found->exact), found->value);
    }
  }
}

TEST(HeldViolation, LinearPolynomialsMatchTheListingOfEveryAssignment) {
  ListingsAgree<Binary>(true);
  ListingsAgree<Ising>(true);
}

TEST(HeldViolation, OtherPolynomialsMatchTheListingOfEveryAssignment) {
  ListingsAgree<Binary>(false);
  ListingsAgree<Ising>(false);
}

TEST(HeldViolation, BeyondTwentyVariablesOnlyTheExtremesCount) {
  // sqrt(2) (x0 + ... + x20) - 0.5 takes k sqrt(2) - 0.5: the test [0,
  // 100] rejects only the least, -0.5.
  Poly<Binary, double> p;
  for (Index i = 0; i <= kListedVariables; ++i) p.AddTerm(Binary::Single(i), std::sqrt(2.0));
  p.AddTerm(Binary(), -0.5);
  HeldInterval held;
  held.lower = 0, held.upper = 100;
  const auto found = sound::HeldViolation(p, LatticeOf(p), 0.0, 100.0, held);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->value, 0.5);
  // With the bound at the third value the second one, sqrt(2) - 0.5, is
  // rejected too, but not listed: only the least value's distance counts.
  const double a = 2 * std::sqrt(2.0) - 0.5;
  HeldInterval above;
  above.lower = a;
  EXPECT_EQ(sound::HeldViolation(p, LatticeOf(p), a, 1000.0, above)->value, a + 0.5);
}

TEST(WholeViolation, TheDistanceToTheNearestRejectedValueIsExact) {
  // 1e9 q0 + 2e9 q1 takes 0, 1e9, 2e9, 3e9; the target 999999999.999999 (the
  // double 999999999.99999904632568359375) lies 2^-20 from 1e9.
  Poly<Binary, double> p;
  p.AddTerm(Binary::Single(0), 1e9);
  p.AddTerm(Binary::Single(1), 2e9);
  const ValueLattice v = LatticeOf(p);
  ASSERT_TRUE(v.whole && v.exact);
  const double t = 999999999.999999;
  const auto eq = HeldOf(v, Condition<double>::EQ, t);
  const auto d = sound::WholeViolation(p, v, t, 0.0, 3e9, eq, false);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->value, 0x1p-20);
  const auto on = HeldOf(v, Condition<double>::EQ, 2e9);
  EXPECT_EQ(sound::WholeViolation(p, v, 2e9, 0.0, 3e9, on, false)->value, 1e9);
  // At the greatest value nothing lies above.
  EXPECT_EQ(sound::WholeViolation(p, v, 3e9, 0.0, 3e9, HeldOf(v, Condition<double>::EQ, 3e9), true), std::nullopt);
  // A value within the test's tolerance of the target is accepted: of the
  // values of 10 q0 + 20 q1 that the target 10 - 5e-11 rejects, 0 and 20
  // are the nearest, 10 - 5e-11 and 10 + 5e-11 away.
  Poly<Binary, double> small;
  small.AddTerm(Binary::Single(0), 10);
  small.AddTerm(Binary::Single(1), 20);
  const ValueLattice w = LatticeOf(small);
  const double near = 10 - 5e-11;
  const auto d2 = sound::WholeViolation(small, w, near, 0.0, 30.0, HeldOf(w, Condition<double>::EQ, near), false);
  ASSERT_TRUE(d2);
  EXPECT_EQ(d2->value, near);
}

}  // namespace

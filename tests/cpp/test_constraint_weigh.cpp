// Where the builders skip the weighing of a penalty (sound::WeighingCannotFail):
// rows on a lattice whose gap spans few units, and no others; and every row,
// built with the weighing skipped where it may be and with every penalty
// weighed, is built or refused alike, with the same penalty.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "core/constraint/formulation.hpp"

using namespace tessel;
using namespace tessel::constraint;

namespace {

template <class K>
Poly<K, double> Linear(std::initializer_list<double> coefficients, double constant = 0) {
  Poly<K, double> p;
  Index i = 0;
  for (const double c : coefficients) p.AddTerm(K::Single(i++), c);
  if (constant != 0) p.AddTerm(K(), constant);
  return p;
}

// The predicate on p's own lattice, over its points from the least to the
// greatest (whole values: the values themselves).
template <class K>
bool CannotFail(const Poly<K, double> &p) {
  const ValueLattice v = LatticeOf(p);
  if (v.stepped()) return sound::WeighingCannotFail(p, v, v.least, v.greatest);
  const auto [min, max] = ValueRange(p);
  return sound::WeighingCannotFail(p, v, static_cast<int64_t>(min), static_cast<int64_t>(max));
}

TEST(WeighingCannotFail, LatticeRowsOfFewUnitsOnly) {
  using B = Binary;
  using S = Ising;
  // Cents, grams, whole numbers and spins' halves, beside constants too.
  EXPECT_TRUE(CannotFail(Linear<B>({0.07, 0.15, -0.4, 0.05})));
  EXPECT_TRUE(CannotFail(Linear<B>({0.07, 0.15, 0.4}, 1e9 + 0.25)));
  EXPECT_TRUE(CannotFail(Linear<B>({0.001, 0.999, 0.125})));
  EXPECT_TRUE(CannotFail(Linear<B>({3, 7, -20, 1}, 5)));
  EXPECT_TRUE(CannotFail(Linear<S>({0.07, 0.15, 0.4})));
  EXPECT_TRUE(CannotFail(Linear<S>({0.5, 1.5, 2}, 0.5)));
  // No step; a gap of more than 2^20 units; a coefficient whose rounding,
  // carried from terms that cancelled beside 1e12, is no typed number's.
  EXPECT_FALSE(CannotFail(Linear<B>({std::sqrt(2.0), 0.5})));
  EXPECT_FALSE(CannotFail(Linear<B>({0.01, 5000, 6000})));
  EXPECT_FALSE(CannotFail(Linear<B>({600000, 700000})));
  Poly<B, double> cancelled = Linear<B>({0.1, 0.2});
  cancelled += Linear<B>({1e12});
  cancelled -= Linear<B>({1e12});
  ASSERT_TRUE(LatticeOf(cancelled).exact);
  EXPECT_FALSE(CannotFail(cancelled));
  // Asked to weigh every penalty, it never skips.
  sound::weigh_every_penalty = true;
  EXPECT_FALSE(CannotFail(Linear<B>({0.07, 0.15})));
  sound::weigh_every_penalty = false;
}

// A builder's outcome: its refusal's text, or the penalty it forms.
struct Outcome {
  std::string refused;
  std::string penalty;
  bool operator==(const Outcome &) const = default;
};

template <class K>
Outcome Built(const std::function<Constraint<K, double>()> &build) {
  Outcome o;
  try {
    const Constraint<K, double> c = build();
    Quadratizer q(0, c.poly.empty() ? 0u : c.poly.max_index() + 1u);
    std::ostringstream os;
    os << c.RunGenerator(c.poly, q);
    o.penalty = os.str();
  } catch (const std::exception &e) {
    o.refused = e.what();
  }
  return o;
}

template <class K>
void SkippedAsWeighed(uint32_t seed) {
  std::mt19937 rng(seed);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Steps of cents, grams, quarters, whole numbers and halves, of up to 40
  // steps; whole numbers and cents of up to 4 10^6, whose squared gaps
  // doubles may not resolve.
  const double steps[] = {0.01, 0.001, 0.25, 1.0, 0.5, 1.0, 0.01};
  const int most[] = {40, 40, 40, 40, 40, 4000000, 4000000};
  const double constants[] = {0.0, 0.35, 1e6, 1e9 + 0.5, -123456.75};
  int built = 0, refused = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const double step = steps[trial % 7];
    const int n = 1 + pick(0, 19);
    Poly<K, double> p;
    for (int i = 0; i < n; ++i) {
      int k = pick(-most[trial % 7], most[trial % 7]);
      if (k == 0) k = 1;
      p.AddTerm(K::Single(static_cast<Index>(i)), k * step);
    }
    if (n >= 2 && trial % 7 == 0) p.AddTerm(K{0, 1}, pick(1, 9) * step);
    p.AddTerm(K(), constants[pick(0, 4)]);
    const auto [min, max] = ValueRange(p);
    // A bound at a value's point, off it by a little or by half a step,
    // or at an extreme.
    const double offsets[] = {0.0, 1e-11, step / 2, -step / 2, step / 3};
    const double at = std::round((min + (max - min) * pick(0, 100) / 100.0 - p.constant()) / step) * step +
                      p.constant() + offsets[pick(0, 4)];
    const double b = trial % 11 == 0 ? max : trial % 13 == 0 ? min : at;
    const double width = step * pick(1, 6);
    // The encodings: the default, and unary slack.
    const InequalityFormulation f = trial % 3 ? InequalityFormulation::Default : InequalityFormulation::Unary;
    const std::function<Constraint<K, double>()> forms[] = {
        [&] { return LessEqual(p, b, "", f, 0.5); },
        [&] { return GreaterEqual(p, b, "", f, 0.5); },
        [&] { return Clamp(p, b - width, b, "", f); },
        [&] { return EqualTo(p, b, ""); },
    };
    // Spins draw a slack spin a step: of the large rows only the equality
    // and the narrow clamp.
    const bool large = most[trial % 7] > 40;
    for (int which = 0; which < 4; ++which) {
      if (large && std::is_same_v<K, Ising> && which < 2) continue;
      const auto &form = forms[which];
      const Outcome skipped = Built<K>(form);
      sound::weigh_every_penalty = true;
      const Outcome weighed = Built<K>(form);
      sound::weigh_every_penalty = false;
      ASSERT_EQ(skipped, weighed) << "trial " << trial << ": " << p << ", bound " << b;
      built += skipped.refused.empty();
      refused += !skipped.refused.empty();
    }
  }
  std::cout << built << " built, " << refused << " refused\n";
  EXPECT_GT(built, 1000);
}

TEST(WeighingCannotFail, RowsSkippedAreBuiltAsWeighedBinary) { SkippedAsWeighed<Binary>(97); }
TEST(WeighingCannotFail, RowsSkippedAreBuiltAsWeighedSpins) { SkippedAsWeighed<Ising>(98); }

}  // namespace

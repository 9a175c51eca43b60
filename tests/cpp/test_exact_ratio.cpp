// The relaxations' coefficients are each the nearest double of their exact
// value: the quotient from extended precision is that double wherever it
// answers (at random, beside midpoints between doubles, at the ends of the
// normal range), and Quotient forms the polynomial of every exact sum
// divided exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <unordered_map>

#include "core/constraint/exact_ratio.hpp"
#include "core/poly.hpp"

using namespace tessel;
using namespace tessel::constraint;
using exact_ratio::Int;

namespace {

// A random whole number of `bits` bits (its top bit set), of either sign.
Int Random(std::mt19937_64 &rng, int bits, bool negative) {
  Int v = 1;
  for (int b = 1; b < bits; b += 32) v = (v << std::min(32, bits - b)) | Int(rng() >> (64 - std::min(32, bits - b)));
  return negative ? Int(-v) : v;
}

// NearestQuick is the exact division's double wherever it answers;
// `answers` counts those.
void ExpectNearest(const Int &n, const Int &d, int e, int &answers) {
  const std::optional<double> quick = exact_ratio::NearestQuick(n, d, e);
  if (!quick) return;
  ++answers;
  EXPECT_EQ(*quick, exact_ratio::NearestExact(n, d, e)) << n << " / " << d << " 2^" << e;
}

}  // namespace

TEST(ExactRatio, QuickQuotientIsTheNearestDoubleWhereItAnswers) {
  std::mt19937_64 rng(7);
  int answers = 0;
  // At random: numerators and divisors of 1 to 300 bits, either sign of n.
  for (int trial = 0; trial < 100000; ++trial) {
    const int nb = 1 + static_cast<int>(rng() % 300), db = 1 + static_cast<int>(rng() % 300);
    ExpectNearest(Random(rng, nb, trial % 2), Random(rng, db, false), static_cast<int>(rng() % 400) - 200, answers);
  }
  EXPECT_GT(answers, 95000);
  // Beside midpoints: m + 1/2 for 53-bit m, exactly (a tie, which goes to
  // even and which the quick quotient must leave alone) and 2^-k of it
  // away, and m itself.
  for (int trial = 0; trial < 20000; ++trial) {
    const Int m = Random(rng, 53, false);
    const int k = static_cast<int>(rng() % 120);
    const Int d = Int(1) << (k + 1), mid = (2 * m + 1) << k;
    for (const Int &n : {mid, Int(mid + 1), Int(mid - 1), Int(mid + (Int(1) << k / 2)), Int(2 * m << k)})
      ExpectNearest(n, d, 0, answers);
    EXPECT_FALSE(exact_ratio::NearestQuick(mid, d, 0).has_value());
  }
  // At the ends of the normal range and past them.
  for (const int e : {-1080, -1074, -1022, -1021, 960, 970, 1023, 1100})
    for (const Int &n : {Int(3), Int(Int(1) << 60), Int((Int(1) << 200) + 7)}) ExpectNearest(n, Int(7), e, answers);
}

TEST(ExactRatio, QuotientIsEachSumsNearestDouble) {
  std::mt19937_64 rng(11);
  using P = Poly<Binary, double>;
  for (int trial = 0; trial < 2000; ++trial) {
    exact_ratio::Terms<Binary> a;
    const int n = 2 + static_cast<int>(rng() % 6);
    const int spread = static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      const double c = std::ldexp(static_cast<double>(rng() >> 11), -52 - static_cast<int>(rng() % (spread + 1)));
      // The constant as the relaxations form it: a product of two doubles.
      const exact_ratio::Dyadic x = i == 0 && trial % 4 == 0
                                        ? exact_ratio::Product(exact_ratio::Of(c), exact_ratio::Of(1 / 3.0 + trial))
                                        : exact_ratio::Of(c);
      a.emplace_back(i == 0 ? Binary() : Binary::Single(static_cast<Index>(i)),
                     trial % 3 ? x : exact_ratio::Negated(x));
    }
    const double divisor = std::ldexp(static_cast<double>(rng() >> 11), -50);
    const exact_ratio::Dyadic d = exact_ratio::Of(trial % 2 ? divisor : -divisor);
    for (const int power : {1, 2}) {
      const P got = exact_ratio::Quotient<P>(a, d, power);
      // Every sum exactly, then divided exactly.
      int e = a[0].second.e;
      for (const auto &[m, c] : a) e = std::min(e, c.e);
      std::unordered_map<Binary, Int> sums;
      for (std::size_t i = 0; i < a.size(); ++i) {
        const Int ci = exact_ratio::At(a[i].second, e);
        if (power == 1) {
          sums[a[i].first] += ci;
          continue;
        }
        sums[MonomialProduct(a[i].first, a[i].first)] += ci * ci;
        for (std::size_t j = i + 1; j < a.size(); ++j)
          sums[MonomialProduct(a[i].first, a[j].first)] += 2 * ci * exact_ratio::At(a[j].second, e);
      }
      const Int den = power == 1 ? Int(d.m) : Int(d.m * d.m);
      const int exponent = power == 1 ? e - d.e : 2 * (e - d.e);
      P want;
      for (const auto &[m, s] : sums)
        want.AddTerm(m, exact_ratio::NearestExact(den < 0 ? Int(-s) : s, den < 0 ? Int(-den) : den, exponent));
      ASSERT_EQ(got.size(), want.size()) << trial;
      for (const auto &[m, c] : want) {
        const double *g = got.Find(m);
        ASSERT_NE(g, nullptr) << trial;
        EXPECT_EQ(*g, c) << trial << " power " << power;
      }
    }
  }
}

// The search of a polynomial's values nearest to a number: for linear and
// quadratic polynomials on bits and spins, with coefficients of mixed
// magnitudes, large constants, equal coefficients (many assignments of one
// value) and small whole numbers and quarters (whose values span few units,
// searched as the offsets they reach), every answer is the one a listing of every assignment gives,
// each value summed exactly in big integers, and each comes with an
// assignment that takes it.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "core/constraint/lattice.hpp"
#include "core/constraint/values.hpp"

using namespace tessel;
using namespace tessel::constraint;

namespace {

using exact_ratio::Dyadic;
using exact_ratio::Int;

// -1, 0 or 1 as a < b, a == b, a > b.
int Compare(const Dyadic &a, const Dyadic &b) {
  const Dyadic d = exact_ratio::Sum(a, exact_ratio::Negated(b));
  return d.m < 0 ? -1 : d.m > 0 ? 1 : 0;
}

// Every value of p over n variables (indices 0..n-1), exactly.
template <class K>
std::vector<Dyadic> AllValues(const Poly<K, double> &p, int n) {
  std::vector<Dyadic> out;
  for (uint32_t x = 0; x < (uint32_t(1) << n); ++x) {
    Dyadic sum;
    for (const auto &[m, c] : p) {
      Dyadic v = exact_ratio::Of(c);
      for (const Index i : m) {
        const bool set = x >> i & 1;
        if constexpr (std::is_same_v<K, Ising>) v = set ? exact_ratio::Negated(v) : v;
        else v = set ? v : Dyadic{};
      }
      sum = exact_ratio::Sum(sum, v);
    }
    out.push_back(sum);
  }
  return out;
}

// p's exact value at the values of its variables.
template <class K>
Dyadic ValueOf(const Poly<K, double> &p, const std::vector<int> &values) {
  Dyadic sum;
  for (const auto &[m, c] : p) {
    Dyadic v = exact_ratio::Of(c);
    for (const Index i : m) v = exact_ratio::Product(v, exact_ratio::Whole(values[i]));
    sum = exact_ratio::Sum(sum, v);
  }
  return sum;
}

template <class K>
Poly<K, double> Random(std::mt19937_64 &rng, int n, bool quadratic, int shape) {
  std::uniform_real_distribution<double> u(-1, 1);
  Poly<K, double> p;
  for (int i = 0; i < n; ++i) {
    double c = u(rng);
    if (shape == 1) c = std::sqrt(2.0);                        // every coefficient equal
    if (shape == 2) c = std::ldexp(c, static_cast<int>(rng() % 60) - 30);  // mixed magnitudes
    if (shape == 3) c = std::round(c * 100) / 100;             // cents
    if (shape == 4) c = std::round(c * 40);                    // small whole numbers (few units in all)
    if (shape == 5) c = std::round(c * 6) / 4;                 // quarters, zero among them
    p.AddTerm(K::Single(static_cast<Index>(i)), c);
    if (quadratic && i > 0) p.AddTerm(K{static_cast<Index>(i - 1), static_cast<Index>(i)}, u(rng) / 3);
  }
  if (shape == 3) p.AddTerm(K(), 4e12 + 0.07);
  return p;
}

template <class K>
void CheckAgainstListing(int n, bool quadratic, int shape, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const Poly<K, double> p = Random<K>(rng, n, quadratic, shape);
  const auto search = values::Search<K>::Of(p);
  ASSERT_TRUE(search);
  const std::vector<Dyadic> all = AllValues(p, n);
  std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
  for (int trial = 0; trial < 40; ++trial) {
    // A bound at a value, or between values, or beyond them all.
    const Dyadic at = all[pick(rng)];
    double x = exact_ratio::Approx(at);
    if (trial % 3 == 1) x = std::nextafter(x, 1e300);
    if (trial % 7 == 6) x = (trial % 2 ? 1 : -1) * 1e20;
    for (const bool strict : {false, true}) {
      const Dyadic bound = exact_ratio::Of(x);
      std::optional<Dyadic> below, above;
      for (const Dyadic &v : all) {
        const int c = Compare(v, bound);
        if ((strict ? c < 0 : c <= 0) && (!below || Compare(v, *below) > 0)) below = v;
        if ((strict ? c > 0 : c >= 0) && (!above || Compare(v, *above) < 0)) above = v;
      }
      const auto found_below = search->GreatestAtMost(search->AtMostBound(x, strict));
      const auto found_above = search->LeastAtLeast(search->AtLeastBound(x, strict));
      ASSERT_EQ(found_below.has_value(), below.has_value()) << n << " " << quadratic << " " << shape << " " << x;
      ASSERT_EQ(found_above.has_value(), above.has_value()) << n << " " << quadratic << " " << shape << " " << x;
      if (below) EXPECT_EQ(Compare(search->Exact(*found_below), *below), 0);
      if (above) EXPECT_EQ(Compare(search->Exact(*found_above), *above), 0);
      // Each value found comes with an assignment that takes it.
      std::array<values::Question, 2> q{{{search->AtMostBound(x, strict), true, {}},
                                         {search->AtLeastBound(x, strict), false, {}}}};
      search->Answer(q);
      for (const auto &asked : q) {
        const auto w = search->Witness(asked);
        ASSERT_EQ(w.has_value(), asked.found.has_value());
        if (!w) continue;
        EXPECT_TRUE(search->ValueAt(*w) == *asked.found);
        // The assignment read back through the polynomial itself.
        std::vector<int> values(n, K::kIsBinary ? 0 : 1);
        for (std::size_t j = 0; j < search->variables(); ++j)
          if (*w >> j & 1) values[search->Variable(j)] = K::kIsBinary ? 1 : -1;
        EXPECT_EQ(Compare(ValueOf(p, values), search->Exact(*asked.found)), 0);
      }
      // A window from the bound to a little past it holds a value exactly
      // where the nearest value above lies within it.
      const double past = x + std::abs(x) * 1e-9 + 1e-12;
      const Dyadic end = exact_ratio::Of(past);
      EXPECT_EQ(search->AnyWithin(search->AtLeastBound(x, strict), search->AtMostBound(past, false)),
                above && Compare(*above, end) <= 0);
    }
  }
}

TEST(ValueSearch, AgreesWithListingEveryAssignment) {
  uint64_t seed = 1;
  for (const int n : {1, 2, 5, 9, 12})
    for (const bool quadratic : {false, true})
      for (const int shape : {0, 1, 2, 3, 4, 5}) {
        CheckAgainstListing<Binary>(n, quadratic, shape, seed++);
        CheckAgainstListing<Ising>(n, quadratic, shape, seed++);
      }
}

// The values a held interval keeps are those whose doubles it keeps: at
// and a unit beside the values' own doubles, open and closed, the range in
// units agrees with the test on every value.
TEST(ValueSearch, HeldValuesAgreeWithTheTestToTheLastUnit) {
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 1 + trial % 6;
    const Poly<Binary, double> p = Random<Binary>(rng, n, trial % 2 == 1, trial % 4);
    const auto search = values::Search<Binary>::Of(p);
    ASSERT_TRUE(search);
    const std::vector<Dyadic> all = AllValues(p, n);
    for (int pick = 0; pick < 8; ++pick) {
      const double v = exact_ratio::Approx(all[rng() % all.size()]);
      const double ends[] = {v, std::nextafter(v, 1e300), std::nextafter(v, -1e300), v + 1e-10};
      HeldInterval held;
      held.lower = ends[rng() % 4];
      held.upper = ends[rng() % 4] + (pick % 2 ? 0.5 : 0.0);
      held.lower_open = rng() % 2;
      held.upper_open = rng() % 2;
      if (pick % 3 == 0) held.lower = -std::numeric_limits<double>::infinity();
      const auto range = search->Held(held);
      for (const Dyadic &value : all) {
        const double rounded = exact_ratio::Nearest(exact_ratio::Ratio{value, 1});
        // The value in units exactly: a whole number of them.
        const Int scaled = value.e >= search->exponent() ? Int(value.m << (value.e - search->exponent()))
                                                          : Int(value.m >> (search->exponent() - value.e));
        const Int magnitude = scaled < 0 ? Int(-scaled) : scaled;
        const auto low = static_cast<uint64_t>(magnitude & Int(~uint64_t(0))), high = static_cast<uint64_t>(magnitude >> 64);
        const auto whole = static_cast<values::Units>((static_cast<unsigned __int128>(high) << 64) | low);
        const values::Units exact = scaled < 0 ? -whole : whole;
        ASSERT_EQ(Compare(search->Exact(exact), value), 0);
        EXPECT_EQ(range.Holds(exact), held.Holds(rounded)) << trial << " " << pick << " " << rounded;
      }
    }
  }
}

// Bounds whose last bit lies 1 to 70 bits below the unit of whole
// coefficients round to the units either side of them: zero and one, or
// minus one and zero.
TEST(ValueSearch, BoundsFarBelowTheUnitRoundToTheUnitsBesideThem) {
  Poly<Binary, double> p;
  p.AddTerm(Binary::Single(0), 1.0);
  p.AddTerm(Binary::Single(1), 2.0);
  const auto s = values::Search<Binary>::Of(p);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->exponent(), 0);
  for (int k = 1; k <= 70; ++k)
    for (const double x : {std::ldexp(3.0, -k - 1), std::ldexp(-3.0, -k - 1), std::ldexp(0x1.fffffffffffffp-1, -k + 1)}) {
      const values::Units below = x > 0 ? 0 : -1, above = below + 1;
      EXPECT_EQ(s->AtMostBound(x, false), below) << k << " " << x;
      EXPECT_EQ(s->AtLeastBound(x, false), above) << k << " " << x;
      EXPECT_EQ(s->AtMostBound(x, true), below) << k << " " << x;
      EXPECT_EQ(s->AtLeastBound(x, true), above) << k << " " << x;
    }
}

TEST(ValueSearch, ExtremesOfTwentyVariablesAndRefusals) {
  Poly<Binary, double> p;
  for (Index i = 0; i < 20; ++i) p.AddTerm(Binary::Single(i), i % 2 ? -0.5 - i : 1.0 / (i + 3));
  p.AddTerm(Binary(), 7.0);
  const auto s = values::Search<Binary>::Of(p);
  ASSERT_TRUE(s);
  double least = 7, greatest = 7;
  for (const auto &[m, c] : p)
    if (!m.empty()) (c < 0 ? least : greatest) += c;
  EXPECT_DOUBLE_EQ(s->Rounded(s->Least()), least);
  EXPECT_DOUBLE_EQ(s->Rounded(s->Greatest()), greatest);
  // 21 variables, or magnitudes 2^128 apart, are not searched.
  p.AddTerm(Binary::Single(20), 1.0);
  EXPECT_FALSE(values::Search<Binary>::Of(p));
  Poly<Binary, double> wide;
  wide.AddTerm(Binary::Single(0), 0x1p95);
  wide.AddTerm(Binary::Single(1), 0x1p-33);
  EXPECT_FALSE(values::Search<Binary>::Of(wide));
}

}  // namespace

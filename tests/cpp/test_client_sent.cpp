// What leaves a client (SentNumbers, CheckFiniteSent): the sum of the
// magnitudes of every number sent, the constant and weighted penalties
// included, bounds every sum a service can form of them at any state and in
// any order; a problem past that bound is refused with the one text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <initializer_list>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "client_test_util.hpp"
#include "client/common/finite.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"

using tessel::Binary;
using tessel::Ising;
using tessel::Poly;
using tessel::QuboMatrix;
using tessel::client::CheckFiniteSent;
using tessel::client::kNotFiniteCoefficient;
using tessel::client::SentNumbers;

using client_test::Failure;

namespace {

using BP = Poly<Binary, double>;

BP Term(std::initializer_list<tessel::Index> vars, double c, double constant = 0.0) {
  BP p;
  p.AddTerm(Binary(vars), c);
  p += constant;
  return p;
}

// The text CheckFiniteSent refuses with, or "" when it holds.
std::string Refusal(const std::function<void()> &check) {
  try {
    check();
  } catch (const std::invalid_argument &e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(SentNumbers, RefusesWhatAServiceCannotSum) {
  const std::string refused = kNotFiniteCoefficient;
  QuboMatrix<double> cells(2);
  cells.at_unchecked(0, 0) = -1e308;
  cells.at_unchecked(0, 1) = 0.5e308;
  struct Case {
    const char *what;
    std::function<void()> check;
    std::string expected;
  };
  const Case cases[] = {
      // -0.85e308 s0 - 0.85e308 s1 in bits: every number a double, 5.1e308 in all.
      {"bits with their offset",
       [] { CheckFiniteSent(Term({0}, -1.7e308) + Term({1}, -1.7e308, 1.7e308)); }, refused},
      {"the same spins", [] { CheckFiniteSent(Poly<Ising, double>(Ising::Single(0), -0.85e308)); }, ""},
      {"an offset apart", [] { CheckFiniteSent(Term({0}, -1.7e308), 0.05e308); }, ""},
      {"an offset apart past the range", [] { CheckFiniteSent(Term({0}, -1.7e308), 0.1e308); }, refused},
      {"half the range twice", [] { CheckFiniteSent(Term({0}, DBL_MAX / 2), Term({1}, -DBL_MAX / 2)); }, refused},
      {"just under half twice",
       [] { CheckFiniteSent(Term({0}, DBL_MAX / 2 * (1 - 0x1p-19)), Term({1}, -DBL_MAX / 2 * (1 - 0x1p-19))); }, ""},
      {"a matrix and its constant", [&] { CheckFiniteSent(cells, -0.5e308); }, refused},
      {"a matrix alone", [&] { CheckFiniteSent(cells); }, ""},
      {"an infinite coefficient", [] { CheckFiniteSent(Term({0}, INFINITY)); }, refused},
      {"a NaN constant", [] { CheckFiniteSent(Term({0}, 1.0), NAN); }, refused},
      {"integer coefficients", [] { CheckFiniteSent(Poly<Binary, int>(Binary::Single(0), 2147483647), 1.7e308); },
       ""},
  };
  for (const Case &c : cases) EXPECT_EQ(Refusal(c.check), c.expected) << c.what;
}

// A penalty the service weighs by its multiplier counts at that weight, an
// integer one too; the product of two finite numbers may be none.
TEST(SentNumbers, WeighsPenaltiesByTheirMultipliers) {
  const auto weighted = [](const auto &penalty, long double weight) {
    return Refusal([&] {
      SentNumbers sent;
      sent.Add(Term({0}, 1e300));
      sent.Add(penalty, weight);
      sent.Check();
    });
  };
  EXPECT_EQ(weighted(Term({0, 1}, 1e300), 1e7L), "");
  EXPECT_EQ(weighted(Term({0, 1}, 1e300), 1e9L), kNotFiniteCoefficient);
  EXPECT_EQ(weighted(Term({0, 1}, 1e300), 1e300L), kNotFiniteCoefficient);
  EXPECT_EQ(weighted(Poly<Binary, int>(Binary::Single(1), 2147483647), 1e290L), "");
  EXPECT_EQ(weighted(Poly<Binary, int>(Binary::Single(1), 2147483647), 1e300L), kNotFiniteCoefficient);
}

// What the check lets through sums finite in doubles in every order, and
// what it refuses lies just past that: numbers of one sign (the worst case
// of any signs, whose partial sums reach the whole magnitude), in ascending
// and descending order.
TEST(SentNumbers, WhatItHoldsSumsFiniteInEveryOrder) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> share(0.1, 1.0);
  for (int round = 0; round < 40; ++round) {
    std::vector<double> weights(1 + random() % 300);
    long double total = 0;
    for (double &w : weights) total += w = share(random);
    // Scaled so that their sum lies just inside the bound, or just past it.
    const bool inside = round % 2 == 0;
    const long double target = tessel::client::kSafeMagnitude * (inside ? 1 - 0x1p-40L : 1 + 0x1p-40L);
    BP poly;
    std::vector<double> numbers;
    for (std::size_t k = 0; k < weights.size(); ++k) {
      const double c = static_cast<double>(weights[k] / total * target);
      poly.AddTerm(Binary::Single(static_cast<tessel::Index>(k)), c);
      numbers.push_back(c);
    }
    const std::string refusal = Refusal([&] { CheckFiniteSent(poly); });
    ASSERT_EQ(refusal, inside ? "" : kNotFiniteCoefficient) << round;
    if (!inside) continue;
    for (const bool ascending : {false, true}) {
      std::sort(numbers.begin(), numbers.end(), [&](double a, double b) { return ascending ? a < b : a > b; });
      double partial = 0;
      for (const double c : numbers) partial += c;
      EXPECT_TRUE(std::isfinite(partial)) << round;
    }
  }
}

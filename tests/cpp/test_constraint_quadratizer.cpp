// Reduction to degree two: exactness by brute force for every method, and the
// exact terms, numbering and pair sharing of the reductions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "constraint_test_util.hpp"
#include "core/constraint/quadratizer.hpp"
#include "core/poly_text.hpp"

using namespace tessel;
using namespace constraint_test;

namespace {

struct MethodCase {
  int method;
  const char *name;
  friend void PrintTo(const MethodCase &m, std::ostream *os) { *os << m.name; }
};
const MethodCase kMethods[] = {
    {0, "ishikawa_kzfd"}, {1, "substitution"}, {2, "substitution_kzfd"}, {3, "ishikawa"}, {4, "sequential"},
};

class QuadratizeExact : public ::testing::TestWithParam<MethodCase> {};

// For random integer polynomials of degree up to five (and linear and
// quadratic ones, which must come back unchanged in value), the result is at
// most quadratic and its minimum over the ancillary variables equals the
// input at every assignment; a second polynomial through the same
// Quadratizer (sharing its pair table) is exact too.
TEST_P(QuadratizeExact, MinimumOverAncillaryEqualsInput) {
  std::mt19937 rng(1234 + GetParam().method);
  struct Shape {
    unsigned n, count, degree;
  };
  const Shape shapes[] = {{4, 3, 1}, {4, 5, 2}, {4, 4, 4}, {5, 5, 5}, {6, 4, 6}, {5, 8, 3}};
  for (const Shape &s : shapes) {
    for (int rep = 0; rep < 6; ++rep) {
      const BP first = RandomPoly(rng, s.n, s.count, s.degree);
      const BP second = RandomPoly(rng, s.n, s.count, s.degree);
      Quadratizer q(GetParam().method, s.n);
      const BP r1 = Quadratizer::Quadratize(first, q);
      const BP r2 = Quadratizer::Quadratize(second, q);
      ASSERT_LE(q.num_vars, 18u) << "test too large";
      for (const BP *r : {&r1, &r2}) ASSERT_TRUE(r->is_quadratic()) << ToString(*r);
      const auto m1 = MinOverAncillary(r1, s.n, q.num_vars);
      const auto m2 = MinOverAncillary(r2, s.n, q.num_vars);
      for (uint64_t x = 0; x < (uint64_t(1) << s.n); ++x) {
        ASSERT_NEAR(m1[x], ValueAt(first, x), 1e-9) << ToString(first) << " -> " << ToString(r1) << " at " << x;
        ASSERT_NEAR(m2[x], ValueAt(second, x), 1e-9) << ToString(second) << " -> " << ToString(r2) << " at " << x;
      }
      if (s.degree <= 2) {
        EXPECT_TRUE(r1.Equals(first) || GetParam().method == 1 || GetParam().method == 2) << ToString(r1);
      }
    }
  }
}

// The integer reduction of a polynomial against the real reduction of the
// same polynomial. With integer substitution weights (multiplier 1) both form
// the same coefficients, so the integer result is the real result, term for
// term and with the same numbering, exactly when every real coefficient fits
// 32 bits; otherwise it is refused with the value of one that does not. The
// coefficients are large enough for both outcomes, and for partial sums
// beyond 32 bits inside results that fit.
template <class K>
void CheckIntegerAgainstReal(int method, unsigned seed, int max_coef) {
  using RP = Poly<K, double>;
  using IP = Poly<K, int>;
  const auto fits = [](double c) { return c >= -2147483648.0 && c <= 2147483647.0; };
  const double saved = Quadratizer::substitution_multiplier;
  Quadratizer::substitution_multiplier = 1.0;
  std::mt19937 rng(seed);
  int exact = 0, refused = 0;
  for (int rep = 0; rep < 300; ++rep) {
    const RP real = RandomPoly<RP>(rng, 6, 5, 5, max_coef);
    if (!std::all_of(real.begin(), real.end(), [&](const auto &t) { return fits(t.second); })) continue;
    const IP p = ConvertCoef<int>(real);
    Quadratizer qr(method, 6), qi(method, 6);
    const RP want = Quadratizer::Quadratize(real, qr);
    std::vector<double> beyond;
    for (const auto &[m, c] : want)
      if (!fits(c)) beyond.push_back(c);
    if (beyond.empty()) {
      const IP got = Quadratizer::Quadratize(p, qi);
      ASSERT_TRUE(ConvertCoef<double>(got).Equals(want)) << ToString(p) << " -> " << ToString(got);
      EXPECT_EQ(qi.num_vars, qr.num_vars);
      ++exact;
    } else {
      try {
        Quadratizer::Quadratize(p, qi);
        ADD_FAILURE() << "not refused: " << ToString(p) << " -> " << ToString(want);
      } catch (const IntegerOverflow &e) {
        EXPECT_NE(std::find(beyond.begin(), beyond.end(), static_cast<double>(e.value())), beyond.end()) << e.what();
        EXPECT_NE(std::string(e.what()).find("is outside the 32-bit range"), std::string::npos) << e.what();
      }
      ++refused;
    }
  }
  Quadratizer::substitution_multiplier = saved;
  EXPECT_GT(exact, 30);
  EXPECT_GT(refused, 30);
}

TEST_P(QuadratizeExact, IntegerReductionIsTheRealOneOrRefused) {
  CheckIntegerAgainstReal<Binary>(GetParam().method, 777u + static_cast<unsigned>(GetParam().method), 1200000000);
}

// A spin term's constant is about n^2 / 2 times its coefficient.
TEST(Quadratizer, IntegerSpinReductionIsTheRealOneOrRefused) { CheckIntegerAgainstReal<Ising>(0, 4242u, 250000000); }

// Two cubes add 1200000000 each to q0 q1 before the quadratic term takes
// 1000000000 off: the partial sum leaves 32 bits, the result does not.
TEST(Quadratizer, IntegerPartialSumsBeyond32BitsAreNoFault) {
  using IP = Poly<Binary, int>;
  IP p;
  p.AddTerm(Binary{0, 1, 2}, 1200000000);
  p.AddTerm(Binary{0, 1, 3}, 1200000000);
  p.AddTerm(Binary{0, 1}, -1000000000);
  Quadratizer q(0, 4);
  const IP r = Quadratizer::Quadratize(p, q);
  EXPECT_EQ(r.At(Binary{0, 1}), 1400000000) << ToString(r);
  const auto mins = MinOverAncillary(r, 4, q.num_vars);
  for (uint64_t x = 0; x < 16; ++x) EXPECT_EQ(mins[x], ValueAt(p, x)) << x;

  p.AddTerm(Binary{0, 1}, 1000000000);
  Quadratizer refused(0, 4);
  try {
    Quadratizer::Quadratize(p, refused);
    ADD_FAILURE() << "not refused";
  } catch (const IntegerOverflow &e) {
    EXPECT_EQ(std::string(e.what()),
              "the coefficient 2400000000 of q_0 q_1 is outside the 32-bit range of integer coefficients "
              "[-2147483648, 2147483647]");
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, QuadratizeExact, ::testing::ValuesIn(kMethods),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Quadratizer, EmptyAndLowDegreePassThroughUnchanged) {
  const BP low = Make({{{}, 3.0}, {{0}, -2.0}, {{0, 1}, 4.0}});
  for (const MethodCase &m : kMethods) {
    Quadratizer q(m.method, 2);
    EXPECT_TRUE(Quadratizer::Quadratize(BP(), q).empty()) << m.name;
    EXPECT_TRUE(Quadratizer::Quadratize(low, q).Equals(low)) << m.name;
    EXPECT_EQ(q.num_vars, 2u) << m.name;
  }
}

TEST(Quadratizer, KzfdAndIshikawaTermsOfDegreeThree) {
  Quadratizer q(0, 3);
  const BP kzfd = Quadratizer::Quadratize(Make({{{0, 1, 2}, -2.0}}), q);
  EXPECT_TRUE(kzfd.Equals(Make({{{3}, 4.0}, {{0, 3}, -2.0}, {{1, 3}, -2.0}, {{2, 3}, -2.0}}))) << ToString(kzfd);
  EXPECT_EQ(q.num_vars, 4u);

  Quadratizer r(3, 3);
  const BP ishikawa = Quadratizer::Quadratize(Make({{{0, 1, 2}, 5.0}}), r);
  EXPECT_TRUE(ishikawa.Equals(Make({{{0, 1}, 5.0},
                                    {{0, 2}, 5.0},
                                    {{1, 2}, 5.0},
                                    {{3}, 5.0},
                                    {{0, 3}, -5.0},
                                    {{1, 3}, -5.0},
                                    {{2, 3}, -5.0}})))
      << ToString(ishikawa);

  // The pair term of the reduction cancels the input's quadratic term.
  Quadratizer s(0, 3);
  const BP cancelled = Quadratizer::Quadratize(Make({{{0, 1, 2}, 5.0}, {{0, 1}, -5.0}}), s);
  EXPECT_EQ(cancelled.Contains(Binary{0, 1}), false) << ToString(cancelled);
}

// Ishikawa's ancillary variables per degree and their coefficients.
TEST(Quadratizer, IshikawaAncillaryCoefficientsByDegree) {
  struct Row {
    unsigned n;
    std::vector<double> linear, pair;
  };
  const Row rows[] = {{5, {3, 3}, {-2, -1}}, {6, {3, 7}, {-2, -2}}, {7, {3, 7, 5}, {-2, -2, -1}},
                      {8, {3, 7, 11}, {-2, -2, -2}}};
  for (const Row &row : rows) {
    BP p;
    std::vector<Index> idx;
    for (Index i = 0; i < row.n; ++i) idx.push_back(i);
    p.AddTerm(Binary(idx.begin(), idx.end()), 1.0);
    Quadratizer q(0, row.n);
    const BP r = Quadratizer::Quadratize(p, q);
    ASSERT_EQ(q.num_vars, row.n + row.linear.size());
    for (std::size_t i = 0; i < row.linear.size(); ++i) {
      const Index w = row.n + static_cast<Index>(i);
      EXPECT_DOUBLE_EQ(r.At(Binary::Single(w)), row.linear[i]) << row.n;
      EXPECT_DOUBLE_EQ(r.At(Binary{0, w}), row.pair[i]) << row.n;
    }
  }
}

TEST(Quadratizer, SequentialSubstitutionOfDegreeFour) {
  const BP p = Make({{{0, 1, 2, 3}, 1.0}});
  const BP expected = Make({{{4, 5}, 1.0},
                            {{0, 1}, 1.01},
                            {{0, 4}, -2.02},
                            {{1, 4}, -2.02},
                            {{4}, 3.03},
                            {{2, 3}, 1.01},
                            {{2, 5}, -2.02},
                            {{3, 5}, -2.02},
                            {{5}, 3.03}});
  for (int method : {4, 1}) {
    Quadratizer q(method, 4);
    const BP r = Quadratizer::Quadratize(p, q);
    EXPECT_TRUE(r.Equals(expected)) << method << ": " << ToString(r);
    EXPECT_EQ(q.num_vars, 6u);
  }
}

TEST(Quadratizer, SubstitutionSharesPairsAndWeighsTheirUse) {
  Quadratizer q(1, 4);
  const BP r = Quadratizer::Quadratize(Make({{{0, 1, 2}, 1.0}, {{0, 1, 3}, 1.0}}), q);
  EXPECT_TRUE(r.Equals(Make({{{2, 4}, 1.0}, {{3, 4}, 1.0}, {{0, 1}, 2.02}, {{0, 4}, -4.04}, {{1, 4}, -4.04}, {{4}, 6.06}})))
      << ToString(r);
  EXPECT_EQ(q.num_vars, 5u);

  // A second polynomial reuses the stored pair: no new variable, and its
  // quadratic term on the pair becomes the ancillary variable.
  const BP again = Quadratizer::Quadratize(Make({{{0, 1}, 3.0}, {{0, 1, 2}, -6.0}}), q);
  EXPECT_EQ(q.num_vars, 5u);
  EXPECT_EQ(again.Contains(Binary{0, 1}), true);  // only the penalty's pair term
  EXPECT_DOUBLE_EQ(again.At(Binary{0, 1}), 1.01 * 6.0);
  EXPECT_DOUBLE_EQ(again.At(Binary{4}), 3.0 + 3 * 1.01 * 6.0);
}

TEST(Quadratizer, SubstitutionWithKzfdSendsNegativeTermsToKzfd) {
  Quadratizer q(2, 3);
  const BP r = Quadratizer::Quadratize(Make({{{0, 1, 2}, -3.0}}), q);
  EXPECT_TRUE(r.Equals(Make({{{3}, 6.0}, {{0, 3}, -3.0}, {{1, 3}, -3.0}, {{2, 3}, -3.0}}))) << ToString(r);
  EXPECT_TRUE(q.pair_ancillary.empty());

  Quadratizer s(1, 3);
  const BP sub = Quadratizer::Quadratize(Make({{{0, 1, 2}, -3.0}}), s);
  EXPECT_DOUBLE_EQ(sub.At(Binary{2, 3}), -3.0);
  EXPECT_DOUBLE_EQ(sub.At(Binary{0, 1}), 3.03);
}

TEST(Quadratizer, MultiplierZeroDropsThePenaltiesOnly) {
  const double saved = Quadratizer::substitution_multiplier;
  Quadratizer::substitution_multiplier = 0.0;
  Quadratizer q(1, 3);
  const BP r = Quadratizer::Quadratize(Make({{{0, 1, 2}, 2.0}}), q);
  Quadratizer::substitution_multiplier = saved;
  EXPECT_TRUE(r.Equals(Make({{{2, 3}, 2.0}}))) << ToString(r);
}

TEST(Quadratizer, IntegerCoefficientsReduceExactly) {
  using IP = Poly<Binary, int>;
  IP p;
  p.AddTerm(Binary{0, 1, 2}, 3);
  p.AddTerm(Binary{1, 2, 3}, -2);
  p.AddTerm(Binary{0, 1, 2, 3}, 2);
  for (const MethodCase &m : kMethods) {
    Quadratizer q(m.method, 4);
    const IP r = Quadratizer::Quadratize(p, q);
    ASSERT_TRUE(r.is_quadratic());
    const auto mins = MinOverAncillary(r, 4, q.num_vars);
    for (uint64_t x = 0; x < 16; ++x) EXPECT_EQ(mins[x], ValueAt(p, x)) << m.name << " at " << x;
  }
}

// Integer substitution weights: the multiplier times the pair's larger sum,
// truncated toward zero, at least 1.
TEST(Quadratizer, IntegerSubstitutionWeightsTruncate) {
  using IP = Poly<Binary, int>;
  IP p;
  p.AddTerm(Binary{1, 2, 3}, 5);
  Quadratizer q(1, 10);
  const IP r = Quadratizer::Quadratize(p, q);  // 5 * 1.01 = 5.05 -> 5
  IP expected;
  expected.AddTerm(Binary{3, 10}, 5);
  expected.AddTerm(Binary{1, 2}, 5);
  expected.AddTerm(Binary{1, 10}, -10);
  expected.AddTerm(Binary{2, 10}, -10);
  expected.AddTerm(Binary{10}, 15);
  EXPECT_TRUE(r.Equals(expected)) << ToString(r);

  const double saved = Quadratizer::substitution_multiplier;
  Quadratizer::substitution_multiplier = 0.5;
  IP small;
  small.AddTerm(Binary{0, 1, 2}, 1);  // bounds (0, 1): 0.5 -> 0, raised to 1
  small.AddTerm(Binary{0, 1, 3}, -3);  // with the first: bounds (-3, 1): 1.5 -> 1
  Quadratizer s(1, 4);
  const IP w = Quadratizer::Quadratize(small, s);
  Quadratizer::substitution_multiplier = saved;
  IP one;
  one.AddTerm(Binary{2, 4}, 1);
  one.AddTerm(Binary{3, 4}, -3);
  one.AddTerm(Binary{0, 1}, 1);
  one.AddTerm(Binary{0, 4}, -2);
  one.AddTerm(Binary{1, 4}, -2);
  one.AddTerm(Binary{4}, 3);
  EXPECT_TRUE(w.Equals(one)) << ToString(w);
}

}  // namespace

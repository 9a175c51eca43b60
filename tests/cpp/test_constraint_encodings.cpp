// Slack polynomials of the range encodings: weights in creation order, variable
// counts, the exact set of values they take, and the automatic choice.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "constraint_test_util.hpp"
#include "core/constraint/range_poly.hpp"
#include "core/poly_text.hpp"

using namespace tessel;
using namespace tessel::range_poly;
using namespace constraint_test;

namespace {

using Bin = BinaryEncoding<Monomial<Recur>>;
using InvBin = InvBinaryEncoding<Monomial<Recur>>;
using Lin = Linear<Binomial<Recur>>;
using InvLin = InvLinear<Binomial<Recur>>;
using Auto = AutoSelectedEncoding<false>;

// A start above zero shows that slack indices come from the quadratizer's counter. An encoding
// that numbered its variables from 0 would leave zeros in the weights read back.
constexpr Index kStart = 10;

// The coefficients of the slack variables in creation order, and the constant.
struct Slack {
  std::vector<double> weights;
  double constant;
  // Counted from the quadratizer, not from the terms, so a variable that was drawn but left out of
  // the polynomial still shows.
  unsigned drawn;
};

template <class E>
Slack Encode(int lo, int hi) {
  Quadratizer q(0, kStart);
  const BP s = E::template Encode<Binary, double>(lo, hi, q);
  Slack out{{}, s.constant(), q.num_vars - kStart};
  for (Index i = kStart; i < q.num_vars; ++i) {
    // A drawn variable without a term is recorded as 0, which keeps one weight per index; the size
    // check below then fails.
    const double *w = s.Find(Binary::Single(i));
    out.weights.push_back(w ? *w : 0.0);
  }
  // Nothing but the constant and the drawn variables, one each.
  EXPECT_EQ(s.size(), out.weights.size() + (s.constant() != 0.0 ? 1u : 0u)) << ToString(s);
  return out;
}

// Every integer lo..hi and nothing else, over all assignments of the slack.
template <class E>
void ExpectExactValues(int lo, int hi) {
  // Numbering starts at 0 so that the bits of the assignment line up with the slack variables.
  Quadratizer q(0, 0);
  const BP s = E::template Encode<Binary, double>(lo, hi, q);
  // The loop below visits 2^num_vars assignments, so 20 variables cap it at about a million. A
  // failed ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_LE(q.num_vars, 20u);
  // A set, because several assignments may reach the same value: weights 1, 1 give 1 twice.
  std::set<double> values;
  for (uint64_t a = 0; a < (uint64_t(1) << q.num_vars); ++a) values.insert(ValueAt(s, a));
  std::set<double> expected;
  for (int v = lo; v <= hi; ++v) expected.insert(v);
  EXPECT_EQ(values, expected) << "[" << lo << ", " << hi << "] " << ToString(s);
}

TEST(RangeEncoding, BinaryWeightsInCreationOrder) {
  struct Row {
    int lo, hi;
    std::vector<double> weights;
  };
  // Powers of two are taken while they fit, and the rest becomes the last weight. For 0..100, 1 to
  // 32 sum to 63 and leave 37; for 5..14, the width 9 leaves 2 after 1 + 2 + 4.
  const Row rows[] = {
      {4, 4, {}},           {0, 1, {1}},          {0, 2, {1, 1}},       {0, 3, {1, 2}},
      {0, 4, {1, 2, 1}},    {0, 5, {1, 2, 2}},    {0, 6, {1, 2, 3}},    {0, 7, {1, 2, 4}},
      {0, 8, {1, 2, 4, 1}}, {5, 14, {1, 2, 4, 2}}, {0, 15, {1, 2, 4, 8}}, {-3, 4, {1, 2, 4}},
      {0, 100, {1, 2, 4, 8, 16, 32, 37}},
  };
  for (const Row &r : rows) {
    const Slack s = Encode<Bin>(r.lo, r.hi);
    EXPECT_EQ(s.weights, r.weights) << r.lo << ".." << r.hi;
    EXPECT_EQ(s.constant, r.lo);
    // Counting down from hi: the same variables with the signs flipped.
    const Slack inv = Encode<InvBin>(r.lo, r.hi);
    std::vector<double> negated;
    for (double w : r.weights) negated.push_back(-w);
    EXPECT_EQ(inv.weights, negated) << r.lo << ".." << r.hi;
    EXPECT_EQ(inv.constant, r.weights.empty() ? r.lo : r.hi);
    EXPECT_EQ(Bin::Count(r.hi - r.lo), r.weights.size());
  }
}

TEST(RangeEncoding, LinearWeightsInCreationOrder) {
  struct Row {
    int width;
    std::vector<double> weights;
  };
  // With k the whole part of the width's square root, 1, 1, 2, 2, ... up to a single k sum to k *
  // k in 2k - 1 weights. A remainder of 1 adds one weight, a larger one two halves, the smaller
  // first. Width 7 has k = 2: 1, 1, 2 make 4, and 3 splits into 1, 2.
  const Row rows[] = {
      {0, {}},
      {1, {1}},
      {2, {1, 1}},
      {3, {1, 1, 1}},
      {4, {1, 1, 2}},
      {5, {1, 1, 2, 1}},
      {6, {1, 1, 2, 1, 1}},
      {7, {1, 1, 2, 1, 2}},
      {8, {1, 1, 2, 2, 2}},
      {9, {1, 1, 2, 2, 3}},
      {10, {1, 1, 2, 2, 3, 1}},
      {12, {1, 1, 2, 2, 3, 1, 2}},
      {15, {1, 1, 2, 2, 3, 3, 3}},
      {16, {1, 1, 2, 2, 3, 3, 4}},
      {24, {1, 1, 2, 2, 3, 3, 4, 4, 4}},
  };
  for (const Row &r : rows) {
    for (int lo : {0, -3, 7}) {
      const Slack s = Encode<Lin>(lo, lo + r.width);
      EXPECT_EQ(s.weights, r.weights) << "width " << r.width;
      EXPECT_EQ(s.constant, lo);
      const Slack inv = Encode<InvLin>(lo, lo + r.width);
      // Only the count is compared here; the values that counting down reaches are checked by the
      // exact-values test.
      EXPECT_EQ(inv.drawn, s.drawn);
      EXPECT_EQ(inv.constant, r.width == 0 ? lo : lo + r.width);
      EXPECT_EQ(Lin::Count(r.width), r.weights.size());
    }
  }
  EXPECT_EQ(Lin::Count(100), 19u);
  // k = 31 gives 61 weights summing to 961, and the remaining 39 takes two more.
  EXPECT_EQ(Lin::Count(1000), 63u);
  EXPECT_EQ(Lin::Count(10000), 199u);
  EXPECT_EQ(Encode<Lin>(0, 1000).drawn, 63u);
}

TEST(RangeEncoding, UnaryDrawsOneVariablePerUnit) {
  const Slack s = Encode<UnaryEncoding>(-2, 3);
  EXPECT_EQ(s.weights, std::vector<double>(5, 1.0));
  EXPECT_EQ(s.constant, -2);
  EXPECT_EQ(Encode<UnaryEncoding>(6, 6).drawn, 0u);
}

// The automatic choice takes the fewest variables; ties go to unary, then
// linear, then binary.
TEST(RangeEncoding, AutomaticChoiceByWidth) {
  struct Row {
    int width;
    Auto::Candidate chosen;
    unsigned count;
  };
  // Width 4 costs unary 4 variables and the other two 3 each, so linear wins the tie; at width 5
  // linear needs 4 and binary 3.
  const Row rows[] = {
      {0, Auto::kUnary, 0},  {1, Auto::kUnary, 1},  {2, Auto::kUnary, 2},   {3, Auto::kBinary, 2},
      {4, Auto::kLinear, 3}, {5, Auto::kBinary, 3}, {8, Auto::kBinary, 4},  {9, Auto::kBinary, 4},
      {16, Auto::kBinary, 5}, {100, Auto::kBinary, 7}, {2147483647, Auto::kBinary, 31},
  };
  // Choose and Count work from the width alone, so the largest int can be tested without drawing
  // any variables.
  for (const Row &r : rows) {
    EXPECT_EQ(Auto::Choose(r.width), r.chosen) << r.width;
    EXPECT_EQ(Auto::Count(r.width), r.count) << r.width;
  }
  // The weights tell which encoding ran: binary would give 1, 2, 1 for this width.
  EXPECT_EQ(Encode<Auto>(10, 14).weights, (std::vector<double>{1, 1, 2}));
  EXPECT_EQ(Encode<Auto>(-2, 3).weights, (std::vector<double>{1, 2, 2}));
  EXPECT_EQ(Encode<Auto>(0, 8).weights, (std::vector<double>{1, 2, 4, 1}));
}

TEST(RangeEncoding, EverySlackTakesExactlyTheIntegersOfItsRange) {
  for (int lo : {-4, 0, 3}) {
    for (int width = 0; width <= 17; ++width) {
      const int hi = lo + width;
      // Unary doubles the assignments with each unit of width, so it stops at 2^12, while binary
      // needs only 5 variables at width 17.
      if (width <= 12) ExpectExactValues<UnaryEncoding>(lo, hi);
      ExpectExactValues<Bin>(lo, hi);
      ExpectExactValues<InvBin>(lo, hi);
      ExpectExactValues<Lin>(lo, hi);
      ExpectExactValues<InvLin>(lo, hi);
      ExpectExactValues<Auto>(lo, hi);
    }
  }
  ExpectExactValues<Bin>(0, 100);
}

TEST(RangeEncoding, SecondEncodingDrawsFreshVariables) {
  Quadratizer q(0, 3);
  const BP a = Bin::Encode<Binary, double>(0, 5, q);
  const BP b = Bin::Encode<Binary, double>(0, 5, q);
  // Each range of width 5 draws three variables: 3 to 5 for the first, 6 to 8 for the second.
  // Shared variables would tie the two slacks to the same value.
  EXPECT_EQ(q.num_vars, 9u);
  EXPECT_EQ(a.Contains(Binary::Single(3)), true);
  EXPECT_EQ(b.Contains(Binary::Single(6)), true);
  EXPECT_EQ(b.Contains(Binary::Single(3)), false);
}

}  // namespace

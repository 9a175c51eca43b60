// Constraint builders: by brute force, for every formulation, the penalty's
// minimum over the slack and ancillary variables is zero exactly on the
// assignments that satisfy the condition (relaxations: never negative, and
// zero only where the condition holds); then the forms, texts, slack counts
// and the bound checks with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "constraint_test_util.hpp"
#include "core/constraint/formulation.hpp"
#include "core/poly_text.hpp"

using namespace tessel;
using namespace tessel::constraint;
using namespace constraint_test;
using Con = Constraint<Binary, double>;
using F = InequalityFormulation;

namespace {

enum class Relation { kLe, kGe, kClamp, kEq, kOneHot };

struct Condition2 {
  Relation rel;
  double a, b;  // bound(s)
  bool Holds(double v) const {
    switch (rel) {
      case Relation::kLe: return v <= a + 1e-10;
      case Relation::kGe: return v >= a - 1e-10;
      case Relation::kClamp: return v >= a - 1e-10 && v <= b + 1e-10;
      case Relation::kEq: return std::abs(v - a) <= 1e-10;
      case Relation::kOneHot: return std::abs(v - 1) <= 1e-10;
    }
    return false;
  }
};

Con Build(const BP &p, const Condition2 &c, F f, double ratio) {
  switch (c.rel) {
    case Relation::kLe: return LessEqual(p, c.a, "", f, ratio);
    case Relation::kGe: return GreaterEqual(p, c.a, "", f, ratio);
    case Relation::kClamp: return Clamp(p, c.a, c.b, "", f);
    case Relation::kEq: return EqualTo(p, c.a, "");
    case Relation::kOneHot: return EqualTo(p, 1.0, "");
  }
  throw std::logic_error("relation");
}

bool IsRelaxation(F f, Relation rel) {
  const auto v = static_cast<uint32_t>(f);
  return (rel == Relation::kLe || rel == Relation::kGe) && v >= 5 && v <= 7;
}

// Checks one constraint on p over n variables against the condition, for
// both a reduction and a substitution quadratizer.
void CheckByBruteForce(const BP &p, unsigned n, const Condition2 &cond, F f, double ratio) {
  Con c;
  try {
    c = Build(p, cond, f, ratio);
  } catch (const std::invalid_argument &e) {
    // Refused only when no assignment could satisfy the condition.
    for (uint64_t x = 0; x < (uint64_t(1) << n); ++x) {
      const double v = ValueAt(p, x);
      const bool integral_ok = std::abs(v - std::round(v)) < 1e-12;
      ASSERT_FALSE(cond.Holds(v) && integral_ok && cond.rel != Relation::kLe && cond.rel != Relation::kGe)
          << "refused (" << e.what() << ") although " << ToString(p) << " = " << v << " satisfies it";
    }
    return;
  }
  for (int method : {0, 1}) {
    Quadratizer q(method, n);
    const BP penalty = c.penalty_func(c.poly, q);
    ASSERT_TRUE(penalty.is_quadratic());
    ASSERT_LE(q.num_vars, 20u);
    const auto mins = MinOverAncillary(penalty, n, q.num_vars);
    for (uint64_t x = 0; x < (uint64_t(1) << n); ++x) {
      const double v = ValueAt(p, x);
      const bool holds = cond.Holds(v);
      // The record's own test, on the record's own polynomial.
      ASSERT_EQ(c.eval_func(ValueAt(c.poly, x)), holds) << ToString(p) << " at " << x << ": " << c.Text();
      if (IsRelaxation(f, cond.rel)) {
        ASSERT_GE(mins[x], -1e-9) << ToString(p) << " at " << x;
        if (mins[x] <= 1e-9) ASSERT_TRUE(holds) << ToString(p) << " at " << x << ": " << c.Text();
      } else if (holds) {
        ASSERT_NEAR(mins[x], 0.0, 1e-9) << ToString(p) << " = " << v << ": " << c.Text() << " -> " << ToString(penalty);
      } else {
        ASSERT_GT(mins[x], 1e-6) << ToString(p) << " = " << v << ": " << c.Text() << " -> " << ToString(penalty);
      }
    }
  }
}

class FormulationBruteForce : public ::testing::TestWithParam<int> {};

TEST_P(FormulationBruteForce, PenaltyVanishesExactlyWhereTheConditionHolds) {
  const F f = static_cast<F>(GetParam());
  std::mt19937 rng(77 + GetParam());
  std::uniform_int_distribution<int> coef(-2, 2);
  const double offsets[] = {0.0, 0.5, -0.3, 0.25};
  for (int rep = 0; rep < 12; ++rep) {
    // Linear polynomials over four variables, and quadratic ones over three.
    const bool quadratic = rep % 3 == 2;
    const unsigned n = quadratic ? 3 : 4;
    const BP p = RandomPoly(rng, n, quadratic ? 2 : 4, quadratic ? 2 : 1);
    const auto [min, max] = ValueRange(p);
    for (double base = min - 1; base <= max + 1; base += 1) {
      for (double off : offsets) {
        const double x = base + off;
        for (Relation rel : {Relation::kLe, Relation::kGe}) {
          if ((rel == Relation::kLe && x < min) || (rel == Relation::kGe && x > max)) {
            EXPECT_THROW(Build(p, {rel, x, 0}, f, 0.5), std::invalid_argument);
            continue;
          }
          for (double ratio : {0.5, 0.0, 2.0}) {
            if (!IsRelaxation(f, rel) && ratio != 0.5) continue;
            CheckByBruteForce(p, n, {rel, x, 0}, f, ratio);
          }
        }
        for (double width : {0.0, 1.0, 1.5, 2.0, 3.0}) {
          const double hi = x + width;
          if (hi < min || x > max) continue;
          CheckByBruteForce(p, n, {Relation::kClamp, x, hi}, f, 0.5);
        }
        if (GetParam() == 8 && x >= min && x <= max) CheckByBruteForce(p, n, {Relation::kEq, x, 0}, f, 0.5);
      }
    }
    if (GetParam() == 8 && 1.0 >= min && 1.0 <= max) CheckByBruteForce(p, n, {Relation::kOneHot, 1, 0}, f, 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(Formulations, FormulationBruteForce, ::testing::Range(0, 9));

// ---- forms ----------------------------------------------------------------------

unsigned Drawn(const Con &c, unsigned n) {
  Quadratizer q(0, n);
  c.penalty_func(c.poly, q);
  return q.num_vars - n;
}

TEST(Formulation, LessEqualForms) {
  const BP p = SumOf(3);
  // Bound at or above the maximum: always satisfied, no condition, zero penalty.
  const Con always = LessEqual(p, 5.0, "", F::Unary, 0.5);
  EXPECT_FALSE(always.condition);
  EXPECT_TRUE(always.eval_func(1e9));
  EXPECT_EQ(always.ConditionText(), "q_0 + q_1 + q_2 <= 5");
  Quadratizer q(0, 3);
  EXPECT_TRUE(always.penalty_func(p, q).empty());
  EXPECT_EQ(q.num_vars, 3u);

  // Bound at the minimum: equality with the linear penalty.
  const Con eq = LessEqual(p, 0.0, "", F::Unary, 0.5);
  ASSERT_TRUE(eq.condition);
  EXPECT_EQ(eq.condition->kind, Condition<double>::EQ);
  EXPECT_TRUE(eq.penalty_func(p, q).Equals(p));
  EXPECT_EQ(eq.ConditionText(), "q_0 + q_1 + q_2 <= 0");

  // Width one: the product (p)(p - 1) without slack.
  const Con product = LessEqual(p, 1.0, "", F::Unary, 0.5);
  ASSERT_TRUE(product.condition);
  EXPECT_EQ(product.condition->kind, Condition<double>::LE);
  EXPECT_EQ(product.condition->value, 1.0);
  const BP pen = product.penalty_func(p, q);
  EXPECT_TRUE(pen.Equals(Make({{{0, 1}, 2.0}, {{0, 2}, 2.0}, {{1, 2}, 2.0}}))) << ToString(pen);
  EXPECT_EQ(q.num_vars, 3u);

  // Width two: encoded, two unary slack variables per generation.
  const Con enc = LessEqual(p, 2.0, "", F::Unary, 0.5);
  EXPECT_EQ(Drawn(enc, 3), 2u);
  Quadratizer r(0, 3);
  enc.penalty_func(p, r);
  enc.penalty_func(p, r);
  EXPECT_EQ(r.num_vars, 7u);
}

TEST(Formulation, SlackCountsOfTheEncodings) {
  struct Row {
    F f;
    unsigned vars;
    double bound;
    unsigned drawn;
  };
  const Row rows[] = {
      {F::Unary, 6, 4, 4},          {F::Binary, 6, 4, 3},  {F::InverseBinary, 6, 4, 3}, {F::Linear, 6, 4, 3},
      {F::InverseLinear, 6, 4, 3},  {F::Default, 6, 4, 3}, {F::Default, 4, 2, 2},       {F::Default, 10, 7, 3},
      {F::Binary, 10, 8, 4},        {F::Linear, 10, 9, 5}, {F::Default, 3, 1, 0},       {F::Unary, 3, 2.5, 2},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(Drawn(LessEqual(SumOf(r.vars), r.bound, "", r.f, 0.5), r.vars), r.drawn)
        << static_cast<int>(r.f) << " " << r.vars << " " << r.bound;
  }
  // Greater-or-equal: the range [v, max].
  EXPECT_EQ(Drawn(GreaterEqual(SumOf(6), 2.0, "", F::Linear, 0.5), 6), 3u);
  EXPECT_EQ(Drawn(GreaterEqual(SumOf(6), 2.0, "", F::Unary, 0.5), 6), 4u);
  EXPECT_EQ(Drawn(Clamp(SumOf(9), 1.0, 6.0, "", F::Binary), 9), 3u);
}

// Fractional bounds round inward: the slack never admits a value the
// condition rejects, and the product form needs integer ends one apart.
TEST(Formulation, FractionalBoundsRoundInward) {
  const BP p = SumOf(3);
  // p <= 2.5 admits 0, 1, 2 only: unary slack of width 2.
  EXPECT_EQ(Drawn(LessEqual(p, 2.5, "", F::Unary, 0.5), 3), 2u);
  // p >= 2.4 on a maximum of 3: only 3 is admitted; no slack variable.
  const Con ge = GreaterEqual(p, 2.4, "", F::Binary, 0.5);
  EXPECT_EQ(Drawn(ge, 3), 0u);
  Quadratizer q(0, 3);
  const BP pen = ge.penalty_func(p, q);
  EXPECT_NEAR(ValueAt(pen, 0b111), 0.0, 1e-12);
  EXPECT_GT(ValueAt(pen, 0b011), 0.5);
  // [0.5, 1.5] holds the single integer 1: (p - 1)^2, never negative.
  const Con mid = Clamp(p, 0.5, 1.5, "", F::Default);
  const BP sq = mid.penalty_func(p, q);
  for (uint64_t x = 0; x < 8; ++x) EXPECT_GE(ValueAt(sq, x), 0.0);
  EXPECT_NEAR(ValueAt(sq, 0b001), 0.0, 1e-12);
  // [0.4, 2] holds 1 and 2: the product form (p - 1)(p - 2).
  const Con prod = Clamp(p, 0.4, 2.0, "", F::Unary);
  EXPECT_EQ(Drawn(prod, 3), 0u);
  // [0.2, 0.4] holds no integer: refused.
  try {
    Clamp(p, 0.2, 0.4, "", F::Default);
    FAIL() << "no error";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()), "the admissible range [0.2, 0.4] holds no integer value for the constraint's slack");
  }
}

TEST(Formulation, ClampForms) {
  const BP p = SumOf(3);
  const Con two_sided = Clamp(p, 1.0, 2.0, "", F::Unary);  // unit width, neither side free
  EXPECT_FALSE(two_sided.condition);
  EXPECT_EQ(Drawn(two_sided, 3), 0u);
  const Con wide = Clamp(SumOf(4), 1.0, 3.0, "", F::Unary);
  EXPECT_FALSE(wide.condition);
  EXPECT_TRUE(wide.eval_func(1 - 5e-11));
  EXPECT_TRUE(wide.eval_func(3 + 5e-11));
  EXPECT_FALSE(wide.eval_func(0.5));
  EXPECT_FALSE(wide.eval_func(3 + 2e-10));
  EXPECT_EQ(wide.ConditionText(), "1 <= q_0 + q_1 + q_2 + q_3 <= 3");

  const Con all = Clamp(p, -1.0, 7.0, "", F::Binary);
  EXPECT_FALSE(all.condition);
  EXPECT_TRUE(all.eval_func(-100));
  const Con at_min = Clamp(p, 0.0, 0.0, "", F::Binary);
  ASSERT_TRUE(at_min.condition);
  Quadratizer q(0, 3);
  EXPECT_TRUE(at_min.penalty_func(p, q).Equals(p));  // linear penalty
  const Con inside = Clamp(p, 2.0, 2.0, "", F::Binary);
  EXPECT_EQ(inside.penalty_func(p, q).degree(), 2);  // squared penalty
  // The relaxation values act as the automatic encoding.
  EXPECT_EQ(Drawn(Clamp(SumOf(6), 1.0, 5.0, "", F::RelaxationQuadra), 6), Drawn(Clamp(SumOf(6), 1.0, 5.0, "", F::Default), 6));
}

TEST(Formulation, EqualToChoosesLinearOrSquaredPenalty) {
  const BP p = SumOf(3);
  Quadratizer q(0, 3);
  EXPECT_TRUE(EqualTo(p, 0.0, "").penalty_func(p, q).Equals(p));
  EXPECT_EQ(EqualTo(p, 3.0, "").penalty_func(p, q).degree(), 2);
  const BP shifted = Make({{{0}, 2.0}, {{1}, -3.0}, {{}, 1.0}});
  EXPECT_TRUE(EqualTo(shifted, -2.0, "").penalty_func(shifted, q).Equals(Make({{{0}, 2.0}, {{1}, -3.0}, {{}, 3.0}})));
  // The bound is term by term: q0 q1 - q0 - q1 reaches [-2, 1].
  EXPECT_NO_THROW(EqualTo(Make({{{0, 1}, 1.0}, {{0}, -1.0}, {{1}, -1.0}}), 1.0, ""));
  EXPECT_NO_THROW(EqualTo(BP(), 0.0, ""));
  EXPECT_EQ(EqualTo(p, 2.0, "").ConditionText(), "q_0 + q_1 + q_2 == 2");
}

TEST(Formulation, RelaxationsOfLessEqual) {
  // Linear relaxation: (p - min) / (U - min).
  const BP p2 = Make({{{0}, 2.0}, {{1}, 2.0}});
  const Con lin = LessEqual(p2, 2.0, "", F::RelaxationLinear, 0.5);
  Quadratizer q(0, 2);
  EXPECT_TRUE(lin.penalty_func(p2, q).Equals(Make({{{0}, 1.0}, {{1}, 1.0}})));
  EXPECT_EQ(lin.condition->kind, Condition<double>::LE);
  // A scaled coefficient of 1e-10 or less is dropped.
  const BP tiny = Make({{{0}, 4.0}, {{1}, -4.0}, {{2}, 5e-10}});
  const BP tp = LessEqual(tiny, 2.0, "", F::RelaxationLinear, 0.5).penalty_func(tiny, q);
  EXPECT_EQ(tp.size(), 3u);
  EXPECT_NEAR(tp.constant(), 4.0 / 6.0, 1e-12);

  // Relaxation picks linear for a polynomial with a quadratic term.
  const BP quad = Make({{{0, 1}, 1.0}, {{2}, 1.0}});
  EXPECT_EQ(LessEqual(quad, 1.0, "", F::Relaxation, 0.5).penalty_func(quad, q).degree(), 2);
  const BP lin3 = SumOf(3);
  EXPECT_EQ(LessEqual(lin3, 2.0, "", F::Relaxation, 0.5).penalty_func(lin3, q).degree(), 2);  // quadratic relaxation
  // Quadratic relaxation of q0 + q1 + q2 <= 2 with ratio 0.5 is zero at 1.
  const BP qp = LessEqual(lin3, 2.0, "", F::RelaxationQuadra, 0.5).penalty_func(lin3, q);
  EXPECT_NEAR(ValueAt(qp, 0b001), 0.0, 1e-12);
  EXPECT_GT(ValueAt(qp, 0), 0.0);
  // Ratios are clamped to [0, 0.98]; NaN is refused.
  const BP r0 = LessEqual(lin3, 2.0, "", F::RelaxationQuadra, -3).penalty_func(lin3, q);
  EXPECT_NEAR(ValueAt(r0, 0), 0.0, 1e-12);
  EXPECT_THROW(LessEqual(lin3, 2.0, "", F::RelaxationQuadra, std::nan("")), std::invalid_argument);
  // Near the ends: always satisfied within 1e-10 of the maximum, equality at the minimum.
  EXPECT_FALSE(LessEqual(lin3, 3 - 5e-11, "", F::RelaxationLinear, 0.5).condition);
  const BP shifted = Make({{{0}, 1.0}, {{1}, 1.0}, {{}, -1.0}});
  const Con at_min = LessEqual(shifted, -1.0, "", F::RelaxationQuadra, 0.5);
  EXPECT_EQ(at_min.condition->kind, Condition<double>::EQ);
  EXPECT_EQ(at_min.condition->value, -1.0);
  EXPECT_EQ(at_min.ConditionText(), "q_0 + q_1 - 1 <= -1");
}

TEST(Formulation, RelaxationsOfGreaterEqualHoldTheNegatedPolynomial) {
  const BP p = SumOf(3);
  const Con lin = GreaterEqual(p, 1.0, "", F::RelaxationLinear, 0.5);
  BP neg(p);
  neg.NegateInPlace();
  EXPECT_TRUE(lin.poly.Equals(neg));
  ASSERT_TRUE(lin.condition);
  EXPECT_EQ(lin.condition->kind, Condition<double>::LE);
  EXPECT_EQ(lin.condition->value, -1.0);
  EXPECT_EQ(lin.ConditionText(), "q_0 + q_1 + q_2 >= 1");
  Quadratizer q(0, 3);
  EXPECT_TRUE(lin.penalty_func(lin.poly, q).Equals(Make({{{}, 1.5}, {{0}, -0.5}, {{1}, -0.5}, {{2}, -0.5}}))) ;
  const BP quad = GreaterEqual(p, 1.0, "", F::RelaxationQuadra, 0.5).penalty_func(lin.poly, q);
  EXPECT_NEAR(ValueAt(quad, 0b011), 0.0, 1e-12);  // centred at 2
  const Con trivial = GreaterEqual(p, -4.0, "", F::RelaxationLinear, 0.5);
  EXPECT_FALSE(trivial.condition);
  EXPECT_TRUE(trivial.poly.Equals(neg));
  EXPECT_EQ(trivial.ConditionText(), "q_0 + q_1 + q_2 >= -4");
  const Con top = GreaterEqual(p, 3.0, "", F::RelaxationQuadra, 0.5);
  EXPECT_EQ(top.condition->kind, Condition<double>::EQ);
  EXPECT_EQ(top.condition->value, -3.0);
}

TEST(Formulation, BoundChecksAndTheirMessages) {
  const BP p = SumOf(2);  // range [0, 2]
  const double nan = std::nan("");
  struct Row {
    std::function<void()> call;
    const char *message;
  };
  const Row rows[] = {
      {[&] { EqualTo(p, 3.0, ""); }, "second argument must be in expected range"},
      {[&] { EqualTo(p, -1.0, ""); }, "second argument must be in expected range"},
      {[&] { EqualTo(p, nan, ""); }, "second argument must be in expected range"},
      {[&] { EqualTo(Make({{{0}, 0.5}}), 1.0, ""); }, "second argument must be in expected range"},
      {[&] { LessEqual(p, -1.0, "", F::Default, 0.5); }, "second argument must NOT be less than expected minimum value"},
      {[&] { LessEqual(p, -0.5, "", F::RelaxationLinear, 0.5); },
       "second argument must NOT be less than expected minimum value"},
      {[&] { LessEqual(p, nan, "", F::Unary, 0.5); }, "second argument must not be NaN"},
      {[&] { GreaterEqual(p, 2.5, "", F::Default, 0.5); },
       "second argument must NOT be greater than expected maximum value"},
      {[&] { GreaterEqual(p, 2.5, "", F::RelaxationQuadra, 0.5); },
       "second argument must NOT be greater than expected maximum value"},
      {[&] { GreaterEqual(BP(), 1e-12, "", F::Default, 0.5); },
       "second argument must NOT be greater than expected maximum value"},
      {[&] { GreaterEqual(p, nan, "", F::Binary, 0.5); }, "second argument must not be NaN"},
      {[&] { Clamp(p, 5.0, 3.0, "", F::Default); }, "third argument must NOT be less than second one"},
      {[&] { Clamp(p, -3.0, -1.0, "", F::Default); }, "third argument must NOT be less than expected minimum value"},
      {[&] { Clamp(p, 3.0, 4.0, "", F::Default); }, "second argument must NOT be greater than expected maximum value"},
      {[&] { Clamp(p, nan, 1.0, "", F::Default); }, "second argument must not be NaN"},
      {[&] { Clamp(p, 0.0, nan, "", F::Default); }, "third argument must not be NaN"},
      {[&] { Penalty(BP(p), Condition<double>(Condition<double>::LE, nan), ""); }, "bound argument must not be NaN"},
  };
  for (const Row &r : rows) {
    try {
      r.call();
      ADD_FAILURE() << "no error, expected: " << r.message;
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(std::string(e.what()), r.message);
    }
  }
  // Accepted at the ends; a formulation above 8 acts as the default.
  EXPECT_NO_THROW(Clamp(p, 2.0, 5.0, "", F::Default));
  EXPECT_NO_THROW(Clamp(p, -5.0, 0.0, "", F::Default));
  EXPECT_EQ(Drawn(LessEqual(SumOf(10), 7.0, "", static_cast<F>(100), 0.5), 10), 3u);
}

TEST(Formulation, PenaltyKeepsThePolynomialAsItsPenalty) {
  const BP p = Make({{{0, 1, 2}, 1.0}, {{3}, 2.0}});
  const Con ge = Penalty(BP(p), Condition<double>(Condition<double>::GE, 1.0), "g");
  EXPECT_EQ(ge.condition->kind, Condition<double>::GE);
  EXPECT_EQ(ge.Text(), "g: q_0 q_1 q_2 + 2 q_3 >= 1");
  Quadratizer q(0, 4);
  const BP pen = ge.penalty_func(p, q);
  EXPECT_TRUE(pen.is_quadratic());
  EXPECT_EQ(q.num_vars, 5u);
  const Con plain = Penalty(BP(p), "");
  EXPECT_FALSE(plain.condition);
  EXPECT_EQ(plain.ConditionText(), "q_0 q_1 q_2 + 2 q_3 == 0");
  EXPECT_TRUE(plain.eval_func(1e-11));
  EXPECT_FALSE(plain.eval_func(1e-9));
}

}  // namespace

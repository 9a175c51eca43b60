// Constraint builders: by brute force, for every formulation, the penalty is
// never negative and its minimum over the slack and ancillary variables is
// zero exactly on the assignments that satisfy the condition (relaxations:
// zero only where the condition holds; real coefficients without a value
// step: zero where the value is one the integer slack can take); then the
// forms, texts, slack counts and the bound checks with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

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

// A condition with exact bounds: a / q and b / q, q a whole number. The
// polynomials under test are whole numbers times a decimal scale, so their
// values too are whole numbers over q, and the reference compares exactly;
// the builders get the doubles nearest the bounds, which lie either on a
// value of the polynomial or far (1 / q) from every one.
struct Condition2 {
  Relation rel;
  int64_t a, b;  // bound(s), over q
  int64_t q = 1;
  double A() const { return static_cast<double>(a) / static_cast<double>(q); }
  double B() const { return static_cast<double>(b) / static_cast<double>(q); }
  // v: a value over q.
  bool Holds(int64_t v) const {
    switch (rel) {
      case Relation::kLe: return v <= a;
      case Relation::kGe: return v >= a;
      case Relation::kClamp: return v >= a && v <= b;
      case Relation::kEq: return v == a;
      case Relation::kOneHot: return v == q;
    }
    return false;
  }
};

template <class K, class C>
Constraint<K, C> Build(const Poly<K, C> &p, const Condition2 &c, F f, double ratio) {
  const C a = static_cast<C>(c.A()), b = static_cast<C>(c.B());
  switch (c.rel) {
    case Relation::kLe: return LessEqual(p, a, "", f, ratio);
    case Relation::kGe: return GreaterEqual(p, a, "", f, ratio);
    case Relation::kClamp: return Clamp(p, a, b, "", f);
    case Relation::kEq: return EqualTo(p, a, "");
    case Relation::kOneHot: return EqualTo(p, C(1), "");
  }
  throw std::logic_error("relation");
}

bool IsRelaxation(F f, Relation rel) {
  const auto v = static_cast<uint32_t>(f);
  return (rel == Relation::kLe || rel == Relation::kGe) && v >= 5 && v <= 7;
}

// Checks one constraint on p over n variables against the condition, for
// both a reduction and a substitution quadratizer. `whole` is p before its
// scale: p's exact value over cond.q at an assignment is whole's value times
// `per` (the scale's numerator times q over its denominator).
template <class K, class C>
void CheckByBruteForce(const Poly<K, C> &p, const Poly<K, C> &whole, int64_t per, unsigned n, const Condition2 &cond,
                       F f, double ratio) {
  const auto exact = [&](uint64_t x) { return static_cast<int64_t>(ValueAt(whole, x)) * per; };
  Constraint<K, C> c;
  try {
    c = Build(p, cond, f, ratio);
  } catch (const std::invalid_argument &e) {
    // Refused only when no assignment could satisfy the condition.
    for (uint64_t x = 0; x < (uint64_t(1) << n); ++x) {
      ASSERT_FALSE(cond.Holds(exact(x))) << "refused (" << e.what() << ") although " << ToString(p) << " = "
                                         << ValueAt(p, x) << " satisfies it";
    }
    return;
  } catch (const std::runtime_error &e) {
    // The spin kinds have no relaxations.
    ASSERT_FALSE(K::kIsBinary);
    ASSERT_TRUE(IsRelaxation(f, cond.rel));
    ASSERT_STREQ(e.what(), "RelaxationMethod is not implemented for Ising polynomials");
    return;
  }
  ASSERT_FALSE(!K::kIsBinary && IsRelaxation(f, cond.rel)) << "a spin relaxation was built";
  for (int method : {0, 1}) {
    Quadratizer q(method, n);
    const Poly<K, C> penalty = c.penalty_func(c.poly, q);
    ASSERT_TRUE(penalty.is_quadratic());
    ASSERT_LE(q.num_vars, 20u);
    const auto mins = MinOverAncillary(penalty, n, q.num_vars);
    for (uint64_t x = 0; x < (uint64_t(1) << q.num_vars); ++x)
      ASSERT_GE(ValueAt(penalty, x), -1e-9) << ToString(p) << ": " << c.Text() << " -> " << ToString(penalty);
    for (uint64_t x = 0; x < (uint64_t(1) << n); ++x) {
      const double v = ValueAt(p, x);
      const bool holds = cond.Holds(exact(x));
      // The slack takes the polynomial's values when its coefficients have a
      // step; without one it takes integers, and a value between them
      // satisfies the condition without a zero penalty, unless the condition
      // fixes it.
      const bool representable = constraint::LatticeOf(p).exact || std::abs(v - std::round(v)) < 1e-12 ||
                                 cond.rel == Relation::kEq || cond.rel == Relation::kOneHot;
      // The record's own test, on the record's own polynomial.
      ASSERT_EQ(c.eval_func(static_cast<C>(ValueAt(c.poly, x))), holds) << ToString(p) << " at " << x << ": " << c.Text();
      if (IsRelaxation(f, cond.rel)) {
        ASSERT_GE(mins[x], -1e-9) << ToString(p) << " at " << x;
        // A relaxation may charge a satisfying value, never spare a violation.
        if (mins[x] <= 1e-9) ASSERT_TRUE(holds) << ToString(p) << " at " << x << ": " << c.Text();
      } else if (holds && representable) {
        ASSERT_NEAR(mins[x], 0.0, 1e-9) << ToString(p) << " = " << v << ": " << c.Text() << " -> " << ToString(penalty);
      } else if (!holds) {
        ASSERT_GT(mins[x], 1e-6) << ToString(p) << " = " << v << ": " << c.Text() << " -> " << ToString(penalty);
      }
    }
  }
}

template <class K, class C>
struct KindCase {
  using Kind = K;
  using Coef = C;
};

template <class T>
class FormulationBruteForce : public ::testing::Test {};
using FourKinds = ::testing::Types<KindCase<Binary, double>, KindCase<Binary, int>, KindCase<Ising, double>,
                                   KindCase<Ising, int>>;
TYPED_TEST_SUITE(FormulationBruteForce, FourKinds);

// Every formulation 0-8 of less_equal, greater_equal, clamp, equal_to and
// one_hot on random polynomials: the penalty's minimum over the slack and
// ancillary variables is 0 exactly where the condition holds (relaxations:
// within their promise above). Real kinds also get fractional bounds, and
// polynomials whose coefficients are halves, quarters, tenths or twentieths,
// whose values fall between the integers.
TYPED_TEST(FormulationBruteForce, PenaltyVanishesExactlyWhereTheConditionHolds) {
  using K = typename TypeParam::Kind;
  using C = typename TypeParam::Coef;
  using P = Poly<K, C>;
  constexpr bool kReal = std::is_same_v<C, double>;
  // Scales as numerator / denominator; bounds over q = 20 times the
  // denominator, offset from the whole numbers by 0, 1/2, -3/10 and 1/4.
  struct Scale {
    int64_t num, den;
  };
  const std::vector<Scale> scales =
      kReal ? std::vector<Scale>{{1, 1}, {1, 2}, {1, 4}, {3, 10}, {1, 20}} : std::vector<Scale>{{1, 1}};
  // Spins reach twice the range of binary variables: smaller coefficients
  // keep the slack (one spin per unit of width) within brute force.
  const int max_coef = K::kIsBinary ? 2 : 1;
  for (int method = 0; method <= 8; ++method) {
    SCOPED_TRACE("formulation " + std::to_string(method));
    const F f = static_cast<F>(method);
    std::mt19937 rng(77 + method);
    for (int rep = 0; rep < 12 * static_cast<int>(scales.size()); ++rep) {
      const Scale scale = scales[rep / 12];
      const int64_t q = 20 * scale.den, per = scale.num * 20;
      const std::vector<int64_t> offsets = kReal ? std::vector<int64_t>{0, q / 2, -3 * q / 10, q / 4} : std::vector<int64_t>{0};
      // Linear polynomials over four variables, and quadratic ones over three.
      const bool quadratic = rep % 3 == 2;
      const unsigned n = quadratic ? 3 : 4;
      const P whole = RandomPoly<P>(rng, n, quadratic ? 2 : 4, quadratic ? 2 : 1, max_coef);
      P p = whole;
      if constexpr (kReal) p = P::Scale(whole, static_cast<double>(scale.num) / static_cast<double>(scale.den));
      const auto [lo, hi] = ValueRange(whole);
      const int64_t min = static_cast<int64_t>(lo) * per, max = static_cast<int64_t>(hi) * per;
      for (int64_t base = min - q; base <= max + q; base += q) {
        for (int64_t off : offsets) {
          const int64_t x = base + off;
          for (Relation rel : {Relation::kLe, Relation::kGe}) {
            const Condition2 cond{rel, x, 0, q};
            if ((rel == Relation::kLe && x < min) || (rel == Relation::kGe && x > max)) {
              EXPECT_THROW(Build(p, cond, f, 0.5), std::invalid_argument) << ToString(p) << " " << cond.A();
              continue;
            }
            for (double ratio : {0.5, 0.0, 2.0}) {
              if (!IsRelaxation(f, rel) && ratio != 0.5) continue;
              CheckByBruteForce(p, whole, per, n, cond, f, ratio);
            }
          }
          for (int64_t width : {int64_t(0), q, 3 * q / 2, 2 * q, 3 * q}) {
            if (!kReal && width == 3 * q / 2) continue;
            const int64_t top = x + width;
            if (top < min || x > max) continue;
            CheckByBruteForce(p, whole, per, n, {Relation::kClamp, x, top, q}, f, 0.5);
          }
          if (method == 8 && x >= min && x <= max) CheckByBruteForce(p, whole, per, n, {Relation::kEq, x, 0, q}, f, 0.5);
        }
      }
      if (method == 8 && q >= min && q <= max) CheckByBruteForce(p, whole, per, n, {Relation::kOneHot, q, 0, q}, f, 0.5);
    }
  }
}

// ---- forms ----------------------------------------------------------------------

template <class K, class C>
unsigned Drawn(const Constraint<K, C> &c, unsigned n) {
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

// Every form that squares a polynomial checks the square's size against the
// memory available: a record built on three variables whose generator is
// handed a million terms refuses before expanding anything, and so does a
// builder given the million terms itself; the message names the size.
TEST(Formulation, PenaltiesTooLargeForMemoryAreRefused) {
  const BP p = SumOf(3), huge = SumOf(1000000);
  const Con squaring[] = {LessEqual(p, 1.0, "", F::Default, 0.5), LessEqual(p, 2.0, "", F::Binary, 0.5),
                          EqualTo(p, 1.0, ""), GreaterEqual(p, 3.0, "", F::Unary, 0.5),
                          LessEqual(p, 2.0, "", F::RelaxationQuadra, 0.5), Clamp(p, 1.0, 2.5, "", F::Linear)};
  const std::regex message(R"(a penalty of up to \d+ terms needs [\d.]+ GB of memory; [\d.]+ GB is available)");
  for (const Con &c : squaring) {
    Quadratizer q(0, 3);
    try {
      c.penalty_func(huge, q);
      ADD_FAILURE() << c.Text() << " expanded a million terms";
    } catch (const utility::MemoryRefused &e) {
      EXPECT_TRUE(std::regex_match(e.what(), message)) << e.what();
    }
  }
  EXPECT_THROW(LessEqual(huge, 500000.0, "", F::Default, 0.5), utility::MemoryRefused);
  // The linear forms copy the polynomial only.
  Quadratizer q(0, 1000000);
  EXPECT_EQ(LessEqual(huge, 0.0, "", F::Default, 0.5).penalty_func(huge, q).size(), huge.size());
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

// Fractional bounds round inward to the polynomial's values: the slack never
// admits a value the condition rejects, and the product form needs ends one
// step apart (and a polynomial that cannot lie between them).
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
  // The same range on a polynomial with halves holds 0.5, 1, 1.5 and 2, its
  // values: three unary slack steps of 0.5.
  const BP halves = Make({{{0}, 0.5}, {{1}, 0.5}, {{2}, 1.0}});
  EXPECT_EQ(Drawn(Clamp(halves, 0.4, 2.0, "", F::Unary), 3), 3u);
  // [0.6, 1.1] holds 1 only, [0.4, 1.1] two values a step apart: the product
  // (p - 0.5)(p - 1).
  EXPECT_EQ(Drawn(Clamp(halves, 0.6, 1.1, "", F::Unary), 3), 0u);
  const Con halves_product = Clamp(halves, 0.4, 1.1, "", F::Unary);
  Quadratizer r(0, 3);
  const BP hp = halves_product.penalty_func(halves, r);
  EXPECT_EQ(r.num_vars, 3u);
  for (uint64_t x = 0; x < 8; ++x) {
    const double v = ValueAt(halves, x);
    EXPECT_NEAR(ValueAt(hp, x), (v - 0.5) * (v - 1), 1e-12) << x;
  }
  // A range that holds none of the values is refused: [0.2, 0.4] holds no
  // integer, and none of the halves either, with the same text.
  const std::pair<BP, std::string> empty[] = {
      {p, "the admissible range [0.2, 0.4] holds no value the polynomial takes (0 plus a whole multiple of 1)"},
      {halves, "the admissible range [0.2, 0.4] holds no value the polynomial takes (0 plus a whole multiple of 0.5)"},
  };
  for (const auto &[poly, message] : empty) {
    try {
      Clamp(poly, 0.2, 0.4, "", F::Default);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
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

// ---- the other kinds ----------------------------------------------------------------

using SP = Poly<Ising, double>;
using SIP = Poly<Ising, int>;
using BIP = Poly<Binary, int>;

// Spins: every encoding writes the range [lo, hi] as 2p against lo + hi plus
// hi - lo fresh spins; width one and single values need none.
TEST(FormulationIsing, SpinSlackAndItsForms) {
  const SP p = SumOf<SP>(3);  // range [-3, 3]
  for (F f : {F::Unary, F::Binary, F::InverseLinear, F::Default, static_cast<F>(42)}) {
    const auto c = LessEqual(p, 1.0, "", f, 0.5);
    ASSERT_TRUE(c.condition);
    EXPECT_EQ(c.condition->kind, Condition<double>::LE);
    Quadratizer q(0, 3);
    const SP pen = c.penalty_func(p, q);
    EXPECT_EQ(q.num_vars, 7u);  // four spins for [-3, 1]
    // (2p - (-2 + s3 + s4 + s5 + s6))^2
    SP gap = SP::Scale(p, 2.0);
    gap += 2.0;
    for (Index i = 3; i < 7; ++i) gap.AddTerm(Ising::Single(i), -1.0);
    EXPECT_TRUE(pen.Equals(SP::Multiply(gap, gap))) << ToString(pen);
  }
  // Width one: (p + 2)(p + 1) for s0 + 2 s1 <= -2 (its values lie 2 apart,
  // counted in steps of 1).
  const SP two = Make<SP>({{{0}, 1.0}, {{1}, 2.0}});
  Quadratizer q(0, 2);
  EXPECT_TRUE(LessEqual(two, -2.0, "", F::Unary, 0.5).penalty_func(two, q).Equals(SP::Multiply(two + 3.0, two + 2.0)));
  EXPECT_EQ(q.num_vars, 2u);
  // 2 s0 <= -1 counts in steps of 2 from -2: the one point -2, squared
  // without a slack spin.
  const SP even = Make<SP>({{{0}, 2.0}});
  Quadratizer q1(0, 1);
  EXPECT_TRUE(
      LessEqual(even, -1.0, "", F::Unary, 0.5).penalty_func(even, q1).Equals(SP::Multiply(even + 2.0, even + 2.0)));
  EXPECT_EQ(q1.num_vars, 1u);
  // At the least value: the linear equality p + 3.
  const auto eq = LessEqual(p, -3.0, "", F::Default, 0.5);
  EXPECT_EQ(eq.condition->kind, Condition<double>::EQ);
  EXPECT_TRUE(eq.penalty_func(p, q).Equals(p + 3.0));
  // Greater-or-equal at the greatest value: the squared equality.
  const auto top = GreaterEqual(p, 3.0, "", F::Default, 0.5);
  EXPECT_TRUE(top.penalty_func(p, q).Equals(SP::Multiply(p - 3.0, p - 3.0)));
  EXPECT_EQ(top.ConditionText(), "s_0 + s_1 + s_2 >= 3");
}

// Fractional bounds round inward for spins too: 0.5 s0 + 0.5 s1 <= 0.5
// admits -1 and 0 but not 1.
TEST(FormulationIsing, FractionalBoundsRoundInward) {
  const SP p = Make<SP>({{{0}, 0.5}, {{1}, 0.5}});
  const auto c = LessEqual(p, 0.5, "", F::Default, 0.5);
  Quadratizer q(0, 2);
  const SP pen = c.penalty_func(p, q);
  EXPECT_EQ(q.num_vars, 2u);  // [-1, 0]: width one, no spin
  for (uint64_t x = 0; x < 4; ++x) EXPECT_EQ(ValueAt(pen, x) > 1e-9, ValueAt(p, x) > 0.5) << x;
  EXPECT_FALSE(c.eval_func(1.0));
  // [0.2, 0.4] holds no integer.
  EXPECT_THROW(Clamp(p, 0.2, 0.4, "", F::Default), std::invalid_argument);
}

TEST(FormulationIsing, RelaxationsAreRefusedAfterTheBoundCheck) {
  const SIP p = SumOf<SIP>(2);
  for (F f : {F::Relaxation, F::RelaxationLinear, F::RelaxationQuadra}) {
    EXPECT_THROW(LessEqual(p, -3, "", f, 0.5), std::invalid_argument);
    EXPECT_THROW(GreaterEqual(p, 3, "", f, 0.5), std::invalid_argument);
    try {
      LessEqual(p, 0, "", f, 0.5);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "RelaxationMethod is not implemented for Ising polynomials");
    }
    EXPECT_THROW(GreaterEqual(SumOf<SP>(2), 0.0, "", f, 0.5), std::runtime_error);
    // clamp has no relaxation: the automatic encoding.
    EXPECT_EQ(Clamp(p, -1, 1, "", f).ConditionText(), "-1 <= s_0 + s_1 <= 1");
  }
}

// IsingInt: 1 + 2 s1 - 3 s2 reaches [-4, 6] term by term.
TEST(FormulationIsing, IntegerSpinForms) {
  const SIP p = Make<SIP>({{{}, 1}, {{1}, 2}, {{2}, -3}});
  Quadratizer q(0, 3);
  const auto at_min = LessEqual(p, -4, "", F::Default, 0.5);
  EXPECT_EQ(at_min.condition->kind, Condition<int>::EQ);
  EXPECT_TRUE(at_min.penalty_func(p, q).Equals(Make<SIP>({{{}, 5}, {{1}, 2}, {{2}, -3}})));
  EXPECT_EQ(at_min.ConditionText(), "2 s_1 - 3 s_2 + 1 <= -4");
  const auto width_one = LessEqual(p, -3, "", F::Default, 0.5);
  EXPECT_TRUE(width_one.penalty_func(p, q).Equals(Make<SIP>({{{}, 33}, {{1}, 18}, {{2}, -27}, {{1, 2}, -12}})));
  EXPECT_EQ(q.num_vars, 3u);
  EXPECT_EQ(Drawn(LessEqual(p, 0, "", F::Default, 0.5), 3), 4u);
  EXPECT_FALSE(LessEqual(p, 100, "", F::Default, 0.5).condition);
  EXPECT_THROW(LessEqual(p, -5, "", F::Default, 0.5), std::invalid_argument);
}

// BinaryInt relaxations: the linear one divides exactly (by the width where
// it divides every coefficient, else by their greatest common divisor with
// it), and the quadratic one is an unscaled square at a truncated point.
TEST(FormulationBinaryInt, Relaxations) {
  Quadratizer q(0, 4);
  const BIP three = Make<BIP>({{{0}, 3}, {{1}, 3}, {{2}, 3}});
  EXPECT_TRUE(LessEqual(three, 3, "", F::RelaxationLinear, 0.5).penalty_func(three, q).Equals(SumOf<BIP>(3)));
  const BIP mixed = Make<BIP>({{{0}, 2}, {{1}, 3}, {{2}, -1}});  // [-1, 5], width 4 for <= 3
  EXPECT_TRUE(LessEqual(mixed, 3, "", F::RelaxationLinear, 0.5).penalty_func(mixed, q).Equals(mixed + 1));
  const BIP even = Make<BIP>({{{0}, 4}, {{1}, 6}, {{2}, -2}});  // [-2, 10], width 6 for <= 4: divisor 2
  EXPECT_TRUE(LessEqual(even, 4, "", F::RelaxationLinear, 0.5)
                  .penalty_func(even, q)
                  .Equals(Make<BIP>({{{0}, 2}, {{1}, 3}, {{2}, -1}, {{}, 1}})));
  EXPECT_NO_THROW(LessEqual(mixed, 5, "", F::RelaxationLinear, 0.5));  // always satisfied
  const BIP four = SumOf<BIP>(4);
  EXPECT_TRUE(LessEqual(four, 2, "", F::RelaxationQuadra, 0.5).penalty_func(four, q).Equals(BIP::Multiply(four - 1, four - 1)));
  EXPECT_TRUE(LessEqual(four, 2, "", F::RelaxationQuadra, 1.5).penalty_func(four, q).Equals(BIP::Multiply(four - 1, four - 1)));
  EXPECT_TRUE(LessEqual(four, 2, "", F::RelaxationQuadra, 0.0).penalty_func(four, q).Equals(BIP::Multiply(four, four)));
  // Greater-or-equal holds -f: t = trunc(-2.5) = -2, penalty (-f + 2)^2.
  const auto ge = GreaterEqual(four, 1, "", F::RelaxationQuadra, 0.5);
  BIP neg(four);
  neg.NegateInPlace();
  EXPECT_TRUE(ge.poly.Equals(neg));
  EXPECT_EQ(ge.condition->value, -1);
  EXPECT_TRUE(ge.penalty_func(ge.poly, q).Equals(BIP::Multiply(neg + 2, neg + 2)));
  EXPECT_EQ(ge.ConditionText(), "q_0 + q_1 + q_2 + q_3 >= 1");
  // Equality at the least value is linear.
  EXPECT_TRUE(EqualTo(mixed, -1, "").penalty_func(mixed, q).Equals(mixed + 1));
}


// The integer kinds' constraints compute without wrapping: ranges and tested
// values beyond 32 bits, penalties exact at the edges of the 64-bit guard and
// of the 32-bit coefficients, and an overflow that names its constraint
// wherever the penalty is built.
TEST(FormulationInteger, RangesTestsAndPenaltiesDoNotWrap) {
  const BIP big = Make<BIP>({{{0}, 2000000000}, {{1}, 2000000000}, {{}, -5}});
  const auto [lo, hi] = ValueRange(big);
  EXPECT_EQ(lo, -5);
  EXPECT_EQ(hi, 3999999995LL);
  const auto le = LessEqual(big, 0, "", F::Default, 0.5);
  EXPECT_FALSE(le.IsSatisfied(std::vector<int>{1, 0}));
  EXPECT_EQ(le.ValueAt(std::vector<int>{1, 1}), 3999999995LL);
  EXPECT_FALSE(le.Test(int64_t(1) << 32));  // 0 in 32 bits

  EXPECT_EQ(exact::Narrow(int64_t(INT32_MAX)), INT32_MAX);
  EXPECT_EQ(exact::Narrow(int64_t(INT32_MIN)), INT32_MIN);
  EXPECT_THROW(exact::Narrow(int64_t(INT32_MAX) + 1), PenaltyOverflow);
  EXPECT_THROW(exact::Narrow(int64_t(INT32_MIN) - 1), PenaltyOverflow);
  // A square is formed while its coefficients' magnitudes sum to at most
  // floor(sqrt(2^63 - 1)).
  Poly<Binary, int64_t> d;
  d.AddTerm(Binary(), 3037000498LL);
  d.AddTerm(Binary::Single(0), -1);
  EXPECT_NO_THROW(exact::RequireExactSquare(d));
  d.AddTerm(Binary::Single(1), 1);
  EXPECT_THROW(exact::RequireExactSquare(d), PenaltyOverflow);

  // (50000 q0 - 25001)^2 = -100000 q0 + 625050001 (a gap in steps of 1,
  // since 25001 shares no divisor with 50000): its products leave 32 bits,
  // it does not.
  Quadratizer q(0, 2);
  const BIP half = Make<BIP>({{{0}, 50000}});
  EXPECT_TRUE(EqualTo(half, 25001, "").penalty_func(half, q).Equals(Make<BIP>({{{0}, -100000}, {{}, 625050001}})));
  // A penalty that does not fit: the generator says what, the record names
  // itself, in a model and when published alike.
  const BIP two = Make<BIP>({{{0}, 50000}, {{1}, 50001}});
  auto c = EqualTo(two, 50000, "lbl");
  EXPECT_THROW(c.penalty_func(two, q), PenaltyOverflow);
  const std::string want = "the penalty of the constraint \"lbl: 50000 q_0 + 50001 q_1 == 50000\" has the coefficient ";
  for (int publish = 0; publish < 2; ++publish) {
    try {
      Quadratizer model(0, 0);
      if (publish)
        c.UpdatePenalty();
      else
        c.BuildPenalty(model);
      ADD_FAILURE() << "no error";
    } catch (const PenaltyOverflow &) {
      ADD_FAILURE() << "unnamed";
    } catch (const std::overflow_error &e) {
      EXPECT_EQ(std::string(e.what()).substr(0, want.size()), want) << e.what();
    }
  }
  // A slack coefficient beyond 32 bits is refused as the constraint is built.
  const BIP neg = Make<BIP>({{{0}, -2147483647}, {{1}, -2147483646}, {{2}, -2147483647}});
  EXPECT_THROW(LessEqual(neg, -1, "", F::Binary, 0.5), std::overflow_error);
  // Coefficients with a common divisor count the slack in its steps.
  const BIP wide = Make<BIP>({{{0}, -2147483647}, {{1}, -2147483647}, {{2}, -2147483647}});
  EXPECT_NO_THROW(LessEqual(wide, -1, "", F::Binary, 0.5));
  EXPECT_NO_THROW(LessEqual(neg, -1, "", F::RelaxationLinear, 0.5));
  // Long texts are cut short in the message.
  const std::string text(1000, 'x');
  EXPECT_LT(OverflowMessage(text, "has").size(), 200u);
}

// -(-2^31) has no 32-bit form, so a greater-or-equal relaxation whose -p or
// -L would need it holds p itself with the condition p >= L, and forms -p in
// 64 bits only inside its generator: the penalty is the one -p would give,
// refused (naming the constraint) only when it does not fit itself.
TEST(FormulationInteger, GreaterEqualRelaxationsWithoutA32BitNegation) {
  struct Case {
    BIP p;
    int bound;
    F method;
    Condition<int>::Kind kind;  // of the condition on p
    int value;
    BIP penalty;
  };
  Quadratizer q(0, 4);
  const BIP least = Make<BIP>({{{0}, INT32_MIN}});
  const BIP halves = Make<BIP>({{{0}, -(1 << 30)}, {{1}, -(1 << 30)}, {{2}, -1}});  // least value -2^31 - 1
  const Case cases[] = {
      // (-p - 0) / gcd(2^30, 2^31) = 2 q0.
      {least, -(1 << 30), F::RelaxationLinear, Condition<int>::GE, -(1 << 30), Make<BIP>({{{0}, 2}})},
      // The bound -2^31 is the greatest value: equality, -p + M = q0.
      {Make<BIP>({{{0}, -1}, {{}, INT32_MIN}}), INT32_MIN, F::RelaxationQuadra, Condition<int>::EQ, INT32_MIN,
       Make<BIP>({{{0}, 1}})},
      // -L = 2^31: the width 2^31 shares only 1 with -p's coefficients.
      {halves, INT32_MIN, F::RelaxationLinear, Condition<int>::GE, INT32_MIN, -halves},
  };
  for (const Case &c : cases) {
    const auto con = GreaterEqual(c.p, c.bound, "", c.method, 0.5);
    EXPECT_TRUE(con.poly.Equals(c.p)) << con.Text();
    ASSERT_TRUE(con.condition) << con.Text();
    EXPECT_EQ(con.condition->kind, c.kind) << con.Text();
    EXPECT_EQ(con.condition->value, c.value) << con.Text();
    EXPECT_TRUE(con.penalty_func(con.poly, q).Equals(c.penalty)) << con.Text();
    std::ostringstream text;
    text << c.p << " >= " << c.bound;
    EXPECT_EQ(con.ConditionText(), text.str());
  }
  EXPECT_TRUE(GreaterEqual(halves, INT32_MIN, "", F::RelaxationLinear, 0.5).IsSatisfied(std::vector<int>{1, 1, 0}));
  EXPECT_FALSE(GreaterEqual(halves, INT32_MIN, "", F::RelaxationLinear, 0.5).IsSatisfied(std::vector<int>{1, 1, 1}));
  // Always satisfied: an empty penalty.
  const auto always = GreaterEqual(least, INT32_MIN, "", F::RelaxationQuadra, 0.5);
  EXPECT_FALSE(always.condition);
  EXPECT_TRUE(always.penalty_func(always.poly, q).empty());
  // Where -p fits, the record still holds -p with -p <= -L.
  const BIP small = Make<BIP>({{{0}, INT32_MIN + 1}});
  const auto negated = GreaterEqual(small, -(1 << 30), "", F::RelaxationLinear, 0.5);
  EXPECT_TRUE(negated.poly.Equals(-small));
  EXPECT_EQ(negated.condition->kind, Condition<int>::LE);
  EXPECT_EQ(negated.condition->value, 1 << 30);
  // (2^31 q0 - q1 - 1)^2 does not fit: refused when the penalty is formed.
  const auto square = GreaterEqual(Make<BIP>({{{0}, INT32_MIN}, {{1}, 1}}), -3, "sq", F::RelaxationQuadra, 0.5);
  try {
    Quadratizer model(0, 0);
    auto copy = square;
    copy.BuildPenalty(model);
    ADD_FAILURE() << "no error";
  } catch (const std::overflow_error &e) {
    EXPECT_EQ(std::string(e.what()).rfind("the penalty of the constraint \"sq: - 2147483648 q_0 + q_1 >= -3\" has", 0), 0u)
        << e.what();
  }
}

}  // namespace

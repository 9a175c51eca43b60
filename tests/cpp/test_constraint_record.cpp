// The constraint record, its conditions, published penalties, conversion
// from integer coefficients, and the term and list values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "constraint_test_util.hpp"
#include "core/constraint/formulation.hpp"
#include "core/constraint/terms.hpp"
#include "core/poly_text.hpp"

using namespace tessel;
using namespace tessel::constraint;
using namespace constraint_test;
using Con = Constraint<Binary, double>;
using ICon = Constraint<Binary, int>;
using Term = ConstraintTerm<Binary, double, double>;
using ITerm = ConstraintTerm<Binary, int, int>;
using List = ConstraintList<Binary, double, double>;
using IList = ConstraintList<Binary, int, int>;
using Cond = Condition<double>;

namespace {

TEST(ConstraintCondition, TestsWithTolerance) {
  struct Row {
    Cond::Kind kind;
    double value;
    double accepted[2];
    double rejected[2];
  };
  // The offsets bracket the tolerance: a difference of 5e-11 counts as equal, one of 2e-10 does
  // not. It widens EQ, LE and GE but narrows LT and GT, so 3 - 5e-11 is still rejected as "less
  // than 3". Kinds outside the enumeration, 7 and -1, behave as EQ.
  const Row rows[] = {
      {Cond::EQ, 3, {3 - 5e-11, 3 + 5e-11}, {3 + 2e-10, 2}},
      {Cond::LE, 3, {3, 3 + 5e-11}, {3 + 2e-10, 4}},
      {Cond::GE, 3, {3, 3 - 5e-11}, {3 - 2e-10, 2}},
      {Cond::LT, 3, {3 - 2e-10, 2}, {3 - 5e-11, 3}},
      {Cond::GT, 3, {3 + 2e-10, 4}, {3 + 5e-11, 3}},
      {static_cast<Cond::Kind>(7), 3, {3, 3 + 5e-11}, {3.1, 2.9}},
      {static_cast<Cond::Kind>(-1), 3, {3, 3 - 5e-11}, {3.1, 2.9}},
  };
  // Each row goes through both the function from EvalFuncDetector and Test itself, so the two must
  // agree on every value.
  for (const Row &r : rows) {
    const Cond c(r.kind, r.value);
    const auto test = c.EvalFuncDetector();
    for (double v : r.accepted) EXPECT_TRUE(test(v) && c.Test(v)) << r.kind << " " << v;
    for (double v : r.rejected) EXPECT_FALSE(test(v) || c.Test(v)) << r.kind << " " << v;
    // NaN must fail for each kind. A test written as the negation of the opposite comparison would
    // let it pass, since comparisons with NaN are false.
    EXPECT_FALSE(test(std::nan(""))) << r.kind;
  }
}

TEST(ConstraintCondition, Texts) {
  const BP p = Make({{{0}, 1.0}, {{1}, -2.0}});
  struct Row {
    Cond::Kind kind;
    double value;
    const char *text;
  };
  // Values print with the stream's default six significant digits, so 1234567 becomes 1.23457e+06.
  // An unknown kind prints as ==, matching how it is evaluated.
  const Row rows[] = {
      {Cond::EQ, 0.1, "q_0 - 2 q_1 == 0.1"}, {Cond::LE, 3, "q_0 - 2 q_1 <= 3"},
      {Cond::GE, 1234567, "q_0 - 2 q_1 >= 1.23457e+06"}, {Cond::LT, -0.5, "q_0 - 2 q_1 < -0.5"},
      {Cond::GT, 2, "q_0 - 2 q_1 > 2"}, {static_cast<Cond::Kind>(7), 2, "q_0 - 2 q_1 == 2"},
  };
  for (const Row &r : rows) EXPECT_EQ(Cond(r.kind, r.value).StrFuncDetector<BP>()(p), r.text);
  EXPECT_EQ(Cond(Cond::EQ, 0.1).StrFuncDetector<BP>()(BP()), "0 == 0.1");
}

TEST(ConstraintRecord, DefaultConstraint) {
  const Con c;
  EXPECT_EQ(c.Text(), "0 == 0");
  EXPECT_TRUE(c.IsSatisfied(std::vector<int>{}));
  // Even the default record has a working test, value == 0 within the tolerance; only the penalty
  // generator is absent.
  EXPECT_TRUE(c.eval_func(1e-11));
  EXPECT_FALSE(c.eval_func(1e-9));
  EXPECT_FALSE(c.penalty_func);
  EXPECT_FALSE(c.condition);
  Con d;
  // Calling the empty generator throws, and the cache must still be unset afterwards.
  EXPECT_THROW(d.UpdatePenalty(), std::bad_function_call);
  EXPECT_FALSE(d.penalty_cache);
}

TEST(ConstraintRecord, CopiesAreIndependentAndMovesEmptyTheSource) {
  Con copy;
  {
    Con src = EqualTo(SumOf(2), 1.0, "lab");
    // The copy is taken before the move, so it has to keep its own polynomial and functions once
    // src is emptied and destroyed at the end of the block.
    copy = src;
    Con moved(std::move(src));
    EXPECT_TRUE(src.poly.empty());
    // The standard leaves a moved-from std::function in an unspecified state, so empty functions
    // here are a guarantee of the record itself.
    EXPECT_FALSE(src.penalty_func || src.text_func || src.eval_func);
    EXPECT_TRUE(src.label.empty());
    EXPECT_FALSE(src.condition);
    EXPECT_EQ(moved.Text(), "lab: q_0 + q_1 == 1");
  }
  EXPECT_EQ(copy.Text(), "lab: q_0 + q_1 == 1");
  EXPECT_TRUE(copy.eval_func(1.0));
  Quadratizer q(0, 2);
  // The generator still works on the copy: squaring q_0 + q_1 - 1 gives a q_0 q_1 term, hence
  // degree two.
  EXPECT_EQ(copy.penalty_func(copy.poly, q).degree(), 2);
}

TEST(ConstraintRecord, IsSatisfiedEvaluatesThePolynomial) {
  // The only variable has index 5, so a list needs at least six entries, even though just one of
  // them is read.
  const Con c = LessEqual(Make({{{5}, 1.0}}), 0.0, "", InequalityFormulation::Default, 0.5);
  try {
    c.IsSatisfied(std::vector<int>{1, 0});
    FAIL();
  } catch (const std::out_of_range &e) {
    EXPECT_EQ(std::string(e.what()), "list size is too small");
  }
  EXPECT_TRUE(c.IsSatisfied(std::vector<int>(6, 0)));
  const Con two = EqualTo(Make({{{0, 1}, 2.0}, {{}, 3.0}}), 5.0, "");
  EXPECT_TRUE(two.IsSatisfied(std::vector<int>{1, 1}));
  EXPECT_EQ(two.poly.Decode(std::vector<int>{2, 3}), 15.0);  // values used as given
  // A map must hold every index the polynomial uses, here 0 and 1. Extra keys such as 7 are
  // ignored, whatever their value.
  EXPECT_THROW(two.IsSatisfied(std::unordered_map<Index, int>{{0, 1}}), std::out_of_range);
  EXPECT_TRUE(two.IsSatisfied(std::unordered_map<Index, int>{{0, 1}, {1, 1}, {7, 9}}));
}

TEST(ConstraintRecord, PublishedPenalty) {
  Con quadratic = EqualTo(SumOf(2), 1.0, "");
  quadratic.UpdatePenalty();
  ASSERT_TRUE(quadratic.penalty_cache && quadratic.logical_poly_cache);
  // (q_0 + q_1 - 1)^2 with q^2 = q: the squares give +1 per variable and the cross terms -2,
  // leaving -1 each, plus 2 q_0 q_1 and the constant 1.
  EXPECT_TRUE(quadratic.penalty_cache->Equals(Make({{{0, 1}, 2.0}, {{0}, -1.0}, {{1}, -1.0}, {{}, 1.0}})));
  EXPECT_TRUE(quadratic.logical_poly_cache->Equals(SumOf(2)));

  struct Row {
    Con c;
    const char *why;
  };
  // Each row needs ancillary variables for a different reason. In the last, the square of q_0 q_1
  // + q_2 - 1 contains the cubic term 2 q_0 q_1 q_2, although the constraint itself is only
  // quadratic.
  Row refused[] = {
      {Penalty(Make({{{0, 1, 2}, 1.0}}), ""), "degree three"},
      {LessEqual(SumOf(3), 2.0, "", InequalityFormulation::Unary, 0.5), "slack variables"},
      {EqualTo(Make({{{0, 1}, 1.0}, {{2}, 1.0}}), 1.0, ""), "quadratisation of a square"},
  };
  for (Row &r : refused) {
    try {
      r.c.UpdatePenalty();
      ADD_FAILURE() << r.why;
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()), "Publishing ancillary variables is prohibited.") << r.why;
    }
    // A refused update must not leave a partly built penalty behind.
    EXPECT_FALSE(r.c.penalty_cache) << r.why;
  }
}

TEST(ConstraintRecord, BuildPenaltyOverLogicalVariables) {
  Con c = LessEqual(Make({{{10}, 1.0}, {{20}, 1.0}, {{30}, 1.0}}), 2.0, "", InequalityFormulation::Unary, 0.5);
  Quadratizer q(0, 3);
  // The polynomial's indices 10, 20 and 30 are renumbered to 0, 1 and 2, so new ancillary
  // variables start at 3, the count given to the Quadratizer.
  q.var_mapping = {{10, 0}, {20, 1}, {30, 2}};
  c.BuildPenalty(q);
  // The sum may be 0 to 2, which takes two unary slack variables, numbered 3 and 4.
  EXPECT_EQ(q.num_vars, 5u);
  ASSERT_TRUE(c.logical_poly_cache);
  EXPECT_TRUE(c.logical_poly_cache->Equals(SumOf(3)));
  EXPECT_EQ(c.penalty_cache->max_index(), 4u);

  Con cubic = Penalty(Make({{{10, 20, 30}, 1.0}}), "");
  // The same Quadratizer serves a second constraint with its mapping intact. Unlike the inequality
  // above, this one fills penalty_cache alone.
  cubic.BuildPenalty(q);
  EXPECT_FALSE(cubic.logical_poly_cache);
  EXPECT_TRUE(cubic.penalty_cache->is_quadratic());
}

ICon IntLessEqual() {
  Poly<Binary, int> p;
  p.AddTerm(Binary{0}, 1);
  p.AddTerm(Binary{1}, 1);
  // The polynomial itself is the penalty and the condition is only attached for testing, so
  // penalty_func gives back q_0 + q_1 rather than a square.
  return Penalty(std::move(p), Condition<int>(Condition<int>::LE, 1), "int");
}

TEST(ConstraintRecord, ConversionFromIntegerCoefficients) {
  ICon src = IntLessEqual();
  src.UpdatePenalty();
  const Con c(src);
  EXPECT_EQ(c.Text(), "int: q_0 + q_1 <= 1");
  // The source has a published penalty at this point, but conversion does not carry the cache
  // over.
  EXPECT_FALSE(c.penalty_cache);
  ASSERT_TRUE(c.condition);
  EXPECT_EQ(c.condition->kind, Cond::LE);
  EXPECT_EQ(c.condition->value, 1.0);
  // The value reaches the integer test truncated toward zero.
  EXPECT_TRUE(c.eval_func(1.9));
  EXPECT_FALSE(c.eval_func(2.0));
  // NaN has no integer value to truncate to, so it must be rejected before the conversion to int,
  // which would be undefined behaviour.
  EXPECT_FALSE(c.eval_func(std::nan("")));
  Quadratizer q(0, 2);
  EXPECT_TRUE(c.penalty_func(c.poly, q).Equals(SumOf(2)));
  // A converted default constraint keeps failing for want of a generator.
  Con d{ICon()};
  EXPECT_THROW(d.UpdatePenalty(), std::bad_function_call);
}

// ---- terms and lists ------------------------------------------------------------------

Con Labeled(const char *label) { return EqualTo(SumOf(2), 1.0, label); }

std::string Str(const auto &v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

TEST(ConstraintTerms, SumsKeepOrderAndMultipliers) {
  const Con a = Labeled("a"), b = Labeled("b"), c = Labeled("c");
  EXPECT_EQ(Str(a + b), "[(a: q_0 + q_1 == 1, 1), (b: q_0 + q_1 == 1, 1)]");
  const Term t = b * 3;
  EXPECT_EQ(Str(a + t), "[(a: q_0 + q_1 == 1, 1), (b: q_0 + q_1 == 1, 3)]");
  EXPECT_EQ(Str(t + a), "[(b: q_0 + q_1 == 1, 3), (a: q_0 + q_1 == 1, 1)]");
  const List l = a + t;
  // Adding a constraint to a list appends it whichever side it stands on, so c comes last here and
  // both orders print the same.
  EXPECT_EQ(Str(c + l), "[(a: q_0 + q_1 == 1, 1), (b: q_0 + q_1 == 1, 3), (c: q_0 + q_1 == 1, 1)]");
  EXPECT_EQ(Str(l + c), Str(c + l));
  // Doubling is exact: joining drops one pair of brackets, two characters, and adds one ", "
  // separator, two characters.
  EXPECT_EQ(Str(l + l).size(), Str(l).size() * 2);
  EXPECT_EQ(Str(0.5 * a), "(a: q_0 + q_1 == 1, 0.5)");
  EXPECT_EQ(Str(t * 2.0), "(b: q_0 + q_1 == 1, 6)");
  EXPECT_EQ(Str(List()), "[]");
  EXPECT_EQ(Str(l * 2), "[(a: q_0 + q_1 == 1, 2), (b: q_0 + q_1 == 1, 6)]");
  // A multiplier that is not finite is refused, and a refused scaling leaves
  // every multiplier as it was.
  List scaled(l);
  EXPECT_THROW(scaled /= 0.0, std::invalid_argument);
  EXPECT_THROW(scaled *= std::numeric_limits<double>::infinity(), std::invalid_argument);
  // The first multiplier, 1, would stay finite at 1e308 and only the second overflows, so all
  // products must be checked before any is stored.
  EXPECT_THROW(scaled *= 1e308, std::invalid_argument);  // 3e308 is infinite
  EXPECT_EQ(scaled[0].multiplier(), 1.0);
  EXPECT_EQ(scaled[1].multiplier(), 3.0);
  EXPECT_THROW(Term(a, -std::numeric_limits<double>::infinity()), std::invalid_argument);
}

TEST(ConstraintTerms, IntegerOperandsConvertToTheRealKind) {
  const Con a = Labeled("a");
  const ICon i = IntLessEqual();
  const ITerm it(i, 3);
  const List sum = a + it;
  EXPECT_EQ(Str(sum), "[(a: q_0 + q_1 == 1, 1), (int: q_0 + q_1 <= 1, 3)]");
  IList il;
  il += i;
  il += it;
  const List mixed = a + il;
  // The integer list is converted first and a is appended to it, so a prints last although it is
  // the left operand.
  EXPECT_EQ(Str(mixed), "[(int: q_0 + q_1 <= 1, 1), (int: q_0 + q_1 <= 1, 3), (a: q_0 + q_1 == 1, 1)]");
  List l;
  l += il;
  l += i;
  EXPECT_EQ(l.size(), 3u);
  EXPECT_EQ(Str(Term(it)), "(int: q_0 + q_1 <= 1, 3)");
  // Integer lists stay integer, and divide truncating.
  const IList doubled = il * 2;
  EXPECT_EQ(doubled[1].multiplier(), 6);
  IList halved(il);
  halved /= 2;
  // 3 / 2 gives 1. Dividing by zero has its own exception here, DivisionByZero, where the real
  // list throws std::invalid_argument.
  EXPECT_EQ(halved[1].multiplier(), 1);
  EXPECT_THROW(halved /= 0, DivisionByZero);
}

// A list's terms live in shared slots: a reference outlives any change of
// the list, and copies of lists never share terms.
TEST(ConstraintTerms, ReferencesSurviveChangesOfTheList) {
  List l;
  l += Labeled("a");
  l += Labeled("b");
  ConstraintTermRef<Binary, double, double> ref = l.Ref(0);
  ref *= 4.0;
  EXPECT_EQ(l[0].multiplier(), 4.0);
  // The copy gets its own terms while the multiplier is 4, so the later write of 5 through ref
  // must not reach it.
  const List copy(l);
  for (int i = 0; i < 100; ++i) l += Labeled("more");  // storage moves
  ref.multiplier() = 5.0;
  EXPECT_EQ(l[0].multiplier(), 5.0);
  EXPECT_EQ(copy[0].multiplier(), 4.0);
  // take removes the slot from the list, moving "b" to position 0, and hands back the same term
  // that ref points to, so the write of 6 shows through both.
  auto taken = l.take(0);
  ref.multiplier() = 6.0;  // detached but alive
  EXPECT_EQ(taken->multiplier(), 6.0);
  EXPECT_EQ(l[0].constraint().label, "b");
  // With the list cleared, ref still keeps its term alive and readable.
  l.clear();
  EXPECT_EQ(ref.constraint().label, "a");
  EXPECT_EQ(Str(ref), "(a: q_0 + q_1 == 1, 6)");

  List self;
  self += Labeled("x");
  // Appending a list to itself must add only the terms present at the start; walking the list
  // while it grows could run on or use moved storage.
  self += self;
  EXPECT_EQ(self.size(), 2u);
}

}  // namespace

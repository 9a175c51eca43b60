// The value step of a polynomial's left side, and the lattice a constraint's
// slack puts the polynomial's values on.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "constraint_test_util.hpp"
#include "core/constraint/kind.hpp"
#include "core/constraint/value_step.hpp"
#include "core/poly_convert.hpp"
#include "core/poly_text.hpp"

using namespace tessel;
using namespace constraint_test;
using SP = Poly<Ising, double>;

namespace {

BP Linear(const std::vector<double> &coefficients, double constant = 0.0) {
  BP p;
  for (std::size_t i = 0; i < coefficients.size(); ++i) p.AddTerm(Binary::Single(static_cast<Index>(i)), coefficients[i]);
  p.AddTerm(Binary(), constant);
  return p;
}

TEST(ValueStep, TheLargestNumberOfWhichEveryCoefficientIsAMultiple) {
  struct Row {
    std::vector<double> coefficients;
    int64_t units, denominator;
  };
  const Row rows[] = {
      {{0.5, 0.5, 1}, 1, 2},
      {{0.25, -0.5}, 1, 4},
      {{0.1, 0.2, -0.7}, 1, 10},
      {{0.3 * 3, 0.6}, 3, 10},  // 0.8999999999999999 reads as 0.9
      {{0.05, 0.15}, 1, 20},
      {{19.99, 5.01, 24.99, 0.01}, 1, 100},
      {{12345.67, -2}, 1, 100},
      {{1.5, 2.25}, 3, 4},
      {{2, 4, -6}, 2, 1},
      {{0.0001, 1}, 1, 10000},
      {{1e9 + 0.5}, 2000000001, 2},
      // Many digits: the fraction the double is the rounding of, not a
      // nearer denominator within the tolerance (8192, 8, 40).
      {{959093.6521}, 9590936521, 10000},
      {{48259896365.9}, 482598963659, 10},
      {{8000000000.02}, 400000000001, 50},
      {{959093.6521, -1918187.3042}, 9590936521, 10000},
      // Formed by arithmetic, a rounding off its decimal: the nearest
      // fraction.
      {{0.1 * 3, 0.7}, 1, 10},
  };
  for (const Row &r : rows) {
    const ValueStep s = LeftSideStep(Linear(r.coefficients, 0.375));  // the constant plays no part
    EXPECT_EQ(s.units, r.units) << ToString(Linear(r.coefficients));
    EXPECT_EQ(s.denominator, r.denominator) << ToString(Linear(r.coefficients));
  }
  // Spins and products of variables: the same coefficients, the same step.
  EXPECT_EQ(LeftSideStep(Make<SP>({{{0}, 0.25}, {{0, 1}, -0.75}})).denominator, 4);
  EXPECT_EQ(LeftSideStep(Make({{{0, 1}, 0.1}, {{2}, 0.3}})).denominator, 10);
}

TEST(ValueStep, NoneForIrrationalLookingTinyOrFarTooFineSteps) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> rows = {
      {std::sqrt(2.0)},
      {1.0, M_PI},
      {1e6 * std::sqrt(2.0)},   // near 10^6, fractions of other denominators lie 10^-14 of it apart
      {1.0 / 3, 2.0 / 3},       // neither decimal nor binary
      {0.1 + 1e-9},            // off a fraction by more than 1e-12 of its size
      {0.00001, 1},            // a denominator beyond 10^4
      {1.0 / 9999, 1.0 / 9998},  // a common denominator beyond 10^4
      {2e9 + 0.5, 0.5},        // more than 2^31 - 1 steps
      {0.5, 1e15},
      {inf},
      {std::nan("")},
      {},
  };
  for (const auto &coefficients : rows) EXPECT_FALSE(LeftSideStep(Linear(coefficients))) << ToString(Linear(coefficients));
}

// The quick test that a coefficient lies far from every fraction of the
// denominators read never passes over one within the tolerance: checked
// against every denominator, exactly (a = m 2^e, n / d within t of it where
// |m 2^e d - n| <= t d), for doubles beside fractions, at the tolerance's
// edge, and of every size.
TEST(ValueStep, FarFromEveryFractionOnlyWhereEachFractionIsFarther) {
  using namespace value_step_detail;
  const auto within = [](double a, double t) {
    int e = 0;
    const auto m = static_cast<uint64_t>(std::ldexp(std::frexp(a, &e), 53));
    e -= 53;  // a = m 2^e
    for (int i = 0; i < kDenominators.count; ++i) {
      const int64_t d = kDenominators.d[i];
      if (e >= 0) return true;  // a whole number
      const unsigned __int128 md = static_cast<unsigned __int128>(m) * static_cast<uint64_t>(d);
      unsigned __int128 off = md;
      if (-e < 120) {
        const unsigned __int128 one = static_cast<unsigned __int128>(1) << -e;
        off = std::min(md & (one - 1), one - (md & (one - 1)));
      }
      if (std::ldexp(static_cast<long double>(off), e) <= static_cast<long double>(t) * d * (1 + 0x1p-50L)) return true;
    }
    return false;
  };
  std::vector<double> values;
  for (double base : {1.0 / 3, 0.1, 0.7071067811865476, 19.99, 1e-7, 3e-5, 123456.789, 2.5e9, 4.2e11, 1e15})
    for (double x : {base, std::nextafter(base, 0.0), std::nextafter(base, 1e300)}) values.push_back(x);
  for (int64_t n : {1, 7, 33, 819, 9999})
    for (int64_t d : {3, 8, 10, 625, 8192, 10000}) {
      const double a = static_cast<double>(n) / static_cast<double>(d);
      values.push_back(a);
      values.push_back(std::nextafter(a, 0.0));
      values.push_back(std::nextafter(std::nextafter(a, 1.0), 1.0));
    }
  for (double a : values)
    for (double t : {0.0, 0x1p-51 * a, 1e-12, 1e-9 * a, 1e-6, 1e-4}) {
      if (FarFromEveryFraction(a, t)) {
        EXPECT_FALSE(within(a, t)) << a << " within " << t;
        EXPECT_FALSE(NearFraction(a, t, true)) << a;
        EXPECT_FALSE(NearFraction(a, t, false)) << a;
      }
    }
  // The quick test does tell the ones far off: a square root beside a
  // tolerance of a few units in its last place.
  EXPECT_TRUE(FarFromEveryFraction(std::sqrt(2.0), 0x1p-51 * std::sqrt(2.0)));
  EXPECT_FALSE(FarFromEveryFraction(0.1, 0x1p-51 * 0.1));
}

TEST(ValueStep, MultiplesAreTheNearestDoubles) {
  const ValueStep cents = LeftSideStep(Linear({19.99, 5.01}));
  EXPECT_EQ(cents.Multiple(4499), 44.99);
  EXPECT_EQ(cents.Multiple(-3), -0.03);
  EXPECT_EQ(cents.Span(), 2500);
}

// Binary left sides lie on multiples of g, spins on their all-up value plus
// multiples of 2g; integer values keep the whole numbers, and a left side
// without a step lies on no lattice.
TEST(ValueStep, LatticesOfTheKinds) {
  using constraint::LatticeOf;
  const auto binary = LatticeOf(Make({{{0}, 0.25}, {{1}, 0.5}, {{}, 0.1}}));
  EXPECT_FALSE(binary.whole);
  EXPECT_EQ(binary.constant, 0.1);
  EXPECT_EQ(binary.Left(0), 0.0);
  EXPECT_EQ(binary.spacing(), 0.25);
  EXPECT_EQ(binary.least, 0);
  EXPECT_EQ(binary.greatest, 3);
  EXPECT_DOUBLE_EQ(binary.Value(3), 0.85);
  const auto spins = LatticeOf(Make<SP>({{{0}, 0.25}, {{1}, 0.5}}));
  EXPECT_FALSE(spins.whole);
  EXPECT_EQ(spins.Left(0), 0.75);
  EXPECT_EQ(spins.spacing(), 0.5);
  EXPECT_EQ(spins.Value(-3), -0.75);
  EXPECT_EQ(spins.least, -3);
  EXPECT_EQ(spins.greatest, 0);
  // Whole coefficients with a fractional constant: a lattice off the integers.
  EXPECT_EQ(LatticeOf(Make({{{0}, 1.0}, {{}, 0.5}})).Value(1), 1.5);
  EXPECT_EQ(LatticeOf(Make<SP>({{{0}, 1.0}, {{}, 0.5}})).Value(-1), -0.5);
  for (const auto &v : {LatticeOf(Make<SP>({{{0}, 0.5}, {{1}, 0.5}})), LatticeOf(Make({{{0}, 2.0}, {{}, 1.0}})),
                        LatticeOf(Make<Poly<Binary, int>>({{{0}, 3}}))}) {
    EXPECT_TRUE(v.whole && v.exact);
  }
  // No step, or a constant beside which doubles cannot tell the steps apart:
  // no lattice.
  for (const BP &p : {Make({{{0}, std::sqrt(2.0)}}), Make({{{0}, 0.5}, {{}, 1e300}}), Make({{{0}, 0.5}, {{}, 1e15}})}) {
    const auto none = LatticeOf(p);
    EXPECT_TRUE(none.whole) << ToString(p);
    EXPECT_FALSE(none.exact) << ToString(p);
  }
  EXPECT_TRUE(LatticeOf(Make({{{0}, 0.5}, {{}, 1e14}})).exact);
  // A value is the exact sum of its terms rounded once, whatever their
  // number: beside the constant 1e12 halves keep their lattice over three
  // terms and over a thousand alike.
  EXPECT_TRUE(LatticeOf(Linear({0.5, 0.5, 0.5}, 1e12)).stepped());
  EXPECT_TRUE(LatticeOf(Linear(std::vector<double>(1000, 0.5), 1e12)).stepped());
}

}  // namespace

namespace {

// The polynomial sum of a (1 - q_i) over the coefficients, summed in order
// as a user's program would: its constant carries the rounding of the sum.
BP Complement(const std::vector<double> &coefficients) {
  BP p;
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    const BP q = Make({{{static_cast<Index>(i)}, 1.0}});
    p += (Make({{{}, 1.0}}) - q) * coefficients[i];
  }
  return p;
}

// Bounds meet the lattice in whole steps: on a point when within the rounding
// of the polynomial's sums of it (its terms' magnitude, not the constant's
// alone, times their number) or a few units in the last place of their own
// magnitude, else strictly between two points; too far beyond the values to
// place among the points, just past the nearer extreme.
TEST(Lattice, BoundsLieOnPointsOrBetweenThem) {
  using constraint::LatticeOf;
  struct Row {
    BP p;
    double r;
    int64_t below;
    bool on;
  };
  const BP tenths = Make({{{0}, 0.7}, {{1}, 0.1}});
  const BP cents = Make({{{0}, 0.01}, {{1}, 0.02}, {{}, 1e9}});
  // 0.20000000000000284 - 58.44 q0 + 70.99 q1 - 12.75 q2: the constant is
  // 0.2 to the rounding of sums of 142.18, some fifty of its own units.
  const BP rounded = Complement({58.44, -70.99, 12.75});
  // 9.99999999999998 - 0.1 (q_0 + ... + q_99): a hundred sums of 0.1.
  const BP long_sum = Complement(std::vector<double>(100, 0.1));
  const double c = 10000000000.000093;
  const BP doubled = Linear({c, c});
  const Row rows[] = {
      {tenths, 0.8, 8, true},
      {tenths, 0.7 + 0.1, 8, true},  // 0.7999999999999999
      {tenths, 0.75, 7, false},
      {tenths, 0.8 + 1e-12, 8, false},
      {tenths, -1e-300, 0, true},
      {tenths, -1e-14, -1, false},
      {tenths, 0.0, 0, true},
      {rounded, 0.2, 0, true},
      {rounded, 0.21, 1, true},
      {rounded, 0.19, -1, true},
      {rounded, 0.2 + 1e-12, 0, false},
      {rounded, 0.2 - 1e-12, -1, false},
      {rounded, 71.19, 7099, true},
      {rounded, -70.99, -7119, true},
      {long_sum, 0.0, -100, true},
      {long_sum, 10.0, 0, true},
      {long_sum, -1e-10, -101, false},
      {Make({{{0}, 0.25}, {{1}, 0.5}}), 0.75 + 5e-11, 3, false},
      {cents, 1e9 + 0.01, 1, true},
      {cents, 1e9 + 0.03, 3, true},
      {cents, 1e9 + 0.015, 1, false},
      {cents, 1e9 - 0.01, -1, true},
      {tenths, 3.05, 30, false},  // beyond the values, still among the points
      {tenths, 1e300, 8, false},  // too far for that: past the nearer extreme
      {tenths, -std::numeric_limits<double>::infinity(), -1, false},
  };
  // Two terms of 10000000000.000093 read as 10000000000.0001 would each be
  // moved 7e-6, farther in all than the rounding they carry and their last
  // places allow: they keep no step, and are decided as their doubles.
  EXPECT_FALSE(LatticeOf(doubled).stepped());
  for (const Row &row : rows) {
    const auto v = LatticeOf(row.p);
    ASSERT_TRUE(v.stepped()) << ToString(row.p);
    const LatticePosition at = v.Locate(row.r);
    EXPECT_EQ(at.below, row.below) << ToString(row.p) << " at " << row.r;
    EXPECT_EQ(at.on, row.on) << ToString(row.p) << " at " << row.r;
  }
  // Spins beside a large constant: -0.01 s0 + 0.02 s1 + 0.05 s2 + 123456789
  // takes 123456789 + 0.06 + k 0.02, from k = -7 (123456788.92) to 1.
  const auto spins = LatticeOf(Make<SP>({{{0}, -0.01}, {{1}, 0.02}, {{2}, 0.05}, {{}, 123456789.0}}));
  EXPECT_EQ(spins.least, -7);
  EXPECT_EQ(spins.greatest, 1);
  EXPECT_EQ(spins.Locate(123456788.94).below, -6);
  EXPECT_TRUE(spins.Locate(123456788.94).on);
  EXPECT_EQ(spins.Value(-6), 123456788.94);
}

// A condition holds a range of points; a value reads as its nearest point.
TEST(Lattice, ConditionsHoldRangesOfPointsAndValuesTheirNearest) {
  using C = Condition<double>;
  const LatticePosition on{3, true}, between{3, false};
  struct Row {
    int kind;
    LatticePosition at;
    int64_t from, to;
  };
  constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  const Row rows[] = {
      {C::LE, on, lo, 3}, {C::LE, between, lo, 3}, {C::LT, on, lo, 2}, {C::LT, between, lo, 3},
      {C::GE, on, 3, hi}, {C::GE, between, 4, hi}, {C::GT, on, 4, hi}, {C::GT, between, 4, hi},
      {C::EQ, on, 3, 3},  {7, on, 3, 3},
  };
  for (const Row &row : rows) {
    const PointRange r = PointsOf(row.kind, row.at);
    EXPECT_EQ(r.from, row.from) << row.kind << " " << row.at.on;
    EXPECT_EQ(r.to, row.to) << row.kind << " " << row.at.on;
  }
  EXPECT_TRUE(PointsOf(C::EQ, between).empty());

  const auto v = constraint::LatticeOf(Make({{{0}, 0.01}, {{1}, -1234567.88}}));
  EXPECT_EQ(v.Nearest(0.01 - 1234567.88), -123456787);
  EXPECT_EQ(v.Nearest(-1234567.87), -123456787);
  EXPECT_EQ(constraint::LatticeOf(Make({{{0}, 0.9}, {{1}, 0.1}})).Nearest(0.3 * 3), 9);
  EXPECT_EQ(v.Nearest(1e300), v.greatest + 1);
  EXPECT_EQ(v.Nearest(-1e300), v.least - 1);
  // The test of a condition on a lattice of a step reads the value's point.
  const auto eq = LatticeTest(v, C::EQ, -1234567.87);
  EXPECT_TRUE(eq(0.01 - 1234567.88));
  EXPECT_FALSE(eq(-1234567.88));
  EXPECT_FALSE(eq(std::nan("")));
}

// Whole values keep the comparison with 1e-10; values without a step are
// compared within the allowance of the rounding the polynomial carries and
// the bound's own (four units of it), at least 1e-10, never within one of
// the size of the terms summed.
TEST(Lattice, OtherValuesCompareWithTolerances) {
  using C = Condition<double>;
  const auto whole = constraint::LatticeOf(Make({{{0}, 1.0}, {{1}, 2.0}}));
  EXPECT_TRUE(LatticeTest(whole, C::LE, 3)(3 + 5e-11));
  EXPECT_FALSE(LatticeTest(whole, C::LE, 3)(3 + 2e-10));
  const auto none = constraint::LatticeOf(Make({{{0}, std::sqrt(2.0) * 1e6}, {{1}, -std::sqrt(2.0) * 1e6}}));
  ASSERT_FALSE(none.exact);
  // Each coefficient as typed lies half a unit (1.6e-10) from its decimal:
  // the rounding carried, which counts twice, and four units of the bound.
  const double rounding = none.rounding;
  EXPECT_GT(rounding, 2e-10);
  EXPECT_LT(rounding, 4e-10);
  EXPECT_TRUE(LatticeTest(none, C::EQ, 0)(1.9 * rounding));
  EXPECT_FALSE(LatticeTest(none, C::EQ, 0)(2.1 * rounding));
  EXPECT_TRUE(LatticeTest(none, C::EQ, 1e6)(1e6 + 2 * rounding + 8e-10));  // 2^-50 1e6 is 8.9e-10
  EXPECT_FALSE(LatticeTest(none, C::EQ, 1e6)(1e6 + 2 * rounding + 1e-9));
  const auto small = constraint::LatticeOf(Make({{{0}, std::sqrt(2.0)}}));
  EXPECT_TRUE(LatticeTest(small, C::LE, 1)(1 + 5e-11));
  EXPECT_FALSE(LatticeTest(small, C::LE, 1)(1 + 2e-10));
}

}  // namespace

namespace {

// The rounding a real polynomial carries bounds how far its coefficients lie
// from exact arithmetic on the numbers as written, also where like terms
// cancelled and left a small coefficient beside large rounding: the exact
// decimals are compared in long double, whose own rounding is far smaller.
TEST(CarriedRounding, BoundsTheDistanceToTheExactDecimals) {
  const BP q = Make({{{0}, 1.0}}), one = Make({{{}, 1.0}});
  struct Row {
    double price, cost;
    long double exact;  // price - cost, the coefficient of 1 - q
  };
  const Row rows[] = {{81.93, 80.50, 1.43L}, {62.1, 60.9, 1.2L}, {100000.01, 99999.99, 0.02L},
                      {99999.97, 99998.5, 1.47L}, {95.05, 91.56, 3.49L}};
  for (const Row &r : rows) {
    const BP p = (one - q) * r.price - (one - q) * r.cost + 2.80;
    const long double constant = r.exact + 2.8L, coefficient = -r.exact;
    const long double off = std::abs(static_cast<long double>(p.constant()) - constant) +
                            std::abs(static_cast<long double>(p.At(Binary::Single(0))) - coefficient);
    EXPECT_GE(static_cast<long double>(p.rounding()), off) << r.price << " - " << r.cost;
    EXPECT_LT(p.rounding(), 1e-9) << r.price << " - " << r.cost;
    // Carried by copies, products, conversions there and back and powers.
    const BP copy = p;
    EXPECT_EQ(copy.rounding(), p.rounding());
    EXPECT_GE((Poly<Binary, double>::Scale(p, 3.0).rounding()), 3 * p.rounding());
    EXPECT_GE(ToBinary(ToIsing(p)).rounding(), p.rounding());
    EXPECT_GE((Poly<Binary, double>::Multiply(p, p).rounding()), 2 * p.rounding());
    // The lattice keeps the cents and reads the constant within that rounding.
    const auto v = constraint::LatticeOf(p);
    ASSERT_TRUE(v.stepped()) << r.price << " - " << r.cost;
    EXPECT_GE(v.rounding, p.rounding());
  }
  // Whole numbers and dyadic fractions as written carry nothing; integer
  // polynomials carry nothing at all.
  EXPECT_EQ((Make({{{0}, 3.0}, {{1}, -2.0}}) + 7.0).rounding(), 0);
  EXPECT_GT(Make({{{0}, 0.1}}).rounding(), 0);
  EXPECT_EQ((Make<Poly<Binary, int>>({{{0}, 3}}) * 5).rounding(), 0);
}

// A polynomial of one term holds its error bound in 32 bits, rounded up, and
// its magnitude in full; of more terms (or none) the bound in full and the
// magnitude in 32 bits. Both go with the terms both ways and through copies,
// moves and swaps, and are never below what was carried.
TEST(CarriedRounding, KeptBetweenOneTermAndMany) {
  constexpr double u = 0x1p-53;
  auto expect_magnitude = [](const BP &q, double m) {
    EXPECT_GE(q.carried().magnitude, m);
    EXPECT_LE(q.carried().magnitude, m * (1 + 0x1p-20));
  };
  BP p = Make({{{0}, 0.1}});
  const double one = p.rounding();
  EXPECT_GE(one, 0.1 * u);
  EXPECT_LE(one, 0.1 * u * (1 + 0x1p-20));
  expect_magnitude(p, 0.1);
  p.AddTerm(Binary::Single(1), 0.2);  // into a store
  const double two = p.rounding();
  EXPECT_GE(two, one + 0.2 * u);
  expect_magnitude(p, 0.1 + 0.2);
  p.AddTerm(Binary::Single(1), -0.2);  // the store keeps one term
  EXPECT_GE(p.rounding(), two);
  expect_magnitude(p, 0.1 + 0.2 + 0.2);  // what cancelled counts as it was
  const BP copy = p;
  EXPECT_EQ(copy.rounding(), p.rounding());
  EXPECT_EQ(copy.carried().magnitude, p.carried().magnitude);
  BP moved_from = copy;
  const BP moved = std::move(moved_from);
  EXPECT_EQ(moved.rounding(), p.rounding());
  EXPECT_EQ(moved.carried().magnitude, p.carried().magnitude);
  EXPECT_EQ(moved_from.rounding(), 0);  // a moved-from polynomial carries nothing
  EXPECT_EQ(moved_from.carried().magnitude, 0);

  // A term inline swapped with a store, and the store's terms erased down to
  // one, which moves inline: each keeps its terms, bound and magnitude.
  BP inline_term = Make({{{3}, 0.3}});
  BP many = Make({{{0}, 0.5}, {{1}, 0.25}, {{2}, 0.125}});
  const CarriedRounding a = inline_term.carried(), b = many.carried();
  std::swap(inline_term, many);
  EXPECT_EQ(inline_term.size(), 3u);
  EXPECT_EQ(many.size(), 1u);
  EXPECT_EQ(many.At(Binary::Single(3)), 0.3);
  EXPECT_EQ(many.carried().error, a.error);
  EXPECT_EQ(many.carried().magnitude, a.magnitude);
  EXPECT_EQ(inline_term.carried().magnitude, b.magnitude);
  EXPECT_TRUE(inline_term.Erase(Binary::Single(0)));
  EXPECT_TRUE(inline_term.Erase(Binary::Single(1)));
  EXPECT_EQ(inline_term.size(), 1u);
  EXPECT_GE(inline_term.rounding(), b.error);
  expect_magnitude(inline_term, 0.875);
  const BP copied_inline = inline_term;  // its magnitude is no store to share
  EXPECT_EQ(copied_inline.carried().magnitude, inline_term.carried().magnitude);
  EXPECT_EQ(copied_inline.At(Binary::Single(2)), 0.125);

  // The one term cancelled, then another: the bound stays through both.
  BP q = Make({{{0}, 0.1}});
  q.AddTerm(Binary::Single(0), -0.1);
  EXPECT_TRUE(q.empty());
  EXPECT_GE(q.rounding(), 2 * one);
  const double none = q.rounding();
  q.AddTerm(Binary::Single(2), 1.0);
  EXPECT_GE(q.rounding(), none);
  q.Clear();
  EXPECT_EQ(q.rounding(), 0);
  EXPECT_EQ(q.carried().magnitude, 0);
}

// A sum or difference of two polynomials of one term each of the same key
// (most elements of arrays' sums) carries both operands' rounding and that of
// its one sum, whether the term stays or cancels.
TEST(CarriedRounding, SumOfOneTermEach) {
  constexpr double u = 0x1p-53;
  struct Row {
    double a, b;
    bool minus;
    std::size_t terms;
  };
  const Row rows[] = {{0.1, 0.2, false, 1}, {0.7, 0.25, true, 1}, {0.1, 0.1, true, 0}, {0.3, -0.3, false, 0}};
  for (const Row &r : rows) {
    const BP a = Make({{{4}, r.a}}), b = Make({{{4}, r.b}});
    const CarriedRounding ca = a.carried(), cb = b.carried();
    const BP s = r.minus ? a - b : a + b;
    ASSERT_EQ(s.size(), r.terms) << r.a << ", " << r.b;
    if (r.terms) EXPECT_EQ(s.At(Binary::Single(4)), r.minus ? r.a - r.b : r.a + r.b);
    // Each number exact where it is kept in full, at most 2^-20 above where
    // it is kept in 32 bits.
    // The one sum's exact rounding (none where the terms cancel).
    const double bb = r.minus ? -r.b : r.b, sum = r.a + bb, back = sum - r.a;
    const double m = ca.magnitude + cb.magnitude,
                 e = ca.error + cb.error + std::abs((r.a - (sum - back)) + (bb - back));
    EXPECT_GE(s.rounding(), e) << r.a << ", " << r.b;
    EXPECT_LE(s.rounding(), e * (1 + 0x1p-20)) << r.a << ", " << r.b;
    EXPECT_GE(s.carried().magnitude, m) << r.a << ", " << r.b;
    EXPECT_LE(s.carried().magnitude, m * (1 + 0x1p-20)) << r.a << ", " << r.b;
    // In place, with the same result.
    BP t = a;
    if (r.minus) {
      t -= b;
    } else {
      t += b;
    }
    EXPECT_TRUE(t.Equals(s));
    EXPECT_EQ(t.rounding(), s.rounding());
    EXPECT_EQ(t.carried().magnitude, s.carried().magnitude);
  }
}

TEST(CarriedRounding, PackedBoundsStayAbove) {
  const double max = std::numeric_limits<double>::max(), inf = std::numeric_limits<double>::infinity();
  const double values[] = {0, std::numeric_limits<double>::denorm_min(), 1, 0.1, 3 * 0x1p-53, 1e-300, 1e308};
  for (double v : values) {
    const double b = UnpackBound(PackBoundUp(v));
    EXPECT_GE(b, v);
    EXPECT_LE(b, v + v * 0x1p-20 + 0x1p-1042) << v;  // subnormal numbers: a step of 2^32 of the least
  }
  EXPECT_EQ(UnpackBound(PackBoundUp(1.5)), 1.5);  // exact in 20 bits of mantissa
  EXPECT_EQ(UnpackBound(PackBoundUp(max)), inf);
  EXPECT_EQ(UnpackBound(PackBoundUp(inf)), inf);
  EXPECT_TRUE(std::isnan(UnpackBound(PackBoundUp(std::numeric_limits<double>::quiet_NaN()))));
  EXPECT_TRUE(std::isnan(UnpackBound(PackBoundUp(std::bit_cast<double>(uint64_t{0x7fffffff00000001})))));
}

}  // namespace

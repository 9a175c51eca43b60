// Rows as the files and the Gurobi client write them (<=, >= and = only):
// which polynomials take whole values, the lattice values a row's bound is
// put on, and the bounds that stand for p < r and p > r. Rows for services
// that read them in doubles or single-precision floats: read back as such a
// service reads them, they hold exactly the points the model's condition
// holds, or they are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "constraint_test_util.hpp"
#include "core/constraint/row.hpp"
#include "core/constraint/row_check.hpp"
#include "core/constraint/service_row.hpp"
#include "core/poly_text.hpp"

using namespace tessel;
using constraint_test::BP;
using constraint_test::Make;
using constraint_test::Var;
using IP = Poly<Binary, int>;
using Cond = Condition<double>;

namespace {

constexpr double k2p53 = 9007199254740992.0;
constexpr double kT = ConditionTraits<double>::kTolerance;

double Bound(const BP &p, int kind, double value, double margin = 1.0) {
  return RowOf(RowSideOf(p), kind, value, kT, margin, 0.0).bound;
}

TEST(Row, WholeValuesNeedWholeCoefficientsOfExactSums) {
  const auto whole = [](const auto &p) { return RowSideOf(p).whole; };
  EXPECT_TRUE(whole(Make({{{0}, 1.0}, {{1}, -3.0}, {{0, 1}, 2.0}, {{}, 4.0}})));
  EXPECT_TRUE(whole(BP(2.0)));
  EXPECT_TRUE(whole(BP()));
  // A fractional constant beside whole coefficients: the lattice of the
  // step 1, off the integers.
  EXPECT_TRUE(RowSideOf(Make({{{0}, 1.0}, {{1}, -3.0}, {{}, 0.25}})).lattice.stepped());
  EXPECT_FALSE(whole(Make({{{0}, 1.0}, {{1}, 0.5}})));
  EXPECT_FALSE(whole(Make({{{0}, 1.0}, {{0, 1}, 1.0 + 1e-12}})));
  // Magnitudes up to 2^53 in all: every sum exact.
  EXPECT_TRUE(whole(Make({{{0}, k2p53 - 1}, {{1}, -1.0}})));
  EXPECT_FALSE(whole(Make({{{0}, k2p53 - 1}, {{1}, 2.0}})));
  EXPECT_FALSE(whole(Make({{{0}, k2p53}, {{1}, 1.0}})));
  EXPECT_TRUE(whole(Make<IP>({{{0}, 3}, {{1}, -2}, {{}, 7}})));
}

// For whole values every bound is the last multiple of the coefficients'
// greatest common divisor that the row holds on its side, strict rows too;
// checked against the model's own test over every value of the left side.
TEST(Row, WholeBoundsAreTheLastMultipleOfTheStepInsideTheRow) {
  struct Case {
    BP p;
    std::vector<double> values;  // of the left side
  };
  const Case cases[] = {
      {Make({{{0}, 1.0}, {{1}, 1.0}, {{}, 3.0}}), {0, 1, 2}},
      {Make({{{0}, 1e9}}), {0, 1e9}},
      {Make({{{0}, -1e9}, {{}, 5.0}}), {-1e9, 0}},
      {Make({{{0}, 3e12}, {{1}, 5e12}, {{}, 1e12}}), {0, 3e12, 5e12, 8e12}},
      {Make({{{0}, 3e12}, {{1}, 3e12}, {{0, 1}, -6e12}}), {0, 3e12}},
  };
  const double offsets[] = {0, 0.5, -0.5, 5e-11, -5e-11, 2e-10, -2e-10, 1, -1};
  for (const Case &c : cases) {
    const RowSide side = RowSideOf(c.p);
    ASSERT_TRUE(side.whole) << ToString(c.p);
    const double constant = c.p.constant();
    std::vector<double> rs;
    for (double v : c.values)
      for (double o : offsets) rs.push_back(v + constant + o * std::max(1.0, std::abs(v)));
    rs.push_back(1e300), rs.push_back(-1e300);
    for (double r : rs) {
      for (int kind : {Cond::LE, Cond::LT, Cond::GE, Cond::GT, Cond::EQ}) {
        const Row row = RowOf(side, kind, r, kT, 1.0, 0.0);
        // A multiple of the step (an equality that holds no value: half
        // of one).
        EXPECT_EQ(std::fmod(kind == Cond::EQ ? 2 * row.bound : row.bound, side.unit), 0.0)
            << ToString(c.p) << " " << kind << " " << r;
        for (double v : c.values) {
          const bool in_row = row.kind == Cond::LE ? v <= row.bound : row.kind == Cond::GE ? v >= row.bound
                                                                                            : v == row.bound;
          // The constraint's test (Constraint::TestOf): on whole values, the
          // interval value - 1e-10 to value + 1e-10, each end rounded.
          EXPECT_EQ(in_row, LatticeTest(side.lattice, kind, r)(v + constant))
              << ToString(c.p) << " " << kind << " " << r << " at " << v;
        }
      }
    }
  }
  EXPECT_EQ(Bound(Make({{{0}, 1e9}}), Cond::LE, 999999999), 0.0);
  EXPECT_EQ(Bound(Make({{{0}, 1e9}}), Cond::GE, 1), 1e9);
  EXPECT_EQ(Bound(Make({{{0}, 1e5}}), Cond::LT, 1e5), 0.0);
  EXPECT_EQ(Bound(Make({{{0}, 3e12}, {{1}, 3e12}}), Cond::LE, 5e12), 3e12);
  EXPECT_EQ(Bound(Make({{{0}, 1.0}, {{1}, 1.0}, {{}, 3.0}}), Cond::LE, 4.5), 1.0);
  EXPECT_EQ(Bound(Make({{{0}, 1.0}, {{1}, 1.0}, {{}, 3.0}}), Cond::LT, 9), 5.0);
  EXPECT_EQ(Bound(Make({{{0}, 1e9}}), Cond::LT, 1e300), 1e9);
  EXPECT_EQ(Bound(Make({{{0}, 1e9}}), Cond::GT, -1e300), 0.0);
  // An equality that holds no value: half a step from those beside it, or a
  // step past the extremes.
  EXPECT_EQ(Bound(Make({{{0}, 1e9}}), Cond::EQ, 999999999), 5e8);
  EXPECT_EQ(Bound(Make({{{0}, 1e9}}), Cond::EQ, 2e9), 2e9);
  EXPECT_EQ(Bound(Make({{{0}, 1e9}}), Cond::EQ, -3), -1e9);
  // Non-strict rows move by the caller's widening; integer coefficients
  // compare exactly (t = 0).
  const Row widened = RowOf(RowSideOf(Make({{{0}, 1e9}})), Cond::LE, 1.5e9, kT, 1.0, 1e-10);
  EXPECT_EQ(widened.bound, 1e9);
  EXPECT_EQ(widened.upper, 1e9 + 1e-10);
  const IP q = Make<IP>({{{0}, 1}, {{1}, 1}, {{}, -1}});
  EXPECT_EQ(RowOf(RowSideOf(q), Cond::LT, 1.0, 0.0, 1.0, 0.0).bound, 1.0);
  EXPECT_EQ(RowOf(RowSideOf(q), Cond::GT, -1.0, 0.0, 1.0, 0.0).bound, 1.0);
  EXPECT_EQ(RowOf(RowSideOf(Make<IP>({{{0}, 4}, {{1}, 6}})), Cond::LE, 9, 0.0, 1.0, 0.0).bound, 8.0);
}

// A lattice of a step: every row's bound is the last point the condition
// holds on its side, checked against the model's own test over the points
// near r, and printed as the short decimal the exact value is.
TEST(Row, LatticeBoundsAreTheLastLatticeValueInsideTheRow) {
  struct Case {
    BP p;
    int kind;
    double value;
    int kind_written;
    double bound;
  };
  const BP quarters = Make({{{0}, 0.25}, {{1}, 0.5}});
  const BP big = Make({{{0}, 0.01}, {{1}, 0.02}, {{}, 1e7}});
  const Case cases[] = {
      {quarters, Cond::LT, 0.75, Cond::LE, 0.5},
      {quarters, Cond::GT, 0.75, Cond::GE, 1.0},
      {quarters, Cond::LT, 0.25, Cond::LE, 0.0},
      {quarters, Cond::GT, 0.6, Cond::GE, 0.75},
      {quarters, Cond::LE, 0.7, Cond::LE, 0.5},
      {quarters, Cond::GE, 0.3, Cond::GE, 0.5},
      {quarters, Cond::EQ, 0.5, Cond::EQ, 0.5},
      // 5e-11 is no step: r is not 0.75.
      {quarters, Cond::LT, 0.75 + 5e-11, Cond::LE, 0.75},
      {quarters, Cond::LT, 0.75 + 2e-10, Cond::LE, 0.75},
      {Make({{{0}, 0.25}, {{}, 0.3}}), Cond::EQ, 0.55, Cond::EQ, 0.25},
      {Make({{{0}, 0.1}, {{1}, 0.2}, {{2}, -0.7}}), Cond::LT, 0.3, Cond::LE, 0.2},
      {Make({{{0}, 0.1}, {{1}, 0.2}, {{2}, -0.7}}), Cond::GT, 0.3, Cond::GE, 0.4},
      {Make({{{0}, 19.99}, {{1}, 5.01}, {{2}, 24.99}, {{3}, 0.01}}), Cond::LT, 45, Cond::LE, 44.99},
      {Make({{{0}, -12345.67}, {{0, 1}, 0.5}}), Cond::GT, -1000, Cond::GE, -999.99},
      // Large constants meet the bound before it is put on the lattice.
      {big, Cond::GT, 10000000.01, Cond::GE, 0.02},
      {big, Cond::GE, 10000000.01, Cond::GE, 0.01},
      {big, Cond::LT, 10000000.03, Cond::LE, 0.02},
      {Make({{{0}, -0.03}, {{1}, -0.03}, {{}, 4e6}}), Cond::LE, 3999999.94, Cond::LE, -0.06},
      // Bounds beyond the values: on the lattice as they are, and where
      // doubles cannot place them among the points, at the nearer extreme
      // (or the point past it), which holds the same values.
      {quarters, Cond::LT, 3, Cond::LE, 2.75},
      {quarters, Cond::GT, 3, Cond::GE, 3.25},
      {quarters, Cond::LT, 1e20, Cond::LE, 0.75},
      {quarters, Cond::GT, 1e20, Cond::GE, 1.0},
      {quarters, Cond::LT, -1e20, Cond::LE, -0.25},
      {quarters, Cond::GT, -1e20, Cond::GE, 0.0},
  };
  for (const Case &c : cases) {
    const RowSide side = RowSideOf(c.p);
    ASSERT_TRUE(side.lattice.stepped()) << ToString(c.p);
    EXPECT_FALSE(side.NeedsMargin(c.kind));
    const Row row = RowOf(side, c.kind, c.value, kT, 1.0, 1e-10);  // no widening on a lattice
    EXPECT_EQ(row.kind, c.kind_written) << ToString(c.p) << " " << c.kind << " " << c.value;
    EXPECT_EQ(row.bound, c.bound) << ToString(c.p) << " " << c.kind << " " << c.value;
    EXPECT_EQ(row.lower, c.bound);
    EXPECT_EQ(row.upper, c.bound);
    // The row keeps the values the model's test accepts.
    const ValueLattice &v = side.lattice;
    const auto test = LatticeTest(v, c.kind, c.value);
    for (int64_t k = v.least; k <= v.greatest; ++k) {
      const double left = v.Left(k);
      const bool in_row = c.kind_written == Cond::LE ? left <= c.bound : c.kind_written == Cond::GE ? left >= c.bound
                                                                                                      : left == c.bound;
      EXPECT_EQ(in_row, test(v.Value(k))) << ToString(c.p) << " " << c.kind << " " << c.value << " at " << left;
    }
  }
  // An equality that holds no point: half a step from the points beside it,
  // or a step past the extremes.
  EXPECT_EQ(Bound(quarters, Cond::EQ, 0.3), 0.375);
  EXPECT_EQ(Bound(quarters, Cond::EQ, 0.75 + 1e-9), 1.0);
  EXPECT_EQ(Bound(quarters, Cond::EQ, 5), 1.0);
  EXPECT_EQ(Bound(quarters, Cond::EQ, -1e20), -0.25);
}

// Like terms that cancelled leave coefficients off their fractions, which
// the polynomial's rounding still puts on its lattice; the coefficients as
// written have no step, and a reader sums them for the extremes. Where a row
// keeps them as they are (a penalty "= 0"), a bound at an extreme point is
// that sum, the others lattice values.
TEST(Row, ExtremesOfCoefficientsOffTheirFractionsAreTheirSums) {
  const BP one(1.0);
  const BP p = (one - Var(0)) * 75805.88 - (one - Var(0)) * 75805.85 + Var(1, 0.02) + Var(2, 0.01);
  const RowSide side = RowSideOf(p);
  ASSERT_TRUE(side.lattice.stepped());
  EXPECT_FALSE(side.written_stepped);
  const double low = -0.029999999998835847;
  ASSERT_EQ(side.least, low);
  EXPECT_EQ(Bound(p, Cond::LE, 0.0), low);
  EXPECT_EQ(Bound(p, Cond::LT, 0.01), low);
  EXPECT_EQ(Bound(p, Cond::EQ, 0.0), low);
  EXPECT_EQ(Bound(p, Cond::GE, -1.0), -1.03);
  EXPECT_EQ(Bound(p, Cond::LE, 0.01), -0.02);
  EXPECT_EQ(Bound(p, Cond::GE, 0.03), 0.0);
  EXPECT_EQ(Bound(p, Cond::GE, 0.06), 0.03);
  EXPECT_EQ(Bound(p, Cond::LE, 1.0), 0.97);
  EXPECT_EQ(Bound(p, Cond::LT, 0.0), -0.04);  // no point: a step below the least
  // Coefficients that keep their step keep the lattice values.
  const RowSide exact = RowSideOf(Make({{{0}, 0.7}, {{1}, 0.1}}));
  EXPECT_TRUE(exact.written_stepped);
  EXPECT_EQ(RowOf(exact, Cond::EQ, 0.8, kT, 1.0, 0.0).bound, 0.8);
}

// A comparison or a range on such a left side states every coefficient as
// its lattice value, its bounds lattice values on them: the row is the
// polynomial as the model decides it, which every reader finds the step of.
// A penalty "= 0" keeps its coefficients.
TEST(Row, ComparisonsStateCoefficientsOffTheirFractionsAsLatticeValues) {
  const BP one(1.0);
  const BP p = (one - Var(0)) * (1e7 + 0.12) - (one - Var(0)) * (1e7 + 0.01) + Var(1, 0.03) + Var(2, -0.02) +
               Var(0) * Var(1) * (1e6 + 0.07) - Var(0) * Var(1) * 1e6;
  const double off = p.At(Binary::Single(0));
  ASSERT_NE(off, -0.11);
  RowCondition le;
  le.kind = Cond::LE;
  le.value = 0.03;
  const RowSide side = StatedSideOf(RowStatement<Binary, double>{&p, le, false});
  ASSERT_TRUE(side.lattice.stepped());
  EXPECT_TRUE(side.lattice_coefficients);
  EXPECT_TRUE(side.written_stepped);
  EXPECT_EQ(side.Coefficient(off), -0.11);
  EXPECT_EQ(side.Coefficient(p.At(Binary{0, 1})), 0.07);
  EXPECT_EQ(side.Coefficient(0.03), 0.03);
  EXPECT_EQ(side.Coefficient(-0.02), -0.02);
  EXPECT_EQ(side.least, -0.13);
  EXPECT_EQ(side.greatest, 0.1);
  // Every bound a lattice value on those coefficients, the extremes too.
  EXPECT_EQ(RowOf(side, le, kT, 1.0, 0.0).bound, -0.08);
  EXPECT_EQ(RowOf(side, Cond::LE, 0.0, kT, 1.0, 0.0).bound, -0.11);
  EXPECT_EQ(RowOf(side, Cond::GE, 0.21, kT, 1.0, 0.0).bound, 0.1);
  EXPECT_EQ(RowOf(side, Cond::EQ, -0.02, kT, 1.0, 0.0).bound, -0.13);
  // Coefficients already on the lattice are their own lattice values; a
  // penalty "= 0" keeps its coefficients.
  const BP exact = Make({{{0}, 0.7}, {{1}, 0.1}});
  const RowSide on = StatedSideOf(RowStatement<Binary, double>{&exact, le, false});
  EXPECT_EQ(on.Coefficient(0.7), 0.7);
  EXPECT_EQ(on.Coefficient(0.1), 0.1);
  EXPECT_EQ(on.Coefficient(0.1 + 0.2), 0.3);
  const RowSide penalty = StatedSideOf(RowStatement<Binary, double>{&p, RowCondition(), true});
  EXPECT_FALSE(penalty.lattice_coefficients);
  EXPECT_FALSE(penalty.written_stepped);
  EXPECT_EQ(penalty.Coefficient(off), off);
}

// Left sides without a step: moved by the margin, but not past the left
// side's extreme value where that meets the row; non-strict rows widened by
// the caller's amount.
TEST(Row, OtherBoundsMoveByTheMargin) {
  RowSide none = RowSideOf(Make({{{0}, M_SQRT2}}));
  ASSERT_FALSE(none.lattice.exact);
  none.least = -1.0, none.greatest = 2.0;
  none.least_error = none.greatest_error = 0.0;
  const auto strict = [&](int kind, double r) { return RowOf(none, kind, r, kT, 0.25, 0.0).bound; };
  EXPECT_TRUE(none.NeedsMargin(Cond::LT));
  EXPECT_FALSE(none.NeedsMargin(Cond::LE));
  EXPECT_EQ(strict(Cond::LT, 1.5), 1.25);
  EXPECT_EQ(strict(Cond::GT, 1.5), 1.75);
  EXPECT_EQ(strict(Cond::GT, 1.9), 2.0);
  EXPECT_EQ(strict(Cond::LT, -0.9), -1.0);
  // Rows no value meets stay so.
  EXPECT_EQ(strict(Cond::GT, 2.0), 2.25);
  EXPECT_EQ(strict(Cond::LT, -1.0 + 5e-11), -1.25 + 5e-11);
  const Row eq = RowOf(none, Cond::EQ, 1.5, kT, 0.25, 1e-10);
  EXPECT_EQ(eq.bound, 1.5);
  EXPECT_EQ(eq.lower, 1.5 - 1e-10);
  EXPECT_EQ(eq.upper, 1.5 + 1e-10);
  // The margin alone moves a bound, whole numbers or none between it and
  // the extreme: every value further inside is kept.
  const RowSide one = RowSideOf(Make({{{0}, 2.68933}, {{1}, -0.979962}}));
  ASSERT_FALSE(one.lattice.exact);
  EXPECT_EQ(RowOf(one, Cond::LT, 0.0, kT, 1e-5, 0.0).bound, -1e-5);
  EXPECT_EQ(RowOf(one, Cond::GT, 2.1, kT, 1e-5, 0.0).bound, 2.1 + 1e-5);
  EXPECT_EQ(RowOf(one, Cond::LT, -0.979962 + 5e-6, kT, 1e-5, 0.0).bound, -0.979962);
  // The left side's range: its negative and its positive coefficients.
  const RowSide range = RowSideOf(Make({{{0}, M_SQRT2}, {{1}, -0.5}, {{0, 1}, 3.0}, {{}, 7.0}}));
  EXPECT_FALSE(range.lattice.exact);
  EXPECT_EQ(range.least, -0.5);
  EXPECT_EQ(range.greatest, M_SQRT2 + 3.0);
  // How far a reader taking the written numbers exactly may find each
  // extreme from its sum in doubles: a coefficient alone at its own text, a
  // sum within a few units in the last place.
  EXPECT_EQ(range.least_error, 0.0);
  EXPECT_GT(range.greatest_error, 0.0);
  EXPECT_LT(range.greatest_error, 8 * std::numeric_limits<double>::epsilon() * 4.5);
}

}  // namespace

// ---- rows for services that read them in doubles or single-precision floats

namespace {

using Format = RowFormat;

// A linear row as a user types it: coefficients, constant and bound whole
// numbers of 1 / den (their typed decimals, whose nearest doubles the model
// holds), with the exact units the truth is decided on.
struct TypedRow {
  int64_t den = 1;
  std::vector<int64_t> coefficients;  // of the variables 0, 1, ...
  int64_t constant = 0;
  int64_t value = 0;
  int kind = Cond::LE;

  double Typed(int64_t units) const { return static_cast<double>(units) / static_cast<double>(den); }
  template <class K>
  Poly<K, double> Polynomial() const {
    Poly<K, double> p;
    for (std::size_t i = 0; i < coefficients.size(); ++i)
      if (coefficients[i] != 0) p.AddTerm(K::Single(static_cast<Index>(i)), Typed(coefficients[i]));
    p.AddTerm(K(), Typed(constant));
    return p;
  }
  // The condition at the assignment `bits`, in exact units.
  template <class K>
  bool Holds(uint64_t bits) const {
    int64_t p = constant;
    for (std::size_t i = 0; i < coefficients.size(); ++i)
      p += coefficients[i] * constraint_test::BitValue<K>(bits, static_cast<Index>(i));
    switch (kind) {
      case Cond::LE: return p <= value;
      case Cond::GE: return p >= value;
      case Cond::LT: return p < value;
      case Cond::GT: return p > value;
      default: return p == value;
    }
  }
};

// Whether a service reading `format` takes the row at `bits`: the written
// coefficients (spins doubled, rounded to the format) summed in the order
// `reversed` or not, in the format or (`wide`) in doubles, and either
// compared with each bound allowing `tolerance` past it, or (`summed`) with
// the bound added into the sum, as the Digital Annealer's constant is.
template <class K>
bool Meets(const TypedRow &r, const ServiceRow &row, uint64_t bits, Format format, bool reversed, bool wide,
           bool summed, double tolerance) {
  const auto in = [&](double x) { return format == Format::kFloat && !wide ? double(float(x)) : x; };
  std::vector<double> terms;
  for (std::size_t i = 0; i < r.coefficients.size(); ++i) {
    if (r.coefficients[i] == 0 || ((bits >> i) & 1u) == 0) continue;
    const double a = (K::kIsBinary ? 1 : 2) * r.Typed(r.coefficients[i]);
    terms.push_back(format == Format::kFloat ? double(float(a)) : a);
  }
  if (reversed) std::reverse(terms.begin(), terms.end());
  const auto sum = [&](double start, double sign) {
    double s = in(start);
    for (double t : terms) s = in(s + sign * t);
    return s;
  };
  bool meets = true;
  if (std::isfinite(row.upper))
    meets = meets && (summed ? sum(-row.upper, 1) <= tolerance : sum(0, 1) <= in(row.upper + tolerance));
  if (std::isfinite(row.lower))
    meets = meets && (summed ? sum(row.lower, -1) <= tolerance : sum(0, 1) >= in(row.lower - tolerance));
  return meets;
}

const char *Name(int kind) { return Cond::OperatorText(static_cast<Cond::Kind>(kind)); }

// Random rows on cents, quarters, tenths and whole numbers, constants up to
// 10^6 (10^8 in doubles), the bound near a value the left side takes: every
// point's verdict read back as a service reads the row, in every order and
// precision with and without the tolerance, is the model's. A row the
// format cannot resolve must be refused, never sent wrong.
template <class K>
void CheckRandomRows(Format format, uint32_t seed) {
  std::mt19937 rng(seed);
  const int64_t dens[] = {100, 4, 10, 1};
  int refused = 0, rows = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    TypedRow r;
    r.den = dens[trial % 4];
    const unsigned n = 1 + rng() % 5;
    const double largest = format == Format::kFloat ? 1e6 : 1e8;
    const int64_t reach = static_cast<int64_t>(largest) * r.den;
    // Small coefficients mostly, every fifth row large ones.
    std::uniform_int_distribution<int64_t> coefficient(-300, 300), large(-reach / 10, reach / 10);
    for (unsigned i = 0; i < n; ++i) r.coefficients.push_back(trial % 5 == 4 ? large(rng) : coefficient(rng));
    r.constant = trial % 3 == 0 ? std::uniform_int_distribution<int64_t>(-reach, reach)(rng) : coefficient(rng);
    // The bound: a value at some point, moved by up to two units.
    const uint64_t at = rng() % (uint64_t(1) << n);
    int64_t value = r.constant;
    for (unsigned i = 0; i < n; ++i) value += r.coefficients[i] * constraint_test::BitValue<K>(at, i);
    r.value = value + std::uniform_int_distribution<int64_t>(-2, 2)(rng);
    r.kind = static_cast<int>(rng() % 5);
    const Poly<K, double> p = r.template Polynomial<K>();
    ServiceRow row;
    try {
      row = ServiceRowOf(p, r.kind, r.Typed(r.value), format, [] { return std::string("the row"); });
    } catch (const std::invalid_argument &e) {
      ++refused;
      EXPECT_NE(std::string(e.what()).find("cannot be written"), std::string::npos) << e.what();
      continue;
    }
    ++rows;
    for (uint64_t bits = 0; bits < (uint64_t(1) << n); ++bits) {
      const bool truth = r.template Holds<K>(bits);
      for (int how = 0; how < 16; ++how) {
        const bool reversed = how & 1, wide = how & 2, summed = how & 4;
        const double tolerance = (how & 8) ? kServiceRowTolerance : 0.0;
        ASSERT_EQ(Meets<K>(r, row, bits, format, reversed, wide, summed, tolerance), truth)
            << ToString(p) << Name(r.kind) << ShortestText(r.Typed(r.value)) << " at " << bits << " (" << how
            << "): [" << ShortestText(row.lower) << ", " << ShortestText(row.upper) << "]";
      }
    }
  }
  // Single precision refuses the steps beside large coefficients, doubles
  // never.
  EXPECT_GT(rows, 2000);
  if (format == Format::kDouble) EXPECT_EQ(refused, 0);
  if (format == Format::kFloat) EXPECT_GT(refused, 100);
}

}  // namespace

TEST(ServiceRow, RandomRowsHoldExactlyTheModelsPointsInDoubles) {
  CheckRandomRows<Binary>(Format::kDouble, 7);
  CheckRandomRows<Ising>(Format::kDouble, 8);
}

TEST(ServiceRow, RandomRowsHoldExactlyTheModelsPointsInFloats) {
  CheckRandomRows<Binary>(Format::kFloat, 9);
  CheckRandomRows<Ising>(Format::kFloat, 10);
}

// The bounds themselves: whole rows the format holds exactly at the last
// value held, lattice rows half a step past it, equalities a range (or, where
// they hold no value, one bound between two values).
TEST(ServiceRow, Bounds) {
  const auto row = [](const BP &p, int kind, double value, Format f = Format::kFloat) {
    const ServiceRow r = ServiceRowOf(p, kind, value, f, [] { return std::string("the row"); });
    return std::make_pair(r.lower, r.upper);
  };
  const auto f = [](long double x) { return double(float(x)); };
  constexpr double inf = std::numeric_limits<double>::infinity();
  const BP whole = Make({{{0}, 1.0}, {{1}, 1.0}, {{}, -1.0}});
  EXPECT_EQ(row(whole, Cond::LE, 0.0), std::make_pair(-inf, 1.0));
  EXPECT_EQ(row(whole, Cond::LT, 1.0), std::make_pair(-inf, 1.0));
  EXPECT_EQ(row(whole, Cond::GE, 0.5), std::make_pair(2.0, inf));
  EXPECT_EQ(row(whole, Cond::EQ, 0.0), std::make_pair(1.0, 1.0));
  EXPECT_EQ(row(whole, Cond::EQ, 0.5), std::make_pair(1.5, 1.5));  // no whole value: between 1 and 2
  EXPECT_EQ(row(whole, Cond::LE, 5.0), std::make_pair(-inf, 6.0));  // beyond the values, as it is
  const BP tenths = Make({{{0}, 0.1}, {{1}, 0.2}, {{2}, 0.4}});
  EXPECT_EQ(row(tenths, Cond::GE, 0.3), std::make_pair(f(0.25L), inf));
  EXPECT_EQ(row(tenths, Cond::LE, 0.3, Format::kDouble), std::make_pair(-inf, 0.35));
  EXPECT_EQ(row(tenths, Cond::LT, 0.3, Format::kDouble), std::make_pair(-inf, 0.25));
  EXPECT_EQ(row(Make({{{0}, 0.1}, {{1}, 0.2}}), Cond::EQ, 0.3), std::make_pair(f(0.25L), f(0.35L)));
  // The constant meets the bound in whole steps: -0.01 q0 + 0.02 q1 <= 0.01.
  EXPECT_EQ(row(Make({{{0}, -0.01}, {{1}, 0.02}, {{}, 4e6}}), Cond::LE, 4000000.01, Format::kDouble),
            std::make_pair(-inf, 0.015));
  // Spins: s0 + s1 <= 0 is 2 q0 + 2 q1 <= 2; 0.5 s0 - 0.25 s1 < 0.75 holds
  // up to 0.25, which is q0 - 0.5 q1 <= 0.25 + 0.25 + 0.25 (half a step of 0.5).
  const auto spins = [](const Poly<Ising, double> &p, int kind, double value) {
    const ServiceRow r = ServiceRowOf(p, kind, value, Format::kDouble, [] { return std::string("the row"); });
    return std::make_pair(r.lower, r.upper);
  };
  EXPECT_EQ(spins(Make<Poly<Ising, double>>({{{0}, 1.0}, {{1}, 1.0}}), Cond::LE, 0.0), std::make_pair(-inf, 2.0));
  EXPECT_EQ(spins(Make<Poly<Ising, double>>({{{0}, 0.5}, {{1}, -0.25}}), Cond::LT, 0.75), std::make_pair(-inf, 0.75));
  // Integer coefficients compare exactly.
  const IP q = Make<IP>({{{0}, 1}, {{1}, 1}, {{}, -1}});
  const ServiceRow strict = ServiceRowOf(q, Cond::GT, 0, Format::kFloat, [] { return std::string(); });
  EXPECT_EQ(strict.lower, 2.0);
}

// Single precision beside 10^5 cannot tell cents apart, nor whole numbers
// beyond 2^24, nor tenths in the sums of a thousand terms of about 1:
// refused, naming the row and what helps.
TEST(ServiceRow, RowsTheFormatCannotResolveAreRefused) {
  const auto message = [](const BP &p, int kind, double value, Format f) {
    try {
      ServiceRowOf(p, kind, value, f, [] { return std::string("row 0 (the constraint)"); }, ", or else");
    } catch (const std::invalid_argument &e) {
      return std::string(e.what());
    }
    return std::string();
  };
  const BP cents = Make({{{0}, 100000.01}, {{1}, 0.01}});
  EXPECT_EQ(message(cents, Cond::LE, 100000.01, Format::kFloat),
            "row 0 (the constraint) cannot be written in the request's single-precision floats: its values lie 0.01 "
            "apart, and its sums of 2 terms whose magnitudes add up to 100000.02 can be off by half of that in "
            "single-precision floats; a coarser step (coefficients that are multiples of a larger number), smaller "
            "values or fewer terms help, or else");
  EXPECT_EQ(message(cents, Cond::LE, 100000.01, Format::kDouble), "");
  const BP large = Make({{{0}, 20000001.0}, {{1}, 1.0}});
  EXPECT_NE(message(large, Cond::LE, 20000001.0, Format::kFloat), "");
  EXPECT_EQ(message(large, Cond::LE, 20000001.0, Format::kDouble), "");
  BP long_row;
  for (Index i = 0; i < 1000; ++i) long_row.AddTerm(Binary::Single(i), 0.1 * (i % 19 + 1));
  EXPECT_NE(message(long_row, Cond::LE, 5.0, Format::kFloat).find("its sums of 1000 terms"), std::string::npos);
  EXPECT_EQ(message(long_row, Cond::LE, 5.0, Format::kDouble), "");
  // A bound beyond every value needs no resolution.
  EXPECT_EQ(message(cents, Cond::LE, 1e9, Format::kFloat), "");
  EXPECT_EQ(message(cents, Cond::GE, -1e9, Format::kFloat), "");
}

// Without a step: non-strict bounds outward by the model's tolerance and the
// format's errors, strict ones inward, not past the extreme value that meets
// the row.
TEST(ServiceRow, RowsWithoutAStepKeepAMargin) {
  const BP root = Make({{{0}, M_SQRT2}, {{1}, -1.0}});
  const auto upper = [&](int kind, double value, Format f) {
    return ServiceRowOf(root, kind, value, f, [] { return std::string(); }).upper;
  };
  EXPECT_GE(upper(Cond::LE, M_SQRT2, Format::kDouble), M_SQRT2 + 1e-10);
  EXPECT_LE(upper(Cond::LE, M_SQRT2, Format::kDouble), M_SQRT2 + 2e-10);
  EXPECT_LE(upper(Cond::LT, M_SQRT2, Format::kDouble), M_SQRT2 - 2e-9);
  EXPECT_GE(upper(Cond::LT, M_SQRT2, Format::kDouble), M_SQRT2 - 3e-9);
  EXPECT_GE(upper(Cond::LE, M_SQRT2, Format::kFloat), M_SQRT2 + 1e-7);
  // The least value, -1, meets the row while it satisfies the condition.
  EXPECT_GE(upper(Cond::LT, -1.0 + 1e-9, Format::kDouble), -1.0);
  EXPECT_LT(upper(Cond::LT, -1.0 + 1e-9, Format::kDouble), -1.0 + 1e-12);
}

// ---- rows without a step checked against their values

namespace {

using constraint::exact_ratio::Dyadic;

// The exact value of p at the assignment `bits`.
Dyadic ExactAt(const BP &p, uint64_t bits) {
  Dyadic sum;
  for (const auto &[mono, coef] : p) {
    bool on = true;
    for (const auto v : mono) on = on && ((bits >> v) & 1);
    if (on) sum = constraint::exact_ratio::Sum(sum, constraint::exact_ratio::Of(coef));
  }
  return sum;
}
int Compare(const Dyadic &a, const Dyadic &b) {
  const Dyadic d = constraint::exact_ratio::Sum(a, constraint::exact_ratio::Negated(b));
  return d.m > 0 ? 1 : d.m < 0 ? -1 : 0;
}

}  // namespace

// Random rows of coefficients without a step (thirds, sevenths, square
// roots, beside constants up to 1e9), each relation, bounds at values, a
// hair from them and between: the row a library that holds its rows to a
// feasibility tolerance of 1e-9 is sent holds, at that tolerance, exactly
// the assignments the constraint keeps, or the row is refused.
TEST(CheckRow, RowsHoldExactlyTheKeptValuesUnderTheReadersTolerance) {
  std::mt19937_64 rng(85);
  const double kinds[] = {1.0 / 3, 1.0 / 7, M_SQRT2, std::sqrt(3.0), 0.1, 2.0 / 3};
  constexpr double kFeasibility = 1e-9;
  int rows = 0, refused = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const unsigned n = 2 + static_cast<unsigned>(rng() % 4);
    BP p;
    for (unsigned i = 0; i < n; ++i) {
      const double c = kinds[rng() % 6] * static_cast<double>(static_cast<int>(rng() % 9) - 4);
      if (c != 0) p.AddTerm(Binary::Single(static_cast<Index>(i)), c);
    }
    if (trial % 4 == 1) p += Var(0) * Var(static_cast<Index>(n - 1), kinds[rng() % 6]);
    const double constants[] = {0.0, 1.0 / 3, 1e5, 999000000.0};
    p += BP(constants[rng() % 4]);
    const RowSide side = RowSideOf(p);
    if (side.lattice.stepped() || side.whole || !side.terms) continue;
    double value = 0.0;
    const uint64_t at = rng() % (uint64_t(1) << n);
    for (const auto &[mono, coef] : p) {
      bool on = true;
      for (const auto v : mono) on = on && ((at >> v) & 1);
      if (on) value += coef;
    }
    const double moves[] = {0.0, 1e-12, -1e-12, 1e-6, -1e-6, 0.05};
    value += moves[rng() % 6] * std::max(1.0, std::abs(value));
    RowCondition c;
    c.kind = static_cast<int>(rng() % 5);
    c.value = value;
    Row row = RowOf(side, c, kT, 5 * kFeasibility, kT);
    try {
      CheckRow(p, side, c, row, RowReading{false, false, kFeasibility, false}, [] { return std::string("row"); });
    } catch (const std::invalid_argument &e) {
      ++refused;
      EXPECT_NE(std::string(e.what()).find("no bound"), std::string::npos) << e.what();
      continue;
    }
    ++rows;
    const auto test = LatticeTest(side.lattice, c.kind, c.value);
    const Dyadic constant = constraint::exact_ratio::Of(p.constant());
    for (uint64_t bits = 0; bits < (uint64_t(1) << n); ++bits) {
      const Dyadic v = ExactAt(p, bits);
      const bool kept = test(constraint::exact_ratio::Approx(v));
      const Dyadic left = constraint::exact_ratio::Sum(v, constraint::exact_ratio::Negated(constant));
      const auto within = [&](double b, int sign) {  // left <= b + t (sign 1), left >= b - t
        return sign > 0 ? Compare(left, constraint::exact_ratio::Of(b + kFeasibility)) <= 0
                        : Compare(left, constraint::exact_ratio::Of(b - kFeasibility)) >= 0;
      };
      bool holds = true;
      if (row.HasUpper()) holds = holds && within(row.upper, 1);
      if (row.HasLower()) holds = holds && within(row.lower, -1);
      ASSERT_EQ(holds, kept) << ToString(p) << " kind " << c.kind << " " << ShortestText(c.value) << " at " << bits
                             << ": [" << ShortestText(row.lower) << ", " << ShortestText(row.upper) << "]";
    }
  }
  EXPECT_GT(rows, 1000);
  EXPECT_LT(refused, rows / 10);
}

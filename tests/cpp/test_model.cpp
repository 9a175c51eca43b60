// Quadratic models: for random objectives of degree up to four with
// constraints, under every quadratisation method, the minimum of the logical
// model over its ancillary variables equals objective + weighted penalties at
// every input point; numbering, caches, appending and conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/constraint/formulation.hpp"
#include "core/model/quadratic_model.hpp"
#include "core/interrupt.hpp"
#include "core/poly_text.hpp"
#include "interrupt_test_util.hpp"
#include "model_test_util.hpp"

using namespace tessel;
using namespace model_test;

namespace {

// ---- the reference ------------------------------------------------------------------

// A constraint's penalty at input values x, from its own generator outside
// any model (Ishikawa/KZFD reductions, which are exact): the minimum over the
// slack and ancillary variables the generator draws.
template <class K, class CC>
double PenaltyAt(const Constraint<K, CC> &c, const std::unordered_map<Index, int> &x) {
  Quadratizer q(0, c.poly.empty() ? 0u : c.poly.max_index() + 1u);
  const uint32_t first = q.num_vars;
  const Dense penalty(c.penalty_func(c.poly, q));
  std::vector<int> values(q.num_vars, LowValue<K>());
  for (const auto &[i, v] : x)
    if (i < first) values[i] = v;
  std::vector<Index> free;
  for (Index i = first; i < q.num_vars; ++i) free.push_back(i);
  return MinOver<K>(penalty, values, free);
}

template <class P>
double ValueAt(const P &p, const std::unordered_map<Index, int> &x) {
  return static_cast<double>(p.Evaluate([&x](Index i) { return x.at(i); }));
}

// The logical model with penalties, minimised over the variables without an
// input variable, equals the objective plus every multiplier times its
// constraint's penalty, at every assignment of the input variables; its
// matrix form has the same energies.
template <class Model, class Objective>
void ExpectExact(Model &model, const Objective &objective, const std::string &what) {
  using K = typename Model::Kind;
  const auto logical = model.LogicalModelPoly();
  ASSERT_TRUE(logical.is_quadratic()) << what << ": " << ToString(logical);
  const Dense d(logical);
  const uint32_t n = model.NumLogicalVars();
  std::vector<Index> inputs, free;
  std::vector<bool> mapped(n, false);
  for (const auto &[in, l] : model.LogicalMapping()) {
    inputs.push_back(in);
    ASSERT_LT(l, n);
    ASSERT_FALSE(mapped[l]) << what << ": two input variables share logical " << l;
    mapped[l] = true;
  }
  for (Index l = 0; l < n; ++l)
    if (!mapped[l]) free.push_back(l);
  ASSERT_LE(free.size(), 16u) << what << ": test too large";
  ASSERT_LE(inputs.size(), 8u) << what << ": test too large";

  const auto &terms = model.Constraints();
  ForEachAssignment<K>(inputs, [&](const std::unordered_map<Index, int> &x) {
    std::vector<int> values(n, LowValue<K>());
    for (const auto &[in, l] : model.LogicalMapping()) values[l] = x.at(in);
    double want = ValueAt(objective, x);
    for (std::size_t t = 0; t < terms.size(); ++t)
      want += static_cast<double>(terms[t].second) * PenaltyAt(terms[t].first, x);
    const double got = MinOver<K>(d, values, free);
    ASSERT_NEAR(got, want, 1e-7 * (1 + std::abs(want))) << what << "\nlogical model: " << ToString(logical);
  });

  auto [matrix, constant] = model.LogicalModelMatrix();
  ASSERT_GE(matrix.size(), n);
  std::mt19937 rng(7);
  for (int rep = 0; rep < 20; ++rep) {
    std::vector<int> values(matrix.size());
    for (int &v : values) v = (rng() & 1u) ? 1 : LowValue<K>();
    EXPECT_NEAR(static_cast<double>(matrix.Evaluate(values)) + static_cast<double>(constant), d(values), 1e-7)
        << what;
  }
}

// ---- random inputs -------------------------------------------------------------------

// A random polynomial over the given variables: a constant and `count` terms
// of degree 1..max_degree with integer coefficients in [-4, 4].
template <class K, class C>
Poly<K, C> RandomPoly(std::mt19937 &rng, std::vector<Index> vars, unsigned count, unsigned max_degree) {
  std::uniform_int_distribution<int> coef(-4, 4), deg(1, static_cast<int>(max_degree));
  Poly<K, C> p(static_cast<C>(coef(rng)));
  for (unsigned t = 0; t < count; ++t) {
    std::shuffle(vars.begin(), vars.end(), rng);
    const std::size_t d = std::min<std::size_t>(static_cast<std::size_t>(deg(rng)), vars.size());
    p.AddTerm(K(vars.begin(), vars.begin() + static_cast<std::ptrdiff_t>(d)), static_cast<C>(coef(rng)));
  }
  return p;
}

template <class K, class C>
Poly<K, C> Var(Index i, C c = C(1)) {
  return Poly<K, C>(K::Single(i), c);
}

// An Ising constraint "p == t" with the penalty (p - t)^2, quadratised.
template <class C>
Constraint<Ising, C> SpinEquality(const Poly<Ising, C> &p, C t) {
  using P = Poly<Ising, C>;
  return Constraint<Ising, C>::WithCondition(
      P(p),
      [t](const P &x, Quadratizer &q) {
        const P d = x - t;
        return Quadratizer::Quadratize(P::Multiply(d, d), q);
      },
      Condition<C>(Condition<C>::EQ, t), "");
}

// Binary constraints from the builders: an equality, an inequality of the
// given formulation and a cubic penalty, over variables partly outside the
// objective's.
template <class C>
ConstraintList<Binary, C, C> BinaryConstraints(std::mt19937 &rng, InequalityFormulation f) {
  using P = Poly<Binary, C>;
  std::uniform_int_distribution<int> mult(1, 3);
  ConstraintList<Binary, C, C> l;
  l.push_back({constraint::EqualTo<Binary, C>(Var<Binary, C>(1) + Var<Binary, C>(4), C(1), "eq"), C(mult(rng))});
  const P le = Var<Binary, C>(4) + Var<Binary, C>(6, C(2)) + Var<Binary, C>(11);
  l.push_back({constraint::LessEqual<Binary, C>(le, C(2), "le", f, 0.5), C(mult(rng))});
  P cubic(Binary{1, 6, 11}, C(2));
  cubic += Var<Binary, C>(9, C(-1));
  l.push_back({constraint::Penalty<Binary, C>(cubic, "cubic"), C(1)});
  return l;
}

template <class C>
ConstraintList<Ising, C, C> IsingConstraints(std::mt19937 &rng) {
  std::uniform_int_distribution<int> mult(1, 3);
  ConstraintList<Ising, C, C> l;
  l.push_back({SpinEquality<C>(Var<Ising, C>(1) + Var<Ising, C>(4), C(0)), C(mult(rng))});
  Poly<Ising, C> triple(Ising{4, 6, 11}, C(1));
  l.push_back({SpinEquality<C>(triple, C(1)), C(mult(rng))});
  return l;
}

struct MethodCase {
  int method;
  const char *name;
  friend void PrintTo(const MethodCase &m, std::ostream *os) { *os << m.name; }
};
const MethodCase kMethods[] = {{0, "ishikawa_kzfd"}, {1, "substitution"}, {2, "substitution_kzfd"},
                               {3, "ishikawa"},      {4, "sequential"},   {7, "other_value"}};

class ModelExact : public ::testing::TestWithParam<MethodCase> {};

const std::vector<Index> kObjectiveVars = {1, 4, 6, 9, 12};

TEST_P(ModelExact, BinaryPolynomialModels) {
  const int method = GetParam().method;
  std::mt19937 rng(100 + method);
  const InequalityFormulation formulations[] = {InequalityFormulation::Unary, InequalityFormulation::Binary,
                                                InequalityFormulation::Linear, InequalityFormulation::Default,
                                                InequalityFormulation::RelaxationLinear};
  for (InequalityFormulation f : formulations) {
    const auto objective = RandomPoly<Binary, double>(rng, kObjectiveVars, 6, 4);
    QuadraticModel<Binary, double> real(objective, BinaryConstraints<double>(rng, f), method);
    ExpectExact(real, objective, "real " + ToString(objective));

    const auto int_objective = RandomPoly<Binary, int>(rng, kObjectiveVars, 6, 4);
    QuadraticModel<Binary, int> integer(int_objective, BinaryConstraints<int>(rng, f), method);
    ExpectExact(integer, int_objective, "int " + ToString(int_objective));
  }
}

TEST_P(ModelExact, IsingPolynomialModels) {
  const int method = GetParam().method;
  std::mt19937 rng(200 + method);
  for (int rep = 0; rep < 4; ++rep) {
    const auto objective = RandomPoly<Ising, double>(rng, kObjectiveVars, 6, 4);
    QuadraticModel<Ising, double> real(objective, IsingConstraints<double>(rng), method);
    ExpectExact(real, objective, "real " + ToString(objective));

    const auto int_objective = RandomPoly<Ising, int>(rng, kObjectiveVars, 6, 4);
    QuadraticModel<Ising, int> integer(int_objective, IsingConstraints<int>(rng), method);
    ExpectExact(integer, int_objective, "int " + ToString(int_objective));
  }
}

// Matrix objectives: every matrix index is a logical variable; a constraint
// variable beyond the matrix is numbered after it.
TEST_P(ModelExact, MatrixModels) {
  const int method = GetParam().method;
  std::mt19937 rng(300 + method);
  std::uniform_int_distribution<int> cell(-3, 3);
  for (int rep = 0; rep < 3; ++rep) {
    QuboMatrix<double> q(3);
    IsingMatrix<double> j(3);
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = a; b < 3; ++b) {
        q(a, b) = cell(rng) * 0.5;
        j(a, b) = cell(rng);
      }
    ConstraintList<Binary, double, double> bc;
    bc.push_back({constraint::LessEqual<Binary, double>(Var<Binary, double>(0) + Var<Binary, double>(2) +
                                                            Var<Binary, double>(5),
                                                        1.0, "", InequalityFormulation::Default, 0.5),
                  2.0});
    bc.push_back({constraint::Penalty<Binary, double>(Poly<Binary, double>(Binary{0, 1, 5}, 1.0), ""), 1.0});
    QuadraticModel<Binary, double> qm(q, 1.5, bc, method);
    ExpectExact(qm, q.ToPoly() + 1.5, "qubo");

    ConstraintList<Ising, double, double> ic;
    ic.push_back({SpinEquality<double>(Poly<Ising, double>(Ising{0, 2, 5}, 1.0), -1.0), 1.0});
    QuadraticModel<Ising, double> im(j, -2.0, ic, method);
    ExpectExact(im, j.ToPoly() + -2.0, "ising");
  }
}

// An integer model against the real model of the same objective and
// constraints (integer substitution weights, multiplier 1, so that both form
// the same coefficients): the logical polynomial, the logical model
// polynomial and the logical model matrix are the real ones, coefficient for
// coefficient, whenever every real coefficient fits 32 bits, and are refused
// with IntegerOverflow otherwise. Products of multipliers and penalties, and
// the sums on the way, leave 32 bits in models of both outcomes.
TEST_P(ModelExact, IntegerModelsAreTheRealOnesOrRefused) {
  using IP = Poly<Binary, int>;
  using RP = Poly<Binary, double>;
  const auto fits = [](double c) { return c >= -2147483648.0 && c <= 2147483647.0; };
  const auto all_fit = [&](const RP &p) {
    return std::all_of(p.begin(), p.end(), [&](const auto &t) { return fits(t.second); });
  };
  const double saved = Quadratizer::substitution_multiplier;
  Quadratizer::substitution_multiplier = 1.0;
  const int method = GetParam().method;
  std::mt19937 rng(500 + method);
  std::uniform_int_distribution<int> coef(-1100000000, 1100000000), weight(1000, 12000), mult(1, 12), deg(1, 3);
  int built = 0, refused = 0;
  for (int rep = 0; rep < 100; ++rep) {
    std::vector<Index> vars = {0, 1, 2, 3, 4};
    IP objective;
    for (int t = 0; t < 4; ++t) {
      std::shuffle(vars.begin(), vars.end(), rng);
      const Binary m(vars.begin(), vars.begin() + deg(rng));
      if (!objective.Contains(m)) objective.AddTerm(m, coef(rng));
    }
    ConstraintList<Binary, int, int> ints;
    ConstraintList<Binary, double, double> reals;
    for (int c = 0; c < 2; ++c) {
      std::shuffle(vars.begin(), vars.end(), rng);
      IP row;
      int sum = 0;
      for (int k = 0; k < 3; ++k) {
        const int w = weight(rng);
        row.AddTerm(Binary::Single(vars[k]), w);
        sum += w;
      }
      const int target = sum / 2, m = mult(rng);
      ints.push_back({constraint::EqualTo<Binary, int>(row, target, ""), m});
      reals.push_back({constraint::EqualTo<Binary, double>(ConvertCoef<double>(row), target, ""), double(m)});
    }
    QuadraticModel<Binary, double> real(ConvertCoef<double>(objective), reals, method);
    const std::string what = ToString(objective);
    if (!all_fit(real.LogicalPoly())) {
      EXPECT_THROW((QuadraticModel<Binary, int>(objective, ints, method)), IntegerOverflow) << what;
      ++refused;
      continue;
    }
    QuadraticModel<Binary, int> integer(objective, ints, method);
    ASSERT_TRUE(ConvertCoef<double>(integer.LogicalPoly()).Equals(real.LogicalPoly())) << what;
    const RP want = real.LogicalModelPoly();
    if (all_fit(want)) {
      ASSERT_TRUE(ConvertCoef<double>(integer.LogicalModelPoly()).Equals(want)) << what;
      ++built;
    } else {
      EXPECT_THROW(integer.LogicalModelPoly(), IntegerOverflow) << what;
      ++refused;
    }
    const auto [real_matrix, real_constant] = real.LogicalModelMatrix();
    bool matrix_fits = fits(real_constant);
    for (std::size_t i = 0; i < real_matrix.size(); ++i)
      for (double v : real_matrix.Row(i)) matrix_fits = matrix_fits && fits(v);
    if (matrix_fits) {
      const auto [matrix, constant] = integer.LogicalModelMatrix();
      EXPECT_EQ(static_cast<double>(constant), real_constant) << what;
      ASSERT_EQ(matrix.size(), real_matrix.size());
      for (std::size_t i = 0; i < matrix.size(); ++i)
        for (std::size_t j = i; j < matrix.size(); ++j)
          ASSERT_EQ(static_cast<double>(matrix(i, j)), real_matrix(i, j)) << what << " at " << i << ", " << j;
    } else {
      EXPECT_THROW(integer.LogicalModelMatrix(), IntegerOverflow) << what;
    }
  }
  Quadratizer::substitution_multiplier = saved;
  EXPECT_GT(built, 5);
  EXPECT_GT(refused, 5);
}

INSTANTIATE_TEST_SUITE_P(Methods, ModelExact, ::testing::ValuesIn(kMethods),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- numbering and caches ------------------------------------------------------------------

TEST(ModelNumbering, InputVariablesInAscendingOrderAncillaryAfter) {
  using BP = Poly<Binary, double>;
  BP objective(Binary{5, 9}, 2.0);
  objective += Var<Binary, double>(2);
  QuadraticModel<Binary, double> m(objective, ConstraintList<Binary, double, double>(), 0);
  const absl::flat_hash_map<Index, Index> want = {{2, 0}, {5, 1}, {9, 2}};
  EXPECT_EQ(m.LogicalMapping(), want);
  EXPECT_EQ(m.NumLogicalVars(), 3u);
  BP logical(Binary{1, 2}, 2.0);
  logical += Var<Binary, double>(0);
  EXPECT_TRUE(m.LogicalPoly().Equals(logical)) << ToString(m.LogicalPoly());
  EXPECT_TRUE(m.InputPoly().Equals(objective));

  // A constraint's variables are numbered with the objective's.
  QuadraticModel<Binary, double> c(Var<Binary, double>(3), constraint::EqualTo<Binary, double>(
                                                               Var<Binary, double>(1) + Var<Binary, double>(7), 1.0, ""),
                                   0);
  const absl::flat_hash_map<Index, Index> want_c = {{1, 0}, {3, 1}, {7, 2}};
  EXPECT_EQ(c.LogicalMapping(), want_c);

  // Ancillary variables of the objective come before those of penalties, an
  // earlier term's before a later one's.
  BP cubic(Binary{0, 1, 2}, 1.0);
  ConstraintList<Binary, double, double> l;
  l.push_back({constraint::Penalty<Binary, double>(BP(Binary{0, 1, 3}, 1.0), ""), 1.0});
  l.push_back({constraint::Penalty<Binary, double>(BP(Binary{1, 2, 3}, 1.0), ""), 1.0});
  QuadraticModel<Binary, double> a(cubic, l, 0);
  EXPECT_EQ(a.NumInputVars(), 4u);
  EXPECT_EQ(a.NumLogicalVars(), 7u);
  EXPECT_EQ(a.LogicalPoly().max_index(), 4u);
  auto ancillary_of = [](const BP &p) {
    std::vector<Index> r;
    for (const auto &[mono, coef] : p)
      for (Index i : mono)
        if (i >= 4) r.push_back(i);
    return r;
  };
  for (Index i : ancillary_of(*a.Constraints()[0].first.penalty_cache)) EXPECT_EQ(i, 5u);
  for (Index i : ancillary_of(*a.Constraints()[1].first.penalty_cache)) EXPECT_EQ(i, 6u);
}

TEST(ModelNumbering, MatrixModelMapsEveryIndexAndNumbersConstraintVariablesAfter) {
  QuboMatrix<double> q(4);
  q(0, 1) = 1.0;
  QuadraticModel<Binary, double> m(q, 0.0, ConstraintList<Binary, double, double>(), 0);
  EXPECT_EQ(m.NumLogicalVars(), 4u);
  EXPECT_EQ(m.LogicalMapping().size(), 4u);
  for (Index i = 0; i < 4; ++i) EXPECT_EQ(m.LogicalMapping().at(i), i);
  EXPECT_TRUE(m.FromMatrix());

  QuboMatrix<double> small(2);
  QuadraticModel<Binary, double> c(
      small, 0.0, constraint::Penalty<Binary, double>(Var<Binary, double>(0) + Var<Binary, double>(5), ""), 0);
  EXPECT_EQ(c.LogicalMapping().at(5), 2u);
  EXPECT_EQ(c.NumInputVars(), 3u);
}

TEST(ModelForms, MatrixModelPolynomialsAndGrowingMatrix) {
  QuboMatrix<double> q(2);
  q(0, 0) = 2.0;
  q(0, 1) = -1.0;
  // x0 + x1 <= 1 with a unary slack needs no slack; == 1 through a cubic
  // penalty draws an ancillary variable.
  QuadraticModel<Binary, double> m(q, 5.0,
                                   constraint::Penalty<Binary, double>(Poly<Binary, double>(Binary{0, 1, 2}, 1.0), ""),
                                   0);
  Poly<Binary, double> want(Binary{0, 1}, -1.0);
  want += Var<Binary, double>(0, 2.0);
  want += 5.0;
  EXPECT_TRUE(m.LogicalPoly().Equals(want)) << ToString(m.LogicalPoly());
  EXPECT_TRUE(m.InputPoly().Equals(want));
  EXPECT_EQ(m.NumLogicalVars(), 4u);  // 0, 1, constraint variable 2, one ancillary
  const auto &grown = m.LogicalMatrix();
  EXPECT_EQ(grown.size(), 4u);
  EXPECT_EQ(grown(0, 1), -1.0);
  EXPECT_EQ(grown(2, 3), 0.0);
  EXPECT_EQ(m.Constant(), 5.0);

  // A polynomial model's matrix takes the logical polynomial's constant.
  Poly<Binary, double> p(Binary{0, 1}, 2.0);
  p += 3.0;
  QuadraticModel<Binary, double> pm(p, ConstraintList<Binary, double, double>(), 0);
  EXPECT_EQ(pm.Constant(), 0.0);
  const auto &pmat = pm.LogicalMatrix();
  EXPECT_EQ(pmat.size(), 2u);
  EXPECT_EQ(pmat(0, 1), 2.0);
  EXPECT_EQ(pm.Constant(), 3.0);

  // Without constraints the model forms equal the objective's.
  EXPECT_TRUE(pm.PenaltyPoly().empty());
  EXPECT_TRUE(pm.LogicalModelPoly().Equals(pm.LogicalPoly()));
  auto [mm, mc] = pm.LogicalModelMatrix();
  EXPECT_TRUE(mm == pm.LogicalMatrix());
  EXPECT_EQ(mc, 3.0);
}

TEST(ModelForms, DegreeThreeConstraintKeepsPenaltyButNoLogicalPolynomial) {
  QuadraticModel<Binary, double> m(constraint::Penalty<Binary, double>(Poly<Binary, double>(Binary{0, 1, 2}, 1.0), ""),
                                   0);
  const auto &c = m.Constraints()[0].first;
  ASSERT_TRUE(c.penalty_cache.has_value());
  EXPECT_TRUE(c.penalty_cache->is_quadratic());
  EXPECT_FALSE(c.logical_poly_cache.has_value());
  EXPECT_TRUE(m.InputPoly().empty());
}

// ---- multipliers, references, appending ------------------------------------------------------

TEST(ModelTerms, MultiplierChangedThroughReferenceCountsAtOnce) {
  using BP = Poly<Binary, double>;
  QuadraticModel<Binary, double> m(Var<Binary, double>(0),
                                   ConstraintTerm<Binary, double, double>(
                                       constraint::EqualTo<Binary, double>(Var<Binary, double>(0), 1.0, ""), 0.0),
                                   0);
  EXPECT_TRUE(m.PenaltyPoly().empty());
  auto refs = m.InputConstraints();
  ASSERT_EQ(refs.size(), 1u);
  refs[0].multiplier() = 2.0;
  const BP once = *m.Constraints()[0].first.penalty_cache;
  EXPECT_TRUE(m.PenaltyPoly().Equals(once * 2.0));
  // The reference survives appends and still names the model's term.
  for (int i = 0; i < 20; ++i) m += constraint::Penalty<Binary, double>(Var<Binary, double>(i + 1), "");
  refs[0].multiplier() = 3.0;
  EXPECT_EQ(m.Constraints()[0].second, 3.0);
}

TEST(ModelTerms, AppendNumbersNewVariablesAndKeepsTheObjective) {
  QuadraticModel<Binary, double> m(Poly<Binary, double>(Binary{0, 1, 2}, 1.0),
                                   ConstraintList<Binary, double, double>(), 0);
  ASSERT_EQ(m.NumLogicalVars(), 4u);
  const Poly<Binary, double> logical = m.LogicalPoly();
  m += constraint::LessEqual<Binary, double>(Var<Binary, double>(10) + Var<Binary, double>(11), 1.0, "",
                                             InequalityFormulation::Unary, 0.5);
  // The two new variables take 4 and 5, in the constraint's term order.
  const std::set<Index> fresh = {m.LogicalMapping().at(10), m.LogicalMapping().at(11)};
  EXPECT_EQ(fresh, (std::set<Index>{4, 5}));
  EXPECT_EQ(m.NumInputVars(), 5u);
  EXPECT_GE(m.NumLogicalVars(), 6u);
  EXPECT_TRUE(m.LogicalPoly().Equals(logical));
  EXPECT_EQ(m.Constraints().size(), 1u);

  // model + c leaves the model; c + model gives the same terms in the same order.
  const auto c = constraint::Penalty<Binary, double>(Var<Binary, double>(12), "last");
  const auto left = m + c;
  const auto right = c + m;
  EXPECT_EQ(m.Constraints().size(), 1u);
  ASSERT_EQ(left.Constraints().size(), 2u);
  ASSERT_EQ(right.Constraints().size(), 2u);
  EXPECT_EQ(left.Constraints()[1].first.label, "last");
  EXPECT_EQ(right.Constraints()[1].first.label, "last");
  EXPECT_EQ(left.NumLogicalVars(), right.NumLogicalVars());
}

// Many terms at once (their penalties built on several threads up to the
// first one that draws a pair, the fresh variables of each moved after
// those of the terms before it) give the model that appending them one at a
// time gives: numbering, every cache and the logical model.
TEST(ModelTerms, ManyTermsAtOnceMatchTermsAppendedOneByOne) {
  using BP = Poly<Binary, double>;
  using List = ConstraintList<Binary, double, double>;
  BP objective(Binary{0, 1, 2}, 2.0);
  for (Index i = 0; i < 30; ++i) objective += Var<Binary, double>(i, 0.5 + i);
  List list;
  auto equality = [](Index a, Index b) {
    return constraint::EqualTo<Binary, double>(Var<Binary, double>(a) + Var<Binary, double>(b), 1.0, "");
  };
  for (Index i = 0; i < 20; ++i) list.push_back({equality(i, (i + 7) % 30), 1.0 + i});
  list.push_back({constraint::LessEqual<Binary, double>(Var<Binary, double>(3) + Var<Binary, double>(4) +
                                                            Var<Binary, double>(5, 2.0),
                                                        2.0, "", InequalityFormulation::Default, 0.5),
                  3.0});
  for (Index i = 0; i < 10; ++i) list.push_back({equality(i + 10, i + 20), 2.0});
  // Slack variables drawn by many terms, beyond the first wave of terms
  // built together.
  for (Index i = 0; i < 5000; ++i) {
    const Index a = i % 28;
    const BP p = Var<Binary, double>(a) + Var<Binary, double>(a + 1, 2.0) + Var<Binary, double>(a + 2, 1.0 + i % 3);
    list.push_back({constraint::LessEqual<Binary, double>(p, 1.0 + i % 3, "", InequalityFormulation::Default, 0.5),
                    1.0});
  }
  list.push_back({constraint::Penalty<Binary, double>(BP(Binary{0, 1, 3}, 1.0), ""), 1.0});
  for (Index i = 0; i < 20; ++i) list.push_back({equality(29 - i, i), 0.5});
  list.push_back({equality(0, 1), 1.5});  // under substitution, x0 x1 now stands for a pair variable

  for (int method : {0, 1}) {
    SCOPED_TRACE(method);
    QuadraticModel<Binary, double> at_once(objective, list, method);
    QuadraticModel<Binary, double> appended_list(objective, List(), method);
    appended_list += list;
    QuadraticModel<Binary, double> one_by_one(objective, List(), method);
    for (std::size_t i = 0; i < list.size(); ++i) one_by_one += list[i];
    using Model = QuadraticModel<Binary, double>;
    for (Model *m : {&at_once, &appended_list}) {
      ASSERT_EQ(m->NumLogicalVars(), one_by_one.NumLogicalVars());
      EXPECT_EQ(m->LogicalMapping(), one_by_one.LogicalMapping());
      ASSERT_EQ(m->Constraints().size(), list.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        const auto &got = m->Constraints()[i].first;
        const auto &want = one_by_one.Constraints()[i].first;
        ASSERT_TRUE(got.penalty_cache && want.penalty_cache);
        EXPECT_TRUE(got.penalty_cache->Equals(*want.penalty_cache)) << i;
        ASSERT_EQ(got.logical_poly_cache.has_value(), want.logical_poly_cache.has_value()) << i;
        if (want.logical_poly_cache) EXPECT_TRUE(got.logical_poly_cache->Equals(*want.logical_poly_cache)) << i;
      }
      EXPECT_TRUE(m->LogicalModelPoly().Equals(one_by_one.LogicalModelPoly()));
    }
  }
}

TEST(ModelTerms, FailedAppendLeavesTheModelAsItWas) {
  using BP = Poly<Binary, double>;
  QuadraticModel<Binary, double> m(Var<Binary, double>(0) + Var<Binary, double>(1),
                                   ConstraintList<Binary, double, double>(), 1);
  const auto mapping = m.LogicalMapping();
  const uint32_t vars = m.NumLogicalVars();
  auto throwing = Constraint<Binary, double>::Unconditioned(
      BP(Binary{7, 8, 9}, 1.0),
      [](const BP &p, Quadratizer &q) -> BP {
        Quadratizer::Quadratize(p, q);  // draws ancillary variables first
        throw std::runtime_error("generator failed");
      },
      "");
  ConstraintList<Binary, double, double> l;
  l.push_back({constraint::Penalty<Binary, double>(Var<Binary, double>(5), ""), 1.0});
  l.push_back({throwing, 1.0});
  EXPECT_THROW(m += l, std::runtime_error);
  EXPECT_EQ(m.Constraints().size(), 0u);
  EXPECT_EQ(m.LogicalMapping(), mapping);
  EXPECT_EQ(m.NumLogicalVars(), vars);
  EXPECT_TRUE(m.GetQuadratizer().pair_ancillary.empty());
}

// Reports an interrupt the first time it is asked, as a pending Ctrl-C is
// reported once.
std::atomic<bool> interrupt_pending{false};
bool InterruptedOnce() { return interrupt_pending.exchange(false); }

// An interrupt met while the penalties of many terms are built together
// ends the build, as it ends the build of one term: it is not taken for a
// term's failure, to be built again on its own. The calling thread meets it
// once every thread has begun its share, so that no share is left to stop.
TEST(ModelTerms, AnInterruptWhilePenaltiesAreBuiltTogetherEndsTheBuild) {
  using BP = Poly<Binary, double>;
  constexpr Index kTerms = 64;
  const std::size_t shares = ThreadsFor(kTerms, 8), share = (kTerms + shares - 1) / shares;
  const auto caller = std::this_thread::get_id();
  std::atomic<std::size_t> begun{0};
  ConstraintList<Binary, double, double> list;
  for (Index i = 0; i < kTerms; ++i) {
    list.push_back({Constraint<Binary, double>::Unconditioned(
                        Var<Binary, double>(i),
                        [&, i](const BP &p, Quadratizer &) {
                          if (i % share == 0) begun.fetch_add(1);  // the first term of a share
                          if (std::this_thread::get_id() == caller) {
                            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                            while (begun.load() < shares && std::chrono::steady_clock::now() < until)
                              std::this_thread::yield();
                            utility::CheckInterrupt();
                          }
                          return p;
                        },
                        ""),
                    1.0});
  }
  const interrupt_test::HookScope scope(&InterruptedOnce);
  interrupt_pending = true;
  using Model = QuadraticModel<Binary, double>;
  EXPECT_THROW(Model(BP(), list, 0), utility::KeyboardInterrupt);
  EXPECT_FALSE(interrupt_pending.load());
  Model m(BP(), list, 0);  // nothing pending: built
  EXPECT_EQ(m.Constraints().size(), list.size());
}

TEST(ModelTerms, CopyEvolvesIndependently) {
  QuadraticModel<Binary, double> m(Var<Binary, double>(0), ConstraintList<Binary, double, double>(), 0);
  QuadraticModel<Binary, double> copy(m);
  copy += constraint::Penalty<Binary, double>(Var<Binary, double>(3), "");
  EXPECT_EQ(m.Constraints().size(), 0u);
  EXPECT_EQ(m.NumLogicalVars(), 1u);
  EXPECT_EQ(copy.NumLogicalVars(), 2u);
}

TEST(ModelTerms, CheckConstraintsEvaluatesInputPolynomials) {
  ConstraintList<Binary, double, double> l;
  l.push_back({constraint::EqualTo<Binary, double>(Var<Binary, double>(0) + Var<Binary, double>(5), 1.0, ""), 1.0});
  l.push_back({constraint::Penalty<Binary, double>(Var<Binary, double>(1), ""), 1.0});
  QuadraticModel<Binary, double> m(l, 0);
  const auto r = m.CheckConstraints(std::unordered_map<Index, int>{{0, 1}, {1, 0}, {5, 0}});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].second);
  EXPECT_TRUE(r[1].second);
  EXPECT_FALSE(m.CheckConstraints(std::unordered_map<Index, int>{{0, 1}, {1, 1}, {5, 1}})[0].second);
  try {
    m.CheckConstraints(std::vector<int>{1, 0});
    FAIL();
  } catch (const std::out_of_range &e) {
    EXPECT_STREQ(e.what(), "list size is too small");
  }
  try {
    m.CheckConstraints(std::unordered_map<Index, int>{{0, 1}, {1, 0}});
    FAIL();
  } catch (const std::out_of_range &e) {
    EXPECT_STREQ(e.what(), "unordered_map::at");
  }
  int calls = 0;
  const auto w = m.CheckConstraintsWith([&calls](Index) {
    ++calls;
    return 0;
  });
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(w[0].second);
  EXPECT_TRUE(w[1].second);
  EXPECT_TRUE(m.AllSatisfied({{0, 0}, {1, 0}, {5, 1}}));
  EXPECT_EQ(m.InputValues({1, 0, 1}), (std::unordered_map<Index, int>{{0, 1}, {1, 0}, {5, 1}}));
}

// ---- build stages and conversion ----------------------------------------------------------------

// An integer model converted to real coefficients answers every query as the
// integer one does; the source is unchanged.
TEST(ModelConversion, IntegerModelWidensExactly) {
  std::mt19937 rng(5);
  for (int method : {0, 1}) {
    const auto objective = RandomPoly<Binary, int>(rng, kObjectiveVars, 4, 4);
    QuadraticModel<Binary, int> im(objective, BinaryConstraints<int>(rng, InequalityFormulation::Binary), method);
    const auto before = im.LogicalModelPoly();
    QuadraticModel<Binary, double> rm(im);
    EXPECT_TRUE(rm.LogicalModelPoly().Equals(ConvertCoef<double>(before)));
    EXPECT_TRUE(rm.InputPoly().Equals(ConvertCoef<double>(objective)));
    EXPECT_EQ(rm.LogicalMapping(), im.LogicalMapping());
    EXPECT_EQ(rm.NumLogicalVars(), im.NumLogicalVars());
    EXPECT_EQ(rm.Method(), method);
    ASSERT_EQ(rm.Constraints().size(), im.Constraints().size());
    for (std::size_t t = 0; t < rm.Constraints().size(); ++t) {
      EXPECT_EQ(rm.Constraints()[t].second, static_cast<double>(im.Constraints()[t].second));
      EXPECT_TRUE(rm.Constraints()[t].first.penalty_cache->Equals(
          ConvertCoef<double>(*im.Constraints()[t].first.penalty_cache)));
    }
    EXPECT_TRUE(im.LogicalModelPoly().Equals(before));
    ExpectExact(rm, ConvertCoef<double>(objective), "converted");
  }

  QuboMatrix<int> q(2);
  q(0, 1) = 3;
  QuadraticModel<Binary, int> mm(q, 4, ConstraintList<Binary, int, int>(), 0);
  QuadraticModel<Binary, double> rmm(std::move(mm));
  EXPECT_TRUE(rmm.FromMatrix());
  EXPECT_EQ(rmm.LogicalMatrix()(0, 1), 3.0);
  EXPECT_EQ(rmm.Constant(), 4.0);
}

// A real objective with integer constraints: the penalties are built by the
// integer generators in the model's numbering, then widened.
TEST(ModelConversion, RealObjectiveWithIntegerConstraints) {
  const auto objective = Var<Binary, double>(5, 0.5) + Var<Binary, double>(10, -1.5);
  const auto ic = constraint::EqualTo<Binary, int>(Var<Binary, int>(5) + Var<Binary, int>(10), 1, "");
  QuadraticModel<Binary, double, int, double> stage(objective, ic, 0);
  EXPECT_EQ(stage.Constraints()[0].second, 1.0);
  QuadraticModel<Binary, double> real(std::move(stage));
  ExpectExact(real, objective, "stage");
  const auto &pen = *real.Constraints()[0].first.penalty_cache;
  EXPECT_LE(pen.max_index(), 1u) << ToString(pen);

  ConstraintList<Binary, int, int> il;
  il.push_back({ic, 3});
  QuadraticModel<Binary, double, int, int> stage_b(objective, il, 0);
  QuadraticModel<Binary, double> real_b(std::move(stage_b));
  EXPECT_EQ(real_b.Constraints()[0].second, 3.0);
  ExpectExact(real_b, objective, "stage b");
}

// A real matrix with an integer constant and integer constraints keeps its
// real cells.
TEST(ModelConversion, RealMatrixWithIntegerConstraintsKeepsItsCells) {
  IsingMatrix<double> j(2);
  j(0, 0) = 1.7;
  j(0, 1) = -1.7;
  Poly<Ising, int> p(Ising{0, 1}, 1);
  const auto ic = SpinEquality<int>(p, 1);
  QuadraticModel<Ising, double, int, double> stage(j, static_cast<double>(2), ic, 0);
  QuadraticModel<Ising, double> real(std::move(stage));
  EXPECT_EQ(real.LogicalMatrix()(0, 0), 1.7);
  EXPECT_EQ(real.LogicalMatrix()(0, 1), -1.7);
  EXPECT_EQ(real.Constant(), 2.0);
  ExpectExact(real, j.ToPoly() + 2.0, "ising matrix");
}

// An objective and constraints of different coefficient types give the real
// model, the integer side converted first; equal types keep theirs.
TEST(ModelConversion, ModelOfTakesTheCommonCoefficientType) {
  const auto real_poly = Var<Binary, double>(3, 0.5);
  const auto int_poly = Var<Binary, int>(3, 2);
  const auto ic = constraint::EqualTo<Binary, int>(Var<Binary, int>(3) + Var<Binary, int>(4), 1, "");
  const auto rc = constraint::EqualTo<Binary, double>(Var<Binary, double>(3) + Var<Binary, double>(4), 1.0, "");
  ConstraintList<Binary, int, int> il;
  il.push_back({ic, 3});

  auto a = ModelOf(real_poly, ic);
  static_assert(std::is_same_v<decltype(a), QuadraticModel<Binary, double>>);
  ExpectExact(a, real_poly, "real poly, int constraint");
  auto b = ModelOf(int_poly, il);
  static_assert(std::is_same_v<decltype(b), QuadraticModel<Binary, int>>);
  EXPECT_EQ(b.Constraints()[0].second, 3);
  auto c = ModelOf(int_poly, ConstraintTerm<Binary, double, double>(rc, 2.0));
  static_assert(std::is_same_v<decltype(c), QuadraticModel<Binary, double>>);
  EXPECT_TRUE(c.InputPoly().Equals(Var<Binary, double>(3, 2.0)));
  ConstraintList<Binary, double, double> rl;
  rl.push_back({rc, 1.0});
  auto d = ModelOf(QuboMatrix<int>(2), rl);
  static_assert(std::is_same_v<decltype(d), QuadraticModel<Binary, double>>);
  EXPECT_TRUE(d.FromMatrix());
  EXPECT_EQ((std::set<Index>{d.LogicalMapping().at(3), d.LogicalMapping().at(4)}), (std::set<Index>{2, 3}));
  auto e = ModelOf(real_poly, il);
  EXPECT_EQ(e.Constraints()[0].second, 3.0);
  ExpectExact(e, real_poly, "real poly, int list");
}

TEST(ModelDefaults, EmptyModel) {
  QuadraticModel<Ising, int> m;
  EXPECT_TRUE(m.InputPoly().empty());
  EXPECT_TRUE(m.LogicalPoly().empty());
  EXPECT_EQ(m.NumLogicalVars(), 0u);
  EXPECT_EQ(m.NumInputVars(), 0u);
  EXPECT_EQ(m.Method(), 0);
  EXPECT_EQ(m.LogicalMatrix().size(), 0u);
  EXPECT_TRUE(m.CheckConstraints(std::vector<int>{}).empty());
}

// Under the substitution method a pair substituted in the objective and in
// a penalty is one ancillary variable.
TEST(ModelSubstitution, PairSharedBetweenObjectiveAndPenalty) {
  using BP = Poly<Binary, double>;
  QuadraticModel<Binary, double> m(BP(Binary{0, 1, 2}, 1.0),
                                   constraint::Penalty<Binary, double>(BP(Binary{0, 1, 3}, 1.0), ""), 1);
  // Variables 0..3, then one pair variable for (0, 1), shared.
  EXPECT_EQ(m.NumLogicalVars(), 5u);
  EXPECT_EQ(m.GetQuadratizer().pair_ancillary.size(), 1u);
}

}  // namespace

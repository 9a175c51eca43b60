// The reduction of Ising polynomials: exact minimum over the ancillary spins
// for every degree, the terms of the degree-three reduction, and independence
// of the method code.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/constraint/quadratizer.hpp"
#include "core/poly_text.hpp"
#include "model_test_util.hpp"

using namespace tessel;
using namespace model_test;

namespace {

template <class C>
Poly<Ising, C> Product(unsigned n, C c) {
  std::vector<Index> idx;
  for (Index i = 0; i < n; ++i) idx.push_back(i);
  return Poly<Ising, C>(Ising(idx.begin(), idx.end()), c);
}

// For a single term of degree 3..10 and several coefficients of both signs,
// the result is quadratic, draws floor(n/2) ancillary spins when the term is
// negative with every spin -1 and floor((n-1)/2) otherwise, and its minimum
// over them equals the term at every assignment; a non-minimising ancillary
// setting is at least 8|c| higher.
template <class C>
void CheckSingleTerms(std::initializer_list<C> coefs) {
  for (unsigned n = 3; n <= 10; ++n) {
    for (C c : coefs) {
      const Poly<Ising, C> term = Product<C>(n, c);
      Quadratizer q(0, n);
      const Poly<Ising, C> r = Quadratizer::Quadratize(term, q);
      ASSERT_TRUE(r.is_quadratic()) << ToString(r);
      const bool low = (n % 2 == 1) == (c > C(0));
      ASSERT_EQ(q.num_vars - n, low ? n / 2 : (n - 1) / 2) << n << " " << c;
      const Dense d(r), t(term);
      std::vector<Index> spins, ancillary;
      for (Index i = 0; i < n; ++i) spins.push_back(i);
      for (Index i = n; i < q.num_vars; ++i) ancillary.push_back(i);
      ForEachAssignment<Ising>(spins, [&](const std::unordered_map<Index, int> &x) {
        std::vector<int> values(q.num_vars, -1);
        for (const auto &[i, v] : x) values[i] = v;
        const double want = t(values);
        double best = 1e300, second = 1e300;
        ForEachAssignment<Ising>(ancillary, [&](const std::unordered_map<Index, int> &y) {
          for (const auto &[i, v] : y) values[i] = v;
          const double e = d(values);
          if (e < best - 1e-9) {
            second = std::min(second, best);
            best = e;
          } else if (e > best + 1e-9) {
            second = std::min(second, e);
          }
        });
        ASSERT_NEAR(best, want, 1e-9) << ToString(term);
        if (second < 1e299) EXPECT_GE(second - best, 8 * std::abs(static_cast<double>(c)) - 1e-9) << ToString(term);
      });
    }
  }
}

TEST(QuadratizeIsing, EveryDegreeIsExact) {
  CheckSingleTerms<double>({1.0, -1.0, 2.5, -0.75});
  CheckSingleTerms<int>({1, -1, 3, -2});
}

TEST(QuadratizeIsing, DegreeThreeTermsAndPassThrough) {
  using P = Poly<Ising, double>;
  Quadratizer q(0, 10);
  const P r = Quadratizer::Quadratize(P(Ising{0, 1, 2}, 1.0), q);
  P want(3.0);
  for (Index i : {0u, 1u, 2u}) {
    want.AddTerm(Ising::Single(i), 1.0);
    want.AddTerm(Ising{i, 10}, -2.0);
  }
  want.AddTerm(Ising::Single(10), -2.0);
  want.AddTerm(Ising{0, 1}, 1.0);
  want.AddTerm(Ising{0, 2}, 1.0);
  want.AddTerm(Ising{1, 2}, 1.0);
  EXPECT_TRUE(r.Equals(want)) << ToString(r);
  EXPECT_EQ(q.num_vars, 11u);

  P low(Ising{0, 1}, 2.0);
  low.AddTerm(Ising::Single(2), -1.0);
  low += 1.0;
  Quadratizer p(0, 3);
  EXPECT_TRUE(Quadratizer::Quadratize(low, p).Equals(low));
  EXPECT_EQ(p.num_vars, 3u);

  // The reduction's constant cancels the input's.
  P cancel(Ising{0, 1, 2}, 1.0);
  cancel += -3.0;
  Quadratizer s(0, 3);
  EXPECT_EQ(Quadratizer::Quadratize(cancel, s).constant(), 0.0);
}

TEST(QuadratizeIsing, MethodCodeIsNotRead) {
  Poly<Ising, int> p = Product<int>(5, -3) + Product<int>(4, 2);
  Quadratizer base(0, 5);
  const auto want = Quadratizer::Quadratize(p, base);
  for (int method : {1, 2, 3, 4}) {
    Quadratizer q(method, 5);
    EXPECT_TRUE(Quadratizer::Quadratize(p, q).Equals(want)) << method;
    EXPECT_EQ(q.num_vars, base.num_vars);
  }
}

}  // namespace

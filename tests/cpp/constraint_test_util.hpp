// Helpers of the constraint tests: polynomials from short term lists, random
// integer polynomials and brute-force minimisation over ancillary variables,
// for binary (0/1) and spin (-1/+1) variables alike.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/constraint/quadratizer.hpp"
#include "core/poly.hpp"

namespace constraint_test {

using BP = tessel::Poly<tessel::Binary, double>;

inline BP Var(tessel::Index i, double c = 1.0) { return BP(tessel::Binary::Single(i), c); }

// A polynomial from (indices, coefficient) pairs.
template <class P = BP>
P Make(std::initializer_list<std::pair<std::initializer_list<tessel::Index>, typename P::Coef>> terms) {
  P p;
  for (const auto &[idx, c] : terms) p.AddTerm(typename P::Kind(idx.begin(), idx.end()), c);
  return p;
}

// The sum of the variables 0..n-1.
template <class P = BP>
P SumOf(tessel::Index n) {
  P p;
  for (tessel::Index i = 0; i < n; ++i) p.AddTerm(P::Kind::Single(i), typename P::Coef(1));
  return p;
}

// The value of bit i of an assignment: 0/1 for binary variables, -1/+1 for
// spins.
template <class K>
int BitValue(uint64_t bits, tessel::Index i) {
  const int b = static_cast<int>((bits >> i) & 1u);
  return K::kIsBinary ? b : 2 * b - 1;
}

// Value at the assignment whose bit i is variable i.
template <class P>
double ValueAt(const P &p, uint64_t bits) {
  using K = typename P::Kind;
  return p.template Evaluate<double>([bits](tessel::Index i) { return BitValue<K>(bits, i); });
}

// For every assignment of the variables 0..n-1: the minimum of p over the
// variables n..total-1 (all variables of p must be below total).
template <class P>
std::vector<double> MinOverAncillary(const P &p, unsigned n, unsigned total) {
  std::vector<double> out(std::size_t(1) << n, std::numeric_limits<double>::infinity());
  const unsigned extra = total - n;
  for (uint64_t x = 0; x < (uint64_t(1) << n); ++x) {
    for (uint64_t a = 0; a < (uint64_t(1) << extra); ++a) {
      out[x] = std::min(out[x], ValueAt(p, x | (a << n)));
    }
  }
  return out;
}

// Random polynomial over n variables with integer coefficients in
// [-max_coef, max_coef], `count` terms of degree at most `max_degree`, plus
// a constant.
template <class P = BP>
P RandomPoly(std::mt19937 &rng, unsigned n, unsigned count, unsigned max_degree, int max_coef = 5) {
  using C = typename P::Coef;
  std::uniform_int_distribution<int> coef(-max_coef, max_coef), deg(1, static_cast<int>(max_degree));
  P p;
  p.AddTerm(typename P::Kind(), static_cast<C>(coef(rng)));
  std::vector<tessel::Index> all(n);
  for (unsigned i = 0; i < n; ++i) all[i] = i;
  for (unsigned t = 0; t < count; ++t) {
    std::shuffle(all.begin(), all.end(), rng);
    const unsigned d = std::min<unsigned>(static_cast<unsigned>(deg(rng)), n);
    p.AddTerm(typename P::Kind(all.begin(), all.begin() + d), static_cast<C>(coef(rng)));
  }
  return p;
}

}  // namespace constraint_test

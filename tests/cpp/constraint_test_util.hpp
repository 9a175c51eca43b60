// Helpers of the constraint tests: polynomials from short term lists, random
// integer polynomials and brute-force minimisation over ancillary variables.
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
inline BP Make(std::initializer_list<std::pair<std::initializer_list<tessel::Index>, double>> terms) {
  BP p;
  for (const auto &[idx, c] : terms) p.AddTerm(tessel::Binary(idx.begin(), idx.end()), c);
  return p;
}

// The sum of the variables 0..n-1.
inline BP SumOf(tessel::Index n) {
  BP p;
  for (tessel::Index i = 0; i < n; ++i) p += Var(i);
  return p;
}

// Value at the assignment whose bit i is variable i.
template <class P>
double ValueAt(const P &p, uint64_t bits) {
  return static_cast<double>(p.Evaluate([bits](tessel::Index i) { return static_cast<int>((bits >> i) & 1u); }));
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

// Random polynomial over n variables with integer coefficients in [-5, 5],
// `count` terms of degree at most `max_degree`, plus a constant.
inline BP RandomPoly(std::mt19937 &rng, unsigned n, unsigned count, unsigned max_degree) {
  std::uniform_int_distribution<int> coef(-5, 5), deg(1, static_cast<int>(max_degree));
  BP p(static_cast<double>(coef(rng)));
  std::vector<tessel::Index> all(n);
  for (unsigned i = 0; i < n; ++i) all[i] = i;
  for (unsigned t = 0; t < count; ++t) {
    std::shuffle(all.begin(), all.end(), rng);
    const unsigned d = std::min<unsigned>(static_cast<unsigned>(deg(rng)), n);
    p.AddTerm(tessel::Binary(all.begin(), all.begin() + d), coef(rng));
  }
  return p;
}

}  // namespace constraint_test

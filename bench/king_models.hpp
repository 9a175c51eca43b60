// Logical models the king's-graph benchmarks embed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <utility>

#include "core/poly.hpp"

namespace bench {

// `edges` random couplings among n variables, every variable with a field.
inline tessel::Poly<tessel::Binary, double> SparseModel(uint32_t n, uint32_t edges, uint32_t seed) {
  using tessel::Binary;
  tessel::Poly<Binary, double> p;
  std::mt19937 rng(seed);
  std::set<std::pair<uint32_t, uint32_t>> seen;
  while (seen.size() < edges) {
    const uint32_t a = rng() % n, b = rng() % n;
    if (a != b && seen.insert({std::min(a, b), std::max(a, b)}).second) p.AddTerm(Binary{a, b}, 1.0 + rng() % 4);
  }
  for (uint32_t i = 0; i < n; ++i) p.AddTerm(Binary::Single(i), -1.0);
  return p;
}

}  // namespace bench

// Polynomial sums and products at scale:
//  - the square of the sum of N binary variables (N(N+1)/2 terms),
//  - the sum of 10^6 one-term polynomials, in ascending and in shuffled
//    order (the latter goes through the hash index),
// each against a tight loop over a node hash map of the same keys, one
// insertion per term (the storage the polynomials had before their flat
// term arrays).
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <absl/container/node_hash_map.h>

#include "bench/bench_util.hpp"
#include "core/poly.hpp"

using tessel::Binary;
using BP = tessel::Poly<Binary, double>;

int main(int argc, char **argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int sum_terms = argc > 2 ? std::atoi(argv[2]) : 1000000;

  BP s;
  for (int i = 0; i < n; ++i) s += BP(Binary::Single(static_cast<tessel::Index>(i)), 1.0);

  std::size_t terms = 0;
  double t = bench::Best(3, [&] {
    BP sq = s * s;
    terms = sq.size();
  });
  bench::Row("square of sum of " + std::to_string(n) + " vars", t, std::to_string(terms) + " terms");

  // The floor: the same products inserted into the same map type directly.
  t = bench::Best(3, [&] {
    absl::node_hash_map<Binary, double, tessel::MonomialHash> m;
    m.reserve(s.size());
    for (const auto &[a, ca] : s)
      for (const auto &[b, cb] : s) {
        auto [it, inserted] = m.try_emplace(tessel::MonomialProduct(a, b), ca * cb);
        if (!inserted) it->second += ca * cb;
      }
    terms = m.size();
  });
  bench::Row("  node hash map, one insertion per term", t, std::to_string(terms) + " terms");

  t = bench::Best(3, [&] {
    BP acc;
    for (int i = 0; i < sum_terms; ++i) acc += BP(Binary::Single(static_cast<tessel::Index>(i)), 1.0);
    terms = acc.size();
  });
  bench::Row("sum of " + std::to_string(sum_terms) + " one-term polys", t, std::to_string(terms) + " terms");

  t = bench::Best(3, [&] {
    absl::node_hash_map<Binary, double, tessel::MonomialHash> m;
    for (int i = 0; i < sum_terms; ++i) m.try_emplace(Binary::Single(static_cast<tessel::Index>(i)), 1.0);
    terms = m.size();
  });
  bench::Row("  node hash map, one insertion per term", t, std::to_string(terms) + " terms");
  std::vector<tessel::Index> order(static_cast<std::size_t>(sum_terms));
  std::iota(order.begin(), order.end(), tessel::Index{0});
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  t = bench::Best(3, [&] {
    BP acc;
    for (tessel::Index i : order) acc += BP(Binary::Single(i), 1.0);
    terms = acc.size();
  });
  bench::Row("sum of " + std::to_string(sum_terms) + " one-term polys, shuffled", t, std::to_string(terms) + " terms");
  return 0;
}

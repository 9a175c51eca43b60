// Polynomial sums and products at scale:
//  - the square of the sum of N binary variables (N(N+1)/2 terms),
//  - the sum of 10^6 one-term polynomials,
// each against a tight loop over the same hash map type (the floor the
// polynomial code should stay within 2x of).
#include <cstdio>
#include <cstdlib>
#include <string>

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
  bench::Row("  tight loop over the same map", t, std::to_string(terms) + " terms");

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
  bench::Row("  tight loop over the same map", t, std::to_string(terms) + " terms");
  return 0;
}

// Polynomial sums and products at scale:
//  - the square of the sum of N binary variables (N(N+1)/2 terms),
//  - the sum of 10^6 one-term polynomials, in ascending and in shuffled
//    order (the latter goes through the hash index),
// each against a tight loop over a node hash map of the same keys, one
// insertion per term (the storage the polynomials had before their flat
// term arrays). Then the same polynomial paths for real and for 32-bit
// integer coefficients side by side (integer arithmetic is checked: 64-bit
// records, exact sums), and a product whose terms repeat keys many times
// (its records are merged early, in 64 bits for the integer kind).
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

namespace {

// The paths a polynomial of coefficient type C takes, timed.
template <class C>
void CoefficientPaths(const char *label, int n, int sum_terms) {
  using P = tessel::Poly<Binary, C>;
  P s;
  for (int i = 0; i < n; ++i) s += P(Binary::Single(static_cast<tessel::Index>(i)), C(3));
  std::size_t terms = 0;
  double t = bench::Best(3, [&] {
    P sq = s * s;
    terms = sq.size();
  });
  bench::Row(std::string(label) + " square of a sum of " + std::to_string(n) + " vars", t,
             std::to_string(terms) + " terms");
  t = bench::Best(3, [&] {
    P acc;
    for (int i = 0; i < sum_terms; ++i) acc += P(Binary::Single(static_cast<tessel::Index>(i)), C(2));
    terms = acc.size();
  });
  bench::Row(std::string(label) + " sum of " + std::to_string(sum_terms) + " one-term polys", t,
             std::to_string(terms) + " terms");
  std::vector<tessel::Index> order(static_cast<std::size_t>(sum_terms));
  std::iota(order.begin(), order.end(), tessel::Index{0});
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  t = bench::Best(3, [&] {
    P acc;
    for (tessel::Index i : order) acc += P(Binary::Single(i), C(2));
    terms = acc.size();
  });
  bench::Row(std::string(label) + " the same, shuffled", t, std::to_string(terms) + " terms");
  // (sum of x_i x_{i+1}) * (sum of x_j): the products x_i x_{i+1} x_j of j = i and
  // j = i + 1 meet, and x_i x_j x_k of degree three repeat across i.
  P pairs, singles;
  const int m = n / 2;
  for (int i = 0; i < m; ++i) {
    pairs += P(Binary{static_cast<tessel::Index>(i), static_cast<tessel::Index>(i + 1)}, C(i % 7 - 3));
    singles += P(Binary::Single(static_cast<tessel::Index>(i % 64)), C(i % 5 + 1));
  }
  t = bench::Best(3, [&] {
    P r = pairs * singles;
    terms = r.size();
  });
  bench::Row(std::string(label) + " product of " + std::to_string(m) + " pairs and " + std::to_string(m) + " singles", t,
             std::to_string(terms) + " terms");
}

}  // namespace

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

  CoefficientPaths<double>("real:", n, sum_terms);
  CoefficientPaths<int>("int: ", n, sum_terms);
  return 0;
}

// Upper-triangular matrices at scale: construction, energy, conversion to the
// Ising form, and the round trip through a dense quadratic polynomial.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.hpp"
#include "core/poly_matrix.hpp"

using tessel::Binary;
using BP = tessel::Poly<Binary, double>;
using Q = tessel::QuboMatrix<double>;

int main(int argc, char **argv) {
  const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4000;
  const std::size_t poly_n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000;
  const std::string cells = std::to_string(n * (n + 1) / 2) + " cells";

  Q q;
  double t = bench::Best(3, [&] { q = Q(n); });
  bench::Row("zero matrix of size " + std::to_string(n), t, cells);
  for (std::size_t k = 0; k < q.data().size(); ++k) q.data()[k] = static_cast<double>(k % 7) - 3.0;

  std::vector<int> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<int>(i % 2);
  double energy = 0;
  t = bench::Best(5, [&] { energy = q.Evaluate(x); });
  bench::Row("energy at one assignment", t, std::to_string(energy));

  t = bench::Best(3, [&] { energy = q.ToIsingMatrix(true).second; });
  bench::Row("to the Ising form", t, std::to_string(energy));

  BP p;
  for (std::size_t i = 0; i < poly_n; ++i)
    for (std::size_t j = i; j < poly_n; ++j)
      p.AddTerm(j == i ? Binary::Single(static_cast<tessel::Index>(i)) : Binary{static_cast<tessel::Index>(i), static_cast<tessel::Index>(j)},
                1.0 + static_cast<double>((i + j) % 5));
  Q from_poly;
  t = bench::Best(3, [&] { from_poly = tessel::ConvertToMatrix(p).first; });
  bench::Row("polynomial of " + std::to_string(p.size()) + " terms to matrix", t);
  std::size_t terms = 0;
  t = bench::Best(3, [&] { terms = from_poly.ToPoly().size(); });
  bench::Row("matrix back to polynomial", t, std::to_string(terms) + " terms");
  return 0;
}

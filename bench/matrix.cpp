// Upper-triangular matrices at scale: construction, energy, conversions
// between the QUBO and Ising forms, scaling and sums, and the round trip
// through a dense quadratic polynomial; for real cells and for integer ones.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/bench_util.hpp"
#include "core/poly_matrix.hpp"

using tessel::Binary;
using tessel::Ising;

namespace {

// The rows of one cell type T. Integer cells are multiples of 4, so that the
// conversion of an integer QUBO matrix to the Ising form is exact.
template <class T>
void Run(std::size_t n, std::size_t poly_n) {
  constexpr bool kInteger = std::is_same_v<T, int>;
  const std::string kind = kInteger ? "int " : "real ";
  const std::string cells = std::to_string(n * (n + 1) / 2) + " cells";
  using Q = tessel::QuboMatrix<T>;
  using J = tessel::IsingMatrix<T>;

  Q q;
  double t = bench::Best(3, [&] { q = Q(n); });
  bench::Row(kind + "zero matrix of size " + std::to_string(n), t, cells);
  for (std::size_t k = 0; k < q.data().size(); ++k) q.data()[k] = static_cast<T>(static_cast<int>(k % 7) - 3) * (kInteger ? 4 : 1);

  std::vector<int> x(n), spins(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<int>(i % 2);
    spins[i] = i % 3 == 0 ? -1 : 1;
  }
  double energy = 0;
  t = bench::Best(5, [&] { energy = static_cast<double>(q.Evaluate(x)); });
  bench::Row(kind + "energy at one assignment", t, std::to_string(energy));

  J s;
  t = bench::Best(3, [&] {
    auto [m, c] = q.ToIsingMatrix(true);
    energy = static_cast<double>(c);
    s = std::move(m);
  });
  bench::Row(kind + "to the Ising form", t, std::to_string(energy));
  t = bench::Best(5, [&] { energy = static_cast<double>(s.Evaluate(spins)); });
  bench::Row(kind + "Ising energy at one assignment", t, std::to_string(energy));
  t = bench::Best(3, [&] { energy = static_cast<double>(s.ToBinaryMatrix(true).second); });
  bench::Row(kind + "Ising back to the QUBO form", t, std::to_string(energy));

  Q r;
  t = bench::Best(3, [&] { r = q * 3; });
  bench::Row(kind + "matrix times 3", t);
  t = bench::Best(3, [&] { r *= -1; });
  bench::Row(kind + "matrix times -1 in place", t);
  t = bench::Best(3, [&] { r = q + r; });
  bench::Row(kind + "sum of two matrices", t);

  tessel::Poly<Binary, T> p;
  for (std::size_t i = 0; i < poly_n; ++i)
    for (std::size_t j = i; j < poly_n; ++j)
      p.AddTerm(j == i ? Binary::Single(static_cast<tessel::Index>(i))
                       : Binary{static_cast<tessel::Index>(i), static_cast<tessel::Index>(j)},
                static_cast<T>(1 + static_cast<int>((i + j) % 5)));
  Q from_poly;
  t = bench::Best(3, [&] { from_poly = tessel::ConvertToMatrix(p).first; });
  bench::Row(kind + "polynomial of " + std::to_string(p.size()) + " terms to matrix", t);
  std::size_t terms = 0;
  t = bench::Best(3, [&] { terms = from_poly.ToPoly().size(); });
  bench::Row(kind + "matrix back to polynomial", t, std::to_string(terms) + " terms");
}

}  // namespace

int main(int argc, char **argv) {
  const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4000;
  const std::size_t poly_n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000;
  Run<double>(n, poly_n);
  Run<int>(n, poly_n);
  return 0;
}

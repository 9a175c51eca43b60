// Energies of real problems at scale, on bits and on spins: the value of a
// polynomial of 10^6 terms at an assignment held in a list and in a map, the
// energy of a matrix of 10^6 cells, and a solver's result building (each
// solution's energy over the input variables and its feasibility) for a
// model of 10^6 terms. Each energy is the exact sum of its terms rounded
// once; the coefficients here are ordinary ones (no cancellation), the case
// that must cost what a plain sum costs. The integer kinds are timed beside
// the real ones for reference.
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_util.hpp"
#include "core/matrix.hpp"
#include "core/model/quadratic_model.hpp"
#include "solver/clients/quorvel.hpp"
#include "solver/solver.hpp"

using tessel::Binary;
using tessel::Index;
using tessel::Ising;

namespace {

// The row with the time in milliseconds as well (these take a few).
void Row(const std::string &name, double seconds) {
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.3f ms", seconds * 1e3);
  bench::Row(name, seconds, ms);
}

constexpr std::size_t kTerms = 1000000;
constexpr std::size_t kCells = 1414;  // about 10^6 cells in the upper triangle
constexpr int kSolutions = 10;

template <class K>
std::vector<int> RandomValues(std::size_t n, std::mt19937 &rng) {
  std::vector<int> v(n);
  for (auto &x : v) x = K::kIsBinary ? int(rng() & 1) : (rng() & 1 ? 1 : -1);
  return v;
}

template <class K>
void Polys(const char *kind) {
  using P = tessel::Poly<K, double>;
  using PI = tessel::Poly<K, int>;
  P real;
  PI integer;
  bench::FillQuadraticPolys(real, integer, kTerms);
  std::mt19937 rng(7);
  const std::vector<int> values = RandomValues<K>(8192, rng);
  std::unordered_map<Index, int> map;
  for (std::size_t i = 0; i < values.size(); ++i) map.emplace(static_cast<Index>(i), values[i]);
  const std::string suffix = std::string(", ") + kind;
  double sink = 0;
  Row("decode list, 10^6 terms, real" + suffix, bench::Best(9, [&] { sink += real.Decode(values); }));
  Row("decode list, 10^6 terms, integer" + suffix,
             bench::Best(9, [&] { sink += double(integer.template Decode<int64_t>(values)); }));
  Row("decode map, 10^6 terms, real" + suffix, bench::Best(9, [&] { sink += real.Decode(map); }));
  Row("decode map, 10^6 terms, integer" + suffix,
             bench::Best(9, [&] { sink += double(integer.template Decode<int64_t>(map)); }));

  // A solver's result building for a model of the real polynomial.
  tessel::QuadraticModel<K, double> model(real, {}, 0);
  std::vector<tessel::client::LogicalSolution<double>> logical(kSolutions);
  for (auto &s : logical) {
    s.values = RandomValues<K>(model.NumLogicalVars(), rng);
    s.energy = 0;
    s.frequency = 1;
  }
  using S = tessel::Solver<tessel::client::QuorvelClient>;
  Row("results of " + std::to_string(kSolutions) + " solutions, 10^6 terms, real" + suffix,
             bench::Best(3, [&] { sink += S::ToSolverResult(logical, model).solutions[0].energy; }));
  std::printf("(%g)\n", sink);
}

template <class M>
void Matrix(const char *kind) {
  using K = typename M::Kind;
  M m(kCells);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coef(-1, 1);
  for (std::size_t i = 0; i < kCells; ++i)
    for (std::size_t j = i; j < kCells; ++j) m(i, j) = coef(rng);
  const std::vector<int> values = RandomValues<K>(kCells, rng);
  double sink = 0;
  Row(std::string("matrix evaluate, 10^6 cells, real, ") + kind,
             bench::Best(9, [&] { sink += m.Evaluate(values); }));
  std::printf("(%g)\n", sink);
}

}  // namespace

int main() {
  Polys<Binary>("bits");
  Polys<Ising>("spins");
  Matrix<tessel::QuboMatrix<double>>("bits");
  Matrix<tessel::IsingMatrix<double>>("spins");
}

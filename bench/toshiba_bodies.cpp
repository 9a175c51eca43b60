// The request bodies of the Toshiba SBM and SQBM+ clients for a polynomial of
// 10^6 terms: the MatrixMarket text and the HDF5 QUBO file (compressed rows
// for a sparse polynomial, the dense array for a nearly full triangle), and
// the MatrixMarket text and HDF5 file of a QUBO matrix; and the QPLIB file
// of the sparse polynomial with 10^4 rows of cents on 10 variables each
// beside a constant of 10^6, their single-precision bounds decided in whole
// steps.
//
//   bench_toshiba_bodies [terms] [variables of the sparse polynomial]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/bench_util.hpp"
#include "client/toshiba/hdf5_request.hpp"
#include "core/constraint/formulation.hpp"
#include "client/toshiba/toshiba_common.hpp"

using tessel::Binary;
using tessel::Index;
using BP = tessel::Poly<Binary, double>;
using IP = tessel::Poly<Binary, int>;
namespace toshiba = tessel::client::toshiba;

namespace {

std::string Megabytes(std::size_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MB body", static_cast<double>(bytes) / 1e6);
  return text;
}

template <class P>
void Bodies(const std::string &what, const P &poly) {
  std::size_t size = 0;
  double t = bench::Best(3, [&] { size = toshiba::ToMatrixMarket(poly).first.size(); });
  bench::Row("MatrixMarket, " + what, t, Megabytes(size));
  t = bench::Best(3, [&] { size = toshiba::ToHdf5(poly).size(); });
  bench::Row("HDF5, " + what, t, Megabytes(size));
}

}  // namespace

int main(int argc, char **argv) {
  const std::size_t terms = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const std::size_t variables = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;

  // Sparse: random pairs among `variables` variables, real coefficients.
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<Index> pick(0, static_cast<Index>(variables - 1));
  std::uniform_real_distribution<double> coef(-1.0, 1.0);
  BP sparse;
  sparse.Reserve(terms);
  while (sparse.size() < terms) {
    const Index i = pick(rng), j = pick(rng);
    sparse.AddTerm(i == j ? Binary{i} : Binary{std::min(i, j), std::max(i, j)}, coef(rng));
  }
  bench::Row("building the sparse polynomial", 0.0, std::to_string(sparse.size()) + " terms");
  Bodies("sparse real (" + std::to_string(variables) + " variables)", sparse);

  // Dense: every cell of the triangle of n variables, integer coefficients.
  const std::size_t n = static_cast<std::size_t>((std::sqrt(8.0 * static_cast<double>(terms) + 1.0) - 1.0) / 2.0);
  IP dense;
  dense.Reserve(n * (n + 1) / 2);
  for (Index i = 0; i < n; ++i)
    for (Index j = i; j < n; ++j) dense.AddTerm(i == j ? Binary{i} : Binary{i, j}, static_cast<int>((i * 7 + j) % 19) - 9);
  Bodies("dense integer (" + std::to_string(n) + " variables)", dense);

  // A QUBO matrix of the same number of cells.
  tessel::QuboMatrix<double> matrix(n);
  for (std::size_t k = 0; k < matrix.data().size(); ++k) matrix.data()[k] = std::sin(static_cast<double>(k));
  std::size_t size = 0;
  double t = bench::Best(3, [&] { size = toshiba::ToMatrixMarket(matrix).size(); });
  bench::Row("MatrixMarket, matrix of size " + std::to_string(n), t, Megabytes(size));
  t = bench::Best(3, [&] { size = toshiba::ToHdf5(matrix).size(); });
  bench::Row("HDF5, matrix of size " + std::to_string(n), t, Megabytes(size));

  using Term = tessel::ConstraintTerm<Binary, double, double>;
  using Cond = tessel::Condition<double>;
  const std::size_t count = 10000;
  std::vector<Term> rows;
  rows.reserve(count);
  for (std::size_t g = 0; g < count; ++g) {
    BP row;
    for (Index v = 0; v < 10; ++v)
      row.AddTerm(Binary::Single(static_cast<Index>((g * 10 + v) % variables)), 0.01 * static_cast<double>((g + v) % 97 + 1));
    row += 1e6;
    rows.emplace_back(tessel::constraint::Penalty(row, Cond(g % 2 ? Cond::LT : Cond::EQ, 1e6 + 0.25), ""), 2.0);
    rows.back().first.UpdatePenalty();
  }
  std::vector<const Term *> linear;
  for (const Term &r : rows) linear.push_back(&r);
  t = bench::Best(3, [&] { size = toshiba::MakeQplibRequest(sparse, linear).first.size(); });
  bench::Row("QPLIB, sparse real, " + std::to_string(count) + " rows of cents", t, Megabytes(size));
  return 0;
}

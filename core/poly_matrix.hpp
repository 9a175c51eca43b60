// Quadratic polynomials written into upper-triangular matrices: binary
// polynomials into QUBO matrices, Ising polynomials into Ising matrices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "core/matrix.hpp"
#include "core/poly.hpp"

namespace tessel {

// The matrix type of each variable kind: QuboMatrix<C> for binary
// variables, IsingMatrix<C> for spins.
template <class K, class C>
struct MatrixOf {
  using type = QuboMatrixBase<K, C>;
};
template <class K, class C>
using MatrixOfT = typename MatrixOf<K, C>::type;

// Adds a quadratic polynomial into an n x n matrix (the base, resized to n
// first keeping its cells) and returns it with the constant term, which the
// matrix cannot hold: a term on i < j adds to cell (i, j), a term on i to the
// diagonal cell (i, i). The polynomial is checked before any cell is written:
// a term of degree three or more is refused with std::invalid_argument, a
// variable index of n or more (which has no cell) with std::out_of_range.
//
// The polynomial has the cells' coefficient type C or, for integer cells,
// 64-bit coefficients (an exact sum of many 32-bit polynomials). Integer
// cells add exactly and are narrowed once: a cell or constant outside the
// 32-bit range raises IntegerOverflow naming it (the base, taken by value,
// is then discarded).
template <class K, class P, class C>
  requires(std::is_same_v<P, C> || std::is_same_v<P, WideCoef<C>>)
std::pair<QuboMatrixBase<K, C>, C> ConvertToMatrix(const Poly<K, P> &p, std::size_t n, QuboMatrixBase<K, C> matrix) {
  bool out_of_range = false;
  for (const auto &[m, c] : p) {
    if (m.size() > 2) throw std::invalid_argument("argument poly must be quadratic equation");
    if (!m.empty() && m.back() >= n) out_of_range = true;
  }
  if (out_of_range) throw std::out_of_range("variable index is out of range of the matrix size");
  if (matrix.size() != n) matrix.resize(n);
  using Traits = CoefTraits<C>;
  // A cell plus a coefficient, exactly: 64 bits for two 32-bit values, 128
  // for a 64-bit coefficient.
  using Sum = std::conditional_t<!Traits::kIsInteger, C, std::conditional_t<std::is_same_v<P, C>, int64_t, __int128>>;
  P constant = P(0);
  for (const auto &[m, c] : p) {
    if (m.empty()) {
      constant = c;  // the one constant term
    } else {
      C &cell = matrix.at_unchecked(m[0], m.back());
      cell = NarrowCell<C>(Sum(cell) + Sum(c), m[0], m.back());
    }
  }
  return {std::move(matrix), NarrowConstant<C>(constant)};
}

// The same with the size 1 + the largest variable index (1 without variables)
// and an empty base.
template <class K, class C>
std::pair<MatrixOfT<K, C>, C> ConvertToMatrix(const Poly<K, C> &p) {
  return ConvertToMatrix(p, static_cast<std::size_t>(p.max_index()) + 1, MatrixOfT<K, C>());
}

}  // namespace tessel

// Quadratic polynomials written into upper-triangular matrices: binary ones
// into QUBO matrices, Ising ones into Ising matrices (fields on the diagonal,
// couplings above it).
#pragma once

#include <stdexcept>
#include <utility>

#include "core/matrix.hpp"
#include "core/poly.hpp"

namespace tessel {

// The matrix type of each variable kind.
template <class K, class C>
struct MatrixOf;
template <class C>
struct MatrixOf<Binary, C> {
  using type = QuboMatrix<C>;
};
template <class C>
struct MatrixOf<Ising, C> {
  using type = IsingMatrix<C>;
};
template <class K, class C>
using MatrixOfT = typename MatrixOf<K, C>::type;

// Adds a quadratic polynomial into an n x n matrix of its kind (resized to n
// first) and returns the matrix with the constant term, which the matrix
// cannot hold. A term of degree three or more, or a variable index of n or
// more, is refused.
template <class K, class C>
std::pair<MatrixOfT<K, C>, C> ConvertToMatrix(const Poly<K, C> &p, std::size_t n, MatrixOfT<K, C> matrix) {
  if (matrix.size() != n) matrix.resize(n);
  C constant = C(0);
  for (const auto &[m, c] : p.terms) {
    switch (m.size()) {
      case 0:
        constant = CoefTraits<C>::Add(constant, c);
        break;
      case 1:
        matrix(m[0], m[0]) = CoefTraits<C>::Add(matrix(m[0], m[0]), c);
        break;
      case 2:
        matrix(m[0], m[1]) = CoefTraits<C>::Add(matrix(m[0], m[1]), c);
        break;
      default:
        throw std::invalid_argument("argument poly must be quadratic equation");
    }
  }
  return {std::move(matrix), constant};
}

// The same with the size 1 + the largest variable index (1 without variables).
template <class K, class C>
std::pair<MatrixOfT<K, C>, C> ConvertToMatrix(const Poly<K, C> &p) {
  return ConvertToMatrix(p, static_cast<std::size_t>(p.max_index()) + 1, MatrixOfT<K, C>());
}

}  // namespace tessel

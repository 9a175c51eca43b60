// Quadratic binary polynomials written into QUBO matrices.
#pragma once

#include <stdexcept>
#include <utility>

#include "core/matrix.hpp"
#include "core/poly.hpp"

namespace tessel {

// Adds a quadratic binary polynomial into an n x n QUBO matrix (resized to n
// first) and returns the matrix with the constant term, which the matrix
// cannot hold. A term of degree three or more, or a variable index of n or
// more, is refused.
template <class C>
std::pair<QuboMatrix<C>, C> ConvertToMatrix(const Poly<Binary, C> &p, std::size_t n, QuboMatrix<C> matrix) {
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
template <class C>
std::pair<QuboMatrix<C>, C> ConvertToMatrix(const Poly<Binary, C> &p) {
  return ConvertToMatrix(p, static_cast<std::size_t>(p.max_index()) + 1, QuboMatrix<C>());
}

}  // namespace tessel

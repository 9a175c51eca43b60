// Dense upper-triangular matrices for QUBO and Ising models.
//
// A size-n matrix stores the n(n+1)/2 cells (i, j), i <= j, row by row:
// cell (i, j) lives at i(2n - i + 1)/2 + (j - i). QuboMatrix holds the
// coefficients of x_i x_j (the diagonal the linear ones); IsingMatrix holds
// the couplings J_ij above the diagonal and the fields h_i on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessel {

// What every matrix kind shares: its size.
class QuboMatrixBase {
 public:
  std::size_t size() const { return n_; }

 protected:
  std::size_t n_ = 0;
};

// Number of cells of a size-n triangle; refuses sizes whose count overflows.
inline std::size_t TriangleCells(std::size_t n) {
  if (n == 0) return 0;
  const std::size_t max = std::numeric_limits<std::size_t>::max() / sizeof(double);
  if (n > max / (n + 1) * 2) throw std::length_error("matrix size is too large");
  const std::size_t cells = n % 2 == 0 ? (n / 2) * (n + 1) : n * ((n + 1) / 2);
  if (cells > max) throw std::length_error("matrix size is too large");
  return cells;
}

template <class T, class Derived>
class PackedUpperMatrix : public QuboMatrixBase {
 public:
  using value_type = T;

  PackedUpperMatrix() = default;
  explicit PackedUpperMatrix(std::size_t n) : cells_(TriangleCells(n), T(0)) { n_ = n; }

  static std::size_t Position(std::size_t n, std::size_t i, std::size_t j) { return i * (2 * n - i + 1) / 2 + (j - i); }

  // Cell (i, j) for i <= j < size. A cell below the diagonal is refused with
  // "bad index", one outside the matrix with "index out of range".
  T &operator()(std::size_t i, std::size_t j) { return cells_[Checked(i, j)]; }
  const T &operator()(std::size_t i, std::size_t j) const { return cells_[Checked(i, j)]; }

  // Unchecked access for loops that stay inside the triangle.
  T &at_unchecked(std::size_t i, std::size_t j) { return cells_[Position(n_, i, j)]; }
  const T &at_unchecked(std::size_t i, std::size_t j) const { return cells_[Position(n_, i, j)]; }

  // Resizes to n x n keeping the cells (i, j) with i <= j < min(old, n);
  // every other cell is 0.
  void resize(std::size_t n) {
    if (n == n_) return;
    std::vector<T> fresh(TriangleCells(n), T(0));
    const std::size_t keep = std::min(n, n_);
    for (std::size_t i = 0; i < keep; ++i)
      for (std::size_t j = i; j < keep; ++j) fresh[Position(n, i, j)] = cells_[Position(n_, i, j)];
    cells_.swap(fresh);
    n_ = n;
  }

  const std::vector<T> &data() const { return cells_; }
  std::vector<T> &data() { return cells_; }

  friend bool operator==(const PackedUpperMatrix &a, const PackedUpperMatrix &b) { return a.n_ == b.n_ && a.cells_ == b.cells_; }

 protected:
  std::size_t Checked(std::size_t i, std::size_t j) const {
    if (i > j) throw std::out_of_range("bad index");
    if (j >= n_) throw std::out_of_range("index out of range");
    return Position(n_, i, j);
  }

  std::vector<T> cells_;
};

template <class T>
class IsingMatrix : public PackedUpperMatrix<T, IsingMatrix<T>> {
 public:
  using PackedUpperMatrix<T, IsingMatrix<T>>::PackedUpperMatrix;
};

template <class T>
class QuboMatrix : public PackedUpperMatrix<T, QuboMatrix<T>> {
 public:
  using PackedUpperMatrix<T, QuboMatrix<T>>::PackedUpperMatrix;

  // The Ising matrix and constant with the same energies: x = (1 + s)/2 when
  // ascending, x = (1 - s)/2 otherwise. The constant is half the diagonal sum
  // plus a quarter of the off-diagonal sum in both orientations.
  std::pair<IsingMatrix<double>, double> ToIsingMatrix(bool ascending = true) const {
    const std::size_t n = this->n_;
    IsingMatrix<double> J(n);
    double constant = 0.0;
    const double sign = ascending ? 1.0 : -1.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double d = static_cast<double>(this->at_unchecked(i, i)) * 0.5;
      J.at_unchecked(i, i) += sign * d;
      constant += d;
      for (std::size_t j = i + 1; j < n; ++j) {
        const double g = static_cast<double>(this->at_unchecked(i, j)) * 0.25;
        J.at_unchecked(i, j) += g;
        J.at_unchecked(i, i) += sign * g;
        J.at_unchecked(j, j) += sign * g;
        constant += g;
      }
    }
    return {std::move(J), constant};
  }
};

}  // namespace tessel

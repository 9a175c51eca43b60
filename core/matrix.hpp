// Dense upper-triangular matrices for QUBO and Ising models.
//
// One template, QuboMatrixBase<K, T>, over the variable kind K (tessel::Binary
// for 0/1 variables, tessel::Ising for spins) and the cell type T (double or
// int). QuboMatrix<T> and IsingMatrix<T> name its two kinds.
//
// A size-n matrix stores the n(n+1)/2 cells (i, j), i <= j, row by row: row i
// is the contiguous run (i, i) .. (i, n-1), and cell (i, j) lives at
// i(2n - i + 1)/2 + (j - i). Cells below the diagonal are not stored and read
// as 0. The diagonal holds the linear coefficients, cell (i, j), i < j, the
// coefficient of the product of variables i and j. A QUBO matrix Q stands for
// the sum of Q_ij x_i x_j over i <= j; an Ising matrix J for the sum of
// J_ij s_i s_j over i < j plus the sum of J_ii s_i.
//
// Every index is checked: a cell outside the matrix is refused with
// std::out_of_range, never read or written.
//
// Integer cells are exact or refused: sums, differences, products and the
// conversions between the QUBO and Ising forms compute each cell (and each
// constant) in 64 or 128 bits and narrow it once, raising IntegerOverflow
// (Python's OverflowError) that names the cell, its exact value and the
// 32-bit range; energies are exact 64-bit integers, refused only beyond 64
// bits. An operation that raises leaves its target unchanged.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/coef.hpp"
#include "core/exact_sum.hpp"
#include "core/monomial.hpp"
#include "core/poly.hpp"
#include "core/text.hpp"

namespace tessel {

// Number of cells of a size-n triangle. A size whose cell count (or its
// storage in bytes) does not fit in memory is refused with std::bad_alloc, as
// any other allocation that cannot succeed.
inline std::size_t TriangleCells(std::size_t n, std::size_t cell_bytes) {
  if (n == 0) return 0;
  std::size_t product;
  if (__builtin_mul_overflow(n, n + 1, &product) || n + 1 == 0) throw std::bad_alloc();
  const std::size_t cells = product / 2;
  if (cells > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / cell_bytes)
    throw std::bad_alloc();
  return cells;
}

// The 32-bit integers c whose product c f is a 32-bit integer: [lo, hi].
inline std::pair<int32_t, int32_t> FactorRange(int32_t f) {
  if (f == 0) return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
  const int64_t a = f < 0 ? -int64_t(f) : int64_t(f), below = int64_t(1) << 31, above = below - 1;
  // f > 0: -2^31 / f <= c <= (2^31 - 1) / f; f < 0: (2^31 - 1) / f <= c <= -2^31 / f.
  const int64_t lo = -((f > 0 ? below : above) / a), hi = std::min((f > 0 ? above : below) / a, above);
  return {static_cast<int32_t>(lo), static_cast<int32_t>(hi)};
}

// Raises the IntegerOverflow of a matrix cell: "the coefficient 4294967296 of
// cell (0, 1) is outside the 32-bit range of integer coefficients
// [-2147483648, 2147483647]".
[[noreturn, gnu::cold, gnu::noinline]] inline void ThrowCellOverflow(__int128 value, std::size_t i, std::size_t j) {
  throw IntegerOverflow(value, 32,
                        CoefficientOverflowText(value, "cell (" + std::to_string(i) + ", " + std::to_string(j) + ")", 32));
}

// The same for the cell at storage position k of a size-n triangle, found by
// walking the rows.
[[noreturn, gnu::cold, gnu::noinline]] inline void ThrowCellOverflowAt(__int128 value, std::size_t n, std::size_t k) {
  std::size_t i = 0;
  while (k >= n - i) k -= n - i++;
  ThrowCellOverflow(value, i, i + k);
}

// v as the value of cell (i, j) of cells of type T: an integer outside the
// 32-bit range is refused naming the cell; values of T (reals among them)
// pass unchanged.
template <class T, class V>
T NarrowCell(V v, std::size_t i, std::size_t j) {
  if constexpr (std::is_same_v<V, T>) {
    return v;
  } else {
    if (!CoefTraits<T>::Fits(v)) [[unlikely]]
      ThrowCellOverflow(v, i, j);
    return static_cast<T>(v);
  }
}
// The same for the constant of a conversion.
template <class T, class V>
T NarrowConstant(V v) {
  if constexpr (std::is_same_v<V, T>)
    return v;
  else
    return CoefTraits<T>::Narrow(v, "the constant");
}

template <class K, class T>
class QuboMatrixBase;

template <class T>
using QuboMatrix = QuboMatrixBase<Binary, T>;
template <class T>
using IsingMatrix = QuboMatrixBase<Ising, T>;

// Tolerance of matrix comparisons.
inline constexpr double kMatrixTolerance = 1e-10;

template <class K, class T>
class QuboMatrixBase {
  static_assert(IsKind<K>, "K must be tessel::Binary or tessel::Ising");
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, int>, "T must be double or int");

  template <class K2, class T2>
  friend class QuboMatrixBase;

 public:
  using Kind = K;
  using value_type = T;
  using Traits = CoefTraits<T>;
  // The type of energies and of the exact sums and products of cells: 64-bit
  // integers for integer cells, double for real ones.
  using Wide = WideCoef<T>;

  // Size 0: no cells.
  QuboMatrixBase() = default;
  // Size n, every cell 0.
  explicit QuboMatrixBase(std::size_t n) : n_(n), cells_(TriangleCells(n, sizeof(T)), T(0)) {}

  QuboMatrixBase(const QuboMatrixBase &) = default;
  QuboMatrixBase &operator=(const QuboMatrixBase &) = default;
  // A moved-from matrix has size 0.
  QuboMatrixBase(QuboMatrixBase &&o) noexcept : n_(std::exchange(o.n_, 0)), cells_(std::move(o.cells_)) {
    o.cells_.clear();
  }
  QuboMatrixBase &operator=(QuboMatrixBase &&o) noexcept {
    if (this != &o) {
      n_ = std::exchange(o.n_, 0);
      cells_ = std::move(o.cells_);
      o.cells_.clear();
    }
    return *this;
  }

  // The same matrix with the other cell type: int cells widen to double
  // (implicitly), double cells truncate toward zero to int (explicitly; a NaN
  // or a value outside the int range is refused as CoefTraits<int> does).
  template <class U>
    requires(!std::is_same_v<U, T>)
  explicit(std::is_same_v<T, int>) QuboMatrixBase(const QuboMatrixBase<K, U> &src) : QuboMatrixBase(src.size()) {
    CopyCells(src);
  }

  // Copies every cell of a matrix of the same size, converting it.
  template <class U>
  void CopyCells(const QuboMatrixBase<K, U> &src) {
    if (src.size1() != size1() || src.size2() != size2()) throw std::invalid_argument("matrix size is not the same");
    for (std::size_t k = 0; k < cells_.size(); ++k) cells_[k] = ToCoef<T>(src.cells_[k]);
  }

  // ---- size -----------------------------------------------------------------
  std::size_t size() const { return n_; }
  std::size_t size1() const { return n_; }
  std::size_t size2() const { return n_; }

  static std::size_t Position(std::size_t n, std::size_t i, std::size_t j) { return i * (2 * n - i + 1) / 2 + (j - i); }
  static std::size_t RowStart(std::size_t n, std::size_t i) { return i * (2 * n - i + 1) / 2; }

  // ---- cells ------------------------------------------------------------------
  // Cell (i, j) for writing: i <= j < size. A cell below the diagonal is
  // refused with "bad index", one outside the matrix with "index out of range"
  // (both std::out_of_range).
  T &operator()(std::size_t i, std::size_t j) {
    if (i > j) throw std::out_of_range("bad index");
    CheckIndex(j);
    return cells_[Position(n_, i, j)];
  }
  // Cell (i, j) for reading: 0 below the diagonal.
  T operator()(std::size_t i, std::size_t j) const {
    CheckIndex(std::max(i, j));
    return i > j ? T(0) : cells_[Position(n_, i, j)];
  }

  // Symmetric access: (i, j) and (j, i) both name the stored cell
  // (min(i, j), max(i, j)).
  T &Cell(std::size_t i, std::size_t j) {
    if (i > j) std::swap(i, j);
    CheckIndex(j);
    return cells_[Position(n_, i, j)];
  }
  T Cell(std::size_t i, std::size_t j) const {
    if (i > j) std::swap(i, j);
    CheckIndex(j);
    return cells_[Position(n_, i, j)];
  }

  // Unchecked access for loops that stay inside the triangle (i <= j < size).
  T &at_unchecked(std::size_t i, std::size_t j) { return cells_[Position(n_, i, j)]; }
  const T &at_unchecked(std::size_t i, std::size_t j) const { return cells_[Position(n_, i, j)]; }

  // The n - i stored cells (i, i) .. (i, n - 1) of row i.
  std::span<T> Row(std::size_t i) {
    CheckIndex(i);
    return {cells_.data() + RowStart(n_, i), n_ - i};
  }
  std::span<const T> Row(std::size_t i) const {
    CheckIndex(i);
    return {cells_.data() + RowStart(n_, i), n_ - i};
  }

  // The packed cells in storage order.
  const std::vector<T> &data() const { return cells_; }
  std::vector<T> &data() { return cells_; }

  // ---- resizing -----------------------------------------------------------
  // Resizes to n x n keeping every cell (i, j) with j < min(old, n); the cells
  // that growing adds are 0. On a failed allocation the matrix is unchanged.
  void resize(std::size_t n) {
    if (n == n_) return;
    std::vector<T> fresh(TriangleCells(n, sizeof(T)), T(0));
    const std::size_t keep = std::min(n, n_);
    for (std::size_t i = 0; i < keep; ++i)
      std::copy_n(cells_.data() + RowStart(n_, i), keep - i, fresh.data() + RowStart(n, i));
    cells_.swap(fresh);
    n_ = n;
  }

  // ---- construction from numbers --------------------------------------------
  // A size-n matrix from a flat run of `length` numbers, get(k) giving number
  // k as a T. With length n*n the run is the full table in row-major order
  // (entries below the diagonal are never read); with length n(n+1)/2 it is
  // the triangle in storage order. Any other length is refused with
  // "matrix size is not the same". The cells are allocated first.
  template <class Get>
  static QuboMatrixBase FromFlat(std::size_t n, std::size_t length, Get &&get) {
    QuboMatrixBase m;
    const std::size_t cells = TriangleCells(n, sizeof(T));
    m.cells_.reserve(cells);
    std::size_t full;
    if (!__builtin_mul_overflow(n, n, &full) && length == full) {
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i; j < n; ++j) m.cells_.push_back(get(i * n + j));
    } else if (length == cells) {
      for (std::size_t k = 0; k < cells; ++k) m.cells_.push_back(get(k));
    } else {
      throw std::invalid_argument("matrix size is not the same");
    }
    m.n_ = n;
    return m;
  }

  // A matrix from `rows` rows of numbers: row_size(i) is the length of row i
  // and get(i, k) entry k of row i as a T. Square rows (every row `rows`
  // long) give cell (i, j) = get(i, j) for j >= i, never reading the entries
  // before the diagonal; otherwise triangle rows (row i holding rows - i
  // entries) give cell (i, i + k) = get(i, k). Other row lengths are refused
  // with "matrix size is not the same" at the first row that fits neither.
  template <class RowSize, class Get>
  static QuboMatrixBase FromRows(std::size_t rows, RowSize &&row_size, Get &&get) {
    QuboMatrixBase m;
    m.cells_.reserve(TriangleCells(rows, sizeof(T)));
    bool square = true;
    for (std::size_t i = 0; i < rows && square; ++i) square = static_cast<std::size_t>(row_size(i)) == rows;
    if (!square) {
      for (std::size_t i = 0; i < rows; ++i)
        if (static_cast<std::size_t>(row_size(i)) != rows - i) throw std::invalid_argument("matrix size is not the same");
    }
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = i; j < rows; ++j) m.cells_.push_back(get(i, square ? j : j - i));
    m.n_ = rows;
    return m;
  }

  // ---- comparison -------------------------------------------------------------
  // Equality with a dense table of `rows` rows: row_size(i) is the length of
  // row i and entry(i, j) its entry j (any arithmetic type). Equal when the
  // table is size x size, every entry on or above the diagonal is within
  // 1e-10 of its cell and every entry below it within 1e-10 of 0 (for float
  // entries tested in single precision). A size-0 matrix equals any table of
  // 0 rows. Rows and entries are read in order and the first failing one
  // decides; a NaN difference never makes the two unequal.
  template <class RowSize, class Entry>
  bool EqualsTable(std::size_t rows, RowSize &&row_size, Entry &&entry) const {
    if (rows != n_) return false;
    for (std::size_t i = 0; i < n_; ++i) {
      if (static_cast<std::size_t>(row_size(i)) != n_) return false;
      for (std::size_t j = 0; j < i; ++j)
        if (BelowDiagonalExceeds(entry(i, j))) return false;
      const T *row = cells_.data() + RowStart(n_, i);
      for (std::size_t j = i; j < n_; ++j) {
        const double d = static_cast<double>(entry(i, j)) - static_cast<double>(row[j - i]);
        if (std::abs(d) > kMatrixTolerance) return false;
      }
    }
    return true;
  }

  // ---- conversions ---------------------------------------------------------------
  // The polynomial of the cells, row by row (diagonal first): real cells
  // within 1e-10 of 0 and integer cells equal to 0 give no term. No constant.
  Poly<K, T> ToPoly() const {
    Poly<K, T> p;
    std::size_t nonzero = 0;
    for (const T &c : cells_) nonzero += Traits::IsZero(c) ? 0 : 1;
    p.Reserve(nonzero);
    for (std::size_t i = 0; i < n_; ++i) {
      const T *row = cells_.data() + RowStart(n_, i);
      for (std::size_t j = i; j < n_; ++j) {
        if (Traits::IsZero(row[j - i])) continue;
        p.AddTerm(j == i ? K::Single(static_cast<Index>(i)) : K::FromSorted(IndexList{static_cast<Index>(i), static_cast<Index>(j)}),
                  row[j - i]);
      }
    }
    return p;
  }

  // The Ising matrix and constant with the same energies. From a QUBO matrix:
  // x = (1 + s)/2 when ascending, x = (1 - s)/2 otherwise; each diagonal cell
  // gives half of itself to J_ii (negated when descending) and to the
  // constant, each coupling a quarter to J_ij, to J_ii and J_jj (negated when
  // descending) and to the constant. Integer cells must give integer Ising
  // coefficients: the first cell (in row order) whose coefficient is not an
  // integer is named in a std::invalid_argument, since truncating the shares
  // would change the energies. An Ising matrix gives a copy and 0.
  std::pair<IsingMatrix<T>, T> ToIsingMatrix(bool ascending = true) const {
    if constexpr (std::is_same_v<K, Ising>) {
      return {*this, T(0)};
    } else if constexpr (std::is_same_v<T, int>) {
      return ExactIntegerIsing(ascending);
    } else {
      IsingMatrix<T> J(n_);
      T constant = T(0);
      // Row by row; column[j] collects the shares that the couplings (k, j),
      // k < j, give to J_jj, complete by the time row j is reached.
      std::vector<T> column(n_, T(0));
      for (std::size_t i = 0; i < n_; ++i) {
        const T *q = cells_.data() + RowStart(n_, i);
        T *out = J.cells_.data() + RowStart(n_, i);
        T linear = Share(q[0], 2);
        constant = Traits::Add(constant, linear);
        for (std::size_t k = 1; k < n_ - i; ++k) {
          const T g = Share(q[k], 4);
          out[k] = g;
          linear = Traits::Add(linear, g);
          column[i + k] = Traits::Add(column[i + k], g);
          constant = Traits::Add(constant, g);
        }
        linear = Traits::Add(linear, column[i]);
        out[0] = ascending ? linear : Traits::Neg(linear);
      }
      return {std::move(J), constant};
    }
  }

  // The QUBO matrix and constant with the same energies. From an Ising
  // matrix: s = 2x - 1 when ascending, s = 1 - 2x otherwise, so the field h_i
  // gives +-2 h_i to Q_ii and -+h_i to the constant, and each coupling J_ij
  // gives 4 J_ij to Q_ij, -2 J_ij to Q_ii and Q_jj and J_ij to the constant.
  // A QUBO matrix gives a copy and 0. Integer cells compute every cell in 64
  // bits (a diagonal cell sums at most n couplings) and the constant in 128
  // (64 per row), each narrowed once: a cell or constant outside the 32-bit
  // range is refused by name. With R = WideCoef<T> the constant is kept in
  // 64 bits (for a caller that does not carry it as a 32-bit integer) and
  // only the cells are narrowed.
  template <class R = T>
    requires(std::is_same_v<R, T> || std::is_same_v<R, WideCoef<T>>)
  std::pair<QuboMatrix<T>, R> ToBinaryMatrix(bool ascending = true) const {
    if constexpr (std::is_same_v<K, Binary>) {
      return {*this, R(0)};
    } else {
      using Sum = std::conditional_t<Traits::kIsInteger, __int128, T>;
      QuboMatrix<T> Q(n_);
      Sum constant = Sum(0);
      // Row by row; column[j] collects the couplings (k, j), k < j.
      std::vector<Wide> column(n_, Wide(0));
      for (std::size_t i = 0; i < n_; ++i) {
        const T *J = cells_.data() + RowStart(n_, i);
        T *out = Q.cells_.data() + RowStart(n_, i);
        const Wide h = J[0];
        Wide couplings = column[i];
        // The row's couplings for the constant: integers sum them apart (at
        // most n values: 64 bits) and add the row's sum to the constant;
        // reals add them to the constant one by one.
        Wide row = Traits::kIsInteger ? Wide(0) : Wide(constant);
        for (std::size_t k = 1; k < n_ - i; ++k) {
          const Wide g = J[k];
          out[k] = NarrowCell<T>(Wide(4) * g, i, i + k);
          couplings += g;
          column[i + k] += g;
          row += g;
        }
        if constexpr (Traits::kIsInteger) {
          constant += row;
        } else {
          constant = row;
        }
        const Wide h2 = Wide(2) * h;
        out[0] = NarrowCell<T>((ascending ? h2 : -h2) - Wide(2) * couplings, i, i);
        constant = ascending ? constant - h : constant + h;
      }
      return {std::move(Q), NarrowConstant<R>(constant)};
    }
  }

  // The integer Ising matrix of an integer QUBO matrix, computed in quarters
  // (4 J_ij = Q_ij, 4 J_ii = 2 Q_ii + the couplings of i, 4 c = 2 trace + the
  // couplings); refused unless every quarter sum divides by 4. A diagonal
  // quarter sums at most n + 1 cells (64 bits), the constant's sums every
  // cell (64 bits per row, 128 in all); each coefficient is narrowed once,
  // and one outside the 32-bit range is refused by name.
  // A member template, so that the explicit instantiations of the real
  // kinds never form it (clang 14 instantiates constrained members there).
  template <class U = T>
    requires(std::is_same_v<U, int> && std::is_same_v<K, Binary>)
  std::pair<IsingMatrix<int>, int> ExactIntegerIsing(bool ascending) const {
    std::vector<int64_t> diagonal(n_, 0);
    __int128 constant = 0;
    for (std::size_t i = 0; i < n_; ++i) {
      const T *q = cells_.data() + RowStart(n_, i);
      int64_t row = 2 * int64_t(q[0]);
      diagonal[i] += row;
      for (std::size_t k = 1; k < n_ - i; ++k) {
        diagonal[i] += q[k];
        diagonal[i + k] += q[k];
        row += q[k];
      }
      constant += row;
    }
    const auto refuse = [](std::size_t i, std::size_t j, int64_t quarters) {
      throw std::invalid_argument(WrittenText([&](std::ostream &os) {
        os << "the Ising coefficient of cell (" << i << ", " << j << ") is " << static_cast<double>(quarters) / 4
           << ", not an integer";
      }));
    };
    IsingMatrix<int> J(n_);
    for (std::size_t i = 0; i < n_; ++i) {
      const T *q = cells_.data() + RowStart(n_, i);
      int *out = J.cells_.data() + RowStart(n_, i);
      const int64_t quarters = ascending ? diagonal[i] : -diagonal[i];
      if (quarters % 4 != 0) refuse(i, i, quarters);
      out[0] = NarrowCell<T>(quarters / 4, i, i);
      for (std::size_t k = 1; k < n_ - i; ++k) {
        if (q[k] % 4 != 0) refuse(i, i + k, q[k]);
        out[k] = q[k] / 4;
      }
    }
    // Every diagonal quarter and coupling divides by 4, so the constant's does.
    return {std::move(J), NarrowConstant<T>(constant / 4)};
  }

  // ---- energy -------------------------------------------------------------------
  // The energy at the given values (converted to T first: reals truncate
  // toward zero for integer cells, and a value outside the 32-bit range is
  // refused). With m = min(size, number of values), the sum of Q_ij x_i x_j
  // over i <= j < m; Ising matrices add (s_i - 1) J_ii, so that for spins the
  // diagonal counts once, linearly. Integer energies are exact, computed in
  // 128 bits and returned as a 64-bit integer (Wide); one outside the 64-bit
  // range raises IntegerOverflow ("the energy ... is outside the 64-bit
  // range [...]"). A real energy is the exact sum of its terms rounded once
  // (RealEnergy): an energy that is a double is that double, and only one
  // beyond the range of doubles is an infinity.
  template <class It>
  Wide Evaluate(It first, It last) const {
    return EnergyPlus(first, last, Wide(0));
  }
  template <class Range>
  Wide Evaluate(const Range &values) const {
    return Evaluate(std::begin(values), std::end(values));
  }
  // The energy plus `constant` (the constant that goes with the matrix): for
  // integer cells the exact energy plus the constant, checked in 64 bits; for
  // real ones the constant is one more term of the exact sum.
  template <class Range>
  Wide Energy(const Range &values, Wide constant) const {
    if constexpr (Traits::kIsInteger)
      return CoefTraits<Wide>::Add(Evaluate(values), constant);
    else
      return EnergyPlus(std::begin(values), std::end(values), constant);
  }

  // ---- in-place arithmetic -----------------------------------------------------------
  // Only where the result keeps the cell type (an int matrix takes no real
  // operand in place). Sums and differences grow this matrix to the larger
  // size, as the plain operators do. An integer result outside the 32-bit
  // range is refused naming its cell, and the matrix is then unchanged.
  template <class U>
    requires std::is_same_v<CommonCoef<T, U>, T>
  QuboMatrixBase &operator+=(const QuboMatrixBase<K, U> &b) {
    *this = Combine(*this, b, std::plus<>());
    return *this;
  }
  template <class U>
    requires std::is_same_v<CommonCoef<T, U>, T>
  QuboMatrixBase &operator-=(const QuboMatrixBase<K, U> &b) {
    *this = Combine(*this, b, std::minus<>());
    return *this;
  }

 private:
  // Evaluate's body; `constant` joins a real sum (integer ones pass 0).
  template <class It>
  Wide EnergyPlus(It first, It last, Wide constant) const {
    std::vector<T> x;
    if constexpr (std::is_base_of_v<std::random_access_iterator_tag, typename std::iterator_traits<It>::iterator_category>)
      x.reserve(static_cast<std::size_t>(last - first));
    for (; first != last; ++first) x.push_back(ToCoef<T>(*first));
    const std::size_t m = std::min(n_, x.size());
    if constexpr (Traits::kIsInteger) {
      // A row sum of m products |Q_ij x_j| <= 2^31 max |x| fits 64 bits while
      // m max |x| < 2^32, as for 0/1 and spin values; larger values sum their
      // rows in 128 bits.
      uint64_t most = 0;
      for (std::size_t i = 0; i < m; ++i) most = std::max(most, static_cast<uint64_t>(std::abs(int64_t(x[i]))));
      if (most * m >= (uint64_t(1) << 32)) return EnergyOfLargeValues(x, m);
      __int128 total = QuadraticForm<int64_t, __int128>(x, m);
      if constexpr (std::is_same_v<K, Ising>) {
        for (std::size_t i = 0; i < m; ++i) total += __int128(int64_t(x[i]) - 1) * cells_[RowStart(n_, i)];
      }
      return CoefTraits<Wide>::Narrow(total, "the energy");
    } else {
      return RealEnergy(x, m, constant);
    }
  }

  // The real energy: the exact sum of the constant, the terms Q_ij x_i x_j
  // and on spins (x_i - 1) J_ii, rounded once (SumRoundedOnce). Whole values
  // of at most 2^31 in magnitude (bits and spins among them) give whole
  // factors x_i x_j, which the sum takes exactly with the cell; other values
  // give each product of three doubles exactly (AddTripleProduct: as four
  // doubles while their parts stay in the range of doubles, else in
  // integers of any size), so that no product or partial sum overflows or
  // underflows on the way.
  template <class U = T>
    requires(!CoefTraits<U>::kIsInteger)
  Wide RealEnergy(const std::vector<T> &x, std::size_t m, Wide constant) const {
    constexpr double kWhole = 2147483648.0;  // 2^31
    std::vector<int64_t> whole(m);
    bool all_whole = true, unit = true;
    for (std::size_t i = 0; i < m && all_whole; ++i) {
      all_whole = std::trunc(x[i]) == x[i] && std::fabs(x[i]) <= kWhole;
      unit = unit && std::fabs(x[i]) <= 1;
      if (all_whole) whole[i] = static_cast<int64_t>(x[i]);
    }
    // Values of bits and spins (0 and +-1 alone) give products that are
    // the cells themselves or their negatives, which the quick pass adds
    // four at a time.
    unit = unit && all_whole;
    const auto terms = [&](auto &sum) {
      sum.Add(static_cast<double>(constant));
      for (std::size_t i = 0; i < m; ++i) {
        const T *row = cells_.data() + RowStart(n_, i);
        if (all_whole) {
          // The diagonal cell's factor: x_i^2, and x_i^2 + x_i - 1 on spins.
          const int64_t xi = whole[i];
          sum.AddProduct(row[0], std::is_same_v<K, Ising> ? xi * xi + xi - 1 : xi * xi);
          if (xi == 0) continue;
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(sum)>, QuickSum>) {
            if (unit) {
              sum.AddUnitProducts(row + 1, x.data() + i + 1, m - i - 1, static_cast<double>(xi));
              continue;
            }
          }
          for (std::size_t j = i + 1; j < m; ++j) sum.AddProduct(row[j - i], xi * whole[j]);
        } else {
          for (std::size_t j = i; j < m; ++j) sum.AddTripleProduct(row[j - i], x[i], x[j]);
          if constexpr (std::is_same_v<K, Ising>) {
            sum.AddTripleProduct(row[0], x[i], 1.0);
            sum.Add(-row[0]);
          }
        }
      }
    };
    return static_cast<Wide>(SumRoundedOnce(
        [&](auto &out) {
          auto sum = out;  // a local copy, which the loop keeps in registers
          terms(sum);
          out = sum;
        },
        [&] {
          BigRealSum big;
          terms(big);
          return big.Value();
        }));
  }

 public:
  // Integer cells are multiplied where they lie, a block of cells at a
  // time: the block is tested against the range of cells whose product
  // fits (one comparison a cell, while the block is in the first-level
  // cache), then multiplied. When a product does not fit, the cells before
  // it (each an exact multiple of the factor) are divided back before the
  // refusal.
  template <class S>
    requires(std::is_same_v<S, T> || std::is_same_v<S, int>)
  QuboMatrixBase &operator*=(S s) {
    const T f = ToCoef<T>(s);
    if constexpr (Traits::kIsInteger) {
      constexpr std::size_t kBlock = 256;
      const auto [lo, hi] = FactorRange(f);
      const uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo);
      T *c = cells_.data();
      const std::size_t size = cells_.size();
      std::size_t k = 0;
      for (; k + kBlock <= size; k += kBlock) {
        uint32_t outside = 0;  // an integer, not a bool, so that the test vectorises
        for (std::size_t u = 0; u < kBlock; ++u)
          outside |= static_cast<uint32_t>(c[k + u]) - static_cast<uint32_t>(lo) > span;
        if (outside) [[unlikely]]
          break;
        for (std::size_t u = 0; u < kBlock; ++u) c[k + u] *= f;
      }
      // The last cells, or the block that holds a product that does not fit.
      for (; k < size; ++k) {
        if (static_cast<uint32_t>(c[k]) - static_cast<uint32_t>(lo) > span) [[unlikely]] {
          const Wide v = Traits::WideMul(c[k], f);
          for (std::size_t u = 0; u < k; ++u) c[u] /= f;
          ThrowCellOverflowAt(v, n_, k);
        }
        c[k] *= f;
      }
    } else {
      for (T &c : cells_) c *= f;
    }
    return *this;
  }
  // Integer cells: truncating division; a divisor of 0 is refused with
  // DivisionByZero, and a quotient that does not fit (INT_MIN / -1) with
  // IntegerOverflow naming its cell, before any cell changes.
  template <class S>
    requires(std::is_same_v<S, T> || std::is_same_v<S, int>)
  QuboMatrixBase &operator/=(S s) {
    if constexpr (std::is_same_v<T, int>) {
      CheckDivisor(s);
      *this = Scaled(*this, s, Traits::WideDiv);
    } else {
      const T d = ToCoef<T>(s);
      for (T &c : cells_) c /= d;
    }
    return *this;
  }

  // ---- out-of-place helpers (used by the free operators) ------------------------------
  // R(i, j) = op(A(i, j), B(i, j)) over the larger of the two sizes, a
  // cell outside either operand counting as 0 there (so no cell of either
  // operand is lost). op works on the cells as Wide values, so an integer
  // result is exact before it is narrowed (or refused naming its cell).
  template <class A, class B, class Op>
  static QuboMatrixBase Combine(const QuboMatrixBase<K, A> &a, const QuboMatrixBase<K, B> &b, Op op) {
    const std::size_t na = a.size(), nb = b.size(), n = std::max(na, nb);
    QuboMatrixBase r;
    r.cells_.reserve(TriangleCells(n, sizeof(T)));
    for (std::size_t i = 0; i < n; ++i) {
      const A *ra = i < na ? a.cells_.data() + RowStart(na, i) : nullptr;
      const B *rb = i < nb ? b.cells_.data() + RowStart(nb, i) : nullptr;
      for (std::size_t j = i; j < n; ++j) {
        const Wide x = j < na ? Wide(ToCoef<T>(ra[j - i])) : Wide(0);
        const Wide y = j < nb ? Wide(ToCoef<T>(rb[j - i])) : Wide(0);
        r.cells_.push_back(NarrowCell<T>(op(x, y), i, j));
      }
    }
    r.n_ = n;
    return r;
  }
  // An integer divisor of 0 is refused whatever the size of the matrix.
  template <class S>
  static void CheckDivisor(S s) {
    if constexpr (std::is_same_v<T, int>) {
      if (s == 0) throw DivisionByZero("integer division by zero");
    }
  }
  // R(i, j) = op(A(i, j), s), where op gives a T or (products) the exact
  // Wide value, narrowed or refused naming its cell.
  template <class A, class S, class Op>
  static QuboMatrixBase Scaled(const QuboMatrixBase<K, A> &a, S s, Op op) {
    const T f = ToCoef<T>(s);
    QuboMatrixBase r;
    r.cells_.reserve(a.cells_.size());
    for (std::size_t i = 0; i < a.n_; ++i) {
      const A *row = a.cells_.data() + RowStart(a.n_, i);
      for (std::size_t j = i; j < a.n_; ++j) r.cells_.push_back(NarrowCell<T>(op(ToCoef<T>(row[j - i]), f), i, j));
    }
    r.n_ = a.n_;
    return r;
  }

 private:
  // The sum of x_i (the sum of Q_ij x_j over i <= j < m) over i < m: the
  // row sums in R, their products with x_i summed in S.
  template <class R, class S>
  S QuadraticForm(const std::vector<T> &x, std::size_t m) const {
    S total = S(0);
    for (std::size_t i = 0; i < m; ++i) {
      const T *row = cells_.data() + RowStart(n_, i);
      R sum = R(0);
      for (std::size_t j = i; j < m; ++j) {
        if constexpr (std::is_floating_point_v<R>)
          sum += static_cast<R>(row[j - i]) * static_cast<R>(x[j]);
        else
          sum += static_cast<R>(Traits::WideMul(row[j - i], x[j]));
      }
      total += static_cast<S>(x[i]) * static_cast<S>(sum);
    }
    return total;
  }

  // The integer energy at values too large for 64-bit row sums: the rows in
  // 128 bits (each of at most 2^64 products below 2^62 in magnitude), their
  // products with x_i and the total checked, and when one of those leaves
  // 128 bits every term again in integers of any size. (A member template,
  // so that the real kinds' explicit instantiations never form it.)
  template <class U = T>
    requires CoefTraits<U>::kIsInteger
  Wide EnergyOfLargeValues(const std::vector<T> &x, std::size_t m) const {
    __int128 total = 0;
    bool over = false;
    for (std::size_t i = 0; i < m && !over; ++i) {
      const T *row = cells_.data() + RowStart(n_, i);
      __int128 sum = 0;
      for (std::size_t j = i; j < m; ++j) sum += Traits::WideMul(row[j - i], x[j]);
      __int128 term;
      over = __builtin_mul_overflow(sum, static_cast<__int128>(x[i]), &term) || __builtin_add_overflow(total, term, &total);
      if constexpr (std::is_same_v<K, Ising>)
        over = over || __builtin_add_overflow(total, __int128(int64_t(x[i]) - 1) * row[0], &total);
    }
    if (!over) return CoefTraits<Wide>::Narrow(total, "the energy");
    BigInteger exact;
    for (std::size_t i = 0; i < m; ++i) {
      const T *row = cells_.data() + RowStart(n_, i);
      for (std::size_t j = i; j < m; ++j) {
        const int64_t pair[2] = {x[i], x[j]};
        exact.AddProduct(row[j - i], pair, 2);
      }
      if constexpr (std::is_same_v<K, Ising>) {
        const int64_t shifted = int64_t(x[i]) - 1;
        exact.AddProduct(row[0], &shifted, 1);
      }
    }
    return NarrowBig<Wide>(exact, "the energy");
  }

  void CheckIndex(std::size_t j) const {
    if (j >= n_) throw std::out_of_range("index out of range");
  }

  template <class E>
  static bool BelowDiagonalExceeds(E x) {
    if constexpr (std::is_same_v<E, float>) {
      return std::abs(x) > static_cast<float>(kMatrixTolerance);
    } else {
      return std::abs(static_cast<double>(x)) > kMatrixTolerance;
    }
  }

  // x / divisor: exact for reals, truncated toward zero for integers.
  static T Share(T x, int divisor) {
    if constexpr (std::is_same_v<T, int>) {
      return x / divisor;
    } else {
      return x * (1.0 / divisor);
    }
  }

  std::size_t n_ = 0;
  std::vector<T> cells_;
};

// ---- arithmetic ------------------------------------------------------------
// Both matrices of one kind; the result's cell type is the common one of the
// operands (double wins) and its size the larger of the two. Integer sums,
// differences and products are exact, or refused naming the first cell (in
// row order) whose value does not fit 32 bits.
template <class K, class A, class B>
QuboMatrixBase<K, CommonCoef<A, B>> operator+(const QuboMatrixBase<K, A> &a, const QuboMatrixBase<K, B> &b) {
  using R = QuboMatrixBase<K, CommonCoef<A, B>>;
  return R::Combine(a, b, std::plus<>());
}
template <class K, class A, class B>
QuboMatrixBase<K, CommonCoef<A, B>> operator-(const QuboMatrixBase<K, A> &a, const QuboMatrixBase<K, B> &b) {
  using R = QuboMatrixBase<K, CommonCoef<A, B>>;
  return R::Combine(a, b, std::minus<>());
}

template <class S>
concept MatrixScalar = std::is_same_v<S, double> || std::is_same_v<S, int>;

template <class K, class A, MatrixScalar S>
QuboMatrixBase<K, CommonCoef<A, S>> operator*(const QuboMatrixBase<K, A> &a, S s) {
  using R = QuboMatrixBase<K, CommonCoef<A, S>>;
  return R::Scaled(a, s, R::Traits::WideMul);
}
template <class K, class A, MatrixScalar S>
QuboMatrixBase<K, CommonCoef<A, S>> operator*(S s, const QuboMatrixBase<K, A> &a) {
  return a * s;
}
// A real divisor divides in double (IEEE: a zero gives infinities or NaN); an
// integer matrix divided by an integer truncates toward zero, refuses 0, and
// names the cell of a quotient that does not fit (INT_MIN / -1).
template <class K, class A, MatrixScalar S>
QuboMatrixBase<K, CommonCoef<A, S>> operator/(const QuboMatrixBase<K, A> &a, S s) {
  using R = QuboMatrixBase<K, CommonCoef<A, S>>;
  R::CheckDivisor(s);
  return R::Scaled(a, s, R::Traits::WideDiv);
}

// Equal when the sizes are equal and every pair of cells differs by less than
// 1e-10 (compared in double; a NaN difference never makes them unequal).
template <class K, class A, class B>
bool operator==(const QuboMatrixBase<K, A> &a, const QuboMatrixBase<K, B> &b) {
  if (a.size() != b.size()) return false;
  const auto &ca = a.data();
  const auto &cb = b.data();
  for (std::size_t k = 0; k < ca.size(); ++k)
    if (std::abs(static_cast<double>(ca[k]) - static_cast<double>(cb[k])) >= kMatrixTolerance) return false;
  return true;
}

// The matrix text: "[]" for size 0, else the rows as "[a, b, ...]" (0 below
// the diagonal), the first prefixed by "[", the others by " [", separated by
// ",\n", closed by "]". Reals use the stream's current number format.
template <class K, class T>
std::ostream &operator<<(std::ostream &os, const QuboMatrixBase<K, T> &m) {
  const std::size_t n = m.size();
  if (n == 0) return os << "[]";
  os << '[';
  for (std::size_t i = 0; i < n; ++i) {
    os << (i == 0 ? "[" : " [");
    for (std::size_t j = 0; j < n; ++j) {
      if (j > 0) os << ", ";
      if (j < i) {
        os << 0;
      } else {
        os << m.at_unchecked(i, j);
      }
    }
    os << (i + 1 < n ? "],\n" : "]");
  }
  return os << ']';
}

extern template class QuboMatrixBase<Binary, double>;
extern template class QuboMatrixBase<Binary, int>;
extern template class QuboMatrixBase<Ising, double>;
extern template class QuboMatrixBase<Ising, int>;

// The energy of a matrix with its constant at the given values, exact: in
// 64 bits for integer matrices (whose constant may take 64 bits too); for
// real ones one sum with the constant, without overflow on the way
// (QuboMatrixBase::Energy).
template <class K, class C>
WideCoef<C> MatrixEnergy(const QuboMatrixBase<K, C> &matrix, const std::vector<int> &values,
                         std::type_identity_t<WideCoef<C>> constant) {
  return matrix.Energy(values, constant);
}

}  // namespace tessel

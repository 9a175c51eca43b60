// The HDF5 request bodies of the SQBM+ server.
//
// A body is the bytes of an HDF5 file, built wholly in memory (HDF5's core
// driver without a backing store) and taken out as a file image, so no file
// ever exists on disk. Two kinds:
//   QUBO file   "/qubo": the upper-triangular QUBO matrix (solver "qubo");
//   QPLIB file  "/qubo" (every cell doubled), "/linear", "/constraints/coeff",
//               "/constraints/lower", "/constraints/upper": a quadratic
//               objective with linear rows lower <= coeff . x <= upper
//               (solver "qplib").
// Every object is a group G holding the dataset G/data (float32) with the
// scalar UTF-8 string attribute "format" ("dense" or "csr"); the compressed-
// row form adds G/indptr and G/indices (uint32). Datasets are contiguous and
// uncompressed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/common/constraint_term.hpp"
#include "core/constraint/exact.hpp"
#include "core/constraint/service_row.hpp"
#include "core/coef.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"

namespace tessel::client::toshiba {

// A rows x cols matrix of floats, row by row.
struct DenseMatrix {
  std::size_t rows = 0, cols = 0;
  std::vector<float> data;

  DenseMatrix() = default;
  DenseMatrix(std::size_t r, std::size_t c) : rows(r), cols(c), data(r * c, 0.0f) {}
  float &at(std::size_t i, std::size_t j) { return data[i * cols + j]; }
};

// A compressed-row matrix of floats: row r's values are data[indptr[r] ..
// indptr[r + 1]), at the columns in `indices`, ascending.
struct CsrMatrix {
  std::size_t rows = 0, cols = 0;
  std::vector<uint32_t> indptr{0};
  std::vector<uint32_t> indices;
  std::vector<float> data;
};

// One stored value of a sparse matrix being built.
struct CsrEntry {
  uint32_t row, column;
  float value;
};

// The compressed-row matrix of `entries` (each cell at most once), in any order.
CsrMatrix BuildCsr(std::size_t rows, std::size_t cols, std::vector<CsrEntry> entries);

// An HDF5 file in memory. Creating it fails with std::runtime_error "Unable
// to create file <name>: ..." only when the library cannot.
class Hdf5File {
 public:
  // `expected_bytes`: a guess of the file's size, the memory step.
  explicit Hdf5File(std::size_t expected_bytes = 0);
  ~Hdf5File();
  Hdf5File(const Hdf5File &) = delete;
  Hdf5File &operator=(const Hdf5File &) = delete;

  int64_t id() const { return id_; }
  // The complete file's bytes.
  std::string Image() const;

 private:
  int64_t id_ = -1;
  std::string name_;
};

// One object at the absolute group path `group` ("/qubo", "/constraints/coeff");
// missing intermediate groups are created. The library's failures throw
// std::runtime_error ("Unable to create the group \"/qubo\": ...", and so on).
void WriteDenseMatrix(Hdf5File &file, const DenseMatrix &matrix, const std::string &group);
void WriteCsrMatrix(Hdf5File &file, const CsrMatrix &matrix, const std::string &group);
void WriteDenseVector(Hdf5File &file, const std::vector<float> &values, const std::string &group);

// The five objects of a QPLIB file, "/qubo" in the form of its argument.
void WriteQplibProblem(Hdf5File &file, const DenseMatrix &qubo, const std::vector<float> &linear,
                       const CsrMatrix &coeff, const std::vector<float> &lower, const std::vector<float> &upper);
void WriteQplibProblem(Hdf5File &file, const CsrMatrix &qubo, const std::vector<float> &linear,
                       const CsrMatrix &coeff, const std::vector<float> &lower, const std::vector<float> &upper);

namespace detail {

// Refuses a value of the model that has no single-precision float in the
// body: std::invalid_argument "the <noun> <value> of <of> does not fit the
// request body's single-precision floats" (", which hold it doubled" when
// `scale` is 2), or kNotFiniteCoefficient for a NaN or infinite value.
[[noreturn, gnu::cold]] void RefuseBodyValue(const char *noun, double value, const std::string &of, float scale);

// `f`, the float the body stores for `value` (times `scale`). A finite real
// beyond about 3.4e38 in magnitude (1.7e38 when doubled) becomes an infinity
// there, another problem than the model's: it is refused (RefuseBodyValue)
// with the label `of()` builds, naming where the value stands.
template <class Label>
float Fitting(float f, double value, const char *noun, const Label &of, float scale = 1.0f) {
  if (!std::isfinite(f)) [[unlikely]]
    RefuseBodyValue(noun, value, of(), scale);
  return f;
}

// The float the body stores for the coefficient c times `scale` (c converted
// first), refused when it does not fit.
template <class C, class Label>
float BodyFloat(C c, float scale, const Label &of) {
  return Fitting(static_cast<float>(c) * scale, static_cast<double>(c), "coefficient", of, scale);
}

// The label of a matrix cell in messages: "cell (0, 1)".
std::string CellLabel(std::size_t i, std::size_t j);

// More than half of the n(n + 1)/2 cells of the triangle carry a term.
inline bool IsDense(std::size_t terms, std::size_t n) {
  const uint64_t cells = static_cast<uint64_t>(n) * (static_cast<uint64_t>(n) + 1) / 2;
  return static_cast<float>(terms) / static_cast<float>(cells) > 0.5f;
}

// The sparse entries of a quadratic polynomial's terms (the constant
// skipped), each value times `scale`; a term of three or more variables
// throws std::invalid_argument `message`.
template <class C>
std::vector<CsrEntry> PolyEntries(const Poly<Binary, C> &poly, float scale, const char *message) {
  std::vector<CsrEntry> entries;
  entries.reserve(poly.size());
  for (const auto &[m, c] : poly) {
    if (m.size() > 2) throw std::invalid_argument(message);
    if (m.size() == 0) continue;
    entries.push_back({m[0], m[m.size() - 1], BodyFloat(c, scale, [&] { return MonomialLabel(m, poly.symbol); })});
  }
  return entries;
}

// The n x n dense array of a quadratic polynomial's terms, each value times
// `scale`.
template <class C>
DenseMatrix PolyDense(const Poly<Binary, C> &poly, std::size_t n, float scale, const char *message) {
  DenseMatrix d(n, n);
  for (const auto &[m, c] : poly) {
    if (m.size() > 2) throw std::invalid_argument(message);
    if (m.size() != 0)
      d.at(m[0], m[m.size() - 1]) = BodyFloat(c, scale, [&] { return MonomialLabel(m, poly.symbol); });
  }
  return d;
}

// The n x n dense array holding the upper triangle of a QUBO matrix (of size
// at most n), each value times `scale`.
template <class T>
DenseMatrix MatrixDense(const QuboMatrix<T> &matrix, std::size_t n, float scale) {
  DenseMatrix d(n, n);
  const std::size_t s = matrix.size();
  for (std::size_t i = 0; i < s; ++i) {
    const auto row = matrix.Row(i);
    float *out = &d.data[i * n + i];
    for (std::size_t k = 0; k < row.size(); ++k)
      out[k] = BodyFloat(row[k], scale, [i, k] { return CellLabel(i, i + k); });
  }
  return d;
}

// A guess of a file's size for the memory step of the core driver.
inline std::size_t ExpectedBytes(std::size_t values) { return std::max<std::size_t>(values * 8 + 65536, 1 << 16); }

inline constexpr const char *kNotQuadraticEquation = "argument poly must be quadratic equation";

}  // namespace detail

// The QUBO file of a binary polynomial: n = 1 + its largest variable index (1
// without variables); the dense form when more than half of the n(n + 1)/2
// cells of the triangle carry a term (the constant counted), the
// compressed-row form otherwise. The constant is not written.
template <class C>
std::string ToHdf5(const Poly<Binary, C> &poly) {
  const std::size_t n = static_cast<std::size_t>(poly.max_index()) + 1;
  if (detail::IsDense(poly.size(), n)) {
    const DenseMatrix dense = detail::PolyDense(poly, n, 1.0f, detail::kNotQuadraticEquation);
    Hdf5File file(detail::ExpectedBytes(dense.data.size()));
    WriteDenseMatrix(file, dense, "/qubo");
    return file.Image();
  }
  const CsrMatrix csr = BuildCsr(n, n, detail::PolyEntries(poly, 1.0f, detail::kNotQuadraticEquation));
  Hdf5File file(detail::ExpectedBytes(csr.data.size() * 2 + n));
  WriteCsrMatrix(file, csr, "/qubo");
  return file.Image();
}

// The QUBO file of a matrix: always the dense form, zeros included.
template <class T>
std::string ToHdf5(const QuboMatrix<T> &matrix) {
  const DenseMatrix dense = detail::MatrixDense(matrix, matrix.size(), 1.0f);
  Hdf5File file(detail::ExpectedBytes(dense.data.size()));
  WriteDenseMatrix(file, dense, "/qubo");
  return file.Image();
}

// ---- linear constraint rows ----------------------------------------------------------

// The rows of a QPLIB file: row k is lower[k] <= coeff[k] . x <= upper[k].
struct ConstraintRows {
  std::vector<float> upper;
  std::vector<float> lower;
  CsrMatrix coeff;
};

// The range lo <= p <= hi a term states in place of a comparison (a clamp
// both of whose sides bind), when its polynomial is cached.
template <class Term>
auto RowRange(const Term &term) {
  using Access = ConstraintTermAccess<Term>;
  auto range = Access::Record(term).range;
  if (Access::Left(term) == nullptr) range.reset();
  return range;
}

// The polynomial a term stands for as a row: the constraint's own polynomial
// (over the model's variables) when it states a comparison or a range, else
// its penalty. The caches are filled first when the penalty is missing.
template <class Term>
const auto &RowPoly(const Term &term) {
  using Access = ConstraintTermAccess<Term>;
  const auto &penalty = Access::Penalty(term);
  if ((Access::Comparison(term) || Access::Record(term).range) && Access::Left(term) != nullptr)
    return *Access::Left(term);
  return penalty;
}

// What else helps where single precision cannot resolve a row.
inline constexpr const char *kRowAdvice = ", or the solver \"qubo\", which folds the constraint into the objective";

// One row per term, over `columns` variables: lower[k] <= coeff[k] . x <=
// upper[k], the coefficients as floats, the bounds those of the rule for
// rows sent to services in single precision (ServiceRowOf,
// core/constraint/service_row.hpp): a comparison states its side (== both,
// <= and < the upper one, >= and > the lower one; the other is infinite), a
// range lo <= p <= hi both sides (those of p >= lo and p <= hi), a term with
// neither is its penalty "== 0", the row's constant taken out
// exactly. On a lattice of a step a bound lies half a step past the last
// value the condition holds (0.1 q0 + 0.2 q1 >= 0.3 has the lower bound
// 0.25, == 0.3 the range [0.25, 0.35]); whole rows that floats hold exactly
// keep the last value itself (q0 + q1 < 2 has the upper bound 1). A row term
// of two or more variables throws std::invalid_argument "Constraint
// conditions with degree 2 or more cannot be accepted"; a coefficient or a
// bound beyond the floats is refused (BodyFloat), and so is a row whose
// values floats cannot tell apart (ServiceRowOf), naming "row k of the
// linear constraints".
template <class Term>
ConstraintRows MakeConstraintRows(const std::vector<const Term *> &terms, std::size_t columns) {
  using Access = ConstraintTermAccess<Term>;
  using Coef = typename Access::Coef;
  ConstraintRows rows;
  rows.lower.reserve(terms.size());
  rows.upper.reserve(terms.size());
  std::vector<CsrEntry> entries;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const Term &term = *terms[k];
    const auto &row = RowPoly(term);
    const auto row_label = [k] { return "row " + std::to_string(k) + " of the linear constraints"; };
    const auto term_label = [&row](const auto &m) { return MonomialLabel(m, row.symbol); };
    for (const auto &[m, c] : row) {
      if (m.size() >= 2) throw std::invalid_argument("Constraint conditions with degree 2 or more cannot be accepted");
      if (m.size() == 1)
        entries.push_back({static_cast<uint32_t>(k), m[0],
                           detail::BodyFloat(c, 1.0f, [&] { return term_label(m) + " in " + row_label(); })});
    }
    using K = Condition<double>;
    const auto comparison = Access::Comparison(term);
    const auto range = RowRange(term);
    const bool stated = comparison && Access::Left(term) != nullptr;
    const int kind = stated ? static_cast<int>(comparison->first) : Condition<double>::EQ;
    const auto name = [&] { return row_label() + " (the constraint \"" + ShortText(Access::Text(term)) + "\")"; };
    // A bound the floats cannot hold is refused; the sides the row does not
    // state are infinities on purpose.
    const auto fits = [&](double bound, bool open, Coef value) {
      if (!open && !std::isfinite(bound))
        detail::RefuseBodyValue("bound", static_cast<double>(value) - static_cast<double>(row.constant()), row_label(),
                                1.0f);
      return static_cast<float>(bound);
    };
    if (range && !stated) {
      const ServiceRow low = ServiceRowOf(row, K::GE, range->first, RowFormat::kFloat, name, kRowAdvice);
      const ServiceRow high = ServiceRowOf(row, K::LE, range->second, RowFormat::kFloat, name, kRowAdvice);
      rows.lower.push_back(fits(low.lower, false, range->first));
      rows.upper.push_back(fits(high.upper, false, range->second));
      continue;
    }
    const Coef value = stated ? comparison->second : Coef(0);
    const ServiceRow bounds = ServiceRowOf(row, kind, value, RowFormat::kFloat, name, kRowAdvice);
    rows.lower.push_back(fits(bounds.lower, kind == K::LE || kind == K::LT, value));
    rows.upper.push_back(fits(bounds.upper, kind == K::GE || kind == K::GT, value));
  }
  rows.coeff = BuildCsr(terms.size(), columns, std::move(entries));
  return rows;
}

// 1 + the largest variable index of the terms' row polynomials (0 for none).
template <class Term>
std::size_t RowVariableCount(const std::vector<const Term *> &terms) {
  std::size_t n = 0;
  for (const Term *t : terms) n = std::max(n, VariableCount(RowPoly(*t)));
  return n;
}

// ---- the QPLIB file ---------------------------------------------------------------------

// The QPLIB file of a matrix objective (every cell doubled) and linear rows,
// over max(the matrix's size, the rows' variables) variables; with the
// number of variables.
template <class T, class Term>
std::pair<std::string, std::size_t> MakeQplibRequest(const QuboMatrix<T> &objective,
                                                     const std::vector<const Term *> &terms) {
  const std::size_t n = std::max(objective.size(), RowVariableCount(terms));
  const ConstraintRows rows = MakeConstraintRows(terms, n);
  const DenseMatrix qubo = detail::MatrixDense(objective, n, 2.0f);
  Hdf5File file(detail::ExpectedBytes(qubo.data.size() + rows.coeff.data.size() * 2));
  WriteQplibProblem(file, qubo, std::vector<float>(n, 0.0f), rows.coeff, rows.lower, rows.upper);
  return {file.Image(), n};
}

// The QPLIB file of a polynomial objective (every coefficient doubled) and
// linear rows, over 1 + the largest variable index of both; the dense form
// of "/qubo" when more than half of the triangle's cells carry a term of the
// objective, else the compressed-row form. An objective without any term gets
// one more variable, with the single value 0.002 on its diagonal, so that the
// matrix is not empty. With the number of variables, that one not counted.
template <class C, class Term>
std::pair<std::string, std::size_t> MakeQplibRequest(const Poly<Binary, C> &objective,
                                                     const std::vector<const Term *> &terms) {
  const std::size_t n =
      std::max<std::size_t>({VariableCount(objective), RowVariableCount(terms), std::size_t{1}});
  if (objective.empty()) {
    const ConstraintRows rows = MakeConstraintRows(terms, n + 1);
    const CsrMatrix qubo = BuildCsr(n + 1, n + 1, {{static_cast<uint32_t>(n), static_cast<uint32_t>(n), 0.002f}});
    Hdf5File file(detail::ExpectedBytes(rows.coeff.data.size() * 2 + n));
    WriteQplibProblem(file, qubo, std::vector<float>(n + 1, 0.0f), rows.coeff, rows.lower, rows.upper);
    return {file.Image(), n};
  }
  const ConstraintRows rows = MakeConstraintRows(terms, n);
  const std::vector<float> linear(n, 0.0f);
  if (detail::IsDense(objective.size(), n)) {
    const DenseMatrix qubo = detail::PolyDense(objective, n, 2.0f, detail::kNotQuadraticEquation);
    Hdf5File file(detail::ExpectedBytes(qubo.data.size() + rows.coeff.data.size() * 2));
    WriteQplibProblem(file, qubo, linear, rows.coeff, rows.lower, rows.upper);
    return {file.Image(), n};
  }
  const CsrMatrix qubo = BuildCsr(n, n, detail::PolyEntries(objective, 2.0f, "argument poly must be quadratic"));
  Hdf5File file(detail::ExpectedBytes(qubo.data.size() * 2 + rows.coeff.data.size() * 2 + n));
  WriteQplibProblem(file, qubo, linear, rows.coeff, rows.lower, rows.upper);
  return {file.Image(), n};
}

}  // namespace tessel::client::toshiba

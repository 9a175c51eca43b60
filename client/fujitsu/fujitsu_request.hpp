// The request bodies of the Digital Annealer clients: polynomial terms
// ({"coefficient":c,"polynomials":[i,j]}) and QUBO matrix rows, written
// straight into the request text (long lists in parallel chunks; the text
// never depends on the number of processors).
#pragma once

#include <cmath>
#include <cstddef>
#include <ranges>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "client/common/finite.hpp"
#include "client/common/json_writer.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"

namespace tessel::client::fujitsu {

// A real number of a request's problem: RapidJSON's shortest round-trip
// digits, zero of either sign as 0.0. NaN and infinities have no JSON form:
// they are refused with the text every client gives
// (std::invalid_argument kNotFiniteCoefficient, client/common/finite.hpp).
void AppendReal(std::string &out, double value);

template <class T>
void AppendNumber(std::string &out, T value) {
  if constexpr (std::is_same_v<T, double>)
    AppendReal(out, value);
  else
    utility::json::AppendInteger(out, value);
}

// One index list: [i] or [i,j].
template <class Monomial>
void AppendIndexList(std::string &out, const Monomial &m) {
  out += '[';
  for (std::size_t k = 0; k < m.size(); ++k) {
    if (k != 0) out += ',';
    utility::json::AppendInteger(out, m[k]);
  }
  out += ']';
}

// One term object under the given keys of its coefficient and of its
// variables (left out for the constant term); a term of three or more
// variables throws std::out_of_range "Poly must be quadratic".
template <class T>
void AppendTermObject(std::string &out, const typename Poly<Binary, T>::value_type &term,
                      const char *coefficient_key, const char *variables_key) {
  const auto &[m, c] = term;
  if (m.size() > 2) throw std::out_of_range("Poly must be quadratic");
  out += "{\"";
  out += coefficient_key;
  out += "\":";
  AppendNumber(out, c);
  if (m.size() != 0) {
    out += ",\"";
    out += variables_key;
    out += "\":";
    AppendIndexList(out, m);
  }
  out += '}';
}

// {"coefficient":c,"polynomials":[...]}
template <class T>
void AppendTerm(std::string &out, const typename Poly<Binary, T>::value_type &term) {
  AppendTermObject<T>(out, term, "coefficient", "polynomials");
}

// The "terms" array of a polynomial, in the order its term table yields them.
template <class T>
void AppendTermArray(std::string &out, const Poly<Binary, T> &poly) {
  out.reserve(out.size() + 2 + poly.size() * 40);
  utility::json::AppendEach(out, poly, &AppendTerm<T>, true);
}

// The "qubo" array of a matrix: n rows of n numbers each, {"qubo_row":[...]}
// per row, the cells below the diagonal written as zeros.
template <class T>
void AppendQuboRows(std::string &out, const QuboMatrix<T> &matrix) {
  const std::size_t n = matrix.size();
  const auto row_text = [&matrix, n](std::size_t i) {
    std::string row = "{\"qubo_row\":[";
    row.reserve(14 + n * (std::is_same_v<T, double> ? 5 : 2));
    for (std::size_t j = 0; j < n; ++j) {
      if (j != 0) row += ',';
      if (j < i)
        row += std::is_same_v<T, double> ? "0.0" : "0";
      else
        AppendNumber(row, matrix.at_unchecked(i, j));
    }
    row += "]}";
    return row;
  };
  // Rows go to parallel chunks once the matrix is worth it.
  utility::json::Serialize(out, std::views::iota(std::size_t{0}, n), row_text,
                           n * n >= utility::json::kParallelAppendItems);
}

}  // namespace tessel::client::fujitsu

// The check of what a client receives: its problem as it reaches the service
// or the library, after the client's conversion to bits or spins, with every
// constraint term's penalty folded in by its multiplier and the constant
// included. A number of that problem that is not finite refuses the solve
// (std::invalid_argument kNotFiniteCoefficient) before anything is sent or
// called, whichever client it is: finite numbers can sum to an infinity on
// the way (a large multiplier times a large penalty, the constant of a spin
// form, a coefficient of a binary form doubled and doubled again).
//
// Every client states what it receives (`kReceives`): bits, spins, or the
// problem in its own variables. The solve pipeline checks each model before
// its client stage (solver/solver.hpp), and each client's own `solve` and
// `tune` entries check what they are given. What finally leaves the client
// (its request, a library's model, a package's call), formed after this
// check, is checked once more in that form (CheckFiniteSent,
// client/common/finite.hpp).
//
// The problem is folded first, in the model's own variables, and then
// stated in the client's: both must hold finite numbers, as a client forms
// them in that order. The check is cheap where nothing can overflow: the sum
// of the magnitudes of everything that goes into any one number of either
// (coefficients times multipliers, times the largest coefficient of the
// conversion) bounds every number, and a bound well inside the range of
// doubles settles it in one pass. Above it, every number of the folded
// problem and of its conversion is summed in long double, whose range is far
// wider, and each is refused when it is no double or when the magnitudes
// summed into it exceed that range: the client sums them in doubles, and in
// some order they would overflow on the way.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "client/common/constraint_term.hpp"
#include "client/common/finite.hpp"
#include "core/constraint/terms.hpp"
#include "core/interrupt.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"
#include "core/poly_convert.hpp"

namespace tessel::client {

// What a client's problem is stated in when it reaches the service or the
// library: bits (0/1), spins (-1/+1), or the variables of the problem as
// given.
enum class Receives { kBits, kSpins, kAsGiven };

namespace received_detail {

// The kind a client of `R` receives a problem of kind K in.
template <Receives R, class K>
using ReceivedKind =
    std::conditional_t<R == Receives::kBits, Binary, std::conditional_t<R == Receives::kSpins, Ising, K>>;

// A bound below which no sum of the received problem leaves the range of
// doubles, whatever order a client sums in: half the largest double, so that
// the rounding of up to 2^51 additions stays inside it.
inline constexpr long double kSafeBound = DBL_MAX / 2;

// The largest magnitude by which a term of degree k of kind K enters a
// number of the problem, in kind K and in kind T: 2^k for spins stated in
// bits (s = 2q - 1), 1 otherwise.
template <class K, class T>
long double Spread(std::size_t degree) {
  if constexpr (std::is_same_v<K, Ising> && std::is_same_v<T, Binary>)
    return std::ldexp(1.0L, static_cast<int>(degree));
  else
    return 1.0L;
}

// The parts of a problem visit one of these: a polynomial or a matrix times
// a factor, or a number (the constant).
//
// The bound: the sum of the magnitudes of every contribution.
template <class T>
struct Bound {
  long double total = 0;
  tessel::utility::InterruptPoll poll;

  template <class K, class C>
  void operator()(const Poly<K, C> &p, long double factor) {
    const long double f = std::fabs(factor);
    for (const auto &[m, c] : p) {
      poll.Step();
      total += std::fabs(static_cast<long double>(c)) * f * Spread<K, T>(m.size());
    }
  }
  template <class K, class C>
  void operator()(const QuboMatrixBase<K, C> &matrix, long double factor) {
    const long double f = std::fabs(factor);
    const long double diagonal = Spread<K, T>(1), pair = Spread<K, T>(2);
    for (std::size_t r = 0; r < matrix.size(); ++r) {
      const auto row = matrix.Row(r);
      poll.Step(row.size());
      for (std::size_t k = 0; k < row.size(); ++k)
        total += std::fabs(static_cast<long double>(row[k])) * f * (k == 0 ? diagonal : pair);
    }
  }
  void operator()(long double constant) { total += std::fabs(constant); }
};

// The numbers themselves, each summed in long double, keyed by the monomial
// of kind K they belong to: the problem with its penalties folded in. Beside
// each number the sum of the magnitudes that went into it: a client sums in
// doubles, in an order of its own, and every partial sum it can form lies
// within that magnitude (to the rounding of its additions), so a number
// whose magnitude stays inside the range of doubles reaches the client
// finite whatever the order, while a larger one may not, although its exact
// value is a double (1e308 + 1e308 - 1e308).
template <class K>
struct Sums {
  struct Number {
    long double value = 0;
    long double magnitude = 0;
  };
  std::unordered_map<K, Number> sums;
  tessel::utility::InterruptPoll poll;

  void Add(const K &m, long double value, long double magnitude) {
    poll.Step();
    Number &n = sums[m];
    n.value += value;
    n.magnitude += magnitude;
  }
  void Add(const K &m, long double value) { Add(m, value, std::fabs(value)); }
  template <class C>
  void operator()(const Poly<K, C> &p, long double factor) {
    for (const auto &[m, c] : p) Add(m, static_cast<long double>(c) * factor);
  }
  template <class C>
  void operator()(const QuboMatrixBase<K, C> &matrix, long double factor) {
    for (std::size_t r = 0; r < matrix.size(); ++r) {
      const auto row = matrix.Row(r);
      for (std::size_t k = 0; k < row.size(); ++k) {
        if (row[k] == C(0)) continue;
        const Index i = static_cast<Index>(r), j = static_cast<Index>(r + k);
        Add(k == 0 ? K::Single(i) : K{i, j}, static_cast<long double>(row[k]) * factor);
      }
    }
  }
  void operator()(long double constant) { Add(K(), constant); }

  // Refuses a number that is no double, or whose magnitude lets a sum in
  // doubles leave their range on the way (kSafeMagnitude).
  void Check() {
    for (const auto &[m, n] : sums) {
      poll.Step();
      CheckFiniteCoefficient(static_cast<double>(n.value));
      if (n.magnitude > kSafeMagnitude) throw std::invalid_argument(kNotFiniteCoefficient);
    }
  }
};

// The same numbers stated in kind T: every monomial's expansion, by the
// ascending conversion (a descending one changes the signs of every term of
// a monomial alike, so it sums to the same magnitudes). Each number of T
// sums the folded numbers as the client holds them, so its magnitude is
// theirs times the conversion's factors.
template <class T, class K>
Sums<T> Converted(const Sums<K> &from) {
  Sums<T> to;
  IndexList subset;
  for (const auto &[m, number] : from.sums) {
    const std::size_t k = m.size();
    if (k >= 63) throw std::length_error("monomial degree too large to expand");
    for (uint64_t mask = 0; mask < (uint64_t(1) << k); ++mask) {
      subset.clear();
      for (std::size_t b = 0; b < k; ++b)
        if (mask & (uint64_t(1) << b)) subset.push_back(m[b]);
      long double a;
      if constexpr (std::is_same_v<K, Ising>)
        a = SpinToBinaryCoef<double>(k, subset.size(), true);
      else
        a = BinaryToSpinCoef(k, subset.size(), true);
      to.Add(T::FromSorted(subset), number.value * a, number.magnitude * std::fabs(a));
    }
  }
  return to;
}

// Checks the problem whose parts `parts(visitor)` hands to the visitor, of
// kind K, as a client of `R` receives it: folded in K, then stated in the
// client's kind. (A bound of both: the spread is at least 1.)
template <Receives R, class K, class Parts>
void CheckParts(Parts &&parts) {
  using T = ReceivedKind<R, K>;
  Bound<T> bound;
  parts(bound);
  if (bound.total <= kSafeBound) return;
  Sums<K> folded;
  parts(folded);
  folded.Check();
  if constexpr (!std::is_same_v<K, T>) Converted<T>(folded).Check();
}

// Every term's constraint and multiplier, as CheckFiniteProblem checks them.
template <class Terms>
void CheckTerms(const Terms &terms) {
  for (const auto &term : TermRange(terms)) {
    CheckFiniteCoefficients(term.first.poly);
    CheckFiniteCoefficient(term.second);
  }
}

// Every term's penalty times its multiplier, to the visitor (a penalty is
// made and cached first where it is missing, as the client does).
template <class Terms, class Visitor>
void VisitPenalties(const Terms &terms, Visitor &visit) {
  for (const auto &term : TermRange(terms)) {
    using Access = ConstraintTermAccess<std::remove_cvref_t<decltype(term)>>;
    visit(Access::Penalty(term), static_cast<long double>(Access::GetMultiplier(term)));
  }
}

template <class... C>
inline constexpr bool kAnyReal = (std::is_floating_point_v<C> || ...);

}  // namespace received_detail

// A polynomial.
template <Receives R, class K, class C>
void CheckFiniteReceived(const Poly<K, C> &poly) {
  CheckFiniteProblem(poly);
  if constexpr (std::is_floating_point_v<C>)
    received_detail::CheckParts<R, K>([&](auto &visit) { visit(poly, 1.0L); });
}

// A matrix with its constant.
template <Receives R, class K, class C, class W>
  requires std::is_arithmetic_v<W>
void CheckFiniteReceived(const QuboMatrixBase<K, C> &matrix, W constant) {
  CheckFiniteProblem(matrix, constant);
  if constexpr (received_detail::kAnyReal<C, W>) {
    received_detail::CheckParts<R, K>([&](auto &visit) {
      visit(matrix, 1.0L);
      visit(static_cast<long double>(constant));
    });
  }
}

// A polynomial with constraint terms (a list or a vector of them): each
// term's constraint and multiplier, then the polynomial with every penalty
// folded in by its multiplier. A penalty missing from a term is made and
// cached in that term, so a client handed copies passes them.
template <Receives R, class K, class C, class Terms>
  requires requires(const Terms &t) { t[0].first.poly; t[0].second; }
void CheckFiniteReceived(const Poly<K, C> &poly, const Terms &terms) {
  CheckFiniteProblem(poly);
  received_detail::CheckTerms(terms);
  using Term = std::remove_cvref_t<decltype(terms[0])>;
  using Access = ConstraintTermAccess<Term>;
  if constexpr (received_detail::kAnyReal<C, typename Access::Coef, typename Access::Multiplier>) {
    received_detail::CheckParts<R, K>([&](auto &visit) {
      visit(poly, 1.0L);
      received_detail::VisitPenalties(terms, visit);
    });
  }
}

// A quadratic model: its logical objective (the polynomial, or the matrix
// and its constant) with every constraint term's penalty folded in by its
// multiplier, and the terms' constraints.
template <Receives R, class Model>
  requires requires(Model &m) {
    m.FromMatrix();
    m.Constraints();
    m.LogicalPoly();
  }
void CheckFiniteReceived(Model &model) {
  using K = typename Model::Kind;
  if (model.FromMatrix())
    CheckFiniteProblem(model.LogicalMatrix(), model.Constant());
  else
    CheckFiniteProblem(model.LogicalPoly());
  received_detail::CheckTerms(model.Constraints());
  if constexpr (std::is_floating_point_v<typename Model::ModelCoef>) {
    received_detail::CheckParts<R, K>([&](auto &visit) {
      if (model.FromMatrix()) {
        visit(model.LogicalMatrix(), 1.0L);
        visit(static_cast<long double>(model.Constant()));
      } else {
        visit(model.LogicalPoly(), 1.0L);
      }
      received_detail::VisitPenalties(model.Constraints(), visit);
    });
  }
}

}  // namespace tessel::client

// Real numbers of a problem on its way to a service or a library, and the
// energies of the answers.
//
// NaN and the infinities have no form that a service reads as the caller
// meant (JSON has none at all, and a text or a binary body would pose another
// problem than the model's), and an optimiser or a simulator given one
// answers with NaN or infinite energies that nothing can order or compare.
// So every solve begins by refusing a problem that holds one, before any
// request is written or any library is called, with one text for every
// client. The check is on what the client receives (client/common/received.hpp):
// the problem after the client's conversion to bits or spins, with every
// constraint term's penalty folded in by its multiplier, the constant
// included. The request writers keep their checks of the numbers they form
// on the way (converted coefficients, offsets), with the same text.
//
// An energy is a number of the answer: the problem's value at a solution's
// values, the exact sum of its terms rounded once (core/exact_sum.hpp). One
// whose value lies beyond the range of doubles is no number a result can
// hold, and the solve is refused with the same text.
#pragma once

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "core/coef.hpp"
#include "core/exact_sum.hpp"
#include "core/interrupt.hpp"
#include "core/matrix.hpp"
#include "core/poly.hpp"

namespace tessel {
template <class K, class C, class M>
class ConstraintList;
}  // namespace tessel

namespace tessel::client {

inline constexpr const char *kNotFiniteCoefficient = "The model has a coefficient that is not a finite number";

// Refuses a NaN or infinite value: std::invalid_argument kNotFiniteCoefficient.
template <class T>
void CheckFiniteCoefficient(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(value)) throw std::invalid_argument(kNotFiniteCoefficient);
  }
}

// The same for every coefficient of a polynomial (its constant included).
template <class K, class C>
void CheckFiniteCoefficients(const Poly<K, C> &poly) {
  if constexpr (std::is_floating_point_v<C>) {
    tessel::utility::InterruptPoll poll;
    for (const auto &term : poly) {
      poll.Step();
      CheckFiniteCoefficient(term.second);
    }
  }
}

// The same for every cell of a matrix (its constant is checked on its own).
template <class K, class T>
void CheckFiniteCoefficients(const QuboMatrixBase<K, T> &matrix) {
  if constexpr (std::is_floating_point_v<T>) {
    tessel::utility::InterruptPoll poll;
    for (const T cell : matrix.data()) {
      poll.Step();
      CheckFiniteCoefficient(cell);
    }
  }
}

// The same for every constraint of a list (the coefficients of its
// polynomial) and every multiplier.
template <class K, class C, class M>
void CheckFiniteCoefficients(const ConstraintList<K, C, M> &terms) {
  for (std::size_t i = 0; i < terms.size(); ++i) {
    CheckFiniteCoefficients(terms[i].first.poly);
    CheckFiniteCoefficient(terms[i].second);
  }
}

// Refuses numbers that are not finite among any of polynomials, matrices,
// constants and constraint lists, in the order given.
template <class... Input>
void CheckFiniteProblem(const Input &...input) {
  const auto check = [](const auto &part) {
    if constexpr (std::is_arithmetic_v<std::remove_cvref_t<decltype(part)>>)
      CheckFiniteCoefficient(part);
    else
      CheckFiniteCoefficients(part);
  };
  (check(input), ...);
}

// ---- energies ----------------------------------------------------------------------

// Refuses an energy that is not finite (kNotFiniteCoefficient): the value
// of a problem beyond the range of doubles. Integer energies pass.
template <class E>
E CheckFiniteEnergy(E energy) {
  CheckFiniteCoefficient(energy);
  return energy;
}

// The energy of a problem at the given values: the polynomial's value (its
// constant term included), or the matrix's plus `constant`. Exact in 64 bits
// for integer coefficients (IntegerOverflow beyond them); for real ones the
// exact sum of the terms rounded once (Poly::Evaluate, MatrixEnergy), so an
// energy that is a double is that double, and one beyond the range of
// doubles refuses the solve (CheckFiniteEnergy). Every energy the solve pipeline and the
// clients compute is this one.
template <class K, class C, class Values>
WideCoef<C> ProblemEnergy(const Poly<K, C> &poly, const Values &values) {
  return CheckFiniteEnergy(poly.template Decode<WideCoef<C>>(values));
}
template <class K, class C>
WideCoef<C> ProblemEnergy(const QuboMatrixBase<K, C> &matrix, const std::vector<int> &values,
                          std::type_identity_t<WideCoef<C>> constant) {
  return CheckFiniteEnergy(MatrixEnergy(matrix, values, constant));
}

// An energy a service reported for the problem it was sent, plus `offset`,
// the constant the request left out: their exact sum rounded once (each a
// long double within the range of doubles, which two doubles hold exactly).
// A NaN (no energy reported) stays NaN; a sum beyond the range of doubles
// refuses the solve (CheckFiniteEnergy).
inline double OffsetEnergy(long double reported, long double offset) {
  if (std::isnan(reported)) return static_cast<double>(reported);
  const double a = static_cast<double>(reported), b = static_cast<double>(offset);
  if (!std::isfinite(a) || !std::isfinite(b)) return CheckFiniteEnergy(static_cast<double>(reported + offset));
  return CheckFiniteEnergy(SumRoundedOnce([&](auto &sum) {
    sum.Add(a);
    sum.Add(static_cast<double>(reported - a));
    sum.Add(b);
    sum.Add(static_cast<double>(offset - b));
  }));
}

// Gives every solution with values whose reported energy is infinite the
// energy `energy_of(values)` gives (ProblemEnergy): a library or a package
// that sums an energy in doubles reports an infinity where the problem's
// value may well be a double.
template <class Solutions, class EnergyOf>
void ReplaceInfiniteEnergies(Solutions &solutions, EnergyOf &&energy_of) {
  tessel::utility::InterruptPoll poll;
  for (auto &s : solutions) {
    poll.Step();
    if (s.values.empty() || !std::isinf(s.energy)) continue;
    poll.Step(s.values.size());
    s.energy = static_cast<double>(energy_of(s.values));
  }
}

}  // namespace tessel::client

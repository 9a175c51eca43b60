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

#include <cfloat>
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

// ---- what leaves a client ----------------------------------------------------------

// The largest sum of magnitudes that no order of adding its numbers in
// doubles takes past the range: the rounding of up to 2^30 additions moves
// a partial sum by less than 2^-22 of that magnitude.
inline constexpr long double kSafeMagnitude = DBL_MAX * (1 - 0x1p-20L);

// The numbers of a problem as it leaves a client, after the client's last
// conversion (to bits or spins, onto a processor's graph with the couplings
// of its chains): every coefficient, the constant, whether the request
// carries it or the energies add it afterwards, and a penalty times the
// multiplier the service weighs it with. A service scores a state by
// summing these in doubles, in an order of its own: while the sum of their
// magnitudes stays within kSafeMagnitude, no partial sum at any state leaves
// the range of doubles; beyond it some state, summed in some order, reaches
// an infinity (-0.85e308 * s0 - 0.85e308 * s1 in bits is -1.7e308 q0 -
// 1.7e308 q1 + 1.7e308, whose energy at (1, 1) a service sums to -inf). So
// Check refuses such a problem (std::invalid_argument kNotFiniteCoefficient),
// and Add refuses a number that is not finite at once.
class SentNumbers {
 public:
  template <class T>
    requires std::is_arithmetic_v<T>
  void Add(T value, long double weight = 1) {
    CheckFiniteCoefficient(value);
    total_ += std::fabs(static_cast<long double>(value) * weight);
  }
  template <class K, class C>
  void Add(const Poly<K, C> &poly, long double weight = 1) {
    if (Negligible<C>(weight)) return;
    for (const auto &[m, c] : poly) {
      poll_.Step();
      Add(c, weight);
    }
  }
  template <class K, class T>
  void Add(const QuboMatrixBase<K, T> &matrix, long double weight = 1) {
    if (Negligible<T>(weight)) return;
    for (const T cell : matrix.data()) {
      poll_.Step();
      Add(cell, weight);
    }
  }

  // Refuses a sum of magnitudes beyond kSafeMagnitude.
  void Check() const {
    if (!(total_ <= kSafeMagnitude)) throw std::invalid_argument(kNotFiniteCoefficient);
  }

 private:
  // Integer coefficients under a weight of at most 2^64 add at most 2^191
  // however many terms there are: nothing the range of doubles notices.
  template <class C>
  static bool Negligible(long double weight) {
    return std::is_integral_v<C> && std::fabs(weight) <= 0x1p64L;
  }

  long double total_ = 0;
  tessel::utility::InterruptPoll poll_;
};

// Checks what leaves a client as one sum: polynomials, matrices and numbers
// (SentNumbers).
template <class... Part>
void CheckFiniteSent(const Part &...part) {
  SentNumbers sent;
  (sent.Add(part), ...);
  sent.Check();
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

// Real numbers of a model on its way to a service or a library.
//
// NaN and the infinities have no form that a service reads as the caller
// meant (JSON has none at all, and a text or a binary body would pose another
// problem than the model's), and an optimiser or a simulator given one
// answers with NaN or infinite energies that nothing can order or compare.
// So every solve begins by refusing a problem that holds one, before any
// request is written or any library is called, with one text for every
// client: the solve pipeline checks each model (CheckFiniteModel), and the
// clients' own `solve` entries check what they are given
// (CheckFiniteProblem). The request writers keep their checks of the
// numbers they form on the way (converted coefficients, offsets), which a
// model of finite numbers can still overflow into.
#pragma once

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <type_traits>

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

// Refuses what a client's solve is given when a number of it is not finite:
// any of polynomials, matrices, constants and constraint lists, in the order
// the client takes them (a matrix and its constant, a polynomial and its
// constraints).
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

// Refuses a quadratic model with a number that is not finite: of its
// objective as the clients receive it (the logical polynomial, or the
// matrix and its constant) or of a constraint term (its polynomial and its
// multiplier).
template <class Model>
void CheckFiniteModel(Model &model) {
  if (model.FromMatrix())
    CheckFiniteProblem(model.LogicalMatrix(), model.Constant());
  else
    CheckFiniteProblem(model.LogicalPoly());
  CheckFiniteProblem(model.Constraints());
}

}  // namespace tessel::client

// Real numbers of a model on its way to a service.
//
// NaN and the infinities have no form that a service reads as the caller
// meant (JSON has none at all, and a text or a binary body would pose another
// problem than the model's), so a client refuses a model that holds one
// before anything is sent, with one text for every client.
#pragma once

#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "core/matrix.hpp"
#include "core/poly.hpp"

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
  if constexpr (std::is_floating_point_v<C>)
    for (const auto &term : poly) CheckFiniteCoefficient(term.second);
}

// The same for every cell of a matrix (its constant is checked on its own).
template <class K, class T>
void CheckFiniteCoefficients(const QuboMatrixBase<K, T> &matrix) {
  if constexpr (std::is_floating_point_v<T>)
    for (const T cell : matrix.data()) CheckFiniteCoefficient(cell);
}

}  // namespace tessel::client

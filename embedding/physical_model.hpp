// What an embedded problem hands to a machine, and the chain couplings that
// hold each logical variable's chain of physical nodes together.
//
// Shared by the two embedding pipelines: the king's-graph annealer (nodes of
// the 512 x 512 grid) and the quantum processor (qubits). Both place the
// logical problem's terms on physical nodes, then couple the nodes of every
// chain with a strength that grows with the variable's own couplings, so that
// strongly coupled variables get stiffer chains.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/coef.hpp"
#include "core/poly.hpp"

namespace tessel::minor_embedding {

// A physical node that no chain holds.
inline constexpr uint32_t kFreeNode = std::numeric_limits<uint32_t>::max();

// The physical problem of an embedded model.
template <class K, class C>
struct PhysicalModel {
  // Per physical node: the logical variable whose chain holds it, or kFreeNode.
  std::vector<uint32_t> qubit_table;
  // Per logical variable: the physical nodes of its chain.
  std::vector<std::vector<uint32_t>> chains;
  // The placed logical terms plus the chain couplings, over physical nodes.
  Poly<K, C> physical_poly;

  PhysicalModel() = default;
  PhysicalModel(const std::vector<uint32_t> &table, std::vector<std::vector<uint32_t>> chains_in, Poly<K, C> poly)
      : qubit_table(table), chains(std::move(chains_in)), physical_poly(std::move(poly)) {}
};

// Per logical variable v < n: the square root of the sum of the squares of the
// quadratic coefficients that involve v (its linear coefficient left out).
// Integer coefficients are squared and summed exactly where that cannot
// wrap: 32-bit ones in unsigned 128 bits (a square is below 2^62, so no sum
// of fewer than 2^66 of them wraps; 64 bits would after two squares of
// 2^31). Real ones, and the 64-bit ones of a problem formed wide, are
// squared and summed in long double, whose range holds the square of every
// double many times over, so a norm that is a double is never lost to an
// overflow on the way (the square of a coupling of 1e155 leaves the range of
// doubles; its norm does not).
template <class K, class C>
std::vector<double> CouplingNorms(const Poly<K, C> &logical, std::size_t n) {
  using Sum = std::conditional_t<std::is_same_v<C, int>, unsigned __int128, long double>;
  std::vector<Sum> sums(n, Sum(0));
  for (const auto &[mono, coef] : logical) {
    if (mono.size() != 2) continue;
    Sum square;
    if constexpr (std::is_same_v<C, int>) {
      const uint64_t magnitude = static_cast<uint64_t>(coef < 0 ? -static_cast<int64_t>(coef) : static_cast<int64_t>(coef));
      square = static_cast<Sum>(magnitude) * magnitude;
    } else {
      const long double c = static_cast<long double>(coef);
      square = c * c;
    }
    for (std::size_t k = 0; k < 2; ++k) {
      const std::size_t v = mono[k];
      if (v < n) sums[v] += square;
    }
  }
  std::vector<double> norms(n);
  for (std::size_t v = 0; v < n; ++v) norms[v] = static_cast<double>(std::sqrt(static_cast<long double>(sums[v])));
  return norms;
}

// Refuses a negative ratio or floor (a NaN passes, as a comparison with NaN
// is false).
inline void CheckChainStrengthArguments(double ratio, double floor) {
  if (ratio < 0 || floor < 0) throw std::out_of_range("chain_strength_ratio must be >= 0");
}

// The chain strength of a variable of coupling norm `norm`:
// ratio x max(norm, floor). For integer coefficients it is truncated toward
// zero, and a strength no coefficient of C can hold (32 or 64 bits) is
// refused.
template <class C>
C ChainStrength(double ratio, double floor, double norm) {
  const double s = ratio * (norm > floor ? norm : floor);
  if constexpr (CoefTraits<C>::kIsInteger) {
    const double t = std::trunc(s);
    const double bound = std::ldexp(1.0, CoefTraits<C>::kBits - 1);
    if (!(t >= -bound && t < bound))
      throw std::invalid_argument("the chain strength " + std::to_string(s) + " does not fit a " +
                                  std::to_string(CoefTraits<C>::kBits) + "-bit integer coefficient");
    return static_cast<C>(t);
  } else {
    return s;
  }
}

// Adds the coupling of strength s >= 0 between physical nodes p and q of one
// chain: zero when the two agree, positive when they differ.
//   binary: h x_p + h x_q - 2h x_p x_q with h = s/2 (integers: s/2 rounded
//           up, so that agreeing nodes still cost nothing when s is odd)
//   Ising:  -s s_p s_q
template <class K, class C>
void AddChainCoupling(Poly<K, C> &poly, uint32_t p, uint32_t q, std::type_identity_t<C> s) {
  using T = CoefTraits<C>;
  if constexpr (K::kIsBinary) {
    C half;
    if constexpr (T::kIsInteger)
      half = s / 2 + s % 2;
    else
      half = s / 2.0;
    poly.AddTerm(K{p}, half);
    poly.AddTerm(K{q}, half);
    poly.AddTerm(K{p, q}, T::Neg(T::Add(half, half)));
  } else {
    poly.AddTerm(K{p, q}, T::Neg(s));
  }
}

}  // namespace tessel::minor_embedding

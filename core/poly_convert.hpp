// Substitution of values for variables and conversion between binary and
// Ising variables.
//
// `ascending` true means x = (1 + s)/2 (s = 2x - 1); false means
// x = (1 - s)/2 (s = 1 - 2x). Variable i of one kind is variable i of the
// other.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "core/poly.hpp"

namespace tessel {

using ValueMap = std::unordered_map<Index, int>;

// Removes the variables the map gives from a monomial and returns the rest
// with the wrapping 32-bit product of their values.
template <class K>
std::pair<K, int> ReplaceInMonomial(const K &m, const ValueMap &values) {
  int factor = 1;
  IndexList rest;
  rest.reserve(m.size());
  for (Index i : m) {
    auto it = values.find(i);
    if (it == values.end())
      rest.push_back(i);
    else
      factor = CoefTraits<int>::Mul(factor, it->second);
  }
  return {K::FromSorted(std::move(rest)), factor};
}

// The polynomial with the mapped variables fixed to their values; the result
// carries the kind's default symbol.
template <class K, class C>
Poly<K, C> Replace(const Poly<K, C> &p, const ValueMap &values) {
  Poly<K, C> r;
  r.Reserve(p.size());
  for (const auto &[m, c] : p) {
    auto [rest, f] = ReplaceInMonomial(m, values);
    r.AddTerm(std::move(rest), CoefTraits<C>::Mul(c, static_cast<C>(f)));
  }
  return r;
}

namespace detail {

// 2^e in the coefficient type (wrapping for int).
template <class C>
C Pow2(std::size_t e) {
  if constexpr (std::is_same_v<C, double>) {
    return std::ldexp(1.0, static_cast<int>(e));
  } else {
    return e >= 32 ? 0 : static_cast<int>(uint32_t(1) << e);
  }
}

// Adds c times the expansion of monomial m into r: for every subset S of m's
// indices, the term (S, coef_of(|m|, |S|) * c). Expansion coefficients that
// pass the zero test are left out, as is the whole monomial when c does.
// A long expansion checks `poll` for an interrupt as it goes.
template <class Target, class Src, class CoefOf>
void AddExpansion(Target &r, const Src &m, typename Target::Coef c, CoefOf &&coef_of, utility::InterruptPoll &poll) {
  using KT = typename Target::Kind;
  using CT = typename Target::Coef;
  using T = CoefTraits<CT>;
  if (T::IsZero(c)) return;
  const std::size_t k = m.size();
  if (k >= 63) throw std::length_error("monomial degree too large to expand");
  const uint64_t n = uint64_t(1) << k;
  IndexList subset;
  for (uint64_t mask = 0; mask < n; ++mask) {
    poll.Step();
    subset.clear();
    for (std::size_t b = 0; b < k; ++b)
      if (mask & (uint64_t(1) << b)) subset.push_back(m[b]);
    const CT a = coef_of(k, subset.size());
    if (T::IsZero(a)) continue;
    r.AddTerm(KT::FromSorted(IndexList(subset)), T::Mul(a, c));
  }
}

template <class C>
C Signed(C v, bool negative) {
  return negative ? CoefTraits<C>::Neg(v) : v;
}

}  // namespace detail

// Expansion coefficient of a subset of size s of an Ising monomial of degree k
// in binary variables: 2^s (-1)^(k-s) when ascending, (-2)^s otherwise.
template <class C>
C SpinToBinaryCoef(std::size_t k, std::size_t s, bool ascending) {
  return detail::Signed(detail::Pow2<C>(s), ascending ? ((k - s) % 2 == 1) : (s % 2 == 1));
}

// Expansion coefficient of a subset of size s of a binary monomial of degree
// k in spins: 2^-k when ascending, 2^-k (-1)^s otherwise.
inline double BinaryToSpinCoef(std::size_t k, std::size_t s, bool ascending) {
  const double base = 1.0 / detail::Pow2<double>(k);
  return (!ascending && s % 2 == 1) ? -base : base;
}

// The binary polynomial equal to the product of the monomial's spins.
template <class C>
Poly<Binary, C> MonomialToBinary(const Ising &m, bool ascending) {
  Poly<Binary, C> r;
  utility::InterruptPoll poll;
  detail::AddExpansion(r, m, C(1), [ascending](std::size_t k, std::size_t s) { return SpinToBinaryCoef<C>(k, s, ascending); }, poll);
  return r;
}

// The Ising polynomial equal to the product of the monomial's binary variables.
inline Poly<Ising, double> MonomialToIsing(const Binary &m, bool ascending) {
  Poly<Ising, double> r;
  utility::InterruptPoll poll;
  detail::AddExpansion(r, m, 1.0, [ascending](std::size_t k, std::size_t s) { return BinaryToSpinCoef(k, s, ascending); }, poll);
  return r;
}

// Ising polynomial -> equal binary polynomial (same coefficient type).
template <class C>
Poly<Binary, C> ToBinary(const Poly<Ising, C> &p, bool ascending = true) {
  Poly<Binary, C> r;
  r.Reserve(p.size() * 2);
  utility::InterruptPoll poll;
  for (const auto &[m, c] : p)
    detail::AddExpansion(r, m, c, [ascending](std::size_t k, std::size_t s) { return SpinToBinaryCoef<C>(k, s, ascending); }, poll);
  return r;
}

// Binary polynomial -> equal Ising polynomial with real coefficients (integer
// coefficients are taken as reals).
template <class C>
Poly<Ising, double> ToIsing(const Poly<Binary, C> &p, bool ascending = true) {
  Poly<Ising, double> r;
  r.Reserve(p.size() * 2);
  utility::InterruptPoll poll;
  for (const auto &[m, c] : p)
    detail::AddExpansion(r, m, static_cast<double>(c), [ascending](std::size_t k, std::size_t s) { return BinaryToSpinCoef(k, s, ascending); }, poll);
  return r;
}

}  // namespace tessel

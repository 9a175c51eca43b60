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

// Removes the variables the map gives from a monomial: the rest, and the
// values of the removed ones appended to `factors`.
template <class K, class Factors>
K ReplaceInMonomial(const K &m, const ValueMap &values, Factors &factors) {
  IndexList rest;
  rest.reserve(m.size());
  for (Index i : m) {
    auto it = values.find(i);
    if (it == values.end())
      rest.push_back(i);
    else
      factors.push_back(it->second);
  }
  return K::FromSorted(std::move(rest));
}

// The polynomial with the mapped variables fixed to their values; the result
// carries the kind's default symbol. Terms that meet are summed exactly:
// integer terms as exact 64-bit values, and when one of them or a partial
// sum leaves 64 bits, all of them again as integers of any size, so only the
// result's coefficients are checked.
template <class K, class C>
Poly<K, C> Replace(const Poly<K, C> &p, const ValueMap &values) {
  using W = WideCoef<C>;
  boost::container::small_vector<int64_t, 4> factors;
  const auto in_wide = [&] {
    Poly<K, C> r;
    typename Poly<K, C>::BatchAdder add(r);
    add.Reserve(p.size());
    // A real result: p's rounding times the largest factor, the products'
    // rounding (none for factors that are powers of two: every value of a
    // spin or a 0/1 variable) and that of the sums where terms met.
    double largest = 0, magnitude = 0, products = 0;
    for (const auto &[m, c] : p) {
      factors.clear();
      K rest = ReplaceInMonomial(m, values, factors);
      if constexpr (!CoefTraits<C>::kIsInteger) {
        // The product of the values exact, and the coefficient times it
        // rounded once: at once while the product is a double (below
        // 2^53), else by the exact product.
        int64_t f = 1;
        bool over = false;
        for (int64_t v : factors) over = __builtin_mul_overflow(f, v, &f) || over;
        double a = 1;  // the product's magnitude (rounded)
        for (int64_t v : factors) a *= std::abs(static_cast<double>(v));
        largest = std::max(largest, a);
        magnitude += a * std::abs(c);
        const bool power_of_two = !over && ((f & (f - 1)) == 0 || -f == (f & -f));
        if (!power_of_two) products += kUnitRoundoff * a * std::abs(c);
        const bool small = !over && f <= (int64_t(1) << 53) && f >= -(int64_t(1) << 53);
        add(std::move(rest), small ? c * static_cast<double>(f) : RoundedProduct(c, factors.data(), factors.size()));
      } else {
        int64_t f = 1;
        for (int64_t v : factors) f = CoefTraits<int64_t>::Mul(f, v);
        add(std::move(rest), CoefTraits<W>::Mul(static_cast<W>(c), static_cast<W>(f)));
      }
    }
    add.Flush();
    if constexpr (!CoefTraits<C>::kIsInteger) {
      const CarriedRounding from = p.carried();
      const double n = static_cast<double>(p.size());
      r.SetCarried({largest * from.error + products + MergeRounding(p.size(), r.size(), n, magnitude),
                    std::max(largest * from.magnitude, magnitude)});
    }
    return r;
  };
  if constexpr (!CoefTraits<C>::kIsInteger) {
    return in_wide();
  } else {
    try {
      return in_wide();
    } catch (const IntegerOverflow &) {
    }
    BigPoly<K> exact;
    for (const auto &[m, c] : p) {
      factors.clear();
      const K rest = ReplaceInMonomial(m, values, factors);
      exact.AddProduct(rest, c, factors.data(), factors.size());
    }
    return exact.template Narrow<C>();
  }
}

namespace detail {

// 2^e in the coefficient type (checked for integers).
template <class C>
C Pow2(std::size_t e) {
  if constexpr (std::is_same_v<C, double>) {
    return std::ldexp(1.0, static_cast<int>(e));
  } else {
    if (e + 1 >= static_cast<std::size_t>(CoefTraits<C>::kBits))
      ThrowIntegerOverflow(static_cast<__int128>(1) << std::min<std::size_t>(e, 126), CoefTraits<C>::kBits);
    return static_cast<C>(uint64_t(1) << e);
  }
}

// Adds c times the expansion of monomial m through `add` (a BatchAdder of
// the target): for every subset S of m's indices, the term
// (S, coef_of(|m|, |S|) * c), the product in the target's wide coefficient
// type. Expansion coefficients that pass the zero test are left out, as is
// the whole monomial when c does. A long expansion checks `poll` for an
// interrupt as it goes.
// Returns the sum of the expansion coefficients' magnitudes (0 when c passes
// the zero test) and counts the terms given in `records`.
template <class Target, class Adder, class Src, class CoefOf>
double AddExpansion(Adder &add, const Src &m, typename Target::Coef c, CoefOf &&coef_of, utility::InterruptPoll &poll,
                    std::size_t &records) {
  using KT = typename Target::Kind;
  using W = typename Target::Wide;
  using T = CoefTraits<W>;
  if (T::IsZero(c)) return 0;
  const std::size_t k = m.size();
  if (k >= 63) throw std::length_error("monomial degree too large to expand");
  const uint64_t n = uint64_t(1) << k;
  IndexList subset;
  double spread = 0;
  for (uint64_t mask = 0; mask < n; ++mask) {
    poll.Step();
    subset.clear();
    for (std::size_t b = 0; b < k; ++b)
      if (mask & (uint64_t(1) << b)) subset.push_back(m[b]);
    const W a = coef_of(k, subset.size());
    if (T::IsZero(a)) continue;
    spread += std::abs(static_cast<double>(a));
    ++records;
    add(KT::FromSorted(IndexList(subset)), T::Mul(a, static_cast<W>(c)));
  }
  return spread;
}

// The polynomial of the expansions (AddExpansion) of every term of p, summed
// exactly.
template <class Target, class Src, class CoefOf>
Target Expand(const Src &p, CoefOf &&coef_of) {
  Target r;
  typename Target::BatchAdder add(r);
  add.Reserve(p.size() * 2);
  utility::InterruptPoll poll;
  // A real result: the expansion coefficients are powers of two, so every
  // record is exact; p's rounding spreads as its magnitude does (by the
  // largest sum of an expansion's coefficient magnitudes, 3^k from spins, 1
  // from 0/1 variables), and the sums of the records (at most one of each
  // term of p in a key) round.
  //
  // Every term's expansion has a constant record (the empty subset) where
  // its coefficient there is not 0; where those are the only records that
  // meet (one spin or 0/1 variable per term, the usual linear rows), the
  // sums' rounding lies in the constant alone, and so does the share of p's
  // rounding its constant carried: the other coefficients are read within
  // the rest.
  double widest = 0, magnitude = 0;
  std::size_t records = 0, at_constant = 0;
  for (const auto &[m, c] : p) {
    const std::size_t before = records;
    const double spread = AddExpansion<Target>(add, m, static_cast<typename Target::Coef>(c), coef_of, poll, records);
    widest = std::max(widest, spread);
    magnitude += spread * std::abs(static_cast<double>(c));
    if (records != before && !CoefTraits<typename Target::Wide>::IsZero(coef_of(m.size(), 0))) ++at_constant;
  }
  add.Flush();
  if constexpr (!CoefTraits<typename Target::Coef>::kIsInteger) {
    const CarriedRounding from = p.carried();
    const double merged = MergeRounding(records, r.size(), static_cast<double>(p.size()), magnitude);
    const bool constant_kept = r.Find(typename Target::Kind()) != nullptr;
    // Records outside the constant, and the keys they leave.
    const std::size_t others = records - at_constant, other_keys = r.size() - (constant_kept ? 1 : 0);
    const bool only_constant_met = others == other_keys;
    r.SetCarried({widest * from.error + merged, std::max(widest * from.magnitude, magnitude),
                  widest * from.constant + (only_constant_met ? merged : 0.0)});
  }
  return r;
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
  return detail::Expand<Poly<Binary, C>>(Poly<Ising, C>(m), [ascending](std::size_t k, std::size_t s) {
    return SpinToBinaryCoef<WideCoef<C>>(k, s, ascending);
  });
}

// The Ising polynomial equal to the product of the monomial's binary variables.
inline Poly<Ising, double> MonomialToIsing(const Binary &m, bool ascending) {
  return detail::Expand<Poly<Ising, double>>(Poly<Binary, double>(m), [ascending](std::size_t k, std::size_t s) {
    return BinaryToSpinCoef(k, s, ascending);
  });
}

// Ising polynomial -> equal binary polynomial (same coefficient type; for
// integers every coefficient exact, or IntegerOverflow naming the term).
template <class C>
Poly<Binary, C> ToBinary(const Poly<Ising, C> &p, bool ascending = true) {
  return detail::Expand<Poly<Binary, C>>(p, [ascending](std::size_t k, std::size_t s) {
    return SpinToBinaryCoef<WideCoef<C>>(k, s, ascending);
  });
}

// Binary polynomial -> equal Ising polynomial with real coefficients (integer
// coefficients are taken as reals).
template <class C>
Poly<Ising, double> ToIsing(const Poly<Binary, C> &p, bool ascending = true) {
  return detail::Expand<Poly<Ising, double>>(p, [ascending](std::size_t k, std::size_t s) {
    return BinaryToSpinCoef(k, s, ascending);
  });
}

}  // namespace tessel

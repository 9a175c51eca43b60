// Penalties of the relaxations with every coefficient the nearest double of
// its exact value.
//
// A relaxation's penalty is (a / d) or (a / d)^2 for a polynomial a and a
// number d formed from the constraint's numbers (its coefficients, its
// least value and bound, the ratio). Formed in doubles, each of a's
// coefficients, d, the square's sums and the division round in turn, and a
// coefficient can end a few units in the last place from its exact value.
// Here every input is taken as the exact binary fraction m 2^e it is (or a
// whole number of units, on a lattice), a's coefficients are brought to one
// exponent, the square is summed in big integers, and each coefficient is
// rounded once, to the nearest double (ties to even). Coefficients of
// magnitude 1e-10 or less are then not kept, as everywhere.
#pragma once

#include <boost/multiprecision/cpp_int.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "core/monomial.hpp"

namespace tessel::constraint::exact_ratio {

using Int = boost::multiprecision::cpp_int;

// An exact number m 2^e.
struct Dyadic {
  Int m = 0;
  int e = 0;
};

// A finite double as m 2^e with m odd (0 and 0 for 0): without its
// trailing zero bits, so that whole numbers and short fractions (0.5) keep
// small mantissas.
struct OddParts {
  int64_t m = 0;
  int e = 0;
};
inline OddParts OddPartsOf(double x) {
  if (x == 0) return {};
  int e = 0;
  const double f = std::frexp(x, &e);  // x = f 2^e, 0.5 <= |f| < 1
  const auto m = static_cast<int64_t>(std::ldexp(f, 53));
  const int zeros = std::countr_zero(static_cast<uint64_t>(m < 0 ? -m : m));
  return {m / (int64_t(1) << zeros), e - 53 + zeros};
}

// A finite double as the exact m 2^e it is.
inline Dyadic Of(double x) {
  const OddParts p = OddPartsOf(x);
  return {Int(p.m), p.e};
}

inline Dyadic Whole(int64_t v) { return {Int(v), 0}; }

// m 2^e with the exponent lowered to `e` (e <= x.e).
inline Int At(const Dyadic &x, int e) { return x.m << (x.e - e); }

inline Dyadic Sum(const Dyadic &x, const Dyadic &y) {
  const int e = std::min(x.e, y.e);
  return {At(x, e) + At(y, e), e};
}
inline Dyadic Negated(Dyadic x) {
  x.m = -x.m;
  return x;
}
inline Dyadic Product(const Dyadic &x, const Dyadic &y) { return {x.m * y.m, x.e + y.e}; }

// The nearest double to (n / d) 2^e (d > 0), ties to even, by exact
// division; results below the normal range are flushed to zero (they lie
// far below the zero test).
inline double NearestExact(Int n, const Int &d, int e) {
  if (n == 0) return 0.0;
  const bool negative = n < 0;
  if (negative) n = -n;
  // q = n 2^s / d with 2^55 <= q < 2^57, so that 54 bits and a sticky bit
  // decide the rounding.
  const int s = 56 - static_cast<int>(boost::multiprecision::msb(n)) + static_cast<int>(boost::multiprecision::msb(d));
  Int num = s >= 0 ? Int(n << s) : Int(n >> -s);
  bool sticky = s < 0 && (num << -s) != n;
  Int q, r;
  boost::multiprecision::divide_qr(num, d, q, r);
  sticky = sticky || r != 0;
  uint64_t bits = static_cast<uint64_t>(q);
  const int drop = static_cast<int>(boost::multiprecision::msb(q)) - 52;  // keep 53 bits
  const uint64_t low = bits & ((uint64_t(1) << drop) - 1), half = uint64_t(1) << (drop - 1);
  bits >>= drop;
  if (low > half || (low == half && (sticky || (bits & 1)))) ++bits;
  const double v = std::ldexp(static_cast<double>(bits), drop - s + e);
  return negative ? -v : v;
}

// |x| (x != 0) as its top 64 bits t and the exponent s with |x| within
// 2^-63 of t 2^s (relative; |x| itself and s = 0 below 2^64), read from its
// magnitude's limbs without forming a number.
inline uint64_t Top64(const Int &x, int &s) {
  const auto &b = x.backend();
  const std::size_t size = b.size();
  const auto *limb = b.limbs();
  static_assert(sizeof(*limb) == sizeof(uint64_t));
  const uint64_t high = limb[size - 1];
  s = 0;
  if (size == 1) return high;
  const int lead = std::countl_zero(high);
  s = static_cast<int>(64 * (size - 1)) - lead;
  return lead == 0 ? high : (high << lead) | (limb[size - 2] >> (64 - lead));
}

// The nearest double to (n / d) 2^e (d > 0) from one division in extended
// precision where that decides it: n and d each within 2^-63 of their
// magnitude (Top64) and their quotient within 2^-64 more, so the quotient
// lies within 2^-61.6 of the exact one (relative), and its nearest double
// is the exact one's wherever it lies farther than 2^-60 of itself from a
// midpoint between two doubles. Else none (and none beside a power of two,
// whose midpoint below lies closer, nor outside the normal range). The
// division is of the top bits alone, between 2^-64 and 2^64, and the
// result's exponent is set in its bits.
inline std::optional<double> NearestQuick(const Int &n, const Int &d, int e) {
  if constexpr (std::numeric_limits<long double>::digits < 64) {
    return std::nullopt;
  } else {
    if (n == 0) return 0.0;
    int sn = 0, sd = 0;
    const uint64_t tn = Top64(n, sn), td = Top64(d, sd);
    const long double q = static_cast<long double>(tn) / static_cast<long double>(td);
    const double r = static_cast<double>(q);
    const uint64_t bits = std::bit_cast<uint64_t>(r);
    const int64_t biased = static_cast<int64_t>(bits >> 52);  // r > 0, between 2^-64 and 2^64
    if ((bits & ((uint64_t(1) << 52) - 1)) == 0) return std::nullopt;
    const long double half = std::bit_cast<double>(static_cast<uint64_t>(biased - 53) << 52);
    const long double off = q > r ? q - r : r - q;
    if (half - off <= q * 0x1p-60L) return std::nullopt;
    const int64_t scaled = biased + sn - sd + static_cast<int64_t>(e);
    if (scaled < 1 || scaled > 2046) return std::nullopt;
    const double v = std::bit_cast<double>((bits & ((uint64_t(1) << 52) - 1)) | static_cast<uint64_t>(scaled) << 52);
    return n < 0 ? -v : v;
  }
}

// The nearest double to (n / d) 2^e (d > 0), ties to even: from extended
// precision where that decides it, else by exact division.
inline double Nearest(const Int &n, const Int &d, int e) {
  if (const std::optional<double> r = NearestQuick(n, d, e)) return *r;
  return NearestExact(n, d, e);
}

// An exact fraction num / den (den > 0) of a binary fraction and a whole
// number: the distances and costs the soundness check of penalties weighs
// (soundness.hpp), a tenth of a step as exactly as 2^-20 of one.
struct Ratio {
  Dyadic num;
  Int den = 1;
};

inline Ratio RatioOf(double x) { return {Of(x), 1}; }
inline Ratio Units(int64_t n, int64_t den = 1) { return {Whole(n), Int(den)}; }
inline Ratio Times(const Ratio &a, const Ratio &b) { return {Product(a.num, b.num), a.den * b.den}; }
inline Ratio Plus(const Ratio &a, const Ratio &b) {
  if (a.den == b.den) return {Sum(a.num, b.num), a.den};
  return {Sum(Product(a.num, Dyadic{b.den, 0}), Product(b.num, Dyadic{a.den, 0})), a.den * b.den};
}

// The nearest double to r (ties to even).
inline double Nearest(const Ratio &r) { return Nearest(r.num.m, r.den, r.num.e); }

// x as a double, rounded (for estimates: a few units in the last place).
inline double Approx(const Dyadic &x) { return std::ldexp(static_cast<double>(x.m), x.e); }
inline double Approx(const Ratio &r) { return Approx(r.num) / static_cast<double>(r.den); }

// The terms of a polynomial a, each coefficient exact.
template <class K>
using Terms = std::vector<std::pair<K, Dyadic>>;

// (a / d)^power (power 1 or 2, d != 0) as a polynomial of type P, every
// coefficient rounded once from its exact value. The square multiplies the
// kind's monomials (x x = x on binary variables, s s = 1 on spins).
template <class P, class K>
P Quotient(const Terms<K> &a, const Dyadic &d, int power) {
  int e = 0;
  bool first = true;
  for (const auto &[m, c] : a)
    if (c.m != 0) e = first ? c.e : std::min(e, c.e), first = false;
  std::vector<std::pair<K, Int>> terms;
  terms.reserve(a.size());
  for (const auto &[m, c] : a)
    if (c.m != 0) terms.emplace_back(m, At(c, e));
  Int den = power == 1 ? d.m : Int(d.m * d.m);
  const int exponent = power == 1 ? e - d.e : 2 * e - 2 * d.e;
  const bool flip = den < 0;
  if (flip) den = -den;
  // Whole numbers below 2^53 whose square's sums stay below 2^53 (the
  // common case: whole coefficients, the ratio 0.5) are exact in doubles:
  // the polynomial's own product forms the square, and one division of two
  // exact doubles rounds each coefficient once.
  Int reach = 0;
  for (const auto &[m, c] : terms) reach += abs(c);
  const Int kExact = Int(1) << 53;
  if (den < kExact && (power == 1 ? reach : Int(reach * reach)) < kExact) {
    P gap;
    gap.Reserve(terms.size());
    for (const auto &[m, c] : terms) gap.AddTerm(m, static_cast<double>(c));
    const P exact = power == 1 ? gap : P::Multiply(gap, gap);
    const double divisor = flip ? -static_cast<double>(den) : static_cast<double>(den);
    P r;
    r.Reserve(exact.size());
    for (const auto &[m, c] : exact) r.AddTerm(m, std::ldexp(c / divisor, exponent));
    return r;
  }
  std::unordered_map<K, Int> sums;
  utility::InterruptPoll poll;
  if (power == 1) {
    for (auto &[m, c] : terms) sums[m] += c;
  } else {
    for (std::size_t i = 0; i < terms.size(); ++i) {
      poll.Step();
      sums[MonomialProduct(terms[i].first, terms[i].first)] += terms[i].second * terms[i].second;
      for (std::size_t j = i + 1; j < terms.size(); ++j)
        sums[MonomialProduct(terms[i].first, terms[j].first)] += 2 * terms[i].second * terms[j].second;
    }
  }
  P r;
  r.Reserve(sums.size());
  for (auto &[m, n] : sums) {
    poll.Step();
    const double c = Nearest(flip ? Int(-n) : n, den, exponent);
    r.AddTerm(m, c);
  }
  return r;
}

}  // namespace tessel::constraint::exact_ratio

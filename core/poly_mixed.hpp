// Polynomials of one variable kind with different coefficient types, and
// polynomials with a single term.
//
// A combination of a real and an integer operand is real: every integer
// coefficient is converted to double before it is negated or combined, so the
// whole 32-bit range (INT_MIN included) is exact. Results built from nothing
// carry the kind's default symbol; a result that starts as a copy of an
// operand keeps that operand's symbol.
#pragma once

#include <cmath>
#include <type_traits>
#include <utility>

#include "core/poly.hpp"

namespace tessel {

// p with coefficient type C2. The same type gives a copy (symbol kept); a
// conversion gives a fresh polynomial (default symbol) with every coefficient
// converted (int to real exactly, real to int truncated and checked).
template <class C2, class K, class C>
Poly<K, C2> AsCoef(const Poly<K, C> &p) {
  if constexpr (std::is_same_v<C, C2>) {
    return p;
  } else {
    Poly<K, C2> r = ConvertCoef<C2>(p);
    r.symbol = K::DefaultSymbol();
    return r;
  }
}

// Same monomials, coefficients within 1e-10 of each other (exactly equal for
// two integer polynomials); symbols take no part.
template <class K, class A, class B>
bool Equal(const Poly<K, A> &a, const Poly<K, B> &b) {
  if constexpr (std::is_same_v<A, B>) {
    return a.Equals(b);
  } else {
    if (a.size() != b.size()) return false;
    for (const auto &[m, c] : a) {
      const B *other = b.Find(m);
      if (!other) return false;
      if (!(std::abs(static_cast<double>(c) - static_cast<double>(*other)) <= CoefTraits<double>::kTolerance))
        return false;
    }
    return true;
  }
}

// A polynomial equal to one term: the empty polynomial equals a term whose
// coefficient passes the zero test (whatever its monomial); a one-term
// polynomial equals a term with the same monomial and exactly the same
// coefficient (compared as real numbers, which integers of 32 bits are); a
// longer polynomial equals no term.
template <class K, class C, class C2>
bool EqualsTerm(const Poly<K, C> &p, const PolyTerm<K, C2> &t) {
  if (p.empty()) return CoefTraits<C2>::IsZero(t.second);
  if (p.size() != 1) return false;
  const auto &[m, c] = *p.begin();
  return m == t.first && static_cast<double>(c) == static_cast<double>(t.second);
}

// ---- real and integer polynomials ---------------------------------------------

namespace mixed_detail {

// The rounding r = a + b (or a - b) carries: both operands', and that of the
// sums where their keys met.
template <class K, class A, class B>
void CarrySum(Poly<K, double> &r, const Poly<K, A> &a, const Poly<K, B> &b) {
  CarriedRounding c = a.carried() + b.carried();
  c.error += MergeRounding(a.size() + b.size(), r.size(), 2, c.magnitude);
  r.SetCarried(c);
}

}  // namespace mixed_detail

// a + b: fresh, a's terms first, then b's.
template <class K, class A, class B, std::enable_if_t<!std::is_same_v<A, B>, int> = 0>
Poly<K, double> operator+(const Poly<K, A> &a, const Poly<K, B> &b) {
  Poly<K, double> r;
  r.Reserve(a.size() + b.size());
  for (const auto &[m, c] : a) r.AddTerm(m, static_cast<double>(c));
  for (const auto &[m, c] : b) r.AddTerm(m, static_cast<double>(c));
  mixed_detail::CarrySum(r, a, b);
  return r;
}

// real - integer: fresh, a's terms, then b's converted and negated.
template <class K>
Poly<K, double> operator-(const Poly<K, double> &a, const Poly<K, int> &b) {
  Poly<K, double> r;
  r.Reserve(a.size() + b.size());
  for (const auto &[m, c] : a) r.AddTerm(m, c);
  for (const auto &[m, c] : b) r.AddTerm(m, -static_cast<double>(c));
  mixed_detail::CarrySum(r, a, b);
  return r;
}

// integer - real: a copy of b (b's symbol) with every sign flipped, then a's
// terms converted.
template <class K>
Poly<K, double> operator-(const Poly<K, int> &a, const Poly<K, double> &b) {
  Poly<K, double> r(b);
  r.NegateInPlace();
  for (const auto &[m, c] : a) r.AddTerm(m, static_cast<double>(c));
  return r;
}

// a * b: fresh; a's terms drive the outer loop, and each key's products
// are summed before the sum is zero-tested.
template <class K, class A, class B, std::enable_if_t<!std::is_same_v<A, B>, int> = 0>
Poly<K, double> operator*(const Poly<K, A> &a, const Poly<K, B> &b) {
  Poly<K, double> r;
  if (a.empty() || b.empty()) return r;
  typename Poly<K, double>::BatchAdder add(r, Poly<K, double>::ZeroTest::kTotal);
  utility::InterruptPoll poll;
  for (const auto &[ma, ca] : a) {
    poll.Step(b.size());
    for (const auto &[mb, cb] : b) add(MonomialProduct(ma, mb), static_cast<double>(ca) * static_cast<double>(cb));
  }
  add.Flush();
  r.SetCarried(Poly<K, double>::ProductRounding(a, b, r, static_cast<double>(a.size()) * static_cast<double>(b.size())));
  return r;
}

// ---- a polynomial and one term ---------------------------------------------------

namespace mixed_detail {

// Fresh: p's terms converted to R, then c added to the term m.
template <class R, class K, class C>
Poly<K, R> WithTerm(const Poly<K, C> &p, const K &m, typename Poly<K, R>::Wide c) {
  Poly<K, R> r;
  r.Reserve(p.size() + 1);
  for (const auto &[k, v] : p) r.AddTerm(k, static_cast<R>(v));
  r.SetCarried(p.carried());
  r.AddTerm(m, c);
  return r;
}

}  // namespace mixed_detail

// p + t: fresh, p's terms, then t (coefficient type CommonCoef).
template <class K, class C, class T>
Poly<K, CommonCoef<C, T>> operator+(const Poly<K, C> &p, const PolyTerm<K, T> &t) {
  using R = CommonCoef<C, T>;
  return mixed_detail::WithTerm<R>(p, t.first, static_cast<R>(t.second));
}

// p - t: fresh, p's terms, then t with its coefficient converted and negated
// (exactly: an integer coefficient of -2^31 subtracts as 2^31).
template <class K, class C, class T>
Poly<K, CommonCoef<C, T>> operator-(const Poly<K, C> &p, const PolyTerm<K, T> &t) {
  using R = CommonCoef<C, T>;
  return mixed_detail::WithTerm<R>(p, t.first, Poly<K, R>::Negated(static_cast<R>(t.second)));
}

// t - p: the polynomial difference of t and p (converted where needed),
// which is exact for integers and carries p's symbol as a copy of p would.
template <class K, class C, class T>
Poly<K, CommonCoef<C, T>> operator-(const PolyTerm<K, T> &t, const Poly<K, C> &p) {
  using R = CommonCoef<C, T>;
  const Poly<K, R> head(t.first, static_cast<R>(t.second));
  return head - AsCoef<R>(p);
}

// p * t: fresh; every product is tested on its own, so a zero coefficient
// gives the empty polynomial and a small one keeps the large products.
// Products that meet (x_0 * x_0 x_1 and x_0 x_1 * x_1) are summed before
// the sum is zero-tested (exactly, for integers).
template <class K, class C, class T>
Poly<K, CommonCoef<C, T>> operator*(const Poly<K, C> &p, const PolyTerm<K, T> &t) {
  using R = CommonCoef<C, T>;
  Poly<K, R> r;
  const R k = static_cast<R>(t.second);
  typename Poly<K, R>::BatchAdder add(r, Poly<K, R>::ZeroTest::kTotal);
  add.Reserve(p.size());
  if constexpr (!CoefTraits<R>::kIsInteger) {
    // Each product's rounding found as it is formed (none for whole numbers
    // times whole numbers: 128000000000 q0), k as a number typed, and the
    // sums where products met (x_0 * x_0 x_1 and x_0 x_1 * x_1).
    double own = 0;
    const int k_bits = CarriedRounding::SignificandBits(k);
    for (const auto &[m, c] : p)
      add(MonomialProduct(m, t.first),
          CarriedRounding::ProductRounding(static_cast<R>(c), k_bits, static_cast<R>(c) * k, own));
    add.Flush();
    CarriedRounding cr = p.carried().Scaled(static_cast<double>(k), TypedRounding(static_cast<double>(t.second)), own);
    // The constant stays one only where t is a number.
    if (!t.first.empty()) cr.constant = 0;
    cr.error += MergeRounding(p.size(), r.size(), 2, cr.magnitude);
    r.SetCarried(cr);
  } else {
    for (const auto &[m, c] : p) add(MonomialProduct(m, t.first), Poly<K, R>::Product(static_cast<R>(c), k));
    add.Flush();
  }
  return r;
}
template <class K, class C, class T>
Poly<K, CommonCoef<C, T>> operator*(const PolyTerm<K, T> &t, const Poly<K, C> &p) {
  return p * t;
}

}  // namespace tessel

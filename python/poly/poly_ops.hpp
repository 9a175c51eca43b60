// The value of each binary polynomial operator for every operand kind: a
// polynomial of either coefficient type, a number, or a dict or a term read
// from Python. The left operand is always the polynomial the operator is
// called on; the reflected forms put the operand first where the order
// matters (which terms enter the result first, which operand is copied).
//
// Numbers join a polynomial of their common coefficient type: a real number
// meets an integer polynomial as a fresh real copy, any other number meets a
// copy that keeps the polynomial's symbol.
#pragma once

#include <type_traits>

#include "core/poly.hpp"
#include "core/poly_convert.hpp"
#include "core/poly_mixed.hpp"

namespace ostrel::poly {

template <class X>
inline constexpr bool kIsNumber = std::is_arithmetic_v<X>;

template <class X>
inline constexpr bool kIsPoly = false;
template <class K, class C>
inline constexpr bool kIsPoly<tessel::Poly<K, C>> = true;

// p in the common coefficient type of p and the number type X.
template <class X, class P>
auto Promoted(const P &p) {
  return tessel::AsCoef<tessel::CommonCoef<typename P::Coef, X>>(p);
}

struct AddOp {
  template <class P, class X>
  auto operator()(const P &p, const X &x) const {
    if constexpr (kIsNumber<X>)
      return Promoted<X>(p) + x;
    else
      return p + x;
  }
};
// x + p: a polynomial operand's terms enter first; a term enters after p.
struct RAddOp {
  template <class P, class X>
  auto operator()(const P &p, const X &x) const {
    if constexpr (kIsPoly<X>)
      return x + p;
    else
      return AddOp()(p, x);
  }
};
struct SubOp {
  template <class P, class X>
  auto operator()(const P &p, const X &x) const {
    if constexpr (kIsNumber<X>)
      return Promoted<X>(p) - x;
    else
      return p - x;
  }
};
struct RSubOp {
  template <class P, class X>
  auto operator()(const P &p, const X &x) const {
    if constexpr (kIsNumber<X>)
      return x - Promoted<X>(p);
    else
      return x - p;
  }
};
struct MulOp {
  template <class P, class X>
  auto operator()(const P &p, const X &x) const {
    return p * x;
  }
};
// x * p: a polynomial operand drives the outer loop.
struct RMulOp {
  template <class P, class X>
  auto operator()(const P &p, const X &x) const {
    return x * p;
  }
};

// The other variable kind's view of a polynomial.
template <class C>
tessel::Poly<tessel::Ising, double> ToIsingPoly(const tessel::Poly<tessel::Binary, C> &p, bool ascending) {
  return tessel::ToIsing(p, ascending);
}
template <class C>
tessel::Poly<tessel::Ising, double> ToIsingPoly(const tessel::Poly<tessel::Ising, C> &p, bool) {
  return tessel::AsCoef<double>(p);
}
template <class C>
tessel::Poly<tessel::Binary, C> ToBinaryPoly(const tessel::Poly<tessel::Binary, C> &p, bool) {
  return p;
}
template <class C>
tessel::Poly<tessel::Binary, C> ToBinaryPoly(const tessel::Poly<tessel::Ising, C> &p, bool ascending) {
  return tessel::ToBinary(p, ascending);
}

}  // namespace ostrel::poly

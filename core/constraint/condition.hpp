// The condition of a constraint: one relation between a polynomial's value and
// a right-hand value, with its test and its text.
//
// Real coefficients compare with the tolerance 1e-10 (the bound is shifted,
// then compared); integer coefficients compare exactly, and the value they
// test is the polynomial's true value in 64 bits (WideCoef), never one
// wrapped to 32 bits. The relation code is read as an unsigned number: every
// code above 4 (negative ones included) behaves as "equal".
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "core/coef.hpp"
#include "core/poly.hpp"
#include "core/poly_text.hpp"

namespace tessel {

// How a coefficient type compares a value v with a right-hand value r.
template <class C>
struct ConditionTraits;

template <>
struct ConditionTraits<double> {
  static constexpr double kTolerance = 1e-10;
  static bool Eq(double v, double r) { return std::abs(v - r) <= kTolerance; }
  static bool Le(double v, double r) { return v <= r + kTolerance; }
  static bool Ge(double v, double r) { return v >= r - kTolerance; }
  static bool Lt(double v, double r) { return v < r - kTolerance; }
  static bool Gt(double v, double r) { return v > r + kTolerance; }
  static bool IsNaN(double v) { return std::isnan(v); }
};

template <>
struct ConditionTraits<int> {
  static bool Eq(int64_t v, int64_t r) { return v == r; }
  static bool Le(int64_t v, int64_t r) { return v <= r; }
  static bool Ge(int64_t v, int64_t r) { return v >= r; }
  static bool Lt(int64_t v, int64_t r) { return v < r; }
  static bool Gt(int64_t v, int64_t r) { return v > r; }
  static bool IsNaN(int64_t) { return false; }
};

template <class C>
struct Condition {
  enum Kind : int32_t { EQ = 0, LE = 1, GE = 2, LT = 3, GT = 4 };

  Kind kind = EQ;
  C value = C(0);

  Condition() = default;
  Condition(Kind k, C v) : kind(k), value(v) {}

  // Codes outside 0..4 act as EQ.
  static Kind Effective(Kind k) { return static_cast<uint32_t>(k) <= 4u ? k : EQ; }

  static const char *OperatorText(Kind k) {
    switch (Effective(k)) {
      case LE: return " <= ";
      case GE: return " >= ";
      case LT: return " < ";
      case GT: return " > ";
      default: return " == ";
    }
  }

  static bool Test(Kind k, WideCoef<C> v, C r) {
    using T = ConditionTraits<C>;
    switch (Effective(k)) {
      case LE: return T::Le(v, r);
      case GE: return T::Ge(v, r);
      case LT: return T::Lt(v, r);
      case GT: return T::Gt(v, r);
      default: return T::Eq(v, r);
    }
  }

  bool Test(WideCoef<C> v) const { return Test(kind, v, value); }

  // The test as a callable owning a copy of the right-hand value.
  std::function<bool(WideCoef<C>)> EvalFuncDetector() const {
    using T = ConditionTraits<C>;
    using W = WideCoef<C>;
    const C r = value;
    switch (Effective(kind)) {
      case LE: return [r](W v) { return T::Le(v, r); };
      case GE: return [r](W v) { return T::Ge(v, r); };
      case LT: return [r](W v) { return T::Lt(v, r); };
      case GT: return [r](W v) { return T::Gt(v, r); };
      default: return [r](W v) { return T::Eq(v, r); };
    }
  }

  // The text "<polynomial><operator><value>" as a callable owning its parts.
  template <class P>
  std::function<std::string(const P &)> StrFuncDetector() const {
    const C r = value;
    const char *op = OperatorText(kind);
    return [r, op](const P &p) { return WrittenText([&](std::ostream &os) { os << p << op << r; }); };
  }
};

}  // namespace tessel

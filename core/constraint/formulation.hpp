// Constraint builders: a condition on a polynomial becomes a constraint
// record whose penalty generator runs later with a model's Quadratizer.
//
//   Penalty       the polynomial itself is the penalty; the bound only tests
//   EqualTo       p == t: linear penalty p - t when t is p's least value,
//                 else (p - t)^2
//   LessEqual     p <= x   } checked against p's reachable range, then
//   GreaterEqual  p >= x   } formulated by a range encoding (frame ClampImpl)
//   Clamp         lo <= p <= hi } or, for the one-sided ones, a relaxation
//
// The range frame picks one of six forms for an admissible range [L, U] of p
// and two flags telling which side p can never violate:
//   both sides free            always satisfied, zero penalty
//   L == U                     equality at L
//   one side free              condition LE U (lower free) or GE L, penalty
//   neither side free          range test L <= p <= U, penalty
// where the penalty is built on the integers that the range holds, rounded
// inward (lo = ceil(L - 1e-10), hi = floor(U + 1e-10)): the product
// (p - lo)(p - hi) when hi - lo == 1, else (p - S)^2 with S the encoding's
// slack over [lo, hi]. So for integer-valued p the penalty is zero exactly on
// the values the condition accepts. A range that holds no integer, and bounds
// that are NaN, are refused with std::invalid_argument.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/constraint/condition.hpp"
#include "core/constraint/kind.hpp"
#include "core/constraint/range_poly.hpp"
#include "core/constraint/record.hpp"
#include "core/poly_text.hpp"

// How an inequality becomes a penalty (the Python enum of the same name).
enum class InequalityFormulation : int32_t {
  Unary = 0,
  Binary = 1,
  InverseBinary = 2,
  Linear = 3,
  InverseLinear = 4,
  Relaxation = 5,
  RelaxationLinear = 6,
  RelaxationQuadra = 7,
  Default = 8,
};

namespace tessel::constraint {

struct LinearPenaltyRelaxationTag {};
struct QuadraticPenaltyRelaxationTag {};
struct PenaltyRelaxationTag {};

// The least and greatest values of p that the kind's bound gives.
template <class K, class C>
std::pair<C, C> ValueRange(const Poly<K, C> &p) {
  return KindTraits<K>::ValueRange(p);
}

namespace detail {

template <class K, class C>
using P = Poly<K, C>;

template <class K, class C>
auto QuadratizeFn() {
  return [](const P<K, C> &p, Quadratizer &q) { return KindTraits<K>::Quadratize(p, q); };
}

template <class K, class C>
auto ZeroPenalty() {
  return [](const P<K, C> &, Quadratizer &) { return P<K, C>(); };
}

template <class K, class C>
auto LinearAt(C v) {
  return [v](const P<K, C> &p, Quadratizer &q) { return KindTraits<K>::Quadratize(p - v, q); };
}

template <class K, class C>
auto SquaredAt(C v) {
  return [v](const P<K, C> &p, Quadratizer &q) {
    const P<K, C> d = p - v;
    return KindTraits<K>::Quadratize(P<K, C>::Multiply(d, d), q);
  };
}

template <class K, class C>
auto ProductAt(int lo, int hi) {
  return [lo, hi](const P<K, C> &p, Quadratizer &q) {
    return KindTraits<K>::Quadratize(P<K, C>::Multiply(p - static_cast<C>(lo), p - static_cast<C>(hi)), q);
  };
}

template <class K, class C, class E>
auto EncodedAt(int lo, int hi, E enc) {
  return [lo, hi, enc](const P<K, C> &p, Quadratizer &q) {
    (void)enc;
    P<K, C> d = p - E::template Encode<K, C>(lo, hi, q);
    return KindTraits<K>::Quadratize(P<K, C>::Multiply(d, d), q);
  };
}

template <class C>
std::string Str(C v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

template <class K, class C>
auto LeText(C x) {
  return [x](const P<K, C> &p) {
    std::ostringstream os;
    os << p << " <= " << x;
    return os.str();
  };
}

template <class K, class C>
auto GeText(C v) {
  return [v](const P<K, C> &p) {
    std::ostringstream os;
    os << p << " >= " << v;
    return os.str();
  };
}

// The text of a greater-or-equal relaxation, whose record holds -p: the
// polynomial is negated back before it is written.
template <class K, class C>
auto NegatedGeText(C v) {
  return [v](const P<K, C> &q) {
    P<K, C> p(q);
    p.NegateInPlace();
    std::ostringstream os;
    os << p << " >= " << v;
    return os.str();
  };
}

template <class K, class C>
auto ClampText(C lo, C hi) {
  return [lo, hi](const P<K, C> &p) {
    std::ostringstream os;
    os << lo << " <= " << p << " <= " << hi;
    return os.str();
  };
}

template <class C>
void RefuseNaN(C v, const char *which) {
  if (BoundTraits<C>::IsNaN(v)) throw std::invalid_argument(std::string(which) + " argument must not be NaN");
}

// The integers of [lower, upper], rounded inward; refused when there is none
// or when they leave the 32-bit range.
template <class C>
std::pair<int, int> SlackRange(C lower, C upper) {
  const double lo = BoundTraits<C>::RoundUp(lower);
  const double hi = BoundTraits<C>::RoundDown(upper);
  if (!(lo <= hi)) {
    throw std::invalid_argument("the admissible range [" + Str(lower) + ", " + Str(upper) +
                                "] holds no integer value for the constraint's slack");
  }
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  if (lo < kMin || hi > kMax || hi - lo > kMax) {
    throw std::invalid_argument("the admissible range [" + Str(lower) + ", " + Str(upper) +
                                "] is too wide for the constraint's slack");
  }
  return {static_cast<int>(lo), static_cast<int>(hi)};
}

}  // namespace detail

// ---- penalty ------------------------------------------------------------------------

// The polynomial is its own penalty; condition "== 0".
template <class K, class C>
Constraint<K, C> Penalty(Poly<K, C> p, const std::string &label) {
  return Constraint<K, C>::Unconditioned(std::move(p), detail::QuadratizeFn<K, C>(), label);
}

// The polynomial is its own penalty; the condition only tests and prints.
template <class K, class C>
Constraint<K, C> Penalty(Poly<K, C> p, const Condition<C> &cond, const std::string &label) {
  detail::RefuseNaN(cond.value, "bound");
  return Constraint<K, C>::WithCondition(std::move(p), detail::QuadratizeFn<K, C>(), cond, label);
}

// ---- equality -----------------------------------------------------------------------

// p == target. `at_minimum`: target is p's least value, so p - target is
// never negative and serves as a linear penalty.
template <class K, class C>
Constraint<K, C> EqualToImpl(const Poly<K, C> &p, std::type_identity_t<C> target, bool at_minimum,
                             const std::string &label) {
  const Condition<C> cond(Condition<C>::EQ, target);
  if (at_minimum) return Constraint<K, C>::WithCondition(Poly<K, C>(p), detail::LinearAt<K, C>(target), cond, label);
  return Constraint<K, C>::WithCondition(Poly<K, C>(p), detail::SquaredAt<K, C>(target), cond, label);
}

// The same with the caller's text in place of the condition's.
template <class K, class C, class Text>
Constraint<K, C> EqualToImpl(const Poly<K, C> &p, std::type_identity_t<C> target, bool at_minimum, Text &&text,
                             const std::string &label) {
  const Condition<C> cond(Condition<C>::EQ, target);
  if (at_minimum)
    return Constraint<K, C>::WithTextAndCondition(Poly<K, C>(p), detail::LinearAt<K, C>(target),
                                                  std::forward<Text>(text), cond, label);
  return Constraint<K, C>::WithTextAndCondition(Poly<K, C>(p), detail::SquaredAt<K, C>(target),
                                                std::forward<Text>(text), cond, label);
}

template <class K, class C>
Constraint<K, C> EqualTo(const Poly<K, C> &p, std::type_identity_t<C> target, const std::string &label) {
  const auto [lo, hi] = ValueRange(p);
  if (BoundTraits<C>::IsNaN(target) || target < lo || target > hi)
    throw std::invalid_argument("second argument must be in expected range");
  return EqualToImpl(p, target, lo >= target, label);
}

// ---- the range frame ------------------------------------------------------------------

template <class K, class C, class Text, range_poly::Encoding E>
Constraint<K, C> ClampImpl(const Poly<K, C> &p, C lower, C upper, bool lower_free, bool upper_free, Text &&text,
                           const std::string &label, E enc) {
  using PolyType = Poly<K, C>;
  using T = ConditionTraits<C>;
  if (lower_free && upper_free) {
    return Constraint<K, C>::WithTextAndTest(PolyType(p), detail::ZeroPenalty<K, C>(), [](C) { return true; },
                                             std::forward<Text>(text), label);
  }
  if (lower == upper) return EqualToImpl(p, lower, lower_free, std::forward<Text>(text), label);

  const auto [lo, hi] = detail::SlackRange(lower, upper);
  typename Constraint<K, C>::PenaltyFunc gen;
  if (int64_t(hi) - lo == 1)
    gen = detail::ProductAt<K, C>(lo, hi);
  else
    gen = detail::EncodedAt<K, C>(lo, hi, enc);

  if (lower_free || upper_free) {
    const Condition<C> cond = lower_free ? Condition<C>(Condition<C>::LE, upper) : Condition<C>(Condition<C>::GE, lower);
    return Constraint<K, C>::WithTextAndCondition(PolyType(p), std::move(gen), std::forward<Text>(text), cond, label);
  }
  auto in_range = [lower, upper](C v) { return T::Ge(v, lower) && T::Le(v, upper); };
  return Constraint<K, C>::WithTextAndTest(PolyType(p), std::move(gen), in_range, std::forward<Text>(text), label);
}

// ---- relaxations ----------------------------------------------------------------------
//
// The condition q <= hi on a polynomial q whose least value is lo, without
// slack variables: the linear relaxation's penalty (q - lo) / (hi - lo) is 0 at
// the least value and 1 at the bound; the quadratic relaxation's penalty
// ((q - t) / (hi - t))^2 is 0 at a point t between the least value and the
// bound. A zero penalty therefore always satisfies the condition, but
// satisfying it does not make the penalty zero.

struct LinearPenaltyRelaxationImpl {
  template <class K, class C>
  static auto Generator(C lo, C hi) {
    return [lo, hi](const Poly<K, C> &g, Quadratizer &q) {
      const Poly<K, C> d = g - lo;
      const C width = hi - lo;
      Poly<K, C> scaled;
      scaled.terms.reserve(d.terms.size());
      for (const auto &[m, c] : d.terms) scaled.AddTerm(m, c / width);
      return KindTraits<K>::Quadratize(scaled, q);
    };
  }
};

struct QuadraticPenaltyRelaxationImpl {
  template <class K, class C>
  static auto Generator(C t, C hi) {
    return [t, hi](const Poly<K, C> &g, Quadratizer &q) {
      const Poly<K, C> d = g - t;
      const Poly<K, C> sq = Poly<K, C>::Multiply(d, d);
      const C scale = (hi - t) * (hi - t);
      Poly<K, C> scaled;
      scaled.terms.reserve(sq.terms.size());
      for (const auto &[m, c] : sq.terms) scaled.AddTerm(m, c / scale);
      return KindTraits<K>::Quadratize(scaled, q);
    };
  }
  static double ClampRatio(double r) {
    if (std::isnan(r)) throw std::invalid_argument("ratio must not be NaN");
    if (r < 0.0) r = 0.0;
    if (r > 0.98) r = 0.98;
    return r;
  }
};

namespace detail {

template <class K, class C, class Text>
Constraint<K, C> AlwaysSatisfied(Poly<K, C> &&q, Text &&text, const std::string &label) {
  return Constraint<K, C>::WithTextAndTest(std::move(q), ZeroPenalty<K, C>(), [](C) { return true; },
                                           std::forward<Text>(text), label);
}

template <class K, class C, class Gen, class Text>
Constraint<K, C> RelaxedLe(Poly<K, C> &&q, Gen &&gen, C hi, Text &&text, const std::string &label) {
  return Constraint<K, C>::WithTextAndCondition(std::move(q), std::forward<Gen>(gen), std::forward<Text>(text),
                                                Condition<C>(Condition<C>::LE, hi), label);
}

template <class K, class C>
bool HasTermOfDegreeTwoOrMore(const Poly<K, C> &p) {
  for (const auto &t : p.terms)
    if (t.first.size() > 1) return true;
  return false;
}

template <class K, class C>
void CheckLessEqual(const Poly<K, C> &p, C x, C &min, C &max) {
  RefuseNaN(x, "second");
  std::tie(min, max) = ValueRange(p);
  if (x < min) throw std::invalid_argument("second argument must NOT be less than expected minimum value");
}

template <class K, class C>
void CheckGreaterEqual(const Poly<K, C> &p, C v, C &min, C &max) {
  RefuseNaN(v, "second");
  std::tie(min, max) = ValueRange(p);
  if (v > max) throw std::invalid_argument("second argument must NOT be greater than expected maximum value");
}

}  // namespace detail

// ---- less-or-equal ----------------------------------------------------------------------

template <class K, class C, range_poly::Encoding E>
Constraint<K, C> LessEqual(const Poly<K, C> &p, std::type_identity_t<C> x, const std::string &label, E enc) {
  C min, max;
  detail::CheckLessEqual(p, x, min, max);
  const C upper = max < x ? max : x;
  return ClampImpl(p, min, upper, true, max == upper, detail::LeText<K, C>(x), label, enc);
}

template <class K, class C>
Constraint<K, C> LessEqual(const Poly<K, C> &p, std::type_identity_t<C> x, const std::string &label,
                           LinearPenaltyRelaxationTag) {
  C min, max;
  detail::CheckLessEqual(p, x, min, max);
  const C upper = max < x ? max : x;
  if (BoundTraits<C>::Near(max, upper)) return detail::AlwaysSatisfied(Poly<K, C>(p), detail::LeText<K, C>(x), label);
  if (BoundTraits<C>::Near(upper, min)) return EqualToImpl(p, upper, true, detail::LeText<K, C>(x), label);
  return detail::RelaxedLe(Poly<K, C>(p), LinearPenaltyRelaxationImpl::Generator<K, C>(min, upper), upper,
                           detail::LeText<K, C>(x), label);
}

template <class K, class C>
Constraint<K, C> LessEqual(const Poly<K, C> &p, std::type_identity_t<C> x, const std::string &label,
                           QuadraticPenaltyRelaxationTag, double ratio) {
  C min, max;
  detail::CheckLessEqual(p, x, min, max);
  const C upper = max < x ? max : x;
  if (BoundTraits<C>::Near(max, upper)) return detail::AlwaysSatisfied(Poly<K, C>(p), detail::LeText<K, C>(x), label);
  if (BoundTraits<C>::Near(upper, min)) return EqualToImpl(p, min, true, detail::LeText<K, C>(x), label);
  const double r = QuadraticPenaltyRelaxationImpl::ClampRatio(ratio);
  const C t = (1 - r) * min + r * upper;
  return detail::RelaxedLe(Poly<K, C>(p), QuadraticPenaltyRelaxationImpl::Generator<K, C>(t, upper), upper,
                           detail::LeText<K, C>(x), label);
}

// The formulation switch: 0-4 the encodings, 5 the linear relaxation for a
// polynomial with a term of degree two or more and the quadratic one
// otherwise, 6 linear, 7 quadratic, anything else the automatic encoding.
template <class K, class C>
Constraint<K, C> LessEqual(const Poly<K, C> &p, std::type_identity_t<C> x, const std::string &label,
                           InequalityFormulation method, double ratio) {
  switch (static_cast<uint32_t>(method)) {
    case 0: return LessEqual(p, x, label, range_poly::UnaryEncoding{});
    case 1: return LessEqual(p, x, label, range_poly::BinaryEncoding<range_poly::Monomial<range_poly::Recur>>{});
    case 2: return LessEqual(p, x, label, range_poly::InvBinaryEncoding<range_poly::Monomial<range_poly::Recur>>{});
    case 3: return LessEqual(p, x, label, range_poly::Linear<range_poly::Binomial<range_poly::Recur>>{});
    case 4: return LessEqual(p, x, label, range_poly::InvLinear<range_poly::Binomial<range_poly::Recur>>{});
    case 5:
      if (detail::HasTermOfDegreeTwoOrMore(p)) return LessEqual(p, x, label, LinearPenaltyRelaxationTag{});
      return LessEqual(p, x, label, QuadraticPenaltyRelaxationTag{}, ratio);
    case 6: return LessEqual(p, x, label, LinearPenaltyRelaxationTag{});
    case 7: return LessEqual(p, x, label, QuadraticPenaltyRelaxationTag{}, ratio);
    default: return LessEqual(p, x, label, range_poly::AutoSelectedEncoding<false>{});
  }
}

// ---- greater-or-equal -------------------------------------------------------------------

template <class K, class C, range_poly::Encoding E>
Constraint<K, C> GreaterEqual(const Poly<K, C> &p, std::type_identity_t<C> v, const std::string &label, E enc) {
  C min, max;
  detail::CheckGreaterEqual(p, v, min, max);
  const C lower = min > v ? min : v;
  return ClampImpl(p, lower, max, min == lower, true, detail::GeText<K, C>(v), label, enc);
}

// p >= v is stated as -p <= -L on the negated polynomial, which the record
// holds; its text negates it back.
template <class K, class C>
Constraint<K, C> GreaterEqual(const Poly<K, C> &p, std::type_identity_t<C> v, const std::string &label,
                              LinearPenaltyRelaxationTag) {
  C min, max;
  detail::CheckGreaterEqual(p, v, min, max);
  Poly<K, C> q(p);
  q.NegateInPlace();
  const C lower = min > v ? min : v;
  auto text = detail::NegatedGeText<K, C>(v);
  if (BoundTraits<C>::Near(min, lower)) return detail::AlwaysSatisfied(std::move(q), std::move(text), label);
  if (BoundTraits<C>::Near(max, lower)) return EqualToImpl(q, -lower, true, std::move(text), label);
  return detail::RelaxedLe(std::move(q), LinearPenaltyRelaxationImpl::Generator<K, C>(-max, -lower), -lower,
                           std::move(text), label);
}

template <class K, class C>
Constraint<K, C> GreaterEqual(const Poly<K, C> &p, std::type_identity_t<C> v, const std::string &label,
                              QuadraticPenaltyRelaxationTag, double ratio) {
  C min, max;
  detail::CheckGreaterEqual(p, v, min, max);
  Poly<K, C> q(p);
  q.NegateInPlace();
  const C lower = min > v ? min : v;
  auto text = detail::NegatedGeText<K, C>(v);
  if (BoundTraits<C>::Near(min, lower)) return detail::AlwaysSatisfied(std::move(q), std::move(text), label);
  if (BoundTraits<C>::Near(max, lower)) return EqualToImpl(q, -max, true, std::move(text), label);
  const double r = QuadraticPenaltyRelaxationImpl::ClampRatio(ratio);
  const C t = (1 - r) * (-max) + r * (-lower);
  return detail::RelaxedLe(std::move(q), QuadraticPenaltyRelaxationImpl::Generator<K, C>(t, -lower), -lower,
                           std::move(text), label);
}

template <class K, class C>
Constraint<K, C> GreaterEqual(const Poly<K, C> &p, std::type_identity_t<C> v, const std::string &label,
                              InequalityFormulation method, double ratio) {
  switch (static_cast<uint32_t>(method)) {
    case 0: return GreaterEqual(p, v, label, range_poly::UnaryEncoding{});
    case 1: return GreaterEqual(p, v, label, range_poly::BinaryEncoding<range_poly::Monomial<range_poly::Recur>>{});
    case 2: return GreaterEqual(p, v, label, range_poly::InvBinaryEncoding<range_poly::Monomial<range_poly::Recur>>{});
    case 3: return GreaterEqual(p, v, label, range_poly::Linear<range_poly::Binomial<range_poly::Recur>>{});
    case 4: return GreaterEqual(p, v, label, range_poly::InvLinear<range_poly::Binomial<range_poly::Recur>>{});
    case 5:
      if (detail::HasTermOfDegreeTwoOrMore(p)) return GreaterEqual(p, v, label, LinearPenaltyRelaxationTag{});
      return GreaterEqual(p, v, label, QuadraticPenaltyRelaxationTag{}, ratio);
    case 6: return GreaterEqual(p, v, label, LinearPenaltyRelaxationTag{});
    case 7: return GreaterEqual(p, v, label, QuadraticPenaltyRelaxationTag{}, ratio);
    default: return GreaterEqual(p, v, label, range_poly::AutoSelectedEncoding<false>{});
  }
}

// ---- two-sided --------------------------------------------------------------------------

template <class K, class C, range_poly::Encoding E>
Constraint<K, C> Clamp(const Poly<K, C> &p, std::type_identity_t<C> lo, std::type_identity_t<C> hi,
                       const std::string &label, E enc) {
  detail::RefuseNaN(lo, "second");
  detail::RefuseNaN(hi, "third");
  const auto [min, max] = ValueRange(p);
  if (lo > hi) throw std::invalid_argument("third argument must NOT be less than second one");
  if (hi < min) throw std::invalid_argument("third argument must NOT be less than expected minimum value");
  if (lo > max) throw std::invalid_argument("second argument must NOT be greater than expected maximum value");
  const C lower = min > lo ? min : lo;
  const C upper = max < hi ? max : hi;
  return ClampImpl(p, lower, upper, min == lower, max == upper, detail::ClampText<K, C>(lo, hi), label, enc);
}

// 0-4 the encodings; every other value (the relaxations included) the
// automatic encoding.
template <class K, class C>
Constraint<K, C> Clamp(const Poly<K, C> &p, std::type_identity_t<C> lo, std::type_identity_t<C> hi,
                       const std::string &label, InequalityFormulation method) {
  switch (static_cast<uint32_t>(method)) {
    case 0: return Clamp(p, lo, hi, label, range_poly::UnaryEncoding{});
    case 1: return Clamp(p, lo, hi, label, range_poly::BinaryEncoding<range_poly::Monomial<range_poly::Recur>>{});
    case 2: return Clamp(p, lo, hi, label, range_poly::InvBinaryEncoding<range_poly::Monomial<range_poly::Recur>>{});
    case 3: return Clamp(p, lo, hi, label, range_poly::Linear<range_poly::Binomial<range_poly::Recur>>{});
    case 4: return Clamp(p, lo, hi, label, range_poly::InvLinear<range_poly::Binomial<range_poly::Recur>>{});
    default: return Clamp(p, lo, hi, label, range_poly::AutoSelectedEncoding<false>{});
  }
}

// ---- compiled once for the library ----------------------------------------------------

extern template Constraint<Binary, double> LessEqual<Binary, double>(const Poly<Binary, double> &, double,
                                                                     const std::string &, InequalityFormulation,
                                                                     double);
extern template Constraint<Binary, double> GreaterEqual<Binary, double>(const Poly<Binary, double> &, double,
                                                                        const std::string &, InequalityFormulation,
                                                                        double);
extern template Constraint<Binary, double> Clamp<Binary, double>(const Poly<Binary, double> &, double, double,
                                                                 const std::string &, InequalityFormulation);
extern template Constraint<Binary, double> EqualTo<Binary, double>(const Poly<Binary, double> &, double,
                                                                   const std::string &);

}  // namespace tessel::constraint

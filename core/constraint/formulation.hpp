// Constraint builders: a condition on a polynomial becomes a constraint
// record whose penalty generator runs later with a model's Quadratizer. One
// template over the variable kind and the coefficient type; what differs
// between them is in KindTraits and CoefTraits (kind.hpp, coef.hpp).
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
// (p - lo)(p - hi) when hi - lo == 1 and p takes integer values only, else the
// square of the kind's slack gap over [lo, hi] (binary (p - S)^2 with S the
// encoding's slack, spins (2p - S)^2 with S a sum of fresh spins). The product
// is negative strictly between its ends, so a p with real coefficients, which
// can lie there, gets the square instead: every penalty is non-negative at
// every assignment, and for integer-valued p it is zero exactly on the values
// the condition accepts. A range that holds no integer, and bounds that are
// NaN, are refused with std::invalid_argument. Integer coefficients compare
// exactly and need no rounding.
//
// Squaring a polynomial of n terms takes up to n (n + 1) / 2 products: a
// penalty that cannot fit in the memory available is refused with a
// MemoryError (utility::MemoryRefused) naming its size, when the constraint
// is built and again before the penalty is expanded.
#pragma once

#include <cmath>
#include <cstddef>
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
#include "core/memory.hpp"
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

template <class T>
concept RelaxationTag = std::is_same_v<T, LinearPenaltyRelaxationTag> || std::is_same_v<T, QuadraticPenaltyRelaxationTag>;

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

// Refuses the square of a polynomial of `terms` terms when the memory it
// needs is not available: up to terms (terms + 1) / 2 products, each
// collected once and then stored in the result.
template <class K, class C>
void RequireSquareMemory(std::size_t terms) {
  using utility::SaturatingAdd;
  using utility::SaturatingMul;
  const std::size_t products = SaturatingMul(terms, SaturatingAdd(terms, 1)) / 2;
  const std::size_t bytes = SaturatingMul(products, 2 * sizeof(typename P<K, C>::value_type));
  utility::RequireMemoryFor(bytes, [&] { return "a penalty of up to " + std::to_string(products) + " terms"; });
}

// d * d, checked against the memory available first.
template <class K, class C>
P<K, C> CheckedSquare(const P<K, C> &d) {
  RequireSquareMemory<K, C>(d.size());
  return P<K, C>::Multiply(d, d);
}

template <class K, class C>
auto LinearAt(C v) {
  return [v](const P<K, C> &p, Quadratizer &q) { return KindTraits<K>::Quadratize(p - v, q); };
}

template <class K, class C>
auto SquaredAt(C v) {
  return [v](const P<K, C> &p, Quadratizer &q) { return KindTraits<K>::Quadratize(CheckedSquare(p - v), q); };
}

// (p - lo)(p - lo - 1), formed as (p - lo)^2 - (p - lo): each pair of terms
// is multiplied once.
template <class K, class C>
auto ProductAt(int lo) {
  return [lo](const P<K, C> &p, Quadratizer &q) {
    const P<K, C> d = p - static_cast<C>(lo);
    P<K, C> product = CheckedSquare(d);
    product -= d;
    return KindTraits<K>::Quadratize(std::move(product), q);
  };
}

// The slack form over the integers lo..hi: the square of the kind's slack
// gap (binary p - S, spins 2p - S), its fresh variables drawn first.
template <class K, class C, class E>
auto EncodedAt(int lo, int hi, E enc) {
  return [lo, hi, enc](const P<K, C> &p, Quadratizer &q) {
    return KindTraits<K>::Quadratize(CheckedSquare(KindTraits<K>::SlackGap(p, lo, hi, enc, q)), q);
  };
}

template <class C>
std::string Str(C v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// "<p> <= x" and "<p> >= v" with the caller's own bound.
template <class K, class C>
auto LeText(C x) {
  return Condition<C>(Condition<C>::LE, x).template StrFuncDetector<P<K, C>>();
}

template <class K, class C>
auto GeText(C v) {
  return Condition<C>(Condition<C>::GE, v).template StrFuncDetector<P<K, C>>();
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

// The most slack variables an encoding may draw. The penalty (p - S)^2 holds
// a term for every pair of them, so far fewer than the range's width can be
// built; the binary and automatic encodings need at most a few dozen.
constexpr uint32_t kMaxSlackVariables = uint32_t(1) << 14;

inline void CheckSlackCount(uint64_t count) {
  if (count > kMaxSlackVariables)
    throw std::invalid_argument("this encoding of the range needs " + std::to_string(count) +
                                " slack variables, more than the limit of " + std::to_string(kMaxSlackVariables) +
                                "; the Binary and Default formulations need only a few");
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
  detail::RequireSquareMemory<K, C>(p.size() + 1);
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
  detail::RequireSquareMemory<K, C>(p.size() + 1);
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

  // The product form only where p cannot lie strictly between its ends.
  const auto [lo, hi] = detail::SlackRange(lower, upper);
  typename Constraint<K, C>::PenaltyFunc gen;
  if (int64_t(hi) - lo == 1 && KindTraits<K>::TakesIntegerValues(p)) {
    detail::RequireSquareMemory<K, C>(p.size() + 1);
    gen = detail::ProductAt<K, C>(lo);
  } else {
    const uint64_t slack = KindTraits<K>::template SlackCount<E>(int64_t(hi) - lo);
    detail::CheckSlackCount(slack);
    detail::RequireSquareMemory<K, C>(p.size() + slack + 1);
    gen = detail::EncodedAt<K, C>(lo, hi, enc);
  }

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
//
// Integer coefficients stay integers: the linear relaxation divides each
// coefficient of q - lo by the width with truncation toward zero (so it is
// refused when no variable term would survive: its penalty would never
// penalise anything), and the quadratic relaxation's point t is truncated
// toward zero and its square is left unscaled. The spin kinds have no
// relaxations.

struct LinearPenaltyRelaxationImpl {
  // (g - lo) / (hi - lo), coefficient by coefficient.
  template <class K, class C>
  static Poly<K, C> Scaled(const Poly<K, C> &g, C lo, C hi) {
    using T = CoefTraits<C>;
    const Poly<K, C> d = g - lo;
    const C width = T::Sub(hi, lo);
    Poly<K, C> scaled;
    for (const auto &[m, c] : d) scaled.AddTerm(m, T::Div(c, width));
    return scaled;
  }
  // Refuses an integer relaxation whose every variable term vanishes in
  // the truncating division.
  template <class K, class C>
  static void CheckSomeTermSurvives(const Poly<K, C> &g, C lo, C hi) {
    if constexpr (CoefTraits<C>::kIsInteger) {
      const C width = CoefTraits<C>::Sub(hi, lo);
      for (const auto &[m, c] : g)
        if (!m.empty() && CoefTraits<C>::Div(c, width) != 0) return;
      std::ostringstream os;
      os << "the linear relaxation leaves no variable term: every coefficient is smaller in magnitude than the "
            "range width "
         << width << "; choose another formulation";
      throw std::invalid_argument(os.str());
    }
  }
  template <class K, class C>
  static auto Generator(C lo, C hi) {
    return [lo, hi](const Poly<K, C> &g, Quadratizer &q) { return KindTraits<K>::Quadratize(Scaled(g, lo, hi), q); };
  }
};

struct QuadraticPenaltyRelaxationImpl {
  template <class K, class C>
  static auto Generator(C t, C hi) {
    return [t, hi](const Poly<K, C> &g, Quadratizer &q) {
      Poly<K, C> sq = detail::CheckedSquare(g - t);
      if constexpr (!CoefTraits<C>::kIsInteger) {
        const C scale = (hi - t) * (hi - t);
        Poly<K, C> scaled;
        for (const auto &[m, c] : sq) scaled.AddTerm(m, c / scale);
        sq = std::move(scaled);
      } else {
        (void)hi;
      }
      return KindTraits<K>::Quadratize(std::move(sq), q);
    };
  }
  static double ClampRatio(double r) {
    if (std::isnan(r)) throw std::invalid_argument("ratio must not be NaN");
    if (r < 0.0) r = 0.0;
    if (r > 0.98) r = 0.98;
    return r;
  }
  // The point of zero penalty, (1 - r) lo + r hi (truncated for integers).
  template <class C>
  static C Point(C lo, C hi, double r) {
    return ToCoef<C>((1 - r) * static_cast<double>(lo) + r * static_cast<double>(hi));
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

// The relaxed form of q <= h for a polynomial q whose reachable range is
// [qmin, qmax]: always satisfied when h is (within 1e-10) at qmax; equality
// at the least value when h is at qmin (the linear relaxation states it at h);
// otherwise the relaxation's penalty with the condition LE h.
template <class K, class C, class Text, class Tag>
Constraint<K, C> RelaxedLessEqual(Poly<K, C> &&q, C qmin, C qmax, C h, Text &&text, const std::string &label, Tag,
                                  double ratio) {
  constexpr bool kLinear = std::is_same_v<Tag, LinearPenaltyRelaxationTag>;
  if (BoundTraits<C>::Near(qmax, h)) return AlwaysSatisfied(std::move(q), std::forward<Text>(text), label);
  if (BoundTraits<C>::Near(h, qmin)) return EqualToImpl(q, kLinear ? h : qmin, true, std::forward<Text>(text), label);
  if constexpr (kLinear) {
    LinearPenaltyRelaxationImpl::CheckSomeTermSurvives(q, qmin, h);
    return RelaxedLe(std::move(q), LinearPenaltyRelaxationImpl::Generator<K, C>(qmin, h), h, std::forward<Text>(text),
                     label);
  } else {
    const double r = QuadraticPenaltyRelaxationImpl::ClampRatio(ratio);
    const C t = QuadraticPenaltyRelaxationImpl::Point(qmin, h, r);
    RequireSquareMemory<K, C>(q.size() + 1);
    return RelaxedLe(std::move(q), QuadraticPenaltyRelaxationImpl::Generator<K, C>(t, h), h, std::forward<Text>(text),
                     label);
  }
}

// The relaxation formulations of a kind that has none, after the bound check.
[[noreturn]] inline void RefuseRelaxation() {
  throw std::runtime_error("RelaxationMethod is not implemented for Ising polynomials");
}

template <class K, class C>
bool HasTermOfDegreeTwoOrMore(const Poly<K, C> &p) {
  for (const auto &[m, c] : p)
    if (m.size() > 1) return true;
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

// ---- the formulation switches ---------------------------------------------------------

// Calls `build` with the encoding a formulation selects: 0-4 their encodings,
// every other value the automatic one.
template <class Build>
auto WithEncoding(InequalityFormulation method, Build &&build) {
  using namespace range_poly;
  switch (static_cast<uint32_t>(method)) {
    case 0: return build(UnaryEncoding{});
    case 1: return build(BinaryEncoding<Monomial<Recur>>{});
    case 2: return build(InvBinaryEncoding<Monomial<Recur>>{});
    case 3: return build(Linear<Binomial<Recur>>{});
    case 4: return build(InvLinear<Binomial<Recur>>{});
    default: return build(AutoSelectedEncoding<false>{});
  }
}

// ---- less-or-equal ----------------------------------------------------------------------

template <class K, class C, range_poly::Encoding E>
Constraint<K, C> LessEqual(const Poly<K, C> &p, std::type_identity_t<C> x, const std::string &label, E enc) {
  C min, max;
  detail::CheckLessEqual(p, x, min, max);
  const C upper = max < x ? max : x;
  return ClampImpl(p, min, upper, true, max == upper, detail::LeText<K, C>(x), label, enc);
}

// The relaxations (the ratio places the quadratic relaxation's zero).
template <class K, class C, RelaxationTag Tag>
Constraint<K, C> LessEqual(const Poly<K, C> &p, std::type_identity_t<C> x, const std::string &label, Tag tag,
                           double ratio = 0.5) {
  C min, max;
  detail::CheckLessEqual(p, x, min, max);
  if constexpr (!KindTraits<K>::kHasRelaxations) {
    detail::RefuseRelaxation();
  } else {
    return detail::RelaxedLessEqual(Poly<K, C>(p), min, max, max < x ? max : x, detail::LeText<K, C>(x), label, tag,
                                    ratio);
  }
}

// The formulation switch of the inequalities: 0-4 the encodings, 5 the
// linear relaxation for a polynomial with a term of degree two or more and
// the quadratic one otherwise, 6 linear, 7 quadratic, anything else the
// automatic encoding. `build` is called with the chosen encoding, or with
// the chosen relaxation and the ratio.
template <class K, class C, class Build>
Constraint<K, C> WithInequalityFormulation(InequalityFormulation method, const Poly<K, C> &p, double ratio,
                                           Build &&build) {
  if (std::isnan(ratio)) throw std::invalid_argument("ratio must not be NaN");
  uint32_t m = static_cast<uint32_t>(method);
  if (m == 5) m = detail::HasTermOfDegreeTwoOrMore(p) ? 6 : 7;
  if (m == 6) return build(LinearPenaltyRelaxationTag{}, ratio);
  if (m == 7) return build(QuadraticPenaltyRelaxationTag{}, ratio);
  return WithEncoding(method, std::forward<Build>(build));
}

template <class K, class C>
Constraint<K, C> LessEqual(const Poly<K, C> &p, std::type_identity_t<C> x, const std::string &label,
                           InequalityFormulation method, double ratio) {
  return WithInequalityFormulation(method, p, ratio, [&](auto... how) { return LessEqual(p, x, label, how...); });
}

// ---- greater-or-equal -------------------------------------------------------------------

template <class K, class C, range_poly::Encoding E>
Constraint<K, C> GreaterEqual(const Poly<K, C> &p, std::type_identity_t<C> v, const std::string &label, E enc) {
  C min, max;
  detail::CheckGreaterEqual(p, v, min, max);
  const C lower = min > v ? min : v;
  return ClampImpl(p, lower, max, min == lower, true, detail::GeText<K, C>(v), label, enc);
}

// p >= v is stated as -p <= -L (L the larger of v and p's least value) on the
// negated polynomial, which the record holds; its text negates it back.
template <class K, class C, RelaxationTag Tag>
Constraint<K, C> GreaterEqual(const Poly<K, C> &p, std::type_identity_t<C> v, const std::string &label, Tag tag,
                              double ratio = 0.5) {
  C min, max;
  detail::CheckGreaterEqual(p, v, min, max);
  if constexpr (!KindTraits<K>::kHasRelaxations) {
    detail::RefuseRelaxation();
  } else {
    using T = CoefTraits<C>;
    Poly<K, C> q(p);
    q.NegateInPlace();
    const C lower = min > v ? min : v;
    return detail::RelaxedLessEqual(std::move(q), T::Neg(max), T::Neg(min), T::Neg(lower),
                                    detail::NegatedGeText<K, C>(v), label, tag, ratio);
  }
}

template <class K, class C>
Constraint<K, C> GreaterEqual(const Poly<K, C> &p, std::type_identity_t<C> v, const std::string &label,
                              InequalityFormulation method, double ratio) {
  return WithInequalityFormulation(method, p, ratio, [&](auto... how) { return GreaterEqual(p, v, label, how...); });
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
  return WithEncoding(method, [&](auto enc) { return Clamp(p, lo, hi, label, enc); });
}

// ---- compiled once for the library, kind by kind (formulation_*.cpp) -------------------

#define OSTREL_CONSTRAINT_BUILDERS(EXTERN, K, C)                                                                 \
  EXTERN template Constraint<K, C> LessEqual<K, C>(const Poly<K, C> &, C, const std::string &, InequalityFormulation, \
                                                   double);                                                      \
  EXTERN template Constraint<K, C> GreaterEqual<K, C>(const Poly<K, C> &, C, const std::string &,                 \
                                                      InequalityFormulation, double);                            \
  EXTERN template Constraint<K, C> Clamp<K, C>(const Poly<K, C> &, C, C, const std::string &, InequalityFormulation); \
  EXTERN template Constraint<K, C> EqualTo<K, C>(const Poly<K, C> &, C, const std::string &);

OSTREL_CONSTRAINT_BUILDERS(extern, Binary, double)
OSTREL_CONSTRAINT_BUILDERS(extern, Binary, int)
OSTREL_CONSTRAINT_BUILDERS(extern, Ising, double)
OSTREL_CONSTRAINT_BUILDERS(extern, Ising, int)

}  // namespace tessel::constraint

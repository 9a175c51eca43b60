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
// where the penalty is built on the points of p's value lattice (kind.hpp's
// ValueLattice) that the range holds, rounded inward: the integers
// lo = ceil(L - 1e-10), hi = floor(U + 1e-10) when p's values are integers
// or its coefficients have no step, else the least and greatest lattice
// values within [L - 1e-10, U + 1e-10], p's coefficients being whole
// multiples of a step g (halves, tenths, cents: value_step.hpp). The penalty
// is the product (p - a)(p - b) of the range's two lattice values a, b when
// it holds just two and p lies on the lattice, else the square of the kind's
// slack gap over [lo, hi] (binary (p - S)^2 with S the encoding's slack,
// spins (2p - S)^2 with S a sum of fresh spins), the slack's values put on
// the lattice. The product is negative strictly between its ends, so a p off
// the lattice, which can lie there, gets the square instead: every penalty
// is non-negative at every assignment, and for a p on its lattice it is zero
// exactly on the values the condition accepts. A range that holds no lattice
// value, and bounds that are NaN, are refused with std::invalid_argument, as
// is a polynomial of real coefficients with a NaN or infinite one. Integer
// coefficients compare exactly and need no rounding.
//
// Integer coefficients are 32-bit numbers, exact or refused (core/coef.hpp);
// a constraint's range, bounds, tested value and penalty may need more on the
// way: ranges and bounds are computed in 64 bits (WideCoef), the test takes
// the polynomial's true value, and every
// penalty generator runs in 64 bits and is narrowed back to 32 bits only when
// it fits (exact.hpp). A penalty or slack coefficient that does not fit is an
// OverflowError naming the constraint, raised when the constraint is built or
// when a model builds its penalty.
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
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/constraint/condition.hpp"
#include "core/constraint/exact.hpp"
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

// The least and greatest values of p that the kind's bound gives, in the
// wide type (64 bits for integer coefficients, where they can lie beyond 32).
template <class K, class C>
std::pair<WideCoef<C>, WideCoef<C>> ValueRange(const Poly<K, C> &p) {
  return KindTraits<K>::ValueRange(p);
}

namespace detail {

template <class K, class C>
using P = Poly<K, C>;

template <class C>
using W = WideCoef<C>;

// A wide value that the builder stores as a coefficient-typed value (a
// condition's right-hand side, an equality's target): exact, or
// PenaltyOverflow when it does not fit 32 bits.
template <class C>
C FitCoef(W<C> v) {
  if constexpr (CoefTraits<C>::kIsInteger)
    return exact::Narrow(v);
  else
    return v;
}

// Refuses a polynomial of real coefficients with a NaN or infinite one: its
// range, penalty and test would all be meaningless (a NaN penalty is 0 to
// every comparison).
template <class K, class C>
void RequireFiniteCoefficients(const P<K, C> &p) {
  if constexpr (!CoefTraits<C>::kIsInteger) {
    for (const auto &[m, c] : p) {
      if (std::isfinite(c)) continue;
      std::ostringstream os;
      if (m.empty()) {
        os << "the constant term";
      } else {
        P<K, C> term(m);
        term.symbol = p.symbol;
        os << "the coefficient of " << term;
      }
      os << " is " << c << "; a constraint takes finite coefficients only";
      throw std::invalid_argument(os.str());
    }
  }
}

// The range of the polynomial a builder is given, after the finiteness check.
template <class K, class C>
std::pair<W<C>, W<C>> BuilderRange(const P<K, C> &p) {
  RequireFiniteCoefficients(p);
  return ValueRange(p);
}

// Runs a builder's body; an integer coefficient that does not fit 32 bits
// (a slack coefficient, a negated coefficient, a bound) becomes an
// OverflowError that names the constraint by its label and text.
template <class K, class C, class Text, class Body>
Constraint<K, C> NameOverflow(const P<K, C> &p, const Text &text, const std::string &label, Body &&body) {
  try {
    return body();
  } catch (const PenaltyOverflow &e) {
    throw std::overflow_error(OverflowMessage((label.empty() ? std::string() : label + ": ") + text(p), e.what()));
  }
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

// d * d, checked against the memory available first (and, in 64-bit integer
// arithmetic, against coefficients it could not hold exactly).
template <class K, class C>
P<K, C> CheckedSquare(const P<K, C> &d) {
  RequireSquareMemory<K, C>(d.size());
  if constexpr (std::is_same_v<C, int64_t>) exact::RequireExactSquare(d);
  return P<K, C>::Multiply(d, d);
}

// The penalty generators, each written once over the polynomial type it is
// given (exact.hpp runs the integer kinds' in 64 bits).
template <class K, class C>
auto LinearAt(W<C> v) {
  return Generator<K, C>([v](const auto &p, Quadratizer &) { return p - v; });
}

template <class K, class C>
auto SquaredAt(W<C> v) {
  return Generator<K, C>([v](const auto &p, Quadratizer &) { return CheckedSquare(p - v); });
}

// p minus its value at lattice point k: p - k on the whole numbers; else p's
// constant taken out of p (so that it cancels exactly) and the left side's
// value subtracted.
template <class P>
P LatticeGap(const P &p, const ValueLattice &v, int64_t k) {
  if constexpr (!CoefTraits<typename P::Coef>::kIsInteger) {
    if (!v.whole) return (p - v.constant) - v.Left(k);
  }
  return p - k;
}

// (p - a)(p - a - spacing) for the lattice value a of point lo, formed as
// (p - a)^2 - spacing (p - a): each pair of terms is multiplied once.
template <class K, class C>
auto ProductAt(int64_t lo, ValueLattice v) {
  return Generator<K, C>([lo, v](const auto &p, Quadratizer &) {
    const auto d = LatticeGap(p, v, lo);
    auto product = CheckedSquare(d);
    if constexpr (!CoefTraits<typename std::remove_cvref_t<decltype(p)>::Coef>::kIsInteger) {
      if (!v.whole) {
        product -= std::remove_cvref_t<decltype(d)>::Scale(d, v.spacing());
        return product;
      }
    }
    product -= d;
    return product;
  });
}

// The slack form over the lattice points lo..hi: the square of the kind's
// slack gap (binary p - S, spins 2p - S), its fresh variables drawn first.
template <class K, class C, class E>
auto EncodedAt(int64_t lo, int64_t hi, E enc, ValueLattice v) {
  return Generator<K, C>([lo, hi, enc, v](const auto &p, Quadratizer &q) {
    return CheckedSquare(KindTraits<K>::SlackGap(p, lo, hi, enc, q, v));
  });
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

// Refuses more slack variables than the limit; a lattice of fractional steps
// says how far apart its values lie, since a coarser step needs fewer.
template <class K>
void CheckSlackCount(uint64_t count, const ValueLattice &v) {
  if (count <= kMaxSlackVariables) return;
  std::string text = "this encoding of the range needs " + std::to_string(count) +
                     " slack variables, more than the limit of " + std::to_string(kMaxSlackVariables);
  if (v.whole) throw std::invalid_argument(text + "; " + KindTraits<K>::kSlackAdvice);
  throw std::invalid_argument(text + ": the polynomial's values lie " + Str(v.spacing()) +
                              " apart, one slack step each; a coarser step (coefficients that are multiples of a "
                              "larger number) or a narrower range needs fewer; " +
                              KindTraits<K>::kLatticeSlackAdvice);
}

// The lattice points of [lower, upper] on a lattice other than the whole
// numbers, rounded inward as whole bounds are: the least k whose value is at
// least lower - 1e-10 and the greatest whose value is at most upper + 1e-10,
// found from the quotients and then checked on the values themselves.
// Refused when there is none. They lie within the left side's span, which
// the step keeps within 32 bits.
inline std::pair<int64_t, int64_t> LatticeRange(double lower, double upper, const ValueLattice &v) {
  const double t = BoundTraits<double>::kTolerance;
  const double from = (lower - v.constant) - t, to = (upper - v.constant) + t;
  const double h = v.spacing();
  const int64_t lo = SettleLatticeIndex(static_cast<int64_t>(std::ceil((from - v.base) / h)), false,
                                        [&](int64_t k) { return v.Left(k) >= from; });
  const int64_t hi = SettleLatticeIndex(static_cast<int64_t>(std::floor((to - v.base) / h)), true,
                                        [&](int64_t k) { return v.Left(k) <= to; });
  if (lo > hi) {
    throw std::invalid_argument("the admissible range [" + Str(lower) + ", " + Str(upper) +
                                "] holds no value the polynomial takes (" + Str(v.constant + v.base) +
                                " plus a whole multiple of " + Str(h) + ")");
  }
  return {lo, hi};
}

// The points of [lower, upper] on the lattice v, rounded inward; refused when
// there is none. On the whole numbers: the integers of the range. Real bounds
// must also keep the slack within the 32-bit range; integer bounds are exact
// 64-bit values, whose slack coefficients are checked against the 32-bit
// coefficients when the constraint is built.
template <class C>
std::pair<int64_t, int64_t> SlackRange(W<C> lower, W<C> upper, const ValueLattice &v) {
  if constexpr (!CoefTraits<C>::kIsInteger) {
    if (!v.whole) return LatticeRange(lower, upper, v);
  }
  const auto lo = BoundTraits<C>::RoundUp(lower);
  const auto hi = BoundTraits<C>::RoundDown(upper);
  if (!(lo <= hi)) {
    throw std::invalid_argument("the admissible range [" + Str(lower) + ", " + Str(upper) +
                                "] holds no integer value for the constraint's slack");
  }
  if constexpr (!CoefTraits<C>::kIsInteger) {
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    if (lo < kMin || hi > kMax || hi - lo > kMax) {
      throw std::invalid_argument("the admissible range [" + Str(lower) + ", " + Str(upper) +
                                  "] is too wide for the constraint's slack");
    }
  }
  return {static_cast<int64_t>(lo), static_cast<int64_t>(hi)};
}

// The number of slack variables of a range of the given width, checked
// before anything is built: not too many, and (for integer coefficients) a
// largest slack coefficient that fits 32 bits.
template <class K, class C, class E>
uint64_t CheckedSlackCount(int64_t width, const ValueLattice &v) {
  const uint64_t slack = KindTraits<K>::template SlackCount<E>(width);
  CheckSlackCount<K>(slack, v);
  if constexpr (CoefTraits<C>::kIsInteger) exact::Narrow(KindTraits<K>::template LargestSlackWeight<E>(width));
  return slack;
}

}  // namespace detail

// ---- penalty ------------------------------------------------------------------------

// The polynomial is its own penalty; condition "== 0".
template <class K, class C>
Constraint<K, C> Penalty(Poly<K, C> p, const std::string &label) {
  return Constraint<K, C>::Unconditioned(std::move(p), ReductionOnly<K, C>(), label);
}

// The polynomial is its own penalty; the condition only tests and prints.
template <class K, class C>
Constraint<K, C> Penalty(Poly<K, C> p, const Condition<C> &cond, const std::string &label) {
  detail::RefuseNaN(cond.value, "bound");
  return Constraint<K, C>::WithCondition(std::move(p), ReductionOnly<K, C>(), cond, label);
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
  const auto [lo, hi] = detail::BuilderRange(p);
  if (BoundTraits<C>::IsNaN(target) || target < lo || target > hi)
    throw std::invalid_argument("second argument must be in expected range");
  return EqualToImpl(p, target, lo >= target, label);
}

// ---- the range frame ------------------------------------------------------------------

template <class K, class C, class Text, range_poly::Encoding E>
Constraint<K, C> ClampImpl(const Poly<K, C> &p, WideCoef<C> lower, WideCoef<C> upper, bool lower_free,
                           bool upper_free, Text &&text, const std::string &label, E enc) {
  using PolyType = Poly<K, C>;
  using T = ConditionTraits<C>;
  using Wide = WideCoef<C>;
  if (lower_free && upper_free) {
    return Constraint<K, C>::WithTextAndTest(PolyType(p), detail::ZeroPenalty<K, C>(), [](Wide) { return true; },
                                             std::forward<Text>(text), label);
  }
  return detail::NameOverflow(p, text, label, [&]() -> Constraint<K, C> {
    if (lower == upper) return EqualToImpl(p, detail::FitCoef<C>(lower), lower_free, text, label);

    // The product form only where p cannot lie strictly between its ends.
    const ValueLattice lattice = LatticeOf(p);
    const auto [lo, hi] = detail::SlackRange<C>(lower, upper, lattice);
    typename Constraint<K, C>::PenaltyFunc gen;
    if (hi - lo == 1 && lattice.exact) {
      detail::RequireSquareMemory<K, C>(p.size() + 1);
      gen = detail::ProductAt<K, C>(lo, lattice);
    } else {
      const uint64_t slack = detail::CheckedSlackCount<K, C, E>(hi - lo, lattice);
      detail::RequireSquareMemory<K, C>(p.size() + slack + 1);
      gen = detail::EncodedAt<K, C>(lo, hi, enc, lattice);
    }

    if (lower_free || upper_free) {
      const Condition<C> cond = lower_free ? Condition<C>(Condition<C>::LE, detail::FitCoef<C>(upper))
                                           : Condition<C>(Condition<C>::GE, detail::FitCoef<C>(lower));
      return Constraint<K, C>::WithTextAndCondition(PolyType(p), std::move(gen), text, cond, label);
    }
    auto in_range = [lower, upper](Wide v) { return T::Ge(v, lower) && T::Le(v, upper); };
    return Constraint<K, C>::WithTextAndTest(PolyType(p), std::move(gen), in_range, text, label);
  });
}

// ---- relaxations ----------------------------------------------------------------------
//
// The condition q <= hi on a polynomial q whose least value is lo, without
// slack variables: the linear relaxation's penalty (q - lo) / (hi - lo) is 0 at
// the least value and 1 at the bound; the quadratic relaxation's penalty
// ((q - t) / (hi - t))^2 is 0 at a point t between the least value and the
// bound. A zero penalty therefore always satisfies the condition, but
// satisfying it does not make the penalty zero: a relaxation may charge
// feasible points, but every violation costs more than zero.
//
// Integer coefficients stay integers and every division is exact: the linear
// relaxation divides q - lo by the greatest common divisor of the width
// hi - lo and all of its coefficients (the width itself when it divides them
// all), so its penalty is a whole multiple of 1 at every value above lo; a
// division truncated coefficient by coefficient could drop terms and let a
// violation cost nothing. The quadratic relaxation's point t is truncated
// toward zero (it stays within [lo, hi]) and its square is left unscaled. The
// spin kinds have no relaxations.

struct LinearPenaltyRelaxationImpl {
  // (g - lo) / divisor, coefficient by coefficient. The divisor is the width
  // hi - lo for real coefficients; for integer ones the greatest common
  // divisor of the width and every coefficient of g - lo, of which g - lo is
  // a whole multiple at every assignment.
  template <class K, class C>
  static auto Penalty(WideCoef<C> lo, WideCoef<C> hi) {
    return Generator<K, C>([lo, hi](const auto &g, Quadratizer &) {
      using E = typename std::remove_cvref_t<decltype(g)>::Coef;
      const auto d = g - lo;
      E divisor = static_cast<E>(hi - lo);
      if constexpr (CoefTraits<E>::kIsInteger) {
        for (const auto &[m, c] : d) divisor = std::gcd(divisor, c);
      }
      Poly<K, E> scaled;
      scaled.Reserve(d.size());
      utility::InterruptPoll poll;
      for (const auto &[m, c] : d) {
        poll.Step();
        scaled.AddTerm(m, CoefTraits<E>::Div(c, divisor));
      }
      return scaled;
    });
  }
};

struct QuadraticPenaltyRelaxationImpl {
  template <class K, class C>
  static auto Penalty(WideCoef<C> t, WideCoef<C> hi) {
    return Generator<K, C>([t, hi](const auto &g, Quadratizer &) {
      auto sq = detail::CheckedSquare(g - t);
      if constexpr (!CoefTraits<C>::kIsInteger) {
        const C scale = (hi - t) * (hi - t);
        Poly<K, C> scaled;
        utility::InterruptPoll poll;
        for (const auto &[m, c] : sq) {
          poll.Step();
          scaled.AddTerm(m, c / scale);
        }
        sq = std::move(scaled);
      } else {
        (void)hi;
      }
      return sq;
    });
  }
  static double ClampRatio(double r) {
    if (std::isnan(r)) throw std::invalid_argument("ratio must not be NaN");
    if (r < 0.0) r = 0.0;
    if (r > 0.98) r = 0.98;
    return r;
  }
  // The point of zero penalty, (1 - r) lo + r hi (truncated for integers).
  template <class C>
  static WideCoef<C> Point(WideCoef<C> lo, WideCoef<C> hi, double r) {
    return ToCoef<WideCoef<C>>((1 - r) * static_cast<double>(lo) + r * static_cast<double>(hi));
  }
};

namespace detail {

template <class K, class C, class Text>
Constraint<K, C> AlwaysSatisfied(Poly<K, C> &&q, Text &&text, const std::string &label) {
  return Constraint<K, C>::WithTextAndTest(std::move(q), ZeroPenalty<K, C>(), [](W<C>) { return true; },
                                           std::forward<Text>(text), label);
}

template <class K, class C, class Gen, class Text>
Constraint<K, C> RelaxedLe(Poly<K, C> &&q, Gen &&gen, W<C> hi, Text &&text, const std::string &label) {
  return Constraint<K, C>::WithTextAndCondition(std::move(q), std::forward<Gen>(gen), std::forward<Text>(text),
                                                Condition<C>(Condition<C>::LE, FitCoef<C>(hi)), label);
}

// The relaxed form of q <= h for a polynomial q whose reachable range is
// [qmin, qmax]: always satisfied when h is (within 1e-10) at qmax; equality
// at the least value when h is at qmin (the linear relaxation states it at h);
// otherwise the relaxation's penalty with the condition LE h.
template <class K, class C, class Text, class Tag>
Constraint<K, C> RelaxedLessEqual(Poly<K, C> &&q, W<C> qmin, W<C> qmax, W<C> h, Text &&text,
                                  const std::string &label, Tag, double ratio) {
  constexpr bool kLinear = std::is_same_v<Tag, LinearPenaltyRelaxationTag>;
  if (BoundTraits<C>::Near(qmax, h)) return AlwaysSatisfied(std::move(q), std::forward<Text>(text), label);
  if (BoundTraits<C>::Near(h, qmin))
    return EqualToImpl(q, FitCoef<C>(kLinear ? h : qmin), true, std::forward<Text>(text), label);
  if constexpr (kLinear) {
    return RelaxedLe(std::move(q), LinearPenaltyRelaxationImpl::Penalty<K, C>(qmin, h), h, std::forward<Text>(text),
                     label);
  } else {
    const double r = QuadraticPenaltyRelaxationImpl::ClampRatio(ratio);
    const W<C> t = QuadraticPenaltyRelaxationImpl::Point<C>(qmin, h, r);
    RequireSquareMemory<K, C>(q.size() + 1);
    return RelaxedLe(std::move(q), QuadraticPenaltyRelaxationImpl::Penalty<K, C>(t, h), h, std::forward<Text>(text),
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

// -p, whose every coefficient must have a 32-bit negation for integers.
template <class K, class C>
Poly<K, C> Negated(const Poly<K, C> &p) {
  if constexpr (CoefTraits<C>::kIsInteger) {
    for (const auto &[m, c] : p) exact::Narrow(-static_cast<int64_t>(c));
  }
  Poly<K, C> q(p);
  q.NegateInPlace();
  return q;
}

template <class K, class C>
void CheckLessEqual(const Poly<K, C> &p, C x, W<C> &min, W<C> &max) {
  RefuseNaN(x, "second");
  std::tie(min, max) = BuilderRange(p);
  if (x < min) throw std::invalid_argument("second argument must NOT be less than expected minimum value");
}

template <class K, class C>
void CheckGreaterEqual(const Poly<K, C> &p, C v, W<C> &min, W<C> &max) {
  RefuseNaN(v, "second");
  std::tie(min, max) = BuilderRange(p);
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
  WideCoef<C> min, max;
  detail::CheckLessEqual(p, x, min, max);
  const WideCoef<C> upper = max < x ? max : x;
  return ClampImpl(p, min, upper, true, max == upper, detail::LeText<K, C>(x), label, enc);
}

// The relaxations (the ratio places the quadratic relaxation's zero).
template <class K, class C, RelaxationTag Tag>
Constraint<K, C> LessEqual(const Poly<K, C> &p, std::type_identity_t<C> x, const std::string &label, Tag tag,
                           double ratio = 0.5) {
  WideCoef<C> min, max;
  detail::CheckLessEqual(p, x, min, max);
  if constexpr (!KindTraits<K>::kHasRelaxations) {
    detail::RefuseRelaxation();
  } else {
    const auto text = detail::LeText<K, C>(x);
    return detail::NameOverflow(p, text, label, [&] {
      return detail::RelaxedLessEqual(Poly<K, C>(p), min, max, max < x ? max : WideCoef<C>(x), text, label, tag,
                                      ratio);
    });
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
  WideCoef<C> min, max;
  detail::CheckGreaterEqual(p, v, min, max);
  const WideCoef<C> lower = min > v ? min : v;
  return ClampImpl(p, lower, max, min == lower, true, detail::GeText<K, C>(v), label, enc);
}

// p >= v is stated as -p <= -L (L the larger of v and p's least value) on the
// negated polynomial, which the record holds; its text negates it back.
template <class K, class C, RelaxationTag Tag>
Constraint<K, C> GreaterEqual(const Poly<K, C> &p, std::type_identity_t<C> v, const std::string &label, Tag tag,
                              double ratio = 0.5) {
  WideCoef<C> min, max;
  detail::CheckGreaterEqual(p, v, min, max);
  if constexpr (!KindTraits<K>::kHasRelaxations) {
    detail::RefuseRelaxation();
  } else {
    return detail::NameOverflow(p, detail::GeText<K, C>(v), label, [&] {
      const WideCoef<C> lower = min > v ? min : v;
      return detail::RelaxedLessEqual(detail::Negated(p), -max, -min, -lower, detail::NegatedGeText<K, C>(v), label,
                                      tag, ratio);
    });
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
  const auto [min, max] = detail::BuilderRange(p);
  if (lo > hi) throw std::invalid_argument("third argument must NOT be less than second one");
  if (hi < min) throw std::invalid_argument("third argument must NOT be less than expected minimum value");
  if (lo > max) throw std::invalid_argument("second argument must NOT be greater than expected maximum value");
  const WideCoef<C> lower = min > lo ? min : lo;
  const WideCoef<C> upper = max < hi ? max : hi;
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

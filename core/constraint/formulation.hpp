// Constraint builders: a condition on a polynomial becomes a constraint
// record whose penalty generator runs later with a model's Quadratizer. One
// template over the variable kind and the coefficient type; what differs
// between them is in KindTraits and CoefTraits (kind.hpp, coef.hpp).
//
//   Penalty       the polynomial itself is the penalty; the bound only tests
//   EqualTo       p == t: linear penalty p - t when t is p's least value,
//                 else (p - t)^2, the gap counted in p's steps on whole
//                 values: (p - t) / g (EqualityUnit)
//   LessEqual     p <= x   } checked against p's reachable range, then
//   GreaterEqual  p >= x   } formulated by a range encoding (frame ClampImpl)
//   Clamp         lo <= p <= hi } or, for the one-sided ones, a relaxation
//
// The range frame picks one of six forms for an admissible range [L, U] of p
// and two flags telling which side p can never violate:
//   both sides free            always satisfied, zero penalty
//   L == U                     equality at L
//   one side free              condition LE U (lower free) or GE L, penalty
//   neither side free          range test L <= p <= U and the range itself
//                              (which the row writers state), penalty
// where the penalty is built on the points of p's value lattice
// (lattice.hpp) that the range holds. When p's coefficients, the constant
// aside, have a step g (halves, tenths, cents: value_step.hpp), every
// decision is taken in whole steps of the lattice: p's least and greatest
// values, the bounds and the constant are points (a bound within the
// rounding of p's sums of a point is that point), a bound equal to an extreme
// is accepted, and the range holds the points between its bounds. Otherwise
// p's values are integers, counted in p's own steps from the range's low end
// (the whole numbers p's constant plus multiples of the coefficients' common
// divisor within [L - 1e-10, U + 1e-10]), or its coefficients have no step:
// then the points are L, L + 1, ... up to U (for a clamp whose lower bound
// lies below p's least value L, that bound's whole steps within [L, U]), and
// the extremes are compared allowing the rounding of the sums that formed
// them (WholeSteps). On whole values every form sees the gap in p's
// steps (its coefficients' common divisor g; on spins the values lie 2g
// apart), so whole coefficients, constant and bounds multiplied by a whole
// number give the same penalty.
// The penalty is the product (p - a)(p - b) of the range's two lattice
// values a, b when it holds just two and p lies on the lattice, else the
// square of the kind's slack gap over [lo, hi] (binary (p - S)^2 with S the
// encoding's slack, spins (2p - S)^2 with S a sum of fresh spins), the
// slack's values put on the lattice; on a step, p's constant is taken out
// of p before the lattice value is, so that it cancels exactly however large
// it is. The product is negative strictly between its ends, so a p off the
// lattice, which can lie there, gets the square instead: every penalty is
// non-negative at every assignment, and for a p on its lattice it is zero
// exactly on the values the condition accepts. A range that holds no lattice
// value, and bounds that are NaN, are refused with std::invalid_argument, as
// is a polynomial of real coefficients with a NaN or infinite one, and
// every penalty, of every form here (equalities, both range forms, the
// relaxations), that cannot see the row's least violation: one check where
// each is formed (soundness.hpp) weighs the cost of that violation, taken
// exactly, against the rounding the penalty's coefficients can carry, and a
// squared gap's magnitude against the violation. Integer coefficients
// compare exactly and need no rounding.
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

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/constraint/condition.hpp"
#include "core/constraint/exact.hpp"
#include "core/constraint/exact_ratio.hpp"
#include "core/constraint/kind.hpp"
#include "core/constraint/lattice.hpp"
#include "core/constraint/range_poly.hpp"
#include "core/constraint/record.hpp"
#include "core/constraint/soundness.hpp"
#include "core/constraint/weigh.hpp"
#include "core/interrupt.hpp"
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
      // The bindings are captured by name: clang before 16 cannot capture a
      // structured binding implicitly.
      throw std::invalid_argument(WrittenText([&, &m = m, &c = c](std::ostream &os) {
        if (m.empty()) {
          os << "the constant term";
        } else {
          P<K, C> term(m);
          term.symbol = p.symbol;
          os << "the coefficient of " << term;
        }
        os << " is " << c << "; a constraint takes finite coefficients only";
      }));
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

// The penalty 1 at every assignment, of a constraint that none meets.
template <class K, class C>
auto UnitPenalty() {
  return [](const P<K, C> &, Quadratizer &) { return P<K, C>(C(1)); };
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

// p with every coefficient divided by `divisor` (exactly, for the integer
// divisors the relaxations and the step counts pick), term by term.
template <class P, class E>
P DividedTerms(const P &p, E divisor) {
  P r;
  r.Reserve(p.size());
  utility::InterruptPoll poll;
  for (const auto &[m, c] : p) {
    poll.Step();
    r.AddTerm(m, CoefTraits<E>::Div(c, divisor));
  }
  return r;
}

// The whole-number points a slack stands for, counted in the polynomial's
// own steps from the range's low end: low, low + unit, ..., low + width unit,
// where unit is the step of p's coefficients (their greatest common divisor;
// on spins the values lie twice that apart) and low lies on p's constant
// plus whole units. With a unit other than 1 the penalty forms see p as
// (p - low) / unit, whose values at those points are the whole numbers
// 0..width, so that neither a large constant nor large coefficients reach
// the slack or the penalty's coefficients (10^12 q0 + 3 10^12 q1 counts 0,
// 1, 3, 4). With the unit 1 they see p itself over the points low..low +
// width, as whole-number slack has always stood.
template <class W>
struct WholeSteps {
  W low = W(0);
  W unit = W(1);
  int64_t width = 0;
  // Whether the forms see (p - low) / unit: a unit other than 1, or a low
  // end off the whole numbers (a polynomial without a step).
  bool shifted = false;

  bool scaled() const { return shifted || unit != W(1); }
  // The first and last point the penalty forms encode.
  int64_t From() const { return scaled() ? 0 : static_cast<int64_t>(low); }
  int64_t To() const { return From() + width; }
  // The polynomial the penalty forms see: (p - low) / unit, or p itself.
  template <class P>
  P Of(const P &p) const {
    using E = typename P::Coef;
    if (!scaled()) return p;
    if (unit == W(1)) return p - static_cast<E>(low);
    return DividedTerms(p - static_cast<E>(low), static_cast<E>(unit));
  }
};

// The penalty generators, each written once over the polynomial type it is
// given (exact.hpp runs the integer kinds' in 64 bits). The first is the gap
// (p - v) / unit: p's distance from the value v counted in steps of `unit`
// (exact where unit divides every coefficient of p - v), p - v itself for
// the unit 1.
template <class V>
auto GapCore(V v, V unit = V(1)) {
  const WholeSteps<V> steps{v, unit, 0, true};
  return [steps](const auto &p, Quadratizer &) { return steps.Of(p); };
}

template <class K, class C>
auto LinearAt(W<C> v, W<C> unit) {
  return Generator<K, C>(GapCore(v, unit));
}

// p less its least value, for real coefficients without a step: each
// term's share of that value (min(c, 0) on 0/1 variables, -|c| on spins)
// taken out exactly, the constant that leaves rounded up once. So the
// penalty is never below 0, and at the least value within a unit in the
// last place of its constant of 0, however large p's constant is (a least
// value typed beside 16887935163 lies a unit of 2e-6 from the double
// nearest it, which p less that double would cost below 0).
inline auto AboveLeastCore() {
  return [](const auto &p, Quadratizer &) {
    using G = std::remove_cvref_t<decltype(p)>;
    using namespace exact_ratio;
    constexpr bool kSpins = KindTraits<typename G::Kind>::kValueSpacing == 2;
    G r;
    r.Reserve(p.size() + 1);
    Dyadic shift;
    bool linear = true;
    for (const auto &[m, c] : p) {
      if (m.empty()) continue;
      r.AddTerm(m, c);
      const double low = kSpins ? -std::abs(static_cast<double>(c)) : std::min(static_cast<double>(c), 0.0);
      shift = Sum(shift, Of(-low));
      linear = linear && m.size() == 1;
    }
    // The terms' shares add up to a value p takes where each term reaches
    // its own least at once, as linear terms do; a product's least need not
    // be reached beside its factors' (1.00000000001 q0 - 6579.2 q0 q2 takes
    // nothing below -6578.2), so there the least value searched is taken
    // out instead, exactly, where p's variables are few enough to search.
    if constexpr (std::is_same_v<typename G::Coef, double>) {
      if (!linear)
        if (const auto s = values::Search<typename G::Kind>::Of(p))
          shift = Sum(Of(static_cast<double>(p.constant())), Negated(s->Exact(s->Least())));
    }
    double k = Nearest(Ratio{shift, 1});
    if (std::isfinite(k) && Sum(Of(k), Negated(shift)).m < 0) k = std::nextafter(k, std::numeric_limits<double>::infinity());
    r.AddTerm(typename G::Kind(), static_cast<typename G::Coef>(k));
    return r;
  };
}

template <class K, class C>
auto SquaredAt(W<C> v, W<C> unit) {
  return Generator<K, C>([gap = GapCore(v, unit)](const auto &p, Quadratizer &q) { return CheckedSquare(gap(p, q)); });
}

// p minus its value at lattice point k: p - k on the whole numbers; else
// p's left side as the lattice holds it (LatticeLeft: its constant taken
// out, so that it cancels exactly, every coefficient its lattice value)
// less the left side's value at k.
template <class P>
P LatticeGap(const P &p, const ValueLattice &v, int64_t k) {
  if constexpr (!CoefTraits<typename P::Coef>::kIsInteger) {
    if (!v.whole) return LatticeLeft(p, v) - v.Left(k);
  }
  return p - k;
}

// (p - a)(p - a - spacing) for the lattice value a of point lo, formed as
// (p - a)^2 - spacing (p - a): each pair of terms is multiplied once.
template <class K, class C>
auto ProductAt(int64_t lo, ValueLattice v, WholeSteps<W<C>> steps = {}) {
  return Generator<K, C>([lo, v, steps](const auto &p, Quadratizer &) {
    const auto d = LatticeGap(steps.Of(p), v, lo);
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
auto EncodedAt(int64_t lo, int64_t hi, E enc, ValueLattice v, WholeSteps<W<C>> steps = {}) {
  return Generator<K, C>([lo, hi, enc, v, steps](const auto &p, Quadratizer &q) {
    return CheckedSquare(KindTraits<K>::SlackGap(steps.Of(p), lo, hi, enc, q, v));
  });
}

// A bound in a message: real ones in their shortest exact text, so that
// bounds that differ are told apart (0.3 and 0.3000000001).
template <class C>
std::string Str(C v) {
  if constexpr (CoefTraits<C>::kIsInteger) {
    return std::to_string(v);
  } else {
    return ShortestText(v);
  }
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
    return WrittenText([&](std::ostream &os) { os << p << " >= " << v; });
  };
}

template <class K, class C>
auto ClampText(C lo, C hi) {
  return [lo, hi](const P<K, C> &p) {
    return WrittenText([&](std::ostream &os) { os << lo << " <= " << p << " <= " << hi; });
  };
}

template <class C>
void RefuseNaN(C v, const char *which) {
  if (BoundTraits<C>::IsNaN(v)) throw std::invalid_argument(std::string(which) + " argument must not be NaN");
}

// A bound is a finite number: an infinite one would make a condition that
// holds everywhere or nowhere, which no row writer or client can state. The
// builders refuse it after their range checks, so that a bound past an
// extreme keeps that refusal.
template <class C>
void RefuseInfinite(C v, const char *which) {
  if (BoundTraits<C>::IsInfinite(v))
    throw std::invalid_argument(std::string(which) + " argument must not be infinite");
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

// The name of a constraint for a message: its label, then its text.
template <class K, class C, class Text>
auto NameOf(const P<K, C> &p, const Text &text, const std::string &label) {
  return [&p, &text, &label] { return (label.empty() ? std::string() : label + ": ") + text(p); };
}

// A bound of a polynomial without a step that lies within the allowance of
// its test (ValueLattice::Allowance: the rounding the polynomial carries and
// that of the bound) of its least or greatest value, each the exact sum of
// its terms rounded once, is that value, as the test takes it there; any
// other bound is kept.
template <class C>
W<C> AtExtremes(W<C> x, W<C> min, W<C> max, const ValueLattice &v) {
  if constexpr (!CoefTraits<C>::kIsInteger) {
    // An infinite bound lies at no extreme (its allowance is infinite too):
    // it stays as it is, for its own refusal.
    if (!v.exact && std::isfinite(x)) {
      if (std::abs(x - min) <= v.Allowance(x)) return min;
      if (std::abs(x - max) <= v.Allowance(x)) return max;
    }
  }
  return x;
}

// Where a bound x lies against p's reachable range, as every builder
// decides it: on a lattice of a step by the points x admits against the
// extremes' points, elsewhere x (moved to an extreme it lies at) against the
// extremes less the rounding of their sums. `below`: no value of p is at
// most x; `above`: none is at least x. `min`, `max` and (for real
// coefficients) `v` are p's range and lattice, which the builders go on
// with; `bound` is x as they take it on.
template <class C>
struct BoundReach {
  W<C> bound;
  bool below = false, above = false;
};

template <class K, class C>
BoundReach<C> ReachOf(const Poly<K, C> &p, C x, W<C> &min, W<C> &max, ValueLattice &v) {
  std::tie(min, max) = BuilderRange(p);
  BoundReach<C> r{x};
  if constexpr (!CoefTraits<C>::kIsInteger) {
    v = LatticeOf(p);
    if (v.stepped()) {
      const LatticePosition at = v.Locate(x);
      r.below = at.AtMost() < v.least;
      r.above = at.AtLeast() > v.greatest;
      return r;
    }
    r.bound = AtExtremes<C>(x, min, max, v);
  }
  r.below = r.bound < min;
  r.above = r.bound > max;
  return r;
}

// "the admissible range [lower, upper] holds no value the polynomial takes
// (<origin> plus a whole multiple of <spacing>)".
template <class T>
std::string NoValueInRange(T lower, T upper, T origin, T spacing) {
  return "the admissible range [" + Str(lower) + ", " + Str(upper) + "] holds no value the polynomial takes (" +
         Str(origin) + " plus a whole multiple of " + Str(spacing) + ")";
}

// The same for a lattice of a step, whose values lie at point 0's value plus
// whole multiples of its spacing.
inline std::string NoLatticeValue(double lower, double upper, const ValueLattice &v) {
  return NoValueInRange(lower, upper, v.Value(0), v.spacing());
}

// The step of p's coefficients a whole-number slack counts in (WholeSteps):
// for integer coefficients their greatest common divisor; for real ones
// whose values are whole numbers the exact step of the coefficients
// (value_step.hpp) where it is a whole number, else 1 (halves on spins,
// coefficients without a step or too large for an exact one keep the unit
// 1).
template <class K, class C>
W<C> WholeUnit(const P<K, C> &p, const ValueLattice &v) {
  if constexpr (CoefTraits<C>::kIsInteger) {
    int64_t g = 0;
    for (const auto &[m, c] : p)
      if (!m.empty()) g = std::gcd(g, static_cast<int64_t>(c));
    return g > 0 ? g : 1;
  } else {
    if (v.whole && v.exact) {
      if (const ValueStep s = LeftSideStep(p); s && s.denominator == 1) return static_cast<double>(s.units);
    }
    return 1.0;
  }
}

// Where the values of a polynomial with whole values lie: at its value at
// the kind's point 0 (every variable 0, every spin +1) plus whole multiples
// of the kind's spacing of its coefficients' divisor (binary g, spins 2g).
// For real coefficients the lattice's own origin and pitch; for integer ones
// from their greatest common divisor, in the wide type.
template <class K, class C>
std::pair<W<C>, W<C>> WholeValues(const P<K, C> &p, const ValueLattice &v) {
  if constexpr (CoefTraits<C>::kIsInteger) {
    W<C> origin = p.constant();
    if (KindTraits<K>::kValueSpacing == 2)
      for (const auto &[m, c] : p)
        if (!m.empty()) origin += c;
    return {origin, KindTraits<K>::kValueSpacing * WholeUnit(p, v)};
  } else {
    return {v.origin, v.pitch};
  }
}

// Refuses a range [lower, upper] of a polynomial with whole values that
// holds none of them (to the tolerance of its bounds), as a lattice of a
// step refuses one between two of its points: no penalty could be zero
// anywhere, and no row could state it.
template <class K, class C>
bool HoldsWholeValue(const P<K, C> &p, const ValueLattice &v, W<C> lower, W<C> upper) {
  const auto [origin, pitch] = WholeValues(p, v);
  if constexpr (CoefTraits<C>::kIsInteger) {
    const auto floor_div = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    return -floor_div(origin - lower, pitch) <= floor_div(upper - origin, pitch);
  } else {
    constexpr double kTolerance = BoundTraits<C>::kTolerance;
    return std::ceil((lower - origin - kTolerance) / pitch) <= std::floor((upper - origin + kTolerance) / pitch);
  }
}

template <class K, class C>
void RequireWholeValueIn(const P<K, C> &p, const ValueLattice &v, W<C> lower, W<C> upper) {
  if (!HoldsWholeValue(p, v, lower, upper)) {
    const auto [origin, pitch] = WholeValues(p, v);
    throw std::invalid_argument(NoValueInRange<W<C>>(lower, upper, origin, pitch));
  }
}

// The points of [lower, upper] that a whole-number slack counts, rounded
// inward: on the unit 1 the integers of the range (within 1e-10 for real
// bounds), on a larger unit the numbers p's constant plus whole units that
// it holds. A polynomial without a step, whose values are no whole numbers,
// counts whole numbers from the range's low end `from` itself (from, from +
// 1, ... within [lower, upper], to 1e-10; from lower itself when none lies
// there): the caller's lower bound, which may lie below the polynomial's
// least value `lower`, or that least value where the caller gives none. So
// any range holding one of its values holds a point, and moving the constant
// across a row, as the model files do, changes none. Refused when there is
// none, and for real coefficients when the range spans more than 2^31 - 1
// units (the slack's range) or a point lies beyond 2^53, where doubles no
// longer hold every whole number. Integer bounds are exact 64-bit values,
// whose slack coefficients are checked against the 32-bit coefficients when
// the constraint is built.
template <class K, class C>
WholeSteps<W<C>> SlackSteps(const P<K, C> &p, const ValueLattice &v, W<C> lower, W<C> upper, W<C> from) {
  using Wide = W<C>;
  WholeSteps<Wide> s;
  s.unit = WholeUnit(p, v);
  const Wide origin = s.unit != Wide(1) ? static_cast<Wide>(p.constant()) : Wide(0);
  Wide first, last;  // the first and last point, in units from origin
  if constexpr (CoefTraits<C>::kIsInteger) {
    const auto floor_div = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    first = -floor_div(origin - lower, s.unit);
    last = floor_div(upper - origin, s.unit);
  } else {
    if (!v.exact) {
      // From the low end itself, whole numbers of it (unit 1, origin 0).
      constexpr double kTolerance = BoundTraits<C>::kTolerance;
      first = from + std::max(0.0, std::ceil(lower - from - kTolerance));
      if (!(lower - kTolerance <= first && first <= upper + kTolerance)) first = lower;
      s.shifted = first != std::floor(first);
      last = first + std::floor(upper - first + kTolerance);
    } else if (s.scaled()) {
      first = std::ceil((lower - origin - BoundTraits<C>::kTolerance) / s.unit);
      last = std::floor((upper - origin + BoundTraits<C>::kTolerance) / s.unit);
    } else {
      first = BoundTraits<C>::RoundUp(lower);
      last = BoundTraits<C>::RoundDown(upper);
    }
  }
  if (!(first <= last)) {
    throw std::invalid_argument("the admissible range [" + Str(lower) + ", " + Str(upper) +
                                "] holds no integer value for the constraint's slack");
  }
  const auto too_wide = [&] {
    return std::invalid_argument("the admissible range [" + Str(lower) + ", " + Str(upper) +
                                 "] is too wide for the constraint's slack");
  };
  s.low = origin + first * s.unit;
  if constexpr (!CoefTraits<C>::kIsInteger) {
    constexpr double kMaxWidth = std::numeric_limits<int32_t>::max();
    if (!(last - first <= kMaxWidth)) throw too_wide();
    const double high = origin + last * s.unit;
    if (!(std::abs(s.low) < kExactWholeSum && std::abs(high) < kExactWholeSum)) throw too_wide();
    if (!v.exact) {
      s.width = static_cast<int64_t>(std::floor(upper - first + BoundTraits<C>::kTolerance));
      return s;
    }
  }
  s.width = static_cast<int64_t>(last - first);
  return s;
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

// How a range penalty is weighed as built: at the nearest values n of the
// row's polynomial (every variable of the polynomial the penalty forms see),
// each rejected one named by its distance from the values spared; kept
// values cost nothing to their rounding where `exact_where_held`.
struct BuiltWeigh {
  NearestValues n;
  sound::Named named;
  bool exact_where_held = true;
};

// The penalty of the range of lattice points lo..hi (lo < hi): the product
// form where p cannot lie strictly between its two points, else the
// encoding's slack; refused when doubles cannot resolve it (its least
// violation, `violation` units from the points, checked by
// sound::RequireSound, and where that is no more than the true one and
// fails the check, `least()`, the true one) or when it needs too much.
// `name` gives the constraint's text. A whole-number slack counted in steps
// (`steps` scaled) gives the polynomial the forms see, (p - low) / unit,
// and its lattice.
template <class K, class C, class E, class Name>
typename Constraint<K, C>::PenaltyFunc RangePenalty(
    const P<K, C> &p, int64_t lo, int64_t hi, const ValueLattice &v, E enc, const Name &name,
    const WholeSteps<W<C>> &steps = {}, std::optional<sound::Distance> violation = std::nullopt,
    const std::function<sound::Nearby(double)> &least = nullptr, const BuiltWeigh *weigh = nullptr) {
  // The forms' gap counted in the lattice's units: 1 / the denominator on a
  // step, the values themselves elsewhere.
  [[maybe_unused]] const auto gap_of = [&](sound::GapPenalty::Shape shape, double gap, int64_t scale) {
    sound::GapPenalty g;
    g.shape = shape;
    g.violation = violation;
    g.gap = gap;
    g.unit = exact_ratio::Units(scale, v.stepped() ? v.step.denominator : 1);
    g.shown = v.stepped() ? v.Units(1) : 1.0;
    return g;
  };
  [[maybe_unused]] const auto require_sound = [&](const sound::GapPenalty &g) {
    if (least) sound::RequireSound(g, name, least);
    else sound::RequireSound(g, name);
  };
  if (hi - lo == 1 && v.exact) {
    if constexpr (!CoefTraits<C>::kIsInteger) {
      if (weigh) {
        const double width = v.whole ? 1.0 : v.spacing();
        WeighAsBuilt(p, weigh->n, sound::GapPenalty::kProduct, width,
                     [&](const auto &q, Quadratizer &) { return LatticeGap(q, v, lo); }, 0.0, weigh->exact_where_held,
                     weigh->named, name);
      } else {
        auto g = gap_of(sound::GapPenalty::kProduct, v.MagnitudeUnits() + std::abs(v.PointUnits(lo)), 1);
        g.width = v.SpacingUnits();
        require_sound(g);
      }
    }
    RequireSquareMemory<K, C>(p.size() + 1);
    return ProductAt<K, C>(lo, v, steps);
  }
  const uint64_t slack = CheckedSlackCount<K, C, E>(hi - lo, v);
  if constexpr (!CoefTraits<C>::kIsInteger) {
    auto g = gap_of(sound::GapPenalty::kSquare, KindTraits<K>::SlackGapMagnitude(v, lo, hi),
                    KindTraits<K>::kSlackGapScale);
    // The gap holds p's terms, the slack's and a constant; the slack's
    // coefficients are whole numbers.
    g.zero_tested = sound::ZeroTestedInSquare(p, p.size() + slack + 1, v.exact, v.exact);
    if (weigh) {
      WeighAsBuilt(
          p, weigh->n, sound::GapPenalty::kSquare, 0,
          [&](const auto &q, Quadratizer &qz) { return KindTraits<K>::SlackGap(q, lo, hi, enc, qz, v); },
          std::pair{lo, hi}, [&](Quadratizer &qz) {
            // Spins draw no encoding (their slack is counted in spins).
            if constexpr (KindTraits<K>::kValueSpacing == 2) return P<K, double>();
            else return E::template Encode<K, double>(lo, hi, qz);
          },
          g.zero_tested, weigh->exact_where_held, weigh->named, name);
    } else {
      require_sound(g);
    }
  }
  RequireSquareMemory<K, C>(p.size() + slack + 1);
  return EncodedAt<K, C>(lo, hi, enc, v, steps);
}

// Whether the values of p the test holds (`held`) are exactly those of the
// whole-number points low, low + unit, ..., high a slack or an equality
// counts, where p's values lie on low plus whole units (between its least
// and greatest, min and max): both ends held, and the value a unit beyond
// each rejected or past p's extreme, so that, the held values being an
// interval, none between is rejected and none beyond is held. Small whole
// numbers, each sum exact.
inline bool HeldMatchesSlack(double low, double high, double unit, const HeldInterval &held, double min, double max) {
  constexpr double kSmall = kExactWholeSum / 4;
  if (!(std::abs(low) < kSmall && std::abs(high) < kSmall && unit < kSmall)) return false;
  return held.Holds(low) && held.Holds(high) && (low <= min || !held.Holds(low - unit)) &&
         (high >= max || !held.Holds(high + unit));
}

// The nearest values are kept with a constraint, for the rows written of it.
using KeptNearest = std::shared_ptr<const NearestValues>;

// Weighs the penalty a builder forms on p, its gap `gap` in the shape given
// (with the slack over `slack` where it draws one, `encode` stating its 0/1
// form), at the nearest values n, as sound::RequireBuiltSound does.
template <class K, class GapFn, class EncodeFn, class Name>
void WeighAsBuilt(const P<K, double> &p, const NearestValues &n, sound::GapPenalty::Shape shape, double width,
                  GapFn &&gap, std::optional<std::pair<int64_t, int64_t>> slack, EncodeFn &&encode, double zero_tested,
                  bool exact_where_held, const sound::Named &named, const Name &name) {
  const auto b = sound::BuiltOf(p, shape, width, gap, slack, encode);
  sound::RequireBuiltSound(b, n, zero_tested, exact_where_held, named, name);
}

// The same for a gap without slack.
template <class K, class GapFn, class Name>
void WeighAsBuilt(const P<K, double> &p, const NearestValues &n, sound::GapPenalty::Shape shape, double width,
                  GapFn &&gap, double zero_tested, bool exact_where_held, const sound::Named &named,
                  const Name &name) {
  WeighAsBuilt(p, n, shape, width, gap, std::nullopt, [](Quadratizer &) { return P<K, double>(); }, zero_tested,
               exact_where_held, named, name);
}

// The nearest values of p (searched: at most 20 variables) about the values
// its test holds (`held`, the test's interval), or none.
template <class K>
std::optional<NearestValues> NearestHeld(const P<K, double> &p, const HeldInterval &held) {
  const auto s = values::Search<K>::Of(p);
  if (!s) return std::nullopt;
  NearestValues n = NearestOf(*s, s->Held(held));
  n.held = held;
  return n;
}

// The least value of p whose equality keeps every value of p (searched: at
// most 20 variables) that `p <= upper` keeps, where one does: no value lies
// past that equality's allowance up to upper's. That least value is `min`,
// p's least as the builders reckon it, or else the least the search finds
// (a quadratic p's min may be a bound below all its values: 1.00000000001
// q0 - 0.0001 q1 - 6579.2 q0 q4 takes none below -6578.20009999999).
template <class K>
std::optional<double> OnlyLeastKept(const P<K, double> &p, const ValueLattice &v, double upper, double min) {
  const auto s = values::Search<K>::Of(p);
  if (!s) return std::nullopt;
  const NearestValues n = NearestOf(*s, s->Held(HeldOf(v, Condition<double>::LE, upper)));
  if (!n.kept_high) return std::nullopt;
  for (const double least : {min, s->Rounded(s->Least())})
    if (s->Held(HeldOf(v, Condition<double>::EQ, least)).Holds(n.kept_high->units)) return least;
  return std::nullopt;
}

// Whether `p == t` holds p's least value (searched: at most 20 variables):
// then p - t lies nowhere below the allowance of t.
template <class K>
bool HoldsLeast(const P<K, double> &p, const ValueLattice &v, double t) {
  const auto s = values::Search<K>::Of(p);
  return s && s->Held(HeldOf(v, Condition<double>::EQ, t)).Holds(s->Least());
}

// The distance of a searched value (units of 2^exponent) from the values
// a..b, in values: the exact difference, rounded once.
inline double DistanceFrom(int exponent, values::Units units, double a, double b) {
  using namespace exact_ratio;
  NearestValues n;
  n.exponent = exponent;
  const Dyadic v = n.Exact(units);
  const Dyadic below = Sum(Of(a), Negated(v));
  if (below.m > 0) return Nearest(Ratio{below, 1});
  const Dyadic above = Sum(v, Negated(Of(b)));
  return above.m > 0 ? Nearest(Ratio{above, 1}) : 0.0;
}

// The trivial form: a zero penalty and a test that always holds. Its rows
// state the bounds `lower` and `upper` (absent: a side the builder leaves
// free), each the end of the polynomial's range on its side, so that a file
// still holds the constraint.
template <class K, class C, class Text>
Constraint<K, C> AlwaysSatisfied(Poly<K, C> &&q, Text &&text, const std::string &label, std::optional<W<C>> lower,
                                 std::optional<W<C>> upper) {
  Constraint<K, C> c = Constraint<K, C>::WithTextAndTest(std::move(q), ZeroPenalty<K, C>(), [](W<C>) { return true; },
                                                         std::forward<Text>(text), label);
  c.always_lower = lower;
  c.always_upper = upper;
  return c;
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
  detail::RefuseInfinite(cond.value, "bound");
  return Constraint<K, C>::WithCondition(std::move(p), ReductionOnly<K, C>(), cond, label);
}

// ---- equality -----------------------------------------------------------------------

namespace detail {

// The step an equality's gap p - target is counted in on whole values: the
// step of p's coefficients (WholeUnit) when the target lies on p's values,
// else the greatest common divisor of that step and the target's distance
// from p's constant (1 when the distance is no whole number), which still
// divides every coefficient of p - target exactly. Multiplying p's
// coefficients, its constant and the target by a whole number multiplies
// this step by it, so the gap is the same.
template <class K, class C>
W<C> EqualityUnit(const P<K, C> &p, const ValueLattice &v, W<C> target) {
  const W<C> unit = WholeUnit(p, v);
  if (unit == W<C>(1)) return unit;
  if constexpr (CoefTraits<C>::kIsInteger) {
    return std::gcd(unit, target - static_cast<W<C>>(p.constant()));
  } else {
    const double distance = target - p.constant();
    if (!(std::abs(distance) < kExactWholeSum) || distance != std::floor(distance)) return 1.0;
    return static_cast<double>(std::gcd(static_cast<int64_t>(unit), static_cast<int64_t>(distance)));
  }
}

// The penalty of p == target: linear when target is p's least value (p -
// target is never negative), else squared. On whole values the gap is
// counted in p's steps (EqualityUnit): (p - target) / g, as the encoded
// forms count theirs, so that the penalty does not depend on the scale of
// p's numbers. On a lattice of a step a target on a point k subtracts that
// point from p with p's constant taken out first (LatticeGap), so that a
// large constant costs nothing. Refused when doubles cannot resolve it
// (sound::RequireSound) at its least violation: a step on a lattice, the
// exact distance to the nearer value of p for a target between two of them,
// to the nearest value of the whole numbers' pitch the test rejects, or to
// the nearest such value of a polynomial without a step.
template <class K, class C, class Name>
typename Constraint<K, C>::PenaltyFunc EqualityPenalty(const P<K, C> &p, W<C> target, bool at_minimum,
                                                       const Name &name, KeptNearest *kept = nullptr) {
  W<C> unit = W<C>(1);
  if constexpr (!CoefTraits<C>::kIsInteger) {
    using sound::Distance;
    const ValueLattice v = LatticeOf(p);
    sound::GapPenalty g;
    g.shape = at_minimum ? sound::GapPenalty::kLinear : sound::GapPenalty::kSquare;
    g.from = sound::From::kTarget;
    // The gap p - target: p's terms and a constant.
    const std::size_t terms = p.size() + 1;
    g.gap = v.left_magnitude + std::abs(v.constant - target);
    const auto zero_tested = [&](bool left_on_unit, bool constant_on_unit) {
      return at_minimum ? sound::ZeroTestedInLinear(terms, left_on_unit, constant_on_unit)
                        : sound::ZeroTestedInSquare(p, terms, left_on_unit, constant_on_unit);
    };
    // The values the record's test holds (the condition's, on p's lattice).
    const auto held = [&] { return HeldOf(v, Condition<C>::EQ, target); };
    if (v.stepped()) {
      const LatticePosition at = v.Locate(target);
      if (at.on) {
        // A step from the point k, counted in units; the gap p - c - the
        // point's left side is a whole number of units. Where a step fails
        // the check, the nearest value p takes beside the point.
        const int64_t k = at.below;
        g.violation = Distance::OfUnits(v.spacing_units);
        g.gap = v.MagnitudeUnits() + std::abs(v.PointUnits(k));
        g.unit = exact_ratio::Units(1, v.step.denominator);
        g.shown = v.Units(1);
        // Weighed as built at the nearest values beside the point, where
        // that can fail (sound::WeighingCannotFail).
        std::optional<values::Search<K>> s;
        if (!sound::WeighingCannotFail(p, v, k, k)) s = sound::LatticeSearch(p, v);
        if (s) {
          const double at_units = static_cast<double>(v.UnitsAt(k));
          const NearestValues n =
              NearestOf(*s, values::HeldRange{s->AtLeastBound(at_units, false), s->AtMostBound(at_units, false)});
          const sound::Named named{[&](const NearValue &x, bool) {
                                     return v.Units(1) * std::abs(s->Rounded(x.units) - at_units);
                                   },
                                   sound::From::kTarget};
          WeighAsBuilt(p, n, g.shape, 0, [&](const auto &q, Quadratizer &) { return LatticeGap(q, v, k); },
                       g.zero_tested, true, named, name);
        } else {
          sound::RequireSound(g, name, [&](double) { return sound::Nearby(sound::PointsViolation(p, v, k, k)); });
        }
        if (at_minimum) return Generator<K, C>([k, v](const auto &q, Quadratizer &) { return LatticeGap(q, v, k); });
        RequireSquareMemory<K, C>(p.size() + 1);
        return Generator<K, C>([k, v](const auto &q, Quadratizer &) { return CheckedSquare(LatticeGap(q, v, k)); });
      }
      // Between the values of the points at.below and at.below + 1 (the
      // builders refuse a target beyond the extremes' points): (target - c)
      // times the denominator against the points' units, exactly. The
      // nearer point first; where it fails the check, the nearest value p
      // takes (no value need lie on either point).
      using namespace exact_ratio;
      const Dyadic offset = Product(Sum(Of(target), Negated(Of(v.constant))), Whole(v.step.denominator));
      const auto from_point = [&](int64_t point, int sign) {
        const Dyadic d = Sum(offset, Whole(-v.UnitsAt(point)));
        return Distance::Of(Ratio{sign > 0 ? d : Negated(d), Int(v.step.denominator)});
      };
      g.violation = sound::Nearer(from_point(at.below, 1), from_point(at.below + 1, -1));
      g.zero_tested = zero_tested(true, false);
      // The square of p's left side as the lattice holds it less the
      // target's distance from the constant (a difference of two doubles,
      // rounded once).
      const double off = target - v.constant;
      if (const auto s = sound::LatticeSearch(p, v)) {
        // No value is held: weighed as built at the nearest value on either
        // side of the target.
        const NearestValues n = NearestOf(
            *s, values::HeldRange{s->AtLeastBound(static_cast<double>(v.UnitsAt(at.below + 1)), false),
                                  s->AtMostBound(static_cast<double>(v.UnitsAt(at.below)), false)});
        // Its distance from the target, exactly, rounded once.
        const sound::Named named{[&](const NearValue &x, bool) {
                                   Dyadic d = Sum(offset, Negated(s->Exact(x.units)));
                                   if (d.m < 0) d = Negated(d);
                                   return Nearest(Ratio{d, Int(v.step.denominator)});
                                 },
                                 sound::From::kTarget};
        WeighAsBuilt(p, n, g.shape, 0, [&](const auto &q, Quadratizer &) { return LatticeLeft(q, v) - off; },
                     g.zero_tested, true, named, name);
      } else {
        sound::RequireSound(g, name, [&](double) -> sound::Nearby {
          const auto d = sound::TargetViolation(p, v, offset, at.below);
          if (!d) return d;
          // In values, as the points' distances are.
          return Distance::Of(Ratio{d->exact.num, d->exact.den * Int(v.step.denominator)});
        });
      }
      RequireSquareMemory<K, C>(p.size() + 1);
      return Generator<K, C>(
          [v, off](const auto &q, Quadratizer &) { return CheckedSquare(LatticeLeft(q, v) - off); });
    } else if (v.exact) {
      unit = EqualityUnit(p, v, target);
      const auto [min, max] = ValueRange(p);
      g.violation = sound::WholeViolation(p, v, target, min, max, held(), at_minimum);
      g.unit = exact_ratio::Units(1, static_cast<int64_t>(unit));
      const double distance = target - v.constant;
      g.zero_tested = zero_tested(true, std::abs(distance) < kExactWholeSum && distance == std::floor(distance));
      // Weighed as built where that can fail (sound::WeighingCannotFail: a
      // whole target, the one value held).
      const bool cannot_fail = target == std::floor(target) && std::abs(target) < kExactWholeSum / 4 &&
                               sound::WeighingCannotFail(p, v, static_cast<int64_t>(target),
                                                         static_cast<int64_t>(target)) &&
                               HeldMatchesSlack(target, target, unit, held(), min, max);
      if (auto n = cannot_fail ? std::nullopt : NearestHeld(p, held())) {
        const sound::Named named{[&](const NearValue &x, bool) { return DistanceFrom(n->exponent, x.units, target, target); },
                                 sound::From::kTarget};
        WeighAsBuilt(p, *n, g.shape, 0, GapCore(target, unit), g.zero_tested, true, named, name);
        if (kept) *kept = std::make_shared<const NearestValues>(std::move(*n));
      } else {
        sound::RequireSound(g, name, [&](double within) {
          return sound::NearbyViolation(p, v, target, target, held(), at_minimum, within);
        });
      }
    } else {
      g.zero_tested = zero_tested(false, false);
      if (auto n = NearestHeld(p, held())) {
        const sound::Named named{[&](const NearValue &x, bool) { return DistanceFrom(n->exponent, x.units, target, target); },
                                 sound::From::kTarget};
        if (at_minimum)
          WeighAsBuilt(p, *n, g.shape, 0, AboveLeastCore(), g.zero_tested, false, named, name);
        else
          WeighAsBuilt(p, *n, g.shape, 0, GapCore(target), g.zero_tested, false, named, name);
        if (kept) *kept = std::make_shared<const NearestValues>(std::move(*n));
      } else {
        // The allowance's end first: where it fails, the nearest rejected
        // value.
        g.violation = sound::HeldBound(target, target, held());
        sound::RequireSound(g, name, [&](double within) {
          return sound::NearbyViolation(p, v, target, target, held(), false, within);
        });
      }
    }
  } else {
    unit = EqualityUnit(p, ValueLattice(), target);
  }
  if constexpr (!CoefTraits<C>::kIsInteger) {
    if (at_minimum && !LatticeOf(p).exact) return Generator<K, C>(AboveLeastCore());
  }
  if (at_minimum) return LinearAt<K, C>(target, unit);
  RequireSquareMemory<K, C>(p.size() + 1);
  return SquaredAt<K, C>(target, unit);
}

}  // namespace detail

// p == target. `at_minimum`: target is p's least value, so p - target is
// never negative and serves as a linear penalty.
template <class K, class C>
Constraint<K, C> EqualToImpl(const Poly<K, C> &p, std::type_identity_t<C> target, bool at_minimum,
                             const std::string &label) {
  const Condition<C> cond(Condition<C>::EQ, target);
  const auto text = cond.template StrFuncDetector<Poly<K, C>>();
  detail::KeptNearest kept;
  auto gen = detail::EqualityPenalty(p, target, at_minimum, detail::NameOf(p, text, label), &kept);
  auto c = Constraint<K, C>::WithCondition(Poly<K, C>(p), std::move(gen), cond, label);
  c.nearest = std::move(kept);
  return c;
}

// The same with the caller's text in place of the condition's.
template <class K, class C, class Text>
Constraint<K, C> EqualToImpl(const Poly<K, C> &p, std::type_identity_t<C> target, bool at_minimum, Text &&text,
                             const std::string &label) {
  const Condition<C> cond(Condition<C>::EQ, target);
  detail::KeptNearest kept;
  auto gen = detail::EqualityPenalty(p, target, at_minimum, detail::NameOf(p, text, label), &kept);
  auto c = Constraint<K, C>::WithTextAndCondition(Poly<K, C>(p), std::move(gen), std::forward<Text>(text), cond,
                                                  label);
  c.nearest = std::move(kept);
  return c;
}

template <class K, class C>
Constraint<K, C> EqualTo(const Poly<K, C> &p, std::type_identity_t<C> target, const std::string &label) {
  if (BoundTraits<C>::IsNaN(target)) throw std::invalid_argument("second argument must be in expected range");
  WideCoef<C> lo, hi;
  ValueLattice v;
  // Beyond an extreme (on a lattice of a step, past the extreme's point).
  const detail::BoundReach<C> reach = detail::ReachOf(p, target, lo, hi, v);
  if (reach.below || reach.above) throw std::invalid_argument("second argument must be in expected range");
  if constexpr (!CoefTraits<C>::kIsInteger) {
    if (v.stepped()) {
      const LatticePosition at = v.Locate(target);
      return EqualToImpl(p, target, at.on && at.below == v.least, label);
    }
  }
  const WideCoef<C> t = reach.bound;
  if constexpr (!CoefTraits<C>::kIsInteger) {
    // A target at a quadratic's least value, which lies above the
    // builders' least (the sum of its negative terms): where the squared
    // penalty cannot resolve its values, the linear one p - t, as at the
    // least value itself (less_equal there is built so, and so is its
    // file's row "= least" on reading).
    if (!(lo >= t)) {
      try {
        return EqualToImpl(p, detail::FitCoef<C>(t), false, label);
      } catch (const std::invalid_argument &) {
        if (!detail::HoldsLeast(p, v, t)) throw;
      }
      return EqualToImpl(p, detail::FitCoef<C>(t), true, label);
    }
  }
  return EqualToImpl(p, detail::FitCoef<C>(t), lo >= t, label);
}

// ---- the range frame ------------------------------------------------------------------

namespace detail {

// The frame on the points of a lattice of a step: `lo` and `hi` are the
// least and greatest points the bounds admit (beyond the polynomial's
// extremes where a side is free), `lower` and `upper` the caller's bounds
// (absent: that side is free by construction), printed when the range holds
// no point. The one-sided forms keep the caller's bound in their condition,
// whose test reads the value's nearest point; the two-sided ones test the
// points lo..hi.
template <class K, class Text, range_poly::Encoding E>
Constraint<K, double> LatticeFrame(const P<K, double> &p, const ValueLattice &v, int64_t lo, int64_t hi,
                                   std::optional<double> lower, std::optional<double> upper, Text &&text,
                                   const std::string &label, E enc) {
  using Con = Constraint<K, double>;
  const bool lower_free = lo <= v.least, upper_free = hi >= v.greatest;
  if (lower_free && upper_free) {
    const auto side = [&](const std::optional<double> &bound, int64_t extreme) {
      return bound ? std::optional<double>(v.Value(extreme)) : std::nullopt;
    };
    return AlwaysSatisfied(P<K, double>(p), std::forward<Text>(text), label, side(lower, v.least),
                           side(upper, v.greatest));
  }
  const int64_t a = std::max(lo, v.least), b = std::min(hi, v.greatest);
  if (a > b)
    throw std::invalid_argument(NoLatticeValue(lower_free ? v.Value(v.least) : *lower,
                                               upper_free ? v.Value(v.greatest) : *upper, v));
  return NameOverflow(p, text, label, [&]() -> Con {
    if (a == b) return EqualToImpl(p, v.Value(a), lower_free, text, label);
    // Weighed as built at the nearest values beside the points a..b where
    // the values are searched; else a step first, and the nearest value
    // beyond the points where that fails.
    // Not where that cannot fail (sound::WeighingCannotFail): the test and
    // the slack hold the same points a..b.
    std::optional<BuiltWeigh> weigh;
    std::optional<values::Search<K>> s;
    if (!sound::WeighingCannotFail(p, v, a, b)) s = sound::LatticeSearch(p, v);
    if (s) {
      const double from = static_cast<double>(v.UnitsAt(a)), to = static_cast<double>(v.UnitsAt(b));
      weigh = BuiltWeigh{NearestOf(*s, values::HeldRange{s->AtLeastBound(from, false), s->AtMostBound(to, false)}),
                         sound::Named{[&v, s = &*s, from, to](const NearValue &x, bool) {
                                        const double u = s->Rounded(x.units);
                                        return v.Units(1) * (u < from ? from - u : u - to);
                                      },
                                      sound::From::kRange},
                         true};
    }
    auto gen = RangePenalty(p, a, b, v, enc, NameOf(p, text, label), {}, sound::Distance::OfUnits(v.spacing_units),
                            [&](double) { return sound::Nearby(sound::PointsViolation(p, v, a, b)); },
                            weigh ? &*weigh : nullptr);
    if (lower_free)
      return Con::WithTextAndCondition(P<K, double>(p), std::move(gen), text,
                                       Condition<double>(Condition<double>::LE, *upper), label);
    if (upper_free)
      return Con::WithTextAndCondition(P<K, double>(p), std::move(gen), text,
                                       Condition<double>(Condition<double>::GE, *lower), label);
    auto in_range = [v, a, b](double value) {
      if (std::isnan(value)) return false;
      const int64_t k = v.Nearest(value);
      return a <= k && k <= b;
    };
    return Con::WithTextTestAndRange(P<K, double>(p), std::move(gen), in_range, text, *lower, *upper, label);
  });
}

}  // namespace detail

// The range lower..upper (lower below upper; either may be p's extreme,
// min or max) with a slack over it: ClampImpl's general form.
template <class K, class C, class Text, range_poly::Encoding E>
Constraint<K, C> SlackRange(const Poly<K, C> &p, WideCoef<C> min, WideCoef<C> max, WideCoef<C> lower,
                            WideCoef<C> upper, const ValueLattice &lattice, Text &text, const std::string &label, E enc,
                            std::optional<WideCoef<C>> count_from) {
  using PolyType = Poly<K, C>;
  using Wide = WideCoef<C>;
  const bool lower_free = lower == min, upper_free = upper == max;
  const auto steps = detail::SlackSteps(p, lattice, lower, upper, count_from.value_or(lower));
  detail::KeptNearest kept;
  auto gen = [&] {
    // Integer coefficients: the generator forms (p - low) / unit in 64
    // bits; the checks before it need nothing but p's size.
    if constexpr (CoefTraits<C>::kIsInteger) {
      return detail::RangePenalty(p, steps.From(), steps.To(), lattice, enc, detail::NameOf(p, text, label), steps);
    } else {
      // The least violation in the forms' steps: on whole values from the
      // lattice of the polynomial they see; without a step the values of p
      // the row's test rejects, from the slack's ends (low .. low + width).
      // (p itself where the forms see it unscaled, uncopied.)
      std::optional<PolyType> scaled;
      if (steps.scaled()) scaled = steps.Of(p);
      const PolyType &counted = scaled ? *scaled : p;
      // The lattice of the polynomial the forms see, which keeps p's own
      // reading: where p has no step, neither has the polynomial less its
      // low end (taking out a large constant leaves its rounding behind,
      // within which the coefficients could read as fractions of a step
      // that p's test does not decide on).
      const ValueLattice read = scaled ? LatticeOf(counted) : lattice;
      const ValueLattice seen = lattice.exact ? read : WithoutStep(read);
      std::optional<sound::Distance> violation;
      std::function<sound::Nearby(double)> least;
      // The values the record's test holds.
      const HeldInterval held_by_test = lower_free   ? HeldOf(lattice, Condition<C>::LE, upper)
                                        : upper_free ? HeldOf(lattice, Condition<C>::GE, lower)
                                                     : HeldOf(lattice, Condition<C>::GE, lower)
                                                           .Meet(HeldOf(lattice, Condition<C>::LE, upper));
      // Where p's values are searched, the penalty is weighed as built at
      // the nearest values the test keeps and rejects, each rejected one
      // named by its distance from the values the slack spares; not where
      // that cannot fail (sound::WeighingCannotFail, the test holding the
      // slack's points).
      const double high = steps.low + steps.unit * static_cast<double>(steps.width);
      const bool cannot_fail = seen.exact &&
                               sound::WeighingCannotFail(counted, seen, steps.From(), steps.To()) &&
                               detail::HeldMatchesSlack(steps.low, high, steps.unit, held_by_test, min, max);
      if (auto n = cannot_fail ? std::nullopt : detail::NearestHeld(p, held_by_test)) {
        const double a = steps.low, b = high;
        const int exponent = n->exponent;
        detail::BuiltWeigh weigh{
            std::move(*n),
            sound::Named{[a, b, exponent](const NearValue &x, bool) {
                           return detail::DistanceFrom(exponent, x.units, a, b);
                         },
                         sound::From::kRange},
            seen.exact};
        auto gen = detail::RangePenalty(counted, steps.From(), steps.To(), seen, enc, detail::NameOf(p, text, label),
                                        steps, std::nullopt, nullptr, &weigh);
        kept = std::make_shared<const NearestValues>(std::move(weigh.n));
        return gen;
      }
      if (seen.exact) {
        // The pitch's multiple next to the range first; where that fails,
        // the nearest value the counted polynomial takes beyond it.
        const double from = static_cast<double>(steps.From()), to = static_cast<double>(steps.To());
        violation = sound::Distance::OfDouble(seen.ViolationUnits(from, to));
        least = [&counted, from, to, violation](double within) -> sound::Nearby {
          HeldInterval held;
          held.lower = from, held.upper = to;
          if (!values::Search<K>::Of(counted)) return violation;
          return sound::NearbyViolation(counted, LatticeOf(counted), from, to, held, false, within);
        };
      } else {
        const HeldInterval &held = held_by_test;
        // The held values' ends first; the nearest rejected value where
        // that fails.
        const double a = steps.low, b = steps.low + static_cast<double>(steps.width);
        violation = sound::HeldBound(a, b, held);
        least = [&p, &lattice, a, b, held](double within) {
          return sound::NearbyViolation(p, lattice, a, b, held, false, within);
        };
      }
      return detail::RangePenalty(counted, steps.From(), steps.To(), seen, enc, detail::NameOf(p, text, label), steps,
                                  violation, least);
    }
  }();

  const auto with_nearest = [&](Constraint<K, C> &&c) {
    c.nearest = std::move(kept);
    return std::move(c);
  };
  if (lower_free || upper_free) {
    const Condition<C> cond = lower_free ? Condition<C>(Condition<C>::LE, detail::FitCoef<C>(upper))
                                         : Condition<C>(Condition<C>::GE, detail::FitCoef<C>(lower));
    return with_nearest(Constraint<K, C>::WithTextAndCondition(PolyType(p), std::move(gen), text, cond, label));
  }
  if constexpr (!CoefTraits<C>::kIsInteger) {
    return with_nearest(Constraint<K, C>::WithTextTestAndRange(
        PolyType(p), std::move(gen), LatticeRangeTest(lattice, lower, upper), text, lower, upper, label));
  } else {
    using T = ConditionTraits<C>;
    auto in_range = [lower, upper](Wide v) { return T::Ge(v, lower) && T::Le(v, upper); };
    return Constraint<K, C>::WithTextTestAndRange(PolyType(p), std::move(gen), in_range, text,
                                                  detail::FitCoef<C>(lower), detail::FitCoef<C>(upper), label);
  }
}

// The frame on whole values and on polynomials without a step (real
// coefficients with a step take LatticeFrame): p's reachable range [min,
// max] and the builder's bounds within it (absent: that side is free by
// construction); a side is free where its bound is p's extreme. A
// polynomial without a step counts its slack from `count_from`, the
// caller's own lower bound where it lies below min (a clamp's), else from
// the range's lower end (SlackSteps).
template <class K, class C, class Text, range_poly::Encoding E>
Constraint<K, C> ClampImpl(const Poly<K, C> &p, WideCoef<C> min, WideCoef<C> max, std::optional<WideCoef<C>> bound_below,
                           std::optional<WideCoef<C>> bound_above, Text &&text, const std::string &label, E enc,
                           std::optional<WideCoef<C>> count_from = std::nullopt) {
  using PolyType = Poly<K, C>;
  using Wide = WideCoef<C>;
  const Wide lower = bound_below.value_or(min), upper = bound_above.value_or(max);
  const bool lower_free = lower == min, upper_free = upper == max;
  if (lower_free && upper_free)
    return detail::AlwaysSatisfied(PolyType(p), std::forward<Text>(text), label, bound_below, bound_above);
  const ValueLattice lattice = LatticeOf(p);
  if (!lower_free && !upper_free && lattice.whole && lattice.exact)
    detail::RequireWholeValueIn(p, lattice, lower, upper);
  return detail::NameOverflow(p, text, label, [&]() -> Constraint<K, C> {
    if (lower == upper) return EqualToImpl(p, detail::FitCoef<C>(lower), lower_free, text, label);
    if constexpr (!CoefTraits<C>::kIsInteger) {
      // Without a step, a bound just above the least value whose slack's
      // squared gap doubles cannot resolve (beside terms of 1e11, a gap of
      // 1e-4) and that keeps no value the least value's own test does not
      // is that least value: the equality there, whose linear penalty p -
      // min they resolve beside any constant.
      if (lower_free && !lattice.exact) {
        std::optional<double> least;
        try {
          return SlackRange(p, min, max, lower, upper, lattice, text, label, enc, count_from);
        } catch (const std::invalid_argument &) {
          least = detail::OnlyLeastKept(p, lattice, upper, min);
          if (!least) throw;
        }
        return EqualToImpl(p, detail::FitCoef<C>(*least), true, text, label);
      }
    }
    return SlackRange(p, min, max, lower, upper, lattice, text, label, enc, count_from);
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
// violation cost nothing. The quadratic relaxation counts q in steps of its
// coefficients' divisor from lo, takes for t the whole step next to it
// toward the value 0 (within [lo, hi]; on the unit 1, t truncated toward
// zero), and leaves its square unscaled. The
// spin kinds have no relaxations. On a lattice of a step, lo and hi are
// points (hi the last one the bound admits), and q's constant is taken out
// of q before them.

// The relaxations' penalties before the reduction to degree two ("cores",
// see Generator), each stated on the polynomial g of g <= hi and written
// once over the polynomial type it is given.
namespace detail {

// The terms of g - offset, exactly: g's coefficients as the binary fractions
// they are, `offset` added to its constant (exact_ratio.hpp).
template <class P>
exact_ratio::Terms<typename P::Kind> ExactGap(const P &g, const exact_ratio::Dyadic &offset) {
  using namespace exact_ratio;
  Terms<typename P::Kind> a;
  a.reserve(g.size() + 1);
  a.emplace_back(typename P::Kind(), Negated(offset));
  for (const auto &[m, c] : g) {
    if (m.empty()) a.front().second = Sum(Of(static_cast<double>(c)), a.front().second);
    else a.emplace_back(m, Of(static_cast<double>(c)));
  }
  return a;
}

// The least value of g on 0/1 variables (the only ones with relaxations),
// exactly: its constant plus its negative coefficients, each the binary
// fraction it is, where the sum in doubles rounds (coefficients without a
// step).
template <class P>
exact_ratio::Dyadic ExactLeast(const P &g) {
  using namespace exact_ratio;
  Dyadic least;
  for (const auto &[m, c] : g)
    if (m.empty() || c < 0) least = Sum(least, Of(static_cast<double>(c)));
  return least;
}

// The same on a lattice of a step, in its units (1 / the step's
// denominator): g's left side in whole units (g's coefficients lie on the
// lattice), its constant less the lattice's, less `offset` units.
template <class P>
exact_ratio::Terms<typename P::Kind> ExactLatticeGap(const P &g, const ValueLattice &v,
                                                    const exact_ratio::Dyadic &offset) {
  using namespace exact_ratio;
  const double den = static_cast<double>(v.step.denominator);
  Terms<typename P::Kind> a;
  a.reserve(g.size() + 1);
  a.emplace_back(typename P::Kind(), Negated(offset));
  for (const auto &[m, c] : g) {
    if (m.empty()) {
      const Dyadic shift = Product(Sum(Of(c), Negated(Of(v.constant))), Whole(v.step.denominator));
      a.front().second = Sum(shift, a.front().second);
    } else {
      a.emplace_back(m, Whole(std::llround(c * den)));
    }
  }
  return a;
}

}  // namespace detail

struct LinearPenaltyRelaxationImpl {
  // (g - lo) / divisor, coefficient by coefficient. The divisor is the width
  // hi - lo for real coefficients, each coefficient the nearest double of
  // its exact quotient (lo taken as g's exact least value); for integer ones the greatest common divisor of the
  // width and every coefficient of g - lo, of which g - lo is a whole
  // multiple at every assignment.
  template <class W>
  static auto Core(W lo, W hi) {
    return [lo, hi](const auto &g, Quadratizer &) {
      using G = std::remove_cvref_t<decltype(g)>;
      using E = typename G::Coef;
      if constexpr (CoefTraits<E>::kIsInteger) {
        const auto d = g - lo;
        E divisor = static_cast<E>(hi - lo);
        for (const auto &[m, c] : d) divisor = std::gcd(divisor, c);
        return detail::DividedTerms(d, divisor);
      } else {
        using namespace exact_ratio;
        const Dyadic low = detail::ExactLeast(g), width = Sum(Of(hi), Negated(low));
        return Quotient<G>(detail::ExactGap(g, low), width, 1);
      }
    };
  }
  // The same between the points lo and hi of a lattice of a step: the gap
  // from the point lo over the width, in units.
  static auto Core(const ValueLattice &v, int64_t lo, int64_t hi) {
    return [v, lo, hi](const auto &g, Quadratizer &) {
      using namespace exact_ratio;
      using G = std::remove_cvref_t<decltype(g)>;
      return Quotient<G>(detail::ExactLatticeGap(g, v, Whole(v.UnitsAt(lo))), Whole(v.UnitsAt(hi) - v.UnitsAt(lo)),
                         1);
    };
  }
};

struct QuadraticPenaltyRelaxationImpl {
  // ((g' - t) / (hi' - t))^2 on g' = (g - lo) / unit, g counted in steps of
  // `unit` from its least value lo, with hi' = (hi - lo) / unit and the
  // point t = ratio hi'. For integer coefficients t is the whole step next to
  // it toward the value 0 (g's value there truncated toward zero, as on the
  // unit 1; never past hi') and the square is left unscaled. In steps,
  // multiplying g's numbers and the bound by a whole number changes neither
  // g' nor hi' nor t, and an integer g' keeps small coefficients however
  // large g's are. For real coefficients the unit cancels: the penalty is
  // ((g - lo - r w) / ((1 - r) w))^2 with w = hi - lo, every coefficient the
  // nearest double of its exact value.
  template <class W>
  static auto Core(W lo, W hi, W unit, double r) {
    const double high = static_cast<double>(hi - lo) / static_cast<double>(unit);
    const double t = r * high;
    const double toward_zero = static_cast<double>(lo) + static_cast<double>(unit) * t >= 0
                                   ? std::floor(t)
                                   : std::min(std::ceil(t), std::floor(high));
    return [steps = detail::WholeSteps<W>{lo, unit, 0, true}, hi, r, toward_zero](const auto &g, Quadratizer &) {
      using G = std::remove_cvref_t<decltype(g)>;
      using E = typename G::Coef;
      if constexpr (CoefTraits<E>::kIsInteger) {
        return detail::CheckedSquare(steps.Of(g) - static_cast<E>(toward_zero));
      } else {
        using namespace exact_ratio;
        const Dyadic low = detail::ExactLeast(g), ratio = Of(r);
        const Dyadic width = Sum(Of(static_cast<double>(hi)), Negated(low));
        detail::RequireSquareMemory<typename G::Kind, E>(g.size() + 1);
        return Quotient<G>(detail::ExactGap(g, Sum(low, Product(ratio, width))),
                           Product(Sum(Whole(1), Negated(ratio)), width), 2);
      }
    };
  }
  // The same on a lattice of a step: the point t lies at `ratio` from the
  // point lo to the point hi of the left side, q's constant taken out first;
  // in units, ((g - c - L - r W) / ((1 - r) W))^2 for the points' units L
  // and L + W.
  static auto Core(const ValueLattice &v, int64_t lo, int64_t hi, double r) {
    return [v, lo, hi, r](const auto &g, Quadratizer &) {
      using namespace exact_ratio;
      using G = std::remove_cvref_t<decltype(g)>;
      const Dyadic ratio = Of(r), low = Whole(v.UnitsAt(lo)), width = Whole(v.UnitsAt(hi) - v.UnitsAt(lo));
      detail::RequireSquareMemory<typename G::Kind, typename G::Coef>(g.size() + 1);
      return Quotient<G>(detail::ExactLatticeGap(g, v, Sum(low, Product(ratio, width))),
                         Product(Sum(Whole(1), Negated(ratio)), width), 2);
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

// Where the polynomial g of a relaxation g <= h stands in its record: as the
// record's own polynomial (kAsIs: the less-or-equal relaxations, and the
// greater-or-equal ones, which hold -p), or as the negation of the record's
// polynomial (kNegated, integer coefficients only: a p >= L whose -p or -L
// has no 32-bit form, so that the record holds p itself with the condition
// p >= -h).
enum class RelaxedSide { kAsIs, kNegated };

// The record of a relaxation: the polynomial `rec`, the generator of `core`
// (the penalty on g) and the condition g <kind> value (kind LE or EQ). On
// the negated side the generator forms g = -rec in its own type (64 bits
// for integers, where every 32-bit coefficient has its negation) and the
// condition is turned to rec: LE h becomes GE -h, EQ c becomes EQ -c.
template <class K, class C, class Core, class Text>
Constraint<K, C> RelaxedRecord(Poly<K, C> &&rec, RelaxedSide side, Core core, typename Condition<C>::Kind kind,
                               W<C> value, Text &&text, const std::string &label) {
  using Cond = Condition<C>;
  if constexpr (CoefTraits<C>::kIsInteger) {
    if (side == RelaxedSide::kNegated) {
      auto on_negation = [core](const auto &p, Quadratizer &q) { return core(-p, q); };
      return Constraint<K, C>::WithTextAndCondition(std::move(rec), Generator<K, C>(on_negation),
                                                    std::forward<Text>(text),
                                                    Cond(kind == Cond::LE ? Cond::GE : kind, FitCoef<C>(-value)), label);
    }
  }
  return Constraint<K, C>::WithTextAndCondition(std::move(rec), Generator<K, C>(core), std::forward<Text>(text),
                                                Cond(kind, FitCoef<C>(value)), label);
}

// The relaxed form of g <= h for a polynomial g whose reachable range is
// [gmin, gmax], held by `rec` as `side` says: always satisfied when h is
// (within 1e-10, or the rounding of the extremes of g without a step) at
// gmax; equality at the least value when h is at gmin (the linear
// relaxation states it at h), with the linear penalty g - c; otherwise the
// relaxation's penalty with the condition LE h. On whole values the
// equality's gap and the quadratic relaxation count g in steps of its
// coefficients' divisor (WholeUnit), as the encoded forms do; the linear
// relaxation divides by the width, which scales with them. On a lattice of a
// step, h is decided in points: the last point it admits against the
// extremes'.
template <class K, class C, class Text, class Tag>
Constraint<K, C> RelaxedLessEqual(Poly<K, C> &&rec, RelaxedSide side, W<C> gmin, W<C> gmax, W<C> h, Text &&text,
                                  const std::string &label, Tag, double ratio) {
  constexpr bool kLinear = std::is_same_v<Tag, LinearPenaltyRelaxationTag>;
  using Cond = Condition<C>;
  W<C> unit = W<C>(1);
  // The relaxation's penalty costs 1 at the bound and more past it: at
  // the least violation, `violation` past the bound, (1 + violation / s)
  // for the linear one (s its width) and the square of that for the
  // quadratic one (s the width's share 1 - r), all in the same units. Its
  // coefficients are the gap's (of `gap` magnitude) over s, or their square:
  // a coefficient each, or one per pair, can fall to the zero test. A square
  // that cannot fit in memory is refused first.
  // `least`, where given, finds the true least violation for a first one
  // that is no more than it and fails the check.
  [[maybe_unused]] const auto require_sound = [&](std::optional<sound::Distance> violation,
                                                  const exact_ratio::Dyadic &s, double gap, double shown = 1,
                                                  const std::function<sound::Nearby(double)> &least = nullptr) {
    const double n = static_cast<double>(rec.size() + 1);
    const double linear = gap / exact_ratio::Approx(s);
    const int power = kLinear ? 1 : 2;
    const double magnitude = kLinear ? linear : linear * linear, zero_tested = kLinear ? n : n * (n + 1) / 2;
    if (!kLinear) RequireSquareMemory<K, C>(rec.size() + 1);
    if (least && sound::RelaxationUnseen(violation, s, power, magnitude, zero_tested)) {
      const sound::Nearby nearby = least(sound::RelaxationPassingDistance(s, power, magnitude, zero_tested));
      if (!nearby) return;
      violation = *nearby;
    }
    sound::RequireSoundRelaxation(violation, s, power, magnitude, zero_tested, shown, NameOf(rec, text, label));
  };
  // Where rec's values are searched, the relaxation's penalty as built (its
  // core, the penalty itself before the reduction to degree two) is weighed
  // at the nearest values its test rejects and keeps: more than its
  // rounding past the bound, never less than minus it where the row holds.
  [[maybe_unused]] const auto weigh_built = [&](const auto &core, const NearestValues &n, const sound::Named &named) {
    const double terms = static_cast<double>(rec.size() + 1);
    WeighAsBuilt(rec, n, sound::GapPenalty::kLinear, 0, core, kLinear ? terms : terms * (terms + 1) / 2, false, named,
                 NameOf(rec, text, label));
  };
  // The lattice of rec's values (real coefficients).
  [[maybe_unused]] ValueLattice lattice;
  if constexpr (CoefTraits<C>::kIsInteger) {
    unit = WholeUnit(rec, ValueLattice());
  } else {
    lattice = LatticeOf(rec);
    const ValueLattice &v = lattice;
    if (v.stepped()) {
      const int64_t hi = v.Locate(h).AtMost();
      if (hi >= v.greatest) return AlwaysSatisfied(std::move(rec), std::forward<Text>(text), label, std::nullopt,
                                                   std::optional<double>(v.Value(v.greatest)));
      if (hi <= v.least) return EqualToImpl(rec, v.Value(v.least), true, std::forward<Text>(text), label);
      // In units: the gap from the point least (linear) or from r of the
      // way to hi (quadratic), over the width or its share 1 - r; the least
      // violation the point past hi.
      using namespace exact_ratio;
      const double low = static_cast<double>(v.UnitsAt(v.least));
      const int64_t width = v.UnitsAt(hi) - v.UnitsAt(v.least);
      const double magnitude = static_cast<double>(v.step.magnitude);
      const auto past = std::optional<sound::Distance>(sound::Distance::OfUnits(v.spacing_units));
      // A step past hi first; the nearest value beyond hi where that fails.
      const std::function<sound::Nearby(double)> least = [&](double) {
        return sound::Nearby(sound::PointsViolation(rec, v, v.least, hi));
      };
      // The points least..hi are kept; a rejected value is named by its
      // distance past hi.
      const auto weigh_on_points = [&](const auto &core) {
        const auto s = sound::LatticeSearch(rec, v);
        if (!s) return;
        const double from = static_cast<double>(v.UnitsAt(v.least)), to = static_cast<double>(v.UnitsAt(hi));
        const NearestValues n =
            NearestOf(*s, values::HeldRange{s->AtLeastBound(from, false), s->AtMostBound(to, false)});
        weigh_built(core, n,
                    sound::Named{[&](const NearValue &x, bool) { return v.Units(1) * (s->Rounded(x.units) - to); },
                                 sound::From::kBound});
      };
      if constexpr (kLinear) {
        require_sound(past, Whole(width), magnitude + std::abs(low), v.Units(1), least);
        auto core = LinearPenaltyRelaxationImpl::Core(v, v.least, hi);
        weigh_on_points(core);
        return RelaxedRecord(std::move(rec), side, std::move(core), Cond::LE, h, std::forward<Text>(text), label);
      } else {
        const double r = QuadraticPenaltyRelaxationImpl::ClampRatio(ratio);
        require_sound(past, Product(Sum(Whole(1), Negated(Of(r))), Whole(width)),
                      magnitude + std::abs(low + r * static_cast<double>(width)), v.Units(1), least);
        auto core = QuadraticPenaltyRelaxationImpl::Core(v, v.least, hi, r);
        weigh_on_points(core);
        return RelaxedRecord(std::move(rec), side, std::move(core), Cond::LE, h, std::forward<Text>(text), label);
      }
    }
    h = AtExtremes<C>(h, gmin, gmax, v);
    unit = WholeUnit(rec, v);
  }
  if (BoundTraits<C>::Near(gmax, h)) {
    // g <= gmax, which the record holds as rec >= -gmax on the negated side.
    if (side == RelaxedSide::kNegated)
      return AlwaysSatisfied(std::move(rec), std::forward<Text>(text), label, std::optional<W<C>>(-gmax), std::nullopt);
    return AlwaysSatisfied(std::move(rec), std::forward<Text>(text), label, std::nullopt, std::optional<W<C>>(gmax));
  }
  if (BoundTraits<C>::Near(h, gmin)) {
    const W<C> c = kLinear ? h : gmin;
    if constexpr (!CoefTraits<C>::kIsInteger) {
      // The linear gap (g - c) / unit, zero at c only: its least violation
      // the nearest value above c that the record's test rejects.
      const ValueLattice &v = lattice;
      const HeldInterval held = HeldOf(v, Cond::EQ, c);
      sound::GapPenalty g;
      g.shape = sound::GapPenalty::kLinear;
      g.gap = v.left_magnitude + std::abs(v.constant - c);
      g.unit = exact_ratio::Units(1, static_cast<int64_t>(unit));
      const double distance = c - v.constant;
      g.zero_tested = sound::ZeroTestedInLinear(rec.size() + 1, v.exact, distance == std::floor(distance));
      const auto searched = [&](double within) { return sound::NearbyViolation(rec, v, c, c, held, true, within); };
      // The pitch's multiple past c first, or the end of the held values.
      g.violation = v.exact ? sound::WholeViolation(rec, v, c, gmin, gmax, held, true) : sound::HeldBound(c, c, held, true);
      sound::RequireSound(g, NameOf(rec, text, label), searched);
      if (const auto n = NearestHeld(rec, held)) {
        const sound::Named named{[&](const NearValue &x, bool) { return DistanceFrom(n->exponent, x.units, c, c); },
                                 sound::From::kBound};
        if (lattice.exact) weigh_built(GapCore(c, unit), *n, named);
        else weigh_built(AboveLeastCore(), *n, named);
      }
    }
    if constexpr (!CoefTraits<C>::kIsInteger) {
      if (!lattice.exact)
        return RelaxedRecord(std::move(rec), side, AboveLeastCore(), Cond::EQ, c, std::forward<Text>(text), label);
    }
    return RelaxedRecord(std::move(rec), side, GapCore(c, unit), Cond::EQ, c, std::forward<Text>(text), label);
  }
  if constexpr (!CoefTraits<C>::kIsInteger) {
    // From the exact least value (the quadratic relaxation from r of the
    // way to h), on the gap's magnitude: the coefficients' and the
    // constant's distance from there. The least violation is the nearest
    // value past h that the record's test rejects: on whole values a value
    // of their pitch, without a step one of the polynomial's.
    using namespace exact_ratio;
    const ValueLattice &v = lattice;
    const HeldInterval held = HeldOf(v, Cond::LE, h);
    const std::function<sound::Nearby(double)> searched = [&](double within) {
      return sound::NearbyViolation(rec, v, h, h, held, true, within);
    };
    // The pitch's multiple past h first, or the end of the held values.
    const auto past = v.exact ? sound::WholeViolation(rec, v, h, gmin, gmax, held, true) : sound::HeldBound(h, h, held, true);
    const double r = kLinear ? 0.0 : QuadraticPenaltyRelaxationImpl::ClampRatio(ratio);
    const Dyadic width = Sum(Of(h), Negated(ExactLeast(rec)));
    require_sound(past, Product(Sum(Whole(1), Negated(Of(r))), width),
                  v.left_magnitude + std::abs(v.constant - gmin - r * (h - gmin)), 1, searched);
    if (const auto n = NearestHeld(rec, held)) {
      const sound::Named named{[&](const NearValue &x, bool) { return DistanceFrom(n->exponent, x.units, h, h); },
                               sound::From::kBound};
      if constexpr (kLinear) weigh_built(LinearPenaltyRelaxationImpl::Core(gmin, h), *n, named);
      else weigh_built(QuadraticPenaltyRelaxationImpl::Core(gmin, h, unit, r), *n, named);
    }
  }
  if constexpr (kLinear) {
    return RelaxedRecord(std::move(rec), side, LinearPenaltyRelaxationImpl::Core(gmin, h), Cond::LE, h,
                         std::forward<Text>(text), label);
  } else {
    const double r = QuadraticPenaltyRelaxationImpl::ClampRatio(ratio);
    if constexpr (CoefTraits<C>::kIsInteger) RequireSquareMemory<K, C>(rec.size() + 1);
    return RelaxedRecord(std::move(rec), side, QuadraticPenaltyRelaxationImpl::Core(gmin, h, unit, r), Cond::LE, h,
                         std::forward<Text>(text), label);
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

// Whether a greater-or-equal relaxation of the integer p >= lower can hold
// -p with the bound -lower, as the real kinds' always do: when both have
// 32-bit forms (no coefficient of p, and not lower, is -2^31).
template <class K>
bool HoldsNegation(const Poly<K, int> &p, int64_t lower) {
  if (!exact::FitsInt32(-lower)) return false;
  for (const auto &[m, c] : p)
    if (c == std::numeric_limits<int>::min()) return false;
  return true;
}

// The bound checks of the one-sided builders, on p's reachable range
// (ReachOf), which they give with p's lattice (LatticeOf, for real
// coefficients). `x` is returned as the builders take it on (moved to an
// extreme it lies at).
template <class K, class C>
W<C> CheckLessEqual(const Poly<K, C> &p, C x, W<C> &min, W<C> &max, ValueLattice &v) {
  RefuseNaN(x, "second");
  const BoundReach<C> r = ReachOf(p, x, min, max, v);
  if (r.below) throw std::invalid_argument("second argument must NOT be less than expected minimum value");
  RefuseInfinite(x, "second");
  return r.bound;
}

template <class K, class C>
W<C> CheckGreaterEqual(const Poly<K, C> &p, C v, W<C> &min, W<C> &max, ValueLattice &lattice) {
  RefuseNaN(v, "second");
  const BoundReach<C> r = ReachOf(p, v, min, max, lattice);
  if (r.above) throw std::invalid_argument("second argument must NOT be greater than expected maximum value");
  RefuseInfinite(v, "second");
  return r.bound;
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
  ValueLattice v;
  const WideCoef<C> bound = detail::CheckLessEqual(p, x, min, max, v);
  if constexpr (!CoefTraits<C>::kIsInteger) {
    if (v.stepped())
      return detail::LatticeFrame(p, v, v.least, v.Locate(x).AtMost(), std::nullopt, std::optional<double>(x),
                                  detail::LeText<K, C>(x), label, enc);
  }
  const WideCoef<C> upper = max < bound ? max : bound;
  return ClampImpl(p, min, max, std::nullopt, std::optional<WideCoef<C>>(upper), detail::LeText<K, C>(x), label, enc);
}

// The relaxations (the ratio places the quadratic relaxation's zero).
template <class K, class C, RelaxationTag Tag>
Constraint<K, C> LessEqual(const Poly<K, C> &p, std::type_identity_t<C> x, const std::string &label, Tag tag,
                           double ratio = 0.5) {
  WideCoef<C> min, max;
  ValueLattice v;
  const WideCoef<C> bound = detail::CheckLessEqual(p, x, min, max, v);
  if constexpr (!KindTraits<K>::kHasRelaxations) {
    detail::RefuseRelaxation();
  } else {
    const auto text = detail::LeText<K, C>(x);
    // A lattice of a step decides the bound itself in points; elsewhere it
    // is clipped to the greatest value.
    const WideCoef<C> h = v.stepped() ? bound : max < bound ? max : bound;
    return detail::NameOverflow(p, text, label, [&] {
      return detail::RelaxedLessEqual(Poly<K, C>(p), detail::RelaxedSide::kAsIs, min, max, h, text, label, tag,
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
  ValueLattice lattice;
  const WideCoef<C> bound = detail::CheckGreaterEqual(p, v, min, max, lattice);
  if constexpr (!CoefTraits<C>::kIsInteger) {
    if (lattice.stepped())
      return detail::LatticeFrame(p, lattice, lattice.Locate(v).AtLeast(), lattice.greatest, std::optional<double>(v),
                                  std::nullopt, detail::GeText<K, C>(v), label, enc);
  }
  const WideCoef<C> lower = min > bound ? min : bound;
  return ClampImpl(p, min, max, std::optional<WideCoef<C>>(lower), std::nullopt, detail::GeText<K, C>(v), label, enc);
}

// p >= v is stated as -p <= -L (L the larger of v and p's least value) on the
// negated polynomial, which the record holds; its text negates it back. An
// integer p whose -p or -L has no 32-bit form is held as it is, with the
// condition p >= L, and its generator forms -p in 64 bits: the penalty is
// the same, and is refused only when it does not fit itself.
template <class K, class C, RelaxationTag Tag>
Constraint<K, C> GreaterEqual(const Poly<K, C> &p, std::type_identity_t<C> v, const std::string &label, Tag tag,
                              double ratio = 0.5) {
  WideCoef<C> min, max;
  ValueLattice lattice;
  const WideCoef<C> bound = detail::CheckGreaterEqual(p, v, min, max, lattice);
  if constexpr (!KindTraits<K>::kHasRelaxations) {
    detail::RefuseRelaxation();
  } else {
    const WideCoef<C> lower = lattice.stepped() ? bound : min > bound ? min : bound;
    return detail::NameOverflow(p, detail::GeText<K, C>(v), label, [&] {
      if constexpr (CoefTraits<C>::kIsInteger) {
        if (!detail::HoldsNegation(p, lower))
          return detail::RelaxedLessEqual(Poly<K, C>(p), detail::RelaxedSide::kNegated, -max, -min, -lower,
                                          detail::GeText<K, C>(v), label, tag, ratio);
      }
      return detail::RelaxedLessEqual(-p, detail::RelaxedSide::kAsIs, -max, -min, -lower,
                                      detail::NegatedGeText<K, C>(v), label, tag, ratio);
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
  WideCoef<C> low = lo, high = hi;
  if constexpr (!CoefTraits<C>::kIsInteger) {
    const ValueLattice v = LatticeOf(p);
    if (v.stepped()) {
      const int64_t a = v.Locate(lo).AtLeast(), b = v.Locate(hi).AtMost();
      if (b < v.least) throw std::invalid_argument("third argument must NOT be less than expected minimum value");
      if (a > v.greatest) throw std::invalid_argument("second argument must NOT be greater than expected maximum value");
      detail::RefuseInfinite(lo, "second");
      detail::RefuseInfinite(hi, "third");
      return detail::LatticeFrame(p, v, a, b, std::optional<double>(lo), std::optional<double>(hi),
                                  detail::ClampText<K, C>(lo, hi), label, enc);
    }
    low = detail::AtExtremes<C>(lo, min, max, v);
    high = detail::AtExtremes<C>(hi, min, max, v);
  }
  if (high < min) throw std::invalid_argument("third argument must NOT be less than expected minimum value");
  if (low > max) throw std::invalid_argument("second argument must NOT be greater than expected maximum value");
  detail::RefuseInfinite(lo, "second");
  detail::RefuseInfinite(hi, "third");
  const WideCoef<C> lower = min > low ? min : low;
  const WideCoef<C> upper = max < high ? max : high;
  return ClampImpl(p, min, max, std::optional<WideCoef<C>>(lower), std::optional<WideCoef<C>>(upper),
                   detail::ClampText<K, C>(lo, hi), label, enc, std::optional<WideCoef<C>>(low));
}

// 0-4 the encodings; every other value (the relaxations included) the
// automatic encoding.
template <class K, class C>
Constraint<K, C> Clamp(const Poly<K, C> &p, std::type_identity_t<C> lo, std::type_identity_t<C> hi,
                       const std::string &label, InequalityFormulation method) {
  return WithEncoding(method, [&](auto enc) { return Clamp(p, lo, hi, label, enc); });
}

// ---- rows that hold no value -----------------------------------------------------------
//
// The builders refuse a bound that no value of the polynomial meets. A row
// of a model file may still hold one: a penalty's condition is not checked
// against its polynomial's values, and the writers state it as it is. Its
// readers take such a row as the file states it, holding nowhere, as LP
// solvers do (they find the problem infeasible).

// Whether `p <kind> value` holds for none of p's values as the builders
// decide it (ReachOf; kinds other than LE, LT, GE and GT are equalities). A
// NaN bound is none of these: the builders refuse it as such.
template <class K, class C>
bool HoldsNoValue(const Poly<K, C> &p, typename Condition<C>::Kind kind, std::type_identity_t<C> value) {
  if (BoundTraits<C>::IsNaN(value)) return false;
  WideCoef<C> min, max;
  ValueLattice v;
  const detail::BoundReach<C> r = detail::ReachOf(p, value, min, max, v);
  using Cond = Condition<C>;
  switch (Cond::Effective(kind)) {
    case Cond::LE:
    case Cond::LT: return r.below;
    case Cond::GE:
    case Cond::GT: return r.above;
    default: return r.below || r.above;
  }
}

// Whether lower <= p <= upper holds for some value of p as Clamp decides it:
// lower <= upper, neither side past p's reach, and a point of a lattice of a
// step between them (a whole number between them for exact whole values).
template <class K, class C>
bool RangeHoldsValue(const Poly<K, C> &p, std::type_identity_t<C> lower, std::type_identity_t<C> upper) {
  if (!(lower <= upper)) return false;
  WideCoef<C> min, max;
  ValueLattice v;
  const detail::BoundReach<C> low = detail::ReachOf(p, lower, min, max, v);
  const detail::BoundReach<C> high = detail::ReachOf(p, upper, min, max, v);
  if (low.above || high.below) return false;
  // Whole values lie on their divisor's multiples, as the clamp builder
  // counts them, whichever whole numbers the range holds.
  if (const ValueLattice whole = LatticeOf(p); whole.whole && whole.exact &&
                                               !detail::HoldsWholeValue(p, whole, WideCoef<C>(lower), WideCoef<C>(upper)))
    return false;
  if constexpr (!CoefTraits<C>::kIsInteger) {
    if (v.stepped())
      return std::max(v.Locate(lower).AtLeast(), v.least) <= std::min(v.Locate(upper).AtMost(), v.greatest);
    if (v.exact) {
      const double a = std::max<double>(min, low.bound), b = std::min<double>(max, high.bound);
      return a == b || BoundTraits<C>::RoundUp(a) <= BoundTraits<C>::RoundDown(b);
    }
  }
  return true;
}

// A constraint that no assignment meets: p with the condition `cond` (or the
// range lower <= upper) as its text and its rows state it, a test that never
// holds, and the penalty 1 at every assignment, which every assignment
// violates alike.
template <class K, class C>
Constraint<K, C> HoldingNowhere(const Poly<K, C> &p, const Condition<C> &cond, const std::string &label) {
  Constraint<K, C> c = Constraint<K, C>::WithCondition(Poly<K, C>(p), detail::UnitPenalty<K, C>(), cond, label);
  c.eval_func = [](WideCoef<C>) { return false; };
  return c;
}

template <class K, class C>
Constraint<K, C> HoldingNowhere(const Poly<K, C> &p, std::type_identity_t<C> lower, std::type_identity_t<C> upper,
                                const std::string &label) {
  return Constraint<K, C>::WithTextTestAndRange(Poly<K, C>(p), detail::UnitPenalty<K, C>(),
                                                [](WideCoef<C>) { return false; }, detail::ClampText<K, C>(lower, upper),
                                                lower, upper, label);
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

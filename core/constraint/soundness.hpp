// The one check of every penalty a constraint builder forms (formulation.hpp):
// at the row's least violation the penalty costs more than the rounding its
// stored coefficients can carry, or the row is refused.
//
// A real penalty is formed in doubles: each coefficient is rounded, and one
// whose magnitude falls to 1e-10 or less is not kept. At an assignment it can
// so lie from its exact value by a few units in the last place of its
// coefficients' magnitudes added up (kPenaltyPrecision of that sum), and by
// 1e-10 for every term the zero test can drop (PenaltyRounding). A violation
// that costs no more could cost nothing, or less than nothing, and no solver
// would see it. The cost is taken exactly, at the least violation the row
// truly has: the distance from the values the penalty spares to the
// nearest value of the polynomial that the row's test rejects, every value
// counted exactly where the polynomial has at most kListedVariables
// variables (values.hpp finds the nearest ones without listing them all for
// a linear polynomial). Beyond that, where the values are not searched:
// - on a lattice of a step, the points next to the range the penalty spares,
//   a step away (a spin's slack gap counting twice), whether or not the
//   polynomial takes them, and for a target between two points the exact
//   distance to the nearer one, which checks the row first (it is no more
//   than the true one) wherever the values are searched too: only a row
//   that fails it is searched;
// - on whole values, the multiples of the values' pitch (from the value at
//   every variable 0, every spin +1) next to the range the penalty spares,
//   whether or not the polynomial takes them, and for a target off them the
//   exact distance to the nearest one the test rejects (999999999.999999 lies
//   10^-6 from 10^9, a value of 10^9 q0 + 2 10^9 q1);
// - without a step, the polynomial's least and greatest values only: a
//   larger row whose other values lie closer to a bound than their rounding
//   is built, though such a value can cost nothing.
// A squared penalty is also refused when its gap (the magnitudes of the terms
// it squares added up) spans kMaxResolvedSteps or more times its least
// violation, so that the rounding of evaluating its terms stays far below
// that violation too (RequireResolvedGap). Integer coefficients are exact and
// need neither check.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/constraint/exact.hpp"
#include "core/constraint/exact_ratio.hpp"
#include "core/constraint/kind.hpp"
#include "core/constraint/lattice.hpp"
#include "core/constraint/values.hpp"
#include "core/exact_sum.hpp"
#include "core/interrupt.hpp"
#include "core/poly.hpp"

namespace tessel::constraint {

// The rounding a penalty's coefficient carries, relative to its magnitude:
// four units of the double precision (the product and the sums that formed
// it, and the rounding of the gap it squares).
inline constexpr double kPenaltyPrecision = kLatticeSnap;
// The most variables a polynomial may have for its values to be searched.
inline constexpr std::size_t kListedVariables = values::kListedVariables;

namespace sound {

using exact_ratio::Ratio;

// A distance, exactly and as the nearest double.
struct Distance {
  double value = 0;
  Ratio exact;

  static Distance OfUnits(int64_t n, int64_t den = 1) {
    return {static_cast<double>(n) / static_cast<double>(den), exact_ratio::Units(n, den)};
  }
  static Distance Of(const Ratio &r) { return {exact_ratio::Nearest(r), r}; }
  // A distance that is the double d itself (summed exactly, rounded once).
  // One past the double range (a sum of terms near the largest double) is
  // infinite; its exact part is then the largest double, which no distance
  // a row passes at reaches either.
  static Distance OfDouble(double d) {
    if (!std::isfinite(d)) return {d, exact_ratio::RatioOf(std::numeric_limits<double>::max())};
    return {d, exact_ratio::RatioOf(d)};
  }
};

// The lesser of two optional distances.
inline std::optional<Distance> Nearer(std::optional<Distance> a, const std::optional<Distance> &b) {
  if (!a || (b && b->value < a->value)) return b;
  return a;
}

// The rounding the stored coefficients of a penalty can carry: their
// magnitudes added up (`magnitude`) at kPenaltyPrecision, and 1e-10 for each
// of the `zero_tested` terms the zero test can drop.
inline double PenaltyRounding(double magnitude, double zero_tested) {
  return kPenaltyPrecision * magnitude + ConditionTraits<double>::kTolerance * zero_tested;
}

// What a message says the least violation lies from.
enum class From { kTarget, kRange, kBound };

// The cost of a least violation that is not above the rounding the
// penalty's coefficients can carry, and that rounding.
struct UnseenCost {
  double cost = 0;
  double rounding = 0;
};

// The least violation's cost, where it is no more than the rounding of the
// penalty's coefficients (none where it is more). `cost` is that cost as the
// nearest double, and `exact` gives it exactly (asked only where the double
// does not decide).
template <class Exact>
std::optional<UnseenCost> CostNotAbove(double cost, const Exact &exact, double magnitude, double zero_tested) {
  const double least = PenaltyRounding(magnitude, zero_tested);
  if (cost > 2 * least) return std::nullopt;
  const double e = exact_ratio::Nearest(exact());
  if (e > least) return std::nullopt;
  return UnseenCost{e, least};
}

// The words that name such a cost and the rounding it does not pass.
inline std::string UnseenCostText(const UnseenCost &u) {
  return "costs " + ShortestText(u.cost) + " at its least violation";
}
inline std::string RoundingText(const UnseenCost &u) {
  return "not more than the " + ShortestText(u.rounding) +
         " its coefficients can state (their rounding, a few units in the last place of their magnitudes added up, "
         "and a coefficient of magnitude 1e-10 or less is not kept)";
}

// Refuses a penalty whose least violation costs no more than the rounding
// its coefficients can carry (`unseen`); `distance` is the violation
// itself, in values, for the message.
template <class Name>
void RequireCostAbove(const std::optional<UnseenCost> &unseen, double distance, From from, const Name &name) {
  if (!unseen) return;
  std::string where, advice;
  switch (from) {
    case From::kTarget:
      where = ", a value " + ShortestText(distance) + " from the target";
      advice = "a target farther from the polynomial's values or larger coefficients cost more";
      break;
    case From::kRange:
      where = ", a value " + ShortestText(distance) + " from the values its penalty spares";
      advice = "bounds farther from the polynomial's values or larger coefficients cost more";
      break;
    case From::kBound:
      where = ", a value " + ShortestText(distance) + " past the bound";
      advice = "a bound farther from the polynomial's least value, smaller coefficients or another formulation cost "
               "more";
      break;
  }
  throw std::invalid_argument(
      OverflowMessage(name(), UnseenCostText(*unseen) + where + ", " + RoundingText(*unseen) + "; " + advice));
}

// Refuses a penalty of real coefficients that squares a gap whose
// magnitude (the sum of its terms' magnitudes) is kMaxResolvedSteps times
// its least violation or more: the penalty's terms reach about the square
// of the magnitude, and the rounding of evaluating them the double
// precision times that, so the least violation (its square) would not be
// told from rounding. Both are given in the same units; the message names
// the least violation as the value `shown`, and its cost where that is not
// above the rounding of the penalty's coefficients (`unseen`).
template <class Name>
void RequireResolvedGap(double magnitude, double violation, double shown, const Name &name,
                        const std::optional<UnseenCost> &unseen = std::nullopt) {
  const double steps = magnitude / violation;
  if (steps < kMaxResolvedSteps) return;
  const std::string cost = unseen ? " (it " + UnseenCostText(*unseen) + ", " + RoundingText(*unseen) + ")" : "";
  throw std::invalid_argument(OverflowMessage(
      name(), "squares a gap of " + ShortestText(std::round(steps)) + " steps of " + ShortestText(shown) +
                  ", more than the " + ShortestText(kMaxResolvedSteps) +
                  " within which doubles tell a violation of one step from the rounding of the penalty's terms" +
                  cost +
                  "; a coarser step (coefficients that are multiples of a larger number), a narrower range or "
                  "smaller values need fewer"));
}

// A penalty on a gap, the polynomial it is (kLinear), squares (kSquare) or
// multiplies by itself less `width` (kProduct: (gap)(gap - width), zero at
// the two values it spares). Everything is counted in units of the gap's
// lattice: the gap's terms' magnitudes add up to `gap` units, the least
// violation lies `violation` units from the values the penalty spares (none:
// no value violates the row), and one unit is `unit` in the penalty's own
// numbers (1 / the denominator on a lattice of a step, 1 / g for a gap
// counted in steps g, twice for a spin slack's gap) and `shown` in the
// polynomial's values (for the messages).
struct GapPenalty {
  enum Shape { kLinear, kSquare, kProduct };
  Shape shape = kSquare;
  std::optional<Distance> violation;
  double gap = 0;
  Ratio unit = exact_ratio::Units(1);
  double width = 0;
  double zero_tested = 0;
  double shown = 1;
  From from = From::kRange;
};

// The least violation's cost of a gap penalty where it is no more than the
// rounding of its coefficients (none where it is more, or no value violates
// the row).
inline std::optional<UnseenCost> GapUnseen(const GapPenalty &g) {
  if (!g.violation) return std::nullopt;
  const Distance &v = *g.violation;
  const double unit = exact_ratio::Approx(g.unit);
  const double d = v.value * unit, gap = g.gap * unit, width = g.width * unit;
  double cost = d, magnitude = gap;
  if (g.shape == GapPenalty::kSquare) cost = d * d, magnitude = gap * gap;
  if (g.shape == GapPenalty::kProduct) cost = d * (d + width), magnitude = gap * (gap + width);
  const auto exact = [&] {
    using namespace exact_ratio;
    const Ratio e = Times(v.exact, g.unit);
    if (g.shape == GapPenalty::kLinear) return e;
    if (g.shape == GapPenalty::kSquare) return Times(e, e);
    return Times(e, Plus(e, Times(RatioOf(g.width), g.unit)));
  };
  return CostNotAbove(cost, exact, magnitude, g.zero_tested);
}

// Whether a gap penalty passes its check (RequireSound refuses nothing).
inline bool Passes(const GapPenalty &g) {
  if (!g.violation) return true;
  if (g.shape != GapPenalty::kLinear && (g.gap + g.width) / g.violation->value >= kMaxResolvedSteps) return false;
  return !GapUnseen(g);
}

// The check of a gap penalty: its gap resolved (squares and products), and
// its least violation's cost above the rounding of its coefficients (either
// refusal names that cost where it is not).
template <class Name>
void RequireSound(const GapPenalty &g, const Name &name) {
  if (!g.violation) return;
  const Distance &v = *g.violation;
  const auto unseen = GapUnseen(g);
  if (g.shape != GapPenalty::kLinear) RequireResolvedGap(g.gap + g.width, v.value, v.value * g.shown, name, unseen);
  RequireCostAbove(unseen, v.value * g.shown, g.from, name);
}

// The least violation beyond which a gap penalty passes its check, in its
// violation's units, a little above the exact one: its cost then exceeds
// the rounding of its coefficients, and a squared gap spans fewer than
// kMaxResolvedSteps of it.
inline double PassingDistance(const GapPenalty &g) {
  const double unit = exact_ratio::Approx(g.unit);
  const double gap = g.gap * unit, width = g.width * unit;
  double magnitude = gap;
  if (g.shape == GapPenalty::kSquare) magnitude = gap * gap;
  if (g.shape == GapPenalty::kProduct) magnitude = gap * (gap + width);
  const double rounding = PenaltyRounding(magnitude, g.zero_tested) * (1 + 0x1p-10);
  double d = rounding;
  if (g.shape == GapPenalty::kSquare) d = std::sqrt(rounding);
  if (g.shape == GapPenalty::kProduct) d = (std::sqrt(width * width + 4 * rounding) - width) / 2;
  double v = d / unit;
  if (g.shape != GapPenalty::kLinear) v = std::max(v, (g.gap + g.width) / kMaxResolvedSteps);
  return v * (1 + 0x1p-10);
}

// What a search of the values for the least violation gives (Least): none
// where no rejected value lies within the distance asked, so that the row
// passes; else the least violation, exactly (none: no value is rejected).
using Nearby = std::optional<std::optional<Distance>>;

// The same where g's violation is no more than the row's least violation
// (the point or multiple next to the values spared, whether or not the
// polynomial takes it, or the end of the values the test holds): where that
// fails, `least(within)` searches the values for a rejected one within
// PassingDistance of the values spared, and the check is made again with
// the least violation it finds.
template <class Name, class Least>
void RequireSound(GapPenalty g, const Name &name, Least &&least) {
  if (Passes(g)) return;
  const Nearby nearby = least(PassingDistance(g));
  if (!nearby) return;
  g.violation = *nearby;
  RequireSound(g, name);
}

// The check of a relaxation's penalty, (1 + d / s)^power at a value d past
// its bound: 1 at the bound, more past it (the linear relaxation's (g - lo)
// / w with s = w, the quadratic one's ((g - lo - r w) / ((1 - r) w))^2 with s
// = (1 - r) w; d and s in the same units). `violation` is the least
// violation d (none: no value violates the row), `magnitude` the sum of the
// penalty's coefficients' magnitudes, and a unit of d is `shown` in values
// (for the message).
inline std::optional<UnseenCost> RelaxationUnseen(const std::optional<Distance> &violation,
                                                  const exact_ratio::Dyadic &s, int power, double magnitude,
                                                  double zero_tested) {
  if (!violation) return std::nullopt;
  const double base = 1 + violation->value / exact_ratio::Approx(s);
  const auto exact = [&] {
    using namespace exact_ratio;
    // 1 + d / s = (s den + num) / (s den), s = m 2^e with m > 0.
    const Ratio &d = violation->exact;
    const Dyadic num = Sum(Dyadic{s.m * d.den, s.e}, d.num);
    return Ratio{Dyadic{num.m, num.e - s.e}, d.den * s.m};
  };
  const auto cost = [&] {
    const exact_ratio::Ratio b = exact();
    return power == 1 ? b : exact_ratio::Times(b, b);
  };
  return CostNotAbove(power == 1 ? base : base * base, cost, magnitude, zero_tested);
}

// The least violation beyond which a relaxation's penalty passes its check
// (its cost, 1 + d / s or its square, above its rounding), a little above
// the exact one; 0 where every violation passes.
inline double RelaxationPassingDistance(const exact_ratio::Dyadic &s, int power, double magnitude,
                                        double zero_tested) {
  const double rounding = PenaltyRounding(magnitude, zero_tested) * (1 + 0x1p-10);
  const double base = power == 1 ? rounding : std::sqrt(rounding);
  return base <= 1 ? 0.0 : (base - 1) * exact_ratio::Approx(s) * (1 + 0x1p-10);
}

template <class Name>
void RequireSoundRelaxation(const std::optional<Distance> &violation, const exact_ratio::Dyadic &s, int power,
                            double magnitude, double zero_tested, double shown, const Name &name) {
  const auto unseen = RelaxationUnseen(violation, s, power, magnitude, zero_tested);
  if (unseen) RequireCostAbove(unseen, violation->value * shown, From::kBound, name);
}

// ---- the terms the zero test can drop -----------------------------------------------

// How many terms of the square of a gap of `terms` terms (its constant
// included) the zero test can drop. A gap whose coefficients are whole
// numbers of a unit of 1e-4 or more (a lattice of a step, counted in values;
// whole values) has a square of whole numbers of that unit's square, 1e-8 or
// more: none when its constant is such a number too, else the terms that
// meet the constant (c^2 + 2 c d, d^2), one per term of the gap. Without a
// step a product of two coefficients can fall to the test as well: of p's
// when the gap is linear (pairs whose product 2 |c c'| is 1e-10 or less),
// any term when it is not (sums of several products can cancel).
template <class K>
double ZeroTestedInSquare(const Poly<K, double> &p, std::size_t terms, bool left_on_unit, bool constant_on_unit) {
  if (left_on_unit) return constant_on_unit ? 0.0 : static_cast<double>(terms);
  const double n = static_cast<double>(terms);
  constexpr double kDropped = ConditionTraits<double>::kTolerance * (1 + 0x1p-40);
  // The two least magnitudes first: no pair falls to the test where their
  // product does not.
  double least = std::numeric_limits<double>::infinity(), next = least;
  for (const auto &[m, c] : p) {
    if (m.size() > 1) return n * (n + 1) / 2;
    if (m.empty()) continue;
    const double x = std::abs(c);
    if (x < least) next = least, least = x;
    else if (x < next) next = x;
  }
  if (!(2 * least * next <= kDropped)) return n;
  std::vector<double> a;
  a.reserve(p.size());
  for (const auto &[m, c] : p)
    if (!m.empty()) a.push_back(std::abs(c));
  std::sort(a.begin(), a.end());
  double pairs = 0;
  std::size_t j = a.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    while (j > i + 1 && 2 * a[i] * a[j - 1] > kDropped) --j;
    if (j <= i + 1) break;
    pairs += static_cast<double>(j - i - 1);
  }
  return n + pairs;
}

// The same for a linear penalty (the gap itself): its constant, where it is
// no whole number of the unit, and every term without a step.
inline double ZeroTestedInLinear(std::size_t terms, bool left_on_unit, bool constant_on_unit) {
  if (left_on_unit) return constant_on_unit ? 0.0 : 1.0;
  return static_cast<double>(terms);
}

// ---- the least violation ------------------------------------------------------------

// The exact value of p at the kind's point 0 (every variable 0, every spin
// +1): its constant, plus every coefficient on spins.
template <class K>
exact_ratio::Dyadic OriginOf(const Poly<K, double> &p) {
  using namespace exact_ratio;
  Dyadic o;
  for (const auto &[m, c] : p)
    if (m.empty() || KindTraits<K>::kValueSpacing == 2) o = Sum(o, exact_ratio::Of(c));
  return o;
}

// On whole values (v.whole and v.exact) where p's values are not searched:
// the least distance from the target t to a value of the lattice (origin
// plus whole multiples of the pitch) within [min, max] that `held` rejects,
// whether or not p takes it; above t only when `above_only`. None when no
// such value lies in the range.
template <class K>
std::optional<Distance> WholeViolation(const Poly<K, double> &p, const ValueLattice &v, double t, double min,
                                       double max, const HeldInterval &held, bool above_only) {
  // A lattice value `from_t` from t (toward `direction`), or the one a pitch
  // further where the test accepts it: its distance, if it lies in the range.
  const auto beside = [&](auto from_t, auto pitch, int direction, auto distance) -> std::optional<Distance> {
    for (int i = 0; i < 2; ++i, from_t += pitch) {
      const Distance d = distance(from_t);
      const double value = direction > 0 ? t + d.value : t - d.value;
      if (!(value >= min - v.pitch / 2 && value <= max + v.pitch / 2)) return std::nullopt;
      if (!held.Holds(value)) return d;
    }
    return std::nullopt;
  };
  // Whole numbers below 2^52 (the values' magnitude, the target, the pitch):
  // every sum here is exact in 64 bits.
  constexpr double kSmall = kExactWholeSum / 2;
  if (v.magnitude < kSmall && std::abs(t) < kSmall && v.pitch < kSmall && t == std::floor(t)) {
    const auto origin = static_cast<int64_t>(v.origin), pitch = static_cast<int64_t>(v.pitch);
    int64_t rest = (static_cast<int64_t>(t) - origin) % pitch;
    if (rest < 0) rest += pitch;
    const auto units = [](int64_t d) { return Distance::OfUnits(d); };
    const auto above = beside(pitch - rest, pitch, 1, units);
    if (above_only) return above;
    return Nearer(above, beside(rest, pitch, -1, units));
  }
  using namespace exact_ratio;
  const Dyadic origin = OriginOf(p), pitch = exact_ratio::Of(v.pitch), r = Sum(exact_ratio::Of(t), Negated(origin));
  const int e = std::min(r.e, pitch.e);
  const Int rn = At(r, e), pn = At(pitch, e);
  Int k, rest;
  boost::multiprecision::divide_qr(rn, pn, k, rest);
  if (rest < 0) rest += pn, k -= 1;  // floor: rest in [0, pitch)
  // Else exactly: the distances in units of 2^e.
  const auto units = [e](const Int &d) { return Distance::Of(Ratio{Dyadic{d, e}, 1}); };
  const auto above = beside(Int(pn - rest), pn, 1, units);
  if (above_only) return above;
  return Nearer(above, beside(rest, pn, -1, units));
}

// The exact distance from the double x to the value v of the search s
// (`above`: v - x, else x - v).
template <class K>
Distance FromBound(const values::Search<K> &s, values::Units v, double x, bool above) {
  using namespace exact_ratio;
  const Dyadic d = Sum(s.Exact(v), Negated(exact_ratio::Of(x)));
  return Distance::Of(Ratio{above ? d : Negated(d), 1});
}

// On whole values or without a step: the least distance from [a, b] (the
// values the penalty spares) to a value of p that the test, holding `held`,
// rejects; above b only when `above_only`. Where p's values are searched
// (values.hpp: at most kListedVariables variables) every value counts, each
// exactly; else, without a step, p's least and greatest values only (the
// constant plus the negative, or the positive, coefficients; on spins minus
// or plus every magnitude), and on whole values the multiples of their
// pitch (WholeViolation, from the target a). None when no value is
// rejected.
// No more than the least violation HeldViolation finds, at no cost: every
// rejected value lies beyond an end of the held values, so at least as far
// from [a, b] as that end (0 where it lies inside); none where the test
// holds every value. A row that passes its check at this distance passes it
// at the true one.
inline std::optional<Distance> HeldBound(double a, double b, const HeldInterval &held, bool above_only = false) {
  // The difference in doubles, a unit below where it is positive (a
  // difference rounds by half a unit at most): no more than the exact one.
  const auto beyond = [](double end, double from, bool above) {
    const double d = above ? end - from : from - end;
    return d > 0 ? Distance::OfDouble(std::nextafter(d, 0.0)) : Distance::OfUnits(0);
  };
  std::optional<Distance> nearest;
  if (!above_only && held.lower > -std::numeric_limits<double>::infinity()) nearest = beyond(held.lower, a, false);
  if (held.upper < std::numeric_limits<double>::infinity()) nearest = Nearer(nearest, beyond(held.upper, b, true));
  return nearest;
}

// The same where p's values are searched, every value counted exactly
// (none where they are not).
// Where `within` is given, a value whose distance, as doubles tell it, is
// clearly beyond it is passed over (none where both are): its exact
// distance is not needed.
template <class K>
std::optional<Distance> SearchedViolation(const values::Search<K> &search, double a, double b,
                                          const HeldInterval &held, bool above_only = false,
                                          double within = std::numeric_limits<double>::infinity()) {
  const values::Search<K> *const s = &search;
  std::array<values::Question, 2> q;
  std::size_t n = 0;
  const bool low = !above_only && held.lower > -std::numeric_limits<double>::infinity();
  const bool high = held.upper < std::numeric_limits<double>::infinity();
  // Rejected below: v < lower (v <= lower where that end is open).
  if (low) q[n++] = {s->AtMostBound(held.lower, !held.lower_open), true, {}};
  if (high) q[n++] = {s->AtLeastBound(held.upper, !held.upper_open), false, {}};
  s->Answer(std::span<values::Question>(q.data(), n));
  // A value and a, b, each a double or a rounding of one, lie within a few
  // units of their own of the distance doubles give.
  const auto clearly_beyond = [&](values::Units v, double end) {
    const double value = s->Rounded(v), d = std::abs(value - end);
    return d > within + 0x1p-48 * (std::abs(value) + std::abs(end));
  };
  std::optional<Distance> nearest;
  n = 0;
  if (low && q[n++].found && !clearly_beyond(*q[n - 1].found, a)) nearest = FromBound(*s, *q[n - 1].found, a, false);
  if (high && q[n++].found && !clearly_beyond(*q[n - 1].found, b))
    nearest = Nearer(nearest, FromBound(*s, *q[n - 1].found, b, true));
  return nearest;
}
template <class K>
std::optional<std::optional<Distance>> SearchedViolation(const Poly<K, double> &p, double a, double b,
                                                         const HeldInterval &held, bool above_only = false) {
  const auto s = values::Search<K>::Of(p);
  if (!s) return std::nullopt;
  return SearchedViolation(*s, a, b, held, above_only);
}

// The least distance from [a, b] of a value the test (holding `held`)
// rejects, every assignment of p's variables visited and each value summed
// exactly, for p whose values the search cannot hold in 128 bits (products
// of large and tiny numbers: a cubic of spins beside 1e-5 constants) but
// whose assignments are few: at most kListedVariables variables and 2^22
// term visits in all. None (the outer optional) where p is larger; the
// inner one is none where no value is rejected.
template <class K>
std::optional<std::optional<Distance>> EnumeratedViolation(const Poly<K, double> &p, double a, double b,
                                                           const HeldInterval &held, bool above_only) {
  constexpr bool kSpins = KindTraits<K>::kValueSpacing == 2;
  std::vector<Index> vars;
  for (const auto &[m, c] : p)
    for (const Index i : m) vars.push_back(i);
  std::sort(vars.begin(), vars.end());
  vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
  const std::size_t n = vars.size();
  if (n > values::kListedVariables || (p.size() << n) > (std::size_t(1) << 22)) return std::nullopt;
  std::vector<std::pair<uint32_t, double>> terms;
  terms.reserve(p.size());
  for (const auto &[m, c] : p) {
    uint32_t mask = 0;
    for (const Index i : m) mask |= uint32_t(1) << (std::lower_bound(vars.begin(), vars.end(), i) - vars.begin());
    terms.emplace_back(mask, static_cast<double>(c));
  }
  utility::InterruptPoll poll;
  std::optional<Distance> nearest;
  // Bit j of x set: the j-th variable is 1 (a spin, -1).
  for (uint32_t x = 0; x < (uint32_t(1) << n); ++x) {
    poll.Step(terms.size());
    ExactSum sum;
    for (const auto &[mask, c] : terms) {
      if constexpr (kSpins) {
        sum.Add(std::popcount(mask & x) & 1 ? -c : c);
      } else if ((mask & x) == mask) {
        sum.Add(c);
      }
    }
    const double value = sum.Value();
    if (held.Holds(value)) continue;
    if (value < a && !above_only) {
      sum.Add(-a);
      nearest = Nearer(nearest, Distance::OfDouble(-sum.Value()));
    } else if (value > b) {
      sum.Add(-b);
      nearest = Nearer(nearest, Distance::OfDouble(sum.Value()));
    }
  }
  return nearest;
}

template <class K>
std::optional<Distance> HeldViolation(const Poly<K, double> &p, const ValueLattice &v, double a, double b,
                                      const HeldInterval &held, bool above_only = false) {
  if (auto searched = SearchedViolation(p, a, b, held, above_only)) return *searched;
  if (v.whole && v.exact) {
    const auto [min, max] = KindTraits<K>::ValueRange(p);
    return WholeViolation(p, v, a, min, max, held, above_only);
  }
  // Beyond the search, few variables still have every value visited: the
  // extremes alone would miss a rejected value near the bound.
  if (auto enumerated = EnumeratedViolation(p, a, b, held, above_only)) return *enumerated;
  constexpr bool kSpins = KindTraits<K>::kValueSpacing == 2;
  ExactSum lowest, highest;
  for (const auto &[m, c] : p) {
    if (m.empty()) {
      lowest.Add(c), highest.Add(c);
    } else if (kSpins) {
      lowest.Add(-std::abs(c)), highest.Add(std::abs(c));
    } else {
      (c < 0 ? lowest : highest).Add(c);
    }
  }
  // The distance from [a, b] of a rejected extreme, summed exactly and
  // rounded once.
  const auto distance = [&](ExactSum sum) -> std::optional<Distance> {
    const double value = sum.Value();
    if (held.Holds(value)) return std::nullopt;
    if (value < a && !above_only) {
      sum.Add(-a);
      return Distance::OfDouble(-sum.Value());
    }
    if (value > b) {
      sum.Add(-b);
      return Distance::OfDouble(sum.Value());
    }
    return std::nullopt;
  };
  return Nearer(distance(lowest), distance(highest));
}

// HeldViolation for a row that passes at any least violation beyond
// `within` (Nearby): none where no rejected value lies that near, else the
// least violation exactly. Where the values are searched, the nearest
// rejected value on each side is found at once (it is the answer whether
// or not it lies that near).
template <class K>
Nearby NearbyViolation(const Poly<K, double> &p, const ValueLattice &v, double a, double b, const HeldInterval &held,
                       bool above_only, double within) {
  const auto s = values::Search<K>::Of(p);
  if (!s) return HeldViolation(p, v, a, b, held, above_only);
  const std::optional<Distance> nearest = SearchedViolation(*s, a, b, held, above_only, within);
  // None within: the row passes (whether or not a value lies farther).
  if (!nearest || !(nearest->value <= within)) return std::nullopt;
  return nearest;
}

// On a lattice of a step (v.stepped()): the search of the values of p's left
// side in its units (1 / the step's denominator), each coefficient its whole
// number of units, so that the values are exactly the lattice's points'
// units; none where the left side is not searched.
template <class K>
std::optional<values::Search<K>> LatticeSearch(const Poly<K, double> &p, const ValueLattice &v) {
  values::ListedVariables vars;
  if (values::ListVariables(p, vars) > values::kListedVariables) return std::nullopt;
  Poly<K, double> units;
  units.Reserve(p.size());
  for (const auto &[m, c] : p) {
    if (m.empty()) continue;
    int64_t n = 0;
    double off = 0;
    value_step_detail::NearestOver(std::abs(c), v.step.denominator, 0.5, n, off);
    units.AddTerm(m, c < 0 ? -static_cast<double>(n) : static_cast<double>(n));
  }
  return values::Search<K>::Of(units);
}

// On a lattice of a step: the least distance, in units, from the points
// a..b to a value of p beyond them (a point below a or above b that p
// takes). A step where the values are not searched (the point next to the
// range, whether or not p takes it); none when no value lies beyond.
template <class K>
std::optional<Distance> PointsViolation(const Poly<K, double> &p, const ValueLattice &v, int64_t a, int64_t b) {
  const auto s = LatticeSearch(p, v);
  if (!s) {
    if (a <= v.least && b >= v.greatest) return std::nullopt;
    return Distance::OfUnits(v.spacing_units);
  }
  std::array<values::Question, 2> q{{{s->AtMostBound(static_cast<double>(v.UnitsAt(a)), true), true, {}},
                                     {s->AtLeastBound(static_cast<double>(v.UnitsAt(b)), true), false, {}}}};
  s->Answer(q);
  // The values are whole numbers of units below 2^52.
  const auto at = [&](values::Units found) { return static_cast<int64_t>(s->Rounded(found)); };
  std::optional<Distance> nearest;
  if (q[0].found) nearest = Distance::OfUnits(v.UnitsAt(a) - at(*q[0].found));
  if (q[1].found) nearest = Nearer(nearest, Distance::OfUnits(at(*q[1].found) - v.UnitsAt(b)));
  return nearest;
}

// On a lattice of a step, for a target `offset` units from the constant
// (exactly) between the points k and k + 1: the least distance, in units,
// to a value of p; to the nearer of the two points where the values are not
// searched.
template <class K>
std::optional<Distance> TargetViolation(const Poly<K, double> &p, const ValueLattice &v,
                                        const exact_ratio::Dyadic &offset, int64_t k) {
  using namespace exact_ratio;
  const auto from = [&](const Dyadic &value, bool above) {
    const Dyadic d = Sum(offset, Negated(value));
    return Distance::Of(Ratio{above ? Negated(d) : d, 1});
  };
  const auto s = LatticeSearch(p, v);
  if (!s) return Nearer(from(Whole(v.UnitsAt(k)), false), from(Whole(v.UnitsAt(k + 1)), true));
  std::array<values::Question, 2> q{{{s->AtMostBound(static_cast<double>(v.UnitsAt(k)), false), true, {}},
                                     {s->AtLeastBound(static_cast<double>(v.UnitsAt(k + 1)), false), false, {}}}};
  s->Answer(q);
  std::optional<Distance> nearest;
  if (q[0].found) nearest = from(s->Exact(*q[0].found), false);
  if (q[1].found) nearest = Nearer(nearest, from(s->Exact(*q[1].found), true));
  return nearest;
}

}  // namespace sound

}  // namespace tessel::constraint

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
// truly has:
// - on a lattice of a step, the points next to the range the penalty spares,
//   a step away (a spin's slack gap counting twice), and for a target
//   between two points the exact distance to the nearer one;
// - on whole values, the multiples of the values' pitch (from the value at
//   every variable 0, every spin +1) next to the range the penalty spares,
//   whether or not the polynomial takes them, and for a target off them the
//   exact distance to the nearest one the test rejects (999999999.999999 lies
//   10^-6 from 10^9, a value of 10^9 q0 + 2 10^9 q1);
// - without a step, every value of the polynomial where it has at most
//   kListedVariables variables (2^20 assignments), else its least and
//   greatest values only: a larger row whose other values lie closer to a
//   bound than their rounding is built, though such a value can cost
//   nothing.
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
#include "core/exact_sum.hpp"
#include "core/interrupt.hpp"
#include "core/poly.hpp"

namespace tessel::constraint {

// The rounding a penalty's coefficient carries, relative to its magnitude:
// four units of the double precision (the product and the sums that formed
// it, and the rounding of the gap it squares).
inline constexpr double kPenaltyPrecision = kLatticeSnap;
// The most variables a polynomial without a step may have for its values to
// be listed (2^20 assignments).
inline constexpr std::size_t kListedVariables = 20;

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
  static Distance OfDouble(double d) { return {d, exact_ratio::RatioOf(d)}; }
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

// The check of a gap penalty: its gap resolved (squares and products), and
// its least violation's cost above the rounding of its coefficients (either
// refusal names that cost where it is not).
template <class Name>
void RequireSound(const GapPenalty &g, const Name &name) {
  if (!g.violation) return;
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
  const auto unseen = CostNotAbove(cost, exact, magnitude, g.zero_tested);
  if (g.shape != GapPenalty::kLinear) RequireResolvedGap(g.gap + g.width, v.value, v.value * g.shown, name, unseen);
  RequireCostAbove(unseen, v.value * g.shown, g.from, name);
}

// The check of a relaxation's penalty, (1 + d / s)^power at a value d past
// its bound: 1 at the bound, more past it (the linear relaxation's (g - lo)
// / w with s = w, the quadratic one's ((g - lo - r w) / ((1 - r) w))^2 with s
// = (1 - r) w; d and s in the same units). `violation` is the least
// violation d (none: no value violates the row), `magnitude` the sum of the
// penalty's coefficients' magnitudes, and a unit of d is `shown` in values
// (for the message).
template <class Name>
void RequireSoundRelaxation(const std::optional<Distance> &violation, const exact_ratio::Dyadic &s, int power,
                            double magnitude, double zero_tested, double shown, const Name &name) {
  if (!violation) return;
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
  RequireCostAbove(CostNotAbove(power == 1 ? base : base * base, cost, magnitude, zero_tested), violation->value * shown,
                   From::kBound, name);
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

// On whole values (v.whole and v.exact): the least distance from the target
// t to a value of the lattice (origin plus whole multiples of the pitch)
// within [min, max] that `holds` rejects; above t only when `above_only`.
// None when no such value lies in the range.
template <class K>
std::optional<Distance> WholeViolation(const Poly<K, double> &p, const ValueLattice &v, double t, double min,
                                       double max, const std::function<bool(double)> &holds, bool above_only) {
  // A lattice value `from_t` from t (toward `direction`), or the one a pitch
  // further where the test accepts it: its distance, if it lies in the range.
  const auto beside = [&](auto from_t, auto pitch, int direction, auto distance) -> std::optional<Distance> {
    for (int i = 0; i < 2; ++i, from_t += pitch) {
      const Distance d = distance(from_t);
      const double value = direction > 0 ? t + d.value : t - d.value;
      if (!(value >= min - v.pitch / 2 && value <= max + v.pitch / 2)) return std::nullopt;
      if (!holds(value)) return d;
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

// The distinct variables of p, up to one more than kListedVariables, and
// their number (more than kListedVariables: p's values are not listed).
using ListedVariables = std::array<Index, kListedVariables + 1>;
template <class K>
std::size_t ListVariables(const Poly<K, double> &p, ListedVariables &vars) {
  std::size_t n = 0;
  for (const auto &[m, c] : p) {
    for (const Index i : m) {
      if (std::find(vars.begin(), vars.begin() + n, i) == vars.begin() + n) vars[n++] = i;
      if (n > kListedVariables) return n;
    }
  }
  return n;
}

// Without a step: the least distance from [a, b] to a value of p that
// `holds` rejects, over every assignment where p has at most
// kListedVariables variables, else over p's least and greatest values (the
// constant plus the negative, or the positive, coefficients; on spins minus
// or plus every magnitude). A linear p's values are the sums of the values
// of two halves of its variables, each half's listed and one half's sorted,
// so that the values nearest to a and to b are found from each value of the
// other half; any other p's are listed in Gray-code order, one variable
// turned at a time. Values are summed in doubles to find the nearest ones;
// those and any near a, b or the test's bounds are summed again exactly
// and decided as the test decides a value (rounded once), and their
// distance is rounded once. None when no value is rejected.
template <class K>
std::optional<Distance> StepLessViolation(const Poly<K, double> &p, double a, double b,
                                          const std::function<bool(double)> &holds) {
  constexpr bool kSpins = KindTraits<K>::kValueSpacing == 2;
  // The distance from [a, b] of the value that `sum` holds (the exact sum
  // of the value's terms), rounded once; the sum is rejected by the test.
  const auto distance = [&](ExactSum sum) {
    const double value = sum.Value();
    if (value < a) {
      sum.Add(-a);
      return Distance::OfDouble(-sum.Value());
    }
    if (value > b) {
      sum.Add(-b);
      return Distance::OfDouble(sum.Value());
    }
    return Distance::OfDouble(0.0);
  };
  ListedVariables vars;
  const std::size_t n = ListVariables(p, vars);
  if (n > kListedVariables) {
    ExactSum low, high;
    for (const auto &[m, c] : p) {
      if (m.empty()) {
        low.Add(c), high.Add(c);
      } else if (kSpins) {
        low.Add(-std::abs(c)), high.Add(std::abs(c));
      } else {
        (c < 0 ? low : high).Add(c);
      }
    }
    std::optional<Distance> nearest;
    for (const ExactSum &sum : {low, high})
      if (!holds(sum.Value())) nearest = Nearer(nearest, distance(sum));
    return nearest;
  }
  // Each term as the bits of its variables and its coefficient.
  std::sort(vars.begin(), vars.begin() + n);
  struct Term {
    uint32_t mask;
    double coef;
  };
  std::vector<Term> terms;
  terms.reserve(p.size());
  bool linear = true;
  double magnitude = std::abs(a) + std::abs(b);
  for (const auto &[m, c] : p) {
    uint32_t mask = 0;
    for (const Index i : m) mask |= uint32_t(1) << (std::lower_bound(vars.begin(), vars.begin() + n, i) - vars.begin());
    linear = linear && m.size() <= 1;
    magnitude += std::abs(c);
    terms.push_back({mask, c});
  }
  // The exact sum of the value at the assignment x (bits set: variables 1,
  // or spins -1).
  const auto exact = [&](uint32_t x) {
    ExactSum s;
    for (const Term &t : terms) {
      if (kSpins) s.Add(std::popcount(t.mask & x) % 2 ? -t.coef : t.coef);
      else if ((t.mask & x) == t.mask) s.Add(t.coef);
    }
    return s;
  };
  // A sum in doubles lies within `margin` of the value it sums.
  const double margin = 0x1p-44 * magnitude;
  // The nearest values found below a and above b that the test rejects,
  // and their assignments.
  double below = -std::numeric_limits<double>::infinity(), above = std::numeric_limits<double>::infinity();
  std::optional<uint32_t> at_below, at_above;
  // Whether the value summed as `v` at x is one the test rejects: as the
  // sum gives it where the test decides it alike a margin to either side
  // and it lies a margin or more from a and b, else on its exact sum (the
  // values between a and b are the penalty's own, which the test accepts).
  // A rejected value nearer than the one found on its side is kept.
  const auto offer = [&](double v, uint32_t x) {
    if (v >= a + margin && v <= b - margin) return false;
    const bool held = holds(v);
    if (held == holds(v - margin) && held == holds(v + margin) && (v < a - margin || v > b + margin)) {
      if (held) return false;
    } else {
      v = exact(x).Value();
      if (holds(v) || (v >= a && v <= b)) return false;
    }
    if (v < a && v > below) below = v, at_below = x;
    if (v > b && v < above) above = v, at_above = x;
    return true;
  };
  utility::InterruptPoll poll;
  if (linear) {
    // The values of each half of the variables (the constant with the
    // first), the second half's sorted; each variable moves the value by
    // `delta` from its value at 0 (every variable 0, every spin +1).
    const std::size_t h = n / 2;
    std::array<double, kListedVariables> delta{};
    double base = 0;
    for (const Term &t : terms) {
      if (t.mask == 0) {
        base += t.coef;
        continue;
      }
      base += kSpins ? t.coef : 0.0;
      delta[std::countr_zero(t.mask)] = kSpins ? -2 * t.coef : t.coef;
    }
    const std::size_t left = std::size_t(1) << h, right = std::size_t(1) << (n - h);
    std::vector<double> values(left + 2 * right);
    double *const first = values.data(), *const second = first + left, *const sorted = second + right;
    const auto sums = [&](double *v, std::size_t from, std::size_t count, double start) {
      v[0] = start;
      for (std::size_t x = 1; x < count; ++x) v[x] = v[x & (x - 1)] + delta[from + std::countr_zero(x)];
    };
    sums(first, 0, left, base);
    sums(second, h, right, 0.0);
    std::vector<uint32_t> order(right);
    for (uint32_t i = 0; i < right; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t i, uint32_t j) { return second[i] < second[j]; });
    for (std::size_t i = 0; i < right; ++i) sorted[i] = second[order[i]];
    for (uint32_t l = 0; l < left; ++l) {
      poll.Step();
      const double f = first[l];
      const auto at = [&](std::size_t k) { return l | order[k] << h; };
      // Down from the last value below a (with the margin) to the first
      // the test rejects, while one may be nearer than the one found; up
      // from the first above b likewise.
      for (std::size_t k = std::upper_bound(sorted, sorted + right, a - f + margin) - sorted;
           k > 0 && f + sorted[k - 1] > below - margin; --k)
        if (offer(f + sorted[k - 1], at(k - 1))) break;
      for (std::size_t k = std::lower_bound(sorted, sorted + right, b - f - margin) - sorted;
           k < right && f + sorted[k] < above + margin; ++k)
        if (offer(f + sorted[k], at(k))) break;
    }
  } else {
    // Gray code from x = 0; the value held as sum + error, each term's
    // share (its coefficient where it counts, else 0; its signed
    // coefficient on spins).
    std::vector<std::vector<uint32_t>> of(n);
    for (uint32_t t = 0; t < terms.size(); ++t)
      for (std::size_t j = 0; j < n; ++j)
        if (terms[t].mask >> j & 1) of[j].push_back(t);
    std::vector<double> share(terms.size());
    double sum = 0, error = 0;
    const auto add = [&](double x) {
      const double s = sum + x, back = s - sum;
      error += (sum - (s - back)) + (x - back);
      sum = s;
    };
    for (std::size_t t = 0; t < terms.size(); ++t) {
      share[t] = kSpins || terms[t].mask == 0 ? terms[t].coef : 0.0;
      add(share[t]);
    }
    const uint32_t count = uint32_t(1) << n;
    uint32_t x = 0;
    for (uint32_t step = 0;; ++step) {
      const double v = sum + error;
      if ((v < a && v > below - margin) || (v > b && v < above + margin) || std::abs(v - a) <= margin ||
          std::abs(v - b) <= margin)
        offer(v, x);
      if (step + 1 == count) break;
      poll.Step();
      const int j = std::countr_zero(step + 1);
      x ^= uint32_t(1) << j;
      for (const uint32_t t : of[j]) {
        const double now = kSpins ? -share[t] : ((terms[t].mask & x) == terms[t].mask ? terms[t].coef : 0.0);
        add(now - share[t]);  // exact: a coefficient, its negation or twice it
        share[t] = now;
      }
    }
  }
  // Their distances, summed exactly (the values lie below a and above b).
  std::optional<Distance> nearest;
  if (at_below) {
    ExactSum sum = exact(*at_below);
    sum.Add(-a);
    nearest = Distance::OfDouble(-sum.Value());
  }
  if (at_above) {
    ExactSum sum = exact(*at_above);
    sum.Add(-b);
    nearest = Nearer(nearest, Distance::OfDouble(sum.Value()));
  }
  return nearest;
}

}  // namespace sound

}  // namespace tessel::constraint

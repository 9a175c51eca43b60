// The check of a penalty as its builder forms it, where the polynomial's
// values are searched (at most 20 variables): the gap the penalty is a
// shape of (the polynomial itself, its square, or the product (gap)(gap -
// width)), built by the builder's own code with its own slack, is weighed at
// the values nearest the edges of what the row's test holds (nearest.hpp),
// with the slack at its best setting for each.
//
// The gap is evaluated exactly (the exact sum of its terms at the
// assignment, rounded once); the penalty the solver gets is its square
// expanded, each coefficient within a few units in the last place of the
// square's (PenaltyRounding), so at every rejected value it costs more than
// that rounding, and where the row holds no less than minus it (and, for a
// row on a lattice of a step, no more than it), or the row is refused with
// the cost its penalty has there. What is weighed is thus what leaves: a
// gap that lost its bound or a coefficient read off the lattice cannot
// pass.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "core/constraint/kind.hpp"
#include "core/constraint/nearest.hpp"
#include "core/constraint/quadratizer.hpp"
#include "core/constraint/soundness.hpp"
#include "core/constraint/values.hpp"
#include "core/exact_sum.hpp"
#include "core/poly.hpp"

namespace tessel::constraint::sound {

// A penalty's gap as built over the polynomial's variables and its slack,
// and how the penalty is formed of it. The slack takes the whole values
// lo..hi: an encoding's 0/1 variables, whose values its integer slack
// polynomial `slack` states (a constant and whole weights of one sign), or
// the spins `spins`, of which value k turns k - lo to +1.
template <class K>
struct BuiltGap {
  Poly<K, double> gap;
  GapPenalty::Shape shape = GapPenalty::kSquare;
  double width = 0;
  bool has_slack = false;
  Poly<K, double> slack;
  std::vector<Index> spins;
  int64_t lo = 0, hi = 0;
};

// The gap a builder's core `gap(p, q)` forms on p, its fresh variables drawn
// from a scratch Quadratizer above p's, with the slack over lo..hi where it
// draws one (`slack`): spins, or the 0/1 variables whose whole values
// `encode(q)` states when drawn from the same start.
template <class K, class GapFn, class EncodeFn>
BuiltGap<K> BuiltOf(const Poly<K, double> &p, GapPenalty::Shape shape, double width, GapFn &&gap,
                    std::optional<std::pair<int64_t, int64_t>> slack, EncodeFn &&encode) {
  const auto start = static_cast<uint32_t>(p.empty() ? 0 : p.max_index() + 1);
  Quadratizer q(0, start);
  BuiltGap<K> b;
  b.gap = gap(p, q);
  b.shape = shape;
  b.width = width;
  if (slack) {
    b.has_slack = true;
    b.lo = slack->first;
    b.hi = slack->second;
    if constexpr (KindTraits<K>::kValueSpacing == 2) {
      for (uint32_t i = start; i < q.num_vars; ++i) b.spins.push_back(static_cast<Index>(i));
    } else {
      Quadratizer again(0, start);
      b.slack = encode(again);
    }
  }
  return b;
}

// The penalty's cost where its gap is g.
inline double CostOfGap(GapPenalty::Shape shape, double g, double width) {
  switch (shape) {
    case GapPenalty::kLinear: return g;
    case GapPenalty::kSquare: return g * g;
    case GapPenalty::kProduct: return g * (g - width);
  }
  return g;
}

namespace weigh_detail {

// The gap's terms over dense slots of its variables: the searched
// polynomial's variables first (bit j of an assignment is slot j), then the
// slack's, then one slot for any other variable, which stays at the kind's
// point 0. An assignment and a slack value set the slots; the gap is then
// the exact sum of its terms at them, rounded once.
template <class K>
class Evaluator {
 public:
  static constexpr bool kSpins = KindTraits<K>::kValueSpacing == 2;

  Evaluator(const BuiltGap<K> &b, const NearestValues &n) : b_(b), searched_(n.variables.size()) {
    // The slack's variables and their slots, by variable.
    Small<std::pair<Index, uint32_t>> slack_slots;
    if (b.has_slack) {
      if (kSpins) {
        for (const Index i : b.spins) slack_slots.emplace_back(i, 0);
      } else {
        for (const auto &[m, c] : b.slack)
          if (!m.empty()) slack_slots.emplace_back(*m.begin(), 0);
      }
    }
    for (std::size_t j = 0; j < slack_slots.size(); ++j) slack_slots[j].second = static_cast<uint32_t>(searched_ + j);
    if (kSpins)
      for (const auto &[i, slot] : slack_slots) spin_slots_.push_back(slot);
    std::sort(slack_slots.begin(), slack_slots.end());
    other_ = static_cast<uint32_t>(searched_ + slack_slots.size());
    values_.assign(other_ + 1, kSpins ? 1 : 0);
    const auto slot_of = [&](Index i) -> uint32_t {
      const auto it = std::lower_bound(n.variables.begin(), n.variables.end(), i);
      if (it != n.variables.end() && *it == i) return static_cast<uint32_t>(it - n.variables.begin());
      const auto st = std::lower_bound(slack_slots.begin(), slack_slots.end(), std::pair<Index, uint32_t>{i, 0});
      if (st != slack_slots.end() && st->first == i) return st->second;
      return other_;
    };
    terms_.reserve(b.gap.size());
    for (const auto &[m, c] : b.gap) {
      terms_.push_back({c, static_cast<uint32_t>(slots_.size()), static_cast<uint32_t>(m.size())});
      for (const Index i : m) slots_.push_back(slot_of(i));
    }
    if (b.has_slack && !kSpins) {
      for (const auto &[m, c] : b.slack) {
        if (m.empty()) slack_constant_ += c;
        else weights_.emplace_back(c, slot_of(*m.begin()));
      }
      std::sort(weights_.begin(), weights_.end(),
                [](const auto &a, const auto &o) { return std::abs(a.first) > std::abs(o.first); });
    }
  }

  void Assign(values::Assignment x) {
    for (std::size_t j = 0; j < searched_; ++j) {
      const bool turned = (x >> j & 1) != 0;
      values_[j] = kSpins ? (turned ? -1 : 1) : (turned ? 1 : 0);
    }
  }
  // The slack at the value k: the encoding's weights taken greedily from the
  // largest (every encoding's weights are such that each is at most one more
  // than those below it add up to, so every value is met), or k - lo spins
  // +1. False where k is not met.
  bool SetSlack(int64_t k) {
    if (!b_.has_slack) return true;
    if (kSpins) {
      for (std::size_t j = 0; j < spin_slots_.size(); ++j)
        values_[spin_slots_[j]] = static_cast<int64_t>(j) < k - b_.lo ? 1 : -1;
      return true;
    }
    double rest = static_cast<double>(k) - slack_constant_;
    for (const auto &[w, slot] : weights_) {
      const bool take = (w > 0) == (rest > 0) && std::abs(w) <= std::abs(rest);
      values_[slot] = take ? 1 : 0;
      if (take) rest -= w;
    }
    return rest == 0;
  }
  // The gap at the slots' values, its terms summed exactly and rounded
  // once (a quick pass in doubles first, which decides nearly every sum).
  double GapAt() const {
    return SumRoundedOnce([&](auto &sum) {
      for (const Term &t : terms_) {
        int product = 1;
        for (uint32_t k = 0; k < t.count; ++k) product *= values_[slots_[t.first + k]];
        if (product != 0) sum.Add(product > 0 ? t.c : -t.c);
      }
    });
  }

 private:
  struct Term {
    double c;
    uint32_t first, count;
  };
  // Held in place up to a row's usual size (a few dozen terms and slots).
  template <class T>
  using Small = boost::container::small_vector<T, 48>;
  const BuiltGap<K> &b_;
  std::size_t searched_;
  uint32_t other_ = 0;
  Small<int> values_;
  Small<Term> terms_;
  Small<uint32_t> slots_;
  Small<std::pair<double, uint32_t>> weights_;
  Small<uint32_t> spin_slots_;
  double slack_constant_ = 0;
};

}  // namespace weigh_detail

// The penalty's least cost over its slack at the assignment x of the
// searched polynomial: the gap at the slack's two ends gives the value that
// brings it nearest to 0, and the gap is weighed there and at the values
// beside it.
template <class K>
double LeastCostAt(const BuiltGap<K> &b, weigh_detail::Evaluator<K> &at, values::Assignment x) {
  at.Assign(x);
  if (!b.has_slack) return CostOfGap(b.shape, at.GapAt(), b.width);
  const auto gap_at = [&](int64_t k) -> std::optional<double> {
    if (!at.SetSlack(k)) return std::nullopt;
    return at.GapAt();
  };
  const auto low = gap_at(b.lo), high = gap_at(b.hi);
  double least = std::numeric_limits<double>::infinity();
  for (const auto &g : {low, high})
    if (g) least = std::min(least, CostOfGap(b.shape, *g, b.width));
  if (low && high && b.hi > b.lo && *low != *high) {
    const double k = static_cast<double>(b.lo) + *low / (*low - *high) * static_cast<double>(b.hi - b.lo);
    if (std::isfinite(k)) {
      const auto best = static_cast<int64_t>(
          std::clamp(std::nearbyint(k), static_cast<double>(b.lo), static_cast<double>(b.hi)));
      // The gap moves by about a step a slack value: the values beside the
      // nearest are weighed too unless it lies well within a step of k.
      const int64_t beside = std::abs(k - static_cast<double>(best)) < 0.25 ? 0 : 1;
      for (int64_t d = -beside; d <= beside; ++d)
        if (best + d > b.lo && best + d < b.hi)
          if (const auto g = gap_at(best + d)) least = std::min(least, CostOfGap(b.shape, *g, b.width));
    }
  }
  return least;
}

// The magnitudes of the penalty's coefficients added up, from its gap's.
template <class K>
double PenaltyMagnitude(const BuiltGap<K> &b) {
  double g = 0;
  for (const auto &[m, c] : b.gap) g += std::abs(c);
  switch (b.shape) {
    case GapPenalty::kLinear: return g;
    case GapPenalty::kSquare: return g * g;
    case GapPenalty::kProduct: return g * (g + std::abs(b.width));
  }
  return g;
}

// What a refusal of a built penalty says of the value it weighed: the
// distance of a rejected value from what the penalty spares (in values, as
// the messages show them) and which of them it is from.
struct Named {
  std::function<double(const NearValue &, bool below)> distance;
  From from = From::kRange;
};

// Weighs the built penalty b at the nearest values n (their kept and
// rejected ones, as the row's test decides them) and refuses it, naming the
// constraint (name()), where a rejected value costs no more than the
// penalty's rounding (the least such cost first, as the least violation),
// where its squared gap spans kMaxResolvedSteps or more of that value's
// gap, or where a kept value costs less than minus the rounding, or, on a
// lattice of a step (`exact_where_held`), more than it. `zero_tested`:
// the terms of the penalty the zero test can drop.
template <class K, class NameFn>
void RequireBuiltSound(const BuiltGap<K> &b, const NearestValues &n, double zero_tested, bool exact_where_held,
                       const Named &named, const NameFn &name) {
  const double magnitude = PenaltyMagnitude(b);
  const double rounding = PenaltyRounding(magnitude, zero_tested);
  double gap_magnitude = std::abs(b.width);
  for (const auto &[m, c] : b.gap) gap_magnitude += std::abs(c);
  struct Rejected {
    double cost;
    const NearValue *at;
    bool below;
  };
  weigh_detail::Evaluator<K> at(b, n);
  std::vector<Rejected> rejected;
  for (const auto &[v, below] : {std::pair{&n.rejected_below, true}, std::pair{&n.rejected_above, false}})
    if (*v) rejected.push_back({LeastCostAt(b, at, (*v)->x), &**v, below});
  std::sort(rejected.begin(), rejected.end(), [](const Rejected &a, const Rejected &c) { return a.cost < c.cost; });
  for (const Rejected &r : rejected) {
    std::optional<UnseenCost> unseen;
    if (!(r.cost > rounding)) unseen = UnseenCost{r.cost, rounding};
    // The gap at the value, from the cost: |g| for a square, and for the
    // product the distance past its nearer end.
    const double g = b.shape == GapPenalty::kSquare   ? std::sqrt(std::max(r.cost, 0.0))
                     : b.shape == GapPenalty::kProduct
                         ? (std::sqrt(b.width * b.width + 4 * std::max(r.cost, 0.0)) - std::abs(b.width)) / 2
                         : 0.0;
    const bool unresolved = b.shape != GapPenalty::kLinear && g > 0 && gap_magnitude / g >= kMaxResolvedSteps;
    if (!unseen && !unresolved) continue;
    // A refusal: the value's distance, for its message.
    const double shown = named.distance(*r.at, r.below);
    if (unresolved) RequireResolvedGap(gap_magnitude, g, shown, name, unseen);
    RequireCostAbove(unseen, shown, named.from, name);
  }
  for (const auto *k : {&n.kept_low, &n.kept_high}) {
    if (!*k || (k == &n.kept_high && n.kept_low && n.kept_low->x == (*k)->x)) continue;
    const double cost = LeastCostAt(b, at, (*k)->x);
    const bool below_zero = cost < -rounding, above = exact_where_held && cost > rounding;
    if (!below_zero && !above) continue;
    throw std::invalid_argument(OverflowMessage(
        name(), "costs " + ShortestText(cost) + " at a value it holds, " +
                    (below_zero ? "less than minus the " : "more than the ") + ShortestText(rounding) +
                    " its coefficients can state (their rounding, a few units in the last place of their "
                    "magnitudes added up); smaller values or a coarser step help"));
  }
}

// ---- where the weighing cannot fail -------------------------------------------

// The most units a gap may span for its weighing to be skipped
// (WeighingCannotFail).
inline constexpr double kExactGapUnits = 0x1p20;

// Whether the weighing of the penalty a builder forms on p, on p's lattice
// v over the points lo..hi (an equality at a point: lo == hi), can refuse
// nothing, so that it need not run: on a lattice (a step, or whole values),
// every coefficient of p a whole number of the lattice's unit u (1 /
// the step's denominator; 1, or a half on spins, on whole values) within
// 2^-20 units as a double and, by the rounding p carries (besides its
// constant's as typed), as the numbers typed give it, and the gap spanning at most kExactGapUnits units
// (KindTraits::SlackGapMagnitude). Rows of numbers that carry more, or
// larger, are weighed.
//
// Why nothing can fail. The gap the builder forms (LatticeLeft(p) less a
// point or spacing S on a step, p or 2p less the slack on whole values, (p -
// t) / unit for an equality there) has coefficients g_j near rationals γ_j
// that are whole numbers of u: on whole values p's own doubles, exactly
// (checked), and the encodings' whole weights; on a step each coefficient's
// lattice value, the whole number n of units the search of the values
// (LatticeSearch) reads it as too, since it lies within 2^-20 of n (checked),
// a multiple of the step's units (checked). Each g_j is γ_j rounded once or
// twice (n / den, and times a whole weight), within 2^-51 |γ_j|. With M =
// sum |γ_j| <= 2^20 units, at any assignment and slack value the gap as the
// weighing evaluates it (its terms summed exactly, rounded once) lies within
// 2^-51 M u <= 2^-31 u of a whole number N of units: the value as the search
// reads it less the slack's point. Where the row's test rejects the value,
// |N| is at least one spacing (one unit) for every slack value, the
// product's N one spacing beyond its two points; where the test holds it,
// N = 0 for one slack value, which the weighing's interpolation between the
// slack's ends finds (every encoding meets every point lo..hi). So at a
// rejected value the least cost is at least (1 - 2^-31)^2 u^2 for a square,
// twice that for the product, (1 - 2^-31) u for a linear gap, while the
// rounding the weighing allows its coefficients (PenaltyRounding: 2^-50 of
// the penalty's magnitudes, about M^2 u^2) is at most 2^-9 u^2 (M u for a
// linear gap), and the gap spans at most 2^21 of the violation, within the
// kMaxResolvedSteps of 2^24; at a kept value the cost is within 2^-51 M u of
// 0 times at most 2 M u, inside that rounding. And no term falls to the zero
// test: the penalty's coefficients are whole numbers of u^2, 1e-8 or more
// (denominators up to 10^4), or 0 (the zero-tested count is 0). Whether the
// test holds exactly the points lo..hi is the caller's to show: on a step
// the points themselves decide both; on whole values HeldMatchesSlack.
// For tests: weigh every penalty on this thread, those WeighingCannotFail
// passes too, so that a row built both ways can be compared.
inline thread_local bool weigh_every_penalty = false;

template <class K>
bool WeighingCannotFail(const Poly<K, double> &p, const ValueLattice &v, int64_t lo, int64_t hi) {
  if (weigh_every_penalty || !v.exact || !(KindTraits<K>::SlackGapMagnitude(v, lo, hi) <= kExactGapUnits)) return false;
  const double den = static_cast<double>(v.step.denominator);
  constexpr double kOff = 0x1p-20;
  // The rounding p carries besides its constant's as typed (which the gap
  // on a step leaves out).
  if (!((v.rounding - TypedRounding(v.constant)) * den <= kOff)) return false;
  if (v.whole) {
    constexpr double kScale = KindTraits<K>::kValueSpacing;  // spins' halves
    for (const auto &[m, c] : p)
      if (c * kScale != std::nearbyint(c * kScale)) return false;
    return true;
  }
  const double units = static_cast<double>(v.step.units);
  if (!(units >= 1) || !(den <= static_cast<double>(kMaxStepDenominator))) return false;
  for (const auto &[m, c] : p) {
    if (m.empty()) continue;
    const double x = c * den, n = std::nearbyint(x);
    if (!(std::abs(x - n) <= kOff) || std::fmod(n, units) != 0) return false;
  }
  return true;
}

}  // namespace tessel::constraint::sound

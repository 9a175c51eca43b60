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

#include <absl/container/flat_hash_map.h>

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

// The values of the variables at an assignment of the searched polynomial
// and a slack value.
template <class K>
struct Values {
  absl::flat_hash_map<Index, int> of;

  Values(const NearestValues &n, values::Assignment x) {
    constexpr bool kSpins = KindTraits<K>::kValueSpacing == 2;
    of.reserve(n.variables.size() + 8);
    for (std::size_t j = 0; j < n.variables.size(); ++j) {
      const bool turned = (x >> j & 1) != 0;
      of[n.variables[j]] = kSpins ? (turned ? -1 : 1) : (turned ? 1 : 0);
    }
  }
  // The slack at the value k: the encoding's weights taken greedily from the
  // largest (every encoding's weights are such that each is at most one more
  // than those below it add up to, so every value is met), or k - lo spins
  // +1. False where k is not met.
  bool SetSlack(const BuiltGap<K> &b, int64_t k) {
    if (!b.has_slack) return true;
    if (!b.spins.empty() || b.lo == b.hi) {
      for (std::size_t j = 0; j < b.spins.size(); ++j) of[b.spins[j]] = static_cast<int64_t>(j) < k - b.lo ? 1 : -1;
      return true;
    }
    std::vector<std::pair<double, Index>> weights;
    double rest = static_cast<double>(k);
    for (const auto &[m, c] : b.slack) {
      if (m.empty()) {
        rest -= c;
        continue;
      }
      weights.emplace_back(c, *m.begin());
    }
    std::sort(weights.begin(), weights.end(),
              [](const auto &a, const auto &c) { return std::abs(a.first) > std::abs(c.first); });
    for (const auto &[w, i] : weights) {
      const bool take = (w > 0) == (rest > 0) && std::abs(w) <= std::abs(rest);
      of[i] = take ? 1 : 0;
      if (take) rest -= w;
    }
    return rest == 0;
  }
  // The gap at these values, its terms summed exactly and rounded once.
  double GapAt(const Poly<K, double> &gap) const {
    ExactSum sum;
    for (const auto &[m, c] : gap) {
      int product = 1;
      for (const Index i : m) {
        const auto it = of.find(i);
        product *= it == of.end() ? (KindTraits<K>::kValueSpacing == 2 ? 1 : 0) : it->second;
      }
      if (product != 0) sum.Add(product > 0 ? c : -c);
    }
    return sum.Value();
  }
};

}  // namespace weigh_detail

// The penalty's least cost over its slack at the assignment x of the
// searched polynomial: the gap at the slack's two ends gives the value that
// brings it nearest to 0, and the gap is weighed there and at the values
// beside it.
template <class K>
double LeastCostAt(const BuiltGap<K> &b, const NearestValues &n, values::Assignment x) {
  weigh_detail::Values<K> at(n, x);
  if (!b.has_slack) return CostOfGap(b.shape, at.GapAt(b.gap), b.width);
  const auto gap_at = [&](int64_t k) -> std::optional<double> {
    if (!at.SetSlack(b, k)) return std::nullopt;
    return at.GapAt(b.gap);
  };
  std::vector<int64_t> candidates = {b.lo, b.hi};
  const auto low = gap_at(b.lo), high = gap_at(b.hi);
  if (low && high && b.hi > b.lo && *low != *high) {
    const double k = static_cast<double>(b.lo) + *low / (*low - *high) * static_cast<double>(b.hi - b.lo);
    if (std::isfinite(k)) {
      const auto best = static_cast<int64_t>(
          std::clamp(std::nearbyint(k), static_cast<double>(b.lo), static_cast<double>(b.hi)));
      for (int64_t d = -1; d <= 1; ++d)
        if (best + d >= b.lo && best + d <= b.hi) candidates.push_back(best + d);
    }
  }
  double least = std::numeric_limits<double>::infinity();
  for (const int64_t k : candidates)
    if (const auto g = gap_at(k)) least = std::min(least, CostOfGap(b.shape, *g, b.width));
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
  std::vector<Rejected> rejected;
  for (const auto &[v, below] : {std::pair{&n.rejected_below, true}, std::pair{&n.rejected_above, false}})
    if (*v) rejected.push_back({LeastCostAt(b, n, (*v)->x), &**v, below});
  std::sort(rejected.begin(), rejected.end(), [](const Rejected &a, const Rejected &c) { return a.cost < c.cost; });
  for (const Rejected &r : rejected) {
    const double shown = named.distance(*r.at, r.below);
    std::optional<UnseenCost> unseen;
    if (!(r.cost > rounding)) unseen = UnseenCost{r.cost, rounding};
    if (b.shape != GapPenalty::kLinear) {
      // The gap at the value, from the cost: |g| for a square, and for the
      // product the distance past its nearer end.
      const double g = b.shape == GapPenalty::kSquare
                           ? std::sqrt(std::max(r.cost, 0.0))
                           : (std::sqrt(b.width * b.width + 4 * std::max(r.cost, 0.0)) - std::abs(b.width)) / 2;
      if (g > 0) RequireResolvedGap(gap_magnitude, g, shown, name, unseen);
    }
    RequireCostAbove(unseen, shown, named.from, name);
  }
  for (const auto *k : {&n.kept_low, &n.kept_high}) {
    if (!*k) continue;
    const double cost = LeastCostAt(b, n, (*k)->x);
    const bool below_zero = cost < -rounding, above = exact_where_held && cost > rounding;
    if (!below_zero && !above) continue;
    throw std::invalid_argument(OverflowMessage(
        name(), "costs " + ShortestText(cost) + " at a value it holds, " +
                    (below_zero ? "less than minus the " : "more than the ") + ShortestText(rounding) +
                    " its coefficients can state (their rounding, a few units in the last place of their "
                    "magnitudes added up); smaller values or a coarser step help"));
  }
}

}  // namespace tessel::constraint::sound

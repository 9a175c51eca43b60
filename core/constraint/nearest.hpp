// The values of a constraint's polynomial nearest the edges of what its
// test holds, each with an assignment that takes it: the greatest value
// rejected below, the least and the greatest value kept, the least value
// rejected above. They are found once, where the constraint is formed (its
// penalty is weighed at them, soundness.hpp), and kept with the constraint
// (Constraint::nearest), so that a row written of it later (row_check.hpp)
// is checked against the same values without searching them again.
//
// Values are exact: whole numbers of units 2^exponent (values.hpp), decided
// kept or rejected as the constraint's test decides them, each rounded once
// to its nearest double against the test's interval (Search::Held), or, on
// a lattice of a step, as lattice points.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <optional>
#include <vector>

#include "core/constraint/exact_ratio.hpp"
#include "core/constraint/lattice.hpp"
#include "core/constraint/values.hpp"
#include "core/poly.hpp"

namespace tessel::constraint {

// A value and an assignment of the polynomial's variables that takes it
// (values::Assignment: bit j set where the j-th variable is turned from the
// kind's point 0, to 1 or to -1).
struct NearValue {
  values::Units units = 0;
  values::Assignment x = 0;
};

struct NearestValues {
  // The values are whole numbers of units 2^exponent.
  int exponent = 0;
  // The polynomial's variables in ascending order (bit j of an assignment).
  std::vector<Index> variables;
  // The interval of values the test holds, where it holds one (no step,
  // whole values); on a lattice of a step the points decide instead.
  std::optional<HeldInterval> held;
  std::optional<NearValue> rejected_below, kept_low, kept_high, rejected_above;

  exact_ratio::Dyadic Exact(values::Units v) const {
    const bool negative = v < 0;
    const auto u = static_cast<unsigned __int128>(negative ? -v : v);
    exact_ratio::Int i = exact_ratio::Int(static_cast<uint64_t>(u >> 64));
    i <<= 64;
    i += exact_ratio::Int(static_cast<uint64_t>(u));
    return {negative ? exact_ratio::Int(-i) : i, exponent};
  }
  // Whether variable `index` is turned in the assignment x.
  bool Turned(values::Assignment x, Index index) const {
    for (std::size_t j = 0; j < variables.size(); ++j)
      if (variables[j] == index) return (x >> j & 1) != 0;
    return false;
  }
};

// The nearest values of the search s on either side of the values `held`
// keeps (in the search's units), each with its assignment. The four
// questions are answered together.
template <class K>
NearestValues NearestOf(const values::Search<K> &s, const values::HeldRange &held) {
  NearestValues n;
  n.exponent = s.exponent();
  n.variables.reserve(s.variables());
  for (std::size_t j = 0; j < s.variables(); ++j) n.variables.push_back(s.Variable(j));
  using values::kBeyond;
  std::array<values::Question, 4> q;
  std::size_t count = 0;
  const bool below = held.lo > -kBeyond, above = held.hi < kBeyond, kept = !held.empty();
  if (below) q[count++] = {held.lo - 1, true, {}};
  if (kept) {
    q[count++] = {held.lo, false, {}};
    q[count++] = {held.hi, true, {}};
  }
  if (above) q[count++] = {held.hi + 1, false, {}};
  s.Answer(std::span<values::Question>(q.data(), count));
  const auto value = [&](const values::Question &a) -> std::optional<NearValue> {
    const auto w = s.Witness(a);
    if (!w) return std::nullopt;
    return NearValue{*a.found, *w};
  };
  std::size_t i = 0;
  if (below) n.rejected_below = value(q[i++]);
  if (kept) {
    // A value at least lo is kept only where it is also at most hi.
    const auto low = value(q[i++]), high = value(q[i++]);
    if (low && held.Holds(low->units)) n.kept_low = low;
    if (high && held.Holds(high->units)) n.kept_high = high;
  }
  if (above) n.rejected_above = value(q[i++]);
  return n;
}

}  // namespace tessel::constraint

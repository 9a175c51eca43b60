// Post-processing of solution lists: merging duplicates, dropping infeasible
// solutions and sorting by energy.
//
// Two solutions are duplicates when their values are equal and their energies
// are equal (real energies within 1e-10; a NaN energy equals nothing). The
// earliest solution of a group stays, with its own values and energy, and
// takes the sum of the group's frequencies; the kept solutions keep their
// order. Sorting is ascending by energy and not stable; NaN energies (which
// only solutions without values carry) sort after every number, so the
// comparison is a strict weak order on any input. Each of them looks for
// interrupts as it goes (a list of a million solutions takes seconds) and
// ends with KeyboardInterrupt, the list then being left to be dropped.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/coef.hpp"
#include "core/interrupt.hpp"
#include "solver/result.hpp"

namespace tessel {

namespace postprocess_detail {

inline uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// A hash of a value assignment; equal assignments hash equally. Maps hash
// independently of their iteration order.
inline uint64_t HashValues(const std::vector<int> &values) {
  uint64_t h = Mix(values.size());
  for (int v : values) h = Mix(h ^ static_cast<uint32_t>(v));
  return h;
}
template <class Key>
uint64_t HashValues(const std::unordered_map<Key, int> &values) {
  uint64_t h = Mix(values.size());
  for (const auto &[k, v] : values) h += Mix((static_cast<uint64_t>(k) << 32) ^ static_cast<uint32_t>(v));
  return h;
}

inline bool SameValues(const std::vector<int> &a, const std::vector<int> &b) { return a == b; }
template <class Key>
bool SameValues(const std::unordered_map<Key, int> &a, const std::unordered_map<Key, int> &b) {
  if (a.size() != b.size()) return false;
  for (const auto &[k, v] : b) {
    auto it = a.find(k);
    if (it == a.end() || it->second != v) return false;
  }
  return true;
}

template <class E>
bool SameEnergy(E a, E b) {
  return CoefTraits<E>::Equal(a, b);
}

}  // namespace postprocess_detail

// Merges duplicate solutions in place. Only solutions with equal values can
// merge, so the list is grouped by a hash of the values first and the pairs
// are compared within each group, in list order: a later solution merges into
// the earliest still-kept one it duplicates (never into another member of
// that one's group).
template <class S>
void DeduplicateSolutions(std::vector<S> &solutions) {
  namespace d = postprocess_detail;
  const std::size_t n = solutions.size();
  if (n < 2) return;
  utility::InterruptPoll poll;
  std::vector<uint64_t> hashes(n);
  for (std::size_t i = 0; i < n; ++i) {
    poll.Step(1 + solutions[i].values.size());
    hashes[i] = d::HashValues(solutions[i].values);
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    poll.Step();
    return hashes[a] < hashes[b];
  });

  std::vector<uint64_t> live((n + 63) / 64, ~uint64_t{0});
  auto is_live = [&live](std::size_t i) { return (live[i / 64] >> (i % 64)) & 1u; };
  std::size_t merged = 0;
  for (std::size_t g = 0; g < n;) {
    std::size_t end = g + 1;
    while (end < n && hashes[order[end]] == hashes[order[g]]) ++end;
    for (std::size_t x = g; x + 1 < end; ++x) {
      const std::size_t a = order[x];
      if (!is_live(a)) continue;
      for (std::size_t y = x + 1; y < end; ++y) {
        const std::size_t b = order[y];
        if (!is_live(b)) continue;
        poll.Step(1 + solutions[b].values.size());
        if (d::SameEnergy(solutions[a].energy, solutions[b].energy) &&
            d::SameValues(solutions[a].values, solutions[b].values)) {
          live[b / 64] &= ~(uint64_t{1} << (b % 64));
          solutions[a].frequency += solutions[b].frequency;
          ++merged;
        }
      }
    }
    g = end;
  }
  if (merged == 0) return;
  // Moved without a look for interrupts: the list is whole again before one
  // can end the work.
  std::vector<S> kept;
  kept.reserve(n - merged);
  for (std::size_t i = 0; i < n; ++i)
    if (is_live(i)) kept.push_back(std::move(solutions[i]));
  solutions = std::move(kept);
}

template <class T>
void DeduplicateSolutions(client::SolverResult<T> &result) {
  DeduplicateSolutions(result.solutions);
}
template <class T>
void DeduplicateSolutions(client::LogicalResult<T> &result) {
  DeduplicateSolutions(result.solutions);
}

// Keeps, in order, the solutions that the result's feasibility predicate
// accepts.
template <class T>
void FilterSolutions(client::SolverResult<T> &result) {
  if (result.solutions.empty()) return;
  const auto predicate = result.feasibility_predicate;
  auto &solutions = result.solutions;
  std::vector<char> keep(solutions.size());
  std::size_t count = 0;
  utility::InterruptPoll poll;
  for (std::size_t i = 0; i < solutions.size(); ++i) {
    poll.Step(1 + solutions[i].values.size());
    count += keep[i] = predicate(solutions[i]) ? 1 : 0;
  }
  if (count == solutions.size()) return;
  std::vector<client::SolverSolution<T>> kept;
  kept.reserve(count);
  for (std::size_t i = 0; i < solutions.size(); ++i)
    if (keep[i]) kept.push_back(std::move(solutions[i]));
  solutions = std::move(kept);
}

// Ascending energy; NaN after every number.
template <class E>
bool EnergyLess(E a, E b) {
  if constexpr (std::is_floating_point_v<E>)
    return !std::isnan(a) && (std::isnan(b) || a < b);
  else
    return a < b;
}

template <class S>
void SortSolutions(std::vector<S> &solutions) {
  utility::InterruptPoll poll;
  std::sort(solutions.begin(), solutions.end(), [&poll](const S &a, const S &b) {
    poll.Step();
    return EnergyLess(a.energy, b.energy);
  });
}

}  // namespace tessel

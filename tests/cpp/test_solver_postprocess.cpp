// Post-processing of solution lists: duplicate merging (tolerance, grouping
// by the earliest kept solution, NaN, map values whatever their insertion
// order), filtering by the result's predicate and sorting with NaN last; each
// of them stops at an interrupt.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "interrupt_test_util.hpp"
#include "solver/postprocess.hpp"

namespace {

using tessel::client::LogicalSolution;
using tessel::client::SolverResult;
using tessel::client::SolverSolution;

// The tests build small solution lists, run one post-processing step on each in place and compare
// what is left with a list written out by hand or computed by a plain scan. Logical builds the
// list form with double energies, and MapSolution builds the form whose values are keyed by
// variable index, with integer energies. Describe turns whole lists into text, so one comparison
// covers order, values, energies and frequencies together. The random tests use fixed seeds, so a
// failure can be repeated.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Item {
  std::vector<int> values;
  double energy;
  uint64_t frequency;
};

std::vector<LogicalSolution<double>> Logical(const std::vector<Item> &items) {
  std::vector<LogicalSolution<double>> out;
  for (const auto &i : items) {
    LogicalSolution<double> s;
    s.values = i.values;
    s.energy = i.energy;
    s.frequency = i.frequency;
    out.push_back(s);
  }
  return out;
}

// Comparing text lets two NaN energies match, which == on doubles would not. std::to_string prints
// six decimals, so differences near 1e-10 do not show in the energies; a wrong merge shows in the
// number of entries and their frequencies.
std::string Describe(const std::vector<LogicalSolution<double>> &sols) {
  std::string out;
  for (const auto &s : sols) {
    out += "[";
    for (int v : s.values) out += std::to_string(v);
    out += " " + std::to_string(s.energy) + " x" + std::to_string(s.frequency) + "]";
  }
  return out;
}

TEST(Deduplicate, ListForm) {
  struct Case {
    const char *name;
    std::vector<Item> in;
    std::vector<Item> out;
  };
  // Energies merge up to 1e-10 apart: 5e-11 is inside, 2e-10 outside. In the three-entry chain,
  // 1.6e-10 is only 0.8e-10 from the second entry but 1.6e-10 from the first, which represents the
  // group, so it stays.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"within tolerance, earliest kept with summed frequency",
       {{{1, 0}, 1.0, 3}, {{1, 0}, 1.0 + 5e-11, 2}},
       {{{1, 0}, 1.0, 5}}},
      {"energies 2e-10 apart stay", {{{1, 0}, 1.0, 1}, {{1, 0}, 1.0 + 2e-10, 1}}, {{{1, 0}, 1.0, 1}, {{1, 0}, 1.0 + 2e-10, 1}}},
      {"equal energies, other values stay", {{{1, 0}, 1.0, 1}, {{0, 1}, 1.0, 1}}, {{{1, 0}, 1.0, 1}, {{0, 1}, 1.0, 1}}},
      {"compared with the group's first only",
       {{{1}, 0.0, 1}, {{1}, 0.8e-10, 1}, {{1}, 1.6e-10, 1}},
       {{{1}, 0.0, 2}, {{1}, 1.6e-10, 1}}},
      {"not adjacent", {{{1}, 0.0, 1}, {{0}, 0.0, 4}, {{1}, 0.0, 2}}, {{{1}, 0.0, 3}, {{0}, 0.0, 4}}},
      {"NaN never merges", {{{1}, kNaN, 1}, {{1}, kNaN, 1}}, {{{1}, kNaN, 1}, {{1}, kNaN, 1}}},
      {"different lengths stay", {{{1}, 0.0, 1}, {{1, 0}, 0.0, 1}}, {{{1}, 0.0, 1}, {{1, 0}, 0.0, 1}}},
  };
  for (const auto &c : cases) {
    auto sols = Logical(c.in);
    tessel::DeduplicateSolutions(sols);
    EXPECT_EQ(Describe(sols), Describe(Logical(c.out))) << c.name;
  }
}

// Grouping by hash must give what the plain pairwise scan gives, on lists
// with many repeats and energies near the tolerance.
TEST(Deduplicate, AgreesWithPairwiseScan) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<Item> items;
    const int n = 1 + static_cast<int>(rng() % 40);
    // Two binary values and three energies give only 12 combinations, so repeats are common.
    // Energies 0, 0.6e-10 and 1.2e-10 make merging depend on order: 0 first takes in 0.6e-10 but
    // not 1.2e-10, while 0.6e-10 first takes in both.
    for (int i = 0; i < n; ++i)
      items.push_back({{static_cast<int>(rng() % 2), static_cast<int>(rng() % 2)},
                       static_cast<double>(rng() % 3) * 0.6e-10, 1 + rng() % 3});
    auto expected = Logical(items);
    {
      // An entry that is no longer live has been merged into an earlier one; it can neither start
      // a group nor be counted again.
      std::vector<bool> live(expected.size(), true);
      std::vector<LogicalSolution<double>> out;
      for (std::size_t a = 0; a < expected.size(); ++a) {
        if (!live[a]) continue;
        // The frequencies are summed in a copy, while comparisons keep using the group's first
        // entry.
        auto kept = expected[a];
        for (std::size_t b = a + 1; b < expected.size(); ++b)
          if (live[b] && std::abs(expected[a].energy - expected[b].energy) <= 1e-10 &&
              expected[a].values == expected[b].values) {
            live[b] = false;
            kept.frequency += expected[b].frequency;
          }
        out.push_back(kept);
      }
      expected = out;
    }
    // Built afresh from items, because expected now holds the merged list.
    auto got = Logical(items);
    tessel::DeduplicateSolutions(got);
    EXPECT_EQ(Describe(got), Describe(expected)) << round;
  }
}

// Entries are inserted in the order given, so a test can build equal maps with different insertion
// histories.
SolverSolution<int> MapSolution(std::vector<std::pair<tessel::Index, int>> entries, int energy, uint64_t frequency,
                                bool feasible = true) {
  SolverSolution<int> s;
  for (const auto &[k, v] : entries) s.values.emplace(k, v);
  s.energy = energy;
  s.frequency = frequency;
  s.is_feasible = feasible;
  return s;
}

TEST(Deduplicate, MapFormWithIntegerEnergies) {
  SolverResult<int> r;
  r.solutions.push_back(MapSolution({{0, 1}, {5, 0}, {9, 1}}, 3, 1));
  r.solutions.push_back(MapSolution({{9, 1}, {0, 1}, {5, 0}}, 3, 2));   // same entries, other insertion order
  r.solutions.push_back(MapSolution({{0, 1}, {5, 0}, {9, 1}}, 4, 1));   // other energy
  r.solutions.push_back(MapSolution({{0, 1}, {5, 0}}, 3, 1));           // fewer entries
  r.solutions.push_back(MapSolution({}, INT32_MAX, 1));                 // no values: equal ones merge
  r.solutions.push_back(MapSolution({}, INT32_MAX, 4));
  // Six entries become four, each group at the place of its first member: the first two sum to 1 +
  // 2 = 3, the two without values to 1 + 4 = 5.
  tessel::DeduplicateSolutions(r);
  ASSERT_EQ(r.solutions.size(), 4u);
  EXPECT_EQ(r.solutions[0].frequency, 3u);
  EXPECT_EQ(r.solutions[1].energy, 4);
  EXPECT_EQ(r.solutions[2].values.size(), 2u);
  EXPECT_EQ(r.solutions[3].frequency, 5u);
}

TEST(Filter, KeepsWhatThePredicateAcceptsInOrder) {
  SolverResult<int> r;
  // Energy i is flagged feasible when i is even, so the flag and the energy predicate below select
  // different entries.
  for (int i = 0; i < 6; ++i) r.solutions.push_back(MapSolution({{0, i}}, i, 1, i % 2 == 0));
  // Copied before a predicate is set, so this filter goes by the is_feasible flag and r keeps all
  // six entries for the next one.
  SolverResult<int> by_flag = r;
  tessel::FilterSolutions(by_flag);
  ASSERT_EQ(by_flag.solutions.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(by_flag.solutions[k].energy, static_cast<int>(2 * k));

  // A predicate set on the result decides instead of the flag: 4 and 5 stay, although 5 is flagged
  // infeasible.
  r.feasibility_predicate = [](const SolverSolution<int> &s) { return s.energy > 3; };
  tessel::FilterSolutions(r);
  ASSERT_EQ(r.solutions.size(), 2u);
  EXPECT_EQ(r.solutions[0].energy, 4);

  SolverResult<int> none;
  for (int i = 0; i < 3; ++i) none.solutions.push_back(MapSolution({{0, i}}, i, 1, false));
  tessel::FilterSolutions(none);
  EXPECT_TRUE(none.solutions.empty());
}

TEST(Sort, AscendingWithNaNLast) {
  const std::vector<std::pair<std::vector<double>, std::vector<double>>> cases = {
      {{3, -1, 2}, {-1, 2, 3}},
      {{kNaN, 1, kNaN, -2, 0}, {-2, 0, 1, kNaN, kNaN}},
      {{}, {}},
  };
  for (const auto &[in, want] : cases) {
    std::vector<Item> items;
    for (double e : in) items.push_back({{}, e, 1});
    auto sols = Logical(items);
    tessel::SortSolutions(sols);
    ASSERT_EQ(sols.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      // NaN is unequal to itself, so EXPECT_EQ would fail even on a correctly placed NaN.
      if (std::isnan(want[i]))
        EXPECT_TRUE(std::isnan(sols[i].energy));
      else
        EXPECT_EQ(sols[i].energy, want[i]);
    }
  }
  // Many NaNs among numbers: the order is still a strict weak one (std::sort
  // on an inconsistent comparison may read out of bounds).
  std::vector<Item> items;
  std::mt19937 rng(1);
  // About a third are NaN, and the rest take only 50 different values, so ties are frequent too.
  for (int i = 0; i < 2000; ++i) items.push_back({{}, rng() % 3 == 0 ? kNaN : static_cast<double>(rng() % 50), 1});
  auto sols = Logical(items);
  tessel::SortSolutions(sols);
  // The first NaN splits the list: all entries after it must be NaN, and those before it must
  // ascend.
  std::size_t first_nan = 0;
  while (first_nan < sols.size() && !std::isnan(sols[first_nan].energy)) ++first_nan;
  for (std::size_t i = first_nan; i < sols.size(); ++i) EXPECT_TRUE(std::isnan(sols[i].energy));
  for (std::size_t i = 1; i < first_nan; ++i) EXPECT_LE(sols[i - 1].energy, sols[i].energy);
}

// Each step over a list long enough to look for interrupts ends with
// KeyboardInterrupt when one is pending.
TEST(PostProcess, EachStepStopsAtAnInterrupt) {
  SolverResult<int> r;
  // The product stays within a 32-bit int (131071 * 7919 is about 1.04e9), and the remainder
  // scatters the energies over 0 to 10006, so the list does not start out sorted.
  for (int i = 0; i < (1 << 17); ++i) r.solutions.push_back(MapSolution({{0, i % 7}}, (i * 7919) % 10007, 1, true));
  r.feasibility_predicate = [](const SolverSolution<int> &s) { return s.energy > 3; };
  const interrupt_test::HookScope hook(&interrupt_test::AlwaysInterrupted);
  // The three steps share r, so an interrupted step must leave enough entries for the next one to
  // reach its own check.
  EXPECT_THROW(tessel::DeduplicateSolutions(r), tessel::utility::KeyboardInterrupt);
  EXPECT_THROW(tessel::FilterSolutions(r), tessel::utility::KeyboardInterrupt);
  EXPECT_THROW(tessel::SortSolutions(r.solutions), tessel::utility::KeyboardInterrupt);
  EXPECT_GE(interrupt_test::hook_calls.load(), 3);
}

}  // namespace

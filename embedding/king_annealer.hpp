// The annealed placement of more than 512 logical variables on the king's
// graph.
//
// The grid is cut into exactly n chains (KingLayout), which logical variables
// are matched to by degree; simulated annealing then improves the placement
// within a time limit. The objective S is the number of logical edges whose
// two variables sit on chains that touch (share a king edge); the annealing
// ends as soon as S equals E, the number of logical edges. Two moves are
// tried: a swap exchanges the chains of two variables (99 attempts in 100),
// a shift hands an end vertex of a chain to the neighbouring chain on the
// same layout path (1 in 100). Gains are computed locally, and the acceptance
// test is an integer comparison against a per-sweep table.
//
// Every chain is a consecutive stretch of one layout path, so it is kept as
// its two end vertices and its length; its vertices are found by walking the
// path between them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "embedding/king_graph.hpp"

namespace tessel::minor_embedding {

class EmbeddingAnnealer {
 public:
  // The initial placement of the variables of `logical`, the logical
  // interaction graph (an edge of weight 1 both ways for every pair that
  // shares a quadratic term) over 512 < n <= 262,144 variables.
  explicit EmbeddingAnnealer(UndirectedGraph logical);

  // Improves the placement until S = E or the time is up, sweep after sweep
  // (a sweep is n^2 attempts). The temperature follows the clock over the
  // whole limit, whatever the limit and however many sweeps or however small
  // a part of one it holds: its inverse rises linearly in the elapsed time
  // from 1 / t_initial at `start` to 1 / t_final at the limit (T itself falls
  // linearly when either temperature is not above 0). S only comes near E
  // at the low end of such a range, and a schedule linear in 1 / T spends
  // most of the limit there while still starting hot. The clock is read every
  // kClockEvery units of work, within sweeps as well, and the search ends at
  // the first reading at or after the limit; it never ends earlier unless
  // S = E.
  //
  // A limit of 0 or below leaves no time to anneal in: one sweep runs, at
  // T = 0 for a limit of 0 and at t_initial for a negative one, cut short
  // only when it overruns the limit by more than a second.
  //
  // The limit counts from `start` (the embedder passes the moment its own
  // work began, so that the limit covers the set-up too); without it, from
  // the call.
  void Anneal(int64_t time_limit_ms, double t_initial, double t_final);
  void Anneal(int64_t time_limit_ms, double t_initial, double t_final, std::chrono::steady_clock::time_point start);

  uint32_t size() const { return n_; }
  // E and S.
  int64_t num_edges() const { return num_edges_; }
  int64_t num_satisfied() const { return num_satisfied_; }
  // S counted anew from the placement.
  int64_t CountSatisfied() const;

  // The chain holding vertex v (every vertex has one).
  uint32_t owner(uint32_t v) const { return owner_[v]; }
  uint32_t chain_of(uint32_t var) const { return chain_of_[var]; }
  uint32_t var_of(uint32_t chain) const { return var_of_[chain]; }
  uint32_t ChainLength(uint32_t chain) const { return length_[chain]; }
  // The chain's vertices from its front to its back (adjacent in turn).
  std::vector<uint32_t> Chain(uint32_t chain) const;
  // Edge weight = number of king edges between two chains.
  const UndirectedGraph &chain_graph() const { return chain_graph_; }
  const UndirectedGraph &logical() const { return logical_; }

  // The king edge that carries the term of logical variables i != j, the
  // vertex of i first; empty when their chains do not touch. Throws
  // std::invalid_argument "Input vertices are not adjacent" for a pair that
  // is not a logical edge.
  std::optional<std::pair<uint32_t, uint32_t>> FindCoupler(uint32_t i, uint32_t j);
  // The vertex that carries the linear term of variable i: the lowest vertex
  // of its chain.
  uint32_t Representative(uint32_t i);

  // How many sweeps the last Anneal began (for tests and diagnostics).
  uint64_t sweeps() const { return sweeps_; }
  // Whether the last Anneal ended because its time was up.
  bool out_of_time() const { return out_of_time_; }

  // Units of work (attempts, and list entries read by gains) between two
  // clock reads: about half a millisecond of work, so that the temperature
  // moves in small steps and the search stops soon after its limit.
  static constexpr uint64_t kClockEvery = 1u << 12;

 private:
  struct Move {
    int32_t gain;
    uint32_t a, b;  // swap: two variables; shift: the vertex and the vertex whose chain takes it
  };

  // Work accounting (one unit per attempt or draw loop, one per list entry a
  // gain reads), with a clock read every kClockEvery units that sets the
  // temperature of the schedule: true when the search must stop because its
  // time is up.
  bool Tick(uint64_t units = 1);
  // The schedule's temperature when `fraction` of the limit has passed.
  double ScheduledTemperature(double fraction) const;
  // n^2 attempts at the temperature that the schedule sets; true when the
  // time ran out first.
  bool Sweep();
  // The acceptance thresholds of a temperature: a move that lowers S by k is
  // accepted when one draw is at most accept_[k] (0.9 exp(-k / T) of the
  // draws); at a temperature not above 0 only moves that keep S or raise it.
  void SetTemperature(double temperature);
  std::optional<Move> ProposeSwap();
  std::optional<Move> ProposeShift();
  int32_t ShiftGain(uint32_t w, uint32_t v);
  void ApplyShift(uint32_t w, uint32_t v);
  void AddWeight(uint32_t a, uint32_t b, int32_t delta);
  uint32_t InChainPathNeighbor(uint32_t v, uint32_t chain) const;
  // Whether x and y share a quadratic term (searched in the shorter of their
  // sorted neighbour lists).
  bool Wl(uint32_t x, uint32_t y) const;
  // Whether variable x sits on a chain that touches `chain`.
  bool Touches(uint32_t chain, uint32_t x) const { return chain_graph_.weight(chain, chain_of_[x]) != 0; }
  void BuildCouplerMap();

  uint32_t n_;
  KingLayout layout_;
  UndirectedGraph chain_graph_;
  std::vector<uint32_t> front_, back_, length_;  // per chain
  std::vector<uint32_t> owner_;                  // per vertex
  std::vector<uint32_t> chain_of_, var_of_;
  UndirectedGraph logical_;
  std::vector<std::vector<uint32_t>> sorted_partners_;  // logical_'s lists, sorted
  std::vector<uint32_t> stamps_;  // per chain: the evaluation that last counted it
  uint32_t stamp_ = 0;
  int64_t num_edges_ = 0, num_satisfied_ = 0;

  // Couplers of the final placement, built on the first lookup: per logical
  // edge (x < y) the first king edge between their chains; per variable its
  // representative.
  bool couplers_built_ = false;
  absl::flat_hash_map<uint64_t, std::pair<uint32_t, uint32_t>> couplers_;
  std::vector<uint32_t> representative_;

  std::array<uint32_t, 256> accept_{};

  // Time accounting of the running Anneal.
  std::chrono::steady_clock::time_point start_;
  // The limit and the point past it that cuts a limit's one sweep short, in
  // ns since start_.
  double limit_ns_ = 0, deadline_ns_ = 0;
  double t_initial_ = 1, t_final_ = 0.1;
  uint64_t work_ = 0, next_clock_ = 0;
  bool out_of_time_ = false;
  uint64_t sweeps_ = 0;
};

}  // namespace tessel::minor_embedding

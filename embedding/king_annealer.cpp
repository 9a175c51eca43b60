/*
 * Anneals the placement of logical variables on chains of king's graph vertices, raising S, the
 * number of logical edges whose two chains touch, towards the edge count E. The constructor lays
 * out the chains, counts the king edges between them and makes a first assignment; Anneal then
 * runs sweeps of swaps (two variables exchange chains) and shifts (a chain hands an end vertex to
 * its path neighbour). Each proposal carries its change of S, so S is never recounted. Chain,
 * FindCoupler and Representative read the result, the last two through a map built on demand and
 * dropped when annealing restarts.
 */
#include "embedding/king_annealer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "embedding/king_random.hpp"

namespace tessel::minor_embedding {

namespace {

using Random = EmbeddingRandom;

// The first number fills the high half, so keys sort by a and then by b: (1, 2) gives 4294967298.
// Callers put the smaller number first so that a pair has one key.
uint64_t PairKey(uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; }

}  // namespace

// The stages depend on each other: vertex owners first, then the chain graph counted from them,
// then the ranking by degree, and last the starting value of S.
EmbeddingAnnealer::EmbeddingAnnealer(UndirectedGraph logical)
    : n_(logical.size()),
      layout_(logical.size()),
      chain_graph_(logical.size()),
      front_(n_, kNone),
      back_(n_, kNone),
      length_(n_, 0),
      owner_(KingGraph::kNodes, kNone),
      chain_of_(n_),
      var_of_(n_),
      logical_(std::move(logical)),
      stamps_(n_, 0) {
  if (n_ <= KingGraph::kSide || n_ > KingGraph::kNodes)
    throw std::out_of_range("the annealed embedding takes 513 to 262144 variables");

  // The layout's chains, numbered by their top vertex in increasing vertex
  // order; each runs down its path while the steps stay inside it.
  uint32_t j = 0;
  for (uint32_t v = 0; v < KingGraph::kNodes && j < n_; ++v) {
    const uint32_t up = layout_.path_up[v];
    // A vertex linked from above was already taken by the chain that starts higher up; only tops
    // open a new chain.
    if (up != kNone && layout_.linked_down[up]) continue;
    uint32_t last = v, count = 1;
    owner_[v] = j;
    while (layout_.linked_down[last]) {
      last = layout_.path_down[last];
      owner_[last] = j;
      ++count;
    }
    front_[j] = v;
    back_[j] = last;
    length_[j] = count;
    ++j;
  }

  // Chain adjacency from one pass over the king edges, inserted in ascending
  // order of the chain pairs so that every list is ascending.
  absl::flat_hash_map<uint64_t, uint32_t> touching;
  std::array<uint32_t, 8> nb;
  for (uint32_t v = 0; v < KingGraph::kNodes; ++v) {
    const unsigned k = KingGraph::NeighborsAscending(v, nb);
    for (unsigned i = 0; i < k; ++i) {
      const uint32_t q = nb[i];
      // Each king edge is seen from both ends and counted from the lower one. The count becomes
      // the weight between two chains, which shifts later need exactly.
      if (q <= v) continue;
      const uint32_t a = owner_[v], b = owner_[q];
      if (a == b || a == kNone || b == kNone) continue;
      ++touching[a < b ? PairKey(a, b) : PairKey(b, a)];
    }
  }
  // Hash map order is unspecified, and ProposeSwap picks a touching chain by its position in the
  // list, so unsorted insertion could turn the same random draws into different moves.
  std::vector<std::pair<uint64_t, uint32_t>> pairs(touching.begin(), touching.end());
  std::sort(pairs.begin(), pairs.end());
  for (const auto &[key, w] : pairs) {
    const auto a = static_cast<uint32_t>(key >> 32), b = static_cast<uint32_t>(key);
    chain_graph_.AddEdge(a, b, w);
    chain_graph_.AddEdge(b, a, w);
  }

  sorted_partners_.resize(n_);
  for (uint32_t i = 0; i < n_; ++i) {
    auto &partners = sorted_partners_[i];
    partners = logical_.neighbors(i);
    std::sort(partners.begin(), partners.end());
    for (uint32_t x : partners)
      if (x >= i) ++num_edges_;
  }

  // The best connected variables get the best connected chains.
  std::vector<uint32_t> vars(n_), chains(n_);
  std::iota(vars.begin(), vars.end(), 0u);
  std::iota(chains.begin(), chains.end(), 0u);
  // Both sorts are stable, so equal degrees keep index order and the starting placement is
  // reproducible.
  std::stable_sort(vars.begin(), vars.end(), [this](uint32_t a, uint32_t b) {
    return logical_.neighbors(a).size() > logical_.neighbors(b).size();
  });
  std::stable_sort(chains.begin(), chains.end(), [this](uint32_t a, uint32_t b) {
    return chain_graph_.neighbors(a).size() > chain_graph_.neighbors(b).size();
  });
  for (uint32_t k = 0; k < n_; ++k) {
    chain_of_[vars[k]] = chains[k];
    var_of_[chains[k]] = vars[k];
  }
  num_satisfied_ = CountSatisfied();
}

// Full count of S, taking each edge from its lower end. Later changes come only from move gains,
// so a wrong gain would also make the S = E stop wrong.
int64_t EmbeddingAnnealer::CountSatisfied() const {
  int64_t s = 0;
  for (uint32_t i = 0; i < n_; ++i)
    for (uint32_t x : logical_.neighbors(i))
      if (x >= i && chain_graph_.weight(chain_of_[i], chain_of_[x]) != 0) ++s;
  return s;
}

std::vector<uint32_t> EmbeddingAnnealer::Chain(uint32_t chain) const {
  std::vector<uint32_t> out;
  out.reserve(length_[chain]);
  uint32_t v = front_[chain];
  out.push_back(v);
  if (length_[chain] < 2) return out;
  const uint32_t down = layout_.path_down[v];
  // The front may be the lower end: when a one-vertex chain grows, ApplyShift moves only the
  // front, even if the new vertex lies below. The direction is therefore read from who owns the
  // vertex below.
  const bool downward = down != kNone && owner_[down] == chain;
  for (uint32_t k = 1; k < length_[chain]; ++k) {
    v = downward ? layout_.path_down[v] : layout_.path_up[v];
    out.push_back(v);
  }
  return out;
}

// Adds up work and reads the clock only once enough has gathered, since a reading costs more than
// a typical step. A reading may also change the temperature in mid-sweep. Once time is up the
// answer stays true until Anneal resets it.
bool EmbeddingAnnealer::Tick(uint64_t units) {
  if (out_of_time_) return true;
  work_ += units;
  if (work_ < next_clock_) return false;
  next_clock_ = work_ + kClockEvery;
  const double elapsed =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_)
                              .count());
  if (limit_ns_ > 0) {
    if (elapsed >= limit_ns_)
      out_of_time_ = true;
    else
      SetTemperature(ScheduledTemperature(elapsed / limit_ns_));
  } else if (elapsed > deadline_ns_) {
    // The one sweep of a limit of 0 or below keeps its temperature and is
    // cut short only when it overruns the limit by more than a second.
    out_of_time_ = true;
  }
  return out_of_time_;
}

// Interpolates 1/T linearly, which cools faster at first than a straight line: from 4 to 1,
// halfway gives 1 / 0.625 = 1.6 and not 2.5. A temperature of zero or below has no usable
// reciprocal, so T itself is interpolated then.
double EmbeddingAnnealer::ScheduledTemperature(double fraction) const {
  if (t_initial_ > 0 && t_final_ > 0)
    return 1.0 / (1.0 / t_initial_ + (1.0 / t_final_ - 1.0 / t_initial_) * fraction);
  return t_initial_ + (t_final_ - t_initial_) * fraction;
}

void EmbeddingAnnealer::Anneal(int64_t time_limit_ms, double t_initial, double t_final) {
  Anneal(time_limit_ms, t_initial, t_final, std::chrono::steady_clock::now());
}

// The time limit counts from start, so work the caller did after that moment uses up part of it.
void EmbeddingAnnealer::Anneal(int64_t time_limit_ms, double t_initial, double t_final,
                               std::chrono::steady_clock::time_point start) {
  sweeps_ = 0;
  if (num_satisfied_ == num_edges_) return;
  // Moves change owners and assignments, so couplers found earlier would be stale. The return
  // above keeps the map, because nothing moves there.
  couplers_built_ = false;
  couplers_.clear();
  representative_.clear();

  start_ = start;
  limit_ns_ = static_cast<double>(time_limit_ms) * 1e6;
  // A limit of -500 ms gives a deadline of 0.5 s, a limit of 0 one of 1 s.
  deadline_ns_ = limit_ns_ + 1e9;
  t_initial_ = t_initial;
  t_final_ = t_final;
  work_ = 0;
  next_clock_ = kClockEvery;
  out_of_time_ = false;
  // One sweep without a schedule, which would divide by the limit. A limit of 0 runs at
  // temperature 0; a negative one keeps t_initial.
  if (time_limit_ms <= 0) {
    ++sweeps_;
    SetTemperature(time_limit_ms == 0 ? 0.0 : t_initial);
    Sweep();
    return;
  }
  // Sweeps follow one another until S = E or the time is up; where the
  // schedule stands is the clock's business, not the sweeps'.
  const double elapsed =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_)
                              .count());
  // The cap matters when start already lies further back than the limit; the schedule must not run
  // past t_final.
  SetTemperature(ScheduledTemperature(std::min(elapsed / limit_ns_, 1.0)));
  while (true) {
    ++sweeps_;
    const bool out_of_time = Sweep();
    if (num_satisfied_ == num_edges_ || out_of_time) break;
  }
}

// Fills accept_[k], the 32-bit threshold for a move that loses k edges: 0.9 x exp(-k/T) of the
// full range. At T = 1 that is about 90%, 33% and 12% for k = 0, 1, 2. At T = 0 only entry 0 is
// nonzero, so losses are practically never taken.
void EmbeddingAnnealer::SetTemperature(double temperature) {
  const double c = temperature > 0 ? std::exp(-1.0 / temperature) : 0.0;
  double d = 0.9;
  for (auto &a : accept_) {
    a = static_cast<uint32_t>(d * 4294967295.0);
    d *= c;
  }
}

bool EmbeddingAnnealer::Sweep() {
  // Widened before multiplying: with 262144 variables the product is 2^36, beyond 32 bits.
  const uint64_t attempts = static_cast<uint64_t>(n_) * n_;
  for (uint64_t t = 0; t < attempts; ++t) {
    if (Tick()) return true;
    const bool swap = Random::Bounded(100) != 0;
    std::optional<Move> move = swap ? ProposeSwap() : ProposeShift();
    // An empty proposal can mean that time ran out or that no shift is possible; only the first
    // ends the sweep.
    if (out_of_time_) return true;
    if (!move) continue;
    // Gains and neutral moves share entry 0, so even an improvement is refused about one time in
    // ten. A loss of 5 reads entry 5, and losses above 255 use the last one.
    const int32_t k = std::min(std::max(-move->gain, 0), 255);
    if (accept_[k] < Random::Next()) continue;
    if (swap) {
      // Both chains are read before either is written; chain_of_ and var_of_ must stay inverse to
      // each other.
      const uint32_t cc = chain_of_[move->a], cb = chain_of_[move->b];
      chain_of_[move->a] = cb;
      chain_of_[move->b] = cc;
      var_of_[cb] = move->a;
      var_of_[cc] = move->b;
    } else {
      // A shift's move holds the vertex v in a and the receiving end w in b, while ApplyShift
      // takes w first.
      ApplyShift(move->b, move->a);
    }
    num_satisfied_ += move->gain;
    if (num_satisfied_ == num_edges_) return false;
  }
  return false;
}

// Aims at one edge (u, b): b is a logical partner of u, and c sits on a chain touching u's chain,
// so giving b that chain satisfies the edge. Unusable draws are repeated, and Tick ends the search
// if none succeeds.
std::optional<EmbeddingAnnealer::Move> EmbeddingAnnealer::ProposeSwap() {
  while (true) {
    uint32_t u;
    do {
      if (Tick()) return std::nullopt;
      u = Random::Bounded(n_);
    } while (logical_.neighbors(u).empty());
    const auto &touching = chain_graph_.neighbors(chain_of_[u]);
    if (touching.empty()) continue;
    const uint32_t c = var_of_[touching[Random::Bounded(static_cast<uint32_t>(touching.size()))]];
    const auto &partners = logical_.neighbors(u);
    const uint32_t b = partners[Random::Bounded(static_cast<uint32_t>(partners.size()))];
    if (c == b) continue;
    // The change of S when b and c exchange chains (which puts b next to u):
    // over the variables x on chains touching b's chain (x != c), the edges
    // (c, x) gained and (b, x) lost, and the same the other way round. The
    // sum is formed from whichever is shorter, the chains' lists or the
    // variables' logical neighbours; both give the same count.
    const uint32_t cb = chain_of_[b], cc = chain_of_[c];
    const auto &tb = chain_graph_.neighbors(cb), &tc = chain_graph_.neighbors(cc);
    const auto &nb = sorted_partners_[b], &nc = sorted_partners_[c];
    int32_t gain = 0;
    const std::size_t by_chains = tb.size() + tc.size(), by_partners = nb.size() + nc.size();
    // Charges the length of the sum about to be formed, so that clock readings follow the real
    // effort.
    if (Tick(std::min(by_chains, by_partners))) return std::nullopt;
    if (by_chains <= by_partners) {
      for (uint32_t q : tb) {
        const uint32_t x = var_of_[q];
        if (x != c) gain += static_cast<int32_t>(Wl(c, x)) - static_cast<int32_t>(Wl(b, x));
      }
      for (uint32_t q : tc) {
        const uint32_t x = var_of_[q];
        if (x != b) gain += static_cast<int32_t>(Wl(b, x)) - static_cast<int32_t>(Wl(c, x));
      }
    } else {
      // If c has two partners touching only b's chain and b has one partner touching only its own
      // chain, the gain is 2 - 1 = 1. The edge (b, c) is left out, since its ends remain on the
      // same two chains.
      for (uint32_t x : nc) {
        if (Touches(cb, x)) ++gain;
        if (x != b && Touches(cc, x)) --gain;
      }
      for (uint32_t x : nb) {
        if (x != c && Touches(cb, x)) --gain;
        if (Touches(cc, x)) ++gain;
      }
    }
    return Move{gain, c, b};
  }
}

std::optional<EmbeddingAnnealer::Move> EmbeddingAnnealer::ProposeShift() {
  // With one chain per vertex no chain can give a vertex away.
  if (n_ >= KingGraph::kNodes) return std::nullopt;
  while (true) {
    if (Tick()) return std::nullopt;
    const uint32_t g = Random::Bounded(n_);
    // A chain of one vertex cannot give it away, as its variable would be left without a vertex.
    // Taking only end vertices keeps the rest of the chain in one piece.
    if (length_[g] < 2) continue;
    const uint32_t v = (Random::Next() & 1u) ? front_[g] : back_[g];
    // v's path links, upper neighbour first; candidates are the ones that end
    // another chain (the vertex just beyond g's end).
    std::array<uint32_t, 2> candidates;
    unsigned count = 0;
    for (uint32_t w : {layout_.path_up[v], layout_.path_down[v]}) {
      if (w == kNone) continue;
      const uint32_t cw = owner_[w];
      if (cw == kNone || cw == g) continue;
      if (front_[cw] == w || back_[cw] == w) candidates[count++] = w;
    }
    if (count == 0) continue;
    const uint32_t w = candidates[Random::Bounded(count)];
    return Move{ShiftGain(w, v), v, w};
  }
}

// The change of S if v leaves its chain cv for cw, the chain of w. The pair cv and cw is skipped
// because it touches before and after: v stays next to the remainder of cv.
int32_t EmbeddingAnnealer::ShiftGain(uint32_t w, uint32_t v) {
  const uint32_t cw = owner_[w], cv = owner_[v];
  // The draw of the evaluation's tag is kept, but chains are marked with a
  // counter: a random tag can equal a chain's old stamp, which would leave
  // the chain out of the gain and let S drift from the placement.
  Random::Next();
  // The counter marks chains already handled, as several neighbours of v can lie in one chain.
  // When it wraps to 0 the old marks are cleared, or they could match again; 0 is kept for
  // unmarked.
  if (++stamp_ == 0) {
    std::fill(stamps_.begin(), stamps_.end(), 0u);
    stamp_ = 1;
  }
  std::array<uint32_t, 8> nb;
  const unsigned k = KingGraph::Neighbors(v, nb);
  int32_t gain = 0;
  for (unsigned i = 0; i < k; ++i) {
    const uint32_t ch = owner_[nb[i]];
    if (ch == kNone || ch == cw || ch == cv || stamps_[ch] == stamp_) continue;
    stamps_[ch] = stamp_;
    if (chain_graph_.weight(cw, ch) == 0 && Wl(var_of_[cw], var_of_[ch])) ++gain;
    // The king edges between v and ch: v's neighbours in ch.
    uint32_t at_v = 0;
    for (unsigned m = 0; m < k; ++m) at_v += owner_[nb[m]] == ch;
    // The touch is lost only if v carries all the king edges between cv and ch: with weight 2 and
    // two neighbours of v in ch it goes, with weight 3 one edge remains.
    if (at_v == chain_graph_.weight(cv, ch) && Wl(var_of_[cv], var_of_[ch])) --gain;
  }
  return gain;
}

// Whether x and y are logical partners. Partnership is mutual, so the shorter list is enough; the
// binary search relies on the constructor having sorted it.
bool EmbeddingAnnealer::Wl(uint32_t x, uint32_t y) const {
  const auto &a = sorted_partners_[x], &b = sorted_partners_[y];
  const auto &list = a.size() <= b.size() ? a : b;
  const uint32_t other = a.size() <= b.size() ? y : x;
  if (list.size() <= 16) return std::find(list.begin(), list.end(), other) != list.end();
  return std::binary_search(list.begin(), list.end(), other);
}

// The lower neighbour is returned unchecked, so v must be an end of a chain with at least two
// vertices.
uint32_t EmbeddingAnnealer::InChainPathNeighbor(uint32_t v, uint32_t chain) const {
  const uint32_t up = layout_.path_up[v];
  if (up != kNone && owner_[up] == chain) return up;
  return layout_.path_down[v];
}

// Moves v from its chain to the chain of w. Needs w to be an end of its chain and v the adjoining
// end of a chain of two or more, as ProposeShift ensures.
void EmbeddingAnnealer::ApplyShift(uint32_t w, uint32_t v) {
  const uint32_t cw = owner_[w], cv = owner_[v];
  if (front_[cw] == w)
    front_[cw] = v;
  else if (back_[cw] == w)
    back_[cw] = v;
  ++length_[cw];
  const uint32_t rest = InChainPathNeighbor(v, cv);
  if (front_[cv] == v)
    front_[cv] = rest;
  else if (back_[cv] == v)
    back_[cv] = rest;
  --length_[cv];
  owner_[v] = cw;
  std::array<uint32_t, 8> nb;
  const unsigned k = KingGraph::Neighbors(v, nb);
  // Edges from v to third chains pass from cv to cw. Edges into cv used to be internal and now
  // cross; those into cw become internal. With two neighbours in cv and one in cw, a weight of 4
  // between them becomes 5.
  for (unsigned i = 0; i < k; ++i) {
    const uint32_t ch = owner_[nb[i]];
    if (ch == kNone) continue;
    if (ch != cv && ch != cw) {
      AddWeight(cw, ch, +1);
      AddWeight(cv, ch, -1);
    } else if (ch == cv) {
      AddWeight(cw, cv, +1);
    } else {
      AddWeight(cv, cw, -1);
    }
  }
}

// Keeps both directions equal and removes an edge at weight 0, so that a chain's neighbour list
// holds only chains it touches. A weight may pass through 0 during one shift; the edge is then
// removed and added again.
void EmbeddingAnnealer::AddWeight(uint32_t a, uint32_t b, int32_t delta) {
  const uint32_t w = chain_graph_.weight(a, b);
  if (w != 0) {
    const uint32_t next = static_cast<uint32_t>(static_cast<int64_t>(w) + delta);
    if (next == 0) {
      if (chain_graph_.RemoveEdge(a, b)) chain_graph_.RemoveEdge(b, a);
    } else {
      chain_graph_.SetWeight(a, b, next);
      chain_graph_.SetWeight(b, a, next);
    }
  } else if (delta > 0) {
    chain_graph_.AddEdge(a, b, static_cast<uint32_t>(delta));
    chain_graph_.AddEdge(b, a, static_cast<uint32_t>(delta));
  }
}

void EmbeddingAnnealer::BuildCouplerMap() {
  couplers_.clear();
  couplers_.reserve(static_cast<std::size_t>(num_edges_));
  representative_.assign(n_, kNone);
  std::array<uint32_t, 8> nb;
  for (uint32_t b = 0; b < KingGraph::kNodes; ++b) {
    const uint32_t cb = owner_[b];
    if (cb == kNone) continue;
    const uint32_t x = var_of_[cb];
    // Vertices are scanned in ascending order, so this is the lowest vertex of the variable's
    // chain.
    if (representative_[x] == kNone) representative_[x] = b;
    const unsigned k = KingGraph::NeighborsAscending(b, nb);
    for (unsigned i = 0; i < k; ++i) {
      const uint32_t q = nb[i];
      if (q <= b) continue;
      const uint32_t cq = owner_[q];
      if (cq == kNone || cq == cb) continue;
      const uint32_t y = var_of_[cq];
      if (!Wl(x, y)) continue;
      // The vertex on the smaller variable's chain is stored first, and try_emplace keeps the
      // first coupler found. With x = 7 at vertex 10 and y = 3 at 11, key (3, 7) holds (11, 10).
      if (x < y)
        couplers_.try_emplace(PairKey(x, y), b, q);
      else
        couplers_.try_emplace(PairKey(y, x), q, b);
    }
  }
  couplers_built_ = true;
}

// Returns the vertex of i first, whatever the order of the arguments. No value means that i and j
// are logical partners whose chains do not touch; a pair that are not partners is an error.
std::optional<std::pair<uint32_t, uint32_t>> EmbeddingAnnealer::FindCoupler(uint32_t i, uint32_t j) {
  if (!Wl(i, j)) throw std::invalid_argument("Input vertices are not adjacent");
  if (!couplers_built_) BuildCouplerMap();
  const auto it = couplers_.find(i < j ? PairKey(i, j) : PairKey(j, i));
  if (it == couplers_.end()) return std::nullopt;
  const auto [p, q] = it->second;
  return i < j ? std::pair<uint32_t, uint32_t>(p, q) : std::pair<uint32_t, uint32_t>(q, p);
}

uint32_t EmbeddingAnnealer::Representative(uint32_t i) {
  if (!couplers_built_) BuildCouplerMap();
  return representative_[i];
}

}  // namespace tessel::minor_embedding

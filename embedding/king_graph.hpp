// The 512 x 512 king's graph of the CMOS annealing machine, and the graphs the
// embedding into it works on.
//
// Vertex v = row * 512 + column. Every vertex couples to the up to eight
// vertices around it (the squares a chess king reaches). A logical variable
// is represented by a chain of connected vertices; the annealed embedding
// starts from a layout that covers the grid with 512 vertex-disjoint paths of
// one vertex per row, each cut into consecutive chains.
//
// Nothing here stores the grid's edges: a king edge is the neighbour relation
// itself, answered from the coordinates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <absl/container/flat_hash_map.h>

namespace tessel::minor_embedding {

// A vertex or chain that does not exist.
inline constexpr uint32_t kNone = 0xFFFFFFFFu;

// An undirected graph with 32-bit edge weights over vertices 0..n-1. Each
// direction is stored by its own AddEdge: neighbour lists keep insertion order
// (no de-duplication) and weight(a, b) is 0 for a pair without an edge.
class UndirectedGraph {
 public:
  explicit UndirectedGraph(uint32_t n = 0) : adjacency_(n) {}

  // Appends b to a's list and sets weight(a, b) = w (one direction).
  void AddEdge(uint32_t a, uint32_t b, uint32_t w);
  // Erases the first b of a's list and clears weight(a, b); false (and
  // nothing changed) when a's list has no b. One direction.
  bool RemoveEdge(uint32_t a, uint32_t b);
  // Sets the weight of an existing edge (a, b), one direction.
  void SetWeight(uint32_t a, uint32_t b, uint32_t w) { weights_[Key(a, b)] = w; }

  uint32_t weight(uint32_t a, uint32_t b) const {
    const auto it = weights_.find(Key(a, b));
    return it == weights_.end() ? 0 : it->second;
  }
  const std::vector<uint32_t> &neighbors(uint32_t a) const { return adjacency_[a]; }
  uint32_t size() const { return static_cast<uint32_t>(adjacency_.size()); }
  // AddEdge calls minus successful RemoveEdge calls.
  uint64_t count() const { return count_; }

 private:
  static uint64_t Key(uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; }

  std::vector<std::vector<uint32_t>> adjacency_;
  absl::flat_hash_map<uint64_t, uint32_t> weights_;
  uint64_t count_ = 0;
};

// The king's graph of the machine: a fixed grid, answered from coordinates.
struct KingGraph {
  static constexpr uint32_t kSide = 512;
  static constexpr uint32_t kNodes = kSide * kSide;  // 262,144

  static uint32_t Row(uint32_t v) { return v >> 9; }
  static uint32_t Column(uint32_t v) { return v & (kSide - 1); }
  static uint32_t Vertex(uint32_t row, uint32_t column) { return row * kSide + column; }

  // The slot of b among a's neighbours (column offset major, row offset
  // minor: 0 = (-1,-1), 1 = (0,-1), 2 = (+1,-1), 3 = (-1,0), 4 = (+1,0),
  // 5 = (-1,+1), 6 = (0,+1), 7 = (+1,+1) as (row, column) offsets); 8 when b
  // is not a neighbour (also for b = a).
  static unsigned NeighborIndex(uint32_t a, uint32_t b);
  static bool Adjacent(uint32_t a, uint32_t b) { return NeighborIndex(a, b) < 8; }

  // v's neighbours in the order of its edge list: v-513, v-512, v-511, v-1,
  // v+511, v+512, v+1, v+513, those off the grid left out. Returns the count.
  static unsigned Neighbors(uint32_t v, std::array<uint32_t, 8> &out);
  // The same neighbours in increasing vertex order.
  static unsigned NeighborsAscending(uint32_t v, std::array<uint32_t, 8> &out);
};

// The initial chain layout for n logical variables, 512 < n <= 262,144: the
// 512 layout paths (path j starts in row 0 at column 255 - j/2 for even j,
// 256 + j/2 for odd j, and steps one row down at a time) cut into exactly n
// consecutive chains.
struct KingLayout {
  // Per vertex: the vertex above and below it on its path (kNone at the ends).
  std::vector<uint32_t> path_up, path_down;
  // Per vertex: whether the step down from it stays inside one chain.
  std::vector<uint8_t> linked_down;

  explicit KingLayout(uint32_t n);

  // The vertex below v on its path, kNone on row 511.
  static uint32_t PathStep(uint32_t v);
  // The column where path j starts in row 0.
  static uint32_t PathStart(uint32_t j);
  // The lengths of the d segments every path is cut into (d = ceil(n / 512)).
  static std::vector<uint32_t> SegmentLengths(uint32_t n);
};

}  // namespace tessel::minor_embedding

// The fixed clique layout of up to 512 logical variables on the king's graph.
//
// Variable v's chain holds one vertex in each of the rows 0 .. max(n, 2) - 1:
// it starts at (0, v) and (1, v), and from row to row neighbouring chains swap
// columns in the pattern of an odd-even transposition sort, so every pair of
// chains sits side by side somewhere. For each pair one horizontal king edge
// between the two chains is chosen as its coupler. The layout depends only on
// n, never on the model, and serves the complete interaction graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "embedding/king_graph.hpp"

namespace tessel::minor_embedding {

class DirectLayout {
 public:
  static constexpr uint32_t kMaxVariables = KingGraph::kSide;

  // Lays out n <= 512 variables (std::out_of_range beyond).
  explicit DirectLayout(uint32_t n);

  uint32_t size() const { return n_; }
  // Per vertex: the variable whose chain holds it, kNone for a free vertex.
  const std::vector<uint32_t> &node_var() const { return node_var_; }
  // Per variable: its chain, from row 0 down (consecutive vertices adjacent).
  const std::vector<std::vector<uint32_t>> &chains() const { return chains_; }

  // The vertex that carries v's linear term: (0, v).
  static uint32_t Representative(uint32_t v) { return v; }
  // The coupler of the pair u != w: a king edge (vertex of u, vertex of w).
  std::pair<uint32_t, uint32_t> Coupler(uint32_t u, uint32_t w) const {
    if (u == w || u >= n_ || w >= n_) throw std::out_of_range("no coupler for this pair of variables");
    const auto &c = couplers_[PairIndex(u < w ? u : w, u < w ? w : u)];
    return u < w ? c : std::pair<uint32_t, uint32_t>(c.second, c.first);
  }

 private:
  // Position of the pair u < w in the packed strict upper triangle.
  std::size_t PairIndex(uint32_t u, uint32_t w) const {
    return static_cast<std::size_t>(u) * (2 * n_ - u - 1) / 2 + (w - u - 1);
  }
  void RecordCoupler(uint32_t left, uint32_t right);

  uint32_t n_;
  std::vector<uint32_t> node_var_;
  std::vector<std::vector<uint32_t>> chains_;
  // Per pair u < w: (vertex of u, vertex of w); (kNone, kNone) until recorded.
  std::vector<std::pair<uint32_t, uint32_t>> couplers_;
};

}  // namespace tessel::minor_embedding

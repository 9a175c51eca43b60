#include "embedding/king_direct.hpp"

namespace tessel::minor_embedding {

DirectLayout::DirectLayout(uint32_t n) : n_(n), node_var_(KingGraph::kNodes, kNone) {
  if (n > kMaxVariables) throw std::out_of_range("the direct layout takes at most 512 variables");
  couplers_.assign(static_cast<std::size_t>(n) * (n > 0 ? n - 1 : 0) / 2, {kNone, kNone});
  chains_.reserve(n);
  const uint32_t rows = n < 2 ? 2 : n;
  for (uint32_t v = 0; v < n; ++v) {
    std::vector<uint32_t> chain;
    chain.reserve(rows);
    uint32_t column = v;
    for (uint32_t r = 0; r < rows; ++r) {
      if (r >= 2) {
        // From (r - 1, column): right on an even sum, left on an odd one,
        // staying put at the edge of the n columns.
        if ((r - 1 + column) % 2 == 0)
          column = column == n - 1 ? column : column + 1;
        else
          column = column == 0 ? 0 : column - 1;
      }
      const uint32_t node = KingGraph::Vertex(r, column);
      node_var_[node] = v;
      chain.push_back(node);
    }
    chains_.push_back(std::move(chain));
  }
  if (n < 2) return;
  // Each row's swapping pairs sit side by side before the next row swaps
  // them: rows 1 .. n-1 alternate between the pairs starting at column 0 (odd
  // rows) and 1 (even rows); the last row then also takes the other parity.
  for (uint32_t r = 1; r < n; ++r)
    for (uint32_t c = r % 2 == 1 ? 0 : 1; c + 1 < n; c += 2)
      RecordCoupler(KingGraph::Vertex(r, c), KingGraph::Vertex(r, c + 1));
  for (uint32_t c = n % 2 == 1 ? 0 : 1; c + 1 < n; c += 2)
    RecordCoupler(KingGraph::Vertex(n - 1, c), KingGraph::Vertex(n - 1, c + 1));
}

void DirectLayout::RecordCoupler(uint32_t left, uint32_t right) {
  const uint32_t u = node_var_[left], w = node_var_[right];
  auto &slot = couplers_[PairIndex(u < w ? u : w, u < w ? w : u)];
  // The first coupler of a pair is kept.
  if (slot.first != kNone) return;
  slot = u < w ? std::pair<uint32_t, uint32_t>(left, right) : std::pair<uint32_t, uint32_t>(right, left);
}

}  // namespace tessel::minor_embedding

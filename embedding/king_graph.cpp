#include "embedding/king_graph.hpp"

#include <algorithm>

namespace tessel::minor_embedding {

void UndirectedGraph::AddEdge(uint32_t a, uint32_t b, uint32_t w) {
  adjacency_[a].push_back(b);
  if (w == 0)
    weights_.erase(Key(a, b));
  else
    weights_[Key(a, b)] = w;
  ++count_;
}

bool UndirectedGraph::RemoveEdge(uint32_t a, uint32_t b) {
  auto &list = adjacency_[a];
  const auto it = std::find(list.begin(), list.end(), b);
  if (it == list.end()) return false;
  list.erase(it);
  weights_.erase(Key(a, b));
  --count_;
  return true;
}

unsigned KingGraph::NeighborIndex(uint32_t a, uint32_t b) {
  const int dr = static_cast<int>(Row(b)) - static_cast<int>(Row(a));
  const int dc = static_cast<int>(Column(b)) - static_cast<int>(Column(a));
  if (dr < -1 || dr > 1 || dc < -1 || dc > 1 || (dr == 0 && dc == 0)) return 8;
  // Column offset major, row offset minor, the centre left out.
  const unsigned k = static_cast<unsigned>((dc + 1) * 3 + (dr + 1));
  return k > 4 ? k - 1 : k;
}

unsigned KingGraph::Neighbors(uint32_t v, std::array<uint32_t, 8> &out) {
  const uint32_t r = Row(v), c = Column(v);
  const bool up = r > 0, down = r + 1 < kSide, left = c > 0, right = c + 1 < kSide;
  unsigned k = 0;
  // The edges to lower vertices were added while those were processed (in
  // increasing order), the ones to higher vertices by slot order after them.
  if (up && left) out[k++] = v - kSide - 1;
  if (up) out[k++] = v - kSide;
  if (up && right) out[k++] = v - kSide + 1;
  if (left) out[k++] = v - 1;
  if (down && left) out[k++] = v + kSide - 1;
  if (down) out[k++] = v + kSide;
  if (right) out[k++] = v + 1;
  if (down && right) out[k++] = v + kSide + 1;
  return k;
}

unsigned KingGraph::NeighborsAscending(uint32_t v, std::array<uint32_t, 8> &out) {
  const unsigned k = Neighbors(v, out);
  // The list differs from increasing order only in v+1 coming after v+511
  // and v+512: move it in front of them.
  const auto first = out.begin(), last = out.begin() + k;
  const auto right = std::find(first, last, v + 1);
  if (right != last) std::rotate(std::find_if(first, right, [v](uint32_t w) { return w > v; }), right, right + 1);
  return k;
}

uint32_t KingLayout::PathStep(uint32_t v) {
  const uint32_t r = KingGraph::Row(v), c = KingGraph::Column(v);
  if (r + 1 >= KingGraph::kSide) return kNone;
  uint32_t next;
  if ((r + c) % 2 == 0)
    next = c == 0 ? 0 : c - 1;
  else
    next = c == KingGraph::kSide - 1 ? c : c + 1;
  return KingGraph::Vertex(r + 1, next);
}

uint32_t KingLayout::PathStart(uint32_t j) { return j % 2 == 0 ? 255 - j / 2 : 256 + j / 2; }

std::vector<uint32_t> KingLayout::SegmentLengths(uint32_t n) {
  const uint32_t d = (n + KingGraph::kSide - 1) / KingGraph::kSide;
  const uint32_t e = KingGraph::kSide / d, f = KingGraph::kSide % d, g = (d - f) / 2;
  std::vector<uint32_t> lengths(d);
  for (uint32_t k = 0; k < d; ++k) lengths[k] = (g < k && k <= g + f) ? e + 1 : e;
  return lengths;
}

KingLayout::KingLayout(uint32_t n)
    : path_up(KingGraph::kNodes, kNone), path_down(KingGraph::kNodes, kNone), linked_down(KingGraph::kNodes, 0) {
  const std::vector<uint32_t> segments = SegmentLengths(n);
  const uint32_t d = static_cast<uint32_t>(segments.size());
  const uint32_t rest = n % KingGraph::kSide;
  // Paths from `rest` on lose one chain: the middle segment (d-1)/2 is joined
  // with the next, so that the chains number n exactly.
  const uint32_t merged = (d - 1) / 2;
  for (uint32_t j = 0; j < KingGraph::kSide; ++j) {
    const bool merge = rest != 0 && j >= rest;
    uint32_t v = KingGraph::Vertex(0, PathStart(j));
    uint32_t segment = 0, left = segments[0];
    while (true) {
      const uint32_t w = PathStep(v);
      if (w == kNone) break;
      path_down[v] = w;
      path_up[w] = v;
      // The step stays inside the chain unless it crosses a segment boundary
      // (the merged boundary excepted).
      if (--left == 0) {
        linked_down[v] = merge && segment == merged;
        ++segment;
        left = segment < d ? segments[segment] : 0;
      } else {
        linked_down[v] = 1;
      }
      v = w;
    }
  }
}

}  // namespace tessel::minor_embedding

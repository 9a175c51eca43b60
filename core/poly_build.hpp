// Bulk building of a polynomial's term store.
//
// What arrives in bulk is a list of sources in a fixed order: sorted runs of
// terms that are only read (the polynomial's own terms, the penalties of a
// model, the other operand of a sum) and records collected by sinks
// ((key word, coefficient) pairs that own their keys, in the order they were
// given). BuildStore turns them into one sorted store by AddTerm's rule, as
// if every term were added one by one in source order, and touches every
// record a fixed number of times whatever their number:
//
//  1. the key space is cut into parts of some ten thousand records each, at
//     order words sampled from all sources (a part is a range of keys, so the
//     parts' outputs follow each other in the storage order);
//  2. the collected records are scattered once into their parts (stably, on
//     all threads), the runs are cut at the parts' bounds by binary search;
//  3. each part, small enough for the processor's cache, is gathered, sorted
//     by radix (stably: equal keys keep their source order) and reduced into
//     terms, the parts running on all threads;
//  4. the parts' outputs, written at the places their inputs could at most
//     fill, are moved together where keys met or cancelled.
//
// Records collected in several waves are held (Pending) and built once at
// the end; only when they hold many repeats of the same keys (a distinct
// count estimate tells) are they merged into the polynomial earlier, which
// keeps their memory near the result's.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "core/memory.hpp"
#include "core/parallel.hpp"
#include "core/poly_store.hpp"

namespace tessel::poly_detail {

// ---- products of keys ----------------------------------------------------------------

// The product of two keys of degree one or two, given by their words, when
// it has degree two or less: its word in `out`. False when it has more
// indices (the caller then multiplies the keys themselves).
template <class K>
[[gnu::always_inline]] inline bool ShortWordProduct(uint64_t x, uint64_t y, uint64_t &out) {
  Index xs[2] = {static_cast<Index>(x), static_cast<Index>(x >> 32)};
  Index ys[2] = {static_cast<Index>(y), static_cast<Index>(y >> 32)};
  if (xs[0] == xs[1] && ys[0] == ys[1]) {  // two single variables
    if (xs[0] == ys[0]) {
      out = K::kKeepEqualInProduct ? x : monomial_detail::kConstWord;
    } else {
      out = xs[0] < ys[0] ? (y & ~uint64_t(0xffffffff)) | xs[0] : (x & ~uint64_t(0xffffffff)) | ys[0];
    }
    return true;
  }
  const int nx = xs[0] == xs[1] ? 1 : 2, ny = ys[0] == ys[1] ? 1 : 2;
  Index r[4];
  int n = 0, i = 0, j = 0;
  while (i < nx && j < ny) {
    if (xs[i] < ys[j]) {
      r[n++] = xs[i++];
    } else if (ys[j] < xs[i]) {
      r[n++] = ys[j++];
    } else {
      if constexpr (K::kKeepEqualInProduct) r[n++] = xs[i];
      ++i;
      ++j;
    }
  }
  while (i < nx) r[n++] = xs[i++];
  while (j < ny) r[n++] = ys[j++];
  switch (n) {
    case 0: out = monomial_detail::kConstWord; return true;
    case 1: out = (uint64_t(r[0]) << 32) | r[0]; return true;
    case 2: out = (uint64_t(r[1]) << 32) | r[0]; return true;
    default: return false;
  }
}

// The word of the product of two keys, which the caller owns (see
// MonomialKey::TakeWord): worked out on the words when both keys are short.
template <class K>
inline uint64_t ProductWord(const K &x, const K &y) {
  const uint64_t wx = x.Word(), wy = y.Word();
  if (!K::WordIsLong(wx) && !K::WordIsLong(wy)) {
    if (wx == monomial_detail::kConstWord) return wy;
    if (wy == monomial_detail::kConstWord) return wx;
    uint64_t w;
    if (ShortWordProduct<K>(wx, wy, w)) return w;
  }
  return MonomialProduct(x, y).TakeWord();
}

// ---- sorting one part ------------------------------------------------------------------

// Stable sort by word of n records whose keys are all short (the word order
// is the storage order), on the calling thread: least significant digit
// first, on a compact form of the words. A word is a pair (high half b, low
// half a) in lexicographic order; within a part both halves span narrow
// ranges, so (b - least b) * 2^L + (a - least a), with L the bits of the
// low halves' span, keeps the order in few bits: a part's 17 bits of low
// indices and 6 of high ones take two passes of 12-bit digits. `b` has room
// for n records, `count` for kSortCounts counters. Returns a or b,
// whichever holds the result.
inline constexpr std::size_t kSortCounts = std::size_t(6) << 12;
template <class R>
R *SortShortRecs(R *a, R *b, std::size_t n, uint32_t *count) {
  if (n < 2) return a;
  if (n <= kInsertionSortRecords) {
    InsertionSortByWord(a, n);
    return a;
  }
  uint32_t lo_min = UINT32_MAX, lo_max = 0, hi_min = UINT32_MAX, hi_max = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const uint64_t w = a[i].word;
    const auto lo = static_cast<uint32_t>(w), hi = static_cast<uint32_t>(w >> 32);
    lo_min = std::min(lo_min, lo);
    lo_max = std::max(lo_max, lo);
    hi_min = std::min(hi_min, hi);
    hi_max = std::max(hi_max, hi);
  }
  auto bits_of = [](uint32_t span) { return span ? 32 - __builtin_clz(span) : 0; };
  const int lo_bits = bits_of(lo_max - lo_min), total = lo_bits + bits_of(hi_max - hi_min);
  if (total == 0) return a;
  const uint64_t base = (uint64_t(hi_min) << 32) | lo_min;
  auto compact = [lo_bits, base](uint64_t w) {
    const uint64_t d = w - base;  // the low half's difference does not borrow: lo >= lo_min
    return ((d >> 32) << lo_bits) | static_cast<uint32_t>(d);
  };
  const int widest = n < 8192 ? 8 : 12;
  const int passes = (total + widest - 1) / widest;
  const int width = (total + passes - 1) / passes;
  const uint64_t mask = (uint64_t(1) << width) - 1;
  const std::size_t buckets = std::size_t(1) << width;
  // All digits' counts in one pass.
  std::fill(count, count + passes * buckets, 0u);
  for (std::size_t i = 0; i < n; ++i) {
    const uint64_t k = compact(a[i].word);
    for (int d = 0; d < passes; ++d) ++count[d * buckets + ((k >> (d * width)) & mask)];
  }
  R *src = a, *dst = b;
  for (int d = 0; d < passes; ++d) {
    uint32_t *c = count + d * buckets;
    uint32_t run = 0;
    for (std::size_t v = 0; v < buckets; ++v) run += std::exchange(c[v], run);
    const int shift = d * width;
    for (std::size_t i = 0; i < n; ++i) dst[c[(compact(src[i].word) >> shift) & mask]++] = src[i];
    std::swap(src, dst);
  }
  return src;
}

// Room for the sorting of one part, grown as parts need it (before the part
// is touched, so that running out of memory leaves it as it was).
template <class R>
struct PartSpace {
  Block<R> scratch;
  Block<OrderRec> keys, order;
  Block<uint32_t> count{kSortCounts};
  void Reserve(std::size_t n, bool has_long) {
    auto grow = [n](auto &block) {
      if (block.size() < n) {
        using T = std::remove_pointer_t<decltype(block.get())>;
        block = Block<T>(std::max(n, block.size() + block.size() / 2));
      }
    };
    grow(scratch);
    if (has_long) {
      grow(keys);
      grow(order);
    }
  }
  // Gives back room beyond what parts of the usual size need.
  void Trim(std::size_t keep) {
    if (scratch.size() > keep) scratch.reset();
    for (Block<OrderRec> *b : {&keys, &order})
      if (b->size() > keep) b->reset();
  }
};

// The calling thread's room for sorting parts, kept from one build to the
// next (the worker threads live on), so that its pages are warm. Throws
// std::bad_alloc when it cannot be made.
template <class R>
PartSpace<R> &LocalPartSpace() {
  return ThreadRoom<PartSpace<R>>();
}

// Stable sort of a part's n records into the storage order of K, on the
// calling thread; `space` has room for n records. With out-of-line keys the
// records are ordered by their order words first; equal keys then lie
// together, and every one after the first of its run is freed and marked
// kSameKey. Returns where the sorted records are (a or space.scratch).
template <class K, class R>
R *SortPart(R *a, std::size_t n, bool has_long, PartSpace<R> &space) {
  R *scratch = space.scratch.get();
  if (!has_long) return SortShortRecs(a, scratch, n, space.count.get());
  OrderRec *keys = space.keys.get();
  for (std::size_t i = 0; i < n; ++i) keys[i] = {K::OrderWordOf(a[i].word), i};
  OrderRec *order = SortShortRecs(keys, space.order.get(), n, space.count.get());
  for (std::size_t i = 0; i < n;) i = PlaceHashRun<K>(a, order, i, n, scratch);
  return scratch;
}

// Writes the terms of n sorted records (equal keys together in the order
// given, repeats of long keys marked kSameKey) to `out` by AddTerm's rule and
// (or `zero`'s, see ZeroTest) and returns their number. The records own their words: a kept key's word moves
// into its term, the others are freed. `out` may be `r` itself; `any_long`
// is set when a kept key is long. An integer term whose exact sum does not
// fit C is left out and noted in `report`.
template <class K, class C, ZeroTest Z = ZeroTest::kEachSum>
std::size_t ReduceRecsBy(const Rec<C> *r, std::size_t n, Rec<C> *out, bool &any_long, OverflowReport *report) {
  std::size_t k = 0;
  bool long_key = false;
  for (std::size_t i = 0; i < n;) {
    const uint64_t w = r[i].word;
    if (i + 1 == n || (r[i + 1].word != w && r[i + 1].word != kSameKey)) {
      // A key that comes once, the common case.
      const WideCoef<C> c = r[i].coef;
      if (Accumulator<C, Z>::Drops(c)) {
        K::FreeWord(w);
      } else if (KeepSum<K, C>(c, w, out + k, report)) {
        ++k;
        long_key = long_key || K::WordIsLong(w);
      }
      ++i;
      continue;
    }
    Accumulator<C, Z> acc;
    acc.Add(r[i].coef);
    std::size_t j = i + 1;
    for (; j < n && (r[j].word == w || r[j].word == kSameKey); ++j) acc.Add(r[j].coef);
    if (!acc.Kept()) {
      K::FreeWord(w);
    } else if (KeepSum<K, C>(acc.value, w, out + k, report)) {
      ++k;
      long_key = long_key || K::WordIsLong(w);
    }
    i = j;
  }
  any_long = any_long || long_key;
  return k;
}

// ReduceRecsBy under the rule `zero`.
template <class K, class C>
std::size_t ReduceRecs(const Rec<C> *r, std::size_t n, Rec<C> *out, bool &any_long, OverflowReport *report,
                       ZeroTest zero = ZeroTest::kEachSum) {
  switch (zero) {
    case ZeroTest::kTotal: return ReduceRecsBy<K, C, ZeroTest::kTotal>(r, n, out, any_long, report);
    case ZeroTest::kPartial: return ReduceRecsBy<K, C, ZeroTest::kPartial>(r, n, out, any_long, report);
    default: return ReduceRecsBy<K, C>(r, n, out, any_long, report);
  }
}

// ---- parts of the key space ----------------------------------------------------------------

// A cut of the order words into parts: part(w) is the number of splitters
// at or below w, so each part is a range of keys and equal keys share one.
// A table over equal slices of the splitters' range narrows the search to a
// few splitters.
class KeySplit {
 public:
  KeySplit() = default;
  // From sorted samples of the order words: parts - 1 splitters at their
  // quantiles.
  KeySplit(const std::vector<uint64_t> &sorted_samples, std::size_t parts) {
    if (parts < 2 || sorted_samples.empty()) return;
    split_.resize(parts - 1);
    for (std::size_t p = 1; p < parts; ++p) split_[p - 1] = sorted_samples[p * sorted_samples.size() / parts];
    lo_ = split_.front();
    const uint64_t span = split_.back() - lo_;
    const std::size_t want = std::min<std::size_t>(std::size_t(1) << 16, 4 * parts);
    while (shift_ < 63 && (span >> shift_) >= want) ++shift_;
    const std::size_t cells = static_cast<std::size_t>(span >> shift_) + 1;
    cell_.resize(cells + 1);
    std::size_t k = 0;
    for (std::size_t c = 0; c < cells; ++c) {
      const uint64_t start = lo_ + (static_cast<uint64_t>(c) << shift_);
      while (k < split_.size() && split_[k] < start) ++k;
      cell_[c] = static_cast<uint32_t>(k);
    }
    cell_[cells] = static_cast<uint32_t>(split_.size());
    // A slice whose words all lie in one part (no splitter in it, or all of
    // them at its first word) gives the part at once.
    whole_.resize(cells);
    for (std::size_t c = 0; c < cells; ++c) {
      const uint64_t start = lo_ + (static_cast<uint64_t>(c) << shift_);
      if (cell_[c] == cell_[c + 1])
        whole_[c] = cell_[c] | kWhole;
      else if (split_[cell_[c + 1] - 1] == start)
        whole_[c] = cell_[c + 1] | kWhole;
      else
        whole_[c] = 0;
    }
  }
  std::size_t parts() const { return split_.size() + 1; }
  // The least order word of part p (p >= 1).
  uint64_t Lower(std::size_t p) const { return split_[p - 1]; }
  std::size_t PartOf(uint64_t w) const {
    if (split_.empty() || w < lo_) return 0;
    const uint64_t c = (w - lo_) >> shift_;
    if (c + 1 >= cell_.size()) return split_.size();
    if (const uint32_t whole = whole_[c]) return whole & ~kWhole;
    const uint64_t *first = split_.data() + cell_[c], *last = split_.data() + cell_[c + 1];
    if (last - first <= 4) {
      while (first != last && *first <= w) ++first;
    } else {
      first = std::upper_bound(first, last, w);
    }
    return static_cast<std::size_t>(first - split_.data());
  }

 private:
  static constexpr uint32_t kWhole = uint32_t(1) << 31;
  std::vector<uint64_t> split_;
  std::vector<uint32_t> cell_, whole_;
  uint64_t lo_ = 0;
  int shift_ = 0;
};

// ---- an estimate of the number of distinct keys ---------------------------------------------

// HyperLogLog over order words: 4096 registers, about 2 % error.
class DistinctSketch {
 public:
  static constexpr int kBits = 12;
  void Add(uint64_t order_word) {
    uint64_t h = order_word * UINT64_C(0x9e3779b97f4a7c15);
    h ^= h >> 29;
    h *= UINT64_C(0xbf58476d1ce4e5b9);
    h ^= h >> 32;
    const std::size_t slot = static_cast<std::size_t>(h >> (64 - kBits));
    const uint64_t rest = (h << kBits) | (uint64_t(1) << (kBits - 1));
    const uint8_t rank = static_cast<uint8_t>(__builtin_clzll(rest) + 1);
    if (rank > reg_[slot]) reg_[slot] = rank;
  }
  void Merge(const DistinctSketch &o) {
    for (std::size_t i = 0; i < reg_.size(); ++i) reg_[i] = std::max(reg_[i], o.reg_[i]);
  }
  double Estimate() const {
    const double m = static_cast<double>(reg_.size());
    double sum = 0;
    std::size_t zeros = 0;
    for (uint8_t r : reg_) {
      sum += std::ldexp(1.0, -static_cast<int>(r));
      zeros += r == 0;
    }
    const double e = 0.7213 / (1 + 1.079 / m) * m * m / sum;
    if (e <= 2.5 * m && zeros > 0) return m * std::log(m / static_cast<double>(zeros));
    return e;
  }
  void Clear() { reg_.fill(0); }

 private:
  std::array<uint8_t, std::size_t(1) << kBits> reg_{};
};

// ---- records held before they are built ----------------------------------------------------

// Records collected and not yet built into a store: segments in order, in
// blocks held here; the records own their key words until they are built
// or this is destroyed. W is the records' coefficient type (WideCoef of the
// polynomial's), so 32- and 64-bit integer polynomials hold the same records.
template <class K, class W>
class Pending {
 public:
  using R = WideRec<W>;
  Pending() = default;
  Pending(const Pending &) = delete;
  Pending &operator=(const Pending &) = delete;
  ~Pending() { Clear(); }

  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  bool has_long() const { return has_long_; }
  // How the builds of these records zero-test their sums; it stays as set
  // while records come and go.
  ZeroTest zero_test() const { return zero_test_; }
  void SetZeroTest(ZeroTest z) { zero_test_ = z; }
  const std::vector<Segment<R>> &segments() const { return segs_; }

  // Keeps a block whose records are handed over by Append.
  void Hold(Block<R> &&block) { blocks_.push_back(std::move(block)); }
  // The n records at `data` (in a held block) come after those held.
  void Append(const R *data, std::size_t n, bool has_long) {
    if (n == 0) return;
    segs_.push_back({data, n});
    n_ += n;
    has_long_ = has_long_ || has_long;
  }
  // Room for `segments` more segments and `blocks` more blocks, so that
  // Append and Hold do not throw.
  void Reserve(std::size_t segments, std::size_t blocks) {
    segs_.reserve(segs_.size() + segments);
    blocks_.reserve(blocks_.size() + blocks);
  }

  // The estimated number of distinct keys among the records (those added
  // since the last call are sketched now, on several threads when many).
  double Distinct() {
    std::size_t first = sketched_;
    std::size_t n = 0;
    for (std::size_t s = first; s < segs_.size(); ++s) n += segs_[s].n;
    sketched_ = segs_.size();
    if (n == 0) return sketch_.Estimate();
    const std::size_t threads = ThreadsFor(n, std::size_t(1) << 18);
    std::vector<DistinctSketch> parts(threads);
    // Segment boundaries of the records not sketched yet.
    std::vector<std::size_t> prefix(segs_.size() - first + 1, 0);
    for (std::size_t s = first; s < segs_.size(); ++s) prefix[s - first + 1] = prefix[s - first] + segs_[s].n;
    RunThreads(threads, [&](std::size_t t) {
      const auto [lo, hi] = PartRange(n, threads, t);
      std::size_t s = static_cast<std::size_t>(std::upper_bound(prefix.begin(), prefix.end(), lo) - prefix.begin()) - 1;
      for (std::size_t i = lo; i < hi;) {
        const Segment<R> &seg = segs_[first + s];
        const std::size_t off = i - prefix[s], take = std::min(hi - i, seg.n - off);
        for (std::size_t k = 0; k < take; ++k) parts[t].Add(K::OrderWordOf(seg.data[off + k].word));
        i += take;
        ++s;
      }
    });
    for (const DistinctSketch &d : parts) sketch_.Merge(d);
    return sketch_.Estimate();
  }

  // The block that holds all the records, when they are one run at its
  // start (what one sink collected); the records are handed over with it.
  // Empty otherwise, and nothing changes.
  Block<R> TakeSoleBlock() {
    if (segs_.size() != 1 || blocks_.size() != 1 || segs_[0].data != blocks_[0].get()) return Block<R>();
    Block<R> block = std::move(blocks_[0]);
    Release();
    return block;
  }

  // Forgets the records without freeing their words (they have moved on)
  // and gives back the blocks.
  void Release() {
    segs_.clear();
    blocks_.clear();
    n_ = 0;
    has_long_ = false;
    sketched_ = 0;
    sketch_.Clear();
  }
  // Frees the records' words and the blocks; for an interrupt (handled, or
  // unwinding through the destructor of a stopped build's records), after it
  // is reported (ReleaseLater).
  void Clear() {
    if (has_long_ && utility::HandlingInterrupt()) {
      ReleaseLater([segs = std::move(segs_), blocks = std::move(blocks_), n = n_]() { FreeWords(segs, n); });
    } else if (has_long_) {
      FreeWords(segs_, n_);
    }
    Release();
  }

 private:
  // The words of the n records of `segs`, on all threads, each its share of
  // the records across the segments (a stopped build leaves millions of keys
  // in many segments).
  static void FreeWords(const std::vector<Segment<R>> &segs, std::size_t n) noexcept {
    CleanUpInParallel(n, std::size_t(1) << 15, [&segs](std::size_t first, std::size_t last) {
      std::size_t at = 0;
      for (const Segment<R> &seg : segs) {
        const std::size_t lo = std::max(first, at), hi = std::min(last, at + seg.n);
        for (std::size_t i = lo; i < hi; ++i) K::FreeWord(seg.data[i - at].word);
        at += seg.n;
        if (at >= last) break;
      }
    });
  }

  std::vector<Segment<R>> segs_;
  std::vector<Block<R>> blocks_;
  std::size_t n_ = 0;
  bool has_long_ = false;
  std::size_t sketched_ = 0;
  DistinctSketch sketch_;
  ZeroTest zero_test_ = ZeroTest::kEachSum;
};

// Whether records held beside a polynomial of `size` terms are worth merging
// into it before all have arrived: when they are many and repeat keys so
// much that merging would at least halve them. Merging only when that pays
// keeps the number of times a record is merged small, and the memory of the
// held records below about twice the result's.
template <class K, class W>
bool WorthMergingEarly(Pending<K, W> &pending, std::size_t size, std::size_t at_least) {
  if (pending.size() < std::max(at_least, size)) return false;
  const double distinct = pending.Distinct();
  return static_cast<double>(pending.size()) >= 2.0 * std::max(static_cast<double>(size), distinct);
}

// ---- moving parts together -----------------------------------------------------------------

// Moves part p's count[p] records from[p] to to[p] (to[p] <= from[p], both
// ascending with p, the parts' targets next to each other) within `base`, on
// up to `threads` threads. Each thread moves a run of parts in order; what
// its parts read beyond the place the next thread starts writing is copied
// aside first. Either throws (no room for the copies aside) before any
// record has moved, or moves every part: the moves run to their end however
// often Ctrl-C is pressed meanwhile, so the caller always knows where each
// part's records are (and whose words a clean-up must free).
template <class R>
void CompactParts(R *base, const std::vector<std::size_t> &from, const std::vector<std::size_t> &count,
                  const std::vector<std::size_t> &to, std::size_t threads) {
  const std::size_t parts = count.size();
  if (parts == 0) return;
  const std::size_t total = to[parts - 1] + count[parts - 1];
  auto move = [&](std::size_t p, std::size_t limit, const R *aside, std::size_t aside_at) {
    const std::size_t src = from[p], n = count[p];
    if (n == 0 || src == to[p]) return;
    const std::size_t direct = src >= limit ? 0 : std::min(n, limit - src);
    if (direct) std::memmove(static_cast<void *>(base + to[p]), base + src, direct * sizeof(R));
    if (direct < n)
      std::memcpy(static_cast<void *>(base + to[p] + direct), aside + (src + direct - aside_at), (n - direct) * sizeof(R));
  };
  if (threads <= 1) {
    for (std::size_t p = 0; p < parts; ++p) move(p, SIZE_MAX, nullptr, 0);
    return;
  }
  // Runs of parts of about equal output.
  std::vector<std::size_t> first(threads + 1, parts);
  first[0] = 0;
  for (std::size_t t = 1, p = 0; t < threads; ++t) {
    const std::size_t goal = total * t / threads;
    while (p < parts && to[p] < goal) ++p;
    first[t] = p;
  }
  std::vector<Block<R>> aside(threads);
  std::vector<std::size_t> aside_at(threads, 0);
  for (std::size_t t = 0; t < threads; ++t) {
    const std::size_t a = first[t], b = first[t + 1];
    if (a >= b) continue;
    const std::size_t limit = b < parts ? to[b] : SIZE_MAX;
    const std::size_t end = from[b - 1] + count[b - 1];
    if (limit != SIZE_MAX && end > limit) {
      aside_at[t] = std::max(limit, from[a]);
      aside[t] = Block<R>(end - aside_at[t]);
    }
  }
  for (std::size_t t = 0; t < threads; ++t)
    if (aside[t].size())
      std::memcpy(static_cast<void *>(aside[t].get()), base + aside_at[t], aside[t].size() * sizeof(R));
  // A run left out (its split stopped before it began) would leave its parts
  // half overwritten by the run after it.
  CleanUpInParallel(threads, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t t = lo; t < hi; ++t) {
      const std::size_t a = first[t], b = first[t + 1];
      const std::size_t limit = b < parts ? to[b] : SIZE_MAX;
      for (std::size_t p = a; p < b; ++p) move(p, limit, aside[t].get(), aside_at[t]);
    }
  });
}

// Writes records into their parts of a block: part p's next place is
// cursor[p], its end end[p]. Each part's records wait in a small staging
// buffer (all of them fit in a core's cache) and go out a whole buffer at a
// time, so the block is written in runs rather than record by record. The
// records written (and staged) own their words: see Drop.
template <class C>
class PartStager {
 public:
  PartStager(std::size_t parts, Rec<C> *block, std::size_t *cursor, const std::size_t *end)
      : block_(block),
        cursor_(cursor),
        end_(end),
        per_(std::clamp<std::size_t>((std::size_t(1) << 14) / std::max<std::size_t>(parts, 1), 1, 16)),
        staged_(parts * per_),
        fill_(parts, 0) {}
  PartStager(const PartStager &) = delete;
  // False when part p is full (its records would pass end[p]).
  bool Put(std::size_t p, const Rec<C> &r) {
    uint8_t &n = fill_[p];
    if (cursor_[p] + n == end_[p]) return false;
    staged_[p * per_ + n] = r;
    if (++n == per_) {
      std::memcpy(static_cast<void *>(block_ + cursor_[p]), &staged_[p * per_], per_ * sizeof(Rec<C>));
      cursor_[p] += per_;
      n = 0;
    }
    return true;
  }
  // Writes out what is staged.
  void Flush() {
    for (std::size_t p = 0; p < fill_.size(); ++p) {
      if (fill_[p] == 0) continue;
      std::memcpy(static_cast<void *>(block_ + cursor_[p]), &staged_[p * per_], fill_[p] * sizeof(Rec<C>));
      cursor_[p] += fill_[p];
      fill_[p] = 0;
    }
  }

 private:
  Rec<C> *block_;
  std::size_t *cursor_;
  const std::size_t *end_;
  std::size_t per_;  // records staged per part: 256 KB in all at most
  std::vector<Rec<C>> staged_;
  std::vector<uint8_t> fill_;
};

// ---- building ------------------------------------------------------------------------------

// Records per part: a part and its scratch fit in a core's cache.
inline constexpr std::size_t kPartRecords = std::size_t(1) << 14;
inline constexpr std::size_t kMaxParts = std::size_t(1) << 14;
// Builds on one thread of up to this many records sort them where they are,
// in room each thread keeps (4 MB of it at most).
inline constexpr std::size_t kKeptSortRecords = std::size_t(1) << 18;

// Records scattered into the parts of a cut of the key space: part p's are
// block[at[p] .. at[p + 1] - 1], in the order given; they own their words.
template <class C>
struct Scattered {
  Block<Rec<C>> block;
  std::vector<std::size_t> at{0, 0};
  bool has_long = false;
};

template <class K, class C, class KeyOf, class CoefOf>
Store<K, C> *BuildParts(const std::vector<std::size_t> &sizes, KeyOf &&key_of, CoefOf &&coef_of,
                        const KeySplit &split, Scattered<C> &scattered, ZeroTest zero);

// Builds a sorted store from sorted runs of terms that are only read (run r
// has sizes[r] terms, term i being (key_of(r, i), coef_of(r, i))), taken in
// run order, then the records of `pending` in their order, by AddTerm's
// rule (or the pending records' ZeroTest): under that rule, the result is
// what adding all of them one by one gives. The pending
// records are consumed (their words move into the result or are freed),
// also when this throws. Returns null when no term is left.
template <class K, class C, class KeyOf, class CoefOf>
Store<K, C> *BuildStore(const std::vector<std::size_t> &sizes, KeyOf &&key_of, CoefOf &&coef_of,
                        Pending<K, WideCoef<C>> &pending) {
  using R = Rec<C>;
  using Entry = typename Store<K, C>::Entry;
  const std::size_t runs = sizes.size();
  std::size_t from_runs = 0;
  for (std::size_t n : sizes) from_runs += n;
  const std::size_t held = pending.size(), total = from_runs + held;
  const ZeroTest zero = pending.zero_test();
  if (total == 0) {
    pending.Clear();
    return nullptr;
  }
  const auto &segs = pending.segments();
  const bool held_long = pending.has_long();
  // The collected records are scattered into a block of their own, and the
  // terms go into that block when nothing else comes in, else into a block
  // with room for every input.
  const bool in_place = from_runs == 0;
  const std::size_t threads = ThreadsFor(total, std::size_t(1) << 16);
  const std::size_t parts = std::clamp<std::size_t>(total / kPartRecords, 1, kMaxParts);

  // On one thread, the records of one sink are sorted and reduced where
  // they are, with the thread's own room to sort in: no block is taken.
  if (in_place && threads == 1 && held <= kKeptSortRecords) {
    const bool has_long = pending.has_long();
    PartSpace<R> &space = LocalPartSpace<R>();
    try {
      space.Reserve(held, has_long);
    } catch (...) {
      pending.Clear();
      throw;
    }
    Block<R> block = pending.TakeSoleBlock();
    if (block.get()) {
      // From here on nothing throws but an overflow, once every record is
      // consumed, and the store's making, which frees the terms when it
      // fails.
      R *sorted = SortPart<K>(block.get(), held, has_long, space);
      bool kept_long = false;
      OverflowReport report;
      const std::size_t terms = ReduceRecs<K, C>(sorted, held, block.get(), kept_long, &report, zero);
      if (report.hit()) {
        if (kept_long)
          for (std::size_t i = 0; i < terms; ++i) K::FreeWord(block.get()[i].word);
        report.Raise();
      }
      if (terms == 0) return nullptr;
      const std::size_t capacity = block.size();
      Store<K, C> *s = Store<K, C>::Adopt(reinterpret_cast<Entry *>(block.release()), terms, capacity, true, kept_long);
      try {
        s->Shrink();
      } catch (...) {
        // Spare room kept.
      }
      return s;
    }
  }

  // 1. The cut, at order words sampled evenly from every source.
  Scattered<C> scattered;
  KeySplit split;
  try {
    const std::size_t bytes = utility::SaturatingMul(utility::SaturatingAdd(held, in_place ? 0 : total), sizeof(R));
    utility::RequireMemoryFor(bytes, [&] { return "a polynomial of up to " + std::to_string(total) + " terms"; });
    if (parts > 1) {
      std::vector<uint64_t> samples;
      const std::size_t want = std::min<std::size_t>(total, 16 * parts);
      samples.reserve(want + runs + segs.size());
      for (std::size_t r = 0; r < runs; ++r) {
        const std::size_t take = sizes[r] * want / total;
        for (std::size_t j = 0; j < take; ++j) samples.push_back(key_of(r, j * sizes[r] / take).OrderWord());
      }
      for (const Segment<R> &seg : segs) {
        const std::size_t take = seg.n * want / total;
        for (std::size_t j = 0; j < take; ++j) samples.push_back(K::OrderWordOf(seg.data[j * seg.n / take].word));
      }
      std::sort(samples.begin(), samples.end());
      split = KeySplit(samples, parts);
    }
    const std::size_t np = split.parts();
    scattered.at.assign(np + 1, 0);
    scattered.has_long = held_long;

    // 2. The records scattered into their parts, in order within each part
    // (each thread counts its share, then writes it after the shares of the
    // threads before it).
    if (held) {
      scattered.block = Block<R>(held);
      std::vector<std::size_t> prefix(segs.size() + 1, 0);
      for (std::size_t s = 0; s < segs.size(); ++s) prefix[s + 1] = prefix[s] + segs[s].n;
      const std::size_t scatter_threads = ThreadsFor(held, std::size_t(1) << 17);
      std::vector<std::size_t> count(scatter_threads * np, 0);
      // Every thread looks for interrupts as it goes: with few threads a
      // share is long.
      auto visit = [&](std::size_t lo, std::size_t hi, auto &&f) {
        utility::InterruptPoll poll;
        std::size_t s = static_cast<std::size_t>(std::upper_bound(prefix.begin(), prefix.end(), lo) - prefix.begin()) - 1;
        for (std::size_t i = lo; i < hi; ++s) {
          const std::size_t off = i - prefix[s], take = std::min(hi - i, segs[s].n - off);
          const R *p = segs[s].data + off;
          for (std::size_t k = 0; k < take; ++k) {
            poll.Step();
            f(p[k]);
          }
          i += take;
        }
      };
      auto part_of = [&](const R &r) { return split.PartOf(held_long ? K::OrderWordOf(r.word) : r.word); };
      std::vector<std::size_t> &at = scattered.at;
      if (np == 1) {
        RunThreads(scatter_threads, [&](std::size_t t) {
          const auto [lo, hi] = PartRange(held, scatter_threads, t);
          R *to = scattered.block.get() + lo;
          visit(lo, hi, [&to](const R &r) { *to++ = r; });
        });
        at[1] = held;
      } else {
        RunThreads(scatter_threads, [&](std::size_t t) {
          const auto [lo, hi] = PartRange(held, scatter_threads, t);
          std::size_t *mine = count.data() + t * np;
          visit(lo, hi, [&](const R &r) { ++mine[part_of(r)]; });
        });
        std::vector<std::size_t> ends(scatter_threads * np);
        std::size_t run = 0;
        for (std::size_t p = 0; p < np; ++p) {
          at[p] = run;
          for (std::size_t t = 0; t < scatter_threads; ++t) {
            run += std::exchange(count[t * np + p], run);
            ends[t * np + p] = run;
          }
        }
        at[np] = run;
        RunThreads(scatter_threads, [&](std::size_t t) {
          const auto [lo, hi] = PartRange(held, scatter_threads, t);
          PartStager<C> stager(np, scattered.block.get(), count.data() + t * np, ends.data() + t * np);
          visit(lo, hi, [&](const R &r) { stager.Put(part_of(r), r); });
          stager.Flush();
        });
      }
    }
  } catch (...) {
    pending.Clear();
    throw;
  }
  pending.Release();  // the words now belong to `scattered`
  return BuildParts<K, C>(sizes, key_of, coef_of, split, scattered, zero);
}

// The words a stopped build of np parts (see BuildParts) owns: of part p,
// its records held[at[p] .. at[p + 1]) until it is built (built[p] ==
// SIZE_MAX), then its built[p] terms from out + place[p].
template <class K, class R>
void FreeParts(std::size_t np, bool held_long, const std::vector<std::size_t> &at, const R *held,
               const std::vector<std::size_t> &place, const std::vector<std::size_t> &built,
               const std::vector<char> &part_long, const R *out) noexcept {
  CleanUpInParallel(np, 4, [&](std::size_t first, std::size_t last) {
    for (std::size_t p = first; p < last; ++p) {
      if (built[p] == SIZE_MAX) {
        if (held_long)
          for (std::size_t i = at[p]; i < at[p + 1]; ++i) K::FreeWord(held[i].word);
      } else if (part_long[p]) {
        const R *terms = out + place[p];
        for (std::size_t i = 0; i < built[p]; ++i) K::FreeWord(terms[i].word);
      }
    }
  });
}

// The parts of a build (see BuildStore), from sorted runs and the records
// scattered into the parts of `split`, which the build consumes (their words
// move into the result or are freed), also when it throws.
template <class K, class C, class KeyOf, class CoefOf>
Store<K, C> *BuildParts(const std::vector<std::size_t> &sizes, KeyOf &&key_of, CoefOf &&coef_of,
                        const KeySplit &split, Scattered<C> &scattered, ZeroTest zero) {
  using R = Rec<C>;
  using Entry = typename Store<K, C>::Entry;
  const std::size_t runs = sizes.size(), np = split.parts();
  std::size_t from_runs = 0;
  for (std::size_t n : sizes) from_runs += n;
  const std::vector<std::size_t> &at = scattered.at;
  const std::size_t held = at[np], total = from_runs + held;
  const bool held_long = scattered.has_long, in_place = from_runs == 0;
  const std::size_t threads = ThreadsFor(total, std::size_t(1) << 16);
  Block<R> result;
  R *out = nullptr;
  std::vector<std::size_t> place, built;  // where part p's terms go (room for all its inputs), how many it kept
  std::vector<char> part_long;            // whether a built part's terms hold a long key
  try {
    place.assign(np + 1, 0);
    built.assign(np, SIZE_MAX);
    part_long.assign(np, 0);
  } catch (...) {
    if (held_long) FreeRecordWords<K>(scattered.block.get(), held);
    throw;
  }
  if (total == 0) return nullptr;
  // Until each part is built its records own their words, then its terms.
  // Freed on all threads: a build stopped half-way frees millions of keys;
  // after the interrupt is reported when one stopped it.
  auto drop = [&] {
    if (!utility::HandlingInterrupt()) {
      FreeParts<K>(np, held_long, at, scattered.block.get(), place, built, part_long, out);
      return;
    }
    ReleaseLater([np, held_long, out, at = std::move(scattered.at), held = std::move(scattered.block),
                  result = std::move(result), place = std::move(place), built = std::move(built),
                  part_long = std::move(part_long)]() {
      FreeParts<K>(np, held_long, at, held.get(), place, built, part_long, out);
    });
  };
  try {
    // The runs' cuts: run r's terms of part p are cut[p * (runs + 1) + r] ..
    // cut[(p + 1) * (runs + 1) + r] - 1, found by galloping from the cut
    // before. They are stored part by part, so that a part reads all of its
    // cuts from two places; each thread cuts a block of neighbouring runs,
    // so that threads seldom write the same cache line.
    const std::size_t stride = runs + 1;
    std::vector<std::size_t> cut(runs ? (np + 1) * stride : 0, 0);
    if (runs) {
      const std::size_t cut_threads = std::min(runs, ThreadsFor(from_runs, std::size_t(1) << 16));
      RunThreads(cut_threads, [&](std::size_t t) {
        const auto [first, last] = PartRange(runs, cut_threads, t);
        for (std::size_t r = first; r < last; ++r) {
          auto at_part = [&](std::size_t p) -> std::size_t & { return cut[p * stride + r]; };
          const std::size_t n = sizes[r];
          at_part(np) = n;
          for (std::size_t p = 1; p < np; ++p) {
            const uint64_t bound = split.Lower(p);
            std::size_t lo = at_part(p - 1), hi = lo, step = 1;
            while (hi < n && key_of(r, hi).OrderWord() < bound) {
              lo = hi + 1;
              hi = std::min(n, hi + step);
              step *= 2;
            }
            while (lo < hi) {
              const std::size_t mid = (lo + hi) / 2;
              if (key_of(r, mid).OrderWord() < bound)
                lo = mid + 1;
              else
                hi = mid;
            }
            at_part(p) = lo;
          }
        }
      });
    }
    auto from_run = [&](std::size_t r, std::size_t p) {
      return std::make_pair(cut[p * stride + r], cut[(p + 1) * stride + r]);
    };
    for (std::size_t p = 0; p < np; ++p) {
      std::size_t n = at[p + 1] - at[p];
      for (std::size_t r = 0; r < runs; ++r) n += from_run(r, p).second - from_run(r, p).first;
      place[p + 1] = place[p] + n;
    }
    if (in_place) {
      out = scattered.block.get();
    } else {
      result = Block<R>(total);
      out = result.get();
    }

    // 3. The parts, on all threads: each gathered, sorted and reduced in
    // cache. The calling thread looks for interrupts between its parts.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr error;
    std::mutex error_mutex;
    OverflowReport report;
    RunThreads(std::min(threads, np), [&](std::size_t) {
      PartSpace<R> &space = LocalPartSpace<R>();
      try {
        for (std::size_t p; !stop.load(std::memory_order_relaxed) && (p = next.fetch_add(1)) < np;) {
          utility::CheckInterrupt();
          R *mine = scattered.block.get() + at[p];
          const std::size_t m = at[p + 1] - at[p];
          std::size_t n = m;
          for (std::size_t r = 0; r < runs; ++r) n += from_run(r, p).second - from_run(r, p).first;
          bool any_long = held_long;
          space.Reserve(n, any_long);
          R *const terms = out + place[p];
          R *input = mine;
          if (n > m) {
            // Run terms as records that own their keys (long ones copied),
            // then the part's collected records (which stay `scattered`'s
            // until the part is built), gathered where the part's terms go:
            // that room holds all of its inputs, and no other block is
            // touched. Whether a run key is long is seen while gathering;
            // the room for sorting long keys is taken then.
            input = terms;
            std::size_t k = 0;
            try {
              for (std::size_t r = 0; r < runs; ++r) {
                const auto [lo, hi] = from_run(r, p);
                for (std::size_t i = lo; i < hi; ++i, ++k) {
                  const K &key = key_of(r, i);
                  const bool is_long = key.IsLong();
                  any_long = any_long || is_long;
                  input[k] = R{is_long ? K(key).TakeWord() : key.Word(), coef_of(r, i)};
                }
              }
              if (any_long) space.Reserve(n, true);
            } catch (...) {
              for (std::size_t i = 0; i < k; ++i) K::FreeWord(input[i].word);
              throw;
            }
            if (m) std::memcpy(static_cast<void *>(input + k), mine, m * sizeof(R));
          }
          // From here on nothing throws.
          R *sorted = SortPart<K>(input, n, any_long, space);
          bool kept_long = false;
          built[p] = ReduceRecs<K, C>(sorted, n, terms, kept_long, &report, zero);
          part_long[p] = kept_long;
        }
      } catch (...) {
        stop.store(true);
        std::lock_guard<std::mutex> lock(error_mutex);
        if (!error) error = std::current_exception();
      }
      space.Trim(kKeptSortRecords);
    });
    if (error) std::rethrow_exception(error);
    if (report.hit()) report.Raise();  // every part built: `drop` frees them

    // 4. The parts' terms moved together.
    std::vector<std::size_t> from(np), count(np), to(np);
    std::size_t terms = 0;
    for (std::size_t p = 0; p < np; ++p) {
      from[p] = place[p];
      count[p] = built[p];
      to[p] = terms;
      terms += built[p];
    }
    if (terms != place[np]) {
      CompactParts(out, from, count, to, ThreadsFor(terms, std::size_t(1) << 18));
      // The terms are at their new places now: `drop` frees them there.
      std::copy(to.begin(), to.end(), place.begin());
    }
    // A last look: moving the parts of a large build together takes a tenth
    // of a second and more, and an interrupt that came meanwhile ends the
    // build too, instead of being left to the interpreter once the work is
    // done.
    utility::CheckInterrupt();
    if (terms == 0) return nullptr;
    const bool has_long = std::find(part_long.begin(), part_long.end(), 1) != part_long.end();
    Block<R> &block = in_place ? scattered.block : result;
    const std::size_t capacity = block.size();
    built.assign(np, 0);  // the terms now belong to the store (Adopt frees them if it fails)
    Store<K, C> *s = Store<K, C>::Adopt(reinterpret_cast<Entry *>(block.release()), terms, capacity, true, has_long);
    try {
      s->Shrink();
    } catch (...) {
      // Spare room kept.
    }
    return s;
  } catch (...) {
    drop();
    throw;
  }
}

// ---- building from chunks run again ------------------------------------------------------

// What the chunks of a replayed build give their records to: a sampler of
// order words, a counter of records per part, a writer of records into
// their parts. Each takes add(key, coefficient) and AddWord(word,
// coefficient) as a Poly::Sink does, and drops coefficients of exactly
// zero (the build zero-tests the others by its rule).
template <class K, class C>
class KeySampler {
 public:
  KeySampler(std::vector<uint64_t> &samples, std::size_t every) : samples_(samples), every_(every) {}
  template <class Key>
  void operator()(Key &&m, WideCoef<C> c) {
    if (c != 0 && seen_++ % every_ == 0) samples_.push_back(m.OrderWord());
  }
  void AddWord(uint64_t w, WideCoef<C> c) {
    if (c != 0 && seen_++ % every_ == 0) samples_.push_back(K::OrderWordOf(w));
    K::FreeWord(w);
  }

 private:
  std::vector<uint64_t> &samples_;
  std::size_t every_, seen_ = 0;
};

template <class K, class C>
class PartCounter {
 public:
  PartCounter(const KeySplit &split, std::size_t *count) : split_(split), count_(count) {}
  template <class Key>
  void operator()(Key &&m, WideCoef<C> c) {
    if (c == 0) return;
    ++count_[split_.PartOf(m.OrderWord())];
    has_long = has_long || m.IsLong();
  }
  void AddWord(uint64_t w, WideCoef<C> c) {
    if (c != 0) {
      ++count_[split_.PartOf(K::OrderWordOf(w))];
      has_long = has_long || K::WordIsLong(w);
    }
    K::FreeWord(w);
  }
  bool has_long = false;

 private:
  const KeySplit &split_;
  std::size_t *count_;
};

template <class K, class C>
class PartWriter {
 public:
  PartWriter(const KeySplit &split, Rec<C> *block, std::size_t *cursor, const std::size_t *end)
      : split_(split), stager_(split.parts(), block, cursor, end) {}
  template <class Key>
  void operator()(Key &&m, WideCoef<C> c) {
    if (c == 0) return;
    AddWord(m.IsLong() ? K(m).TakeWord() : m.Word(), c);
  }
  void AddWord(uint64_t w, WideCoef<C> c) {
    if (c == 0) {
      K::FreeWord(w);
      return;
    }
    if (!stager_.Put(split_.PartOf(K::OrderWordOf(w)), Rec<C>{w, c})) {
      K::FreeWord(w);
      throw std::logic_error("a chunk gave other terms when it ran again");
    }
  }
  void Flush() { stager_.Flush(); }

 private:
  const KeySplit &split_;
  PartStager<C> stager_;
};

// What key_of gives for a build without runs (it is never asked).
template <class K>
const K &NoRunKey() {
  static const K none;
  return none;
}

// Chunks run for samples of the keys (evenly spread, at most this many).
inline constexpr std::size_t kSampleChunks = 32;

// Builds a sorted store from chunks that give the same records every time
// they run: run_chunk(k, add) gives chunk k's records, at most bound[k],
// through add (see KeySampler). The chunks run over and over instead of
// their records being collected: a few of them for samples of the keys,
// which cut the key space into parts; all of them on `threads` threads to
// count their records in each part; all of them again, each thread the same
// run of chunks in order, to write every record straight into its place
// among its part's, in chunk order. So only the block the result is built
// in holds records. The result is what adding the chunks' records one by
// one in chunk order gives. Interrupts are looked for between the runs.
template <class K, class C, class RunChunk>
Store<K, C> *BuildReplayed(const std::vector<std::size_t> &bound, RunChunk &&run_chunk, std::size_t threads,
                          ZeroTest zero) {
  using R = Rec<C>;
  const std::size_t chunks = bound.size();
  std::size_t most = 0;
  for (std::size_t b : bound) most += b;
  threads = std::max<std::size_t>(1, std::min(threads, chunks));
  const std::size_t parts = std::clamp<std::size_t>(most / kPartRecords, 1, kMaxParts);

  // 1. The cut, at samples of the keys of some chunks.
  KeySplit split;
  if (parts > 1) {
    const std::size_t sampled = std::min(chunks, kSampleChunks);
    std::vector<std::vector<uint64_t>> samples(sampled);
    ForEachIndex(sampled, std::min(threads, sampled), [&](std::size_t j) {
      const std::size_t k = j * chunks / sampled;
      KeySampler<K, C> sampler(samples[j], std::max<std::size_t>(1, bound[k] * sampled / (16 * parts)));
      run_chunk(k, sampler);
    });
    std::vector<uint64_t> all;
    for (const auto &v : samples) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    split = KeySplit(all, parts);
  }
  const std::size_t np = split.parts();
  utility::CheckInterrupt();

  // Each thread's run of chunks, of about equal bounds.
  std::vector<std::size_t> first(threads + 1, chunks);
  first[0] = 0;
  for (std::size_t t = 1, k = 0, sum = 0; t < threads; ++t) {
    while (k < chunks && sum + bound[k] <= most * t / threads) sum += bound[k++];
    first[t] = k;
  }

  // 2. The records of each thread's run in each part.
  std::vector<std::size_t> count(threads * np, 0);
  std::vector<char> counted_long(threads, 0);
  std::atomic<bool> stop{false};
  RunThreads(threads, [&](std::size_t t) {
    PartCounter<K, C> counter(split, count.data() + t * np);
    for (std::size_t k = first[t]; k < first[t + 1] && !stop.load(std::memory_order_relaxed); ++k) {
      try {
        run_chunk(k, counter);
      } catch (...) {
        stop.store(true);
        throw;
      }
    }
    counted_long[t] = counter.has_long;
  });
  utility::CheckInterrupt();
  Scattered<C> scattered;
  scattered.at.assign(np + 1, 0);
  std::vector<std::size_t> cursor(threads * np), end(threads * np);
  std::size_t run = 0;
  for (std::size_t p = 0; p < np; ++p) {
    scattered.at[p] = run;
    for (std::size_t t = 0; t < threads; ++t) {
      cursor[t * np + p] = run;
      run += count[t * np + p];
      end[t * np + p] = run;
    }
  }
  scattered.at[np] = run;
  scattered.has_long = std::find(counted_long.begin(), counted_long.end(), 1) != counted_long.end();
  utility::RequireMemoryFor(utility::SaturatingMul(run, sizeof(R)),
                            [run] { return "a polynomial of up to " + std::to_string(run) + " terms"; });
  scattered.block = Block<R>(run);

  // 3. Every record written into its place.
  std::vector<std::size_t> start = cursor;
  try {
    RunThreads(threads, [&](std::size_t t) {
      PartWriter<K, C> writer(split, scattered.block.get(), cursor.data() + t * np, end.data() + t * np);
      for (std::size_t k = first[t]; k < first[t + 1] && !stop.load(std::memory_order_relaxed); ++k) {
        try {
          run_chunk(k, writer);
        } catch (...) {
          writer.Flush();  // what was written is freed with the rest
          stop.store(true);
          throw;
        }
      }
      writer.Flush();
    });
    if (cursor != end) throw std::logic_error("a chunk gave other terms when it ran again");
  } catch (...) {
    // The records written so far own their words. Hundreds of millions of
    // them (and the block) are freed after the interrupt is reported when
    // one stopped the writing.
    auto free_written = [](const Block<R> &block, const std::vector<std::size_t> &from,
                           const std::vector<std::size_t> &to) {
      for (std::size_t i = 0; i < to.size(); ++i)
        for (std::size_t at = from[i]; at < to[i]; ++at) K::FreeWord(block.get()[at].word);
    };
    if (!utility::HandlingInterrupt()) {
      free_written(scattered.block, start, cursor);
      throw;
    }
    ReleaseLater([free_written, block = std::move(scattered.block), from = std::move(start),
                  to = std::move(cursor)] { free_written(block, from, to); });
    throw;
  }
  return BuildParts<K, C>(
      std::vector<std::size_t>(), [](std::size_t, std::size_t) -> const K & { return NoRunKey<K>(); },
      [](std::size_t, std::size_t) { return WideCoef<C>(0); }, split, scattered, zero);
}

}  // namespace tessel::poly_detail

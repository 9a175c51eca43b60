// The term storage of `tessel::Poly`: one flat array of (monomial,
// coefficient) entries, shared between copies until one of them changes
// (copy-on-write), plus what finds a term in it.
//
// Entries are kept in the keys' storage order (StoreLess) when they were
// built in bulk; terms added one at a time are appended, which keeps that
// order while they come in ascending order. A store larger than a few terms is
// either in order (found by binary search) or has a hash index (open
// addressing over positions), built when a term has to go in out of order or
// come out of the middle. Bulk building never hashes: it collects (key,
// coefficient) records, sorts them stably by key (radix sort over the key
// words, on several threads when large) and merges them in one pass, applying
// the rule of Poly::AddTerm to each key's coefficients in the order given, so
// the result is the one that adding them one by one gives.
//
// Keys and coefficients are moved as bytes (monomial keys are one word each,
// see core/monomial.hpp); an entry array is one block, freed at once unless
// some key owns an out-of-line index list.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/coef.hpp"
#include "core/fault_injection.hpp"
#include "core/interrupt.hpp"
#include "core/monomial.hpp"
#include "core/parallel.hpp"

namespace tessel::poly_detail {

// ---- memory --------------------------------------------------------------------------

// Blocks of at least kMappedBytes are mapped from the system on their own and
// given back to it as soon as they are freed (the allocator's heaps would
// keep them, and raise their threshold for mapping blocks after every
// release). They use ordinary pages: on virtual machines that hand freed
// memory back to the host, the first touch of a transparent huge page waits
// for the host to back all of it, which made filling a fresh block cost tens
// of times the processor time that faulting in ordinary pages does.
inline constexpr std::size_t kMappedBytes = std::size_t(1) << 20;

inline std::size_t MappedLength(std::size_t bytes) {
  constexpr std::size_t kPage = 4096;
  return (bytes + kPage - 1) & ~(kPage - 1);
}

inline void *Allocate(std::size_t bytes) {
#if defined(OSTREL_FAULT_INJECTION)
  if (utility::fault::memory_checks.Hit()) throw std::bad_alloc();
#endif
  if (bytes >= kMappedBytes) {
    void *p = mmap(nullptr, MappedLength(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
  void *p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// Frees a block of `bytes` bytes from Allocate or Reallocate (null is fine).
inline void Deallocate(void *p, std::size_t bytes) {
  if (!p) return;
  if (bytes >= kMappedBytes)
    munmap(p, MappedLength(bytes));
  else
    std::free(p);
}

// A block of `bytes` bytes in place of one of `old` bytes, with the
// contents of the shorter of the two (null p: a new block).
inline void *Reallocate(void *p, std::size_t old, std::size_t bytes) {
  if (!p) return Allocate(bytes);
#if defined(OSTREL_FAULT_INJECTION)
  if (utility::fault::memory_checks.Hit()) throw std::bad_alloc();
#endif
  const bool was_mapped = old >= kMappedBytes, mapped = bytes >= kMappedBytes;
  if (was_mapped && mapped) {
    void *q = mremap(p, MappedLength(old), MappedLength(bytes), MREMAP_MAYMOVE);
    if (q == MAP_FAILED) throw std::bad_alloc();
    return q;
  }
  if (!was_mapped && !mapped) {
    void *q = std::realloc(p, bytes ? bytes : 1);
    if (!q) throw std::bad_alloc();
    return q;
  }
  void *q = Allocate(bytes);
  std::memcpy(q, p, std::min(old, bytes));
  Deallocate(p, old);
  return q;
}

// An array of n trivially copyable T in one block, owned until released.
// A large block dropped while an interrupt unwinds (the records a stopped
// build had collected) is given back after the interrupt is reported:
// unmapping gigabytes of touched pages takes the better part of a second.
template <class T>
class Block {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Block() = default;
  explicit Block(std::size_t n) : p_(static_cast<T *>(Allocate(n * sizeof(T)))), n_(n) {}
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
  Block(Block &&o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
  Block &operator=(Block &&o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    return *this;
  }
  ~Block() {
    constexpr std::size_t kManyBytes = std::size_t(1) << 26;
    const std::size_t bytes = n_ * sizeof(T);
    if (bytes >= kManyBytes && utility::HandlingInterrupt())
      ReleaseLater([p = p_, bytes]() noexcept { Deallocate(p, bytes); });
    else
      Deallocate(p_, bytes);
  }
  T *get() const { return p_; }
  std::size_t size() const { return n_; }
  T *release() {
    n_ = 0;
    return std::exchange(p_, nullptr);
  }
  void reset() {
    Deallocate(p_, n_ * sizeof(T));
    p_ = nullptr;
    n_ = 0;
  }

 private:
  T *p_ = nullptr;
  std::size_t n_ = 0;
};

// ---- records of bulk building ----------------------------------------------------------

// A key word (which owns what the key owned) and a coefficient of the wide
// type W (WideCoef: 64 bits for 32-bit integer coefficients), so that the
// product of two coefficients is exact before the records of one key are
// summed. Records are laid out like the store's entries; for 32-bit integer
// coefficients the entry's coefficient lies where the record's low half does
// (this is a little-endian layout), so a term written as a record whose
// coefficient fits reads as an entry.
template <class W>
struct WideRec {
  uint64_t word;
  W coef;
};
template <class C>
using Rec = WideRec<WideCoef<C>>;

// A run of records to sort.
template <class R>
struct Segment {
  const R *data;
  std::size_t n;
};

// Frees the out-of-line keys of n records that own their words (every
// record of a kind without them costs nothing), on several threads when
// there are many: a stopped computation's records are freed at once, not
// one key after another. Never interrupted.
template <class K, class R>
void FreeRecordWords(const R *r, std::size_t n) noexcept {
  constexpr std::size_t kPerThread = std::size_t(1) << 15;
  auto free = [r](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) K::FreeWord(r[i].word);
  };
  if (n < 2 * kPerThread)
    free(0, n);
  else
    CleanUpInParallel(n, kPerThread, free);
}

// Stable sort by key word of the records of `segs` taken in order (n in all,
// every key short: the word order is the storage order), least significant
// digit first, skipping the bytes in which no two words differ, on several
// threads for large inputs. `a` and `b` have room for n records; the
// segments are read only before the first write into `a`, so they may lie in
// `b`. Returns a or b, whichever holds the result.
template <class R>
R *RadixSortSegments(const std::vector<Segment<R>> &segs, std::size_t n, R *a, R *b) {
  if (n == 0) return a;
  std::vector<std::size_t> prefix(segs.size() + 1, 0);
  for (std::size_t s = 0; s < segs.size(); ++s) prefix[s + 1] = prefix[s] + segs[s].n;
  // f(record) for the records lo .. hi - 1 of the concatenation.
  auto visit = [&](std::size_t lo, std::size_t hi, auto &&f) {
    if (lo >= hi) return;
    std::size_t s = static_cast<std::size_t>(std::upper_bound(prefix.begin(), prefix.end(), lo) - prefix.begin()) - 1;
    std::size_t off = lo - prefix[s];
    for (std::size_t i = lo; i < hi;) {
      while (off == segs[s].n) {
        ++s;
        off = 0;
      }
      const std::size_t take = std::min(hi - i, segs[s].n - off);
      const R *p = segs[s].data + off;
      for (std::size_t k = 0; k < take; ++k) f(p[k]);
      i += take;
      off += take;
    }
  };
  const std::size_t threads = ThreadsFor(n, std::size_t(1) << 17);
  uint64_t w0 = 0;
  for (const auto &seg : segs)
    if (seg.n) {
      w0 = seg.data[0].word;
      break;
    }
  // The bytes in which some words differ.
  std::vector<uint64_t> diffs(threads, 0);
  RunThreads(threads, [&](std::size_t t) {
    const auto [lo, hi] = PartRange(n, threads, t);
    uint64_t diff = 0;
    visit(lo, hi, [&diff, w0](const R &r) { diff |= r.word ^ w0; });
    diffs[t] = diff;
  });
  uint64_t diff = 0;
  for (uint64_t d : diffs) diff |= d;
  // One pass per such byte, the least significant first: each thread counts
  // its part, then writes it after the parts of the threads before it.
  std::vector<std::array<std::size_t, 256>> count(threads);
  bool first = true;
  R *src = b, *dst = a;
  for (int d = 0; d < 8; ++d) {
    if (!((diff >> (8 * d)) & 0xff)) continue;
    const int shift = 8 * d;
    const R *in = src;
    auto each = [&](std::size_t t, auto &&f) {
      const auto [lo, hi] = PartRange(n, threads, t);
      if (first) {
        visit(lo, hi, f);
      } else {
        for (std::size_t i = lo; i < hi; ++i) f(in[i]);
      }
    };
    RunThreads(threads, [&](std::size_t t) {
      auto &mine = count[t];
      mine.fill(0);
      each(t, [&mine, shift](const R &r) { ++mine[(r.word >> shift) & 0xff]; });
    });
    std::size_t run = 0;
    for (std::size_t v = 0; v < 256; ++v)
      for (std::size_t u = 0; u < threads; ++u) run += std::exchange(count[u][v], run);
    R *out = dst;
    RunThreads(threads, [&](std::size_t t) {
      auto &mine = count[t];
      each(t, [&mine, shift, out](const R &r) { out[mine[(r.word >> shift) & 0xff]++] = r; });
    });
    first = false;
    src = dst;
    dst = dst == a ? b : a;
  }
  if (first) {
    // No two words differ: the records in order, in `a`.
    RunThreads(threads, [&](std::size_t t) {
      const auto [lo, hi] = PartRange(n, threads, t);
      R *out = a + lo;
      visit(lo, hi, [&out](const R &r) { *out++ = r; });
    });
    return a;
  }
  return src;
}

// Up to this many records are sorted by insertion, in place.
inline constexpr std::size_t kInsertionSortRecords = 32;

// Stable sort by word of a few records, in place.
template <class R>
void InsertionSortByWord(R *a, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    const R x = a[i];
    std::size_t j = i;
    for (; j > 0 && a[j - 1].word > x.word; --j) a[j] = a[j - 1];
    a[j] = x;
  }
}

// RadixSortSegments for one array `a` of n records, with scratch room `b`;
// small inputs are sorted in place.
template <class R>
R *RadixSortByWord(R *a, R *b, std::size_t n) {
  if (n < 2) return a;
  if (n <= kInsertionSortRecords) {
    InsertionSortByWord(a, n);
    return a;
  }
  // The segment is `a` itself: the first pass writes into b.
  return RadixSortSegments(std::vector<Segment<R>>{{a, n}}, n, b, a);
}

// A record's word after sorting that stands for the key of the record
// before it: the sort found the two keys equal and freed this one's
// out-of-line list. No key has this word.
inline constexpr uint64_t kSameKey = 1;

// A sort key with the position of its record.
struct OrderRec {
  uint64_t word;
  uint64_t pos;
};

// Places the run of records that starts at order[i] and shares its order
// word (order[i..e) sorted by word) into scratch[i..): unequal keys put in
// their storage order, every repeat after the first of its key freed and
// marked kSameKey. Returns where the next run starts.
template <class K, class R>
std::size_t PlaceHashRun(R *a, OrderRec *order, std::size_t i, std::size_t e, R *scratch) {
  std::size_t j = i + 1;
  while (j < e && order[j].word == order[i].word) ++j;
  if (j - i > 1) {
    bool all_equal = true;
    for (std::size_t k = i + 1; k < j && all_equal; ++k) all_equal = K::WordEqual(a[order[i].pos].word, a[order[k].pos].word);
    if (!all_equal)
      std::stable_sort(order + i, order + j, [a](const OrderRec &x, const OrderRec &y) {
        return K::WordLess(a[x.pos].word, a[y.pos].word);
      });
  }
  uint64_t leader = 0;
  for (std::size_t k = i; k < j; ++k) {
    R rec = a[order[k].pos];
    if (k > i && K::WordEqual(leader, rec.word)) {
      K::FreeWord(rec.word);
      rec.word = kSameKey;
    } else {
      leader = rec.word;
    }
    scratch[k] = rec;
  }
  return j;
}

// Stable sort of records into the storage order of K; `scratch` has room
// for n records. Returns where the sorted records are (a or scratch). With
// out-of-line keys (has_long), keys are sorted by their hash first; equal
// keys then lie together, and every one after the first of its run is
// freed and marked kSameKey.
template <class K, class R>
R *SortRecs(R *a, R *scratch, std::size_t n, bool has_long) {
  if (!has_long) return RadixSortByWord(a, scratch, n);
  Block<OrderRec> keys(n), tmp(n);
  const std::size_t threads = ThreadsFor(n, std::size_t(1) << 16);
  RunThreads(threads, [&](std::size_t t) {
    const auto [lo, hi] = PartRange(n, threads, t);
    for (std::size_t i = lo; i < hi; ++i) keys.get()[i] = {K::OrderWordOf(a[i].word), i};
  });
  OrderRec *order = RadixSortByWord(keys.get(), tmp.get(), n);
  // Runs of one hash: put unequal keys in order, then mark repeats. Parts
  // start at the beginning of a run.
  std::vector<std::size_t> start(threads + 1, n);
  for (std::size_t t = 0; t < threads; ++t) {
    std::size_t s = PartRange(n, threads, t).first;
    while (s > 0 && s < n && order[s].word == order[s - 1].word) ++s;
    start[t] = t == 0 ? 0 : std::max(s, start[t - 1]);
  }
  RunThreads(threads, [&](std::size_t t) {
    for (std::size_t i = start[t], e = start[t + 1]; i < e;) i = PlaceHashRun<K>(a, order, i, e, scratch);
  });
  return scratch;
}

// How a build zero-tests real coefficients: by the rule of Poly::AddTerm
// (each record, and each running sum of a key, as it comes: kEachSum), or
// on each key's total only (kTotal), for a product, whose partial products
// of one key must all be summed before any of them is judged: a partial
// term such as c (c - t) of a square (c x - t)^2 may pass the zero test
// where the key's coefficient c^2 - 2ct does not. A build of some of such
// records only (merged early, before the rest arrive) keeps every sum but
// one of exactly zero (kPartial), for the last build to judge. Integer sums
// are exact under every rule.
enum class ZeroTest { kEachSum, kTotal, kPartial };

// The sum of one key's records under a ZeroTest. Under kEachSum,
// coefficients that pass the zero test are skipped, the others summed, and
// a sum that passes it removes the term; otherwise every record is summed,
// and the total removes the term when it passes the zero test (kTotal) or
// is exactly zero (kPartial). Integer records are summed exactly (in 128
// bits, which no number of 64-bit records that memory can hold leaves), so
// the order of the records does not matter and only the total is checked
// against the coefficient type.
template <class C, ZeroTest Z = ZeroTest::kEachSum>
struct Accumulator {
  static constexpr bool kExact = CoefTraits<C>::kIsInteger;
  static constexpr bool kEach = Z == ZeroTest::kEachSum;
  using Sum = std::conditional_t<kExact, __int128, C>;
  bool present = false;
  Sum value{};
  // Whether a key's one record c (its total) leaves no term.
  static bool Drops(WideCoef<C> c) {
    if constexpr (kExact || Z == ZeroTest::kPartial)
      return c == 0;
    else
      return CoefTraits<C>::IsZero(c);
  }
  void Add(WideCoef<C> c) {
    if constexpr (kExact) {
      value += c;
      present = value != 0;
    } else {
      using T = CoefTraits<C>;
      if (kEach ? T::IsZero(c) : c == 0) return;
      const C s = present ? T::Add(value, c) : c;
      present = kEach ? !T::IsZero(s) : s != 0;
      if (present) value = s;
    }
  }
  // Whether the records leave a term.
  bool Kept() const {
    if constexpr (kExact || Z != ZeroTest::kTotal)
      return present;
    else
      return present && !CoefTraits<C>::IsZero(value);
  }
};

}  // namespace tessel::poly_detail

namespace tessel {

// A monomial as messages name it: "q_1 q_2" with the given symbol, or "the
// constant term".
template <class K>
std::string MonomialLabel(const K &m, Symbol symbol = K::DefaultSymbol()) {
  if (m.empty()) return "the constant term";
  const std::string sym = SymbolText(symbol);
  std::string text;
  for (Index i : m) {
    if (!text.empty()) text += ' ';
    text += sym + '_' + std::to_string(i);
  }
  return text;
}

// "the coefficient 2400000000 of q_1 q_2 is outside the 32-bit range of
// integer coefficients [-2147483648, 2147483647]".
template <class K>
std::string TermOverflowText(__int128 value, const K &m, int bits = 32, Symbol symbol = K::DefaultSymbol()) {
  return CoefficientOverflowText(value, MonomialLabel(m, symbol), bits);
}

// Raises the IntegerOverflow of a term's coefficient (TermOverflowText).
template <class K>
[[noreturn, gnu::cold, gnu::noinline]] void ThrowTermOverflow(__int128 value, const K &m, int bits = 32,
                                                              Symbol symbol = K::DefaultSymbol()) {
  throw IntegerOverflow(value, bits, TermOverflowText(value, m, bits, symbol));
}

}  // namespace tessel

namespace tessel::poly_detail {

// What a bulk build found that its coefficient type cannot hold: the first
// term (of any thread) whose exact sum does not fit. The build goes on
// consuming its records, then gives up its result and raises the overflow.
class OverflowReport {
 public:
  bool hit() const { return hit_.load(std::memory_order_relaxed); }
  // Notes the term of key word w (which it takes over and frees) and its
  // exact coefficient.
  template <class K>
  [[gnu::cold, gnu::noinline]] void Record(__int128 value, uint64_t w, int bits) {
    const K key = K::AdoptWord(w);
    if (hit()) return;  // one is enough: no lock for the others
    std::lock_guard<std::mutex> lock(mutex_);
    if (hit()) return;
    value_ = value;
    bits_ = bits;
    text_ = TermOverflowText(value, key, bits);
    hit_.store(true, std::memory_order_relaxed);
  }
  [[noreturn]] void Raise() const { throw IntegerOverflow(value_, bits_, text_); }

 private:
  std::atomic<bool> hit_{false};
  std::mutex mutex_;
  __int128 value_ = 0;
  int bits_ = 0;
  std::string text_;
};

// The coefficient a record of an exact sum leaves, when it fits C: written
// as the record's coefficient (see WideRec). False, after noting it in
// `report` (which takes w over), when it does not.
template <class K, class C, class Sum>
[[gnu::always_inline]] inline bool KeepSum(Sum v, uint64_t w, Rec<C> *out, OverflowReport *report) {
  if constexpr (CoefTraits<C>::kIsInteger) {
    if (!CoefTraits<C>::Fits(v)) [[unlikely]] {
      report->Record<K>(v, w, CoefTraits<C>::kBits);
      return false;
    }
  }
  *out = Rec<C>{w, static_cast<WideCoef<C>>(v)};
  return true;
}

// ---- the store ---------------------------------------------------------------------------

// Copies n items as bytes (entries, index slots), a block at a time, looking
// for interrupts between the blocks of a large copy (hundreds of megabytes
// take a good part of a second on one thread). A unit of an interrupt poll's
// work stands for kBytesPerStep bytes: about what copying an out-of-line key
// costs.
template <class T>
void CopyBytes(T *to, const T *from, std::size_t n) {
  constexpr std::size_t kBytesPerStep = 256, kBlock = (std::size_t(1) << 20) / sizeof(T);
  utility::SizedPoll poll(n * sizeof(T) / kBytesPerStep);
  for (std::size_t i = 0; i < n; i += kBlock) {
    const std::size_t m = std::min(kBlock, n - i);
    poll.Step(m * sizeof(T) / kBytesPerStep);
    std::memcpy(static_cast<void *>(to + i), from + i, m * sizeof(T));
  }
  poll.Done();
}

template <class K, class C>
class Store {
 public:
  using Entry = std::pair<K, C>;
  static_assert(sizeof(Entry) == sizeof(Rec<C>) && offsetof(Entry, second) == offsetof(Rec<C>, coef),
                "entries and records share one layout");
  static_assert(std::endian::native == std::endian::little, "a record's low half is an entry's coefficient");
  // Up to this many terms are found by a linear search.
  static constexpr std::size_t kSmall = 16;

  std::atomic<uint32_t> refs{1};
  bool sorted = true;     // entries strictly ascending in the storage order
  bool has_long = false;  // some entry may hold an out-of-line key
  std::size_t size = 0;
  std::size_t cap = 0;
  Entry *data = nullptr;
  // The index: 0 for an empty slot, else (hash tag << 32) | (position + 1).
  uint64_t *slots = nullptr;
  std::size_t slot_mask = 0;

  static Store *Make(std::size_t capacity) {
    auto *s = new Store;
    if (capacity) {
      try {
        s->data = static_cast<Entry *>(Allocate(capacity * sizeof(Entry)));
      } catch (...) {
        delete s;
        throw;
      }
      s->cap = capacity;
    }
    return s;
  }
  // A store that takes over `count` entries written into a block of
  // `capacity` entries (allocated with Allocate).
  static Store *Adopt(Entry *block, std::size_t count, std::size_t capacity, bool sorted, bool has_long) {
    Store *s;
    try {
      s = new Store;
    } catch (...) {
      DestroyEntries(block, count, has_long);
      Deallocate(block, capacity * sizeof(Entry));
      throw;
    }
    s->data = block;
    s->size = count;
    s->cap = capacity;
    s->sorted = sorted;
    s->has_long = has_long;
    return s;
  }

  // Drops one reference; the last one frees the store. A store of many
  // out-of-line keys dropped while an interrupt unwinds (the part of a
  // result a stopped product had built) is freed after the interrupt is
  // reported (ReleaseLater): freeing millions of keys on few processors
  // takes seconds.
  [[gnu::always_inline]] static void Release(Store *s) {
    if (!s || s->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    ReleaseLast(s);
  }
  static void ReleaseLast(Store *s) {
    constexpr std::size_t kManyKeys = std::size_t(1) << 16;
    if (s->has_long && s->size >= kManyKeys && utility::HandlingInterrupt())
      ReleaseLater([s]() noexcept { s->Destroy(); });
    else
      s->Destroy();
  }
  // Drops one reference as Release does, where the caller can take an
  // interrupt (an operator that has replaced a polynomial's terms): the last
  // reference to many out-of-line keys frees them a block at a time, looking
  // for interrupts between the blocks (millions of them take up to a second
  // on few processors); once one comes, the rest is freed after it is
  // reported, and it is raised.
  static void ReleaseSeeingInterrupts(Store *s) {
    constexpr std::size_t kManyKeys = std::size_t(1) << 16, kBlockKeys = std::size_t(1) << 20;
    if (!s || s->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (s->has_long && s->size >= kManyKeys) {
      const Rec<C> *recs = reinterpret_cast<const Rec<C> *>(s->data);
      std::size_t freed = 0;
      try {
        while (freed < s->size) {
          utility::CheckInterrupt();
          const std::size_t n = std::min(kBlockKeys, s->size - freed);
          FreeRecordWords<K>(recs + freed, n);
          freed += n;
        }
      } catch (...) {
        ReleaseLater([s, freed]() noexcept {
          DestroyEntries(s->data + freed, s->size - freed, true);
          s->has_long = false;
          s->Destroy();
        });
        throw;
      }
      s->has_long = false;
    }
    s->Destroy();
  }
  bool Unique() const { return refs.load(std::memory_order_acquire) == 1; }

  // A copy for a polynomial that is about to change the terms it shared
  // (copy-on-write). Copying millions of terms, out-of-line keys above all,
  // takes a good part of a second, so the copy looks for interrupts; a copy
  // stopped half-way is dropped as Release drops a stopped computation's.
  Store *Clone() const {
    Store *s = Make(size);
    s->has_long = has_long;
    std::size_t k = 0;
    try {
      if (!has_long) {
        CopyBytes(s->data, data, size);
        k = size;
      } else {
        utility::SizedPoll poll(size);
        for (; k < size; ++k) {
          poll.Step();
          new (&s->data[k]) Entry(data[k]);
        }
        poll.Done();
      }
      s->size = k;
      s->sorted = sorted;
      if (slots) {
        s->slots = static_cast<uint64_t *>(Allocate((slot_mask + 1) * sizeof(uint64_t)));
        s->slot_mask = slot_mask;
        CopyBytes(s->slots, slots, slot_mask + 1);
      }
    } catch (...) {
      s->size = k;
      Release(s);
      throw;
    }
    return s;
  }

  void Destroy() {
    DestroyEntries(data, size, has_long);
    Deallocate(data, cap * sizeof(Entry));
    DropIndex();
    delete this;
  }
  static void DestroyEntries(Entry *d, std::size_t n, bool has_long) {
    // An entry is laid out as a record: the key's word first (the only part
    // that owns memory).
    if (has_long) FreeRecordWords<K>(reinterpret_cast<const Rec<C> *>(d), n);
  }

  // Room for n entries in all.
  void Reserve(std::size_t n) {
    if (n <= cap) return;
    data = static_cast<Entry *>(Reallocate(data, cap * sizeof(Entry), n * sizeof(Entry)));
    cap = n;
  }
  // A store that takes over the entry array (and index) of `src`, a store of
  // the same keys with coefficients of another type whose entries share this
  // layout, each coefficient rewritten in place by `convert` (which must not
  // throw); `src` is freed. Nothing is copied.
  template <class C2, class Convert>
  static Store *Retype(Store<K, C2> *src, Convert &&convert) {
    using E2 = typename Store<K, C2>::Entry;
    static_assert(sizeof(E2) == sizeof(Entry) && alignof(E2) >= alignof(Entry) &&
                  offsetof(E2, second) == offsetof(Entry, second));
    Store *t = new Store;
    for (std::size_t i = 0; i < src->size; ++i) {
      const C c = convert(src->data[i].second);
      char *at = reinterpret_cast<char *>(&src->data[i]) + offsetof(Entry, second);
      std::memset(at, 0, sizeof(C2));
      std::memcpy(at, &c, sizeof(C));
    }
    t->data = reinterpret_cast<Entry *>(std::exchange(src->data, nullptr));
    t->size = std::exchange(src->size, 0);
    t->cap = std::exchange(src->cap, 0);
    t->sorted = src->sorted;
    t->has_long = src->has_long;
    t->slots = std::exchange(src->slots, nullptr);
    t->slot_mask = std::exchange(src->slot_mask, 0);
    delete src;
    return t;
  }

  // Gives back room beyond the entries (and the index of a sorted store).
  void Shrink() {
    if (sorted) DropIndex();
    if (cap > size + size / 8 + 4) {
      data = static_cast<Entry *>(Reallocate(data, cap * sizeof(Entry), std::max<std::size_t>(size, 1) * sizeof(Entry)));
      cap = std::max<std::size_t>(size, 1);
    }
  }

  // ---- finding -------------------------------------------------------------------------
  static constexpr std::size_t npos = std::size_t(-1);

  static uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= UINT64_C(0xff51afd7ed558ccd);
    x ^= x >> 33;
    x *= UINT64_C(0xc4ceb9fe1a85ec53);
    x ^= x >> 33;
    return x;
  }

  std::size_t Find(const K &m) const {
    if (slots) {
      const uint64_t h = Mix(m.OrderWord());
      const uint64_t tag = h >> 32;
      for (std::size_t i = h & slot_mask;; i = (i + 1) & slot_mask) {
        const uint64_t s = slots[i];
        if (s == 0) return npos;
        if ((s >> 32) == tag) {
          const std::size_t pos = static_cast<uint32_t>(s) - 1;
          if (data[pos].first == m) return pos;
        }
      }
    }
    if (size <= kSmall || !sorted) {
      for (std::size_t i = 0; i < size; ++i)
        if (data[i].first == m) return i;
      return npos;
    }
    const uint64_t w = m.Word();
    std::size_t lo = 0, hi = size;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (K::WordLess(data[mid].first.Word(), w))
        lo = mid + 1;
      else
        hi = mid;
    }
    return (lo < size && data[lo].first == m) ? lo : npos;
  }

  // ---- the index -------------------------------------------------------------------------
  void DropIndex() {
    if (slots) Deallocate(slots, (slot_mask + 1) * sizeof(uint64_t));
    slots = nullptr;
    slot_mask = 0;
  }
  // Makes the index for up to for_size entries. Hashing millions of keys
  // takes a good part of a second: the index is made beside the one in
  // place, looking for interrupts, and replaces it only once it is whole,
  // so an interrupt leaves the store as it was.
  void BuildIndex(std::size_t for_size) {
    std::size_t n = 16;
    while (n * 7 < for_size * 10 + 10) n *= 2;  // load at most 0.7
    auto *fresh = static_cast<uint64_t *>(Allocate(n * sizeof(uint64_t)));
    std::memset(fresh, 0, n * sizeof(uint64_t));
    try {
      utility::SizedPoll poll(size);
      for (std::size_t pos = 0; pos < size; ++pos) {
        poll.Step();
        Place(fresh, n - 1, pos);
      }
    } catch (...) {
      Deallocate(fresh, n * sizeof(uint64_t));
      throw;
    }
    DropIndex();
    slots = fresh;
    slot_mask = n - 1;
  }
  // Whether the index in place is too full for `entries` entries (a load
  // above 0.7): it is made again, larger, before they go in.
  bool IndexCrowded(std::size_t entries) const { return entries * 10 > (slot_mask + 1) * 7; }
  void Place(std::size_t pos) { Place(slots, slot_mask, pos); }
  void Place(uint64_t *into, std::size_t mask, std::size_t pos) const {
    const uint64_t h = Mix(data[pos].first.OrderWord());
    std::size_t i = h & mask;
    while (into[i]) i = (i + 1) & mask;
    into[i] = ((h >> 32) << 32) | (pos + 1);
  }
  // The slot that refers to position pos.
  std::size_t SlotOf(std::size_t pos) const {
    const uint64_t h = Mix(data[pos].first.OrderWord());
    for (std::size_t i = h & slot_mask;; i = (i + 1) & slot_mask)
      if (static_cast<uint32_t>(slots[i]) == pos + 1) return i;
  }
  // Empties slot i, shifting later slots of its cluster back.
  void EraseSlot(std::size_t i) {
    for (std::size_t j = (i + 1) & slot_mask;; j = (j + 1) & slot_mask) {
      const uint64_t s = slots[j];
      if (s == 0) break;
      const std::size_t home = Mix(data[static_cast<uint32_t>(s) - 1].first.OrderWord()) & slot_mask;
      // s may move to i when its home is not in (i, j].
      if (((j - home) & slot_mask) >= ((j - i) & slot_mask)) {
        slots[i] = s;
        i = j;
      }
    }
    slots[i] = 0;
  }

  // ---- changing ----------------------------------------------------------------------------
  // Appends a term whose key is not present. An index the store needs with
  // one more entry is made first (see BuildIndex): an interrupt leaves the
  // store without the term.
  template <class Key>
  void Append(Key &&m, C c) {
    const bool in_order = sorted && (size == 0 || StoreLess(data[size - 1].first, m));
    if (slots ? IndexCrowded(size + 1) : !in_order && size + 1 > kSmall) BuildIndex((size + 1) * 2);
    if (size == cap) Reserve(std::max<std::size_t>(4, cap * 2));
    has_long = has_long || m.IsLong();
    new (&data[size]) Entry(std::forward<Key>(m), c);
    sorted = in_order;
    ++size;
    if (slots) Place(size - 1);
  }
  // Removes the entry at pos; the last entry takes its place (small or
  // sorted stores without an index close the gap instead, keeping their
  // order).
  void Erase(std::size_t pos) {
    const std::size_t last = size - 1;
    if (slots) EraseSlot(SlotOf(pos));  // reads the key: before it goes
    data[pos].~Entry();
    if (slots) {
      if (pos != last) {
        const std::size_t moved = SlotOf(last);
        std::memcpy(static_cast<void *>(&data[pos]), &data[last], sizeof(Entry));
        slots[moved] = (slots[moved] & ~UINT64_C(0xffffffff)) | (pos + 1);
        sorted = false;
      }
    } else {
      std::memmove(static_cast<void *>(&data[pos]), &data[pos + 1], (last - pos) * sizeof(Entry));
    }
    --size;
  }
  // Opens the way to an out-of-order insertion or a removal from the middle
  // of a large store.
  void NeedIndex() {
    if (!slots && size > kSmall) BuildIndex(size * 2);
  }

  // Puts the entries into the storage order (they are unique); drops the
  // index.
  void Sort() {
    DropIndex();
    if (sorted) return;
    Block<Rec<C>> recs(size), scratch(size);
    std::memcpy(static_cast<void *>(recs.get()), data, size * sizeof(Entry));
    Rec<C> *out = SortRecs<K>(recs.get(), scratch.get(), size, has_long);
    std::memcpy(static_cast<void *>(data), out, size * sizeof(Entry));
    sorted = true;
  }

 private:
  Store() = default;
  ~Store() = default;
  template <class, class>
  friend class Store;
};

}  // namespace tessel::poly_detail

// Term storage of polynomials: keys at the edges of the index range, terms
// added and removed one by one against a reference, bulk adding against one
// by one, parallel building, and copies that share their terms.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/poly.hpp"

using namespace tessel;
using BP = Poly<Binary, double>;
using IIP = Poly<Ising, int>;

namespace {

std::vector<Index> IndicesOf(const Binary &m) { return {m.begin(), m.end()}; }

// The terms of p as a map from index list to coefficient.
template <class P>
std::map<std::vector<Index>, typename P::Coef> TermsOf(const P &p) {
  std::map<std::vector<Index>, typename P::Coef> r;
  for (const auto &[m, c] : p) r.emplace(std::vector<Index>(m.begin(), m.end()), c);
  EXPECT_EQ(r.size(), p.size()) << "a monomial twice";
  return r;
}

// Whether a and b have the same monomials with identical coefficients.
template <class P>
bool SameTerms(const P &a, const P &b) {
  if (a.size() != b.size()) return false;
  for (const auto &[m, c] : a) {
    const auto *other = b.Find(m);
    if (!other || *other != c) return false;
  }
  return true;
}

// The rule of AddTerm on a map, for reference.
void ReferenceAdd(std::map<std::vector<Index>, double> &ref, const std::vector<Index> &key, double c) {
  if (std::abs(c) <= 1e-10) return;
  auto [it, inserted] = ref.emplace(key, c);
  if (inserted) return;
  const double s = it->second + c;
  if (std::abs(s) <= 1e-10)
    ref.erase(it);
  else
    it->second = s;
}

// A product for reference: each key's products summed in the order they
// are formed, and the total zero-tested once.
BP ReferenceProduct(const BP &a, const BP &b) {
  std::map<std::vector<Index>, double> sums;
  for (const auto &[ma, ca] : a)
    for (const auto &[mb, cb] : b) sums[IndicesOf(MonomialProduct(ma, mb))] += ca * cb;
  BP r;
  for (const auto &[key, c] : sums)
    if (std::abs(c) > 1e-10) r.AddTerm(Binary(key.begin(), key.end()), c);
  return r;
}

// A key drawn from a few shapes: the constant, one or two indices (some at
// the top of the index range), or three to six indices.
Binary RandomKey(std::mt19937 &rng, Index span, bool long_keys) {
  std::uniform_int_distribution<Index> pick(0, span - 1);
  const int shape = static_cast<int>(rng() % (long_keys ? 6 : 4));
  auto index = [&] { return rng() % 8 == 0 ? 0xffffffffu - pick(rng) % 4 : pick(rng); };
  switch (shape) {
    case 0: return Binary();
    case 1: return Binary::Single(index());
    case 2:
    case 3: return Binary{index(), index()};
    default: {
      std::vector<Index> ix(3 + rng() % 4);
      for (auto &i : ix) i = index();
      return Binary(ix.begin(), ix.end());
    }
  }
}

}  // namespace

TEST(PolyStorage, KeysAtTheEdgesOfTheIndexRange) {
  const Index top = 0xffffffffu, high = 0x80000000u;
  struct Case {
    Binary key;
    std::vector<Index> indices;
  };
  const Case cases[] = {
      {Binary(), {}},
      {Binary::Single(0), {0}},
      {Binary::Single(top), {top}},
      {Binary::Single(top - 1), {top - 1}},
      {Binary{top, top - 1}, {top - 1, top}},
      {Binary{high, high - 1}, {high - 1, high}},
      {Binary{0, top}, {0, top}},
      {Binary{top, 0, high}, {0, high, top}},
      {Binary{5, 4, 3, 2, 1}, {1, 2, 3, 4, 5}},
  };
  BP p;
  for (const auto &c : cases) {
    EXPECT_EQ(IndicesOf(c.key), c.indices);
    EXPECT_EQ(c.key.size(), c.indices.size());
    EXPECT_EQ(c.key.Hash(), HashIndices(c.indices.data(), c.indices.data() + c.indices.size()));
    EXPECT_EQ(c.key.empty(), c.indices.empty());
    p.AddTerm(c.key, 1.0);
  }
  // All distinct, and each found again.
  EXPECT_EQ(p.size(), std::size(cases));
  for (const auto &a : cases) {
    for (const auto &b : cases) EXPECT_EQ(a.key == b.key, a.indices == b.indices);
    EXPECT_TRUE(p.Contains(a.key));
  }
  // Products across the forms.
  EXPECT_EQ(IndicesOf(MonomialProduct(Binary::Single(top), Binary{0, top})), (std::vector<Index>{0, top}));
  EXPECT_EQ(IndicesOf(MonomialProduct(Binary{top - 1, top}, Binary{high})), (std::vector<Index>{high, top - 1, top}));
  EXPECT_TRUE(MonomialProduct(Ising{top, 7}, Ising{7, top}).empty());
  Binary copy = cases[8].key, moved = std::move(copy);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(moved, cases[8].key);
}

// Terms added and removed one at a time, in ascending, descending and random
// order, with and without long keys, match a reference map at every step
// count checked; lookups find exactly the reference's terms.
TEST(PolyStorage, OneAtATimeMatchesTheRule) {
  struct Case {
    const char *name;
    bool long_keys;
    int order;  // 0 random, 1 ascending, -1 descending
    Index span;
  };
  const Case cases[] = {
      {"random short", false, 0, 300},
      {"random long", true, 0, 40},
      {"ascending", false, 1, 0},
      {"descending", false, -1, 0},
  };
  for (const auto &c : cases) {
    std::mt19937 rng(7);
    BP p;
    std::map<std::vector<Index>, double> ref;
    for (int step = 0; step < 6000; ++step) {
      Binary key;
      if (c.order == 0) {
        key = RandomKey(rng, c.span, c.long_keys);
      } else {
        const Index i = static_cast<Index>(step % 2000);
        key = Binary{c.order > 0 ? i : 5000 - i, 9000};
      }
      const std::vector<Index> ix = IndicesOf(key);
      // Mostly add, sometimes cancel a present term exactly or nearly.
      double coef = static_cast<double>(static_cast<int>(rng() % 9) - 4);
      auto it = ref.find(ix);
      if (it != ref.end() && rng() % 3 == 0) coef = -it->second + (rng() % 2 ? 5e-11 : 0.0);
      p.AddTerm(key, coef);
      ReferenceAdd(ref, ix, coef);
      if (step % 1000 == 999) {
        ASSERT_EQ(TermsOf(p), ref) << c.name << " step " << step;
        for (const auto &[k, v] : ref) EXPECT_EQ(p.At(Binary(k.begin(), k.end())), v) << c.name;
      }
    }
    // Erase every other present term, then look for all of them.
    bool odd = false;
    for (auto it = ref.begin(); it != ref.end();) {
      const Binary key(it->first.begin(), it->first.end());
      if ((odd = !odd)) {
        EXPECT_TRUE(p.Erase(key));
        EXPECT_FALSE(p.Erase(key));
        it = ref.erase(it);
      } else {
        ++it;
      }
    }
    EXPECT_EQ(TermsOf(p), ref) << c.name;
  }
}

// Bulk adding applies the rule key by key in the order given: the same
// coefficients, bit for bit, as adding one by one, into an empty polynomial
// and into one that has terms (built in order or not), with long keys and
// with enough terms to run on several threads.
TEST(PolyStorage, BulkAddingIsAddingOneByOne) {
  for (bool long_keys : {false, true}) {
    for (std::size_t n : {40u, 5000u, 300000u}) {  // the largest runs on several threads
      std::mt19937 rng(static_cast<unsigned>(n));
      std::vector<std::pair<Binary, double>> terms;
      for (std::size_t i = 0; i < n; ++i) {
        Binary key = RandomKey(rng, static_cast<Index>(n / 4 + 10), long_keys);
        // Values that cancel to within the tolerance now and then.
        const double c = rng() % 10 == 0 ? 1e-11 : (rng() % 2 ? 0.1 : -0.1) * static_cast<double>(rng() % 5);
        terms.emplace_back(std::move(key), c);
      }
      for (int start : {0, 1, 2}) {
        BP one, bulk;
        if (start == 1) {  // terms added in descending order: not kept sorted
          for (Index i = 200; i-- > 0;) one.AddTerm(Binary{i, i + 1}, 0.1);
        } else if (start == 2) {  // the same terms in bulk: kept sorted
          BP::BatchAdder add(one);
          for (Index i = 0; i < 200; ++i) add(Binary{i, i + 1}, 0.1);
          add.Flush();
        }
        bulk = one;
        for (const auto &[m, c] : terms) one.AddTerm(m, c);
        BP::BatchAdder add(bulk);
        for (const auto &[m, c] : terms) add(m, c);
        add.Flush();
        EXPECT_TRUE(SameTerms(bulk, one)) << n << " long " << long_keys << " start " << start;
      }
    }
  }
}

// Chunks built on several threads add up as if built in order; a chunk that
// throws stops the building and the exception comes out.
TEST(PolyStorage, ParallelChunks) {
  constexpr std::size_t kChunks = 300;
  auto chunk = [](std::size_t k, auto &add) {
    for (Index j = 0; j < 2000; ++j) {
      add(Binary{static_cast<Index>(k % 7), j}, static_cast<double>(k % 5) - 2.0);
      if (j % 100 == 0) add(Binary{static_cast<Index>(k), j, j + 1}, 1.0);
    }
  };
  BP parallel, serial;
  parallel.AddInParallel(kChunks, chunk);
  {
    BP::BatchAdder add(serial);
    for (std::size_t k = 0; k < kChunks; ++k) chunk(k, add);
    add.Flush();
  }
  EXPECT_TRUE(SameTerms(parallel, serial));
  EXPECT_GT(parallel.size(), 0u);

  BP failed;
  EXPECT_THROW(failed.AddInParallel(kChunks,
                                    [&](std::size_t k, auto &add) {
                                      chunk(k, add);
                                      if (k == 17) throw std::runtime_error("chunk 17");
                                    }),
               std::runtime_error);
}

// Copies share their terms until one changes; the others keep theirs, also
// when copies change at once on several threads.
TEST(PolyStorage, CopiesChangeAlone) {
  BP base;
  for (Index i = 0; i < 100; ++i) base.AddTerm(Binary{i, i + 1, i + 2}, 1.0 + i);
  const auto before = TermsOf(base);
  BP a = base, b = base, c = base, d = base;
  a.AddTerm(Binary{0, 1, 2}, -1.0);
  b *= 2.0;
  c.NegateInPlace();
  EXPECT_TRUE(d.Erase(Binary{5, 6, 7}));
  EXPECT_EQ(TermsOf(base), before);
  EXPECT_EQ(a.size(), 99u);
  EXPECT_EQ(b.At(Binary{3, 4, 5}), 8.0);
  EXPECT_EQ(c.At(Binary{3, 4, 5}), -4.0);
  EXPECT_FALSE(d.Contains(Binary{5, 6, 7}));

  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        BP mine = base;
        mine.AddTerm(Binary::Single(static_cast<Index>(t)), 1.0);
        mine *= 3.0;
        if (mine.size() != 101 || mine.At(Binary{0, 1, 2}) != 3.0) ++wrong;
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(TermsOf(base), before);
}

// Converting the coefficients of a polynomial given up: its own term array
// is rewritten in place (long keys and an index included); a shared one, or a
// conversion to zero, is copied; a conversion that throws leaves the source's
// terms untouched.
TEST(PolyStorage, TakeConvertedInPlaceOrByCopy) {
  using WP = Poly<Binary, int64_t>;
  using IP = Poly<Binary, int>;
  Index longer[40];
  for (Index i = 0; i < 40; ++i) longer[i] = 1000 + 2 * i;
  auto make = [&] {
    WP p;
    for (Index i = 0; i < 300; ++i) p.AddTerm(Binary{i, i + 1}, int64_t(i) - 150 + (i >= 150));
    p.AddTerm(Binary(longer, longer + 40), 7);  // a long key
    p.AddTerm(Binary{5, 77}, -3);               // out of order: an index
    return p;
  };
  const WP base = make();
  const auto want = TermsOf(base);
  auto narrow = [](int64_t c) {
    if (c > INT32_MAX || c < INT32_MIN) throw std::overflow_error("wide");
    return static_cast<int>(c);
  };

  WP own = make();
  const void *array = own.begin();
  const IP moved = own.TakeConverted<int>(narrow);
  EXPECT_EQ(static_cast<const void *>(moved.begin()), array);  // in place
  WP shared = base;
  const IP copied = shared.TakeConverted<int>(narrow);
  EXPECT_NE(static_cast<const void *>(copied.begin()), static_cast<const void *>(base.begin()));
  for (const IP *r : {&moved, &copied}) {
    ASSERT_EQ(r->size(), want.size());
    for (const auto &[m, c] : *r) EXPECT_EQ(c, want.at(std::vector<Index>(m.begin(), m.end())));
    EXPECT_EQ(r->At(Binary{5, 77}), -3);
    EXPECT_EQ(r->At(Binary(longer, longer + 40)), 7);
  }
  EXPECT_TRUE(own.empty() && shared.empty());
  EXPECT_EQ(TermsOf(base), want);

  WP wide = make();
  wide.AddTerm(Binary{1, 2}, int64_t(1) << 40);
  EXPECT_THROW(wide.TakeConverted<int>(narrow), std::overflow_error);
  EXPECT_EQ(wide.size(), want.size());
  EXPECT_EQ(wide.At(Binary{1, 2}), (int64_t(1) << 40) - 149);
  // A coefficient converted to zero is left out.
  WP halves = make();
  const IP halved = halves.TakeConverted<int>([](int64_t c) { return static_cast<int>(c / 2); });
  EXPECT_FALSE(halved.Contains(Binary{149, 150}));  // -1 / 2
  EXPECT_EQ(halved.At(Binary{5, 77}), -1);
}

// Integer polynomials wrap in bulk as one by one.
// Bulk integer sums are exact: a sum beyond 32 bits is refused naming it,
// partial sums beyond 32 bits that end inside are kept, in every path (a few
// records, many, sorted runs, records merged early into 64-bit sums).
TEST(PolyStorage, IntegerBulkSums) {
  IIP a, b;
  for (Index i = 0; i < 3000; ++i) {
    a.AddTerm(Ising{i, i + 7}, 2000000000);
    b.AddTerm(Ising{i + 7, i}, 2000000000);
  }
  EXPECT_THROW((void)(a + b), IntegerOverflow);
  const IIP copy = a;
  EXPECT_THROW(a += b, IntegerOverflow);
  EXPECT_TRUE(SameTerms(a, copy));  // unchanged
  EXPECT_TRUE((a - b).empty());
  for (std::size_t n : {std::size_t(3), std::size_t(5000)}) {
    IIP r;
    IIP::BatchAdder add(r);
    for (Index i = 0; i < n; ++i) {
      add(Ising{i}, 2000000000);
      add(Ising{i}, 2000000000);
      add(Ising{i}, -2100000000);
    }
    add.Flush();
    EXPECT_EQ(r.size(), n);
    EXPECT_EQ(r.At(Ising{1}), 1900000000);
    IIP over;
    IIP::BatchAdder more(over);
    for (Index i = 0; i < n; ++i) more(Ising{i}, i + 1 == n ? 2147483647 : 1);
    more(Ising{static_cast<Index>(n - 1)}, 1);
    EXPECT_THROW(more.Flush(), IntegerOverflow);
  }
}

// A build of many records of a few keys merges them early, before all have
// arrived: the partial sums (beyond 32 bits here, each key's first half
// positive and its second half negative) are held in 64 bits, and only the
// total is checked.
TEST(PolyStorage, EarlyMergesHoldPartialSumsBeyond32Bits) {
  constexpr std::size_t kKeys = 64, kChunks = 1024, kEach = std::size_t(1) << 14;  // 2^24 records
  IIP r;
  r.AddInParallel(kChunks, [&](std::size_t k, IIP::Sink &add) {
    for (std::size_t i = 0; i < kEach; ++i)
      add(Ising::Single(static_cast<Index>(i % kKeys)), k < kChunks / 2 ? 1 << 20 : -(1 << 20));
    if (k == 0) add(Ising::Single(0), 5);
  });
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.At(Ising::Single(0)), 5);
}

// Sorted runs merged at once give what adding them run by run gives, bit for
// bit (cancellations, tiny values, long keys, an empty run), also when the
// merge is split over several threads.
TEST(PolyStorage, MergedRunsAreAddedRunByRun) {
  for (std::size_t scale : {1u, 40u}) {
    std::mt19937 rng(static_cast<unsigned>(scale));
    std::vector<BP> runs(12);
    for (std::size_t r = 0; r < runs.size(); ++r) {
      if (r == 3) continue;  // an empty run
      BP::BatchAdder add(runs[r]);
      const std::size_t n = (r == 0 ? 20000 : 900 * (r % 4 + 1)) * scale;
      for (std::size_t i = 0; i < n; ++i)
        add(RandomKey(rng, static_cast<Index>(n / 3 + 50), r % 3 == 1),
            rng() % 7 == 0 ? 1e-11 : 0.25 * (static_cast<double>(rng() % 9) - 4.0));
      add.Flush();
      ASSERT_TRUE(runs[r].TermsSorted());
    }
    const double scale_of[] = {1.0, -1.0, 3.0};
    std::vector<std::size_t> sizes;
    for (const BP &r : runs) sizes.push_back(r.size());
    BP merged, one;
    merged.MergeRuns(
        sizes, [&](std::size_t r, std::size_t i) -> const Binary & { return runs[r].begin()[i].first; },
        [&](std::size_t r, std::size_t i) { return runs[r].begin()[i].second * scale_of[r % 3]; });
    for (std::size_t r = 0; r < runs.size(); ++r)
      for (const auto &[m, c] : runs[r]) one.AddTerm(m, c * scale_of[r % 3]);
    EXPECT_TRUE(SameTerms(merged, one)) << scale;
    EXPECT_TRUE(merged.TermsSorted());
  }
}

// The pieces of bulk building on words of many shapes: the in-cache radix
// sort is the stable sort by word; a part is the number of splitters at or
// below a word; parts moved together keep their records in order, on any
// number of threads.
TEST(PolyStorage, BulkBuildingPieces) {
  using R = poly_detail::Rec<double>;
  std::mt19937_64 rng(11);
  struct Shape {
    const char *name;
    uint64_t (*draw)(std::mt19937_64 &);
  };
  const Shape shapes[] = {
      {"any word", [](std::mt19937_64 &g) { return g(); }},
      {"pairs of close indices", [](std::mt19937_64 &g) { return ((g() % 40 + 9000) << 32) | (g() % 90000); }},
      {"few words", [](std::mt19937_64 &g) { return g() % 3; }},
      {"two clusters", [](std::mt19937_64 &g) { return g() % 2 ? g() % 1000 : UINT64_MAX - g() % 1000; }},
      {"alternate bits", [](std::mt19937_64 &g) { return g() & UINT64_C(0x5555555555555555); }},
  };
  std::vector<uint32_t> count(poly_detail::kSortCounts);
  for (const Shape &shape : shapes) {
    for (std::size_t n : {1u, 31u, 33u, 5000u, 20000u}) {
      std::vector<R> a(n), b(n);
      for (std::size_t i = 0; i < n; ++i) a[i] = {shape.draw(rng), static_cast<double>(i)};
      std::vector<R> want = a;
      std::stable_sort(want.begin(), want.end(), [](const R &x, const R &y) { return x.word < y.word; });
      const R *got = poly_detail::SortShortRecs(a.data(), b.data(), n, count.data());
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(got[i].word, want[i].word) << shape.name << " n " << n << " at " << i;
        ASSERT_EQ(got[i].coef, want[i].coef) << shape.name << " n " << n << " at " << i;  // stable
      }
    }
    std::vector<uint64_t> samples(5000);
    for (auto &w : samples) w = shape.draw(rng);
    std::sort(samples.begin(), samples.end());
    for (std::size_t parts : {2u, 7u, 300u}) {
      const poly_detail::KeySplit split(samples, parts);
      std::vector<uint64_t> lower;
      for (std::size_t p = 1; p < split.parts(); ++p) lower.push_back(split.Lower(p));
      for (int k = 0; k < 2000; ++k) {
        const uint64_t w = k % 2 ? shape.draw(rng) : samples[rng() % samples.size()];
        const auto want = static_cast<std::size_t>(std::upper_bound(lower.begin(), lower.end(), w) - lower.begin());
        ASSERT_EQ(split.PartOf(w), want) << shape.name << " parts " << parts << " word " << w;
      }
    }
  }
  // Parts with gaps behind them, moved together.
  for (std::size_t threads : {1u, 3u, 32u}) {
    std::vector<std::size_t> from, count_of, to;
    std::vector<R> block;
    std::vector<uint64_t> want;
    for (std::size_t p = 0, at = 0, out = 0; p < 400; ++p) {
      const std::size_t room = rng() % 3000, n = room ? rng() % (room + 1) : 0;
      from.push_back(at);
      count_of.push_back(n);
      to.push_back(out);
      block.resize(at + room);
      for (std::size_t i = 0; i < n; ++i) {
        block[at + i] = {rng(), 0.0};
        want.push_back(block[at + i].word);
      }
      at += room;
      out += n;
    }
    poly_detail::CompactParts(block.data(), from, count_of, to, threads);
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(block[i].word, want[i]) << threads << " threads, at " << i;
  }
}

// Records held over waves are merged early only when they repeat keys: the
// distinct count estimate is close, and chunks that give the same keys over
// and over add up, bit for bit, to what adding them one by one gives.
TEST(PolyStorage, RepeatedKeysAcrossWaves) {
  poly_detail::DistinctSketch sketch;
  for (uint64_t k = 0; k < 200000; ++k) sketch.Add((k * 7919) << 20 | k);
  EXPECT_NEAR(sketch.Estimate(), 200000.0, 200000.0 * 0.05);
  for (uint64_t k = 0; k < 200000; ++k) sketch.Add((k * 7919) << 20 | k);  // the same again
  EXPECT_NEAR(sketch.Estimate(), 200000.0, 200000.0 * 0.05);

  constexpr std::size_t kChunks = 64, kPerChunk = std::size_t(1) << 18;  // 16M records in all
  auto chunk = [](std::size_t k, auto &add) {
    for (std::size_t j = 0; j < kPerChunk; ++j) {
      const Index i = static_cast<Index>((j * 2654435761u + k) % 5000);
      add(Binary{i, i + 1 + static_cast<Index>(k % 3)}, 0.1 + static_cast<double>((j + k) % 7) * 0.01);
    }
  };
  BP parallel, one;
  parallel.AddInParallel(kChunks, [&](std::size_t) { return kPerChunk; }, chunk, false);
  struct Direct {
    BP &p;
    void operator()(Binary m, double c) { p.AddTerm(m, c); }
  } direct{one};
  for (std::size_t k = 0; k < kChunks; ++k) chunk(k, direct);
  EXPECT_EQ(parallel.size(), one.size());
  EXPECT_TRUE(SameTerms(parallel, one));
}

// Chunks run again instead of collected give, bit for bit, what collecting
// gives (repeated keys across chunks, cancellations, long keys); a chunk that
// gives other terms when it runs again is an error, not a wrong result.
TEST(PolyStorage, ChunksRunAgainBuildWhatCollectingBuilds) {
  constexpr std::size_t kChunks = 40, kPerChunk = 40000;  // enough to run the chunks again
  auto chunk = [](std::size_t k, auto &add) {
    std::mt19937 rng(static_cast<unsigned>(k));
    for (std::size_t j = 0; j < kPerChunk; ++j) {
      const double c = rng() % 11 == 0 ? -0.1 : 0.1 * static_cast<double>(rng() % 5);
      add(RandomKey(rng, 3000, j % 50 == 0), c);
    }
  };
  auto bound = [](std::size_t) { return kPerChunk; };
  BP again, collected;
  again.AddReplaying(kChunks, bound, chunk, false);
  collected.AddInParallel(kChunks, bound, chunk, true);
  EXPECT_GT(again.size(), 1000u);
  EXPECT_TRUE(SameTerms(again, collected));
  EXPECT_TRUE(again.TermsSorted());

  // Chunks are run again only when the process may use two processors.
  if (ThreadsFor(kChunks, 1) < 2) return;
  std::atomic<int> runs{0};
  BP changing;
  EXPECT_THROW(changing.AddReplaying(kChunks, bound,
                                     [&](std::size_t k, auto &add) {
                                       chunk(k, add);
                                       if (k == 7 && runs.fetch_add(1) > 1) add(Binary{1, 2, 3}, 1.0);
                                     },
                                     false),
               std::logic_error);
  EXPECT_TRUE(changing.empty());
}

// Products and renamings of a few terms are built at once: the same
// coefficients, bit for bit, as adding every product (or renamed term) one
// by one in order, with repeats that cancel, the constant, keys at the top
// of the index range, long keys beside short ones, and sizes on both sides
// of where the building changes.
TEST(PolyStorage, FewTermsBuiltAtOnceFollowTheRule) {
  std::mt19937 rng(11);
  auto random_poly = [&](std::size_t n, Index span, bool long_keys) {
    BP p;
    while (p.size() < n) p.AddTerm(RandomKey(rng, span, long_keys), (rng() % 2 ? 0.1 : -0.3) * double(1 + rng() % 4));
    return p;
  };
  struct Case {
    std::size_t na, nb;
    bool long_keys;
  };
  const Case products[] = {{1, 1, false}, {3, 5, false}, {8, 8, false}, {9, 9, false}, {16, 16, false},
                           {12, 30, false}, {17, 17, false}, {6, 6, true}};
  for (const auto &c : products) {
    for (int round = 0; round < 20; ++round) {
      // Degree one or two only, so that repeats meet; a few variables, so
      // that they meet often.
      BP a = random_poly(c.na, 12, false), b = random_poly(c.nb, 12, false);
      if (c.long_keys) a.AddTerm(Binary{1, 2, 3}, 0.5);
      EXPECT_TRUE(SameTerms(BP::Multiply(a, b), ReferenceProduct(a, b))) << c.na << "x" << c.nb;
      if (b.size() < 16) EXPECT_TRUE(SameTerms(BP::Multiply(b, b), ReferenceProduct(b, b))) << c.nb;
    }
  }
  // Renamings that fold variables together (x3 and x2 meet, x_i x_j may
  // become x_k).
  for (std::size_t n : {1u, 7u, 40u, 256u, 257u, 600u}) {
    for (bool long_keys : {false, true}) {
      const BP p = random_poly(n, static_cast<Index>(n + 8), long_keys);
      auto fold = [](Index i) { return i >= 0xfffffff0u ? i : i / 2; };
      BP ref;
      for (const auto &[m, c] : p) {
        std::vector<Index> ix;
        for (Index i : m) ix.push_back(fold(i));
        ref.AddTerm(Binary(ix.begin(), ix.end()), c);
      }
      EXPECT_TRUE(SameTerms(ChangeVariables(p, fold), ref)) << n << " long " << long_keys;
    }
  }
}

// Indices moved in order: every term keeps its place and coefficient, the
// terms are found again (sorted or indexed, long keys included), and a copy
// that shared the terms keeps the old indices.
TEST(PolyStorage, IndicesMovedInOrder) {
  auto move = [](Index i) { return i >= 50 ? i + 1000 : i; };
  for (int shape = 0; shape < 4; ++shape) {
    BP p;
    if (shape == 0) p.AddTerm(Binary{60}, 2.0);  // one term, held inline
    for (Index i = 0; shape > 0 && i < 120; ++i) {
      const Index j = shape == 2 ? 119 - i : i;  // descending: indexed, not sorted
      p.AddTerm(Binary{j, j + 1}, 0.5 * j);
      if (shape == 3 && j % 10 == 0) p.AddTerm(Binary{j, j + 2, j + 3}, 1.0);
    }
    p.AddTerm(Binary(), 4.0);
    const BP before = p;
    p.MapIndicesInOrder(move);
    ASSERT_EQ(p.size(), before.size());
    for (std::size_t k = 0; k < p.size(); ++k) {
      const auto &[m, c] = p.begin()[k];
      const auto &[old_m, old_c] = before.begin()[k];
      std::vector<Index> want;
      for (Index i : old_m) want.push_back(move(i));
      EXPECT_EQ(IndicesOf(m), want) << shape;
      EXPECT_EQ(c, old_c);
      EXPECT_EQ(p.At(m), c) << shape;
    }
    if (shape > 0) {
      EXPECT_EQ(before.At(Binary{60, 61}), 30.0);
      EXPECT_FALSE(p.Contains(Binary{60, 61}));
    }
  }
}

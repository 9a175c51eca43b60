// Polynomial arrays and views below Python: slicing against Python's slice
// rules, bounds of views, storage sharing, broadcasting, reductions,
// Einstein summation and the text form.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/array/einsum.hpp"
#include "core/array/poly_array.hpp"
#include "core/array/symbols.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "core/poly_text.hpp"
#include "interrupt_test_util.hpp"

using namespace tessel;
using BP = Poly<Binary, double>;
using Arr = PolyArray<Binary, double>;
using View = PolyArrayView<Binary, double>;

namespace {

// An array of the constants 0, 1, 2, ... in row-major order.
Arr Iota(ArrayShape shape) {
  Arr a(shape);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = BP(static_cast<double>(i));
  return a;
}

std::vector<double> Values(const View &v) {
  std::vector<double> out;
  for (double x : v.Numbers()) out.push_back(x);
  return out;
}

// Python's slice of range(n), written out the plain way.
std::vector<double> PythonSlice(std::int64_t n, std::optional<std::int64_t> start, std::optional<std::int64_t> stop,
                                std::int64_t step) {
  auto norm = [&](std::optional<std::int64_t> v, std::int64_t missing, std::int64_t lo, std::int64_t hi) {
    if (!v) return missing;
    std::int64_t x = *v < 0 ? *v + n : *v;
    return std::clamp(x, lo, hi);
  };
  std::vector<double> out;
  if (step > 0) {
    const auto b = norm(start, 0, 0, n), e = norm(stop, n, 0, n);
    for (auto i = b; i < e; i += step) out.push_back(static_cast<double>(i));
  } else {
    const auto b = norm(start, n - 1, -1, n - 1), e = norm(stop, -1, -1, n - 1);
    for (auto i = b; i > e; i += step) out.push_back(static_cast<double>(i));
  }
  return out;
}

}  // namespace

TEST(ArrayCore, SlicesFollowPythonRules) {
  const std::vector<std::optional<std::int64_t>> bounds = {std::nullopt, -9, -6, -5, -2, -1, 0, 1, 2, 4, 5, 9};
  for (std::int64_t n : {0, 1, 5}) {
    const Arr a = Iota({static_cast<std::size_t>(n)});
    for (std::int64_t step : {-7, -2, -1, 1, 2, 3}) {
      for (auto start : bounds) {
        for (auto stop : bounds) {
          const View v = a.AsView().Sliced({SliceItem::Range(start, stop, step)});
          EXPECT_EQ(Values(v), PythonSlice(n, start, stop, step))
              << "n=" << n << " start=" << start.value_or(99) << " stop=" << stop.value_or(99) << " step=" << step;
        }
      }
    }
  }
}

TEST(ArrayCore, SliceListsAndTheirRefusals) {
  const Arr a = Iota({2, 3, 4});
  // a[1, ..., ::-2] -> elements (1, j, 3) and (1, j, 1)
  View v = a.AsView().Sliced({SliceItem::Index(1), SliceItem::Ellipsis(), SliceItem::Range({}, {}, -2)});
  EXPECT_EQ(v.shape(), (ArrayShape{3, 2}));
  EXPECT_EQ(Values(v), (std::vector<double>{15, 13, 19, 17, 23, 21}));
  // a[None, 0, :, None] keeps stride 0 on the new axes
  View w = a.AsView().Sliced({SliceItem::NewAxis(), SliceItem::Index(0), SliceItem::All(), SliceItem::NewAxis()});
  EXPECT_EQ(w.shape(), (ArrayShape{1, 3, 1, 4}));
  EXPECT_EQ(w.strides(), (ArrayStrides{0, 4, 0, 1}));

  EXPECT_THROW(a.AsView().Sliced({SliceItem::Ellipsis(), SliceItem::Ellipsis()}), std::runtime_error);
  EXPECT_THROW(a.AsView().Sliced({SliceItem::Index(0), SliceItem::Index(0), SliceItem::Index(0), SliceItem::All()}),
               std::runtime_error);
  EXPECT_THROW(a.AsView().Sliced({SliceItem::Index(2)}), std::out_of_range);
  EXPECT_THROW(a.AsView().Sliced({SliceItem::Range({}, {}, 0)}), std::invalid_argument);
}

TEST(ArrayCore, ViewsCannotReachOutsideTheirStorage) {
  const Arr a = Iota({6});
  EXPECT_NO_THROW(View(a.storage(), 5, {3}, {-2}));
  EXPECT_THROW(View(a.storage(), 4, {3}, {1}), std::out_of_range);
  EXPECT_THROW(View(a.storage(), 1, {3}, {-1}), std::out_of_range);
  EXPECT_THROW(View(a.storage(), 0, {2}, {std::ptrdiff_t(1) << 62}), std::out_of_range);
  // Empty views address nothing and are always accepted.
  EXPECT_NO_THROW(View(a.storage(), 100, {0, 7}, {1, 1}));
}

TEST(ArrayCore, ShapesAndElementCounts) {
  EXPECT_EQ(RowMajorStrides({2, 1, 3}), (ArrayStrides{3, 0, 1}));
  EXPECT_EQ(RowMajorStrides({2, 0}), (ArrayStrides{0, 1}));
  EXPECT_EQ(ElementCount({}), 1u);
  EXPECT_EQ(ElementCount({3, 0, 5}), 0u);
  // Counts beyond 64 bits are refused even when another extent is 0.
  EXPECT_THROW(ElementCount({std::size_t(1) << 40, std::size_t(1) << 40}), std::length_error);
  EXPECT_THROW(ElementCount({0, std::size_t(1) << 40, std::size_t(1) << 40}), std::length_error);
}

TEST(ArrayCore, ReshapeResolution) {
  struct Case {
    std::vector<int> entries;
    std::size_t n;
    std::optional<ArrayShape> shape;  // nullopt: refused
    const char *message;
  };
  const Case cases[] = {
      {{3, -1}, 6, ArrayShape{3, 2}, nullptr},
      {{-1}, 6, ArrayShape{6}, nullptr},
      {{}, 1, ArrayShape{}, nullptr},
      {{0, 5}, 0, ArrayShape{0, 5}, nullptr},
      {{-1, 3}, 0, ArrayShape{0, 3}, nullptr},
      {{4}, 6, std::nullopt, "Negative axis size cannot be inferred. Shape mismatch."},
      {{3}, 6, std::nullopt, "Cannot reshape with incorrect number of elements. Do you mean to resize?"},
      {{6, 0}, 6, std::nullopt, "Cannot reshape with incorrect number of elements. Do you mean to resize?"},
      {{0, -1}, 0, std::nullopt, "Negative axis size cannot be inferred. Shape mismatch."},
      {{-2, -3}, 6, std::nullopt, "Cannot reshape with incorrect number of elements. Do you mean to resize?"},
      {{-1, -1}, 6, std::nullopt, "Cannot reshape with incorrect number of elements. Do you mean to resize?"},
      {{-1, 2, -1}, 6, std::nullopt, "Cannot reshape with incorrect number of elements. Do you mean to resize?"},
      {{65536, 65536, 65536, 65536, 65536}, 6, std::nullopt, "Negative axis size cannot be inferred. Shape mismatch."},
  };
  for (const auto &c : cases) {
    if (c.shape) {
      EXPECT_EQ(ResolveReshape(c.entries, c.n), *c.shape);
    } else {
      try {
        ResolveReshape(c.entries, c.n);
        ADD_FAILURE() << "accepted: " << c.message;
      } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

TEST(ArrayCore, NewShapeLeavesEarlierViewsOnTheOldStorage) {
  Arr a = Iota({2, 3});
  const View row = a.AsView().SubView(1);
  a.SetShape({3, 2});
  EXPECT_EQ(a.shape(), (ArrayShape{3, 2}));
  a[3] = BP(100.0);
  EXPECT_EQ(Values(row), (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(Values(a.AsView()), (std::vector<double>{0, 1, 2, 100, 4, 5}));
  // Refused shapes leave the array as it was.
  EXPECT_THROW(a.SetShape({4}), std::runtime_error);
  EXPECT_EQ(a.shape(), (ArrayShape{3, 2}));
}

TEST(ArrayCore, AssignmentBroadcastsAndReadsTheValueFirst) {
  Arr a = Iota({5});
  // a[1:5] = a[0:4]
  a.AsView().Sliced({SliceItem::Range(1, 5, {})}).Assign(a.AsView().Sliced({SliceItem::Range(0, 4, {})}));
  EXPECT_EQ(Values(a.AsView()), (std::vector<double>{0, 0, 1, 2, 3}));
  // a[::-1] = a reverses
  a.AsView().Sliced({SliceItem::Range({}, {}, -1)}).Assign(a.AsView());
  EXPECT_EQ(Values(a.AsView()), (std::vector<double>{3, 2, 1, 0, 0}));

  Arr m = Iota({2, 3});
  m.AsView().Assign(Iota({3}).AsView());
  EXPECT_EQ(Values(m.AsView()), (std::vector<double>{0, 1, 2, 0, 1, 2}));
  m.AsView().Assign(Iota({2, 1}).AsView());
  EXPECT_EQ(Values(m.AsView()), (std::vector<double>{0, 0, 0, 1, 1, 1}));

  // A selection axis of extent 1 never stretches to a longer value axis.
  Arr t = Iota({2, 3});
  const View column = t.AsView().Sliced({SliceItem::All(), SliceItem::Range(0, 1, {})});
  EXPECT_THROW(column.Assign(Iota({2, 3}).AsView()), std::runtime_error);
  EXPECT_THROW(t.AsView().Assign(Iota({2, 2}).AsView()), std::runtime_error);
  EXPECT_THROW(t.AsView().SubView(0).Assign(Iota({2, 3}).AsView()), std::runtime_error);
  EXPECT_EQ(Values(t.AsView()), (std::vector<double>{0, 1, 2, 3, 4, 5}));
  // A value axis of extent 0 against a selection axis of extent 1 writes nothing.
  EXPECT_NO_THROW(Iota({1}).AsView().Assign(Arr(ArrayShape{0}).AsView()));
}

TEST(ArrayCore, SumOverAxesGroupsAsSpecified) {
  // Along axis 1: the first two elements cancel to within 1e-10, so the
  // monomial is dropped there and restarts from the third element.
  Arr a(ArrayShape{1, 3});
  a[0] = BP(Binary::Single(0), 1.0);
  a[1] = BP(Binary::Single(0), -1.0 + 5e-11);
  a[2] = BP(Binary::Single(0), 3e-10);
  for (const Arr &s : {a.AsView().SumAxis(1), a.AsView().SumAxes({-1})}) {
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].At(Binary::Single(0)), 3e-10);
  }

  const Arr b = Iota({2, 3, 4});
  const Arr s02 = b.AsView().SumAxes({0, 2});
  EXPECT_EQ(s02.shape(), (ArrayShape{3}));
  EXPECT_EQ(Values(s02.AsView()), (std::vector<double>{60, 92, 124}));
  const Arr s01 = b.AsView().SumAxes({0, -2});
  EXPECT_EQ(Values(s01.AsView()), (std::vector<double>{60, 66, 72, 78}));
  EXPECT_EQ(b.AsView().SumAxes({0, 1, 2}).shape(), ArrayShape{});
  EXPECT_EQ(Values(b.AsView().SumAxes({0, 1, 2}).AsView()), (std::vector<double>{276}));

  // Real sums over axes that end with the last one add each block (the run
  // of listed axes at the end) first, then the block sums in order:
  // (1e16 + 1) + (-1e16 + 1) rounds to 0; the same elements as one block
  // (axes 1 and 2 after a transposition) sum to 1.
  Arr c(ArrayShape{2, 1, 2});
  const double values[] = {1e16, 1, -1e16, 1};
  for (std::size_t i = 0; i < 4; ++i) c[i] = BP(values[i]);
  EXPECT_TRUE(c.AsView().SumAxes({0, 2})[0].empty());
  EXPECT_EQ(Values(c.AsView().Transposed({1, 0, 2}).SumAxes({1, 2}).AsView()), (std::vector<double>{1}));
}

TEST(ArrayCore, EinsteinSumMatchesPlainLoops) {
  const Arr a = Iota({2, 3}), b = Iota({3, 4});
  const Arr c = EinsteinSum<Binary, double>("ij,jk->ik", {a.AsView(), b.AsView()});
  ASSERT_EQ(c.shape(), (ArrayShape{2, 4}));
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t k = 0; k < 4; ++k) {
      double want = 0;
      for (std::size_t j = 0; j < 3; ++j) want += double(i * 3 + j) * double(j * 4 + k);
      EXPECT_EQ(View::NumberOf(c[i * 4 + k]), want);
    }
  const Arr trace = EinsteinSum<Binary, double>("ii", {Iota({3, 3}).AsView()});
  EXPECT_EQ(View::NumberOf(trace[0]), 0.0 + 4 + 8);
  EXPECT_THROW((EinsteinSum<Binary, double>("ii", {Iota({2, 3}).AsView()})), std::invalid_argument);
}

// A long Einstein sum asks the interrupt hook as it goes.
TEST(ArrayCore, LongEinsteinSumsStopOnAnInterrupt) {
  const Arr a = Iota({300}), b = Iota({300});
  {
    interrupt_test::HookScope scope(&interrupt_test::AlwaysInterrupted);
    EXPECT_THROW((EinsteinSum<Binary, double>("i,j->", {a.AsView(), b.AsView()})), utility::KeyboardInterrupt);
    EXPECT_THROW((EinsteinSum<Binary, double>("i,j->i", {a.AsView(), b.AsView()})), utility::KeyboardInterrupt);
  }
  interrupt_test::HookScope scope(&interrupt_test::NeverInterrupted);
  const Arr total = EinsteinSum<Binary, double>("i,j->", {a.AsView(), b.AsView()});
  EXPECT_EQ(View::NumberOf(total[0]), 299.0 * 300 / 2 * 299 * 300 / 2);
  EXPECT_GT(interrupt_test::hook_calls.load(), 0);
}

// The elements of an array dropped while an interrupt unwinds (those of a
// stopped sum's result) are freed on the release thread, after the interrupt
// is reported; dropped for another failure, they are freed at once.
TEST(ArrayCore, ElementsDroppedForAnInterruptAreFreedLater) {
  // The release thread waits on this until the end of the test, so what it
  // is handed meanwhile stays.
  static std::atomic<bool> open{false};
  struct Open {
    ~Open() { open = true; }
  } opened_at_the_end;
  ReleaseLater([] {
    while (!open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  {
    interrupt_test::HookScope scope(&interrupt_test::NeverInterrupted);
    utility::CheckInterrupt();  // an interrupt an earlier test raised counts no more
  }
  std::weak_ptr<Arr::Storage> kept;
  for (const bool interrupt : {false, true}) {
    std::weak_ptr<Arr::Storage> storage;
    try {
      interrupt_test::HookScope scope(&interrupt_test::AlwaysInterrupted);
      const Arr a = SymbolGenerator2<Binary, double>().Array({300, 300});
      storage = a.storage();
      if (interrupt) utility::CheckInterrupt();
      throw std::runtime_error("another failure");
    } catch (const utility::KeyboardInterrupt &) {
      EXPECT_TRUE(interrupt);
      EXPECT_FALSE(storage.expired());
      kept = storage;
    } catch (const std::runtime_error &) {
      EXPECT_FALSE(interrupt);
      EXPECT_TRUE(storage.expired());
    }
  }
  open = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!kept.expired() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(kept.expired());
}

// The route-length sum of a travelling-salesman formulation and its kin,
// against the definition written out with polynomial products: operands of
// single variables and constants (products read from flat tables), with
// zero elements among them, and with elements of several terms (polynomial
// products), in one and several output elements. The cases alternate the
// coefficient signs so that some products cancel.
TEST(ArrayCore, EinsteinSumOfPolynomialsMatchesDefinition) {
  const std::size_t n = 5;
  Arr q = SymbolGenerator2<Binary, double>().Array({n, n});
  const Arr rolled = q.AsView().Roll(-1, 0);
  Arr d(ArrayShape{n, n});
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) d[i * n + j] = BP(i == j ? 0.0 : double((i + 2 * j) % 4) - 1.5);
  // Several terms per element: x + 2 y - 1 over neighbouring variables.
  Arr mixed(ArrayShape{n, n});
  for (std::size_t k = 0; k < n * n; ++k) {
    BP p = q[k];
    p += BP(Binary::Single(static_cast<Index>((k + 1) % (n * n))), 2.0);
    p -= 1.0;
    mixed[k] = k % 3 == 0 ? q[k] : p;
  }
  struct Case {
    const Arr *a, *b, *c;
    const char *subscripts;
    bool one_output;
  };
  for (const Case &cs : {Case{&d, &q, &rolled, "ij,ti,tj->", true}, Case{&d, &mixed, &rolled, "ij,ti,tj->", true},
                         Case{&d, &q, &mixed, "ij,ti,tj->t", false}, Case{&d, &q, &rolled, "ij,ti,tj->i", false}}) {
    SCOPED_TRACE(cs.subscripts);
    const Arr got = EinsteinSum<Binary, double>(cs.subscripts, {cs.a->AsView(), cs.b->AsView(), cs.c->AsView()});
    std::vector<BP> want(cs.one_output ? 1 : n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        for (std::size_t t = 0; t < n; ++t) {
          BP term = (*cs.a)[i * n + j] * (*cs.b)[t * n + i] * (*cs.c)[t * n + j];
          const bool by_t = std::string(cs.subscripts).back() == 't';
          want[cs.one_output ? 0 : by_t ? t : i] += term;
        }
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t e = 0; e < want.size(); ++e) EXPECT_TRUE(got[e].Equals(want[e])) << e << ": " << got[e];
  }
  // Products that cancel leave no term, and a zero factor contributes none.
  Arr plus_minus(ArrayShape{2});
  plus_minus[0] = BP(1.0);
  plus_minus[1] = BP(-1.0);
  Arr same(ArrayShape{2});
  same[0] = same[1] = q[0];
  Arr zero_one(ArrayShape{2});
  zero_one[1] = BP(3.0);
  for (int rep = 0; rep < 2; ++rep) {
    const Arr cancel = EinsteinSum<Binary, double>("i,i->", {plus_minus.AsView(), same.AsView()});
    EXPECT_TRUE(cancel[0].empty());
    const Arr zeros = EinsteinSum<Binary, double>("i,i,j->", {zero_one.AsView(), same.AsView(), same.AsView()});
    EXPECT_TRUE(zeros[0].Equals(BP(Binary::Single(0), 6.0)));
  }
}

// Einstein sums whose elements have one term at most (read from flat tables,
// keys multiplied as words) against the definition with polynomial products,
// for both kinds: constants, single variables and pairs, empty elements,
// repeated indices that fold (x x = x, s s = 1), products of four indices and
// more, no summed subscript, a diagonal and three operands.
template <class K>
void ExpectSingleTermSumsMatchProducts() {
  using P = Poly<K, double>;
  using A = PolyArray<K, double>;
  const std::size_t n = 4;
  A a(ArrayShape{n, n}), b(ArrayShape{n, n});
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const auto u = static_cast<Index>(i), v = static_cast<Index>(j);
      const double c = static_cast<double>((3 * i + j) % 5) - 2.0;  // zero now and then: no term
      switch ((i + 2 * j) % 4) {
        case 0: a[i * n + j] = P(c); break;
        case 1: a[i * n + j] = P(K::Single(u), c); break;
        case 2: a[i * n + j] = P(u == v ? K::Single(u) : K{u, v}, c); break;
        default: a[i * n + j] = P(K{u, v + 4}, c);
      }
      b[i * n + j] = (i + j) % 3 == 0 ? P(K{v, u + 1}, 1.5) : P(K::Single(v), -1.0);
    }
  auto at = [n](const A &x, std::size_t i, std::size_t j) -> const P & { return x[i * n + j]; };
  struct Case {
    const char *subscripts;
    std::vector<const A *> operands;
  };
  // Each case has more products than operand elements (so the tables are
  // worth making).
  const std::vector<Case> cases = {{"ij,jk->ik", {&a, &b}},  {"ij,kj->ikj", {&a, &b}},       {"ij,jk->", {&a, &b}},
                                   {"ii,ij,jk->k", {&a, &b, &b}}, {"ij,jk,ki->", {&a, &b, &a}}};
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.subscripts);
    std::vector<PolyArrayView<K, double>> views;
    for (const A *x : cs.operands) views.push_back(x->AsView());
    const A got = EinsteinSum<K, double>(cs.subscripts, views);
    const std::string s = cs.subscripts;
    std::size_t elements = 1;
    for (std::size_t axis = s.find("->") + 2; axis < s.size(); ++axis) elements *= n;
    std::vector<P> want(elements);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = 0; k < n; ++k) {
          if (s == "ij,jk->ik") want[i * n + k] += at(a, i, j) * at(b, j, k);
          if (s == "ij,kj->ikj") want[(i * n + k) * n + j] += at(a, i, j) * at(b, k, j);
          if (s == "ij,jk->") want[0] += at(a, i, j) * at(b, j, k);
          if (s == "ii,ij,jk->k") want[k] += at(a, i, i) * at(b, i, j) * at(b, j, k);
          if (s == "ij,jk,ki->") want[0] += at(a, i, j) * at(b, j, k) * at(a, k, i);
        }
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t e = 0; e < want.size(); ++e) EXPECT_TRUE(got[e].Equals(want[e])) << e << ": " << got[e];
  }
}

TEST(ArrayCore, EinsteinSumOfSingleTermsMatchesProducts) {
  ExpectSingleTermSumsMatchProducts<Binary>();
  ExpectSingleTermSumsMatchProducts<Ising>();
}

// A sum of many single-term products (built by running its chunks twice,
// see Poly::AddReplaying) adds the products in the order of the summed
// subscripts, bit for bit, and zero-tests each key's total once: spins that
// repeat make many products meet in one key, the constant among them.
TEST(ArrayCore, LargeEinsteinSumsAddInOrder) {
  using P = Poly<Ising, double>;
  const std::size_t n = 1100;
  PolyArray<Ising, double> a(ArrayShape{n}), b(ArrayShape{n});
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = P(Ising::Single(static_cast<Index>(i % 500)), 0.1 * static_cast<double>(i % 7 + 1));
    b[i] = P(Ising::Single(static_cast<Index>(i % 700)), i % 3 ? 0.3 : -0.7);
  }
  const PolyArray<Ising, double> got = EinsteinSum<Ising, double>("i,j->", {a.AsView(), b.AsView()});
  std::unordered_map<Ising, double> sums;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const P product = a[i] * b[j];
      sums[product.begin()->first] += product.begin()->second;
    }
  P want;
  for (const auto &[m, c] : sums)
    if (std::abs(c) > 1e-10) want.AddTerm(m, c);
  ASSERT_EQ(got[0].size(), want.size());
  for (const auto &[m, c] : want) {
    const double *have = got[0].Find(m);
    ASSERT_NE(have, nullptr);
    EXPECT_EQ(*have, c);
  }
}

TEST(ArrayCore, SymbolGeneratorNeverRepeatsAnIndex) {
  SymbolGenerator2<Binary, double> g(4294967294u);
  EXPECT_EQ(g.Array({2}).size(), 2u);
  EXPECT_THROW(g.Scalar(), std::overflow_error);
  SymbolGenerator2<Binary, double> h(4294967295u);
  EXPECT_THROW(h.Array({2}), std::overflow_error);
  EXPECT_EQ(h.next(), 4294967295u);
}

TEST(ArrayCore, TextLayout) {
  Arr a(ArrayShape{2, 2});
  a[0] = BP(Binary::Single(0));
  a[1] = BP(Binary::Single(1)) + 1.0;
  a[2] = BP(Binary::Single(2), 2.0);
  EXPECT_EQ(a.AsView().ToString(), "[[    q_0, q_1 + 1],\n [  2 q_2,       0]]");

  SymbolGenerator2<Binary, double> g;
  EXPECT_EQ(g.Array({16}).AsView().ToString(),
            "[ q_0,  q_1,  q_2,  q_3,  q_4,  q_5,  q_6,  q_7,  q_8,  q_9, q_10, q_11,\n q_12, q_13, q_14, q_15]");
  SymbolGenerator2<Binary, double> h;
  EXPECT_EQ(h.Array({1001}).AsView().ToString(), "[   q_0,    q_1,    q_2, ...,  q_998,  q_999, q_1000]");
  SymbolGenerator2<Binary, double> k;
  EXPECT_EQ(k.Array({2, 2, 2}).AsView().ToString(), "[[[q_0, q_1],\n  [q_2, q_3]],\n [[q_4, q_5],\n  [q_6, q_7]]]");
  EXPECT_EQ(Arr(ArrayShape{2, 0}).AsView().ToString(), "[]");
  EXPECT_EQ(Arr().AsView().ToString(), "0");
}

// The storage of arrays' elements: large blocks are kept for the next array
// of their length, within a bound.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/array/element_storage.hpp"

using tessel::array_detail::KeptBlocks;

namespace {

TEST(KeptBlocks, TheBlockFreedLastServesTheNextOfItsLength) {
  KeptBlocks::Release();
  constexpr std::size_t bytes = std::size_t(3) << 20;
  void *a = KeptBlocks::Take(bytes);
  std::memset(a, 1, bytes);
  KeptBlocks::Give(a, bytes);
  void *other = KeptBlocks::Take(bytes / 2);  // another length: a block of its own
  EXPECT_NE(other, a);
  void *b = KeptBlocks::Take(bytes);
  EXPECT_EQ(b, a);
  KeptBlocks::Give(other, bytes / 2);
  KeptBlocks::Give(b, bytes);
  KeptBlocks::Release();
}

TEST(KeptBlocks, BlocksBeyondTheBoundAreGivenBack) {
  KeptBlocks::Release();
  // A block larger than the bound is not kept; nor is the oldest once the
  // blocks kept pass it.
  const std::size_t large = KeptBlocks::kKeptBytes + (std::size_t(1) << 20);
  void *huge = KeptBlocks::Take(large);
  KeptBlocks::Give(huge, large);
  const std::size_t part = KeptBlocks::kKeptBytes / 2;
  void *first = KeptBlocks::Take(part), *second = KeptBlocks::Take(part), *third = KeptBlocks::Take(part);
  KeptBlocks::Give(first, part);
  KeptBlocks::Give(second, part);
  KeptBlocks::Give(third, part);
  // The newest two are kept, newest first.
  EXPECT_EQ(KeptBlocks::Take(part), third);
  EXPECT_EQ(KeptBlocks::Take(part), second);
  void *fresh = KeptBlocks::Take(part);
  KeptBlocks::Give(fresh, part);
  KeptBlocks::Give(second, part);
  KeptBlocks::Give(third, part);
  KeptBlocks::Release();
}

TEST(ElementVector, HoldsSmallAndLargeStorage) {
  tessel::array_detail::ElementVector<int> v;
  for (int i = 0; i < (1 << 20); ++i) v.push_back(i);  // passes through blocks small and large
  long long sum = 0;
  for (int x : v) sum += x;
  EXPECT_EQ(sum, (1LL << 20) * ((1 << 20) - 1) / 2);
}

// Appending an element of the row itself when the row is full, and a value
// that fails to be made, at every step of growth: the row keeps its
// elements and their values.
TEST(ElementVector, AppendsItsOwnElementsAndSurvivesAFailedValue) {
  using Row = tessel::array_detail::ElementVector<std::string>;
  Row v;
  v.emplace_back(40, 'a');
  for (int i = 1; i < 40; ++i) {
    if (i % 3 == 0) {
      EXPECT_THROW(v.Append([]() -> std::string { throw std::runtime_error("no value"); }), std::runtime_error);
    }
    v.push_back(v[0]);  // read before the row grows
    v.Append([&] { return v.back() + "b"; });
  }
  ASSERT_EQ(v.size(), 79u);
  EXPECT_EQ(v[0], std::string(40, 'a'));
  EXPECT_EQ(v[78], std::string(40, 'a') + "b");
  const Row copy = v;
  Row moved = std::move(v);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(moved.size(), copy.size());
  for (std::size_t i = 0; i < copy.size(); ++i) EXPECT_EQ(moved[i], copy[i]);
  moved = copy;
  EXPECT_EQ(moved[77], copy[77]);
  EXPECT_EQ(Row(3).size(), 3u);
  EXPECT_EQ((Row{"x", "y"}).back(), "y");
}

// An element that fails to be copied or made part way through a row's
// construction: the elements made before it are destroyed.
struct Counted {
  static inline int live = 0, copies_left = 0;
  Counted() { Make(); }
  Counted(const Counted &) { Make(); }
  Counted(Counted &&) noexcept { ++live; }
  ~Counted() { --live; }
  static void Make() {
    if (copies_left-- == 0) throw std::runtime_error("no room");
    ++live;
  }
};

TEST(ElementVector, AFailedElementFreesTheRowBuiltSoFar) {
  using Row = tessel::array_detail::ElementVector<Counted>;
  Counted::copies_left = 100;
  {
    Row row(10);
    Counted::copies_left = 4;
    EXPECT_THROW(Row copy(row), std::runtime_error);
    EXPECT_EQ(Counted::live, 10);
    Counted::copies_left = 3;
    EXPECT_THROW(Row made(8), std::runtime_error);
    EXPECT_EQ(Counted::live, 10);
  }
  EXPECT_EQ(Counted::live, 0);
}

}  // namespace

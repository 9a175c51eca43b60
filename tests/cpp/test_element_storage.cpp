// The storage of arrays' elements: large blocks are kept for the next array
// of their length, within a bound.
#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace

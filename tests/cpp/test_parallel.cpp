// Work on several threads: every index once, and a failure of any call
// reported on the calling thread after every thread has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/memory.hpp"
#include "core/parallel.hpp"
#include "core/poly.hpp"

namespace {

TEST(ParallelFor, EveryIndexOnceAndFailuresReachTheCaller) {
  const std::size_t n = 10000;
  std::vector<std::atomic<int>> seen(n);
  tessel::ParallelFor(n, 16, [&](std::size_t i) { seen[i].fetch_add(1); });
  for (const auto &s : seen) ASSERT_EQ(s.load(), 1);

  // A failure on a worker's block, on the calling thread's block, or on all.
  const std::size_t failing[] = {n - 1, 0, n / 2};
  for (std::size_t bad : failing) {
    std::atomic<std::size_t> calls{0};
    EXPECT_THROW(tessel::ParallelFor(n, 16,
                                     [&](std::size_t i) {
                                       calls.fetch_add(1);
                                       if (i == bad) throw std::bad_alloc();
                                     }),
                 std::bad_alloc);
    EXPECT_GT(calls.load(), 0u);
  }
  EXPECT_THROW(tessel::ParallelFor(n, 16, [](std::size_t i) { throw std::runtime_error(std::to_string(i)); }),
               std::runtime_error);
}

// Once the memory reserve is spent, insertions stop at the safe point before
// they touch the table, and the polynomial stays whole.
TEST(MemoryReserve, ExhaustionStopsInsertionsBeforeTheyStart) {
  tessel::Poly<tessel::Binary, double> p(tessel::Binary{0}, 1.0);
  tessel::utility::memory_exhausted = true;
  EXPECT_THROW(p.AddTerm(tessel::Binary{1}, 2.0), std::bad_alloc);
  using P = tessel::Poly<tessel::Binary, double>;
  EXPECT_THROW(P::Multiply(p, p + 1.0), std::bad_alloc);
  tessel::utility::memory_exhausted = false;
  EXPECT_EQ(p.size(), 1u);
  p.AddTerm(tessel::Binary{1}, 2.0);
  EXPECT_EQ(p.size(), 2u);
}

}  // namespace

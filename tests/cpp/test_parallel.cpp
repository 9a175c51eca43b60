// Work on several threads: every index once, and a failure of any call
// reported on the calling thread after every thread has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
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

// Work split from several threads at once shares the worker threads: every
// caller's bodies run once each, split work inside a body stays on its
// thread, and each caller gets its own failure.
TEST(RunThreads, CallersAtOnceShareTheWorkers) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 6; ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < 200; ++round) {
        const std::size_t threads = 2 + (c + round) % 20;
        std::vector<std::atomic<int>> seen(threads);
        std::atomic<int> nested{0};
        tessel::RunThreads(threads, [&](std::size_t t) {
          seen[t].fetch_add(1);
          if (!tessel::InSplitWork()) wrong.fetch_add(1);
          const auto here = std::this_thread::get_id();
          tessel::RunThreads(3, [&](std::size_t) {
            if (std::this_thread::get_id() != here) wrong.fetch_add(1);
            nested.fetch_add(1);
          });
        });
        for (auto &s : seen)
          if (s.load() != 1) wrong.fetch_add(1);
        if (nested.load() != static_cast<int>(3 * threads)) wrong.fetch_add(1);
        if (tessel::InSplitWork()) wrong.fetch_add(1);
        try {
          tessel::RunThreads(threads, [&](std::size_t t) {
            if (t == threads - 1) throw std::runtime_error(std::to_string(c));
          });
          wrong.fetch_add(1);
        } catch (const std::runtime_error &e) {
          if (e.what() != std::to_string(c)) wrong.fetch_add(1);
        }
      }
    });
  }
  for (auto &t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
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

TEST(MemoryCheck, WorkBeyondWhatTheSystemHasIsRefusedWithItsSize) {
  using tessel::utility::MemoryRefused;
  using tessel::utility::RequireMemory;
  const std::size_t available = tessel::utility::AvailableMemory();
  ASSERT_GT(available, std::size_t{1} << 20);
  EXPECT_NO_THROW(RequireMemory(1 << 20, "a small table"));
  try {
    RequireMemory(SIZE_MAX / 2, "a polynomial of 9 terms");
    FAIL() << "not refused";
  } catch (const MemoryRefused &e) {
    EXPECT_EQ(std::string(e.what()).rfind("a polynomial of 9 terms needs ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find(" is available"), std::string::npos) << e.what();
  }
  // Below the threshold nothing is read or refused.
  bool described = false;
  tessel::utility::RequireMemoryFor(1024, [&] { described = true; return std::string(); });
  EXPECT_FALSE(described);
  EXPECT_EQ(tessel::utility::SaturatingMul(SIZE_MAX / 2, 3), SIZE_MAX);
}

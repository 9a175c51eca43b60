// Running independent pieces of work on several threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace tessel {

// Calls f(i) for every i in [0, n), on up to one thread per processor, each
// thread taking a contiguous block of at least `min_block` indices (all on
// the calling thread when n is below twice that). f must not throw; each
// call must touch only what belongs to its own i.
template <class F>
void ParallelFor(std::size_t n, std::size_t min_block, F &&f) {
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min(processors, n / std::max<std::size_t>(min_block, 1));
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) f(i);
    return;
  }
  const std::size_t block = (n + threads - 1) / threads;
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) {
    const std::size_t first = t * block, last = std::min(n, first + block);
    if (first >= last) break;
    pool.emplace_back([&f, first, last] {
      for (std::size_t i = first; i < last; ++i) f(i);
    });
  }
  for (std::size_t i = 0; i < std::min(n, block); ++i) f(i);
  for (std::thread &th : pool) th.join();
}

}  // namespace tessel

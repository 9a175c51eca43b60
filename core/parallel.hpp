// Running independent pieces of work on several threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace tessel {

// Gives the calling thread its thread-local storage of this library and of the
// C++ runtime (where a thrown exception is recorded) at once. Both are
// otherwise allocated on first use, and when that first use is an exception
// thrown because memory ran out, the allocation fails and the process aborts
// instead of reporting the error. Every thread this library starts calls it
// first; the Python module calls it for the importing thread.
void PrepareThread() noexcept;

// Calls f(i) for every i in [0, n), on up to one thread per processor, each
// thread taking a contiguous block of at least `min_block` indices (all on
// the calling thread when n is below twice that). Each call must touch only
// what belongs to its own i. When calls throw, the threads still finish
// their blocks (a block stops at its first exception) and the first
// exception, in block order, is rethrown on the calling thread.
template <class F>
void ParallelFor(std::size_t n, std::size_t min_block, F &&f) {
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min(processors, n / std::max<std::size_t>(min_block, 1));
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) f(i);
    return;
  }
  const std::size_t block = (n + threads - 1) / threads;
  std::vector<std::exception_ptr> errors(threads);
  auto run = [&f, &errors, block, n](std::size_t t) {
    try {
      for (std::size_t i = t * block, last = std::min(n, (t + 1) * block); i < last; ++i) f(i);
    } catch (...) {
      errors[t] = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  try {
    for (std::size_t t = 1; t < threads && t * block < n; ++t)
      pool.emplace_back([&run, t] {
        PrepareThread();
        run(t);
      });
  } catch (...) {
    // A thread could not be started: the blocks of those that could not run
    // on the calling thread.
    for (std::size_t t = pool.size() + 1; t < threads && t * block < n; ++t) run(t);
  }
  run(0);
  for (std::thread &th : pool) th.join();
  for (const std::exception_ptr &e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace tessel

// Running independent pieces of work on several threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"

namespace tessel {

// Whether this thread runs a part of split work (ParallelFor, or the
// polynomial core's own splits): work it would split in turn stays on it, so
// that nested splits do not multiply the threads.
inline bool &InSplitWork() {
  thread_local bool inside = false;
  return inside;
}

namespace parallel_detail {

// Whether the calling thread is one of this library's own: a worker thread
// or the release thread (set as each starts). They end only with the process.
inline bool &OnLibraryThread() noexcept {
  thread_local bool own = false;
  return own;
}

// Keeps `room` for as long as the process runs, in a list that static storage
// holds: what the library's own threads make for themselves stays reachable
// to the leak check whatever it makes of those threads' own memory at exit.
// Throws std::bad_alloc.
void KeepForProcess(void *room);

}  // namespace parallel_detail

// The calling thread's own T, default-constructed at its first call. A
// thread of the program gets a thread_local T, destroyed when the thread
// ends. The library's own threads are still running when the process exits,
// so a thread_local with a destructor there would leave the C library a
// record to run it at a thread exit that never comes, which the leak check
// at exit counts or not depending on what each thread ran: those threads hold
// theirs by a plain pointer to a T kept for the process instead
// (KeepForProcess), never freed, like the threads. Throws what making a T
// throws (std::bad_alloc); the next call tries again.
template <class T>
T &ThreadRoom() {
  thread_local T *room = nullptr;  // trivially destructible: no record at exit
  if (room != nullptr) return *room;
  if (parallel_detail::OnLibraryThread()) {
    auto made = std::make_unique<T>();
    parallel_detail::KeepForProcess(made.get());
    room = made.release();
  } else {
    thread_local T own;
    room = &own;
  }
  return *room;
}

// Gives the calling thread its thread-local storage of this library and of the
// C++ runtime (where a thrown exception is recorded) at once. Both are
// otherwise allocated on first use, and when that first use is an exception
// thrown because memory ran out, the allocation fails and the process aborts
// instead of reporting the error. Every thread this library starts calls it
// first; the Python module calls it for the importing thread.
void PrepareThread() noexcept;

// The number of processors this process may run on, at least 1: those of
// the calling thread's affinity mask (taskset, os.sched_setaffinity, a
// container's cpuset), no more than its control group's CPU quota allows
// (cgroup v2 cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us, rounded
// up; the smallest along the group's ancestors). The mask is read at every
// call, since a program may change it at any time, and the worker threads
// take the mask read last before their next task; the quota is read once.
std::size_t UsableProcessors() noexcept;

// Work that frees what a stopped computation had built, run later.
class Release {
 public:
  virtual ~Release() = default;
  virtual void Run() noexcept = 0;
};

// Hands `release` to the process's release thread (started at first use),
// which runs the releases in the order given, each with the worker threads
// at hand: freeing the millions of keys a computation stopped by Ctrl-C had
// built takes seconds on few processors, and the interrupt is reported
// without waiting for it. Runs it on the calling thread when no thread can
// be had.
void ReleaseLater(std::unique_ptr<Release> release) noexcept;

// The same for a callable that owns what it frees (and does not throw).
template <class F>
void ReleaseLater(F free) noexcept {
  struct Of : Release {
    explicit Of(F g) : f(std::move(g)) {}
    void Run() noexcept override { f(); }
    F f;
  };
  std::unique_ptr<Release> r;
  try {
    r = std::make_unique<Of>(std::move(free));
  } catch (...) {
    free();  // no room for the release (`free` is moved only once it is made): freed now
    return;
  }
  ReleaseLater(std::move(r));
}

// The number of threads worth using for n units of work when each thread
// should get at least `min_per_thread` of them (1 for small work, and inside
// split work).
inline std::size_t ThreadsFor(std::size_t n, std::size_t min_per_thread) {
  if (InSplitWork()) return 1;
  const std::size_t wanted = n / std::max<std::size_t>(min_per_thread, 1);
  if (wanted <= 1) return 1;
  return std::min(UsableProcessors(), wanted);
}

namespace parallel_detail {

// Runs invoke(context, t) for t = 0 .. n - 1: t = 0 on the calling thread,
// the others on the library's worker threads, which are started once and
// wait for work without using the processor; the calling thread also runs
// the tasks that no worker has taken yet, so all are done when this
// returns, however busy the workers are. Every task runs as split work with
// one stop request (utility::SplitStop) for all of them. While the calling
// thread waits for the workers it looks for interrupts every few
// milliseconds, and stops the tasks when there is one: the interrupt (or the
// hook's error) is returned once every task has ended. The tasks must not
// throw.
std::exception_ptr RunTasks(std::size_t n, void (*invoke)(void *, std::size_t), void *context) noexcept;

// The processor limit of the CPU quota of this process's control groups,
// 0 when none is set, read from the files under `root` ("" for the system's
// own; tests give a directory that mimics /proc/self and the cgroup mounts).
std::size_t CgroupCpuLimit(const char *root) noexcept;

}  // namespace parallel_detail

// The first of the exceptions that several threads of one piece of work
// record, except that an echo of a stop (utility::SplitStopped) gives way to
// the first error that is not one: the error of the thread that stopped the
// work is reported, whichever thread recorded first.
class FirstError {
 public:
  // Records the exception being handled; only inside a catch block.
  void RecordCurrent() noexcept { Record(std::current_exception()); }
  void Record(std::exception_ptr e) noexcept {
    const Kind kind = KindOf(e);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_ || (kind_ == Kind::kEcho && kind != Kind::kEcho)) {
      error_ = std::move(e);
      kind_ = kind;
    }
  }
  explicit operator bool() const noexcept { return static_cast<bool>(error_); }
  // Rethrows the recorded error; an interrupt is rethrown as one
  // (utility::HandlingInterrupt sees it while it unwinds).
  void RethrowIfAny() const {
    if (!error_) return;
    if (kind_ != Kind::kOther) utility::NoteInterruptThrown();
    std::rethrow_exception(error_);
  }

 private:
  enum class Kind { kOther, kInterrupt, kEcho };
  static Kind KindOf(const std::exception_ptr &e) noexcept {
    try {
      std::rethrow_exception(e);
    } catch (const utility::SplitStopped &) {
      return Kind::kEcho;
    } catch (const utility::KeyboardInterrupt &) {
      return Kind::kInterrupt;
    } catch (...) {
    }
    return Kind::kOther;
  }

  std::mutex mutex_;
  std::exception_ptr error_;
  Kind kind_ = Kind::kOther;
};

// Runs body(t) for t = 0 .. threads - 1, body(0) on the calling thread, the
// others on worker threads (on the calling thread when none is free, so the
// bodies must not wait for each other; all of them on the calling thread
// inside split work); the first exception (see FirstError) is rethrown once
// all have finished. A body not started when the work is stopped (an
// interrupt, see RunTasks) does not start.
template <class Body>
void RunThreads(std::size_t threads, Body &&body) {
  if (threads <= 1) {
    body(std::size_t{0});
    return;
  }
  FirstError error;
  auto guarded = [&](std::size_t t) {
    try {
      if (utility::SplitStopRequested()) throw utility::SplitStopped();
      body(t);
    } catch (...) {
      error.RecordCurrent();
    }
  };
  if (InSplitWork()) {
    for (std::size_t t = 0; t < threads; ++t) guarded(t);
  } else {
    using Guarded = decltype(guarded);
    std::exception_ptr waiting = parallel_detail::RunTasks(
        threads, [](void *context, std::size_t t) { (*static_cast<Guarded *>(context))(t); }, &guarded);
    if (waiting) error.Record(std::move(waiting));
  }
  error.RethrowIfAny();
}

// Calls f(i) for every i in [0, n), on up to one thread per usable
// processor (UsableProcessors), each thread taking a contiguous block of at
// least `min_block` indices (all on the calling thread when n is below twice
// that). Each call must touch only what belongs to its own i. When calls
// throw, the threads still finish their blocks (a block stops at its first
// exception) and the first exception, in block order, is rethrown on the
// calling thread (an echo of a stop only when no block has another: see
// FirstError).
template <class F>
void ParallelFor(std::size_t n, std::size_t min_block, F &&f) {
  const std::size_t threads = ThreadsFor(n, min_block);
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) f(i);
    return;
  }
  const std::size_t block = (n + threads - 1) / threads;
  std::vector<std::exception_ptr> errors(threads);
  RunThreads(threads, [&](std::size_t t) {
    try {
      for (std::size_t i = t * block, last = std::min(n, (t + 1) * block); i < last; ++i) f(i);
    } catch (...) {
      errors[t] = std::current_exception();
    }
  });
  FirstError first;
  for (const std::exception_ptr &e : errors)
    if (e) first.Record(e);
  first.RethrowIfAny();
}

// Calls f(i) for every i in [0, n) on up to `threads` threads, each taking
// the next index as it becomes free. Once a call has thrown no further one
// starts, and the exception is rethrown when the running ones are done.
template <class F>
void ForEachIndex(std::size_t n, std::size_t threads, F &&f) {
  threads = std::min(threads, n);
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) f(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  RunThreads(threads, [&](std::size_t) {
    try {
      for (std::size_t i; !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
        if (utility::SplitStopRequested()) throw utility::SplitStopped();
        f(i);
      }
    } catch (...) {
      stop.store(true, std::memory_order_relaxed);  // the others take no further index
      throw;
    }
  });
}

// The range [first, last) of part t of n items split into `parts` nearly
// equal contiguous parts.
inline std::pair<std::size_t, std::size_t> PartRange(std::size_t n, std::size_t parts, std::size_t t) {
  const std::size_t q = n / parts, r = n % parts;
  const std::size_t first = t * q + std::min(t, r);
  return {first, first + q + (t < r ? 1 : 0)};
}

// Calls f(first, last) for the parts of [0, n) split over up to one thread
// per processor, each part at least `min_per_thread` long, and always to the
// end: interrupts are deferred meanwhile (utility::DeferInterrupts). For
// cleanup after a failure, such as freeing the keys of the terms a stopped
// computation had collected, which one thread would take seconds for. f must
// not throw.
template <class F>
void CleanUpInParallel(std::size_t n, std::size_t min_per_thread, F &&f) noexcept {
  const utility::DeferInterrupts defer;
  const std::size_t threads = ThreadsFor(n, min_per_thread);
  if (threads <= 1) {
    f(std::size_t{0}, n);
    utility::TidyFreedBlocks();
    return;
  }
  try {
    RunThreads(threads, [&](std::size_t t) {
      const auto [first, last] = PartRange(n, threads, t);
      f(first, last);
      utility::TidyFreedBlocks();  // each thread merges what it freed into its own arena
    });
  } catch (...) {
    // Nothing throws here: neither f nor, with interrupts deferred, the wait.
  }
  utility::TidyFreedBlocks();
}

}  // namespace tessel

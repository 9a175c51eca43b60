#include "core/parallel.hpp"

#include <cxxabi.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/memory.hpp"

namespace tessel {

void PrepareThread() noexcept {
  [[maybe_unused]] static thread_local volatile char touched = 0;
  touched = 1;
  // The runtime's per-thread exception record, which every throw reaches first.
  // The function is declared without side effects, so its result is kept.
  [[maybe_unused]] static thread_local void *volatile globals = nullptr;
  globals = abi::__cxa_get_globals();
}

namespace parallel_detail {

namespace {

// The allocator's heaps of the worker threads. glibc gives a thread that
// allocates a heap of its own, made accessible up to the top padding in force
// when the heap is made and then grown a page at a time, each step an mprotect
// that holds the process's memory-map lock, which every page fault of every
// thread waits for too. Threads that build many small results at once (the
// penalties of a model, the rows of a model file) then spend most of their
// time there. So the workers' heaps are made while the padding is raised: each
// worker allocates once as it starts, and the padding goes back when all of
// them have. The padded room is only made accessible, never touched: it adds
// nothing to the resident memory, and trimming later keeps the usual padding.
class HeapPadding {
 public:
  HeapPadding() {
#if defined(__GLIBC__)
    raised_ = mallopt(M_TOP_PAD, static_cast<int>(kWorkerHeapBytes)) == 1;
#endif
  }
  ~HeapPadding() {
#if defined(__GLIBC__)
    if (raised_) mallopt(M_TOP_PAD, static_cast<int>(UsualPadding()));
#endif
  }
  HeapPadding(const HeapPadding &) = delete;
  HeapPadding &operator=(const HeapPadding &) = delete;

  // A worker's first allocation, which gives it its heap.
  static void MakeHeap() {
    void *volatile block = std::malloc(1);
    std::free(block);
  }

 private:
  // Room each worker's heap gets at once (glibc caps a heap at 64 MiB).
  static constexpr std::size_t kWorkerHeapBytes = std::size_t(16) << 20;

  // The padding the process runs with: glibc's default, or what the
  // environment set for it (the allocator offers no way to read it back).
  static std::size_t UsualPadding() {
    std::size_t pad = std::size_t(128) << 10;
    if (const char *v = std::getenv("MALLOC_TOP_PAD_")) pad = std::strtoull(v, nullptr, 0);
    if (const char *t = std::getenv("GLIBC_TUNABLES")) {
      static constexpr char kKey[] = "glibc.malloc.top_pad=";
      if (const char *at = std::strstr(t, kKey)) pad = std::strtoull(at + sizeof kKey - 1, nullptr, 0);
    }
    return pad;
  }

  bool raised_ = false;
};

// One call of RunTasks: its tasks are claimed one by one, under the pool's
// lock, by the workers and by the calling thread.
struct Job {
  void (*invoke)(void *, std::size_t);
  void *context;
  std::size_t n;
  std::size_t next = 1;  // the next task to claim
  std::size_t left;      // tasks 1 .. n - 1 not finished yet
  std::condition_variable done;
  std::atomic<bool> stop{false};  // the tasks' stop request (utility::SplitStop)
};

// How often the calling thread looks for interrupts while it waits for the
// workers: often enough that an interrupt stops the work at once, seldom
// enough that the looks cost nothing.
constexpr std::chrono::milliseconds kWaitStep{10};

// Runs task t of `job` as split work under the job's stop request.
void Invoke(Job &job, std::size_t t) {
  std::atomic<bool> *const saved = std::exchange(utility::SplitStop(), &job.stop);
  job.invoke(job.context, t);
  utility::SplitStop() = saved;
}

// The worker threads: one per processor but one, started at first use, each
// waiting on the queue of jobs while there is nothing to claim. A job leaves
// the queue when its last task is claimed; a claimed task's job stays alive
// until its caller has seen every task finish, so a worker never touches a
// job whose call has returned.
class Pool {
 public:
  std::exception_ptr Run(std::size_t n, void (*invoke)(void *, std::size_t), void *context) {
    Job job{invoke, context, n, 1, n - 1, {}, {false}};
    std::unique_lock<std::mutex> lock(mutex_);
    StartWorkers(n - 1);
    if (workers_ > 0) {
      jobs_.push_back(&job);
      lock.unlock();
      if (n - 1 >= workers_)
        work_.notify_all();
      else
        for (std::size_t k = 1; k < n; ++k) work_.notify_one();
    } else {
      lock.unlock();
    }
    RunOne(job, 0);
    lock.lock();
    while (job.next < job.n) {
      const std::size_t t = Claim(job);
      lock.unlock();
      RunOne(job, t);
      lock.lock();
      --job.left;
    }
    // The workers' tasks look for the stop request, not for interrupts
    // (the hook serves this thread only): this thread looks while it waits.
    std::exception_ptr interrupted;
    while (!job.done.wait_for(lock, kWaitStep, [&job] { return job.left == 0; })) {
      if (interrupted || job.stop.load(std::memory_order_relaxed)) continue;
      lock.unlock();
      std::atomic<bool> *const saved = std::exchange(utility::SplitStop(), &job.stop);
      try {
        utility::CheckInterrupt();  // stops the job's tasks when it throws
      } catch (...) {
        interrupted = std::current_exception();
      }
      utility::SplitStop() = saved;
      lock.lock();
    }
    return interrupted;
  }

 private:
  // The next task of `job`, which leaves the queue with its last one; under
  // the lock.
  std::size_t Claim(Job &job) {
    const std::size_t t = job.next++;
    if (job.next == job.n) {
      for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
        if (*it == &job) {
          jobs_.erase(it);
          break;
        }
    }
    return t;
  }
  static void RunOne(Job &job, std::size_t t) {
    const bool was_inside = std::exchange(InSplitWork(), true);
    Invoke(job, t);
    InSplitWork() = was_inside;
  }
  // Up to `want` workers in all, no more than one per processor but one, and
  // no more than a small share of the memory the process can still get
  // allows for their stacks. Under an address-space limit each worker also
  // counts the heap the allocator reserves for a new thread (64 MB of address
  // space, mapped but not touched): workers that take the last of it would
  // leave the calling thread unable to allocate after a refused build.
  void StartWorkers(std::size_t want) {
    static const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    want = std::min(want, processors - 1);
    if (workers_ >= want || failed_) return;
    want = std::min(want, workers_ + utility::AvailableMemory() / (8 * kStackBytes));
    const std::size_t address_space = utility::AvailableAddressSpace();
    if (address_space != SIZE_MAX)
      want = std::min(want, workers_ + address_space / (8 * (kStackBytes + kThreadHeapBytes)));
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setstacksize(&attr, kStackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    {
      const HeapPadding padding;
      for (; workers_ < want; ++workers_) {
        pthread_t thread;
        if (pthread_create(&thread, &attr, &Pool::Start, this) != 0) {
          failed_ = true;  // fewer workers; the callers run what they do not take
          break;
        }
      }
      // Every worker has its heap before the padding goes back.
      for (std::size_t seen; (seen = heaps_.load(std::memory_order_acquire)) < workers_;)
        heaps_.wait(seen, std::memory_order_acquire);
    }
    pthread_attr_destroy(&attr);
  }
  static void *Start(void *pool) {
    static_cast<Pool *>(pool)->Work();
    return nullptr;
  }
  void Work() {
    PrepareThread();
    HeapPadding::MakeHeap();
    heaps_.fetch_add(1, std::memory_order_release);
    heaps_.notify_all();
    InSplitWork() = true;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !jobs_.empty(); });
      Job &job = *jobs_.front();
      const std::size_t t = Claim(job);
      lock.unlock();
      Invoke(job, t);
      lock.lock();
      if (--job.left == 0) job.done.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<Job *> jobs_;
  std::size_t workers_ = 0;
  bool failed_ = false;  // a worker could not be started: no further tries
  std::atomic<std::size_t> heaps_{0};  // workers that have made their heap
  // The split work of this library keeps its data on the heap.
  static constexpr std::size_t kStackBytes = std::size_t(2) << 20;
  static constexpr std::size_t kThreadHeapBytes = std::size_t(64) << 20;
};

// The process's pool. A child made by fork() has none of the parent's
// threads: it starts a pool of its own (the parent's is left as it was).
std::atomic<Pool *> pool{nullptr};
std::once_flag fork_handler;

Pool &ThePool() {
  Pool *p = pool.load(std::memory_order_acquire);
  if (p) return *p;
  std::call_once(fork_handler, [] { pthread_atfork(nullptr, nullptr, [] { pool.store(nullptr); }); });
  Pool *fresh = new Pool;
  Pool *expected = nullptr;
  if (!pool.compare_exchange_strong(expected, fresh)) {
    delete fresh;
    return *expected;
  }
  return *fresh;
}

}  // namespace

std::exception_ptr RunTasks(std::size_t n, void (*invoke)(void *, std::size_t), void *context) noexcept {
  if (n == 0) return nullptr;
  Pool *p = nullptr;
  try {
    p = &ThePool();
  } catch (...) {
    // No pool: every task on the calling thread, which looks for interrupts
    // itself.
    Job job{invoke, context, n, n, 0, {}, {false}};
    const bool was_inside = std::exchange(InSplitWork(), true);
    for (std::size_t t = 0; t < n; ++t) Invoke(job, t);
    InSplitWork() = was_inside;
    return nullptr;
  }
  return p->Run(n, invoke, context);
}

}  // namespace parallel_detail

}  // namespace tessel

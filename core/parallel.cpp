#include "core/parallel.hpp"

#include <cxxabi.h>
#include <pthread.h>
#include <sched.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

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

// ---- the processors this process may use --------------------------------------------

// A processor mask as the kernel's affinity calls take it: words of bits.
using CpuMask = std::vector<unsigned long>;

// The calling thread's affinity mask into `mask`; false when it cannot be
// read. The mask starts at the C library's 1024 processors and doubles while
// the kernel refuses it as too small.
bool ReadAffinity(CpuMask &mask) {
  static std::atomic<std::size_t> words{sizeof(cpu_set_t) / sizeof(unsigned long)};
  constexpr std::size_t kMaxWords = std::size_t(1) << 16;
  for (std::size_t n = words.load(std::memory_order_relaxed); n <= kMaxWords; n *= 2) {
    mask.assign(n, 0);
    if (sched_getaffinity(0, n * sizeof(unsigned long), reinterpret_cast<cpu_set_t *>(mask.data())) == 0) {
      words.store(n, std::memory_order_relaxed);
      return true;
    }
    if (errno != EINVAL) return false;
  }
  return false;
}

std::size_t CountOf(const CpuMask &mask) {
  std::size_t n = 0;
  for (unsigned long w : mask) n += static_cast<std::size_t>(std::popcount(w));
  return n;
}

// The calling thread's room to read its own mask into, kept so that reading
// it again allocates nothing. UsableProcessors and PublishCallerAffinity
// share it: each reads the mask afresh and calls nothing that reads it in
// turn while it holds the room.
struct AffinityRoom {
  CpuMask mask;
};

CpuMask &ThreadAffinityRoom() { return ThreadRoom<AffinityRoom>().mask; }

// The mask the worker threads run on: the one the last thread to hand them
// work may run on, with a generation that changes whenever it does. Never
// freed: detached workers may read it while the process exits.
struct WorkerMask {
  std::mutex mutex;
  CpuMask mask;
  std::atomic<uint64_t> generation{0};
};

WorkerMask &TheWorkerMask() {
  static WorkerMask *const mask = new WorkerMask;
  return *mask;
}

// Makes the calling thread's mask the workers' one (a thread about to hand
// them work). Costs one system call and a comparison while it stays the same.
void PublishCallerAffinity() noexcept {
  try {
    CpuMask &mine = ThreadAffinityRoom();
    if (!ReadAffinity(mine)) return;
    WorkerMask &w = TheWorkerMask();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.mask == mine) return;
    w.mask = mine;
    w.generation.fetch_add(1, std::memory_order_release);
  } catch (...) {
    // No memory for the mask: the workers keep theirs.
  }
}

// Moves a worker onto the published mask when it changed since the worker's
// last look (`seen`, the generation it took last). A mask the kernel refuses
// (processors that have left the process's cpuset) leaves the worker where it
// was.
void FollowPublishedAffinity(uint64_t &seen) noexcept {
  WorkerMask &w = TheWorkerMask();
  if (w.generation.load(std::memory_order_acquire) == seen) return;
  try {
    CpuMask mask;
    {
      std::lock_guard<std::mutex> lock(w.mutex);
      mask = w.mask;
      seen = w.generation.load(std::memory_order_relaxed);
    }
    if (!mask.empty())
      (void)sched_setaffinity(0, mask.size() * sizeof(unsigned long), reinterpret_cast<const cpu_set_t *>(mask.data()));
  } catch (...) {
    // No memory for the copy: tried again before the next task.
  }
}

// The whole text of a file, empty when it cannot be read.
std::string FileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first whitespace-separated words of a file's text.
std::vector<std::string> Words(const std::string &text, std::size_t count) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; words.size() < count && in >> w;) words.push_back(w);
  return words;
}

// A decimal integer that is the whole word; false otherwise.
bool WholeInteger(const std::string &word, long long &value) {
  if (word.empty()) return false;
  errno = 0;
  char *end = nullptr;
  value = std::strtoll(word.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// ceil(quota / period) for a positive quota and period, else 0 (no limit).
std::size_t ProcessorsOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<std::size_t>(quota / period + (quota % period != 0 ? 1 : 0));
}

// The limit a cgroup v2 group sets in cpu.max ("max 100000" is none).
std::size_t V2Limit(const std::string &group) {
  const std::vector<std::string> w = Words(FileText(group + "/cpu.max"), 2);
  long long quota = 0, period = 0;
  if (w.size() != 2 || !WholeInteger(w[0], quota) || !WholeInteger(w[1], period)) return 0;
  return ProcessorsOfQuota(quota, period);
}

// The limit a cgroup v1 group of the cpu controller sets (a quota of -1 is
// none).
std::size_t V1Limit(const std::string &group) {
  const std::vector<std::string> q = Words(FileText(group + "/cpu.cfs_quota_us"), 1);
  const std::vector<std::string> p = Words(FileText(group + "/cpu.cfs_period_us"), 1);
  long long quota = 0, period = 0;
  if (q.size() != 1 || p.size() != 1 || !WholeInteger(q[0], quota) || !WholeInteger(p[0], period)) return 0;
  return ProcessorsOfQuota(quota, period);
}

// Whether the comma-separated list holds `item`.
bool ListHolds(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == item) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// A path of /proc/self/mountinfo, whose space, tab, newline and backslash
// are written as three octal digits after a backslash.
std::string Unescaped(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto octal = [&](std::size_t k, char high) { return s[k] >= '0' && s[k] <= high; };
    if (s[i] == '\\' && i + 3 < s.size() && octal(i + 1, '3') && octal(i + 2, '7') && octal(i + 3, '7')) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The process's group `path` below a mount of its hierarchy whose root is
// `mount_root`: the part of the path under that root, or the mount's own
// top when the group lies outside what the mount shows.
std::string BelowMount(const std::string &path, const std::string &mount_root) {
  if (mount_root == "/") return path == "/" ? std::string() : path;
  if (path.compare(0, mount_root.size(), mount_root) == 0 &&
      (path.size() == mount_root.size() || path[mount_root.size()] == '/'))
    return path.substr(mount_root.size());
  return {};
}

// The smallest limit of the group at `top` + `below` and of its ancestors up
// to the mount's top, 0 when none sets one.
template <class Limit>
std::size_t SmallestUpwards(const std::string &top, std::string below, Limit limit) {
  std::size_t smallest = 0;
  for (;;) {
    const std::size_t l = limit(top + below);
    if (l != 0 && (smallest == 0 || l < smallest)) smallest = l;
    if (below.empty()) return smallest;
    const std::size_t slash = below.rfind('/');
    below.erase(slash == std::string::npos ? 0 : slash);
  }
}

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

// The worker threads: one per usable processor but one, started as work
// asks for them, each
// waiting on the queue of jobs while there is nothing to claim. A job leaves
// the queue when its last task is claimed; a claimed task's job stays alive
// until its caller has seen every task finish, so a worker never touches a
// job whose call has returned.
class Pool {
 public:
  std::exception_ptr Run(std::size_t n, void (*invoke)(void *, std::size_t), void *context) {
    Job job{invoke, context, n, 1, n - 1, {}, {false}};
    PublishCallerAffinity();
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
  // Up to `want` workers in all, no more than one per usable processor but
  // one (workers started while more were usable stay, idle unless a split
  // asks for them), and
  // no more than a small share of the memory the process can still get
  // allows for their stacks. Under an address-space limit each worker also
  // counts the heap the allocator reserves for a new thread (64 MB of address
  // space, mapped but not touched): workers that take the last of it would
  // leave the calling thread unable to allocate after a refused build.
  void StartWorkers(std::size_t want) {
    if (workers_ >= want || failed_) return;
    want = std::min(want, UsableProcessors() - 1);
    if (workers_ >= want) return;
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
    OnLibraryThread() = true;
    PrepareThread();
    HeapPadding::MakeHeap();
    heaps_.fetch_add(1, std::memory_order_release);
    heaps_.notify_all();
    InSplitWork() = true;
    uint64_t mask_seen = 0;  // the generation of the published mask this worker runs on
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !jobs_.empty(); });
      Job &job = *jobs_.front();
      const std::size_t t = Claim(job);
      lock.unlock();
      FollowPublishedAffinity(mask_seen);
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

// The release thread: runs what ReleaseLater hands it, in order, and waits
// without using the processor otherwise. Started at first use; a child made
// by fork() starts one of its own.
class Releaser {
 public:
  // Queues `r`; false (and `r` kept) when no thread can run it.
  bool Hand(std::unique_ptr<Release> &r) noexcept {
    try {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!started_) {
        if (failed_) return false;
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return false;
        pthread_attr_setstacksize(&attr, std::size_t(2) << 20);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        started_ = pthread_create(&thread, &attr, &Releaser::Start, this) == 0;
        pthread_attr_destroy(&attr);
        if (!started_) {
          failed_ = true;
          return false;
        }
#if defined(__SANITIZE_ADDRESS__)
        // A build checked for leaks lets the thread finish its queue at exit:
        // the words of a half-freed build hold their keys' addresses in a
        // form the leak check does not read, so keys still queued or being
        // freed would be reported as lost. Elsewhere exit does not wait.
        std::atexit(&Releaser::DrainAtExit);
#endif
      }
      queue_.push_back(std::move(r));  // leaves `r` as it was when it throws
    } catch (...) {
      return false;
    }
    ready_.notify_one();
    return true;
  }

 private:
  static void *Start(void *releaser) {
    static_cast<Releaser *>(releaser)->Work();
    return nullptr;
  }
  void Work() {
    OnLibraryThread() = true;
    PrepareThread();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return !queue_.empty(); });
      std::unique_ptr<Release> r = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      r->Run();
      r.reset();
      lock.lock();
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }
  static void DrainAtExit();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable idle_;
  bool busy_ = false;
  std::deque<std::unique_ptr<Release>> queue_;
  bool started_ = false;
  bool failed_ = false;
};

// Never freed (the thread is detached); forgotten in a child made by fork().
std::atomic<Releaser *> releaser{nullptr};
std::once_flag releaser_fork_handler;

#if defined(__SANITIZE_ADDRESS__)
void Releaser::DrainAtExit() {
  Releaser *r = releaser.load(std::memory_order_acquire);
  if (r == nullptr) return;
  std::unique_lock<std::mutex> lock(r->mutex_);
  r->idle_.wait(lock, [r] { return r->queue_.empty() && !r->busy_; });
}
#endif

Releaser *TheReleaser() noexcept {
  Releaser *r = releaser.load(std::memory_order_acquire);
  if (r) return r;
  try {
    std::call_once(releaser_fork_handler, [] { pthread_atfork(nullptr, nullptr, [] { releaser.store(nullptr); }); });
    Releaser *fresh = new Releaser;
    Releaser *expected = nullptr;
    if (!releaser.compare_exchange_strong(expected, fresh)) {
      delete fresh;
      return expected;
    }
    return fresh;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

namespace {

// The rooms KeepForProcess keeps: pushed without a lock, so that a child made
// by fork() while another thread pushed can still push its own.
struct KeptRoom {
  void *room;
  KeptRoom *next;
};
std::atomic<KeptRoom *> kept_rooms{nullptr};

}  // namespace

void KeepForProcess(void *room) {
  KeptRoom *const kept = new KeptRoom{room, kept_rooms.load(std::memory_order_relaxed)};
  while (!kept_rooms.compare_exchange_weak(kept->next, kept, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

std::size_t CgroupCpuLimit(const char *root_dir) noexcept {
  try {
    const std::string root(root_dir);
    // The process's groups: "0::path" in the v2 hierarchy, "id:cpu,...:path"
    // in the v1 hierarchy of the cpu controller.
    std::string v2_group, v1_group;
    bool in_v2 = false, in_v1 = false;
    std::istringstream groups(FileText(root + "/proc/self/cgroup"));
    for (std::string line; std::getline(groups, line);) {
      const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      const std::string_view controllers(line.data() + a + 1, b - a - 1);
      if (controllers.empty() && line.compare(0, a, "0") == 0) {
        v2_group = line.substr(b + 1);
        in_v2 = true;
      } else if (ListHolds(controllers, "cpu")) {
        v1_group = line.substr(b + 1);
        in_v1 = true;
      }
    }
    if (!in_v2 && !in_v1) return 0;
    // The mounts: "id parent dev root point options [tags] - type source super-options".
    std::size_t limit = 0;
    std::istringstream mounts(FileText(root + "/proc/self/mountinfo"));
    for (std::string line; std::getline(mounts, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string w; fields >> w;) f.push_back(w);
      std::size_t dash = 6;
      while (dash < f.size() && f[dash] != "-") ++dash;
      if (f.size() < 5 || dash + 3 >= f.size()) continue;
      const std::string &type = f[dash + 1];
      const std::string mount_root = Unescaped(f[3]), top = root + Unescaped(f[4]);
      std::size_t l = 0;
      if (type == "cgroup2" && in_v2)
        l = SmallestUpwards(top, BelowMount(v2_group, mount_root), V2Limit);
      else if (type == "cgroup" && in_v1 && ListHolds(f[dash + 3], "cpu"))
        l = SmallestUpwards(top, BelowMount(v1_group, mount_root), V1Limit);
      if (l != 0 && (limit == 0 || l < limit)) limit = l;
    }
    return limit;
  } catch (...) {
    return 0;  // no memory to read the files: no limit known
  }
}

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

void ReleaseLater(std::unique_ptr<Release> release) noexcept {
  if (!release) return;
  parallel_detail::Releaser *r = parallel_detail::TheReleaser();
  if (r == nullptr || !r->Hand(release)) release->Run();
}

std::size_t UsableProcessors() noexcept {
  static const std::size_t quota = parallel_detail::CgroupCpuLimit("");
  std::size_t n = 0;
  try {
    parallel_detail::CpuMask &mask = parallel_detail::ThreadAffinityRoom();
    if (parallel_detail::ReadAffinity(mask)) n = parallel_detail::CountOf(mask);
  } catch (...) {
    // No memory for the mask: the machine's count below.
  }
  if (n == 0) n = std::thread::hardware_concurrency();
  if (quota != 0 && quota < n) n = quota;
  return std::max<std::size_t>(n, 1);
}

}  // namespace tessel

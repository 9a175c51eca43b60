// Work on several threads: every index once, and a failure of any call
// reported on the calling thread after every thread has ended.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/interrupt.hpp"
#include "core/memory.hpp"
#include "core/parallel.hpp"
#include "core/poly.hpp"
#include "interrupt_test_util.hpp"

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

// An interrupt hook that serves one thread only (as the Python module's
// serves the thread holding the interpreter lock): from `armed` on it
// reports an interrupt there, or raises `error` when one is set.
std::thread::id served;
std::atomic<bool> armed{false};
const char *hook_error = nullptr;
bool ServedThreadHook() {
  if (std::this_thread::get_id() != served || !armed.load()) return false;
  if (hook_error) throw std::domain_error(hook_error);
  return true;
}

// Runs `threads` bodies of split work: body 0 (the calling thread) returns at
// once, the others work with interrupt checks until they are stopped (or
// for 30 s, which a failing stop runs into). Returns how many of them were
// still working when RunThreads returned (a body the stop came before never
// starts), and what RunThreads raised.
std::size_t RunUntilStopped(std::size_t threads, std::exception_ptr &raised) {
  std::atomic<std::size_t> started{0}, ended{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  try {
    tessel::RunThreads(threads, [&](std::size_t t) {
      if (t == 0) return;
      started.fetch_add(1);
      struct Count {
        std::atomic<std::size_t> &n;
        ~Count() { n.fetch_add(1); }
      } count{ended};
      tessel::utility::InterruptPoll poll(64);
      while (std::chrono::steady_clock::now() < deadline) poll.Step();
    });
  } catch (...) {
    raised = std::current_exception();
  }
  return started.load() - ended.load();
}

// Only the calling thread learns of an interrupt, while it waits for the
// workers; every worker stops at its next check, and the caller's
// interrupt (or its hook's own error) is what the split work raises, never
// a worker's echo of it.
TEST(SplitStop, AnInterruptSeenByTheCallerStopsEveryWorker) {
  interrupt_test::HookScope scope(&ServedThreadHook);
  served = std::this_thread::get_id();
  const std::size_t threads = 4;
  for (const char *error : {static_cast<const char *>(nullptr), "the program's own error"}) {
    hook_error = error;
    armed = true;
    std::exception_ptr raised;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(RunUntilStopped(threads, raised), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    armed = false;
    ASSERT_TRUE(raised);
    try {
      std::rethrow_exception(raised);
    } catch (const tessel::utility::SplitStopped &) {
      ADD_FAILURE() << "a worker's echo was raised";
    } catch (const tessel::utility::KeyboardInterrupt &) {
      EXPECT_EQ(error, nullptr);
    } catch (const std::domain_error &e) {
      EXPECT_STREQ(e.what(), error);
    }
  }
  hook_error = nullptr;
  // A stop belongs to its split work: the next one runs as usual.
  std::atomic<int> bodies{0};
  tessel::RunThreads(threads, [&](std::size_t) { bodies.fetch_add(1); });
  EXPECT_EQ(bodies.load(), static_cast<int>(threads));
}

// Of the errors gathered from several threads, an echo of a stop gives way
// to any other, whichever came first.
TEST(SplitStop, AnEchoGivesWayToTheErrorThatStoppedTheWork) {
  tessel::FirstError first;
  first.Record(std::make_exception_ptr(tessel::utility::SplitStopped()));
  first.Record(std::make_exception_ptr(std::runtime_error("cause")));
  first.Record(std::make_exception_ptr(std::runtime_error("later")));
  EXPECT_THROW(
      try { first.RethrowIfAny(); } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "cause");
        throw;
      },
      std::runtime_error);
  // Every block but the last meets an echo first, whatever the number of
  // processors: the last one's first index raises the cause.
  const std::size_t n = 64, threads = tessel::ThreadsFor(n, 1);
  if (threads < 2) GTEST_SKIP() << "needs two processors";
  const std::size_t cause = (threads - 1) * ((n + threads - 1) / threads);
  std::atomic<int> wrong{0};
  for (int round = 0; round < 50; ++round) {
    try {
      tessel::ParallelFor(n, 1, [cause](std::size_t i) {
        if (i == cause) throw std::invalid_argument("cause");
        throw tessel::utility::SplitStopped();
      });
    } catch (const std::invalid_argument &) {
    } catch (...) {
      wrong.fetch_add(1);
    }
  }
  EXPECT_EQ(wrong.load(), 0);
}

// Cleanup runs to its end on every thread while interrupts are pending, and
// the calling thread learns of none meanwhile.
TEST(SplitStop, CleanupIsNeverInterrupted) {
  interrupt_test::HookScope scope(&interrupt_test::AlwaysInterrupted);
  const std::size_t n = std::size_t(1) << 20;
  std::vector<std::atomic<char>> done(n);
  std::atomic<int> caller_stopped{0};
  const auto caller = std::this_thread::get_id();
  tessel::CleanUpInParallel(n, 1 << 10, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) done[i].store(1);
    if (std::this_thread::get_id() == caller) {
      try {
        tessel::utility::CheckInterrupt();
      } catch (...) {
        caller_stopped.fetch_add(1);
      }
    }
  });
  for (const auto &d : done) ASSERT_EQ(d.load(), 1);
  EXPECT_EQ(caller_stopped.load(), 0);
  EXPECT_THROW(tessel::utility::CheckInterrupt(), tessel::utility::KeyboardInterrupt);  // deferred no more
}

// Work cut into pieces shorter than an interval, with a poll per piece,
// asks the hook once per interval of the whole (it never did when each
// poll counted from nothing), whatever the intervals of the pieces' polls.
TEST(InterruptPoll, PollsOneAfterAnotherCountTogether) {
  interrupt_test::HookScope scope(&interrupt_test::NeverInterrupted);
  constexpr std::size_t kInterval = tessel::utility::InterruptPoll::kInterval;
  {
    tessel::utility::InterruptPoll reset;  // what earlier tests left counted
    reset.Step(kInterval);
  }
  interrupt_test::hook_calls = 0;
  for (int piece = 0; piece < 64; ++piece) {
    tessel::utility::InterruptPoll poll;
    poll.Step(kInterval / 8);
  }
  EXPECT_EQ(interrupt_test::hook_calls.load(), 8);
  interrupt_test::hook_calls = 0;
  for (int piece = 0; piece < 64; ++piece) {
    tessel::utility::InterruptPoll poll(256);
    poll.Step(32);
  }
  EXPECT_EQ(interrupt_test::hook_calls.load(), 8);
  // Slow steps of one poll and fast ones of the next share the count.
  interrupt_test::hook_calls = 0;
  for (int piece = 0; piece < 8; ++piece) {
    {
      tessel::utility::InterruptPoll slow(256);
      slow.Step(64);
    }
    tessel::utility::InterruptPoll fast;
    fast.Step(kInterval / 4);
  }
  EXPECT_EQ(interrupt_test::hook_calls.load(), 4);
}

// Destructors that run while an interrupt unwinds (before any handler has
// it) know it is one; after the next look for an interrupt, another failure's
// unwinding is not taken for one.
TEST(HandlingInterrupt, SeenWhileTheInterruptUnwinds) {
  struct Witness {
    bool *seen;
    ~Witness() { *seen = tessel::utility::HandlingInterrupt(); }
  };
  bool seen = false;
  {
    const interrupt_test::HookScope hook(interrupt_test::AlwaysInterrupted);
    try {
      const Witness w{&seen};
      tessel::utility::CheckInterrupt();
    } catch (const tessel::utility::KeyboardInterrupt &) {
    }
  }
  EXPECT_TRUE(seen);
  const interrupt_test::HookScope hook(interrupt_test::NeverInterrupted);
  tessel::utility::CheckInterrupt();
  try {
    const Witness w{&seen};
    throw std::runtime_error("another failure");
  } catch (const std::runtime_error &) {
  }
  EXPECT_FALSE(seen);
}

// Cleanup for an interrupt is told from cleanup for any other failure, and
// what is left to run later runs, in order, on a thread of its own.
TEST(ReleaseLater, RunsInOrderOnAThreadOfItsOwn) {
  EXPECT_FALSE(tessel::utility::HandlingInterrupt());
  for (const bool interrupt : {true, false}) {
    try {
      if (interrupt) throw tessel::utility::SplitStopped();
      throw std::bad_alloc();
    } catch (...) {
      EXPECT_EQ(tessel::utility::HandlingInterrupt(), interrupt);
    }
  }
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> done{0};
  for (int k = 0; k < 3; ++k) {
    tessel::ReleaseLater([&, k, owned = std::make_unique<int>(k)] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(*owned);
      threads.push_back(std::this_thread::get_id());
      done.fetch_add(1);
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (done.load() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (const auto &id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

// ---- what each thread keeps for itself -------------------------------------------------

// The records of destructors to run at a thread's exit that the C library is
// asked for (every thread_local with a destructor makes one at its first use),
// by the kind of thread asking. The library's own threads are still running
// when the process exits, so their records are never run, and the leak check
// at exit counts them as lost whenever it does not read those threads' TLS;
// so they must ask for none.
std::atomic<int> exit_records_on_library_threads{0};
std::atomic<int> exit_records_on_program_threads{0};

}  // namespace

// Stands in for the C library's registration (which libstdc++ calls for
// every thread_local destructor) in this test program, counting each call.
extern "C" int __cxa_thread_atexit_impl(void (*destructor)(void *), void *object, void *dso) {
  using Register = int (*)(void (*)(void *), void *, void *);
  static const auto next = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl"));
  (tessel::parallel_detail::OnLibraryThread() ? exit_records_on_library_threads : exit_records_on_program_threads)
      .fetch_add(1);
  return next(destructor, object, dso);
}

namespace {

struct Tracked {
  Tracked() { made.fetch_add(1); }
  ~Tracked() { destroyed.fetch_add(1); }
  static inline std::atomic<int> made{0};
  static inline std::atomic<int> destroyed{0};
};

// Polynomial builds split over the workers, rooms asked for on the workers
// and on the release thread, splits the release thread starts: none leaves a
// record to run at the exit of the library's threads, and each thread keeps
// one room of a kind from one task to the next. A thread of the program gets
// a room freed when it ends.
TEST(ThreadRoom, TheLibrarysThreadsLeaveNoRecordToRunAtTheirExit) {
  if (tessel::UsableProcessors() < 2) GTEST_SKIP() << "one processor: no worker threads";
  using BP = tessel::Poly<tessel::Binary, double>;
  for (int kind = 0; kind < 2; ++kind) {
    BP sum;
    for (tessel::Index i = 0; i < 1500; ++i) sum += BP(tessel::Binary::Single(i), kind == 0 ? 1.0 : 0.5);
    EXPECT_EQ((sum * sum).size(), std::size_t{1500} * 1501 / 2);
  }
  const std::size_t n = tessel::UsableProcessors();
  std::mutex mutex;
  std::map<std::thread::id, Tracked *> rooms;
  bool moved = false;
  std::atomic<int> on_library{0};
  for (int round = 0; round < 3; ++round) {
    tessel::RunThreads(n, [&](std::size_t t) {
      Tracked *const room = &tessel::ThreadRoom<Tracked>();
      if (tessel::parallel_detail::OnLibraryThread()) on_library.fetch_add(1);
      {
        std::lock_guard<std::mutex> lock(mutex);
        const auto [at, fresh] = rooms.emplace(std::this_thread::get_id(), room);
        moved = moved || (!fresh && at->second != room);
      }
      // The calling thread's body waits a little, so that the workers take
      // the others.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (t == 0 && on_library.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  std::atomic<bool> released{false};
  tessel::ReleaseLater([&released] {
    tessel::ParallelFor(std::size_t(1) << 16, 1, [](std::size_t) {});
    tessel::ThreadRoom<Tracked>();
    released.store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!released.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(released.load());
  EXPECT_GT(on_library.load(), 0);
  EXPECT_FALSE(moved);
  EXPECT_EQ(rooms.size(), static_cast<std::size_t>(Tracked::made.load()) - 1);  // and the release thread's
  EXPECT_EQ(exit_records_on_library_threads.load(), 0);
  EXPECT_EQ(Tracked::destroyed.load(), 0);

  const int records = exit_records_on_program_threads.load();
  std::thread([] { tessel::ThreadRoom<Tracked>(); }).join();
  EXPECT_EQ(exit_records_on_program_threads.load(), records + 1);
  EXPECT_EQ(Tracked::destroyed.load(), 1);
}

// ---- the processors the process may use ------------------------------------------------

// The calling thread's affinity mask, restored when the scope ends.
class AffinityScope {
 public:
  AffinityScope() { sched_getaffinity(0, sizeof saved_, &saved_); }
  ~AffinityScope() { sched_setaffinity(0, sizeof saved_, &saved_); }
  const cpu_set_t &saved() const { return saved_; }
  // Pins the calling thread to the first `n` processors of the saved mask.
  cpu_set_t Pin(int n) const {
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) CPU_SET(cpu, &pinned), ++taken;
    EXPECT_EQ(sched_setaffinity(0, sizeof pinned, &pinned), 0);
    return pinned;
  }

 private:
  cpu_set_t saved_;
};

// How many bodies of split work of `threads` bodies ran on a thread whose
// mask is not `expected`.
int BodiesOffTheMask(std::size_t threads, const cpu_set_t &expected) {
  std::atomic<int> off{0};
  tessel::RunThreads(threads, [&](std::size_t) {
    cpu_set_t mine;
    sched_getaffinity(0, sizeof mine, &mine);
    if (!CPU_EQUAL(&mine, &expected)) off.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // so that the workers take some bodies
  });
  return off.load();
}

// The count follows the caller's mask as it changes, and so do the workers
// that were started while it was wider.
TEST(UsableProcessors, TheCallersMaskCountsAndTheWorkersFollowIt) {
  const AffinityScope scope;
  const int all = CPU_COUNT(&scope.saved());
  if (all < 3) GTEST_SKIP() << "needs three processors";
  const std::size_t quota = tessel::parallel_detail::CgroupCpuLimit("");
  const auto limited = [&](std::size_t n) { return quota != 0 ? std::min(n, quota) : n; };
  EXPECT_EQ(tessel::UsableProcessors(), limited(all));
  EXPECT_EQ(BodiesOffTheMask(all, scope.saved()), 0);  // starts the workers on every processor

  const cpu_set_t two = scope.Pin(2);
  EXPECT_EQ(tessel::UsableProcessors(), limited(2));
  EXPECT_EQ(tessel::ThreadsFor(std::size_t(1) << 30, 1), limited(2));
  EXPECT_EQ(BodiesOffTheMask(8, two), 0);

  sched_setaffinity(0, sizeof scope.saved(), &scope.saved());
  EXPECT_EQ(tessel::UsableProcessors(), limited(all));
  EXPECT_EQ(BodiesOffTheMask(all, scope.saved()), 0);
}

// A directory that stands for the system's root: /proc/self and the cgroup
// mounts, as files of the test's choosing.
class FakeRoot {
 public:
  FakeRoot() {
    static std::atomic<int> made{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_cgroup_" + std::to_string(getpid()) + "_" + std::to_string(made.fetch_add(1)));
    std::filesystem::create_directories(dir_);
  }
  ~FakeRoot() { std::filesystem::remove_all(dir_); }
  void Write(const std::string &path, const std::string &text) {
    const std::filesystem::path p = dir_.string() + path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::size_t Limit() const { return tessel::parallel_detail::CgroupCpuLimit(dir_.c_str()); }

 private:
  std::filesystem::path dir_;
};

const char *const kV2Mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
const char *const kV1Mounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 /docker/ab /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "38 36 0:34 /docker/ab /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n";

// The quota of the process's own group and of its ancestors, in either
// hierarchy: the smallest, rounded up to whole processors; none set is 0.
TEST(CgroupCpuLimit, TheSmallestQuotaOfTheGroupAndItsAncestors) {
  {
    FakeRoot root;  // no files at all
    EXPECT_EQ(root.Limit(), 0u);
  }
  {
    FakeRoot root;
    root.Write("/proc/self/cgroup", "0::/user.slice/app.scope\n");
    root.Write("/proc/self/mountinfo", kV2Mount);
    root.Write("/sys/fs/cgroup/user.slice/app.scope/cpu.max", "max 100000\n");
    EXPECT_EQ(root.Limit(), 0u);
    root.Write("/sys/fs/cgroup/user.slice/app.scope/cpu.max", "250000 100000\n");
    EXPECT_EQ(root.Limit(), 3u);
    root.Write("/sys/fs/cgroup/user.slice/cpu.max", "150000 100000\n");
    EXPECT_EQ(root.Limit(), 2u);
    root.Write("/sys/fs/cgroup/user.slice/cpu.max", "50000 100000\n");
    EXPECT_EQ(root.Limit(), 1u);
  }
  {
    // v1 in a container: the mount shows the container's group as its top.
    FakeRoot root;
    root.Write("/proc/self/cgroup", "5:cpuset:/docker/ab\n4:cpu,cpuacct:/docker/ab\n0::/\n");
    root.Write("/proc/self/mountinfo", kV1Mounts);
    root.Write("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
    root.Write("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(root.Limit(), 0u);
    root.Write("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "400000\n");
    EXPECT_EQ(root.Limit(), 4u);
    // A cpuset mount's files say nothing of the quota.
    root.Write("/sys/fs/cgroup/cpuset/cpu.cfs_quota_us", "100000\n");
    root.Write("/sys/fs/cgroup/cpuset/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(root.Limit(), 4u);
  }
  {
    // A mount point with a blank (written \040) and a quota of a part of a processor.
    FakeRoot root;
    root.Write("/proc/self/cgroup", "0::/job\n");
    root.Write("/proc/self/mountinfo", "30 25 0:26 / /cg\\040root rw - cgroup2 cgroup2 rw\n");
    root.Write("/cg root/job/cpu.max", "20000 100000\n");
    EXPECT_EQ(root.Limit(), 1u);
    root.Write("/cg root/job/cpu.max", "garbage\n");
    EXPECT_EQ(root.Limit(), 0u);
  }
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

// A vector filled from a walk of unknown length grows as push_back grows it,
// until a growth, with what its items will own, would not fit.
TEST(MemoryCheck, AGrowingSequenceIsRefusedBeforeItOutgrowsMemory) {
  using tessel::utility::RoomForOneMore;
  std::vector<uint32_t> v;
  auto describe = [](std::size_t n) { return "a sequence of " + std::to_string(n) + " elements"; };
  for (uint32_t i = 0; i < 1000; ++i) {
    RoomForOneMore(v, 0, describe);
    ASSERT_LT(v.size(), v.capacity());
    v.push_back(i);
  }
  while (v.size() < v.capacity()) v.push_back(0);
  const std::size_t capacity = v.capacity();
  try {
    RoomForOneMore(v, SIZE_MAX / 4, describe);
    FAIL() << "not refused";
  } catch (const tessel::utility::MemoryRefused &e) {
    EXPECT_EQ(std::string(e.what()).rfind("a sequence of " + std::to_string(2 * capacity) + " elements needs ", 0), 0u)
        << e.what();
  }
  EXPECT_EQ(v.capacity(), capacity);
  tessel::utility::memory_exhausted = true;
  EXPECT_THROW(RoomForOneMore(v, 0, describe), std::bad_alloc);
  tessel::utility::memory_exhausted = false;
}

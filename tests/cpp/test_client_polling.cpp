// Polling: results and exceptions cross to the calling thread, and SIGINT ends
// the wait with "KeyboardInterrupt" while the previous disposition comes back.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "client/common/pause.hpp"
#include "client/common/polling.hpp"
#include "interrupt_test_util.hpp"

using tessel::utility::Polling;
using tessel::utility::SigintGuard;

namespace {

std::atomic<int> own_handler_calls{0};
void OwnHandler(int) { own_handler_calls.fetch_add(1); }

// Installs a handler of the test's own for the test's duration.
struct OwnSigint {
  struct sigaction previous {};
  OwnSigint() {
    struct sigaction a {};
    a.sa_handler = OwnHandler;
    sigemptyset(&a.sa_mask);
    sigaction(SIGINT, &a, &previous);
  }
  ~OwnSigint() { sigaction(SIGINT, &previous, nullptr); }
  static bool Installed() {
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    return now.sa_handler == OwnHandler;
  }
};

// A task that waits until it is released (by its cancel callable or the test).
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> started{0};

  void Release() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
  int Wait() {
    started.fetch_add(1);
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return open; });
    return 7;
  }
};

TEST(Polling, ReturnsTheResultAndLeavesTheDispositionAsItWas) {
  OwnSigint own;
  EXPECT_EQ(Polling([] { return std::string("answer"); }), "answer");
  EXPECT_EQ(Polling([] { return 42; }), 42);
  EXPECT_TRUE(OwnSigint::Installed());
  EXPECT_FALSE(SigintGuard::Interrupted());
}

TEST(Polling, RethrowsTheWorkersExceptionOnTheCallingThread) {
  try {
    Polling([]() -> int { throw std::runtime_error("engine down"); });
    FAIL();
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "engine down");
  }
  EXPECT_THROW(Polling([]() -> int { throw std::invalid_argument("x"); }), std::invalid_argument);
}

TEST(Polling, SigintEndsTheWaitAndCancelsTheWorker) {
  OwnSigint own;
  own_handler_calls = 0;
  auto gate = std::make_shared<Gate>();
  std::atomic<int> cancels{0};
  std::thread sender([gate] {
    while (gate->started.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(getpid(), SIGINT);
  });
  try {
    Polling([gate] { return gate->Wait(); },
            [gate, &cancels]() noexcept {
              cancels.fetch_add(1);
              gate->Release();
            });
    FAIL() << "no interrupt";
  } catch (const tessel::utility::KeyboardInterrupt &e) {
    EXPECT_STREQ(e.what(), "KeyboardInterrupt");
  }
  sender.join();
  EXPECT_EQ(cancels.load(), 1);
  EXPECT_EQ(own_handler_calls.load(), 0);  // the signal went to the hook, not to the previous handler
  EXPECT_TRUE(OwnSigint::Installed());
  EXPECT_FALSE(SigintGuard::Interrupted());
  // Afterwards SIGINT reaches the previous handler again.
  kill(getpid(), SIGINT);
  EXPECT_EQ(own_handler_calls.load(), 1);
}

TEST(Polling, ConcurrentWaitsShareTheHookAndBothEnd) {
  OwnSigint own;
  own_handler_calls = 0;
  // One gate per wait: a cancel that released the other's worker would let
  // that wait return its (then ready) result instead.
  auto gate_a = std::make_shared<Gate>(), gate_b = std::make_shared<Gate>();
  std::atomic<int> interrupted{0};
  auto wait = [&](std::shared_ptr<Gate> gate) {
    try {
      Polling([gate] { return gate->Wait(); }, [gate]() noexcept { gate->Release(); });
    } catch (const std::runtime_error &e) {
      if (std::string(e.what()) == "KeyboardInterrupt") interrupted.fetch_add(1);
    }
  };
  std::thread a(wait, gate_a), b(wait, gate_b);
  while (gate_a->started.load() == 0 || gate_b->started.load() == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(OwnSigint::Installed());  // the hook is in place while either waits
  kill(getpid(), SIGINT);
  a.join();
  b.join();
  EXPECT_EQ(interrupted.load(), 2);
  EXPECT_EQ(own_handler_calls.load(), 0);
  EXPECT_TRUE(OwnSigint::Installed());
  EXPECT_FALSE(SigintGuard::Interrupted());
}

// A result whose last copy on the worker, the temporary the task returned,
// is dropped after the result is ready: that is when it sends SIGINT, and it
// waits until the wait's handler has seen it. The wait is then past its
// last look and returns the result.
std::atomic<int> late_signals{0};
std::thread::id waiting_thread;
struct SignalsWhenDropped {
  int value = 7;
  SignalsWhenDropped() = default;
  SignalsWhenDropped(SignalsWhenDropped &&other) noexcept : value(other.value) {}
  ~SignalsWhenDropped() {
    if (std::this_thread::get_id() == waiting_thread || late_signals.exchange(1) != 0) return;
    kill(getpid(), SIGINT);
    while (!SigintGuard::Interrupted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

// A SIGINT that comes as the result is ready ends no wait: the program's
// handler gets it once the wait is over, instead of its being lost; one that
// ends a wait reaches no one else (SigintEndsTheWaitAndCancelsTheWorker).
TEST(Polling, ASigintThatEndsNoWaitReachesTheProgramAfterwards) {
  OwnSigint own;
  own_handler_calls = 0;
  late_signals = 0;
  waiting_thread = std::this_thread::get_id();
  EXPECT_EQ(Polling([] { return SignalsWhenDropped(); }).value, 7);
  EXPECT_EQ(late_signals.load(), 1);
  EXPECT_EQ(own_handler_calls.load(), 1);
  EXPECT_TRUE(OwnSigint::Installed());
  EXPECT_FALSE(SigintGuard::Interrupted());
  // The next wait starts afresh.
  EXPECT_EQ(Polling([] { return 8; }), 8);
  EXPECT_EQ(own_handler_calls.load(), 1);
}

// SIGINT for a program that ignores it is ignored during a wait as well: the
// disposition stays, and the wait runs to its result.
TEST(Polling, AnIgnoredSigintStaysIgnored) {
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &previous);
  auto gate = std::make_shared<Gate>();
  std::atomic<bool> still_ignored{false};
  std::thread sender([gate, &still_ignored] {
    while (gate->started.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    still_ignored = now.sa_handler == SIG_IGN;
    kill(getpid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gate->Release();
  });
  EXPECT_EQ(Polling([gate] { return gate->Wait(); }), 7);
  sender.join();
  EXPECT_TRUE(still_ignored.load());
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  sigaction(SIGINT, &previous, nullptr);
}

// Where the embedding's policy declines, the program's handler stays in
// place during the wait, and the wait ends through the interrupt hook: on
// an interrupt it reports, or with the error it raises.
std::atomic<bool> hook_armed{false};
const char *hook_error = nullptr;
bool ArmedHook() {
  if (!hook_armed.load()) return false;
  if (hook_error) throw std::domain_error(hook_error);
  return true;
}

TEST(Polling, ADeclinedSigintIsLeftAloneAndTheHookEndsTheWait) {
  OwnSigint own;
  tessel::utility::SetSigintPolicy([] { return false; });
  interrupt_test::HookScope scope(&ArmedHook);
  for (const char *error : {static_cast<const char *>(nullptr), "the handler's own error"}) {
    hook_error = error;
    auto gate = std::make_shared<Gate>();
    std::atomic<bool> kept{false};
    std::thread sender([gate, &kept] {
      while (gate->started.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      kept = OwnSigint::Installed();
      hook_armed = true;
    });
    std::atomic<int> cancels{0};
    try {
      Polling([gate] { return gate->Wait(); },
              [gate, &cancels]() noexcept {
                cancels.fetch_add(1);
                gate->Release();
              });
      ADD_FAILURE() << "the wait did not end";
    } catch (const tessel::utility::KeyboardInterrupt &) {
      EXPECT_EQ(error, nullptr);
    } catch (const std::domain_error &e) {
      EXPECT_STREQ(e.what(), error);
    }
    sender.join();
    hook_armed = false;
    EXPECT_TRUE(kept.load());
    EXPECT_EQ(cancels.load(), 1);
  }
  hook_error = nullptr;
  tessel::utility::SetSigintPolicy(nullptr);
  EXPECT_TRUE(OwnSigint::Installed());
}

TEST(Polling, AnAbandonedWorkerOwnsWhatItUses) {
  // The worker's data lives in the task it owns: after the interrupt it
  // finishes with its own copy while the caller has long moved on.
  OwnSigint own;
  auto gate = std::make_shared<Gate>();
  std::atomic<bool> finished{false};
  std::thread sender([gate] {
    while (gate->started.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(getpid(), SIGINT);
  });
  {
    std::string text(1000, 'x');
    EXPECT_THROW(Polling([gate, text, &finished] {
                   gate->Wait();
                   finished = text.size() == 1000;
                   return text;
                 }),
                 std::runtime_error);
  }
  sender.join();
  gate->Release();
  while (!finished.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  SUCCEED();
}

}  // namespace

TEST(Pause, ScaledAndWokenByItsStopSignal) {
  using namespace std::chrono_literals;
  using tessel::client::Pause;
  const double saved = tessel::client::PauseScale();
  tessel::client::SetPauseScale(0.001);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(Pause(10s));  // 10 ms scaled
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

  tessel::client::SetPauseScale(1.0);
  tessel::client::StopSignal stop;
  std::thread stopper([stop] {
    std::this_thread::sleep_for(50ms);
    stop.Stop();
  });
  t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(Pause(60s, &stop));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  stopper.join();
  EXPECT_FALSE(Pause(60s, &stop));  // a fired signal stays fired
  tessel::client::SetPauseScale(saved);
}

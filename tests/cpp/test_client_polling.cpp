// Polling: results and exceptions cross to the calling thread, and SIGINT ends
// the wait with "KeyboardInterrupt" while the previous disposition comes back.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "client/common/pause.hpp"
#include "client/common/polling.hpp"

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

#include "client/common/polling.hpp"

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace tessel::utility {

namespace {

std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

std::mutex hook_mutex;
int users = 0;
struct sigaction saved_action;
bool saved = false;

}  // namespace

void SigintGuard::OnSignal(int) { interrupted.store(1, std::memory_order_relaxed); }

bool SigintGuard::Interrupted() noexcept { return interrupted.load(std::memory_order_relaxed) != 0; }

SigintGuard::SigintGuard() {
  std::lock_guard<std::mutex> lock(hook_mutex);
  if (users == 0) {
    struct sigaction action {};
    action.sa_handler = &SigintGuard::OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // When installing fails the wait simply cannot be interrupted.
    saved = sigaction(SIGINT, &action, &saved_action) == 0;
  }
  ++users;
}

SigintGuard::~SigintGuard() {
  std::lock_guard<std::mutex> lock(hook_mutex);
  if (--users == 0) {
    interrupted.store(0, std::memory_order_relaxed);
    if (saved) sigaction(SIGINT, &saved_action, nullptr);
    saved = false;
  }
}

namespace detail {

void BlockSigintInThisThread() noexcept {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace detail

}  // namespace tessel::utility

#include "client/common/polling.hpp"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <mutex>

namespace tessel::utility {

namespace {

std::atomic<int> interrupted{0};
// Set with `interrupted`, cleared when a wait ends with KeyboardInterrupt.
std::atomic<int> unclaimed{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

std::mutex hook_mutex;
int users = 0;
struct sigaction saved_action;
bool saved = false;  // SIGINT taken over: saved_action goes back when the last guard leaves

std::atomic<SigintPolicy> sigint_policy{nullptr};

// Whether the disposition in place is one the guard may replace.
bool MayTake() {
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) != 0) return false;
  if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) return false;
  const SigintPolicy policy = sigint_policy.load(std::memory_order_acquire);
  return policy == nullptr || policy();
}

}  // namespace

void SetSigintPolicy(SigintPolicy policy) noexcept { sigint_policy.store(policy, std::memory_order_release); }

void SigintGuard::OnSignal(int) {
  unclaimed.store(1, std::memory_order_relaxed);
  interrupted.store(1, std::memory_order_relaxed);
}

void SigintGuard::Claim() noexcept { unclaimed.store(0, std::memory_order_relaxed); }

bool SigintGuard::Interrupted() noexcept { return interrupted.load(std::memory_order_relaxed) != 0; }

SigintGuard::SigintGuard() {
  {
    std::lock_guard<std::mutex> lock(hook_mutex);
    if (users > 0) {
      ++users;
      return;
    }
  }
  // The policy may call into the embedding application: asked without the
  // lock (a wait that starts meanwhile settles the disposition instead).
  const bool may_take = MayTake();
  std::lock_guard<std::mutex> lock(hook_mutex);
  if (users++ > 0) return;
  saved = false;
  // A SIGINT whose handler was still running as the last guard left has
  // nothing to end now.
  interrupted.store(0, std::memory_order_relaxed);
  unclaimed.store(0, std::memory_order_relaxed);
  if (may_take) {
    struct sigaction action {};
    action.sa_handler = &SigintGuard::OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // When installing fails the wait is ended by the interrupt hook only.
    saved = sigaction(SIGINT, &action, &saved_action) == 0;
  }
}

SigintGuard::~SigintGuard() {
  bool resend = false;
  {
    std::lock_guard<std::mutex> lock(hook_mutex);
    if (--users == 0) {
      if (saved) {
        sigaction(SIGINT, &saved_action, nullptr);
        resend = unclaimed.exchange(0, std::memory_order_relaxed) != 0;
      }
      interrupted.store(0, std::memory_order_relaxed);
      saved = false;
    }
  }
  // To this thread, which (unlike the workers) takes SIGINT: the restored
  // handler runs before raise returns. A wait that began meanwhile has its
  // own hook in place and ends with it.
  if (resend) raise(SIGINT);
}

namespace detail {

void BlockSigintInThisThread() noexcept {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void NameWaitThread() noexcept { pthread_setname_np(pthread_self(), "ostrel-wait"); }

}  // namespace detail

}  // namespace tessel::utility

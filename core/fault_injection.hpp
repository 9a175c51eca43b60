// Faults made on purpose, for tests of what an interrupt or an exhausted
// memory leaves behind: compiled in only with OSTREL_FAULT_INJECTION (a
// build option, off in the release build, whose checks stay as they are).
//
// Two countdowns, one for the interrupt checks of the process (every look
// CheckInterrupt takes for a pending Ctrl-C: those of the polls and of the
// waits for worker threads included) and one for its memory checks (the
// refusals of work too large for the memory left, the safe points that
// report a spent reserve, the allocation of blocks). Armed with n, the n-th
// check from then on fails as a Ctrl-C, or as memory that ran out, would,
// once; every check is counted, armed or not, so that a test can first
// count the checks an operation passes and then fail each of them in turn.
// Checks run on every thread: with several threads the n-th is whichever
// comes n-th.
#pragma once

#include <atomic>

#if defined(OSTREL_FAULT_INJECTION)

namespace tessel::utility::fault {

class Countdown {
 public:
  // The n-th check from now fails (none when n is 0); the count restarts.
  void Arm(long long n) noexcept {
    left_.store(n, std::memory_order_relaxed);
    seen_.store(0, std::memory_order_relaxed);
  }
  // Checks counted since the last Arm.
  long long Seen() const noexcept { return seen_.load(std::memory_order_relaxed); }
  // Counts a check; true for the one that is to fail.
  bool Hit() noexcept {
    seen_.fetch_add(1, std::memory_order_relaxed);
    if (left_.load(std::memory_order_relaxed) <= 0) return false;
    return left_.fetch_sub(1, std::memory_order_relaxed) == 1;
  }

 private:
  std::atomic<long long> left_{0};
  std::atomic<long long> seen_{0};
};

inline Countdown interrupt_checks;
inline Countdown memory_checks;

}  // namespace tessel::utility::fault

#endif

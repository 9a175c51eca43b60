// Cooperative interruption of long computations.
//
// The core has no notion of the interpreter that may be driving it. An
// embedding application installs a hook that reports whether the user asked
// to stop (for Python: a pending SIGINT, checked with the interpreter lock
// held); loops that can run for seconds consult it at coarse intervals
// through InterruptPoll and end with KeyboardInterrupt. Without a hook the
// checks cost one atomic load and never stop anything.
#pragma once

#include <atomic>
#include <cstddef>
#include <stdexcept>

namespace tessel::utility {

// The one exception of an interrupted wait or computation (Ctrl-C).
class KeyboardInterrupt : public std::runtime_error {
 public:
  KeyboardInterrupt() : std::runtime_error("KeyboardInterrupt") {}
};

// Returns true when an interrupt is pending; may throw the embedding
// application's own error instead. Called only from the thread that runs the
// check, so a hook must itself decline threads it cannot serve.
using InterruptHook = bool (*)();

void SetInterruptHook(InterruptHook hook) noexcept;
InterruptHook GetInterruptHook() noexcept;

// Throws KeyboardInterrupt when the hook reports a pending interrupt.
void CheckInterrupt();

// Counts work and asks the hook once per `interval` units (kInterval unless
// given: loops whose steps are slow ask more often), so a tight loop pays one
// addition per step.
class InterruptPoll {
 public:
  static constexpr std::size_t kInterval = std::size_t(1) << 16;

  InterruptPoll() = default;
  explicit InterruptPoll(std::size_t interval) : interval_(interval) {}

  void Step(std::size_t work = 1) {
    done_ += work;
    if (done_ >= interval_) {
      done_ = 0;
      CheckInterrupt();
    }
  }

 private:
  std::size_t interval_ = kInterval;
  std::size_t done_ = 0;
};

}  // namespace tessel::utility

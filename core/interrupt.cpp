#include "core/interrupt.hpp"

#include <exception>

namespace tessel::utility {

namespace {
std::atomic<InterruptHook> interrupt_hook{nullptr};
}  // namespace

void SetInterruptHook(InterruptHook hook) noexcept { interrupt_hook.store(hook, std::memory_order_release); }

InterruptHook GetInterruptHook() noexcept { return interrupt_hook.load(std::memory_order_acquire); }

void CheckInterrupt() {
  std::atomic<bool> *const stop = SplitStop();
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw SplitStopped();
  const InterruptHook hook = GetInterruptHook();
  if (hook == nullptr || DeferInterrupts::Active()) return;
  bool pending;
  try {
    pending = hook();
  } catch (...) {
    if (stop != nullptr) stop->store(true, std::memory_order_relaxed);
    throw;
  }
  if (pending) {
    if (stop != nullptr) stop->store(true, std::memory_order_relaxed);
    throw KeyboardInterrupt();
  }
}

bool HandlingInterrupt() noexcept {
  const std::exception_ptr e = std::current_exception();
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const KeyboardInterrupt &) {
    return true;
  } catch (...) {
  }
  return false;
}

}  // namespace tessel::utility

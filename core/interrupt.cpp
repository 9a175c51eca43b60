#include "core/interrupt.hpp"

namespace tessel::utility {

namespace {
std::atomic<InterruptHook> interrupt_hook{nullptr};
}  // namespace

void SetInterruptHook(InterruptHook hook) noexcept { interrupt_hook.store(hook, std::memory_order_release); }

InterruptHook GetInterruptHook() noexcept { return interrupt_hook.load(std::memory_order_acquire); }

void CheckInterrupt() {
  const InterruptHook hook = GetInterruptHook();
  if (hook != nullptr && hook()) throw KeyboardInterrupt();
}

}  // namespace tessel::utility

#include "core/interrupt.hpp"

#include "core/fault_injection.hpp"

#include <cstdlib>
#include <exception>

namespace tessel::utility {

namespace {

std::atomic<InterruptHook> interrupt_hook{nullptr};

// Set on a thread when CheckInterrupt throws for an interrupt, cleared at its
// next check outside cleanup: while that exception unwinds (no handler holds
// it yet), HandlingInterrupt still knows what is being cleaned up after.
thread_local bool interrupt_thrown = false;

}  // namespace

void TidyFreedBlocks() noexcept {
  constexpr std::size_t kAboveSmallBlocks = 1100;  // past glibc's small-block and per-thread cache ranges
  void *volatile probe = std::malloc(kAboveSmallBlocks);
  std::free(probe);
}

void SetInterruptHook(InterruptHook hook) noexcept { interrupt_hook.store(hook, std::memory_order_release); }

InterruptHook GetInterruptHook() noexcept { return interrupt_hook.load(std::memory_order_acquire); }

void CheckInterrupt() {
  // Cleanup (which runs under DeferInterrupts, maybe while the interrupt
  // unwinds) leaves the flag as it is.
  if (!DeferInterrupts::Active()) interrupt_thrown = false;
  std::atomic<bool> *const stop = SplitStop();
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
    NoteInterruptThrown();
    throw SplitStopped();
  }
  const InterruptHook hook = GetInterruptHook();
  if (DeferInterrupts::Active()) return;
#if defined(OSTREL_FAULT_INJECTION)
  const bool injected = fault::interrupt_checks.Hit();
#else
  constexpr bool injected = false;
#endif
  if (hook == nullptr && !injected) return;
  TidyFreedBlocks();
  bool pending;
  try {
    pending = injected || hook();
  } catch (...) {
    if (stop != nullptr) stop->store(true, std::memory_order_relaxed);
    throw;
  }
  if (pending) {
    if (stop != nullptr) stop->store(true, std::memory_order_relaxed);
    NoteInterruptThrown();
    throw KeyboardInterrupt();
  }
}

void NoteInterruptThrown() noexcept { interrupt_thrown = true; }

bool HandlingInterrupt() noexcept {
  if (interrupt_thrown && std::uncaught_exceptions() > 0) return true;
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

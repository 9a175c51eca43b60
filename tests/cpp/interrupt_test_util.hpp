// A scoped interrupt hook for tests: reports an interrupt always or never and
// counts how often it was asked.
#pragma once

#include <atomic>

#include "core/interrupt.hpp"

namespace interrupt_test {

inline std::atomic<int> hook_calls{0};

inline bool AlwaysInterrupted() {
  hook_calls.fetch_add(1);
  return true;
}
inline bool NeverInterrupted() {
  hook_calls.fetch_add(1);
  return false;
}

struct HookScope {
  explicit HookScope(tessel::utility::InterruptHook hook) : saved(tessel::utility::GetInterruptHook()) {
    tessel::utility::SetInterruptHook(hook);
    hook_calls = 0;
  }
  ~HookScope() { tessel::utility::SetInterruptHook(saved); }
  tessel::utility::InterruptHook saved;
};

}  // namespace interrupt_test

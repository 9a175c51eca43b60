#include "core/parallel.hpp"

#include <cxxabi.h>

namespace tessel {

void PrepareThread() noexcept {
  [[maybe_unused]] static thread_local volatile char touched = 0;
  touched = 1;
  // The runtime's per-thread exception record, which every throw reaches first.
  // The function is declared without side effects, so its result is kept.
  [[maybe_unused]] static thread_local void *volatile globals = nullptr;
  globals = abi::__cxa_get_globals();
}

}  // namespace tessel

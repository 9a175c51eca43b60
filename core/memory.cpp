#include "core/memory.hpp"

#include <cstdlib>
#include <mutex>

namespace tessel::utility {

namespace {

// Enough for the allocations made between a failure and the next safe point,
// and for reporting the error.
constexpr std::size_t kReserveBytes = std::size_t{64} << 20;

std::atomic<void *> reserve{nullptr};
std::once_flag installed;

void TakeReserve() noexcept {
  if (reserve.load() != nullptr) return;
  void *block = std::malloc(kReserveBytes);
  void *expected = nullptr;
  if (block != nullptr && !reserve.compare_exchange_strong(expected, block)) std::free(block);
}

// Called by operator new when an allocation fails: the first time it gives
// the reserve back and lets the allocation be retried; without a reserve it
// reports the failure where it happened.
void OnAllocationFailure() {
  void *block = reserve.exchange(nullptr);
  if (block == nullptr) throw std::bad_alloc();
  std::free(block);
  memory_exhausted.store(true, std::memory_order_relaxed);
}

}  // namespace

void InstallMemoryReserve() noexcept {
  std::call_once(installed, [] {
    TakeReserve();
    std::set_new_handler(&OnAllocationFailure);
  });
}

void RearmMemoryReserve() noexcept {
  if (!memory_exhausted.load()) return;
  // While memory is still short the flag stays: the next safe point reports
  // again rather than an insertion failing half-way.
  TakeReserve();
  if (reserve.load() != nullptr) memory_exhausted.store(false);
}

}  // namespace tessel::utility

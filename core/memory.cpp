#include "core/memory.hpp"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

// The value in kB of the line of `file` that starts with `key` (e.g.
// "MemAvailable:"), or -1.
long long ReadKilobytes(const char *file, const char *key) noexcept {
  std::FILE *f = std::fopen(file, "r");
  if (f == nullptr) return -1;
  char line[256];
  long long value = -1;
  const std::size_t length = std::strlen(key);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, key, length) == 0) {
      value = std::strtoll(line + length, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
}

std::string Gigabytes(std::size_t bytes) {
  char text[64];
  if (bytes == SIZE_MAX) return "more than 16 EB";
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  return text;
}

}  // namespace

std::size_t AvailableAddressSpace() noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  const long long used_kb = ReadKilobytes("/proc/self/status", "VmSize:");
  const std::size_t used = used_kb >= 0 ? static_cast<std::size_t>(used_kb) * 1024 : 0;
  return limit.rlim_cur > used ? static_cast<std::size_t>(limit.rlim_cur) - used : 0;
}

std::size_t AvailableMemory() noexcept {
  std::size_t available = SIZE_MAX;
  const long long system_kb = ReadKilobytes("/proc/meminfo", "MemAvailable:");
  if (system_kb >= 0) available = static_cast<std::size_t>(system_kb) * 1024;
  return std::min(available, AvailableAddressSpace());
}

void RequireMemory(std::size_t bytes, const std::string &what) {
  const std::size_t available = AvailableMemory();
  if (bytes <= available) return;
  throw MemoryRefused(what + " needs " + Gigabytes(bytes) + " of memory; " + Gigabytes(available) +
                      " is available");
}

}  // namespace tessel::utility

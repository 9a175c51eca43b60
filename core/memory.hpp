// Running out of memory without corrupting what is being built.
//
// A hash table whose node allocation fails in the middle of an insertion is
// left with a slot marked as used but never filled, and destroying it then
// crashes. So the first failed allocation is not reported where it happens:
// a new-handler gives back a reserve block, the allocation is retried and
// succeeds, and a flag is set; the polynomial code checks the flag before each
// insertion (a safe point) and throws std::bad_alloc there. Whoever reports the
// exception (the Python module turns it into MemoryError) calls
// RearmMemoryReserve, which takes the reserve again and clears the flag.
// Without InstallMemoryReserve nothing changes: allocations throw where they
// fail.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "core/fault_injection.hpp"
#include "core/parallel.hpp"

namespace tessel::utility {

inline std::atomic<bool> memory_exhausted{false};

// Takes the reserve and installs the new-handler (the first call only).
void InstallMemoryReserve() noexcept;

// After an exhaustion has been reported: the reserve taken again and the
// flag cleared, when memory allows.
void RearmMemoryReserve() noexcept;

// A safe point: throws std::bad_alloc once the reserve has been spent.
inline void ThrowIfMemoryExhausted() {
#if defined(OSTREL_FAULT_INJECTION)
  if (fault::memory_checks.Hit()) memory_exhausted.store(true, std::memory_order_relaxed);
#endif
  if (memory_exhausted.load(std::memory_order_relaxed)) throw std::bad_alloc();
}

// Work whose size is known (or bounded) before it starts is compared with
// the memory the process can still get, and refused at once when it cannot
// fit: a MemoryError naming the size is better than the kernel's
// out-of-memory killer ending the process half-way. The exception is a
// std::bad_alloc, so every caller that reports allocation failures reports it.
class MemoryRefused : public std::bad_alloc {
 public:
  explicit MemoryRefused(std::string message) : message_(std::move(message)) {}
  const char *what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Bytes the process can still take: the system's MemAvailable
// (/proc/meminfo), and no more than what the address-space limit (ulimit -v)
// leaves. SIZE_MAX when neither is known.
std::size_t AvailableMemory() noexcept;

// Address space the process can still map under its limit (ulimit -v);
// SIZE_MAX when there is no limit.
std::size_t AvailableAddressSpace() noexcept;

// Below this, work is never checked (reading /proc costs a few microseconds).
inline constexpr std::size_t kMemoryCheckThreshold = std::size_t{64} << 20;

// Throws MemoryRefused when `bytes` is more than AvailableMemory(). `what`
// names the work, e.g. "a polynomial of 1050000000 terms"; the message reads
// "<what> needs 16.8 GB of memory; 9.1 GB is available".
void RequireMemory(std::size_t bytes, const std::string &what);

// Same, checked only from kMemoryCheckThreshold on (the common small case
// costs a comparison). `what` is built only when the check fails.
template <class Describe>
inline void RequireMemoryFor(std::size_t bytes, Describe &&describe) {
#if defined(OSTREL_FAULT_INJECTION)
  if (fault::memory_checks.Hit()) throw MemoryRefused(describe() + " was refused (a fault injected by a test)");
#endif
  if (bytes >= kMemoryCheckThreshold && bytes > AvailableMemory()) RequireMemory(bytes, describe());
}

// Makes room for one more item in a vector that a walk of unknown length
// fills (a Python iterable read into a sequence): grown as push_back grows
// it, except that a growth whose new block, with the memory the items still
// to come own beyond their place in it (`item_bytes` each), would not fit in
// AvailableMemory() is refused with MemoryRefused, worded by
// describe(new capacity). A spent reserve is reported here too (a safe
// point), so an iterable without end ends with a MemoryError while the
// system still has memory.
template <class T, class Describe>
void RoomForOneMore(std::vector<T> &v, std::size_t item_bytes, Describe &&describe);

// a * b, or SIZE_MAX when the product does not fit (sizes of work never
// known to wrap around).
inline std::size_t SaturatingMul(std::size_t a, std::size_t b) noexcept {
  std::size_t r;
  return __builtin_mul_overflow(a, b, &r) ? SIZE_MAX : r;
}
inline std::size_t SaturatingAdd(std::size_t a, std::size_t b) noexcept {
  std::size_t r;
  return __builtin_add_overflow(a, b, &r) ? SIZE_MAX : r;
}

template <class T, class Describe>
void RoomForOneMore(std::vector<T> &v, std::size_t item_bytes, Describe &&describe) {
  ThrowIfMemoryExhausted();
  if (v.size() < v.capacity()) return;
  const std::size_t grown = std::max<std::size_t>(16, SaturatingMul(v.capacity(), 2));
  const std::size_t bytes =
      SaturatingAdd(SaturatingMul(grown, sizeof(T)), SaturatingMul(grown - v.size(), item_bytes));
  RequireMemoryFor(bytes, [&] { return describe(grown); });
  v.reserve(grown);
}

}  // namespace tessel::utility

// Fresh memory of the process: touching pages for the first time is slow
// when one thread does it (each page is faulted in and zeroed by the kernel
// on that thread). Large buffers that one thread is about to fill are
// therefore faulted in ahead on several threads.
namespace tessel {

// Faults in the whole pages of [p, p + bytes) for writing, on several
// threads; does nothing for small ranges or where the system declines. The
// contents of the range are left as they are.
inline void PrefaultPages(void *p, std::size_t bytes) {
  constexpr std::size_t kPage = 4096, kMin = std::size_t(16) << 20, kPiece = std::size_t(8) << 20;
  if (bytes < kMin) return;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
  if (last <= first) return;
  const std::size_t pieces = (last - first + kPiece - 1) / kPiece;
  ForEachIndex(pieces, ThreadsFor(pieces, 1), [&](std::size_t k) {
    const uintptr_t from = first + k * kPiece, to = std::min<uintptr_t>(last, from + kPiece);
    madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
  });
}

}  // namespace tessel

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

#include <atomic>
#include <new>

namespace tessel::utility {

inline std::atomic<bool> memory_exhausted{false};

// Takes the reserve and installs the new-handler (the first call only).
void InstallMemoryReserve() noexcept;

// After an exhaustion has been reported: the reserve taken again and the
// flag cleared, when memory allows.
void RearmMemoryReserve() noexcept;

// A safe point: throws std::bad_alloc once the reserve has been spent.
inline void ThrowIfMemoryExhausted() {
  if (memory_exhausted.load(std::memory_order_relaxed)) throw std::bad_alloc();
}

}  // namespace tessel::utility

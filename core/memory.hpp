// Fresh memory of the process: touching pages for the first time is slow
// when one thread does it (each page is faulted in and zeroed by the
// kernel on that thread). Large buffers that one thread is about to fill
// are therefore faulted in ahead on several threads.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/parallel.hpp"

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

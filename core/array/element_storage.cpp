/*
 * Hands out anonymous memory mappings and caches returned ones in one process-wide list guarded by
 * a mutex. Take reuses the newest cached block of exactly the same mapped length, old contents
 * included, before asking the system; Give appends to the list and evicts from its front. A block
 * must come back with a byte count that gives its original mapped length.
 */
#include "core/array/element_storage.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <mutex>

namespace tessel::array_detail {

namespace {

struct Kept {
  void *p;
  std::size_t length;  // the mapped length (poly_detail::MappedLength)
};

// The kept blocks, the oldest first.
struct KeptList {
  std::mutex mutex;
  std::vector<Kept> blocks;
  std::size_t bytes = 0;
};

KeptList &List() {
  // Never destroyed: arrays held by static objects may free their blocks
  // after the end of main.
  static KeptList *list = new KeptList;
  return *list;
}

}  // namespace

void *KeptBlocks::Take(std::size_t bytes) {
  const std::size_t length = poly_detail::MappedLength(bytes);
  KeptList &list = List();
  {
    std::lock_guard<std::mutex> lock(list.mutex);
    for (auto it = list.blocks.rbegin(); it != list.blocks.rend(); ++it) {
      if (it->length != length) continue;
      void *p = it->p;
      list.bytes -= length;
      // base() points one past the reverse iterator's element, so stepping on first makes it name
      // the matched block.
      list.blocks.erase(std::next(it).base());
      return p;
    }
  }
  void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    // The lock has ended by here, as Release takes the same mutex.
    Release();
    p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
  }
  return p;
}

void KeptBlocks::Give(void *p, std::size_t bytes) {
  if (!p) return;
  const std::size_t length = poly_detail::MappedLength(bytes);
  if (length > kKeptBytes) {
    munmap(p, length);
    return;
  }
  KeptList &list = List();
  std::lock_guard<std::mutex> lock(list.mutex);
  try {
    list.blocks.push_back({p, length});
  } catch (...) {
    munmap(p, length);
    return;
  }
  list.bytes += length;
  // The oldest go back to the system until the rest fit.
  std::size_t n = 0;
  // Stops at the new block at the latest, since it fits alone: 60 and 40 MiB plus a new 50 make
  // 150, and dropping the 60 leaves 90.
  while (list.bytes > kKeptBytes) {
    munmap(list.blocks[n].p, list.blocks[n].length);
    list.bytes -= list.blocks[n].length;
    ++n;
  }
  list.blocks.erase(list.blocks.begin(), list.blocks.begin() + n);
}

void KeptBlocks::Release() {
  std::vector<Kept> drop;
  KeptList &list = List();
  {
    std::lock_guard<std::mutex> lock(list.mutex);
    // Emptied under the lock, so that the unmapping can run outside it.
    drop.swap(list.blocks);
    list.bytes = 0;
  }
  for (const Kept &k : drop) munmap(k.p, k.length);
}

}  // namespace tessel::array_detail

// The storage of an array's elements: a std::vector whose blocks of
// poly_detail::kMappedBytes and more come from KeptBlocks.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "core/poly_store.hpp"

namespace tessel::array_detail {

// Large blocks of elements, mapped on their own (poly_detail::Allocate). The
// blocks freed last, up to kKeptBytes in all, are kept and handed to the next
// array of their length: a chain of element-wise operations makes each result
// beside its operand and then drops the operand, so every step after the
// first finds a block whose pages are in place instead of faulting in fresh
// ones. (The allocator's heap does the same for blocks below its mapping
// threshold, 32 MiB at most, so without this an array just above that size
// cost several times what one just below it did.) When the system refuses a
// mapping, the kept blocks are given back and the mapping tried once more.
class KeptBlocks {
 public:
  static constexpr std::size_t kKeptBytes = std::size_t(128) << 20;
  static void *Take(std::size_t bytes);
  static void Give(void *p, std::size_t bytes);
  // Gives every kept block back to the system.
  static void Release();
};

template <class T>
struct ElementAllocator {
  using value_type = T;

  ElementAllocator() = default;
  template <class U>
  ElementAllocator(const ElementAllocator<U> &) {}

  T *allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    if (n * sizeof(T) < poly_detail::kMappedBytes) return std::allocator<T>().allocate(n);
    return static_cast<T *>(KeptBlocks::Take(n * sizeof(T)));
  }
  void deallocate(T *p, std::size_t n) {
    if (n * sizeof(T) < poly_detail::kMappedBytes)
      std::allocator<T>().deallocate(p, n);
    else
      KeptBlocks::Give(p, n * sizeof(T));
  }

  friend bool operator==(const ElementAllocator &, const ElementAllocator &) { return true; }
};

template <class T>
using ElementVector = std::vector<T, ElementAllocator<T>>;

}  // namespace tessel::array_detail

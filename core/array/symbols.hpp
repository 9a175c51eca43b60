// Fresh variables: a generator hands out consecutive variable indices, one at
// a time or as an array filled in row-major order.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "core/array/poly_array.hpp"

namespace tessel {

template <class K, class C>
class SymbolGenerator2 {
 public:
  // Every index fits 32 bits, so a generator has 2^32 variables to give.
  static constexpr std::uint64_t kIndexCount = std::uint64_t(1) << 32;

  explicit SymbolGenerator2(std::uint32_t start = 0) : next_(start) {}

  // The variable with the next index.
  Poly<K, C> Scalar() {
    Reserve(1);
    return Poly<K, C>(K::Single(static_cast<Index>(next_++)));
  }

  // An array of the given shape whose element k (row-major) is the variable
  // next + k. The storage is allocated before any index is handed out.
  PolyArray<K, C> Array(const ArrayShape &shape) {
    PolyArray<K, C> out(shape);
    Reserve(out.size());
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = Poly<K, C>(K::Single(static_cast<Index>(next_ + k)));
    next_ += out.size();
    return out;
  }

  std::uint64_t next() const { return next_; }

 private:
  // Refuses to hand out an index past the last one rather than wrap around
  // and repeat variables.
  void Reserve(std::uint64_t count) const {
    if (count > kIndexCount - next_)
      throw std::overflow_error("no more variable indices: a variable index must fit in 32 bits");
  }

  // Index of the next variable; kIndexCount once every index is handed out.
  std::uint64_t next_;
};

}  // namespace tessel

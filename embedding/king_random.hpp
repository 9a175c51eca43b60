// The random generator of the king's-graph embedding: one process-wide
// 64-bit state of the PCG family's multiplicative generator with XSH-RS
// output (pcg32_fast), seeded once when the library is loaded from the
// platform's random device and never reseeded, so every embedding of the
// process continues the same sequence. Used only by the solving thread.
#pragma once

#include <cstdint>

namespace tessel::minor_embedding {

class EmbeddingRandom {
 public:
  // One 32-bit draw: output of the state before the step.
  static uint32_t Next() {
    const uint64_t x = state_;
    state_ = x * kMultiplier;
    return static_cast<uint32_t>((x ^ (x >> 22)) >> (22 + (x >> 61)));
  }

  // A uniform draw from 0..m-1 (0 < m): draws below (2^32 - m) mod m are
  // rejected so that every remainder is equally likely.
  static uint32_t Bounded(uint32_t m) {
    const uint32_t threshold = static_cast<uint32_t>(0u - m) % m;
    while (true) {
      const uint32_t r = Next();
      if (r >= threshold) return r % m;
    }
  }

  // The state, for tests that need a reproducible embedding. The generator
  // needs an odd state; a state is used as given.
  static uint64_t State() { return state_; }
  static void SetState(uint64_t state) { state_ = state; }

  static constexpr uint64_t kMultiplier = 6364136223846793005ULL;

 private:
  static uint64_t state_;
};

}  // namespace tessel::minor_embedding

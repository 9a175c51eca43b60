#include "embedding/king_random.hpp"

#include <random>

namespace tessel::minor_embedding {

namespace {

// Two 32-bit values of the platform's non-deterministic device, the low word
// first; the low bits are set so that the multiplicative generator has its
// full period.
uint64_t SeedFromDevice() {
  std::random_device device("default");
  const uint64_t r1 = device();
  const uint64_t r2 = device();
  return r1 | (r2 << 32) | 3u;
}

}  // namespace

uint64_t EmbeddingRandom::state_ = SeedFromDevice();

}  // namespace tessel::minor_embedding

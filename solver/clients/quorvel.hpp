// How the solve pipeline treats the maker's annealing engine.
#pragma once

#include <cstdint>
#include <optional>

#include "client/quorvel/quorvel_client.hpp"
#include "solver/client_traits.hpp"

namespace tessel {

// No size limit, constraints passed unfolded, the annealing time in
// milliseconds.
template <>
struct ClientTraits<client::QuorvelClient> {
  static constexpr uint64_t kMaxBits = 0;
  static constexpr bool kTakesConstraints = true;
  static std::optional<int64_t> ExecutionTimeMs(const client::ClientResult<client::QuorvelClient> &r) {
    return TruncatedMilliseconds(r.timing());
  }
};

}  // namespace tessel

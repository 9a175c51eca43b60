// How the solve pipeline treats the Gurobi optimiser.
#pragma once

#include <cstdint>
#include <optional>

#include "client/gurobi/gurobi_client.hpp"
#include "solver/client_traits.hpp"

namespace tessel {

// At most 2^31 - 1 variables; binary models' constraint terms become
// constraints of the optimiser's model; the run time in seconds.
template <>
struct ClientTraits<client::GurobiClient> {
  static constexpr uint64_t kMaxBits = 2147483647;
  static constexpr bool kTakesConstraints = true;
  static std::optional<int64_t> ExecutionTimeMs(const client::ClientResult<client::GurobiClient> &r) {
    return TruncatedMilliseconds(r.timing.runtime * 1000.0);
  }
};

}  // namespace tessel

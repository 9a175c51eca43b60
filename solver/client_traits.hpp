// How the solve pipeline treats each client: one traits entry per client type.
//
//   kMaxBits           the largest number of logical variables the client
//                      takes (ancillary variables included); 0: no limit.
//   kTakesConstraints  true when the client receives a binary model's
//                      constraint terms beside the objective; false when the
//                      pipeline folds them into the objective as penalties.
//                      Ising models always reach the clients folded.
//   ExecutionTimeMs    the execution time of a client result in whole
//                      milliseconds, from the client's own timing record;
//                      empty when the record holds no usable figure.
//
// The default stage (solver/stage.hpp) builds every client's problem from
// these entries; a client whose problem needs more than that (a request
// format of its own) adds its own ClientStage specialisation, and one whose
// answer is not over the logical variables (an embedding) gives that
// specialisation a SolveImpl that runs the whole stage (solver/solver.hpp).
// Each client's entry (and stage, if any) lives in solver/clients/<service>.hpp.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "client/common/result.hpp"

namespace tessel {

template <class Client>
struct ClientTraits;

// A time reported by a service, in real milliseconds, as whole milliseconds
// truncated toward zero; empty for a value no 64-bit count can hold (NaN, an
// infinity or beyond the range), which the service's answer may carry.
inline std::optional<int64_t> TruncatedMilliseconds(double ms) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  const double whole = std::trunc(ms);
  if (!(whole >= -kLimit && whole < kLimit)) return std::nullopt;
  return static_cast<int64_t>(whole);
}

}  // namespace tessel

// The traits of each Digital Annealer API generation for the exchange
// template of job_protocol.hpp.
#pragma once

#include <cstdint>

#include <rapidjson/document.h>

#include "client/common/errors.hpp"
#include "client/common/json_reader.hpp"
#include "client/fujitsu/job_protocol.hpp"

namespace tessel::client::fujitsu {

// The synchronous API of version 1.
struct V1Generation {
  using Error = FujitsuDAError;
  using RequestLimitError = FujitsuDARequestLimitError;
  using InvalidJobIdError = FujitsuDAInvalidJobIdError;
  using JobMissingError = FujitsuDAJobMissingError;
  static constexpr const char *kVersion = "v1";
  static constexpr const char *kKeyHeader = "X-API-Key";
  static constexpr bool kHealthCheckBeforePolls = true;
  static constexpr bool kResultContentType = false;
  static constexpr const char *kIntervalOrderText = "Must be min_interval <= max_interval.";
  static int64_t NextInterval(int64_t current, int64_t max) { return DoubleThenCap(current, max); }
  static void CheckResult(const rapidjson::Document &) {}
};

// The job API of version 2: every poll is preceded by a health check, and a
// result with an "error" member (whatever its value) is the job's failure,
// told by the result's "message" and "code".
struct V2Generation : V1Generation {
  static constexpr const char *kVersion = "v2";
  static constexpr const char *kKeyHeader = "X-Api-Key";
  static void CheckResult(const rapidjson::Document &result) {
    if (utility::json::FindMember(result, "error") == nullptr) return;
    throw FujitsuDAJobError(ClientError::KeepText{}, ShownText(utility::json::GetMemberOr(result, "message", "")),
                            utility::json::GetMemberOr(result, "code", 0));
  }
};

extern template class Protocol<V1Generation>;
extern template class Protocol<V2Generation>;

}  // namespace tessel::client::fujitsu

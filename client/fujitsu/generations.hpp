// The traits of each Digital Annealer API generation for the exchange
// template of job_protocol.hpp.
#pragma once

#include <cstdint>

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
  static void CheckResult(const utility::json::Document &) {}
};

// The job API of version 2: every poll is preceded by a health check, and a
// result with an "error" member (whatever its value) is the job's failure,
// told by the result's "message" and "code".
struct V2Generation : V1Generation {
  static constexpr const char *kVersion = "v2";
  static constexpr const char *kKeyHeader = "X-Api-Key";
  static void CheckResult(const utility::json::Document &result) {
    if (utility::json::FindMember(result, "error") == nullptr) return;
    throw FujitsuDAJobError(ClientError::KeepText{}, ShownText(utility::json::GetMemberOr(result, "message", "")),
                            utility::json::GetMemberOr(result, "code", 0));
  }
};

// The job APIs of versions 3 and 4: polls without health checks, the
// job-result request with a content type, min(2 x interval, max) pauses, and
// a result with a "message" member as the service's error.
template <class ErrorT, class RequestLimitErrorT, class InvalidJobIdErrorT, class JobMissingErrorT,
          const char *Version>
struct DAGeneration {
  using Error = ErrorT;
  using RequestLimitError = RequestLimitErrorT;
  using InvalidJobIdError = InvalidJobIdErrorT;
  using JobMissingError = JobMissingErrorT;
  static constexpr const char *kVersion = Version;
  static constexpr const char *kKeyHeader = "X-Api-Key";
  static constexpr bool kHealthCheckBeforePolls = false;
  static constexpr bool kResultContentType = true;
  static constexpr const char *kIntervalOrderText = "min_interval <= max_interval must be satisfied.";
  static int64_t NextInterval(int64_t current, int64_t max) { return DoubleCapped(current, max); }
  static void CheckResult(const utility::json::Document &result) {
    if (utility::json::FindMember(result, "message") != nullptr)
      throw Error(ClientError::KeepText{}, ErrorBodyText(result), 0);
  }
};

inline constexpr char kVersion3[] = "v3";
inline constexpr char kVersion4[] = "v4";
using V3Generation = DAGeneration<FujitsuDA3Error, FujitsuDA3RequestLimitError, FujitsuDA3InvalidJobIdError,
                                  FujitsuDA3JobMissingError, kVersion3>;
using V4Generation = DAGeneration<FujitsuDA4Error, FujitsuDA4RequestLimitError, FujitsuDA4InvalidJobIdError,
                                  FujitsuDA4JobMissingError, kVersion4>;

extern template class Protocol<V1Generation>;
extern template class Protocol<V2Generation>;
extern template class Protocol<V3Generation>;
extern template class Protocol<V4Generation>;

}  // namespace tessel::client::fujitsu

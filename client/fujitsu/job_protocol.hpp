// The exchanges of the Digital Annealer services, one template over the
// service generation.
//
// A generation's traits `Gen` give:
//   Error, RequestLimitError, InvalidJobIdError, JobMissingError
//                            its four error classes
//   kVersion                 the version segment of its paths ("v2", ...)
//   kKeyHeader               the header that carries the API key
//   kHealthCheckBeforePolls  whether every poll of a job is preceded by a
//                            health check (else only submissions and the
//                            request-limit recovery are)
//   kResultContentType       whether the job-result request carries
//                            "Content-Type: application/json"
//   kIntervalOrderText       the message for poll intervals out of order
//   NextInterval(cur, max)   the pause after the one of `cur` ms
//   CheckResult(document)    throws the generation's error for a job result
//                            that reports a failure
//
// Every call runs on one worker thread (the client waits for it under
// Polling) and owns copies of the connection settings. Its pauses and HTTP
// requests end at once when the exchange is stopped (Ctrl-C).
//
// Requests that got no answer are sent again only while they cannot have
// reached the service, or when they are GETs (HttpClient); a POST or DELETE
// that reached the service is never repeated by the transport.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "client/common/errors.hpp"
#include "client/common/exchange_stop.hpp"
#include "client/common/file.hpp"
#include "client/common/http_client.hpp"
#include "client/common/json_reader.hpp"
#include "client/fujitsu/fujitsu_common.hpp"
#include "core/interrupt.hpp"

namespace tessel::client::fujitsu {

inline constexpr const char *kHealthCheckPath = "/v1/healthcheck";
inline constexpr const char *kJsonType = "application/json";
// Health checks refused for the request limit before the check fails.
inline constexpr int kHealthCheckTries = 180;
// Submissions refused for the request limit before the submission fails.
inline constexpr int kSubmissionTries = 60;
// The largest random pause (seconds) before the jobs are listed.
inline constexpr int kRecoveryPauseSeconds = 5;
// The poll intervals of a job's result.
inline constexpr int64_t kMinPollMs = 10;
inline constexpr int64_t kMaxPollMs = 1000;

template <class Gen>
class Protocol {
 public:
  using Error = typename Gen::Error;
  using RequestLimitError = typename Gen::RequestLimitError;
  using InvalidJobIdError = typename Gen::InvalidJobIdError;
  using JobMissingError = typename Gen::JobMissingError;

  Protocol(Endpoint endpoint, ExchangeStop stop) : endpoint_(std::move(endpoint)), stop_(std::move(stop)) {}

  // ---- request plumbing ----------------------------------------------------

  // "Accept" and the API key (a credential: kept at the endpoint's origin),
  // with "Content-Type" when asked.
  HttpHeaders Headers(bool content_type = false) const {
    HttpHeaders headers{{"Accept", kJsonType, false}, {Gen::kKeyHeader, endpoint_.token, true}};
    if (content_type) headers.push_back({"Content-Type", kJsonType, false});
    return headers;
  }

  // An HTTP client for the endpoint, stopped with the exchange.
  HttpClient MakeHttp() const {
    HttpClient http(endpoint_.url, endpoint_.proxy);
    stop_.Watch(http);
    return http;
  }

  [[noreturn]] static void NoResponse(const std::string &name) { throw Error(name, 0); }

  // An answer outside 2xx: its body (not its status) decides the error.
  [[noreturn]] static void ErrorResponse(int status, const std::string &reason, const std::string &body) {
    std::string parse_error;
    const auto document = ParseAnswer(body, parse_error);
    if (!document) throw Error(std::to_string(status) + ": " + reason, status);
    if (IsRequestLimitError(*document)) throw RequestLimitError(kRequestLimitText, 0);
    if (IsInvalidJobIdError(*document)) throw InvalidJobIdError(kInvalidJobIdText, 0);
    throw Error(ClientError::KeepText{}, ErrorBodyText(*document), status);
  }

  // A 2xx answer's text as JSON (any JSON value).
  static utility::json::Document Parse(const std::string &text) {
    std::string parse_error;
    auto document = ParseAnswer(text, parse_error);
    if (!document) throw Error("Response json parse failed: " + parse_error, -1);
    return std::move(*document);
  }

  std::string Get(HttpClient &http, const std::string &path, const HttpHeaders &headers) const {
    return http.GetRequest(path, headers, NoResponse, ErrorResponse, false);
  }
  std::string Post(HttpClient &http, const std::string &path, const std::string &body,
                   const HttpHeaders &headers) const {
    return http.PostRequest(path, body, kJsonType, headers, NoResponse, ErrorResponse, false, false);
  }
  std::string Delete(HttpClient &http, const std::string &path, const HttpHeaders &headers) const {
    return http.DeleteRequest(path, headers, NoResponse, ErrorResponse, false);
  }

  // ---- health check --------------------------------------------------------

  // GET "/v1/healthcheck" until the service answers 2xx (any body). Each
  // request-limit answer costs a pause of 1 s; after 180 of them, or at once
  // on any other failure, the check fails.
  void HealthCheck(HttpClient &http, const HttpHeaders &headers) const {
    for (int refused = 0;;) {
      try {
        Get(http, kHealthCheckPath, headers);
        return;
      } catch (const RequestLimitError &) {
        stop_.Pause(std::chrono::seconds(1));
        if (++refused == kHealthCheckTries)
          throw Error("Health Check failed: reached the maximum number of retries.", 0);
      } catch (const tessel::utility::KeyboardInterrupt &) {
        throw;
      } catch (const std::exception &e) {
        throw Error(std::string("Health Check failed: ") + e.what(), 0);
      }
    }
  }

  // ---- submissions -----------------------------------------------------------

  // POSTs `request` to `path` after a health check and the request dump, and
  // returns the parsed answer. A request-limit answer is met by
  // `recover(try)` and the request is posted again, kSubmissionTries times at
  // most; std::nullopt when every try was refused.
  template <class Recover>
  std::optional<utility::json::Document> Submit(const std::string &path, const std::string &request, Recover recover) {
    HttpClient http = MakeHttp();
    const HttpHeaders headers = Headers();
    if (health_check_) HealthCheck(http, headers);
    if (IsSet(endpoint_.write_request_data)) utility::WriteFile(*endpoint_.write_request_data, request);
    for (int attempt = 1; attempt <= kSubmissionTries; ++attempt) {
      try {
        return Parse(Post(http, path, request, headers));
      } catch (const RequestLimitError &) {
        recover(attempt);
      }
    }
    return std::nullopt;
  }

  // The synchronous solve (v1): POST "/<version>/qubo/solve". The service
  // has no jobs to free, so a request-limit answer is met by the recovery's
  // random pause alone before the same request is posted again; when every
  // try was refused, the service's request-limit error ends the call.
  utility::json::Document PostSync(const std::string &request) {
    auto answer = Submit(std::string("/") + Gen::kVersion + "/qubo/solve", request, [this](int attempt) {
      if (attempt < kSubmissionTries) RecoveryPause();
    });
    if (!answer) throw RequestLimitError(kRequestLimitText, 0);
    return std::move(*answer);
  }

  // ---- jobs ----------------------------------------------------------------

  // Submits `request` and returns the answer (with "job_id"). A request-limit
  // answer is met by freeing a job slot and submitting again, 60 times at most.
  utility::json::Document PostSolve(const std::string &request) {
    auto answer = Submit(std::string("/") + Gen::kVersion + "/async/qubo/solve", request, [this](int) {
      switch (HandleRequestLimitError()) {
        case RequestLimitOutcome::Deleted:
          stop_.Pause(std::chrono::seconds(1));
          break;
        case RequestLimitOutcome::NothingDeleted:
          break;
        case RequestLimitOutcome::DeleteFailed:
          throw Error("Failed to delete a job.", 0);
      }
    });
    if (!answer) throw Error("Exceeded the maximum number of retries in POST /async/qubo/solve.", 0);
    return std::move(*answer);
  }

  // The pause before a request-limit recovery: 0 to 5 whole seconds, drawn
  // afresh each time, so that clients refused together do not come back together.
  void RecoveryPause() {
    std::random_device device;
    std::mt19937 generator(device());
    const int seconds = std::uniform_int_distribution<int>(0, kRecoveryPauseSeconds)(generator);
    if (seconds > 0) stop_.Pause(std::chrono::seconds(seconds));
  }

  // After a random pause of 0 to 5 s, deletes the account's finished job that
  // started first. That may be another program's job whose result it has not
  // fetched yet: the service gives no other way to free a slot.
  RequestLimitOutcome HandleRequestLimitError() {
    RecoveryPause();
    const JobStatusList jobs = ReadJobStatusList(GetJobs());
    const JobStatusEntry *target = OldestFinishedJob(jobs);
    if (target == nullptr) return RequestLimitOutcome::NothingDeleted;
    try {
      DeleteJob(target->job_id);
      return RequestLimitOutcome::Deleted;
    } catch (const InvalidJobIdError &) {
      return RequestLimitOutcome::NothingDeleted;
    } catch (const tessel::utility::KeyboardInterrupt &) {
      throw;
    } catch (const std::exception &) {
      return RequestLimitOutcome::DeleteFailed;
    }
  }

  // GET "/<version>/async/jobs".
  utility::json::Document GetJobs() {
    HttpClient http = MakeHttp();
    const HttpHeaders headers = Headers();
    if (health_check_) HealthCheck(http, headers);
    return Parse(Get(http, std::string("/") + Gen::kVersion + "/async/jobs", headers));
  }

  // DELETE "/<version>/async/jobs/result/<id>": fetches the job's result (and
  // deletes the job once it has finished). The id goes into the path
  // percent-encoded; an empty id is refused before anything is sent, since
  // the bare path is not a job's.
  utility::json::Document DeleteJob(const std::string &job_id) {
    if (job_id.empty()) throw Error("The job ID is empty.", 0);
    HttpClient http = MakeHttp();
    const HttpHeaders headers = Headers(Gen::kResultContentType);
    if (health_check_) HealthCheck(http, headers);
    const std::string answer =
        Delete(http, std::string("/") + Gen::kVersion + "/async/jobs/result/" + PercentEncode(job_id), headers);
    if (IsSet(endpoint_.write_response_data)) utility::WriteFile(*endpoint_.write_response_data, answer);
    return Parse(answer);
  }

  // Polls the job's result until its "status" is "Deleted" and returns that
  // answer. The pauses start at `min_ms` and grow by Gen::NextInterval.
  utility::json::Document AwaitResult(const std::string &job_id, int64_t min_ms, int64_t max_ms) {
    if (max_ms < min_ms) throw std::invalid_argument(Gen::kIntervalOrderText);
    const bool health_check = health_check_;
    health_check_ = Gen::kHealthCheckBeforePolls && health_check;
    struct Restore {
      bool &flag;
      bool value;
      ~Restore() { flag = value; }
    } restore{health_check_, health_check};
    for (int64_t interval = min_ms;; interval = Gen::NextInterval(interval, max_ms)) {
      utility::json::Document answer = DeleteJob(job_id);
      const utility::json::ValuePtr status = utility::json::FindMember(answer, "status");
      if (status == nullptr) throw JobMissingError(kJobMissingText, 0);
      if (utility::json::GetOr(*status, "") == "Deleted") return answer;
      if (interval > 0) stop_.Pause(std::chrono::milliseconds(interval));
    }
  }

  // The whole job: submit, wait for the result, check it.
  utility::json::Document RunJob(const std::string &request) {
    const utility::json::Document submitted = PostSolve(request);
    const std::string job_id = utility::json::GetMemberOr(submitted, "job_id", "");
    if (job_id.empty())
      throw Error("The answer to POST /async/qubo/solve has no \"job_id\".", 0);
    utility::json::Document result = AwaitResult(job_id, kMinPollMs, kMaxPollMs);
    Gen::CheckResult(result);
    return result;
  }

 private:
  Endpoint endpoint_;
  ExchangeStop stop_;
  bool health_check_ = true;
};

// The v2 rule: the interval doubles until it reaches the maximum; the
// doubling is tested before the cap, so one pause can exceed it (640 ms,
// then 1280 ms, then 1000 ms).
inline int64_t DoubleThenCap(int64_t current, int64_t max) {
  if (max < current) return max;
  if (current < max) return current > INT64_MAX / 2 ? INT64_MAX : current * 2;
  return current;
}

// The v3/v4 rule: min(2 * current, max).
inline int64_t DoubleCapped(int64_t current, int64_t max) {
  return current > max / 2 ? max : std::min(current * 2, max);
}

}  // namespace tessel::client::fujitsu

// What every generation of the Fujitsu Digital Annealer clients shares: the
// enumerations with their name tables, the connection settings of one call,
// the job list, the service's error documents and the readers of the parts
// of a job result that all generations answer alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/common/answer_values.hpp"
#include "client/common/json_reader.hpp"
#include "client/common/result.hpp"

namespace tessel::client::fujitsu {

// ---------------------------------------------------------------------------
// Enumerations and their name tables.

// The API of a v1/v2 client: one synchronous POST, or a job.
enum class EndpointVersion : int { V1 = 0, V2 = 1 };

enum class SolutionMode : int32_t { COMPLETE = 0, QUICK = 1 };
enum class NoiseModel : int32_t { METROPOLIS = 0, GIBBS = 1 };
enum class TemperatureMode : int32_t { EXPONENTIAL = 0, INVERSE = 1, INVERSE_ROOT = 2 };
// The status of a job's result document.
enum class ResponseStatus : int32_t { Done = 0, Deleted = 1 };

template <class E>
struct EnumNames;
template <>
struct EnumNames<SolutionMode> {
  static constexpr std::array<std::string_view, 2> kNames{"COMPLETE", "QUICK"};
};
template <>
struct EnumNames<NoiseModel> {
  static constexpr std::array<std::string_view, 2> kNames{"METROPOLIS", "GIBBS"};
};
template <>
struct EnumNames<TemperatureMode> {
  static constexpr std::array<std::string_view, 3> kNames{"EXPONENTIAL", "INVERSE", "INVERSE_ROOT"};
};
template <>
struct EnumNames<ResponseStatus> {
  static constexpr std::array<std::string_view, 2> kNames{"Done", "Deleted"};
};

[[noreturn]] void InvalidNameKey();
// Whether `a` and `b` are equal once ASCII letters are upper-cased.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// The name of a value; std::out_of_range "bimap<>: invalid key" for a value
// outside the table.
template <class E>
std::string_view NameOf(E value) {
  const auto i = static_cast<std::size_t>(static_cast<int32_t>(value));
  if (static_cast<int32_t>(value) < 0 || i >= EnumNames<E>::kNames.size()) InvalidNameKey();
  return EnumNames<E>::kNames[i];
}

// The value of a name, matched without regard to ASCII letter case;
// std::out_of_range "bimap<>: invalid key" when no name matches.
template <class E>
E ValueOf(std::string_view name) {
  const auto &names = EnumNames<E>::kNames;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (EqualIgnoringAsciiCase(names[i], name)) return static_cast<E>(static_cast<int32_t>(i));
  InvalidNameKey();
}

// The public endpoint of the service (its API's base path is "/da").
inline constexpr const char *kDefaultUrl = "https://api.aispf.global.fujitsu.com/da";

// ---------------------------------------------------------------------------
// One call's connection settings, copied from the client so that a worker
// thread owns what it uses.

struct Endpoint {
  std::string token;
  std::string url;
  std::string proxy;  // empty: none
  std::optional<std::string> write_request_data;
  std::optional<std::string> write_response_data;
};

// A dump path that is set and not empty.
inline bool IsSet(const std::optional<std::string> &path) { return path.has_value() && !path->empty(); }

// `text` with every byte outside the URL's unreserved characters
// (letters, digits, "-", ".", "_", "~") written as "%XX".
std::string PercentEncode(std::string_view text);

// ---------------------------------------------------------------------------
// The job list.

// One bit per state, so that sets of states are masks.
enum class JobStatus : uint32_t { Done = 1, Running = 2, Waiting = 4, Canceled = 8, Error = 16 };
// Done | Canceled | Error: the job has finished.
inline constexpr uint32_t kFinishedJobs = 25;

struct JobStatusEntry {
  std::string job_id;
  JobStatus job_status = JobStatus::Done;
  std::string start_time;
};
using JobStatusList = std::vector<JobStatusEntry>;

// "Done", "Running", "Waiting", "Canceled", "Error" (exact); any other text
// fails with std::invalid_argument.
JobStatus ParseJobStatus(const std::string &text);

// The entries of "job_status_list", in order; an element without "job_id",
// "job_status" or "start_time" is skipped; no list reads as empty.
JobStatusList ReadJobStatusList(const utility::json::Value &document);

// The finished job with the smallest start time (compared byte by byte; the
// first in the list among equal ones), or nullptr.
const JobStatusEntry *OldestFinishedJob(const JobStatusList &jobs);

// What one request-limit recovery came to.
enum class RequestLimitOutcome { Deleted = 0, NothingDeleted = 1, DeleteFailed = 2 };

// ---------------------------------------------------------------------------
// The service's error documents.

inline constexpr const char *kRequestLimitText = "Exceed limit of number of request.";
inline constexpr const char *kInvalidJobIdText = "Invalid job ID was used in the request.";
inline constexpr const char *kJobMissingText = "Missing the waiting job.";

// The one text an error document gives: the "error" object's code, title and
// message, else the "message" member (an array of objects as one line per
// element), "no error message" when there is neither. The service's own
// texts appear with their control characters escaped.
std::string ErrorBodyText(const utility::json::Value &document);
std::string FormatMessageList(const utility::json::Value &array);

// The first element of the "message" array says the request limit is reached
// (exactly kRequestLimitText) or names an unknown job ("Invalid job ID.").
bool IsRequestLimitError(const utility::json::Value &document);
bool IsInvalidJobIdError(const utility::json::Value &document);

// ---------------------------------------------------------------------------
// Reading job results (QuboResponse).

// The parsed answer, or std::nullopt with RapidJSON's message in `error`.
std::optional<utility::json::Document> ParseAnswer(const std::string &text, std::string &error);

// "qubo_solution" of the response, an object; std::invalid_argument when
// missing or of another kind.
utility::json::Value QuboSolution(const utility::json::Value &response);

// Whether "qubo_solution" is an object whose "result_status" is true.
bool HasResult(const utility::json::Value &response);

// The "solutions" array of "qubo_solution" (only looked for when HasResult).
utility::json::Value SolutionArray(const utility::json::Value &response);

// The solutions of a response, each energy plus `constant`. A configuration
// names variables of the request: an index at or beyond `variables` is
// refused (std::out_of_range), as are elements that are not objects and
// frequencies that are not counts of 32 bits (std::invalid_argument), and a
// configuration value that is not true or false (by `read`).
std::vector<ClientSolution<double>> ReadSolutions(const utility::json::Value &response, double constant,
                                                  std::size_t variables, const AnswerReader &read);

// The values of the "configuration" object of solution `solution`: the
// variables its members name, 1 for true and 0 for false; a variable no
// member names is 0.
std::vector<int> DecodeConfiguration(const utility::json::Value &configuration, std::size_t variables,
                                     std::size_t solution, const AnswerReader &read);

// A timing member: a decimal text (std::stoi's rules) or an integer within 32
// bits; missing or any other value is 0. A text that is no such number fails
// with std::invalid_argument, one beyond 32 bits with std::out_of_range, each
// naming the member and the text.
int64_t TimingValue(const utility::json::Value &object, const char *name);

// The top-level "status": "Done" or "Deleted". The texts of the two failures
// differ between generations.
ResponseStatus ReadStatus(const utility::json::Value &response, const char *missing_text, const char *invalid_prefix);

// The string members of "solver_input_parameters" (the first of equal names).
std::unordered_map<std::string, std::string> ReadSolverInputParameters(const utility::json::Value &response);

}  // namespace tessel::client::fujitsu

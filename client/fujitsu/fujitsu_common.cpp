/*
 * Turns the service's JSON into plain values: job lists, error texts, solutions, timings and
 * parameters, plus two small text helpers. A solve's answer is parsed first, then HasResult
 * decides whether there are solutions to read, and ReadSolutions walks them, handing each
 * configuration to DecodeConfiguration. Optional parts that are absent give empty or zero values,
 * while a part that is needed but malformed throws. The functions keep no state between calls.
 */
#include "client/fujitsu/fujitsu_common.hpp"

#include <cctype>
#include <cmath>
#include <cstring>

#include "client/common/errors.hpp"
#include "client/common/finite.hpp"
#include "client/common/json_reader.hpp"

namespace tessel::client::fujitsu {

namespace json = utility::json;

void InvalidNameKey() { throw std::out_of_range("bimap<>: invalid key"); }

// Folds only a to z, independent of the locale; any other byte, including those of UTF-8
// sequences, must match exactly.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // A lower bound only: each escaped byte takes three characters, so the text may still grow.
  out.reserve(text.size());
  for (const char ch : text) {
    // std::isalnum is undefined for negative values, which a plain char above 0x7F may have.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      // High half first, then low half: '/' is 0x2F and becomes "%2F", a space is 0x20 and becomes
      // "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// The job list.

JobStatus ParseJobStatus(const std::string &text) {
  static constexpr std::pair<const char *, JobStatus> kStates[] = {{"Done", JobStatus::Done},
                                                                   {"Running", JobStatus::Running},
                                                                   {"Waiting", JobStatus::Waiting},
                                                                   {"Canceled", JobStatus::Canceled},
                                                                   {"Error", JobStatus::Error}};
  // The match is exact and case-sensitive, so "done" or an empty text ends in the exception below.
  for (const auto &[name, state] : kStates)
    if (text == name) return state;
  throw std::invalid_argument("JobStatusList[\"job_status\"] doesn't have valid status; The result ->" +
                              ShownText(text));
}

// Lenient about shape but strict about states: a missing list gives an empty result and an entry
// lacking one of the three keys is skipped, yet one unknown state throws and the whole list is
// lost.
JobStatusList ReadJobStatusList(const json::Value &document) {
  JobStatusList jobs;
  const json::ValuePtr list = json::FindMember(document, "job_status_list");
  if (list == nullptr || !list->IsArray()) return jobs;
  jobs.reserve(list->Size());
  for (const json::Value &element : list->GetArray()) {
    const json::ValuePtr id = json::FindMember(element, "job_id");
    if (id == nullptr) continue;
    const json::ValuePtr status = json::FindMember(element, "job_status");
    if (status == nullptr) continue;
    const json::ValuePtr start = json::FindMember(element, "start_time");
    if (start == nullptr) continue;
    JobStatusEntry entry;
    entry.job_id = json::GetOr(*id, "");
    entry.job_status = ParseJobStatus(json::GetOr(*status, ""));
    entry.start_time = json::GetOr(*start, "");
    jobs.push_back(std::move(entry));
  }
  return jobs;
}

// The result points into `jobs`, so it holds only while that list lives unchanged; it is null when
// no job has finished.
const JobStatusEntry *OldestFinishedJob(const JobStatusList &jobs) {
  const JobStatusEntry *oldest = nullptr;
  for (const JobStatusEntry &job : jobs) {
    // States are bit flags, so one mask can test for several of them at once.
    if ((static_cast<uint32_t>(job.job_status) & kFinishedJobs) == 0) continue;
    // Start times are compared as they were received, without parsing them. The strict comparison
    // keeps the earlier entry of the list on a tie.
    if (oldest == nullptr || job.start_time < oldest->start_time) oldest = &job;
  }
  return oldest;
}

// ---------------------------------------------------------------------------
// Error documents.

namespace {

std::string Text(const json::Value &object, const char *name) {
  return ShownText(json::GetMemberOr(object, name, ""));
}

// The "message" of the first element of the "message" array, if the body
// has that shape.
std::optional<std::string> FirstMessage(const json::Value &document) {
  // The shape is checked step by step; the emptiness test must come before element 0 is taken.
  const json::ValuePtr list = json::FindMember(document, "message");
  if (list == nullptr || !list->IsArray() || list->Empty()) return std::nullopt;
  const json::Value &first = (*list)[0];
  if (!first.IsObject()) return std::nullopt;
  return json::GetMemberOr(first, "message", "");
}

}  // namespace

// Gives one line per element, each ended by a newline, and an empty text for a value that is not
// an array.
std::string FormatMessageList(const json::Value &array) {
  std::string out;
  if (!array.IsArray()) return out;
  // An element that is not an object has none of the four members.
  for (const json::Value &element : array.GetArray()) {
    out += "message: " + Text(element, "message");
    out += ", method: " + Text(element, "method");
    out += ", detail: " + Text(element, "detail");
    out += ", time: " + Text(element, "time");
    out += '\n';
  }
  return out;
}

// Tries the "error" object first and falls back to "message", also when "error" exists but is not
// an object. The text "no error message" stands only for an absent "message"; a document that is
// not an object, or a "message" that is neither array nor string, gives an empty text.
std::string ErrorBodyText(const json::Value &document) {
  if (!document.IsObject()) return std::string();
  const json::ValuePtr error = json::FindMember(document, "error");
  if (error != nullptr && error->IsObject())
    return Text(*error, "code") + " " + Text(*error, "title") + ": " + Text(*error, "message");
  const json::ValuePtr message = json::FindMember(document, "message");
  if (message == nullptr) return "no error message";
  if (message->IsArray()) return FormatMessageList(*message);
  if (message->IsString()) return ShownText(json::GetOr(*message, ""));
  return std::string();
}

// Needs the whole first message to equal the limit text, whereas IsInvalidJobIdError accepts its
// phrase anywhere in the message.
bool IsRequestLimitError(const json::Value &document) {
  const auto text = FirstMessage(document);
  return text && *text == kRequestLimitText;
}

bool IsInvalidJobIdError(const json::Value &document) {
  const auto text = FirstMessage(document);
  return text && text->find("Invalid job ID.") != std::string::npos;
}

// ---------------------------------------------------------------------------
// Job results.

std::optional<json::Document> ParseAnswer(const std::string &text, std::string &error) {
  // Up to the first NUL byte, as the answer's text.
  json::Document doc = json::ParseDocument(std::string_view(text.c_str()));
  // `error` is written only on failure; after a successful parse it keeps what the caller had in
  // it.
  if (doc.HasParseError()) {
    error = json::ParseErrorText(doc);
    return std::nullopt;
  }
  return doc;
}

// Throws where HasResult would merely answer false, so callers that accept an answer without a
// solution must ask HasResult first.
json::Value QuboSolution(const json::Value &response) {
  const json::ValuePtr solution = json::FindMember(response, "qubo_solution");
  if (solution == nullptr) throw std::invalid_argument("QuboResponse does not have \"qubo_solution\" key.");
  if (!solution->IsObject()) throw std::invalid_argument("QuboResponse[\"qubo_solution\"] is not in the object form.");
  return *solution;
}

// A missing "result_status" counts as false, the same as a missing or malformed solution.
bool HasResult(const json::Value &response) {
  const json::ValuePtr solution = json::FindMember(response, "qubo_solution");
  return solution != nullptr && solution->IsObject() && json::GetMemberOr(*solution, "result_status", false);
}

json::Value SolutionArray(const json::Value &response) {
  // QuboSolution returns a value; binding it to a const reference keeps it alive until the
  // function returns.
  const json::Value &solution = QuboSolution(response);
  const json::ValuePtr solutions = json::FindMember(solution, "solutions");
  if (solutions == nullptr)
    throw std::invalid_argument("QuboResponse[\"qubo_solution\"] does not have \"solutions\" key.");
  if (!solutions->IsArray())
    throw std::invalid_argument("QuboResponse[\"qubo_solution\"][\"solutions\"] is not in the array form.");
  return *solutions;
}

namespace {

// The two faults stay apart because DecodeConfiguration reports them with different exception
// types, the ones std::stoul uses.
enum class IndexFault { kNone, kNoDigits, kTooLarge };

// The index a configuration member names: white space, an optional "+",
// then decimal digits up to the first other character (std::stoul's reading
// without its sign handling).
IndexFault ReadConfigurationIndex(std::string_view name, std::size_t &index) {
  std::size_t i = 0;
  while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i]))) ++i;
  if (i < name.size() && name[i] == '+') ++i;
  // A minus sign stops here, so "-1" is refused instead of wrapping to a huge index. `index` is
  // left untouched on either fault.
  if (i >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i]))) return IndexFault::kNoDigits;
  uint64_t value = 0;
  for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i) {
    const uint64_t digit = static_cast<uint64_t>(name[i] - '0');
    // Tests before multiplying, so the value cannot wrap. With value 1844674407370955161, digit 5
    // passes and gives UINT64_MAX, while digit 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) return IndexFault::kTooLarge;
    value = value * 10 + digit;
  }
  // Different names can give one index: "7", "+7", "007" and "7x" all yield 7.
  index = static_cast<std::size_t>(value);
  return IndexFault::kNone;
}

// A frequency: the number truncated toward zero, a count that fits 32 bits.
uint64_t Frequency(double value) {
  const double whole = std::trunc(value);
  // The range is tested after truncation, so -0.5 counts as 0 and 2147483647.5 as 2147483647.
  // Writing the test as a negation also refuses NaN, for which every comparison is false.
  if (!(whole >= 0.0 && whole <= 2147483647.0))
    throw std::invalid_argument("QuboResponse[\"frequency\"] is not a count of 32 bits");
  return static_cast<uint64_t>(whole);
}

}  // namespace

// The result reaches only up to the highest index named, not to `variables`: {"0":true,"3":true}
// in a request of 5 variables gives 1, 0, 0, 1. An empty configuration gives an empty vector.
std::vector<int> DecodeConfiguration(const json::Value &configuration, std::size_t variables, std::size_t solution,
                                     const AnswerReader &read) {
  // The members are read from the last to the first: of two members naming
  // one index the first decides, and of two faulty members the last is
  // reported. The walk itself goes forward: an index already set keeps its
  // value (kUnset marks the others until the end), and only the last fault
  // is remembered and reported once the walk is done.
  constexpr int kUnset = -1;
  std::vector<int> values;
  std::optional<json::Member> fault;
  for (const json::Member &member : configuration.GetObject()) {
    std::size_t index = 0;
    // The order matters: `index` is meaningful only once the name has been read without a fault.
    // The bound also limits the resize below, so a huge index in the answer cannot demand a huge
    // allocation.
    if (ReadConfigurationIndex(member.name.GetStringView(), index) != IndexFault::kNone || index >= variables ||
        !member.value.IsBool()) {
      fault = member;
      continue;
    }
    if (values.size() < index + 1) values.resize(index + 1, kUnset);
    if (values[index] == kUnset) values[index] = member.value.GetBool() ? 1 : 0;
  }
  // The name is read again to find which of the checks failed. For {"0":5,"x":true} the remembered
  // member is "x", so the missing digits are reported and not the 5.
  if (fault) {
    std::size_t index = 0;
    switch (ReadConfigurationIndex(fault->name.GetStringView(), index)) {
      case IndexFault::kNoDigits: throw std::invalid_argument("stoul");
      case IndexFault::kTooLarge: throw std::out_of_range("stoul");
      case IndexFault::kNone: break;
    }
    if (index >= variables)
      throw std::out_of_range("QuboResponse[\"configuration\"] names the variable " + std::to_string(index) +
                              " of a request of " + std::to_string(variables) + " variables");
    // Name and range have passed by now, so the member can only be here because its value is not a
    // boolean.
    read.BooleanValue(fault->value, index, solution);
  }
  // Indices below the highest one that no member named become 0.
  for (int &v : values)
    if (v == kUnset) v = 0;
  return values;
}

// An answer without a result gives an empty list, not an error. Once a result is announced, one
// malformed element throws and none of the solutions is returned.
std::vector<ClientSolution<double>> ReadSolutions(const json::Value &response, double constant,
                                                  std::size_t variables, const AnswerReader &read) {
  std::vector<ClientSolution<double>> solutions;
  if (!HasResult(response)) return solutions;
  const json::Value array = SolutionArray(response);
  solutions.reserve(array.Size());
  for (const json::Value element : array.GetArray()) {
    if (!element.IsObject())
      throw std::invalid_argument("QuboResponse[\"qubo_solution\"][\"solutions\"] holds an element that is not an object");
    // The empty optional as default tells a missing energy from a real energy of 0; the frequency
    // is read the same way.
    const std::optional<double> energy = json::GetMemberOr(element, "energy", std::optional<double>());
    if (!energy) throw std::invalid_argument("QuboResponse[\"energy\"] is missing");
    const std::optional<double> frequency = json::GetMemberOr(element, "frequency", std::optional<double>());
    if (!frequency) throw std::invalid_argument("QuboResponse[\"frequency\"] is missing");
    const json::ValuePtr configuration = json::FindMember(element, "configuration");
    if (configuration == nullptr || !configuration->IsObject())
      throw std::invalid_argument("QuboResponse[\"configuration\"] is missing");
    ClientSolution<double> s;
    // Each earlier element has added exactly one solution, so the current size is the position of
    // this element, for use in error reports.
    s.values = DecodeConfiguration(*configuration, variables, solutions.size(), read);
    s.energy = OffsetEnergy(*energy, constant);
    s.frequency = Frequency(*frequency);
    solutions.push_back(std::move(s));
  }
  return solutions;
}

// Accepts a number given as text or as a JSON integer. An absent member and one of another kind
// both read as 0, so the caller cannot tell these from a measured 0.
int64_t TimingValue(const json::Value &object, const char *name) {
  const json::ValuePtr member = json::FindMember(object, name);
  if (member == nullptr) return 0;
  // A text is read as std::stoi reads it: white space, a sign, then the
  // digits up to the first other character.
  if (member->IsString())
    return ConvertServiceText(std::string("QuboResponse timing \"") + name + "\"", json::GetOr(*member, ""),
                              "a decimal integer", "a 32-bit integer", [](const std::string &t) { return std::stoi(t); });
  if (member->IsInt()) return member->GetInt();
  return 0;
}

// The caller supplies the wording of both errors; the accepted texts are matched exactly, and the
// second argument is a prefix completed with the text received.
ResponseStatus ReadStatus(const json::Value &response, const char *missing_text, const char *invalid_prefix) {
  const json::ValuePtr status = json::FindMember(response, "status");
  if (status == nullptr) throw std::invalid_argument(missing_text);
  const std::string text = json::GetOr(*status, "");
  if (text == "Deleted") return ResponseStatus::Deleted;
  if (text == "Done") return ResponseStatus::Done;
  throw std::invalid_argument(invalid_prefix + ShownText(text));
}

std::unordered_map<std::string, std::string> ReadSolverInputParameters(const json::Value &response) {
  std::unordered_map<std::string, std::string> parameters;
  const json::ValuePtr object = json::FindMember(response, "solver_input_parameters");
  if (object == nullptr || !object->IsObject()) return parameters;
  for (auto it = object->MemberBegin(); it != object->MemberEnd(); ++it) {
    // Members that are not strings are left out of the map, not converted.
    if (!it->value.IsString()) continue;
    // The explicit length keeps a name with an embedded NUL whole. emplace does not overwrite, so
    // of two members with one name the first stays.
    parameters.emplace(std::string(it->name.GetString(), it->name.GetStringLength()), json::GetOr(it->value, ""));
  }
  return parameters;
}

}  // namespace tessel::client::fujitsu

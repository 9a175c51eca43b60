/*
 * Turns the JSON values of a service's answer into C++ integers, reals and booleans, testing the
 * type of each before its getter runs. Member readers look a name up and hand back nothing when it
 * is absent, while value readers take a value already at hand. A mismatch becomes a message, built
 * by TypeFault or ValueTypeFaultText, that goes through Fail and leaves as an exception. The
 * reader holds just the name used in messages and the refusing function, so no call depends on an
 * earlier one.
 */
#include "client/common/answer_values.hpp"

#include <stdexcept>

#include "client/common/errors.hpp"
#include "client/common/json_writer.hpp"
#include "core/interrupt.hpp"

namespace tessel::client {

namespace json = utility::json;

// The last return takes what no earlier test matched: integers above the signed 64-bit range, such
// as 18446744073709551615, which GetInt64 could not hold.
std::string ShownJsonValue(const json::Value &value) {
  if (value.IsNull()) return "null";
  if (value.IsTrue()) return "true";
  if (value.IsFalse()) return "false";
  if (value.IsString()) return "the string " + QuotedText(value.GetStringView());
  if (value.IsArray()) return "an array";
  if (value.IsObject()) return "an object";
  if (value.IsDouble()) return "the real number " + json::ToJsonText(value.GetDouble());
  if (value.IsInt64()) return "the integer " + std::to_string(value.GetInt64());
  return "the integer " + std::to_string(value.GetUint64());
}

std::string ValueTypeFaultText(const char *who, const std::string &shown, std::size_t variable, const char *expected,
                               std::size_t solution) {
  return std::string(who) + " returned " + shown + " for variable " + std::to_string(variable) + ", where " +
         expected + " is read (solution " + std::to_string(solution) + ")";
}

// Callers read the value straight after a failed check, so control must not come back from here;
// returning from a [[noreturn]] function would also be undefined behaviour.
void AnswerReader::Fail(const std::string &message) const {
  refuse_(message);
  throw std::logic_error(message);  // refuse_ throws; this is never reached
}

namespace {

std::string Quoted(const char *name) { return std::string("\"") + name + "\""; }

// Every value read counts toward the next look for an interrupt.
void Counted() { tessel::utility::InterruptPoll::Count(); }

// What an integer read expects, as the message of a value that is not one says it.
const char *IntegerExpected(const json::Value &value) {
  // 3000000000 is an integer but too wide for int, so the message names the width; for 1.5 or a
  // string it asks for an integer.
  return value.IsInt64() || value.IsUint64() ? "an integer of 32 bits" : "an integer";
}

}  // namespace

void AnswerReader::TypeFault(const json::Value &value, const std::string &what, const char *expected,
                             std::optional<std::size_t> solution) const {
  std::string message = std::string(who_) + " returned " + ShownJsonValue(value) + " as " + what + ", where " +
                        expected + " is read";
  if (solution) message += " (solution " + std::to_string(*solution) + ")";
  Fail(message);
}

json::ValuePtr AnswerReader::Array(const json::Value &object, const char *name,
                                   std::optional<std::size_t> solution) const {
  const json::ValuePtr member = json::FindMember(object, name);
  // A member that is present but null is not absent: it goes to TypeFault like any other wrong
  // type.
  if (member != nullptr && !member->IsArray()) TypeFault(*member, Quoted(name), "an array", solution);
  return member;
}

json::ValuePtr AnswerReader::Object(const json::Value &object, const char *name,
                                    std::optional<std::size_t> solution) const {
  const json::ValuePtr member = json::FindMember(object, name);
  if (member != nullptr && !member->IsObject()) TypeFault(*member, Quoted(name), "an object", solution);
  return member;
}

void AnswerReader::ExpectArray(const json::Value &value, const char *what, std::size_t solution) const {
  Counted();
  if (!value.IsArray()) TypeFault(value, what, "an array", solution);
}

void AnswerReader::ExpectObject(const json::Value &value, const char *what, std::size_t solution) const {
  Counted();
  if (!value.IsObject()) TypeFault(value, what, "an object", solution);
}

std::optional<double> AnswerReader::Number(const json::Value &object, const char *name, std::size_t solution) const {
  const json::ValuePtr member = json::FindMember(object, name);
  if (member == nullptr) return std::nullopt;
  // The temporary string lives until the whole call ends, so the pointer stays valid while
  // NumberValue builds its message.
  return NumberValue(*member, Quoted(name).c_str(), solution);
}

double AnswerReader::NumberValue(const json::Value &value, const char *what, std::size_t solution) const {
  Counted();
  if (!value.IsNumber()) TypeFault(value, what, "a number", solution);
  // An integer passes IsNumber as well, so 3 is read as 3.0.
  return value.GetDouble();
}

std::optional<int> AnswerReader::Integer(const json::Value &object, const char *name, std::size_t solution) const {
  const json::ValuePtr member = json::FindMember(object, name);
  if (member == nullptr) return std::nullopt;
  Counted();
  if (!member->IsInt()) TypeFault(*member, Quoted(name), IntegerExpected(*member), solution);
  return member->GetInt();
}

int AnswerReader::IntegerValue(const json::Value &value, std::size_t variable, std::size_t solution) const {
  Counted();
  if (!value.IsInt()) Fail(ValueTypeFaultText(who_, ShownJsonValue(value), variable, IntegerExpected(value), solution));
  return value.GetInt();
}

bool AnswerReader::BooleanValue(const json::Value &value, std::size_t variable, std::size_t solution) const {
  Counted();
  if (!value.IsBool()) Fail(ValueTypeFaultText(who_, ShownJsonValue(value), variable, "true or false", solution));
  return value.GetBool();
}

std::vector<int> AnswerReader::IntegerRow(const json::Value &row, const char *what, std::size_t solution,
                                          std::optional<std::size_t> variables) const {
  ExpectArray(row, what, solution);
  // Size needs an array, so the type check comes first; this one then refuses an empty row before
  // any value is read.
  ExpectValues(row.Size(), solution, variables);
  std::vector<int> values;
  values.reserve(row.Size());
  std::size_t variable = 0;
  // The position in the row serves as the variable number, so [1, "0"] is refused naming variable
  // 1.
  for (const json::Value value : row.GetArray()) values.push_back(IntegerValue(value, variable++, solution));
  return values;
}

void AnswerReader::ExpectValues(std::size_t count, std::size_t solution, std::optional<std::size_t> variables) const {
  // An empty row passes when the count is unknown or 0. Only emptiness is judged here: 3 values
  // for 5 variables pass too.
  if (count == 0 && variables && *variables != 0) Fail(RowSizeFaultText(who_, 0, *variables, solution));
}

}  // namespace tessel::client

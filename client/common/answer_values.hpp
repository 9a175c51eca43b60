// The solutions of a service's answer, read strictly by their JSON types.
//
// What an answer says about its solutions -- the list that holds them, each
// solution's row (or object) of values, the values, the energy and the count
// -- is taken only from a JSON value of the type the answer's format gives
// it. A string, a real number or a boolean where an integer is read, anything
// but true or false where a boolean is read, anything but a number where a
// number is read, anything but an array or object where one is read, and a
// row of values that is empty for a problem with variables are refused with
// the client's error, naming the solution's position (and the variable), as a
// value outside the kind's domain is (ValueFaultText). Such an answer is
// broken: read as 0, false or "no solution" it would come back as an ordinary,
// wrong result. A member that is absent keeps each format's own reading (no
// values, no energy, a sparse key's lower value). Every value read counts
// toward the next look for an interrupt (tessel::utility::InterruptPoll), so
// reading an answer of a million solutions ends with KeyboardInterrupt on
// Ctrl-C.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "client/common/json_reader.hpp"
#include "client/common/result.hpp"

namespace tessel::client {

// How a fault message shows a JSON value: the string "1" (quoted as
// QuotedText does), the real number 1.5, the integer 3000000000, true, null,
// an array, an object.
std::string ShownJsonValue(const utility::json::Value &value);

// "<who> returned <shown> for variable <variable>, where <expected> is read
// (solution <solution>)".
std::string ValueTypeFaultText(const char *who, const std::string &shown, std::size_t variable, const char *expected,
                               std::size_t solution);

// Reads the solutions' parts of one answer; every fault goes to `refuse`,
// which throws the client's error.
class AnswerReader {
 public:
  using Refuse = void (*)(const std::string &message);

  AnswerReader(const char *who, Refuse refuse) : who_(who), refuse_(refuse) {}
  const char *who() const { return who_; }

  // The member `name` of `object` when it is an array (an object), nothing
  // when it is absent; any other value is refused. `solution` is the position
  // of the solution the member belongs to, if it belongs to one.
  utility::json::ValuePtr Array(const utility::json::Value &object, const char *name,
                                std::optional<std::size_t> solution = std::nullopt) const;
  utility::json::ValuePtr Object(const utility::json::Value &object, const char *name,
                                 std::optional<std::size_t> solution = std::nullopt) const;
  // `value`, which belongs to solution `solution`, must be an array (an
  // object); `what` names it in the message ("a row of \"spins\"").
  void ExpectArray(const utility::json::Value &value, const char *what, std::size_t solution) const;
  void ExpectObject(const utility::json::Value &value, const char *what, std::size_t solution) const;

  // The member `name` as a number (an integer within 32 bits), nothing when
  // it is absent.
  std::optional<double> Number(const utility::json::Value &object, const char *name, std::size_t solution) const;
  std::optional<int> Integer(const utility::json::Value &object, const char *name, std::size_t solution) const;
  // `value`, which belongs to solution `solution`, as a number; `what` names it.
  double NumberValue(const utility::json::Value &value, const char *what, std::size_t solution) const;

  // The value of variable `variable` of solution `solution`.
  int IntegerValue(const utility::json::Value &value, std::size_t variable, std::size_t solution) const;
  bool BooleanValue(const utility::json::Value &value, std::size_t variable, std::size_t solution) const;

  // A row (`what` names it) holding one integer per variable: an array of
  // integers, not empty when `variables` says the problem has variables (an
  // unknown count checks nothing).
  std::vector<int> IntegerRow(const utility::json::Value &row, const char *what, std::size_t solution,
                              std::optional<std::size_t> variables) const;
  // Refuses a row of `count` values when it is empty and the problem has
  // variables.
  void ExpectValues(std::size_t count, std::size_t solution, std::optional<std::size_t> variables) const;

  [[noreturn]] void Fail(const std::string &message) const;

 private:
  [[noreturn]] void TypeFault(const utility::json::Value &value, const std::string &what, const char *expected,
                              std::optional<std::size_t> solution) const;

  const char *who_;
  Refuse refuse_;
};

}  // namespace tessel::client

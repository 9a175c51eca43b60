// Typed readers of the services' JSON answers (parsed with RapidJSON).
//
// Every reader takes a default and never fails on content: a member that is
// missing, or that holds a JSON value of a kind the reader does not accept,
// yields the default (or an empty list). Members are matched by exact name
// (same length, same bytes); when a name repeats, the first member counts.
//
//   double       any number (64-bit integers converted to the nearest double)
//   int          an integer written without fraction or exponent that fits 32 bits
//   bool         true or false
//   std::string  a string, taken up to its first NUL character
//   std::optional<double>  any number, as double
//
// Array elements of another kind read as 0, 0.0 or false; arrays never skip
// an element.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

namespace tessel::client::utility::json {

using JsonValue = rapidjson::Value;

// The first member of `object` called `name`, or nullptr (also when `object`
// is not an object).
const JsonValue *FindMember(const JsonValue &object, const char *name);

// Converts one value by the rules above; false (and `out` unchanged) when the
// value is of another kind.
bool Convert(const JsonValue &value, double &out);
bool Convert(const JsonValue &value, int &out);
bool Convert(const JsonValue &value, bool &out);
bool Convert(const JsonValue &value, std::string &out);
// Any number, as a double (the default stays when the value is no number).
bool Convert(const JsonValue &value, std::optional<double> &out);

// The text of `value` when it is a string, else `def`.
std::string GetOr(const JsonValue &value, const std::string &def);

template <class T>
T GetMemberOr(const JsonValue &object, const char *name, T def) {
  const JsonValue *member = FindMember(object, name);
  if (member != nullptr) Convert(*member, def);
  return def;
}

inline std::string GetMemberOr(const JsonValue &object, const char *name, const char *def) {
  return GetMemberOr<std::string>(object, name, std::string(def));
}

// One element per element of the array value; an empty vector for any other value.
template <class T>
std::vector<T> ToVector(const JsonValue &array) {
  std::vector<T> out;
  if (!array.IsArray()) return out;
  out.reserve(array.Size());
  for (const JsonValue &element : array.GetArray()) {
    T v{};
    if (!Convert(element, v)) v = T{};
    out.push_back(v);
  }
  return out;
}

// The member's array converted by ToVector; empty when missing or not an array.
template <class T>
std::vector<T> GetMemberArray(const JsonValue &object, const char *name) {
  const JsonValue *member = FindMember(object, name);
  return member != nullptr ? ToVector<T>(*member) : std::vector<T>();
}

// An answer text parsed as one JSON value (white space around it allowed),
// with the parse error in the document when it is not. The parser keeps its
// own stack on the heap, so an answer nested arbitrarily deep (a hostile or
// broken service) gives a document or an error, never a stack overflow.
rapidjson::Document ParseDocument(const std::string &text);
rapidjson::Document ParseDocument(std::string_view text);

// The English text of the parse error of `document` ("Unknown error." for a
// code without one).
std::string ParseErrorText(const rapidjson::Document &document);

}  // namespace tessel::client::utility::json

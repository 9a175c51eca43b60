#include "client/common/json_reader.hpp"

#include <rapidjson/error/en.h>

namespace tessel::client::utility::json {

const JsonValue *FindMember(const JsonValue &object, const char *name) {
  if (!object.IsObject()) return nullptr;
  const std::size_t length = std::strlen(name);
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    const JsonValue &key = it->name;
    if (key.GetStringLength() == length && std::memcmp(key.GetString(), name, length) == 0) return &it->value;
  }
  return nullptr;
}

bool Convert(const JsonValue &value, double &out) {
  if (!value.IsNumber()) return false;
  out = value.GetDouble();
  return true;
}

bool Convert(const JsonValue &value, int &out) {
  if (!value.IsInt()) return false;
  out = value.GetInt();
  return true;
}

bool Convert(const JsonValue &value, bool &out) {
  if (!value.IsBool()) return false;
  out = value.GetBool();
  return true;
}

bool Convert(const JsonValue &value, std::string &out) {
  if (!value.IsString()) return false;
  out = value.GetString();  // up to the first NUL
  return true;
}

bool Convert(const JsonValue &value, std::optional<double> &out) {
  if (!value.IsNumber()) return false;
  out = value.GetDouble();
  return true;
}

std::string GetOr(const JsonValue &value, const std::string &def) {
  return value.IsString() ? std::string(value.GetString()) : def;
}

rapidjson::Document ParseDocument(const std::string &text) { return ParseDocument(std::string_view(text)); }

rapidjson::Document ParseDocument(std::string_view text) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  return document;
}

std::string ParseErrorText(const rapidjson::Document &document) {
  return rapidjson::GetParseError_En(document.GetParseError());
}

}  // namespace tessel::client::utility::json

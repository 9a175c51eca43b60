/*
 * Turns solver parameter values into the JSON text that WriteParameters stores under each
 * setting's name. The setting's type selects the ParameterText overload; floats pass through
 * FloatParameterText and enumerations through EnumText. A NaN or infinite parameter throws while
 * the object is still being built, so no partial object is returned. The functions share no state.
 */
#include "client/fujitsu/fujitsu_parameters.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "client/fujitsu/fujitsu_request.hpp"

namespace tessel::client::fujitsu {

namespace json = utility::json;

void AppendReal(std::string &out, double value) {
  CheckFiniteCoefficient(value);
  json::AppendDouble(out, value);
}

std::string FloatParameterText(float value, const char *name) {
  if (!std::isfinite(value))
    throw std::invalid_argument(std::string("The parameter ") + name + " is not a finite number");
  // The longest finite float takes 47 characters here (sign, 39 digits, point, six decimals), so
  // 64 bytes cannot truncate it.
  char fixed[64];
  std::snprintf(fixed, sizeof fixed, "%f", static_cast<double>(value));
  // 0.1f gives "0.100000", which reads back equal and is kept.
  if (std::strtof(fixed, nullptr) == value) return fixed;
  // "%f" would change the value (1e-7 reads 0.000000): the shortest digits
  // that read back as the same float.
  char shortest[32];
  const auto r = std::to_chars(shortest, shortest + sizeof shortest, value);
  // std::to_chars writes no terminating null, so r.ptr marks the end.
  return std::string(shortest, r.ptr);
}

std::string ParameterText(int32_t value, const char *) { return std::to_string(value); }
std::string ParameterText(int64_t value, const char *) { return std::to_string(value); }
std::string ParameterText(double value, const char *name) {
  if (!std::isfinite(value))
    throw std::invalid_argument(std::string("The parameter ") + name + " is not a finite number");
  return json::ToJsonText(value);
}
// Widening to the double overload would expose float rounding: 0.1f would need
// 0.10000000149011612.
std::string ParameterText(float value, const char *name) { return FloatParameterText(value, name); }
std::string ParameterText(bool value, const char *) { return value ? "true" : "false"; }

namespace {

// An enumeration's name in quotes; a value outside its table writes "".
template <class E>
std::string EnumText(E value) {
  const auto i = static_cast<std::size_t>(static_cast<int32_t>(value));
  const auto &names = EnumNames<E>::kNames;
  // Unlike NameOf, this does not throw: SolutionMode 2 lies past the two names and yields an empty
  // JSON string.
  const std::string_view name = static_cast<int32_t>(value) >= 0 && i < names.size() ? names[i] : "";
  return json::ToJsonText(name);
}

}  // namespace

std::string ParameterText(SolutionMode value, const char *) { return EnumText(value); }
std::string ParameterText(NoiseModel value, const char *) { return EnumText(value); }
std::string ParameterText(TemperatureMode value, const char *) { return EnumText(value); }

// A set but empty map still reaches this overload; WriteParameters skips only an unset one.
std::string ParameterText(const GuidanceConfig &value, const char *) {
  json::Object object;
  for (const auto &[key, flag] : value) object.Append(key, flag);
  // Keys are written as JSON strings (escaped), in the map's own order.
  return object.Dump(value.size() >= json::kParallelAppendItems);
}

}  // namespace tessel::client::fujitsu

// Real numbers of model files, read as a stream's formatted extraction reads
// them.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace tessel::loader {

// `text` as a double when the whole of it is one number ("1.5", "-2e3",
// "inf" and "nan" included; no leading '+' or blank). A number beyond the
// double range reads as the largest finite double of its sign (QPLIB files
// write their infinity value as 1.79769313486232E+308, a little above it);
// one too close to zero reads as its nearest double (0 or a subnormal).
inline bool ParseReal(std::string_view text, double &value) {
  const char *end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  if (r.ptr != end) return false;
  if (r.ec == std::errc::result_out_of_range) {
    value = std::strtod(std::string(text).c_str(), nullptr);
    if (std::isinf(value)) value = std::copysign(std::numeric_limits<double>::max(), value);
    return true;
  }
  return r.ec == std::errc();
}

}  // namespace tessel::loader

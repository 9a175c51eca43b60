// Real numbers of model files, read as a stream's formatted extraction reads
// them, and the terms the readers add up from them.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tessel::loader {

// How a text reads as a double.
enum class RealText {
  kNumber,       // a number within the double range (or one too close to zero, read as 0 or a subnormal)
  kBeyondRange,  // a number beyond the double range
  kNoNumber,     // not one number
};

// `text` as a double when the whole of it is one number ("1.5", "-2e3",
// "inf" and "nan" included; no leading '+' or blank). A number beyond the
// double range gives kBeyondRange, with `value` the largest finite double of
// its sign (QPLIB files write their infinity value as
// 1.79769313486232E+308, a little above it); one too close to zero reads as
// its nearest double (0 or a subnormal).
inline RealText ReadReal(std::string_view text, double &value) {
  const char *end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  if (r.ptr != end) return RealText::kNoNumber;
  if (r.ec == std::errc::result_out_of_range) {
    value = std::strtod(std::string(text).c_str(), nullptr);
    if (!std::isinf(value)) return RealText::kNumber;
    value = std::copysign(std::numeric_limits<double>::max(), value);
    return RealText::kBeyondRange;
  }
  return r.ec == std::errc() ? RealText::kNumber : RealText::kNoNumber;
}

// The message that refuses a number beyond the double range: what it is
// ("coefficient", "bound"), its text (the first 24 characters of a longer
// one, and its length) and its line.
inline std::string BeyondRangeMessage(std::string_view what, std::string_view text, uint64_t line) {
  constexpr std::size_t kShown = 24;
  std::string shown(text.substr(0, kShown));
  if (text.size() > kShown) shown += "... (" + std::to_string(text.size()) + " characters)";
  return "The " + std::string(what) + " " + shown + " lies beyond the double range on line " + std::to_string(line);
}

// The message that refuses terms of one monomial whose sum leaves the double
// range, naming the line of the term that took it there.
inline std::string SumBeyondRangeMessage(uint64_t line) {
  return "The coefficients of one term add up beyond the double range on line " + std::to_string(line);
}

// Adds the terms read from a file to a polynomial and tells when the
// coefficient a term adds to leaves the double range. No coefficient exceeds
// the sum of the magnitudes added, so the polynomial is looked into only
// once that sum has left the range; like terms that cancel there (1e308 x -
// 1e308 x) leave no term, which is a sum within the range (0).
template <class P>
class FiniteTerms {
 public:
  explicit FiniteTerms(P &p) : p_(p) {}

  // Adds c (finite) to the coefficient of m; false when that coefficient is
  // then beyond the double range.
  template <class Key>
  bool Add(Key m, double c) {
    magnitude_ += std::abs(c);
    if (std::isfinite(magnitude_)) {
      p_.AddTerm(std::move(m), c);
      return true;
    }
    const Key key = m;
    p_.AddTerm(std::move(m), c);
    const auto *sum = p_.Find(key);
    return sum == nullptr || std::isfinite(*sum);
  }

 private:
  P &p_;
  double magnitude_ = 0.0;
};

}  // namespace tessel::loader

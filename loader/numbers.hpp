// Real numbers of model files, read as a stream's formatted extraction reads
// them, and the terms the readers add up from them.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/exact_sum.hpp"
#include "core/interrupt.hpp"
#include "core/poly.hpp"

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

// The message that refuses terms of one monomial whose exact sum lies beyond
// the double range, naming the line of the last of them.
inline std::string SumBeyondRangeMessage(uint64_t line) {
  return "The coefficients of one term add up beyond the double range on line " + std::to_string(line);
}

// The terms read from a file for one polynomial, added up key by key: like
// terms by their exact sum, rounded once (SumRoundedOnce), wherever they
// stand and in whatever order they come, so that like terms that cancel
// beyond the double range (1.7e308 x + 1.7e308 x - 1.7e308 x - 1.7e308 x)
// leave no term, and only an exact sum beyond the range is refused. `Where`
// tells where a term stands (its line, or a node that knows it), for the
// refusal: the last term of its key in the order added.
template <class Where>
class LikeTerms {
 public:
  using P = Poly<Binary, double>;
  using Key = Binary;

  // A coefficient of magnitude at most 1e-10 is not added.
  void Add(Key m, double c, Where at) {
    if (P::Traits::IsZero(c)) return;
    entries_.push_back({std::move(m), c, at});
  }

  // The sums into p (empty): a term for each key whose sum is not zero (to
  // 1e-10). p carries the rounding of the numbers as written and of each sum
  // of two or more, and the magnitudes that met. `refuse(at)` throws for a
  // sum beyond the double range. The terms are released.
  template <class Refuse>
  void Into(P &p, Refuse &&refuse) {
    utility::InterruptPoll poll;
    // In storage order, so that p takes the terms as they come; a key's
    // terms keep their order.
    std::stable_sort(entries_.begin(), entries_.end(), [&poll](const Entry &a, const Entry &b) {
      poll.Step();
      return StoreLess(a.key, b.key);
    });
    CarriedRounding carried;
    for (std::size_t i = 0, j = 0; i < entries_.size(); i = j) {
      poll.Step();
      double sum = entries_[i].c, error = TypedRounding(sum), magnitude = std::abs(sum);
      for (j = i + 1; j < entries_.size() && entries_[j].key == entries_[i].key; ++j) {
        error += TypedRounding(entries_[j].c);
        magnitude += std::abs(entries_[j].c);
      }
      if (j - i > 1) {
        sum = SumRoundedOnce([&](auto &adder) {
          for (std::size_t k = i; k < j; ++k) adder.Add(entries_[k].c);
        });
        if (!std::isfinite(sum)) refuse(entries_[j - 1].at);
        error += kUnitRoundoff * std::abs(sum);
        magnitude = std::min(magnitude, std::numeric_limits<double>::max());
      }
      if (P::Traits::IsZero(sum)) continue;
      p.template AddTerm<false>(entries_[i].key, sum);
      carried += {error, magnitude};
    }
    p.CarryRounding(carried);
    entries_ = {};
  }

 private:
  struct Entry {
    Key key;
    double c;
    Where at;
  };
  std::vector<Entry> entries_;
};

}  // namespace tessel::loader

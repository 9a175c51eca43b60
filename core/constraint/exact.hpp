// Exact penalties of constraints on integer-coefficient polynomials.
//
// A penalty's coefficients can leave 32 bits on the way to a penalty whose
// coefficients fit (a square of a constraint on large coefficients, say), so
// a penalty generator of an integer constraint runs on a copy of the
// polynomial widened to 64-bit coefficients (WideCoef<int>), and its result
// is narrowed back to 32 bits when every coefficient fits; when one does not,
// PenaltyOverflow is raised, which the constraint turns into an
// OverflowError that names it.
//
// 64-bit arithmetic is checked as 32-bit arithmetic is (core/coef.hpp), so a
// result is exact or refused. The two steps that can grow coefficients are
// guarded by bounds, so that they are refused with the constraint's own
// message rather than by a 64-bit overflow on the way:
//   a square d * d: every coefficient is a sum of products of two of d's
//     coefficients, at most A^2 in magnitude with A the sum of their
//     magnitudes; the square is formed when A^2 < 2^63. (A beyond that needs
//     a constant of d near 2^31.5 or far more terms than memory holds, and
//     then the square's own constant term cannot fit 32 bits either.)
//   the reduction to degree two: every reduction adds, for a term c m of
//     degree n >= 3, terms whose coefficients sum to less than
//     10 (n + 1)^2 |c| in magnitude; it runs on the narrowed penalty when the
//     sum of those bounds stays below 2^63.
// Real coefficients need none of this: their generators run as they are.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/constraint/kind.hpp"
#include "core/constraint/quadratizer.hpp"
#include "core/poly.hpp"

namespace tessel {

// A penalty (or a part of one) that needs an integer coefficient beyond the
// 32-bit range. The message says what does not fit; the constraint that runs
// the generator puts its own text in front (OverflowMessage).
class PenaltyOverflow : public std::overflow_error {
 public:
  using std::overflow_error::overflow_error;
};

// A constraint's text for a message, cut short when it is long (a
// constraint can have millions of terms).
inline std::string ShortText(std::string text) {
  constexpr std::size_t kLongest = 160;
  if (text.size() > kLongest) {
    std::size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    text.resize(cut);
    text += "...";
  }
  return text;
}

// "the penalty of the constraint "<text>" <what>", the text cut short.
inline std::string OverflowMessage(std::string text, const std::string &what) {
  return "the penalty of the constraint \"" + ShortText(std::move(text)) + "\" " + what;
}

namespace exact {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

inline bool FitsInt32(int64_t v) { return v >= kInt32Min && v <= kInt32Max; }

inline std::string CoefficientOutOfRange(int64_t v) {
  return "has the coefficient " + std::to_string(v) + ", outside the 32-bit range of integer coefficients";
}

// The 32-bit form of a wide value that must fit (a bound, a condition's
// value, a slack coefficient), or PenaltyOverflow.
inline int Narrow(int64_t v) {
  if (!FitsInt32(v)) throw PenaltyOverflow(CoefficientOutOfRange(v));
  return static_cast<int>(v);
}

// The 32-bit polynomial of exact 64-bit coefficients (taken over from p), or
// PenaltyOverflow naming the first coefficient that does not fit.
template <class K>
Poly<K, int> Narrow(Poly<K, int64_t> &&p) {
  return p.template TakeConverted<int>([](int64_t c) { return Narrow(c); });
}

// The 64-bit polynomial of 32-bit coefficients (taken over from p).
template <class K>
Poly<K, int64_t> Widen(Poly<K, int> &&p) {
  return p.template TakeConverted<int64_t>([](int c) { return static_cast<int64_t>(c); });
}

// The sum of the coefficients' magnitudes, saturating at the largest value.
template <class K>
uint64_t MagnitudeSum(const Poly<K, int64_t> &p) {
  uint64_t a = 0;
  for (const auto &[m, c] : p) {
    const uint64_t v = c < 0 ? 0u - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
    a = a + v < a ? UINT64_MAX : a + v;
  }
  return a;
}

// Refuses a square of d whose coefficients cannot be shown to lie within
// +-2^63 (see the top of this file).
template <class K>
void RequireExactSquare(const Poly<K, int64_t> &d) {
  constexpr uint64_t kLargest = 3037000499u;  // floor(sqrt(2^63 - 1))
  if (MagnitudeSum(d) > kLargest)
    throw PenaltyOverflow("has coefficients beyond the 32-bit range of integer coefficients");
}

// Refuses the reduction to degree two of p when its result cannot be shown
// to lie within +-2^63.
template <class K>
void RequireExactQuadratization(const Poly<K, int64_t> &p) {
  long double bound = 0;
  for (const auto &[m, c] : p) {
    const long double n = static_cast<long double>(m.size());
    const long double a = c < 0 ? -static_cast<long double>(c) : static_cast<long double>(c);
    bound += m.size() >= 3 ? 10 * (n + 1) * (n + 1) * a : a;
  }
  if (!(bound < 9.2e18L))
    throw PenaltyOverflow("has coefficients beyond the 32-bit range of integer coefficients");
}

}  // namespace exact

namespace constraint {

// The reduction to degree two of a penalty of integer coefficients, run in
// 64 bits where it changes anything and narrowed back (or PenaltyOverflow).
template <class K>
Poly<K, int> ReduceExactly(Poly<K, int> &&penalty, Quadratizer &q) {
  if (q.KeepsTermsOfDegree(penalty.degree())) return Quadratizer::Quadratize(std::move(penalty), q);
  Poly<K, int64_t> wide = exact::Widen(std::move(penalty));
  exact::RequireExactQuadratization(wide);
  return exact::Narrow(KindTraits<K>::Quadratize(wide, q));
}

// A penalty generator from its core: `core(p, q)` is the penalty before the
// reduction to degree two, written once over the polynomial type it is given.
// Real coefficients run it on the polynomial as given; integer ones on the
// polynomial widened to 64 bits, with the result narrowed back (checked)
// before and after the reduction.
template <class K, class C, class Core>
auto Generator(Core core) {
  return [core](const Poly<K, C> &p, Quadratizer &q) -> Poly<K, C> {
    if constexpr (!CoefTraits<C>::kIsInteger)
      return KindTraits<K>::Quadratize(core(p, q), q);
    else
      return ReduceExactly(exact::Narrow(core(ConvertCoef<int64_t>(p), q)), q);
  };
}

// The generator of a polynomial that is its own penalty: only the reduction.
template <class K, class C>
auto ReductionOnly() {
  return [](const Poly<K, C> &p, Quadratizer &q) -> Poly<K, C> {
    if constexpr (!CoefTraits<C>::kIsInteger)
      return KindTraits<K>::Quadratize(p, q);
    else
      return ReduceExactly(Poly<K, C>(p), q);
  };
}

}  // namespace constraint

}  // namespace tessel

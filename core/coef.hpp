// Coefficient traits: what differs between real (double) and integer (int)
// polynomial coefficients.
//
// Integer coefficients are 32-bit signed numbers whose sums, differences and
// products are exact or refused: a result outside the 32-bit range raises
// IntegerOverflow (Python's OverflowError) naming its exact value, never a
// wrapped number. Places that combine many values (bulk merges, evaluations,
// sums of many polynomials) compute in a wider type (Wide) and check once at
// the end, so a result that fits is never refused because of a partial sum.
// Division by zero raises DivisionByZero; INT_MIN / -1, whose quotient is
// outside the range, raises IntegerOverflow like any other result that does
// not fit. The same traits serve 64-bit integers, in which constraints and
// accumulators compute.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace tessel {

// Raised by integer coefficient division by 0. The Python layer maps it to
// ZeroDivisionError.
class DivisionByZero : public std::domain_error {
 public:
  explicit DivisionByZero(const std::string &what) : std::domain_error(what) {}
};

// The decimal text of a 128-bit integer.
inline std::string Int128Text(__int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  unsigned __int128 u = negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
                                 : static_cast<unsigned __int128>(v);
  char buf[48];
  int at = sizeof buf;
  while (u) {
    buf[--at] = static_cast<char>('0' + static_cast<int>(u % 10));
    u /= 10;
  }
  if (negative) buf[--at] = '-';
  return std::string(buf + at, buf + sizeof buf);
}

// "[-2147483648, 2147483647]" for 32 bits.
inline std::string IntegerRangeText(int bits) {
  const __int128 most = (static_cast<__int128>(1) << (bits - 1)) - 1;
  return "[" + Int128Text(-most - 1) + ", " + Int128Text(most) + "]";
}

// An integer result that does not fit its type: `value` is the exact result,
// `bits` the width of the type it was to be stored in. Python sees it as
// OverflowError.
class IntegerOverflow : public std::overflow_error {
 public:
  IntegerOverflow(__int128 value, int bits, const std::string &what)
      : std::overflow_error(what), value_(value), bits_(bits) {}
  __int128 value() const { return value_; }
  int bits() const { return bits_; }

 private:
  __int128 value_;
  int bits_;
};

// "the integer 4294967296 is outside the 32-bit range [-2147483648,
// 2147483647]", with `what` in place of "the integer" when given; the value
// as a number or as its decimal text.
inline std::string IntegerOverflowText(const std::string &value, int bits, const char *what = nullptr) {
  return std::string(what && *what ? what : "the integer") + " " + value + " is outside the " + std::to_string(bits) +
         "-bit range " + IntegerRangeText(bits);
}
inline std::string IntegerOverflowText(__int128 value, int bits, const char *what = nullptr) {
  return IntegerOverflowText(Int128Text(value), bits, what);
}

// "the coefficient 2400000000 of <of> is outside the 32-bit range of integer
// coefficients [-2147483648, 2147483647]": `of` names a term or a cell.
inline std::string CoefficientOverflowText(const std::string &value, const std::string &of, int bits) {
  return "the coefficient " + value + " of " + of + " is outside the " + std::to_string(bits) +
         "-bit range of integer coefficients " + IntegerRangeText(bits);
}
inline std::string CoefficientOverflowText(__int128 value, const std::string &of, int bits) {
  return CoefficientOverflowText(Int128Text(value), of, bits);
}

// `what` is a plain string, so that the checks that pass build no text.
[[noreturn, gnu::cold, gnu::noinline]] inline void ThrowIntegerOverflow(__int128 value, int bits,
                                                                        const char *what = nullptr) {
  throw IntegerOverflow(value, bits, IntegerOverflowText(value, bits, what));
}

// The same for a value of any size, given as its decimal text. The
// exception's value() is then the nearest 128-bit value (its sign tells the
// side); its text names the exact value.
inline __int128 SaturatedInt128(const std::string &text) {
  const __int128 most = ~(static_cast<__int128>(1) << 127);
  return !text.empty() && text[0] == '-' ? -most - 1 : most;
}
[[noreturn, gnu::cold, gnu::noinline]] inline void ThrowIntegerOverflowText(const std::string &value, int bits,
                                                                            const char *what = nullptr) {
  throw IntegerOverflow(SaturatedInt128(value), bits, IntegerOverflowText(value, bits, what));
}

template <class C>
struct CoefTraits;

template <>
struct CoefTraits<double> {
  using Type = double;
  static constexpr bool kIsInteger = false;
  static constexpr double kTolerance = 1e-10;

  // A NaN never passes: every comparison with NaN is false.
  static bool IsZero(double c) { return std::abs(c) <= kTolerance; }
  static bool Equal(double a, double b) { return std::abs(a - b) <= kTolerance; }
  static bool IsOne(double c) { return std::abs(c - 1.0) <= kTolerance; }
  static bool IsMinusOne(double c) { return std::abs(c + 1.0) <= kTolerance; }
  static double Add(double a, double b) { return a + b; }
  static double Sub(double a, double b) { return a - b; }
  static double Mul(double a, double b) { return a * b; }
  // Flips the sign bit, so -(0.0) is -0.0.
  static double Neg(double a) { return -a; }
  static double Div(double a, double b) { return a / b; }
  static double Abs(double a) { return std::abs(a); }
  static double FromInt(int v) { return static_cast<double>(v); }
  static double FromDouble(double v) { return v; }
  using Wide = double;
  static double WideMul(double a, double b) { return a * b; }
  static double WideDiv(double a, double b) { return a / b; }
};

// Integer coefficients: signed numbers whose sums, differences, products and
// negations are exact or raise IntegerOverflow with the exact result.
template <class I>
struct CheckedIntegerTraits {
  using Type = I;
  static constexpr bool kIsInteger = true;
  static constexpr int kBits = std::numeric_limits<I>::digits + 1;
  // Holds any sum of up to 2^32 products of two values of I (or of one
  // value of Wide and one of I, for 32 bits) exactly.
  using Wide = std::conditional_t<(sizeof(I) < sizeof(int64_t)), int64_t, __int128>;

  static bool IsZero(I c) { return c == 0; }
  static bool Equal(I a, I b) { return a == b; }
  static bool IsOne(I c) { return c == 1; }
  static bool IsMinusOne(I c) { return c == -1; }
  // Whether the integer v (of any signed integer type, __int128 too) has a
  // value of I: whether v's low bits, sign-extended, give v again (one
  // comparison in v's own type).
  template <class V>
  static bool Fits(V v) {
    static_assert(!std::is_unsigned_v<V> && !std::is_floating_point_v<V>, "a signed integer");
    if constexpr (sizeof(V) <= sizeof(I))
      return true;
    else
      return static_cast<V>(static_cast<I>(v)) == v;  // modular narrowing since C++20
  }
  // v as I, or IntegerOverflow naming it (`what` in front of the value).
  static I Narrow(__int128 v, const char *what = nullptr) {
    if (!Fits(v)) [[unlikely]]
      ThrowIntegerOverflow(v, kBits, what);
    return static_cast<I>(v);
  }
  static I Add(I a, I b) {
    I r;
    if (__builtin_add_overflow(a, b, &r)) [[unlikely]]
      ThrowIntegerOverflow(static_cast<__int128>(a) + b, kBits);
    return r;
  }
  static I Sub(I a, I b) {
    I r;
    if (__builtin_sub_overflow(a, b, &r)) [[unlikely]]
      ThrowIntegerOverflow(static_cast<__int128>(a) - b, kBits);
    return r;
  }
  static I Mul(I a, I b) {
    I r;
    if (__builtin_mul_overflow(a, b, &r)) [[unlikely]]
      ThrowIntegerOverflow(static_cast<__int128>(a) * b, kBits);
    return r;
  }
  static I Neg(I a) { return Sub(0, a); }
  // The exact product in the wide type (which the product of two values of
  // I always fits, for 32 bits; checked for 64).
  static Wide WideMul(I a, I b) {
    if constexpr (std::is_same_v<Wide, int64_t>)
      return static_cast<int64_t>(a) * b;
    else
      return static_cast<__int128>(a) * b;
  }
  // Truncating division; refuses a divisor of 0, and the one quotient that
  // does not fit (the least value divided by -1) as the overflow it is.
  static I Div(I a, I b) {
    if (b == 0) throw DivisionByZero("integer division by zero");
    if (b == -1 && a == std::numeric_limits<I>::min()) [[unlikely]]
      ThrowIntegerOverflow(-static_cast<__int128>(a), kBits);
    return a / b;
  }
  // The exact truncating quotient in the wide type (b != 0), which every
  // quotient of two values of I fits.
  static Wide WideDiv(I a, I b) { return static_cast<Wide>(a) / b; }
  static I Abs(I a) { return a < 0 ? Neg(a) : a; }
  static I FromInt(int v) { return v; }
  // Truncates toward zero. NaN and values outside the type's range have no
  // integer counterpart and are refused rather than turned into garbage.
  static I FromDouble(double v) {
    if (std::isnan(v)) throw std::invalid_argument("cannot convert NaN to an integer coefficient");
    const double t = std::trunc(v);
    const double bound = std::ldexp(1.0, kBits - 1);
    if (!(t >= -bound && t < bound))
      throw std::overflow_error("value is out of the range of a " + std::to_string(kBits) + "-bit integer coefficient");
    return static_cast<I>(t);
  }
};

// The coefficients of the integer kinds: 32-bit.
template <>
struct CoefTraits<int> : CheckedIntegerTraits<int> {};

// 64-bit integer coefficients: not a coefficient type of the module's
// polynomials, but the type in which the constraints of the integer kinds
// compute their ranges, values and penalties, and in which sums of many
// 32-bit polynomials accumulate, before they are narrowed back to 32 bits
// (WideCoef).
template <>
struct CoefTraits<int64_t> : CheckedIntegerTraits<int64_t> {};

// The type in which a constraint on polynomials with coefficients C computes
// its range, the value it tests and its penalty without wrapping: 64-bit
// integers for the 32-bit integer coefficients, double for double.
template <class C>
using WideCoef = std::conditional_t<std::is_same_v<C, int>, int64_t, C>;

// Converts an arithmetic value to coefficient type C: reals go to the nearest
// double; for int, reals truncate toward zero and integers keep their value,
// both checked: NaN is refused (std::invalid_argument) and a value outside the
// 32-bit range (infinities included) raises std::overflow_error (for an
// integer, IntegerOverflow naming it) rather than turning into another
// number.
template <class C, class V>
C ToCoef(V v) {
  static_assert(std::is_arithmetic_v<V>);
  if constexpr (std::is_same_v<C, double>) {
    return static_cast<double>(v);
  } else if constexpr (std::is_same_v<C, int64_t>) {
    if constexpr (std::is_floating_point_v<V>) {
      return CoefTraits<int64_t>::FromDouble(static_cast<double>(v));
    } else {
      static_assert(std::is_signed_v<V> || sizeof(V) < sizeof(int64_t), "an unsigned 64-bit value may not fit");
      return static_cast<int64_t>(v);
    }
  } else if constexpr (std::is_floating_point_v<V>) {
    return CoefTraits<int>::FromDouble(static_cast<double>(v));
  } else {
    bool fits;
    if constexpr (std::is_signed_v<V>)
      fits = static_cast<int64_t>(v) >= INT32_MIN && static_cast<int64_t>(v) <= INT32_MAX;
    else
      fits = static_cast<uint64_t>(v) <= uint64_t(INT32_MAX);
    if (!fits) ThrowIntegerOverflow(static_cast<__int128>(v), 32);
    return static_cast<int>(v);
  }
}

// The coefficient type of a combination of two coefficient types: real wins,
// then the wider integer.
template <class A, class B>
using CommonCoef = std::conditional_t<
    std::is_same_v<A, double> || std::is_same_v<B, double>, double,
    std::conditional_t<std::is_same_v<A, int64_t> || std::is_same_v<B, int64_t>, int64_t, int>>;

}  // namespace tessel

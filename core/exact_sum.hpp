// Sums of doubles rounded once.
//
// ExactSum adds doubles (and doubles times 64-bit integers) without any
// rounding: it is a fixed-point accumulator whose unit is the least
// subnormal double, 2^-1074, wide enough for any double times any 64-bit
// integer and for 2^62 such terms. Value() rounds the exact sum once, to the
// nearest double with ties to even: a sum that is a double is that double
// whatever the order or the cancellation of its terms (1 + 1e300 - 1e300 is
// 1), a partial sum beyond the double range costs nothing (1e308 + 1e308 -
// 1e308 is 1e308), and only an exact sum beyond the range is an infinity.
// Infinite and NaN terms give what IEEE addition gives: NaN for a NaN or for
// infinities of both signs, else the infinity.
//
// QuickSum is the fast first pass: the terms summed in doubles with the
// error of every addition kept, and a bound on what remains. Where every
// value the bound allows rounds to one double, that double is the exact sum
// rounded once, and no exact pass is needed; it is so for nearly every sum
// of a polynomial's terms at values of bits or spins. SumRoundedOnce runs the
// quick pass and, only where it does not decide, the exact one.
#pragma once

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace tessel {

// A finite double as mantissa 2^(offset - 1074) with its sign: the unit
// 2^-1074 is the least subnormal double, and subnormals share the least
// exponent (offset 0).
struct DoubleParts {
  uint64_t mantissa;
  int offset;
  bool negative;
};
inline DoubleParts PartsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
  if (biased != 0) mantissa |= uint64_t(1) << 52;
  return {mantissa, biased == 0 ? 0 : biased - 1, (bits >> 63) != 0};
}

// The product a b c of doubles as four doubles whose sum it is exactly
// (TwoProduct of a and b, and of both parts with c): exact where no part
// overflows and none of the products' errors falls below the least
// subnormal, which in_range tells from the magnitudes. (A factor of 0 gives
// four zeros where a b is finite.)
struct TripleProduct {
  double parts[4];
  bool in_range;

  [[gnu::always_inline]] TripleProduct(double a, double b, double c) {
    const double p = a * b, e = std::fma(a, b, -p);
    const double p1 = p * c, p2 = e * c;
    parts[0] = p1;
    parts[1] = std::fma(p, c, -p1);
    parts[2] = p2;
    parts[3] = std::fma(e, c, -p2);
    in_range = InRange(std::fabs(p), std::fabs(p1));
  }
  // With ab = |a b| and abc = |a b c| as computed: the error of a b is a
  // multiple of ulp(a) ulp(b) > 2^-106 ab, a double at ab >= 2^-968; the
  // errors of both parts times c are multiples of more than 2^-159 abc,
  // doubles at abc >= 2^-912; and with a b finite and abc below 2^1020 no
  // part overflows. NaN fails the tests.
  static bool InRange(double ab, double abc) {
    return ab >= 0x1p-968 && ab <= DBL_MAX && abc >= 0x1p-912 && abc < 0x1p1020;
  }
  // The product when a factor is not finite, as IEEE multiplication gives
  // it for exact products: NaN for a NaN or for an infinity times 0, else
  // the infinity of the product's sign (whatever the product of the
  // finite factors would round to).
  static double NonFinite(double a, double b, double c) {
    if (std::isnan(a) || std::isnan(b) || std::isnan(c) || a == 0 || b == 0 || c == 0)
      return std::numeric_limits<double>::quiet_NaN();
    const bool negative = (std::signbit(a) != std::signbit(b)) != std::signbit(c);
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
};

class ExactSum {
 public:
  void Add(double x) {
    if (!std::isfinite(x)) return AddNonFinite(x);
    const DoubleParts d = PartsOf(x);
    if (d.mantissa == 0) return;
    AddAt(static_cast<unsigned __int128>(d.mantissa), d.negative, d.offset);
  }

  // Adds c * k exactly (the product is never rounded, nor overflows).
  void AddProduct(double c, int64_t k) {
    if (k == 1) return Add(c);
    if (k == -1) return Add(-c);
    if (!std::isfinite(c)) return AddNonFinite(k == 0 ? c - c : (k < 0 ? -c : c));
    if (k == 0 || c == 0) return;
    const DoubleParts d = PartsOf(c);
    const uint64_t magnitude = k < 0 ? uint64_t(0) - static_cast<uint64_t>(k) : static_cast<uint64_t>(k);
    AddAt(static_cast<unsigned __int128>(d.mantissa) * magnitude, d.negative != (k < 0), d.offset);
  }

  // Adds a b c exactly where its four parts (TripleProduct) are; a product
  // beyond them, of finite factors none 0, is not added but marks the sum
  // Beyond(), for a pass in integers of any size (BigRealSum).
  void AddTripleProduct(double a, double b, double c) {
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c))
      return AddNonFinite(TripleProduct::NonFinite(a, b, c));
    if (a == 0 || b == 0 || c == 0) return;
    const TripleProduct t(a, b, c);
    if (!t.in_range) {
      beyond_ = true;
      return;
    }
    for (double x : t.parts) Add(x);
  }
  // Whether a term was left out for being beyond this sum (its value then
  // is not the sum's).
  bool Beyond() const { return beyond_; }

  // Adds the terms another sum holds.
  void Merge(const ExactSum &o) {
    Digits d = o.digits_;
    Normalize(d);
    Normalize(digits_);
    // Both in [0, 2^32) a digit (the top ones signed): their sums are as
    // one term's.
    for (int i = 0; i < kDigits; ++i) digits_[i] += d[i];
    terms_ = 1;
    beyond_ = beyond_ || o.beyond_;
    nan_ = nan_ || o.nan_;
    positive_infinity_ = positive_infinity_ || o.positive_infinity_;
    negative_infinity_ = negative_infinity_ || o.negative_infinity_;
  }

  // The exact sum rounded to the nearest double (ties to even).
  double Value() const {
    if (nan_ || (positive_infinity_ && negative_infinity_)) return std::numeric_limits<double>::quiet_NaN();
    if (positive_infinity_) return std::numeric_limits<double>::infinity();
    if (negative_infinity_) return -std::numeric_limits<double>::infinity();
    Digits d = digits_;
    Normalize(d);
    const bool negative = d[kDigits - 1] < 0;
    if (negative) {
      for (auto &x : d) x = -x;
      Normalize(d);
    }
    int top = kDigits - 1;
    while (top >= 0 && d[top] == 0) --top;
    if (top < 0) return 0.0;
    // Bits of the magnitude: 32 * top + the length of the top digit.
    const int length = 32 * top + (64 - std::countl_zero(static_cast<uint64_t>(d[top])));
    double magnitude;
    if (length <= 53) {
      // Fewer than 54 bits at the unit 2^-1074: exactly a double.
      uint64_t m = 0;
      for (int i = top; i >= 0; --i) m = (m << 32) | static_cast<uint64_t>(d[i]);
      magnitude = std::ldexp(static_cast<double>(m), -1074);
    } else {
      // The 64 bits below the top one, the rest only as a sticky bit.
      auto digit = [&](int i) { return i >= 0 ? static_cast<unsigned __int128>(d[i]) : 0; };
      const unsigned __int128 window = (digit(top) << 64) | (digit(top - 1) << 32) | digit(top - 2);
      const int window_length = length - 32 * (top - 2);  // bits of `window`, 65 to 96
      const int below = window_length - 64;
      const uint64_t head = static_cast<uint64_t>(window >> below);
      bool sticky = (window & ((static_cast<unsigned __int128>(1) << below) - 1)) != 0;
      for (int i = top - 3; i >= 0 && !sticky; --i) sticky = d[i] != 0;
      uint64_t m = head >> 11;
      const uint64_t rest = head & 0x7ff;
      if (rest > 0x400 || (rest == 0x400 && (sticky || (m & 1)))) ++m;
      magnitude = std::ldexp(static_cast<double>(m), length - 53 - 1074);
    }
    return negative ? -magnitude : magnitude;
  }

 private:
  // Digits of 32 bits at the unit 2^-1074, each in an int64 so that adds
  // need no carry: a term adds less than 2^33 to a digit, and the digits are
  // normalized (carries passed up) every 2^29 terms.
  static constexpr int kDigits = 72;  // 2304 bits: 2^1024 * 2^64 * 2^64 and a sign
  using Digits = std::array<int64_t, kDigits>;

  void AddAt(unsigned __int128 magnitude, bool negative, int offset) {
    const int q = offset / 32, r = offset % 32;
    // magnitude < 2^117 and r < 32: the shifted value spans five digits.
    const uint64_t low = static_cast<uint64_t>(magnitude);
    const uint64_t high = static_cast<uint64_t>(magnitude >> 64);
    const uint64_t chunks[4] = {low & 0xffffffffu, low >> 32, high & 0xffffffffu, high >> 32};
    for (int i = 0; i < 4; ++i) {
      if (chunks[i] == 0) continue;
      const uint64_t shifted = chunks[i] << r;
      const int64_t lo = static_cast<int64_t>(shifted & 0xffffffffu), hi = static_cast<int64_t>(shifted >> 32);
      if (negative) {
        digits_[q + i] -= lo;
        digits_[q + i + 1] -= hi;
      } else {
        digits_[q + i] += lo;
        digits_[q + i + 1] += hi;
      }
    }
    if (++terms_ == (uint32_t(1) << 29)) {
      Normalize(digits_);
      terms_ = 0;
    }
  }

  // Passes carries up so that every digit but the top one is in [0, 2^32);
  // the top one keeps the sign.
  static void Normalize(Digits &d) {
    for (int i = 0; i + 1 < kDigits; ++i) {
      const int64_t carry = d[i] >> 32;  // arithmetic: floor division
      d[i] -= carry * (int64_t(1) << 32);
      d[i + 1] += carry;
    }
  }

  void AddNonFinite(double x) {
    if (std::isnan(x))
      nan_ = true;
    else if (x > 0)
      positive_infinity_ = true;
    else
      negative_infinity_ = true;
  }

  Digits digits_{};
  uint32_t terms_ = 0;
  bool nan_ = false, positive_infinity_ = false, negative_infinity_ = false, beyond_ = false;
};

// The terms summed in doubles with the error of every addition kept
// (TwoSum, exact while no partial sum leaves the range): the exact sum is
// the sum plus the errors, and only the errors' own sum rounds, by at most n
// 2^-53 of their magnitude. That decides the rounding to a double unless the
// exact sum lies within about 2^-64 of itself from a rounding boundary, or
// the terms cancel to below about n^2 2^-106 of their magnitude, or a
// partial sum leaves the range; a sum whose additions were all exact (the
// errors all 0: a penalty at a state that meets it, say) is decided exactly.
// It costs a plain sum's time in the registers of doubles; long double
// would keep fewer of its numbers in registers.
class QuickSum {
 public:
  // Inlined everywhere, so that a caller's loop keeps the sums in registers.
  [[gnu::always_inline]] void Add(double x) {
    double e;
    TwoSum(sum_, x, e);
    errors_ += e;
    error_magnitude_ += std::fabs(e);
    ++terms_;
  }
  // c * k for the values of bits and spins (k is 0, 1 or -1), whose products
  // are exact; any other k marks the sum for the exact pass, which forms
  // every product exactly. No branch: the values come in no order a branch
  // could predict, and a branch costs the loop its registers.
  [[gnu::always_inline]] void AddProduct(double c, int64_t k) {
    wide_ |= static_cast<uint64_t>(k) + 1 > 2;  // unsigned: k + 1 may overflow
    Add(c * static_cast<double>(k));
  }

  // a b c as its four parts (TripleProduct); a product they do not hold
  // exactly marks the sum for the exact pass.
  [[gnu::always_inline]] void AddTripleProduct(double a, double b, double c) {
    const TripleProduct t(a, b, c);
    wide_ |= !(t.in_range || a == 0 || b == 0 || c == 0);
    for (double x : t.parts) Add(x);
  }

  // Four sums in the lanes of vectors, for a loop that forms four terms at
  // a time: the vector unit adds the four at once, and each lane waits only
  // on its own previous sum (a quarter of the additions wait on the one
  // before, and a pair of vector instructions does the work of four). A
  // QuickSum takes them in at the end (Merge).
  class Lanes {
   public:
    using V = double __attribute__((vector_size(32)));
    [[gnu::always_inline]] void Add(const V &x) {
      using Bits = uint64_t __attribute__((vector_size(32)));
      constexpr uint64_t kAll = ~(uint64_t(1) << 63);
      constexpr Bits kMagnitude = {kAll, kAll, kAll, kAll};
      V e;
      TwoSum(sum_, x, e);
      errors_ += e;
      magnitude_ += reinterpret_cast<V>(reinterpret_cast<Bits>(e) & kMagnitude);
    }

   private:
    friend class QuickSum;
    V sum_{}, errors_{}, magnitude_{};
  };
  // Adds the terms the lanes hold, `terms` of them.
  void Merge(const Lanes &lanes, uint64_t terms) {
    terms_ += terms;
    for (int l = 0; l < 4; ++l) {
      Add(lanes.sum_[l]);
      errors_ += lanes.errors_[l];
      error_magnitude_ += lanes.magnitude_[l];
    }
  }

  // Adds c[j] * f * u[j] for j < n, where f and every u[j] are 0, 1 or -1
  // (exact products), four terms at a time (Lanes).
  void AddUnitProducts(const double *c, const double *u, std::size_t n, double f) {
    using V = Lanes::V;
    Lanes lanes;
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
      V a, b;
      std::memcpy(&a, c + j, sizeof a);
      std::memcpy(&b, u + j, sizeof b);
      lanes.Add(a * (b * f));
    }
    Merge(lanes, j);
    for (; j < n; ++j) Add(c[j] * (u[j] * f));
  }

  // Adds the terms another sum holds: its sum with the error of that
  // addition, and its errors. A loop that adds alternately to two sums
  // (two chains of additions, not one) takes about half the time.
  void Merge(const QuickSum &o) {
    Add(o.sum_);
    errors_ += o.errors_;
    error_magnitude_ += o.error_magnitude_;
    terms_ += o.terms_;
    wide_ = wide_ || o.wide_;
  }

  // The exact sum rounded once, where this pass can tell it.
  std::optional<double> Decided() const {
    // A partial sum out of the range, or an infinite or NaN term: the exact
    // pass tells which.
    if (wide_ || !std::isfinite(sum_) || !std::isfinite(errors_) || !std::isfinite(error_magnitude_))
      return std::nullopt;
    // The errors' sum errs by n 2^-53 of their magnitude at most (n 2^-53 <
    // 2^-32 here, which bounds the rounding of the bound itself), and the
    // total rounds by 2^-64 of itself in long double; a factor 2 covers the
    // rounding of these bounds.
    const long double total = static_cast<long double>(sum_) + static_cast<long double>(errors_);
    const long double error =
        (static_cast<long double>(error_magnitude_) * static_cast<long double>(terms_) * 0x1p-53L +
         std::fabs(total) * 0x1p-64L) *
        2;
    const double a = static_cast<double>(total - error), b = static_cast<double>(total + error);
    if (a == b) return a;
    return std::nullopt;
  }

 private:
  // sum += x, giving the addition's error e: sum + e is exactly the old
  // sum + x (for doubles and for vectors of them alike). Vectors go by
  // reference: by value, a 32-byte vector's calling convention depends on
  // whether AVX is enabled, which GCC warns of.
  template <class V>
  [[gnu::always_inline]] static void TwoSum(V &sum, const V &x, V &e) {
    const V s = sum + x, z = s - sum;
    e = (sum - (s - z)) + (x - z);
    sum = s;
  }

  double sum_ = 0, errors_ = 0, error_magnitude_ = 0;
  uint64_t terms_ = 0;
  bool wide_ = false;
};

// The sum of the terms that `terms(adder)` adds (adder.Add(double),
// adder.AddProduct(double, int64_t) and adder.AddTripleProduct(double,
// double, double)), rounded once. `terms` runs once for the quick pass and
// once more only where that does not decide, so it must add the same terms
// each time; where the exact pass is Beyond() (a triple product out of its
// range), `beyond()` gives the value (summing the terms once more in
// integers of any size).
template <class Terms, class Beyond>
double SumRoundedOnce(Terms &&terms, Beyond &&beyond) {
  QuickSum quick;
  terms(quick);
  if (const auto decided = quick.Decided()) return *decided;
  ExactSum exact;
  terms(exact);
  if (exact.Beyond()) return beyond();
  return exact.Value();
}
// The same for terms without triple products.
template <class Terms>
double SumRoundedOnce(Terms &&terms) {
  return SumRoundedOnce(terms, [] { return std::numeric_limits<double>::quiet_NaN(); });
}

}  // namespace tessel

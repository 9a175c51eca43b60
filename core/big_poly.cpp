// Arbitrary-precision integers and polynomials (see core/big_poly.hpp), on
// Boost.Multiprecision's cpp_int.
#include "core/big_poly.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

#include "core/exact_sum.hpp"
#include "core/interrupt.hpp"
#include "core/poly.hpp"

namespace tessel {

using boost::multiprecision::cpp_int;

// ---- BigInteger -----------------------------------------------------------------

struct BigInteger::Impl {
  cpp_int v;
};

BigInteger::BigInteger(__int128 v) : impl_(std::make_unique<Impl>(Impl{cpp_int(v)})) {}
BigInteger::BigInteger(const BigInteger &o) : impl_(std::make_unique<Impl>(*o.impl_)) {}
BigInteger::BigInteger(BigInteger &&o) noexcept = default;
BigInteger &BigInteger::operator=(const BigInteger &o) {
  impl_ = std::make_unique<Impl>(*o.impl_);
  return *this;
}
BigInteger &BigInteger::operator=(BigInteger &&o) noexcept = default;
BigInteger::~BigInteger() = default;

namespace {

// The product of words[0 .. n), halves of equal length multiplied: the
// operands of the large multiplications are balanced, which Karatsuba's
// multiplication needs (it takes the schoolbook one whenever an operand is
// short), so the product costs a small multiple of its last multiplication
// (n^1.6 for n words) instead of the square of its size.
cpp_int WordProduct(const uint64_t *words, std::size_t n) {
  constexpr std::size_t kLeaf = 16;  // words multiplied one by one: fewer than 16 limbs
  if (n <= kLeaf) {
    cpp_int t = 1;
    for (std::size_t k = 0; k < n; ++k) t *= words[k];
    return t;
  }
  const std::size_t half = n / 2;
  return WordProduct(words, half) * WordProduct(words + half, n - half);
}

// The product of the n values: 0 when one is 0; else the magnitudes
// gathered into 64-bit words, as many to a word as fit, and the words
// multiplied by WordProduct, the sign set last.
cpp_int ValuesProduct(const int64_t *values, std::size_t n) {
  std::vector<uint64_t> words;
  uint64_t word = 1;
  bool negative = false;
  for (std::size_t k = 0; k < n; ++k) {
    const int64_t v = values[k];
    if (v == 0) return 0;
    negative = negative != (v < 0);
    const uint64_t magnitude = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    uint64_t next;
    if (__builtin_mul_overflow(word, magnitude, &next)) {
      words.push_back(word);
      next = magnitude;
    }
    word = next;
  }
  words.push_back(word);
  cpp_int t = WordProduct(words.data(), words.size());
  if (negative) t = -t;
  return t;
}

cpp_int Product(int64_t coef, const int64_t *values, std::size_t n) {
  if (coef == 0) return 0;
  return ValuesProduct(values, n) * coef;
}

std::optional<__int128> AsInt128(const cpp_int &v) {
  static const cpp_int kMost = cpp_int(~(static_cast<__int128>(1) << 127));
  static const cpp_int kLeast = -kMost - 1;
  if (v > kMost || v < kLeast) return std::nullopt;
  // Two 64-bit halves: cpp_int's own conversion to __int128 saturates
  // differently across Boost versions.
  const bool negative = v < 0;
  const cpp_int magnitude = negative ? cpp_int(-v) : v;
  const auto low = static_cast<uint64_t>(magnitude & cpp_int(UINT64_MAX));
  const auto high = static_cast<uint64_t>(magnitude >> 64);
  const unsigned __int128 u = (static_cast<unsigned __int128>(high) << 64) | low;
  return negative ? static_cast<__int128>(static_cast<unsigned __int128>(0) - u) : static_cast<__int128>(u);
}

// v 2^exponent rounded once to the nearest double, ties to even (an
// infinity beyond the double range). The results of exponent -1074 and up
// that have fewer than 54 bits are doubles as they are (subnormal ones
// among them); others keep their leading 53 bits, the rest rounding them.
double RoundScaled(const cpp_int &v, long exponent) {
  if (v == 0) return 0.0;
  const bool negative = v < 0;
  cpp_int a = negative ? cpp_int(-v) : v;
  const auto bits = static_cast<long>(boost::multiprecision::msb(a)) + 1;
  long shift = std::max<long>(0, bits - 53);
  if (exponent + shift < -1074) shift = -1074 - exponent;  // below the least subnormal unit
  uint64_t m;
  if (shift == 0) {
    m = static_cast<uint64_t>(a);
  } else {
    const cpp_int rest = a & ((cpp_int(1) << shift) - 1), half = cpp_int(1) << (shift - 1);
    a >>= shift;
    m = static_cast<uint64_t>(a);
    if (rest > half || (rest == half && (m & 1))) ++m;
  }
  // exponent + shift stays within int: the integers summed have fewer bits
  // than memory holds.
  const double magnitude = std::ldexp(static_cast<double>(m), static_cast<int>(std::min<long>(exponent + shift, 1 << 20)));
  return negative ? -magnitude : magnitude;
}

}  // namespace

void BigInteger::AddProduct(int64_t coef, const int64_t *values, std::size_t n) { impl_->v += Product(coef, values, n); }
std::optional<__int128> BigInteger::ToInt128() const { return AsInt128(impl_->v); }
double BigInteger::ToDouble() const { return RoundScaled(impl_->v, 0); }

// ---- BigRealSum -------------------------------------------------------------------

// The sum in units of 2^scale: 2^-1074, the least subnormal double, until a
// term of a finer unit (a product of doubles) comes, which scales the sum
// to its unit.
struct BigRealSum::Impl {
  cpp_int units;
  long scale = -1074;
  bool nan = false, positive_infinity = false, negative_infinity = false;

  // Adds v 2^exponent.
  void AddScaled(cpp_int &&v, long exponent) {
    if (v == 0) return;
    if (exponent < scale) {
      units <<= static_cast<unsigned long>(scale - exponent);
      scale = exponent;
    } else {
      v <<= static_cast<unsigned long>(exponent - scale);
    }
    units += v;
  }
  void AddNonFinite(double x) {
    if (std::isnan(x))
      nan = true;
    else
      (x < 0 ? negative_infinity : positive_infinity) = true;
  }
};

BigRealSum::BigRealSum() : impl_(std::make_unique<Impl>()) {}
BigRealSum::BigRealSum(BigRealSum &&o) noexcept = default;
BigRealSum &BigRealSum::operator=(BigRealSum &&o) noexcept = default;
BigRealSum::~BigRealSum() = default;

namespace {

// A finite double as a signed integer times 2^exponent.
cpp_int SignedMantissa(double x, long &exponent) {
  const DoubleParts d = PartsOf(x);
  exponent = d.offset - 1074;
  const cpp_int m(d.mantissa);
  return d.negative ? cpp_int(-m) : m;
}

}  // namespace

void BigRealSum::AddProduct(double c, const int64_t *values, std::size_t n) {
  cpp_int product = ValuesProduct(values, n);
  if (std::isnan(c) || (std::isinf(c) && product == 0)) {
    impl_->nan = true;
    return;
  }
  if (std::isinf(c)) {
    ((c < 0) != (product < 0) ? impl_->negative_infinity : impl_->positive_infinity) = true;
    return;
  }
  if (c == 0 || product == 0) return;
  long exponent;
  product *= SignedMantissa(c, exponent);
  impl_->AddScaled(std::move(product), exponent);
}

void BigRealSum::Add(double x) { AddProduct(x, nullptr, 0); }
void BigRealSum::AddProduct(double c, int64_t k) { AddProduct(c, &k, 1); }

void BigRealSum::AddTripleProduct(double a, double b, double c) {
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c))
    return impl_->AddNonFinite(TripleProduct::NonFinite(a, b, c));
  if (a == 0 || b == 0 || c == 0) return;
  long ea, eb, ec;
  cpp_int product = SignedMantissa(a, ea) * SignedMantissa(b, eb) * SignedMantissa(c, ec);
  impl_->AddScaled(std::move(product), ea + eb + ec);
}

double BigRealSum::Value() const {
  if (impl_->nan || (impl_->positive_infinity && impl_->negative_infinity))
    return std::numeric_limits<double>::quiet_NaN();
  if (impl_->positive_infinity) return std::numeric_limits<double>::infinity();
  if (impl_->negative_infinity) return -std::numeric_limits<double>::infinity();
  return RoundScaled(impl_->units, impl_->scale);
}

double RoundedProduct(double c, const int64_t *values, std::size_t n) {
  BigRealSum s;
  s.AddProduct(c, values, n);
  return s.Value();
}
std::string BigInteger::Text() const { return impl_->v.str(); }

// ---- BigPoly ----------------------------------------------------------------------

template <class K>
struct BigPoly<K>::Impl {
  std::unordered_map<K, cpp_int> terms;

  void Add(const K &m, cpp_int &&c) {
    if (c == 0) return;
    auto [it, fresh] = terms.try_emplace(m, std::move(c));
    if (fresh) return;
    it->second += c;
    if (it->second == 0) terms.erase(it);
  }
  template <class C>
  void AddAll(const Poly<K, C> &p) {
    for (const auto &[m, c] : p) Add(m, cpp_int(c));
  }
};

template <class K>
BigPoly<K>::BigPoly() : impl_(std::make_unique<Impl>()) {}
template <class K>
BigPoly<K>::BigPoly(const Poly<K, int> &p) : BigPoly() {
  impl_->AddAll(p);
}
template <class K>
BigPoly<K>::BigPoly(const Poly<K, int64_t> &p) : BigPoly() {
  impl_->AddAll(p);
}
template <class K>
BigPoly<K>::BigPoly(const BigPoly &o) : impl_(std::make_unique<Impl>(*o.impl_)) {}
template <class K>
BigPoly<K>::BigPoly(BigPoly &&o) noexcept = default;
template <class K>
BigPoly<K> &BigPoly<K>::operator=(const BigPoly &o) {
  impl_ = std::make_unique<Impl>(*o.impl_);
  return *this;
}
template <class K>
BigPoly<K> &BigPoly<K>::operator=(BigPoly &&o) noexcept = default;
template <class K>
BigPoly<K>::~BigPoly() = default;

template <class K>
std::size_t BigPoly<K>::size() const {
  return impl_->terms.size();
}

template <class K>
void BigPoly<K>::AddProduct(const K &m, int64_t coef, const int64_t *values, std::size_t n) {
  impl_->Add(m, Product(coef, values, n));
}

template <class K>
BigPoly<K> &BigPoly<K>::operator+=(const BigPoly &o) {
  if (&o == this) {
    for (auto &[m, c] : impl_->terms) c *= 2;
    return *this;
  }
  for (const auto &[m, c] : o.impl_->terms) impl_->Add(m, cpp_int(c));
  return *this;
}

template <class K>
BigPoly<K> &BigPoly<K>::operator+=(const K &m) {
  impl_->Add(m, cpp_int(1));
  return *this;
}

template <class K>
BigPoly<K> &BigPoly<K>::operator*=(const BigPoly &o) {
  Impl r;
  utility::InterruptPoll poll;
  for (const auto &[ma, ca] : impl_->terms) {
    poll.Step(o.impl_->terms.size());
    for (const auto &[mb, cb] : o.impl_->terms) r.Add(MonomialProduct(ma, mb), ca * cb);
  }
  *impl_ = std::move(r);
  return *this;
}

template <class K>
BigPoly<K> BigPoly<K>::Scaled(int64_t s) const {
  BigPoly r;
  if (s == 0) return r;
  r.impl_->terms = impl_->terms;
  for (auto &[m, c] : r.impl_->terms) c *= s;
  return r;
}

template <class K>
BigPoly<K> BigPoly<K>::SubtractedFrom(int64_t v) const {
  BigPoly r = Scaled(-1);
  r.impl_->Add(K(), cpp_int(v));
  return r;
}

template <class K>
BigPoly<K> BigPoly<K>::TimesMonomial(const K &m) const {
  BigPoly r;
  for (const auto &[k, c] : impl_->terms) r.impl_->Add(MonomialProduct(k, m), cpp_int(c));
  return r;
}

template <class K>
template <class C>
Poly<K, C> BigPoly<K>::Narrow(Symbol symbol) const {
  std::vector<std::pair<const K *, const cpp_int *>> sorted;
  sorted.reserve(impl_->terms.size());
  for (const auto &[m, c] : impl_->terms) sorted.emplace_back(&m, &c);
  std::sort(sorted.begin(), sorted.end(), [](const auto &x, const auto &y) { return StoreLess(*x.first, *y.first); });
  Poly<K, C> r;
  r.symbol = symbol;
  r.Reserve(sorted.size());
  for (const auto &[m, c] : sorted) {
    if constexpr (CoefTraits<C>::kIsInteger) {
      const std::optional<__int128> v = AsInt128(*c);
      if (!v || !CoefTraits<C>::Fits(*v)) {
        const std::string text = c->str();
        throw IntegerOverflow(v ? *v : SaturatedInt128(text), CoefTraits<C>::kBits,
                              CoefficientOverflowText(text, MonomialLabel(*m, symbol), CoefTraits<C>::kBits));
      }
      r.AddTerm(*m, static_cast<C>(*v));
    } else {
      r.AddTerm(*m, c->template convert_to<double>());
    }
  }
  return r;
}

template class BigPoly<Binary>;
template class BigPoly<Ising>;
template Poly<Binary, int> BigPoly<Binary>::Narrow<int>(Symbol) const;
template Poly<Binary, int64_t> BigPoly<Binary>::Narrow<int64_t>(Symbol) const;
template Poly<Binary, double> BigPoly<Binary>::Narrow<double>(Symbol) const;
template Poly<Ising, int> BigPoly<Ising>::Narrow<int>(Symbol) const;
template Poly<Ising, int64_t> BigPoly<Ising>::Narrow<int64_t>(Symbol) const;
template Poly<Ising, double> BigPoly<Ising>::Narrow<double>(Symbol) const;

}  // namespace tessel

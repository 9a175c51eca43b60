// Exact integers and integer polynomials of any size: the slow path of the
// integer computations whose partial values may leave 64 or 128 bits although
// their result fits (a fold of many polynomials, a substitution, an
// evaluation at large values).
//
// Those computations run in 64- or 128-bit integers and switch to these types
// only when a partial value leaves that range; the result is then narrowed
// once, so a result that fits is never refused for a partial value, and a
// refusal names a value of the result. The arbitrary-precision arithmetic
// (Boost.Multiprecision) lives in core/big_poly.cpp, out of the headers that
// every translation unit reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/coef.hpp"
#include "core/monomial.hpp"

namespace tessel {

template <class K, class C>
class Poly;

// A signed integer of any size.
class BigInteger {
 public:
  explicit BigInteger(__int128 v = 0);
  BigInteger(const BigInteger &o);
  BigInteger(BigInteger &&o) noexcept;
  BigInteger &operator=(const BigInteger &o);
  BigInteger &operator=(BigInteger &&o) noexcept;
  ~BigInteger();

  // Adds coef times the product of the n values.
  void AddProduct(int64_t coef, const int64_t *values, std::size_t n);
  // The value when it fits 128 bits.
  std::optional<__int128> ToInt128() const;
  // The nearest double (an infinity beyond the double range).
  double ToDouble() const;
  // The decimal text.
  std::string Text() const;

 private:
  template <class K>
  friend class BigPoly;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The exact sum of doubles times products of integers of any size, and of
// products of doubles, rounded once to the nearest double (ties to even):
// the slow path of a real value at values of variables whose products leave
// 64 bits (ExactSum takes a double times a 64-bit integer), and of a
// matrix's energy at real values whose products leave the range of doubles
// (ExactSum takes those within it). An exact sum beyond the range of
// doubles is an infinity; infinite and NaN terms give what IEEE arithmetic
// gives (an infinity times a product of 0 is NaN).
class BigRealSum {
 public:
  BigRealSum();
  BigRealSum(BigRealSum &&o) noexcept;
  BigRealSum &operator=(BigRealSum &&o) noexcept;
  ~BigRealSum();

  // Adds c times the product of the n values.
  void AddProduct(double c, const int64_t *values, std::size_t n);
  // Adds x, c k and a b c: the terms of SumRoundedOnce (core/exact_sum.hpp).
  void Add(double x);
  void AddProduct(double c, int64_t k);
  void AddTripleProduct(double a, double b, double c);
  // The exact sum rounded once.
  double Value() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The nearest double to c times the product of the n values (rounded once).
double RoundedProduct(double c, const int64_t *values, std::size_t n);

// `v` narrowed to the integer type T (IntegerOverflow naming it, `what` in
// front of the value, otherwise), or converted to a real T.
template <class T>
T NarrowBig(const BigInteger &v, const char *what) {
  if constexpr (!CoefTraits<T>::kIsInteger) {
    return static_cast<T>(v.ToDouble());
  } else {
    if (const auto small = v.ToInt128()) return CoefTraits<T>::Narrow(*small, what);
    ThrowIntegerOverflowText(v.Text(), CoefTraits<T>::kBits, what);
  }
}

// A polynomial of kind K with integer coefficients of any size. Terms whose
// coefficient is 0 are left out.
template <class K>
class BigPoly {
 public:
  BigPoly();
  // The polynomial of the terms of p (32- or 64-bit coefficients).
  explicit BigPoly(const Poly<K, int> &p);
  explicit BigPoly(const Poly<K, int64_t> &p);
  BigPoly(const BigPoly &o);
  BigPoly(BigPoly &&o) noexcept;
  BigPoly &operator=(const BigPoly &o);
  BigPoly &operator=(BigPoly &&o) noexcept;
  ~BigPoly();

  std::size_t size() const;

  // Adds coef times the product of the n values to the coefficient of m.
  void AddProduct(const K &m, int64_t coef, const int64_t *values = nullptr, std::size_t n = 0);

  BigPoly &operator+=(const BigPoly &o);
  BigPoly &operator+=(const Poly<K, int> &p) { return *this += BigPoly(p); }
  // + the monomial m (coefficient 1).
  BigPoly &operator+=(const K &m);
  BigPoly &operator*=(const BigPoly &o);
  BigPoly &operator*=(const Poly<K, int> &p) { return *this *= BigPoly(p); }
  friend BigPoly operator*(const BigPoly &a, const BigPoly &b) {
    BigPoly r(a);
    r *= b;
    return r;
  }
  // Every coefficient times s.
  BigPoly Scaled(int64_t s) const;
  // v - p.
  BigPoly SubtractedFrom(int64_t v) const;
  // p times the monomial m (coefficient 1), by the kind's product rule.
  BigPoly TimesMonomial(const K &m) const;

  // The polynomial with coefficient type C (a 32- or 64-bit integer, or
  // double: the nearest values), the given symbol. An integer coefficient
  // that does not fit raises IntegerOverflow naming the first such term in
  // the storage order of keys.
  template <class C>
  Poly<K, C> Narrow(Symbol symbol = K::DefaultSymbol()) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

extern template class BigPoly<Binary>;
extern template class BigPoly<Ising>;

}  // namespace tessel

// The polynomial value type `tessel::Poly<Kind, Coef>` and its algebra.
//
// A polynomial is a one-character print symbol plus a node hash map from
// monomial to coefficient. Every term enters through AddTerm: a coefficient
// that passes the zero test is not stored, a coefficient for a monomial
// already present is added to it, and a term whose sum passes the zero test is
// erased. Map iteration order is the map's own and carries no meaning.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <absl/container/node_hash_map.h>

#include "core/coef.hpp"
#include "core/interrupt.hpp"
#include "core/memory.hpp"
#include "core/monomial.hpp"

namespace tessel {

template <class K, class C>
using PolyTerm = std::pair<K, C>;

// Calls f(monomial, coefficient) for every entry of a term map, in the map's
// order. The nodes of a large map lie scattered in memory, so the walk reads
// ahead: the nodes a few entries on are prefetched while the current one is
// handled.
template <class Map, class F>
void ForEachTerm(const Map &terms_, F &&f) {
  constexpr std::size_t kAhead = 16;
  if (terms_.size() < 4 * kAhead) {
    for (const auto &[m, c] : terms_) f(m, c);
    return;
  }
  auto ahead = terms_.begin();
  const auto end = terms_.end();
  for (std::size_t i = 0; i < kAhead && ahead != end; ++i, ++ahead) __builtin_prefetch(&*ahead);
  for (const auto &[m, c] : terms_) {
    if (ahead != end) {
      __builtin_prefetch(&*ahead);
      ++ahead;
    }
    f(m, c);
  }
}

template <class K, class C>
class Poly {
  static_assert(IsKind<K>, "K must be tessel::Binary or tessel::Ising");
  static_assert(std::is_same_v<C, double> || std::is_same_v<C, int>, "C must be double or int");

 public:
  using Kind = K;
  using Coef = C;
  using Traits = CoefTraits<C>;
  using Term = PolyTerm<K, C>;

 private:
  using Map = absl::node_hash_map<K, C, MonomialHash, std::equal_to<K>>;

 public:
  // What iteration yields: a (monomial, coefficient) pair.
  using value_type = typename Map::value_type;
  using const_iterator = typename Map::const_iterator;

  char symbol;

 private:
  template <class, class>
  friend class Poly;
  Map terms_;

 public:
  // Terms per batch of BatchAdder.
  static constexpr std::size_t kBatch = 16;

  // Process-wide constants 0 and 1 of this kind, built at load.
  static const Poly Zero;
  static const Poly One;

  Poly() : symbol(K::DefaultSymbol()) {}

  // The constant v converted to C (reals truncate toward zero for the integer
  // kinds; NaN or an out-of-range real is refused there).
  template <class V, std::enable_if_t<std::is_arithmetic_v<V> && !std::is_same_v<V, bool>, int> = 0>
  explicit Poly(V v) : symbol(K::DefaultSymbol()) {
    AddTerm(K(), ToCoef<C>(v));
  }

  explicit Poly(const std::vector<Term> &list) : symbol(K::DefaultSymbol()) {
    terms_.reserve(list.size());
    for (const auto &t : list) AddTerm(t.first, t.second);
  }

  // A monomial with coefficient 1.
  explicit Poly(K monomial, C coef = C(1)) : symbol(K::DefaultSymbol()) { AddTerm(std::move(monomial), coef); }

  // Copies walk the source reading ahead (ForEachTerm) into a table
  // reserved for all of its terms.
  Poly(const Poly &other) : symbol(other.symbol) { CopyTerms(other.terms_); }
  Poly &operator=(const Poly &other) {
    if (this != &other) {
      Poly copy(other);
      symbol = copy.symbol;
      terms_.swap(copy.terms_);
    }
    return *this;
  }
  // A moved-from polynomial keeps its symbol and has no terms.
  Poly(Poly &&other) noexcept : symbol(other.symbol), terms_(std::move(other.terms_)) { other.terms_.clear(); }
  Poly &operator=(Poly &&other) noexcept {
    if (this != &other) {
      symbol = other.symbol;
      terms_ = std::move(other.terms_);
      other.terms_.clear();
    }
    return *this;
  }

  // Integer polynomial = real polynomial: terms replaced by the source's with
  // every coefficient truncated toward zero; the symbol stays.
  template <class C2, std::enable_if_t<std::is_same_v<C, int> && std::is_same_v<C2, double>, int> = 0>
  Poly &operator=(const Poly<K, C2> &src) {
    Map fresh;
    fresh.reserve(src.size());
    terms_.swap(fresh);
    for (const auto &[m, c] : src) AddTerm(m, Traits::FromDouble(c));
    return *this;
  }

  // ---- term insertion -----------------------------------------------------
  template <class Key>
  void AddTerm(Key &&m, C c) {
    if (Traits::IsZero(c)) return;
    utility::ThrowIfMemoryExhausted();  // never fail inside the insertion below
    auto [it, inserted] = terms_.try_emplace(std::forward<Key>(m), c);
    if (!inserted) {
      C s = Traits::Add(it->second, c);
      if (Traits::IsZero(s)) {
        terms_.erase(it);
      } else {
        it->second = s;
      }
    }
  }

  // Adds many terms into one polynomial by AddTerm's rule, in the order
  // given. Large tables are bound by memory latency, so the keys are held in
  // small batches whose table groups are prefetched before the batch goes in.
  // Terms given since the last Flush are not in the polynomial yet; call
  // Flush before reading it.
  class BatchAdder {
   public:
    explicit BatchAdder(Poly &target) : target_(target) {}
    BatchAdder(const BatchAdder &) = delete;
    BatchAdder &operator=(const BatchAdder &) = delete;

    template <class Key>
    void operator()(Key &&m, C c) {
      if (Traits::IsZero(c)) return;
      keys_[n_] = std::forward<Key>(m);
      coefs_[n_] = c;
      target_.terms_.prefetch(keys_[n_]);
      if (++n_ == kBatch) Flush();
    }
    void Flush() {
      for (std::size_t i = 0; i < n_; ++i) target_.AddTerm(std::move(keys_[i]), coefs_[i]);
      n_ = 0;
    }

   private:
    Poly &target_;
    std::array<K, kBatch> keys_;
    std::array<C, kBatch> coefs_;
    std::size_t n_ = 0;
  };

  // Adds the terms that f(chunk, add) gives through `add(monomial,
  // coefficient)` for chunk = 0 .. chunks - 1, by AddTerm's rule and with the
  // same result as if the chunks ran one after another in order. Chunks may
  // run on several threads at once: f must only read shared data.
  template <class F>
  void AddInParallel(std::size_t chunks, F &&f) {
    BatchAdder add(*this);
    for (std::size_t k = 0; k < chunks; ++k) f(k, add);
    add.Flush();
  }

  // Gives back table room that is far larger than the terms need (after a
  // generous reserve); the terms stay as they are.
  void ReleaseSpareRoom() {
    if (terms_.bucket_count() > 4 * terms_.size() + 64) terms_.rehash(0);
  }

  // ---- term storage ----------------------------------------------------------
  // The coefficient of a monomial, or null when the polynomial has no such
  // term. The pointer stays valid until the polynomial is next changed.
  const C *Find(const K &m) const {
    auto it = terms_.find(m);
    return it == terms_.end() ? nullptr : &it->second;
  }
  bool Contains(const K &m) const { return terms_.find(m) != terms_.end(); }
  // The coefficient of a monomial that must be present (std::out_of_range
  // otherwise).
  C At(const K &m) const {
    const C *c = Find(m);
    if (!c) throw std::out_of_range("monomial is not a term of the polynomial");
    return *c;
  }
  // Removes the term of a monomial; whether there was one.
  bool Erase(const K &m) { return terms_.erase(m) > 0; }
  // Removes every term; the symbol stays.
  void Clear() { Map().swap(terms_); }
  // Makes room for n terms in all.
  void Reserve(std::size_t n) { terms_.reserve(n); }
  // Takes the terms of another polynomial (which is left without terms); this
  // polynomial keeps its symbol.
  void TakeTerms(Poly &&other) {
    terms_.swap(other.terms_);
    Map().swap(other.terms_);
  }

  // ---- reading --------------------------------------------------------------
  std::size_t size() const { return terms_.size(); }
  std::size_t count() const { return terms_.size(); }
  bool empty() const { return terms_.empty(); }
  const_iterator begin() const { return terms_.begin(); }
  const_iterator end() const { return terms_.end(); }

  bool is_number() const { return terms_.empty() || (terms_.size() == 1 && terms_.begin()->first.empty()); }
  bool is_linear() const { return MaxDegreeAtMost(1); }
  bool is_quadratic() const { return MaxDegreeAtMost(2); }
  int degree() const {
    int d = -1;
    for (const auto &t : terms_) d = std::max<int>(d, static_cast<int>(t.first.size()));
    return d;
  }
  C constant() const {
    auto it = terms_.find(K());
    return it == terms_.end() ? C(0) : it->second;
  }
  Index max_index() const {
    Index m = 0;
    for (const auto &t : terms_)
      if (!t.first.empty()) m = std::max(m, t.first.back());
    return m;
  }

  // ---- additive operations ------------------------------------------------
  Poly &operator+=(const Poly &other) {
    if (&other == this) {
      // Doubling can in principle erase terms (a coefficient left tiny by the
      // in-place scalar product); read from a copy so iteration stays valid.
      const Poly copy(other);
      return *this += copy;
    }
    for (const auto &[m, c] : other.terms_) AddTerm(m, c);
    return *this;
  }
  Poly &operator-=(const Poly &other) {
    if (&other == this) {
      const Poly copy(other);
      return *this -= copy;
    }
    for (const auto &[m, c] : other.terms_) AddTerm(m, Traits::Neg(c));
    return *this;
  }
  Poly &operator+=(C v) {
    AddTerm(K(), v);
    return *this;
  }
  template <class V = C, std::enable_if_t<std::is_same_v<V, double>, int> = 0>
  Poly &operator+=(int v) {
    AddTerm(K(), static_cast<double>(v));
    return *this;
  }
  Poly &operator-=(C v) {
    AddTerm(K(), Traits::Neg(v));
    return *this;
  }
  // Adds the monomial with coefficient 1.
  Poly &operator+=(const K &m) {
    AddTerm(m, C(1));
    return *this;
  }

  // Negates every stored coefficient in place (nothing inserted or erased).
  void NegateInPlace() {
    for (auto &t : terms_) t.second = Traits::Neg(t.second);
  }

  // ---- multiplicative operations ------------------------------------------
  // this = this * other, built in a fresh map, so a *= a squares a.
  Poly &operator*=(const Poly &other) {
    Poly r = Multiply(*this, other);
    terms_.swap(r.terms_);
    return *this;
  }
  // In-place scalar product: a zero scalar empties the polynomial; otherwise
  // every coefficient is scaled and none is removed.
  Poly &operator*=(C s) {
    if (Traits::IsZero(s)) {
      Map().swap(terms_);
      return *this;
    }
    for (auto &t : terms_) t.second = Traits::Mul(t.second, s);
    return *this;
  }

  // Every coefficient divided by d (truncating for integer coefficients),
  // quotients that pass the zero test dropped; the symbol stays. The quotients
  // are built beside the old terms, so a refused division (an integer divisor
  // of 0, INT_MIN / -1) leaves the polynomial unchanged; a polynomial without
  // terms divides nothing.
  Poly &operator/=(C d) {
    Map fresh;
    fresh.reserve(terms_.size());
    for (const auto &[m, c] : terms_) {
      const C q = Traits::Div(c, d);
      if (!Traits::IsZero(q)) fresh.emplace(m, q);
    }
    terms_.swap(fresh);
    return *this;
  }

  static Poly Multiply(const Poly &a, const Poly &b) {
    if (&a == &b && a.terms_.size() >= kBatch) return Square(a);
    Poly r;
    if (a.terms_.empty() || b.terms_.empty()) return r;
    const std::size_t pairs = a.terms_.size() * b.terms_.size();
    if (pairs < kBatch * 4) {
      r.terms_.reserve(pairs);
      for (const auto &[ma, ca] : a.terms_)
        for (const auto &[mb, cb] : b.terms_) r.AddTerm(MonomialProduct(ma, mb), Traits::Mul(ca, cb));
      return r;
    }
    r.terms_.reserve(std::min<std::size_t>(pairs, std::size_t(1) << 22));
    BatchAdder add(r);
    utility::InterruptPoll poll;
    for (const auto &[ma, ca] : a) {
      poll.Step(b.size());
      for (const auto &[mb, cb] : b) add(MonomialProduct(ma, mb), Traits::Mul(ca, cb));
    }
    add.Flush();
    return r;
  }

  // p * p with each unordered pair of terms formed once: the pair's product
  // counted twice, as the two ordered products it stands for (left out when
  // one product passes the zero test, as each of them would be).
  static Poly Square(const Poly &p) {
    Poly r;
    std::vector<const typename Map::value_type *> list;
    list.reserve(p.terms_.size());
    for (const auto &t : p.terms_) list.push_back(&t);
    const std::size_t n = list.size();
    r.terms_.reserve(std::min<std::size_t>(n * (n + 1) / 2, std::size_t(1) << 22));
    BatchAdder add(r);
    utility::InterruptPoll poll;
    for (std::size_t i = 0; i < n; ++i) {
      poll.Step(n - i);
      const auto &[mi, ci] = *list[i];
      add(MonomialProduct(mi, mi), Traits::Mul(ci, ci));
      for (std::size_t j = i + 1; j < n; ++j) {
        const auto &[mj, cj] = *list[j];
        const C c = Traits::Mul(ci, cj);
        if (!Traits::IsZero(c)) add(MonomialProduct(mi, mj), Traits::Add(c, c));
      }
    }
    add.Flush();
    return r;
  }

  // p ** n by repeated squaring, keeping p's symbol: the product of the
  // squares p ** (2 ** k) over the set bits k of n, so a huge exponent takes
  // about log2(n) products (each square forms every pair of terms once).
  static Poly Pow(const Poly &p, uint64_t n) {
    if (n == 0) return One;
    if (n == 1) return p;
    std::optional<Poly> r;
    if (n & 1) r.emplace(p);
    Poly square = Multiply(p, p);
    for (n >>= 1;; n >>= 1) {
      if (n & 1) {
        if (!r) {
          r.emplace(n == 1 ? std::move(square) : square);
        } else {
          *r = Multiply(*r, square);
        }
      }
      if (n == 1) break;
      square = Multiply(square, square);
    }
    r->symbol = p.symbol;
    return std::move(*r);
  }

  // ---- scalar products into new polynomials --------------------------------
  // p * s with the result coefficient type CommonCoef<C, S>.
  template <class S>
  static Poly<K, CommonCoef<C, S>> Scale(const Poly &p, S s) {
    using R = CommonCoef<C, S>;
    Poly<K, R> r;
    if constexpr (std::is_same_v<S, double>) {
      if (!(std::abs(s) > CoefTraits<double>::kTolerance)) return r;
    } else {
      if (s == 0) return r;
    }
    r.terms_.reserve(p.terms_.size());
    const R rs = static_cast<R>(s);
    for (const auto &[m, c] : p.terms_) r.AddTerm(m, CoefTraits<R>::Mul(static_cast<R>(c), rs));
    return r;
  }

  // p / d: real quotient for a real operand or divisor, truncating integer
  // quotient for int / int (divisor 0 refused).
  template <class S>
  static Poly<K, CommonCoef<C, S>> Divide(const Poly &p, S d) {
    using R = CommonCoef<C, S>;
    Poly<K, R> r;
    if constexpr (std::is_same_v<R, int>) {
      if (d == 0) throw DivisionByZero("integer division by zero");
    }
    r.terms_.reserve(p.terms_.size());
    const R rd = static_cast<R>(d);
    for (const auto &[m, c] : p.terms_) r.AddTerm(m, CoefTraits<R>::Div(static_cast<R>(c), rd));
    return r;
  }

  // ---- evaluation ------------------------------------------------------------
  // The value at an assignment held in a list indexed by variable index.
  C Decode(const std::vector<int> &values) const {
    return Evaluate([&](Index i) -> int {
      if (i >= values.size()) throw std::out_of_range("list size is too small");
      return values[i];
    });
  }
  // The value at an assignment held in a map; a missing variable is an error.
  C Decode(const std::unordered_map<Index, int> &values) const {
    return Evaluate([&](Index i) -> int {
      auto it = values.find(i);
      if (it == values.end()) throw std::out_of_range("unordered_map::at");
      return it->second;
    });
  }
  // Sum over the terms of coefficient times the wrapping 32-bit product of
  // the values that `value_of(index)` gives.
  template <class F>
  C Evaluate(F &&value_of) const {
    C sum = C(0);
    for (const auto &[m, c] : terms_) {
      int prod = 1;
      for (Index i : m) prod = CoefTraits<int>::Mul(prod, value_of(i));
      sum = Traits::Add(sum, Traits::Mul(c, static_cast<C>(prod)));
    }
    return sum;
  }

  // ---- equality ----------------------------------------------------------------
  // Same monomials, coefficients within the tolerance; symbols take no part.
  bool Equals(const Poly &o) const {
    if (terms_.size() != o.terms_.size()) return false;
    for (const auto &[m, c] : terms_) {
      auto it = o.terms_.find(m);
      if (it == o.terms_.end() || !Traits::Equal(c, it->second)) return false;
    }
    return true;
  }
  // Equal to a number: empty and the number is within tolerance of 0, or
  // only the constant term, within tolerance of the number.
  bool EqualsNumber(double v) const {
    if (terms_.empty()) return std::abs(v) <= CoefTraits<double>::kTolerance;
    if (terms_.size() != 1 || !terms_.begin()->first.empty()) return false;
    return std::abs(static_cast<double>(terms_.begin()->second) - v) <= CoefTraits<double>::kTolerance;
  }

 private:
  // Fills an empty table with copies of the entries of another one.
  void CopyTerms(const Map &from) {
    if (from.size() < 64) {
      terms_ = from;
      return;
    }
    terms_.reserve(from.size());
    ForEachTerm(from, [this](const K &m, C c) {
      utility::ThrowIfMemoryExhausted();
      terms_.emplace(m, c);
    });
  }

  bool MaxDegreeAtMost(std::size_t d) const {
    for (const auto &t : terms_)
      if (t.first.size() > d) return false;
    return true;
  }
};

// ---- free operators ----------------------------------------------------------

// a + b: a new polynomial with the kind's default symbol.
template <class K, class C>
Poly<K, C> operator+(const Poly<K, C> &a, const Poly<K, C> &b) {
  Poly<K, C> r;
  r.Reserve(a.size() + b.size());
  r += a;
  r += b;
  return r;
}
template <class K, class C>
Poly<K, C> operator+(Poly<K, C> &&a, const Poly<K, C> &b) {
  Poly<K, C> r(std::move(a));
  r.symbol = K::DefaultSymbol();
  r += b;
  return r;
}

// -p keeps p's symbol.
template <class K, class C>
Poly<K, C> operator-(Poly<K, C> p) {
  p.NegateInPlace();
  return p;
}

// a - b: b negated, then a added; the result carries b's symbol, or a's when
// both are temporaries.
template <class K, class C>
Poly<K, C> operator-(const Poly<K, C> &a, Poly<K, C> b) {
  b.NegateInPlace();
  b += a;
  return b;
}
template <class K, class C>
Poly<K, C> operator-(Poly<K, C> &&a, Poly<K, C> &&b) {
  Poly<K, C> r(std::move(a));
  r -= b;
  return r;
}

// p + v, v + p, p - v, v - p: p's symbol.
template <class K, class C, class V, std::enable_if_t<std::is_arithmetic_v<V>, int> = 0>
Poly<K, C> operator+(Poly<K, C> p, V v) {
  p.AddTerm(K(), ToCoef<C>(v));
  return p;
}
template <class K, class C, class V, std::enable_if_t<std::is_arithmetic_v<V>, int> = 0>
Poly<K, C> operator+(V v, Poly<K, C> p) {
  p.AddTerm(K(), ToCoef<C>(v));
  return p;
}
template <class K, class C, class V, std::enable_if_t<std::is_arithmetic_v<V>, int> = 0>
Poly<K, C> operator-(Poly<K, C> p, V v) {
  p.AddTerm(K(), CoefTraits<C>::Neg(ToCoef<C>(v)));
  return p;
}
template <class K, class C, class V, std::enable_if_t<std::is_arithmetic_v<V>, int> = 0>
Poly<K, C> operator-(V v, Poly<K, C> p) {
  p.NegateInPlace();
  p.AddTerm(K(), ToCoef<C>(v));
  return p;
}

template <class K, class C>
Poly<K, C> operator*(const Poly<K, C> &a, const Poly<K, C> &b) {
  return Poly<K, C>::Multiply(a, b);
}
template <class K, class C, class S, std::enable_if_t<std::is_arithmetic_v<S>, int> = 0>
Poly<K, CommonCoef<C, S>> operator*(const Poly<K, C> &p, S s) {
  return Poly<K, C>::Scale(p, s);
}
template <class K, class C, class S, std::enable_if_t<std::is_arithmetic_v<S>, int> = 0>
Poly<K, CommonCoef<C, S>> operator*(S s, const Poly<K, C> &p) {
  return Poly<K, C>::Scale(p, s);
}
template <class K, class C, class S, std::enable_if_t<std::is_arithmetic_v<S>, int> = 0>
Poly<K, CommonCoef<C, S>> operator/(const Poly<K, C> &p, S d) {
  return Poly<K, C>::Divide(p, d);
}

// Logic on binary polynomials: a | b = a + b - ab, a ^ b = a + b - 2ab,
// a & b = ab, ~a = 1 - a.
template <class C>
Poly<Binary, C> operator|(const Poly<Binary, C> &a, const Poly<Binary, C> &b) {
  Poly<Binary, C> s = a + b;
  s -= Poly<Binary, C>::Multiply(a, b);
  return s;
}
template <class C>
Poly<Binary, C> operator^(const Poly<Binary, C> &a, const Poly<Binary, C> &b) {
  Poly<Binary, C> s = a + b;
  s -= Poly<Binary, C>::Multiply(Poly<Binary, C>::Scale(a, 2), b);
  return s;
}
template <class C>
Poly<Binary, C> operator&(const Poly<Binary, C> &a, const Poly<Binary, C> &b) {
  return Poly<Binary, C>::Multiply(a, b);
}
template <class C>
Poly<Binary, C> operator~(const Poly<Binary, C> &a) {
  return 1 - a;
}
// a |= b: a + (1 - a) b; a keeps its symbol.
template <class C>
Poly<Binary, C> &operator|=(Poly<Binary, C> &a, const Poly<Binary, C> &b) {
  Poly<Binary, C> t = 1 - a;
  a += Poly<Binary, C>::Multiply(t, b);
  return a;
}
// a ^= b: a + (1 - 2a) b.
template <class C>
Poly<Binary, C> &operator^=(Poly<Binary, C> &a, const Poly<Binary, C> &b) {
  Poly<Binary, C> t = 1 - Poly<Binary, C>::Scale(a, 2);
  a += Poly<Binary, C>::Multiply(t, b);
  return a;
}
template <class C>
Poly<Binary, C> &operator&=(Poly<Binary, C> &a, const Poly<Binary, C> &b) {
  return a *= b;
}

// A copy with every coefficient converted to another coefficient type (int to
// real exactly; real to int truncated). The symbol is kept.
template <class C2, class K, class C>
Poly<K, C2> ConvertCoef(const Poly<K, C> &p) {
  if constexpr (std::is_same_v<C, C2>) {
    return p;
  } else {
    Poly<K, C2> r;
    r.symbol = p.symbol;
    r.Reserve(p.size());
    for (const auto &[m, c] : p) {
      if constexpr (std::is_same_v<C2, double>)
        r.AddTerm(m, static_cast<double>(c));
      else
        r.AddTerm(m, CoefTraits<int>::FromDouble(c));
    }
    return r;
  }
}

// Rename variables: each index i becomes map(i); terms that meet merge. The
// result carries the kind's default symbol.
template <class K, class C, class F>
Poly<K, C> ChangeVariables(const Poly<K, C> &p, F &&map) {
  Poly<K, C> r;
  r.Reserve(p.size());
  IndexList buf;
  for (const auto &[m, c] : p) {
    buf.clear();
    for (Index i : m) buf.push_back(static_cast<Index>(map(i)));
    r.AddTerm(K(buf.begin(), buf.end()), c);
  }
  return r;
}

template <class K, class C>
const Poly<K, C> Poly<K, C>::Zero{};
template <class K, class C>
const Poly<K, C> Poly<K, C>::One{C(1)};

extern template class Poly<Binary, double>;
extern template class Poly<Binary, int>;
extern template class Poly<Ising, double>;
extern template class Poly<Ising, int>;

}  // namespace tessel

// The polynomial value type `tessel::Poly<Kind, Coef>` and its algebra.
//
// A polynomial is a print symbol (one character) plus its terms: (monomial,
// coefficient) pairs with unique monomials. Every term enters by the rule of
// AddTerm: a coefficient that passes the zero test is not stored, a
// coefficient for a monomial already present is added to it, and a term whose
// sum passes the zero test is erased. Iteration order carries no meaning.
//
// Storage: no term or one term lives inside the polynomial; more live in a
// flat array shared by copies until one of them changes (core/poly_store.hpp).
// Operations that produce many terms at once (products, sums of large
// polynomials, AddInParallel, BatchAdder) collect them and merge them in one
// pass, on several threads when large; the result is the one that AddTerm
// applied to the same terms in the same order gives.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "core/big_poly.hpp"
#include "core/coef.hpp"
#include "core/exact_sum.hpp"
#include "core/interrupt.hpp"
#include "core/memory.hpp"
#include "core/monomial.hpp"
#include "core/parallel.hpp"
#include "core/poly_build.hpp"
#include "core/poly_store.hpp"

namespace tessel {

template <class K, class C>
using PolyTerm = std::pair<K, C>;

// ---- the rounding real coefficients carry ------------------------------------

// The unit roundoff of doubles, 2^-53: a sum, product or quotient of two
// doubles lies within kUnitRoundoff of its magnitude of the exact result.
inline constexpr double kUnitRoundoff = 0x1p-53;

// How far a number given to the algebra may lie from the decimal it was
// written as: nothing for a whole number below 2^53, which a double holds
// exactly; half a unit in the last place (at most kUnitRoundoff |v|) for any
// other; without bound for a number that is not finite.
inline double TypedRounding(double v) {
  const double a = std::abs(v);
  if (a < 0x1p53 && std::floor(a) == a) return 0;
  return a <= std::numeric_limits<double>::max() ? kUnitRoundoff * a : std::numeric_limits<double>::infinity();
}

// What a real polynomial carries about the rounding of its coefficients:
// `error` bounds the sum over its terms of the distance from each
// coefficient to the number exact arithmetic on the numbers it was formed
// from gives, and `magnitude` the sum of the coefficients' magnitudes, with
// the magnitudes that met and cancelled counted as they were (the rounding
// of a later sum or product is proportional to it). Every operation that
// forms coefficients carries both forward from its operands (see Poly);
// the lattice of a constraint's values (core/constraint/lattice.hpp) reads
// them. Integer polynomials carry nothing: their arithmetic is exact.
struct CarriedRounding {
  double error = 0;
  double magnitude = 0;
  // The part of `error` that lies in the constant term (never more than
  // `error`): the rounding of a constant typed or summed beside the terms.
  // The left side's coefficients are read within the rest (Left), so that
  // sqrt(2) q0 + 1e13/3 does not read sqrt(2) within the 4e-4 that 1e13/3
  // carries. Where an operation cannot tell where its rounding lies, it
  // counts it outside the constant.
  double constant = 0;

  CarriedRounding &operator+=(const CarriedRounding &o) {
    error += o.error;
    magnitude += o.magnitude;
    constant += o.constant;
    return *this;
  }
  friend CarriedRounding operator+(CarriedRounding a, const CarriedRounding &b) { return a += b; }
  // The rounding of the coefficients other than the constant.
  double Left() const { return std::max(0.0, error - constant); }
  // The terms times s, a number that lies within s_error of the exact one,
  // the products' own rounding adding up to `own` (ProductRounding): the
  // constant's share scales with it, the rest counts outside the constant.
  CarriedRounding Scaled(double s, double s_error, double own) const {
    const double a = std::abs(s);
    return {a * error + s_error * (magnitude + error) + own, a * magnitude, a * constant};
  }
  // The same where the products are not seen: each rounds by kUnitRoundoff
  // of its magnitude, unless s is a power of two (or its negative), whose
  // products are exact.
  CarriedRounding Scaled(double s, double s_error) const {
    const double a = std::abs(s);
    int e = 0;
    const bool exact = std::frexp(a, &e) == 0.5;
    return Scaled(s, s_error, exact ? 0.0 : kUnitRoundoff * a * magnitude);
  }
  // The bits of a double's significand from its leading one to its last
  // one (1 for powers of two and for 0; for normal numbers).
  static int SignificandBits(double x) {
    const uint64_t m = (std::bit_cast<uint64_t>(x) & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    return 53 - std::countr_zero(m);
  }
  // The product p of x and a number of `s_bits` significand bits, its
  // rounding added to `own`: none when p is normal and the two significands'
  // product fits in one (whole numbers' products below 2^53, 1e10 q0; a
  // power of two times anything), else half a unit in p's last place at
  // most (and one of the least normal number's below it). A few integer
  // operations, no call: the scalar product of an array's elements stays
  // cheap.
  static double ProductRounding(double x, int s_bits, double p, double &own) {
    const double a = std::abs(p);
    const int x_bits = SignificandBits(x);
    const bool exact = x_bits + s_bits <= 53 || x_bits == 1 || s_bits == 1;
    if (!(exact && a >= std::numeric_limits<double>::min()))
      own += kUnitRoundoff * std::max(a, std::numeric_limits<double>::min());
    return p;
  }
  // The terms times a number of the given carried rounding, each product
  // rounded and the products that meet summed, at most `per_key` of them
  // into one coefficient: a sum of n numbers in any order rounds by at most
  // (n - 1) kUnitRoundoff times the sum of their magnitudes.
  CarriedRounding Times(const CarriedRounding &o, double per_key) const {
    const double m = magnitude * o.magnitude;
    return {magnitude * o.error + o.magnitude * error + error * o.error + kUnitRoundoff * per_key * m, m};
  }
};

// A non-negative bound in 32 bits: the upper half of its double, rounded
// up, so that it stays a bound (2^-20 of its value at most above it, 2^-1042
// for subnormal numbers), over the whole range of doubles (the largest
// finite ones round to infinity).
[[gnu::always_inline]] inline uint32_t PackBoundUp(double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const auto hi = static_cast<uint32_t>(bits >> 32);
  // Past the upper half's last pattern of a positive number comes the next
  // larger number (the mantissa carries into the exponent). A NaN whose
  // upper half is all ones after the sign keeps it, and so stays a NaN.
  return hi + ((bits & 0xffffffffu) != 0 && (hi & 0x7fffffffu) != 0x7fffffffu);
}
inline double UnpackBound(uint32_t hi) { return std::bit_cast<double>(static_cast<uint64_t>(hi) << 32); }
// The same rounded down (truncated), for a part of a bound that is taken
// away from it: the rest stays a bound.
[[gnu::always_inline]] inline uint32_t PackBoundDown(double v) {
  return static_cast<uint32_t>(std::bit_cast<uint64_t>(v) >> 32);
}
// Two such halves in one word, and back.
[[gnu::always_inline]] inline uint64_t PackPair(uint32_t hi, uint32_t lo) {
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

// The terms divided by d, a number as written: c / d rounds once (unless d
// is a power of two), and d's own rounding moves 1 / d by at most
// TypedRounding(d) / d^2.
inline CarriedRounding QuotientRounding(const CarriedRounding &r, double d) {
  const double a = std::abs(d), t = TypedRounding(d);
  return r.Scaled(1 / d, t / (a * (a - t)));
}

// The rounding that sums of `records` terms with at most `per_key` terms
// into one coefficient add (the magnitude of all the terms `magnitude`)
// when they leave `kept` terms: none when no two met (records == kept),
// else at most (n - 1) kUnitRoundoff per sum of n terms. With up to two
// terms per key (a sum of two polynomials) that is one kUnitRoundoff, which
// folds to a constant where the caller passes per_key 2.
[[gnu::always_inline]] inline double MergeRounding(std::size_t records, std::size_t kept, double per_key,
                                                   double magnitude) {
  if (records <= kept) return 0;
  const double sums = per_key <= 2 ? 1.0 : std::min(static_cast<double>(records - kept), per_key - 1);
  return kUnitRoundoff * sums * magnitude;
}

// At most how many keys products can have whose factors are terms drawn one
// from each of several groups of polynomials (the two operands of a
// product, the operands of an Einstein sum): the index sets of the groups'
// variables of a size from the least a product can have (the largest of the
// groups' least degrees for binary variables, whose products keep every
// index; none for spins) to the sum of the groups' degrees. Reading the
// terms of millions of polynomials takes a while: it looks for interrupts.
template <class K>
class ProductKeyBound {
 public:
  // Starts the next group.
  void NextGroup() {
    least_.push_back(SIZE_MAX);
    most_.push_back(0);
  }
  // Counts the terms of a polynomial of the current group.
  template <class P>
  void Add(const P &p) {
    for (const auto &[m, c] : p) {
      poll_.Step(m.size() + 1);
      least_.back() = std::min(least_.back(), m.size());
      most_.back() = std::max(most_.back(), m.size());
      for (Index i : m) Mark(i);
    }
  }
  // The bound (SIZE_MAX when it does not fit); 0 when a group has no term.
  std::size_t Count() const {
    std::size_t from = 0, to = 0;
    for (std::size_t g = 0; g < least_.size(); ++g) {
      if (least_[g] == SIZE_MAX) return 0;
      if (K::kKeepEqualInProduct) from = std::max(from, least_[g]);
      to += most_[g];
    }
    to = std::min(to, variables_);
    long double sets = 0, choose = 1;  // choose = C(variables, k)
    for (std::size_t k = 0; k <= to; ++k) {
      if (k >= from) sets += choose;
      choose = choose * static_cast<long double>(variables_ - k) / static_cast<long double>(k + 1);
    }
    return sets >= 1.8e19L ? SIZE_MAX : static_cast<std::size_t>(sets);
  }

 private:
  // The variables seen: a bit per index, in pages of 2^16 indices made as
  // indices arrive in them.
  static constexpr std::size_t kPageBits = 16;
  void Mark(Index i) {
    if (pages_.empty()) pages_.resize(std::size_t(1) << (32 - kPageBits));
    std::unique_ptr<uint64_t[]> &page = pages_[i >> kPageBits];
    if (!page) page = std::make_unique<uint64_t[]>(std::size_t(1) << (kPageBits - 6));
    uint64_t &word = page[(i & ((Index(1) << kPageBits) - 1)) >> 6];
    const uint64_t bit = uint64_t(1) << (i & 63);
    variables_ += (word & bit) == 0;
    word |= bit;
  }

  std::vector<std::size_t> least_, most_;
  std::vector<std::unique_ptr<uint64_t[]>> pages_;
  std::size_t variables_ = 0;
  utility::InterruptPoll poll_;
};

// How Poly::Evaluate may ask for the values of variables: again for every
// pass a real sum needs beyond the first (a lookup in a list or a map, which
// gives the same each time and costs nothing to repeat), or only once for
// each occurrence of a variable (a callable into Python: the values it gave
// in the first pass are kept for the later ones).
enum class ValueReads { kOnce, kAgain };

// The refusal of a variable whose value an assignment does not hold, out of
// the loops that read values.
[[noreturn, gnu::cold, gnu::noinline]] inline void ThrowValueOutOfRange(const char *what) {
  throw std::out_of_range(what);
}

template <class K, class C>
class Poly {
  static_assert(IsKind<K>, "K must be tessel::Binary or tessel::Ising");
  // int64_t serves only the exact arithmetic of the integer kinds'
  // constraints (WideCoef); it is no coefficient type of the module.
  static_assert(std::is_same_v<C, double> || std::is_same_v<C, int> || std::is_same_v<C, int64_t>,
                "C must be double or int");

  using Store = poly_detail::Store<K, C>;
  using Rec = poly_detail::Rec<C>;
  using Pending = poly_detail::Pending<K, WideCoef<C>>;
  // Where an integer polynomial's bulk builds sum records early (see
  // EarlyMerge): a 64-bit polynomial, which holds partial sums beyond 32
  // bits; nothing for the other coefficient types, whose early merges go into
  // the polynomial itself.
  struct NoWideSums {};
  using WideSums = std::conditional_t<std::is_same_v<C, int>, Poly<K, WideCoef<C>>, NoWideSums>;
  template <class T>
  using Block = poly_detail::Block<T>;

 public:
  using Kind = K;
  using Coef = C;
  using Traits = CoefTraits<C>;
  using Term = PolyTerm<K, C>;
  using ZeroTest = poly_detail::ZeroTest;
  // The coefficients of collected records: 64 bits for 32-bit integer
  // coefficients, so that products are exact before they are summed.
  using Wide = WideCoef<C>;
  using WideTraits = CoefTraits<Wide>;
  // What iteration yields: a (monomial, coefficient) pair.
  using value_type = std::pair<K, C>;
  using const_iterator = const value_type *;

  // A code point (21 bits), in 24 so that the term count shares its word:
  // an element of an array of polynomials is 32 bytes.
  Symbol symbol : 24;

 private:
  template <class, class>
  friend class Poly;

  // The rounding a real polynomial's coefficients carry (CarriedRounding),
  // in the room its terms leave, so that an element of one term takes 32
  // bytes as an integer one does: three 32-bit halves of doubles
  // (PackBoundUp for the error bound and the magnitude, PackBoundDown for
  // the constant's share of the error, which is taken away from it):
  // - a term inline (`inline_n_` 1, so no store): the error bound in
  //   `packed_`, the magnitude and the constant's share in the store
  //   pointer's word;
  // - no term inline (none, or the terms in a store): the error bound and
  //   the constant's share in `one_.second`'s word, the magnitude in
  //   `packed_`.
  // All zero bits are no rounding in either form. So the store is read
  // through store(), and every change of the inline term count goes through
  // SetInline, which moves all three. Nothing for integer coefficients.
  template <int>
  struct NoRounding {};
  static constexpr bool kCarries = !Traits::kIsInteger;

  // The terms: in the store when there is one (and `inline_n_` is 0), else
  // `inline_n_` (0 or 1) terms in `one_`. A fresh polynomial is all zero
  // bits: no store, and no rounding in either form.
  uint8_t inline_n_ = 0;
  [[no_unique_address]] std::conditional_t<kCarries, uint32_t, NoRounding<0>> packed_{};
  Store *stored_ = nullptr;  // see store()
  value_type one_{K(), C(0)};

  // The store, or null (the word holds a real inline term's magnitude).
  [[gnu::always_inline]] Store *store() const {
    if constexpr (kCarries)
      if (inline_n_) return nullptr;
    return stored_;
  }
  // The word that holds two of the halves: the store pointer's inline, the
  // spare coefficient's otherwise.
  [[gnu::always_inline]] uint64_t PairWord() const {
    if constexpr (kCarries) {
      return inline_n_ ? std::bit_cast<uint64_t>(stored_) : std::bit_cast<uint64_t>(one_.second);
    }
    return 0;
  }
  [[gnu::always_inline]] double ErrorBound() const {
    if constexpr (kCarries)
      return inline_n_ ? UnpackBound(packed_) : UnpackBound(static_cast<uint32_t>(PairWord() >> 32));
    return 0;
  }
  [[gnu::always_inline]] double Magnitude() const {
    if constexpr (kCarries)
      return inline_n_ ? UnpackBound(static_cast<uint32_t>(PairWord() >> 32)) : UnpackBound(packed_);
    return 0;
  }
  [[gnu::always_inline]] double ConstantShare() const {
    if constexpr (kCarries) return UnpackBound(static_cast<uint32_t>(PairWord()));
    return 0;
  }
  // Stores the error bound e, the magnitude m and the constant's share k of
  // e where the inline term count says (the store, if any, kept).
  [[gnu::always_inline]] void SetRounding(double e, double m, double k = 0) {
    if constexpr (kCarries) {
      const uint32_t share = PackBoundDown(std::min(k, e));
      if (inline_n_) {
        packed_ = PackBoundUp(e);
        stored_ = std::bit_cast<Store *>(PackPair(PackBoundUp(m), share));
      } else {
        one_.second = std::bit_cast<C>(PackPair(PackBoundUp(e), share));
        packed_ = PackBoundUp(m);
      }
    }
  }
  // Makes the inline term count n after `set` has changed `one_` (or moved
  // its term into a store), keeping what the polynomial carries. Called
  // only while there is no store (the caller installs one after).
  template <class F>
  [[gnu::always_inline]] void SetInline(uint8_t n, F &&set) {
    if constexpr (kCarries) {
      const double e = ErrorBound(), m = Magnitude(), k = ConstantShare();
      set();
      inline_n_ = n;
      stored_ = nullptr;
      SetRounding(e, m, k);
    } else {
      set();
      inline_n_ = n;
    }
  }
  // Leaves the polynomial without its store and returns it (or null).
  [[gnu::always_inline]] Store *ReleaseStore() {
    Store *s = store();
    if (s) stored_ = nullptr;
    return s;
  }

 public:
  // Terms of a product per unit of work handed to a thread.
  static constexpr std::size_t kChunkWork = std::size_t(1) << 16;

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
    BatchAdder add(*this);
    for (const auto &t : list) add(t.first, t.second);
    add.Flush();
    if constexpr (kCarries) {
      CarriedRounding r;
      for (const auto &t : list) NoteTerm(r, t.second, t.first.empty());
      r.error += MergeRounding(list.size(), size(), static_cast<double>(list.size()), r.magnitude);
      SetCarried(r);
    }
  }

  // A monomial with coefficient 1.
  explicit Poly(K monomial, C coef = C(1)) : symbol(K::DefaultSymbol()) { AddTerm(std::move(monomial), coef); }

  // Copies share the term array until one of them changes.
  Poly(const Poly &other)
      : symbol(other.symbol),
        inline_n_(other.inline_n_),
        packed_(other.packed_),
        stored_(other.stored_),
        one_(other.one_) {
    if (Store *s = store()) s->refs.fetch_add(1, std::memory_order_relaxed);
  }
  Poly &operator=(const Poly &other) {
    if (this != &other) {
      Poly copy(other);
      Swap(copy);
    }
    return *this;
  }
  // A moved-from polynomial keeps its symbol and has no terms.
  [[gnu::always_inline]] Poly(Poly &&other) noexcept
      : symbol(other.symbol),
        inline_n_(std::exchange(other.inline_n_, 0)),
        packed_(std::exchange(other.packed_, {})),
        stored_(std::exchange(other.stored_, nullptr)),
        one_(std::move(other.one_)) {
    other.one_.second = C(0);  // its error bound, now that it has no term
  }
  Poly &operator=(Poly &&other) noexcept {
    if (this != &other) {
      Poly taken(std::move(other));
      Swap(taken);
    }
    return *this;
  }
  [[gnu::always_inline]] ~Poly() { Store::Release(store()); }

  // Integer polynomial = real polynomial: terms replaced by the source's with
  // every coefficient truncated toward zero; the symbol stays. A coefficient
  // that has no integer form is refused before anything changes.
  template <class C2, std::enable_if_t<std::is_same_v<C, int> && std::is_same_v<C2, double>, int> = 0>
  Poly &operator=(const Poly<K, C2> &src) {
    Poly fresh;
    fresh.TransformFrom(src, [](double c) { return Traits::FromDouble(c); });
    TakeTerms(std::move(fresh));
    return *this;
  }

  // ---- term insertion -----------------------------------------------------
  // Adds c to the coefficient of m. For integer coefficients c may be wide
  // (64 bits for 32-bit ones) and the sum is exact: a sum outside the range
  // of C raises IntegerOverflow naming the term, and the polynomial is left
  // as it was.
  //
  // A real c counts as a number as written (TypedRounding), and the sum it
  // makes with a coefficient present adds its own rounding: a polynomial
  // formed from other polynomials' coefficients term by term carries their
  // rounding besides (CarryRounding). AddTerm<false> notes nothing, for
  // callers that set what the polynomial carries themselves; it returns the
  // exact rounding of the sum it made (0 where no coefficient was present,
  // or for integers), which such callers count.
  template <bool kNote = true, class Key>
  double AddTerm(Key &&m, Wide c) {
    if (WideTraits::IsZero(c)) return 0;
    utility::ThrowIfMemoryExhausted();
    if (!store()) {
      if (inline_n_ == 0) {
        const C v = Fit(c, m);
        const bool at_constant = m.empty();
        SetInline(1, [&] {
          one_.first = std::forward<Key>(m);
          one_.second = v;
        });
        if constexpr (kNote) NoteTerm(c, at_constant);
        return 0;
      }
      if (one_.first == m) return SumIntoInlineTerm<kNote>(c);
    }
    Store &s = Own(1);
    std::size_t pos;
    if (!s.slots && s.sorted && s.size > Store::kSmall && StoreLess(s.data[s.size - 1].first, m)) {
      pos = Store::npos;  // after the last key: appended in order
    } else {
      pos = s.Find(m);
    }
    if (pos == Store::npos) {
      const C v = Fit(c, m);
      if constexpr (kNote) NoteTerm(c, m.empty());
      s.Append(std::forward<Key>(m), v);
      return 0;
    }
    const C old = s.data[pos].second;
    const C sum = Sum(old, c, m);
    const double error = SumRounding(old, c, sum);
    if constexpr (kNote) NoteSum(c, error, s.data[pos].first.empty());
    if (!Traits::IsZero(sum)) {
      s.data[pos].second = sum;
      return error;
    }
    if (pos + 1 != s.size) s.NeedIndex();
    s.Erase(pos);
    return error;
  }

  // Adds c (which does not pass the zero test) to the coefficient of the one
  // inline term: the sum checked before anything changes, a sum that passes
  // the zero test leaving no term.
  template <bool kNote>
  [[gnu::always_inline]] double SumIntoInlineTerm(Wide c) {
    const C s = Sum(one_.second, c, one_.first);
    const double error = SumRounding(one_.second, c, s);
    if constexpr (kNote) NoteSum(c, error, one_.first.empty());
    if (Traits::IsZero(s)) {
      SetInline(0, [&] { one_.first = K(); });
    } else {
      one_.second = s;
    }
    return error;
  }

  // Sets the coefficient of m to v (a coefficient that passes the zero test
  // removes the term).
  template <class Key>
  void SetCoef(Key &&m, C v) {
    // The rounding of the coefficient replaced stays counted.
    NoteTerm(v, m.empty());
    if (!store()) {
      if (inline_n_ && one_.first == m) {
        if (Traits::IsZero(v)) {
          SetInline(0, [&] { one_.first = K(); });
        } else {
          one_.second = v;
        }
        return;
      }
      AddTermUnnoted(std::forward<Key>(m), v);
      return;
    }
    Store &s = Own();
    const std::size_t pos = s.Find(m);
    if (pos == Store::npos) {
      AddTermUnnoted(std::forward<Key>(m), v);
      return;
    }
    if (!Traits::IsZero(v)) {
      s.data[pos].second = v;
      return;
    }
    if (pos + 1 != s.size) s.NeedIndex();
    s.Erase(pos);
  }

  // ---- the rounding the coefficients carry ---------------------------------------
  // See CarriedRounding: 0 and nothing for integer coefficients.
  double rounding() const {
    return ErrorBound();
  }
  // The rounding of the coefficients other than the constant (at most
  // rounding()): the one they are read within.
  double left_rounding() const {
    if constexpr (kCarries) return std::max(0.0, ErrorBound() - ConstantShare());
    return 0;
  }
  // What this polynomial carries; for integer coefficients no error and the
  // sum of the coefficients' magnitudes (exact operands of a real result).
  [[gnu::always_inline]] CarriedRounding carried() const {
    if constexpr (kCarries) {
      return {ErrorBound(), Magnitude(), ConstantShare()};
    } else {
      CarriedRounding r;
      for (const auto &t : *this) r.magnitude += std::abs(static_cast<double>(t.second));
      return r;
    }
  }
  // What this polynomial carries as a factor of a product: its error bound,
  // beside the magnitude of the coefficients it holds (the constant's
  // included). A product's error is each factor's error times the other's
  // coefficients as they are (the magnitudes that met and cancelled before
  // are in the error already; multiplied, they would swamp it: 0.11 (1 - q0)
  // formed from 1e7 + 0.12 and 1e7 + 0.01 squares to 0.0121 (1 - q0), off by
  // about 1e-9, not by 1e7 times it), and its own rounding is that of
  // products of those coefficients.
  [[gnu::always_inline]] CarriedRounding FactorRounding() const {
    if constexpr (kCarries) {
      if (inline_n_) return {ErrorBound(), std::abs(one_.second)};
      CarriedRounding r{ErrorBound(), 0.0};
      for (const auto &t : *this) r.magnitude += std::abs(t.second);
      return r;
    } else {
      return carried();
    }
  }
  // Adds to what this polynomial carries (a real one only): the rounding of
  // the operands and the operation that formed its coefficients.
  void CarryRounding(const CarriedRounding &r) {
    if constexpr (kCarries) SetCarried(carried() + r);
  }
  // Replaces what this polynomial carries (a real one only).
  [[gnu::always_inline]] void SetCarried(const CarriedRounding &r) {
    if constexpr (kCarries) {
      SetRounding(r.error, r.magnitude, r.constant);
    }
  }
  // After this polynomial (which had no terms) was built from the `records`
  // coefficients of src, keys folded together: src's rounding and that of
  // the sums where keys met.
  template <class C2>
  void CarryMerged(const Poly<K, C2> &src, std::size_t records) {
    if constexpr (kCarries) {
      CarriedRounding r = src.carried();
      r.error += MergeRounding(records, size(), static_cast<double>(records), r.magnitude);
      SetCarried(r);
    }
  }

  // ---- exact integer arithmetic ------------------------------------------------
  // Integer coefficients are exact or refused (see core/coef.hpp).
  static constexpr bool kExact = Traits::kIsInteger;

  // c as a coefficient: a wide integer that does not fit raises
  // IntegerOverflow naming the term m.
  C Fit(Wide c, const K &m) const {
    if constexpr (kExact && !std::is_same_v<Wide, C>) {
      if (!Traits::Fits(c)) [[unlikely]]
        ThrowTermOverflow(c, m, Traits::kBits, symbol);
    }
    return static_cast<C>(c);
  }
  // a + b exactly, checked like Fit.
  C Sum(C a, Wide b, const K &m) const {
    if constexpr (kExact) {
      const __int128 v = static_cast<__int128>(a) + b;
      if (!Traits::Fits(v)) [[unlikely]]
        ThrowTermOverflow(v, m, Traits::kBits, symbol);
      return static_cast<C>(v);
    } else {
      return Traits::Add(a, b);
    }
  }
  // Whether adding c to a term of coefficient *old (null: no term) leaves
  // its key without a term, by AddTerm's rule.
  static bool Leaves(const C *old, Wide c) {
    if (!old) return WideTraits::IsZero(c);  // a coefficient that passes the zero test is not stored
    if (WideTraits::IsZero(c)) return false;  // nor added
    if constexpr (kExact)
      return static_cast<__int128>(*old) + c == 0;
    else
      return Traits::IsZero(Traits::Add(*old, c));
  }
  // The exact product of two coefficients as a record's coefficient (64
  // bits hold every product of two 32-bit integers; 64-bit ones are checked).
  static Wide Product(C a, C b) {
    if constexpr (std::is_same_v<Wide, C>)
      return Traits::Mul(a, b);
    else
      return Traits::WideMul(a, b);
  }
  // -c as a record's coefficient (exact for the least 32-bit integer too).
  static Wide Negated(C c) {
    if constexpr (std::is_same_v<Wide, C>)
      return Traits::Neg(c);
    else
      return -static_cast<Wide>(c);
  }

  // What AddInParallel hands each chunk: add(monomial, coefficient) collects
  // a term.
  class Sink {
   public:
    Sink() = default;
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;
    Sink(Sink &&o) noexcept
        : own_(std::move(o.own_)),
          data_(std::exchange(o.data_, nullptr)),
          n_(std::exchange(o.n_, 0)),
          cap_(std::exchange(o.cap_, 0)),
          has_long_(std::exchange(o.has_long_, false)),
          target_(o.target_) {}
    ~Sink() { Discard(); }

    // Coefficients of exactly zero are dropped here; the build zero-tests
    // the others by its rule (see poly_detail::ZeroTest).
    template <class Key>
    void operator()(Key &&m, Wide c) {
      if (c == 0) return;
      if (n_ == cap_) MakeRoom();
      const uint64_t w = TakeWordOf(std::forward<Key>(m));
      has_long_ = has_long_ || K::WordIsLong(w);
      data_[n_++] = Rec{w, c};
    }
    // Collects a term whose key is given as the word it takes over (see
    // MonomialKey::TakeWord).
    void AddWord(uint64_t w, Wide c) {
      if (c == 0) {
        K::FreeWord(w);
        return;
      }
      if (n_ == cap_) {
        try {
          MakeRoom();
        } catch (...) {
          K::FreeWord(w);
          throw;
        }
      }
      has_long_ = has_long_ || K::WordIsLong(w);
      data_[n_++] = Rec{w, c};
    }
    // Room for n more terms.
    void Reserve(std::size_t n) {
      if (n_ + n > cap_) Resize(n_ + n);
    }
    std::size_t size() const { return n_; }

   protected:
    friend class Poly;

    static uint64_t TakeWordOf(K &&m) { return m.TakeWord(); }
    static uint64_t TakeWordOf(const K &m) { return m.IsLong() ? K(m).TakeWord() : m.Word(); }
    static uint64_t TakeWordOf(K &m) { return TakeWordOf(static_cast<const K &>(m)); }

    // Collects into `area` (room for `cap` records, owned by the caller)
    // until it is full.
    void UseArea(Rec *area, std::size_t cap) {
      data_ = area;
      cap_ = cap;
    }
    // Hands what was collected to the held records; when those repeat keys
    // a lot, they are merged into the target at once.
    void Hand() {
      if (n_ == 0) return;
      pending_.Reserve(1, 1);
      pending_.Hold(std::move(own_));
      pending_.Append(data_, n_, has_long_);
      n_ = cap_ = 0;
      data_ = nullptr;
      has_long_ = false;
      handed_ = true;
      target_->EarlyMerge(pending_, wide_);
    }
    void MakeRoom() {
      if (target_ && n_ >= kFlushRecords) Hand();
      Grow();
    }
    // The next block: doubled up to kFlushRecords records, which is what
    // every block after the first one handed over gets at once.
    void Grow() { Resize(handed_ ? n_ + kFlushRecords : std::max<std::size_t>(64, cap_ * 2)); }
    void Resize(std::size_t n) {
      utility::RequireMemoryFor(n * sizeof(Rec), [n] { return "collecting " + std::to_string(n) + " terms"; });
      Block<Rec> fresh(n);
      if (n_) std::memcpy(static_cast<void *>(fresh.get()), data_, n_ * sizeof(Rec));
      own_ = std::move(fresh);
      data_ = own_.get();
      cap_ = n;
    }
    // Frees the records; records of long keys in a block of its own that are
    // dropped while an interrupt unwinds are held like a build's records,
    // which frees them after the interrupt is reported (Pending::Clear).
    void Discard() {
      if (has_long_ && n_ != 0 && data_ == own_.get() && utility::HandlingInterrupt()) {
        try {
          Pending held;
          held.Reserve(1, 1);
          held.Hold(std::move(own_));
          held.Append(data_, n_, true);
          has_long_ = false;
        } catch (...) {
          // No room to hold them: freed now.
        }
      }
      if (has_long_) poly_detail::FreeRecordWords<K>(data_, n_);
      own_.reset();
      data_ = nullptr;
      n_ = cap_ = 0;
      has_long_ = false;
    }

    Block<Rec> own_;         // the records, unless they are in a caller's area
    Rec *data_ = nullptr;    // where the records are
    std::size_t n_ = 0, cap_ = 0;
    bool has_long_ = false;
    // A sink with a target hands its records over in blocks of kFlushRecords
    // and adds them to the target when flushed (see BatchAdder).
    Poly *target_ = nullptr;
    Pending pending_;
    WideSums wide_;
    bool handed_ = false;
  };

  // Collects terms for a polynomial and adds them in bulk, by AddTerm's rule
  // in the order given (or with each key's total zero-tested once, under
  // ZeroTest::kTotal), all at once when flushed. Terms given since the last
  // Flush are not in the polynomial yet; call Flush before reading it.
  class BatchAdder : public Sink {
   public:
    explicit BatchAdder(Poly &target, ZeroTest zero = ZeroTest::kEachSum) {
      this->target_ = &target;
      this->pending_.SetZeroTest(zero);
    }
    void Flush() {
      this->Hand();
      this->target_->AbsorbAll(this->pending_, this->wide_);
    }
  };

  // The size of a block of collected records, and of a wave of chunks.
  static constexpr std::size_t kFlushRecords = std::size_t(1) << 23;

  // Adds the terms that f(chunk, add) gives through `add(monomial,
  // coefficient)` (a Sink) for chunk = 0 .. chunks - 1, by AddTerm's rule
  // and with the same result as if the chunks ran one after another in order.
  // Chunks run on several threads at once: f must only read shared data.
  // An exception of f stops the chunks not started yet and is rethrown.
  //
  // The chunks run in waves; what they collect is held and added in one
  // build at the end (earlier only when it repeats keys so much that merging
  // halves it). Interrupts are looked for between waves.
  template <class F>
  void AddInParallel(std::size_t chunks, F &&f, ZeroTest zero = ZeroTest::kEachSum) {
    const std::size_t threads = ThreadsFor(chunks, 1);
    if (threads <= 1) {
      BatchAdder add(*this, zero);
      for (std::size_t k = 0; k < chunks; ++k) f(k, static_cast<Sink &>(add));
      add.Flush();
      return;
    }
    Pending pending;
    pending.SetZeroTest(zero);
    WideSums wide;
    for (std::size_t first = 0; first < chunks;) {
      const std::size_t wave = std::min(chunks - first, 8 * threads);
      std::vector<Sink> sinks(wave);
      Block<Rec> no_area;
      RunWave(pending, no_area, sinks, [&] {
        ForEachIndex(wave, threads, [&](std::size_t k) { f(first + k, sinks[k]); });
      });
      first += wave;
      HoldSinks(pending, Block<Rec>(), sinks);
      EarlyMerge(pending, wide);
    }
    AbsorbAll(pending, wide);
  }

  // The same when chunk k gives at most bound(k) terms: the chunks of a wave
  // collect into one block. A chunk that gives more still works, at some
  // cost. `long_keys` is false when no chunk can give a key of degree three
  // or more: a wave holds up to kFlushRecords records, and an eighth of that
  // once such keys turn up (each costs far more to sort), which keeps the
  // time between two looks for interrupts short.
  template <class Bound, class F>
  void AddInParallel(std::size_t chunks, Bound &&bound, F &&f, bool long_keys = true,
                     ZeroTest zero = ZeroTest::kEachSum) {
    const std::size_t threads = ThreadsFor(chunks, 1);
    std::vector<std::size_t> limit(chunks);
    std::size_t total = 0;
    for (std::size_t k = 0; k < chunks; ++k) total += (limit[k] = bound(k));
    if (threads <= 1 || total < kChunkWork) {
      BatchAdder add(*this, zero);
      add.Reserve(std::min(total, kFlushRecords));
      for (std::size_t k = 0; k < chunks; ++k) f(k, static_cast<Sink &>(add));
      add.Flush();
      return;
    }
    Pending pending;
    pending.SetZeroTest(zero);
    WideSums wide;
    for (std::size_t first = 0; first < chunks;) {
      std::size_t last = first, room = 0;
      const std::size_t budget = long_keys ? kFlushRecords / 8 : kFlushRecords;
      while (last < chunks && (last == first || room + limit[last] <= budget)) room += limit[last++];
      utility::CheckInterrupt();
      // The wave's block, and the block the build scatters all the records
      // held into.
      const std::size_t after = pending.size() + room;
      utility::RequireMemoryFor(utility::SaturatingMul(room + after, sizeof(Rec)),
                                [after] { return "a polynomial built from " + std::to_string(after) + " terms"; });
      Block<Rec> area(room);
      std::vector<Sink> sinks(last - first);
      for (std::size_t k = 0, at = 0; k < sinks.size(); at += limit[first + k], ++k)
        sinks[k].UseArea(area.get() + at, limit[first + k]);
      RunWave(pending, area, sinks, [&] {
        ForEachIndex(sinks.size(), threads, [&](std::size_t k) { f(first + k, sinks[k]); });
      });
      long_keys = std::any_of(sinks.begin(), sinks.end(), [](const Sink &sink) { return sink.has_long_; });
      HoldSinks(pending, std::move(area), sinks);
      EarlyMerge(pending, wide);
      first = last;
    }
    AbsorbAll(pending, wide);
  }

  // The same for chunks that give the same terms every time they run (f
  // reads only shared data, the same way each time) and take a generic
  // `add`: when this polynomial has no terms and the work is large, the
  // chunks run again instead of their terms being collected (see
  // poly_detail::BuildReplayed), so no block of collected terms is made.
  // Worth it where making a term costs less than storing it once more:
  // `long_keys` false (no key of degree three or more).
  template <class Bound, class F>
  void AddReplaying(std::size_t chunks, Bound &&bound, F &&f, bool long_keys, ZeroTest zero = ZeroTest::kEachSum) {
    const std::size_t threads = ThreadsFor(chunks, 1);
    std::vector<std::size_t> limit(chunks);
    std::size_t total = 0;
    for (std::size_t k = 0; k < chunks; ++k) total += (limit[k] = bound(k));
    if (!empty() || long_keys || threads <= 1 || total < kFlushRecords / 8) {
      AddInParallel(chunks, bound, f, long_keys, zero);
      return;
    }
    Install(poly_detail::BuildReplayed<K, C>(limit, f, threads, zero));
  }

  // Fills this polynomial (which has no terms) with the terms of several
  // runs, each in the storage order (TermsSorted()): run r has sizes[r]
  // terms, term i being (key_of(r, i), coef_of(r, i)). The rule of AddTerm
  // applies as if run 0 were added first, then run 1, and so on. The runs
  // are merged straight into the result, on several threads when large.
  template <class KeyOf, class CoefOf>
  void MergeRuns(const std::vector<std::size_t> &sizes, KeyOf &&key_of, CoefOf &&coef_of) {
    Pending none;
    Install(poly_detail::BuildStore<K, C>(sizes, key_of, coef_of, none));
  }

  // Every index i replaced by f(i), for an f that keeps the order of indices
  // (i < j gives f(i) < f(j)): no two keys meet, every term keeps its place
  // and its coefficient.
  template <class F>
  void MapIndicesInOrder(F &&f) {
    if (empty()) return;
    IndexList mapped;
    auto map_key = [&](K &m) {
      if (m.empty()) return;
      mapped.clear();
      for (Index i : m) mapped.push_back(static_cast<Index>(f(i)));
      m = K::FromSorted(mapped);
    };
    if (!store()) {
      map_key(one_.first);
      return;
    }
    Store &s = Own();
    for (std::size_t i = 0; i < s.size; ++i) map_key(s.data[i].first);
    // Short keys keep their order; long ones are ordered by their hash, which
    // changes. The index hashes keys: made again, to its end whatever comes
    // (the keys have changed already).
    if (s.has_long) s.sorted = false;
    s.DropIndex();
    const utility::DeferInterrupts whole;
    if (!s.sorted && s.size > Store::kSmall) s.BuildIndex(s.size * 2);
  }

  // The terms of p with every index i renamed map(i), keys folded by the
  // kind's rule; terms that meet merge by AddTerm's rule in p's order.
  template <class F>
  static Poly RenameVariables(const Poly &p, F &&map) {
    Poly r;
    IndexList buf;
    if (p.size() <= kFewTerms) {
      // A few terms: built at once when every key stays short.
      utility::ThrowIfMemoryExhausted();
      Rec recs[kFewTerms];
      std::size_t n = 0;
      bool short_keys = true;
      for (const auto &[m, c] : p) {
        if (m.size() > 2) {
          short_keys = false;
          break;
        }
        buf.clear();
        for (Index i : m) buf.push_back(static_cast<Index>(map(i)));
        recs[n++] = Rec{K(buf.begin(), buf.end()).TakeWord(), c};
      }
      if (short_keys) {
        r.BuildFromShortRecs(recs, n);
        r.CarryMerged(p, n);
        return r;
      }
    }
    BatchAdder add(r);
    utility::InterruptPoll poll;
    for (const auto &[m, c] : p) {
      poll.Step(m.size() + 1);
      buf.clear();
      for (Index i : m) buf.push_back(static_cast<Index>(map(i)));
      add(K(buf.begin(), buf.end()), c);
    }
    add.Flush();
    r.CarryMerged(p, p.size());
    return r;
  }

  // Whether the terms are in the storage order (which MergeRuns needs).
  bool TermsSorted() const { return IsSorted(); }
  // Puts the terms into the storage order; only the iteration order changes.
  void SortTerms() {
    if (store() && !store()->sorted) Own().Sort();
  }

  // Gives back room beyond the terms (after a generous reserve).
  void ReleaseSpareRoom() {
    if (Store *s = store(); s && s->Unique()) s->Shrink();
  }

  // ---- term storage ----------------------------------------------------------
  // The coefficient of a monomial, or null when the polynomial has no such
  // term. The pointer stays valid until the polynomial is next changed.
  const C *Find(const K &m) const {
    const Store *s = store();
    if (!s) return (inline_n_ && one_.first == m) ? &one_.second : nullptr;
    const std::size_t pos = s->Find(m);
    return pos == Store::npos ? nullptr : &s->data[pos].second;
  }
  bool Contains(const K &m) const { return Find(m) != nullptr; }
  // The coefficient of a monomial that must be present (std::out_of_range
  // otherwise).
  C At(const K &m) const {
    const C *c = Find(m);
    if (!c) throw std::out_of_range("monomial is not a term of the polynomial");
    return *c;
  }
  // Removes the term of a monomial; whether there was one.
  bool Erase(const K &m) {
    if (!Find(m)) return false;
    if (!store()) {
      SetInline(0, [&] { one_.first = K(); });
      return true;
    }
    Store &s = Own();
    const std::size_t pos = s.Find(m);
    if (pos + 1 != s.size) s.NeedIndex();
    s.Erase(pos);
    return true;
  }
  // Removes every term; the symbol stays.
  void Clear() {
    Store::Release(store());
    stored_ = nullptr;  // the store, or an inline term's magnitude
    one_ = value_type(K(), C(0));  // no error bound either
    inline_n_ = 0;
    packed_ = {};  // nor magnitude
  }
  // Makes room for n terms in all.
  void Reserve(std::size_t n) {
    if (n > 1 && n > size()) Own(n - size()).Reserve(n);
  }
  // Takes the terms of another polynomial (which is left without terms); this
  // polynomial keeps its symbol. The terms it had are freed looking for
  // interrupts (see Store::ReleaseSeeingInterrupts): an interrupt raised
  // there comes with the new terms in place.
  void TakeTerms(Poly &&other) {
    const Symbol keep = symbol;
    Poly taken(std::move(other));
    Swap(taken);
    symbol = keep;
    Store::ReleaseSeeingInterrupts(taken.ReleaseStore());
  }

  // About the memory a polynomial of up to `terms` terms whose keys have up
  // to `degree` indices takes: the value; beyond one term its store, with
  // the spare room a build may leave; keys of degree three or more, their
  // index lists.
  static std::size_t MemoryFor(std::size_t terms, std::size_t degree) {
    using utility::SaturatingAdd, utility::SaturatingMul;
    std::size_t bytes = sizeof(Poly);
    if (terms > 1)
      bytes = SaturatingAdd(bytes, SaturatingAdd(sizeof(Store) + 32,
                                                 SaturatingMul(SaturatingAdd(terms, terms / 8 + 4), sizeof(value_type))));
    return SaturatingAdd(bytes, SaturatingMul(terms, K::OwnedBytes(degree)));
  }

  // ---- reading --------------------------------------------------------------
  std::size_t size() const {
    const Store *s = store();
    return s ? s->size : inline_n_;
  }
  std::size_t count() const { return size(); }
  bool empty() const { return size() == 0; }
  const_iterator begin() const {
    const Store *s = store();
    return s ? s->data : &one_;
  }
  const_iterator end() const { return begin() + size(); }

  bool is_number() const { return empty() || (size() == 1 && begin()->first.empty()); }
  bool is_linear() const { return MaxDegreeAtMost(1); }
  bool is_quadratic() const { return MaxDegreeAtMost(2); }
  int degree() const {
    int d = -1;
    for (const auto &t : *this) d = std::max<int>(d, static_cast<int>(t.first.size()));
    return d;
  }
  C constant() const {
    const C *c = Find(K());
    return c ? *c : C(0);
  }
  Index max_index() const {
    Index m = 0;
    for (const auto &t : *this)
      if (!t.first.empty()) m = std::max(m, t.first.back());
    return m;
  }

  // ---- additive operations ------------------------------------------------
  // Inline where they are used (an array's element-wise sums), with the
  // rare sum of a polynomial and itself out of line.
  [[gnu::always_inline]] Poly &operator+=(const Poly &other) {
    if (&other == this) return AddCopyOf(other, false);
    AddFrom(other, [](C c) -> Wide { return c; });
    return *this;
  }
  [[gnu::always_inline]] Poly &operator-=(const Poly &other) {
    if (&other == this) return AddCopyOf(other, true);
    AddFrom(other, [](C c) { return Negated(c); });
    return *this;
  }
  // Adds the terms of a polynomial of another coefficient type, each
  // converted to C exactly (32-bit integers into a 64-bit sum, say): a wide
  // polynomial sums many narrow ones without refusing a partial sum.
  template <class C2, std::enable_if_t<!std::is_same_v<C, C2>, int> = 0>
  Poly &AddConverted(const Poly<K, C2> &other) {
    static_assert(CoefTraits<C2>::kIsInteger == kExact && sizeof(C2) <= sizeof(C), "an exact conversion");
    AddFrom(other, [](C2 c) -> Wide { return static_cast<C>(c); });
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
    AddTerm(K(), Negated(v));
    return *this;
  }
  // Adds the monomial with coefficient 1.
  Poly &operator+=(const K &m) {
    AddTerm(m, C(1));
    return *this;
  }

  // Negates every stored coefficient in place (nothing inserted or erased).
  // An integer coefficient whose negation does not fit raises
  // IntegerOverflow before anything changes.
  void NegateInPlace() {
    UpdateCoefs([](C c) { return Negated(c); });
  }
  // v - this polynomial, in place: the terms negated and v added to the
  // constant, exactly (an integer constant of -2^31 leaves v + 2^31).
  void SubtractFrom(C v) {
    if constexpr (kExact) {
      const C c0 = constant();
      const C fresh = Sum(v, Negated(c0), K());
      UpdateCoefs([](const K &m, C c) -> Wide { return m.empty() ? Wide(0) : Negated(c); });
      SetCoef(K(), fresh);
    } else {
      NegateInPlace();
      AddTerm(K(), v);
    }
  }

  // ---- multiplicative operations ------------------------------------------
  // this = this * other, built beside this polynomial, so a *= a squares a.
  Poly &operator*=(const Poly &other) {
    TakeTerms(Multiply(*this, other));
    return *this;
  }
  // In-place scalar product: a zero scalar empties the polynomial; otherwise
  // every coefficient is scaled and none is removed.
  Poly &operator*=(C s) {
    if (Traits::IsZero(s)) {
      Clear();
      return *this;
    }
    if constexpr (kCarries) {
      double own = 0;
      const int s_bits = CarriedRounding::SignificandBits(s);
      UpdateCoefs([s, s_bits, &own](C c) { return CarriedRounding::ProductRounding(c, s_bits, c * s, own); });
      SetCarried(carried().Scaled(s, TypedRounding(s), own));
    } else {
      UpdateCoefs([s](C c) { return Product(c, s); });
    }
    return *this;
  }

  // Every coefficient divided by d (truncating for integer coefficients),
  // quotients that pass the zero test dropped; the symbol stays. The quotients
  // are built beside the old terms, so a refused division (an integer divisor
  // of 0, or INT_MIN / -1, whose quotient does not fit) leaves the polynomial
  // unchanged; a polynomial without terms divides nothing.
  Poly &operator/=(C d) {
    Poly fresh;
    fresh.TransformFrom(*this, [d](C c) { return Traits::Div(c, d); });
    if constexpr (kCarries) fresh.SetCarried(QuotientRounding(carried(), d));
    TakeTerms(std::move(fresh));
    return *this;
  }

  // At most how many terms a * b has, of `pairs` products of terms: no more
  // than the pairs, nor than the keys the products can have (see
  // ProductKeyBound).
  static std::size_t ProductTermBound(const Poly &a, const Poly &b, std::size_t pairs) {
    ProductKeyBound<K> keys;
    for (const Poly *p : {&a, &b}) {
      keys.NextGroup();
      keys.Add(*p);
    }
    return std::min(pairs, keys.Count());
  }

  // Refuses a product whose result and the records it is built from would
  // not fit in the memory the system has. The bound of its terms is worked
  // out (a walk over both operands' terms) only when the pairs alone would
  // not fit.
  static void RequireMemoryForProduct(const Poly &a, const Poly &b, std::size_t pairs) {
    constexpr std::size_t kPerTerm = 2 * sizeof(value_type);  // a term, and a record to build it from
    const std::size_t most = utility::SaturatingMul(pairs, kPerTerm);
    if (most < utility::kMemoryCheckThreshold || most <= utility::AvailableMemory()) return;
    const std::size_t bound = ProductTermBound(a, b, pairs);
    utility::RequireMemoryFor(utility::SaturatingMul(bound, kPerTerm),
                              [bound] { return "a product of up to " + std::to_string(bound) + " terms"; });
  }

  // a * b; p * p of 16 terms or more forms each pair of terms once. A real
  // product carries its operands' rounding times the other's coefficients'
  // magnitude, the product of the two roundings, and the rounding of its
  // products and of their sums (see FactorRounding). Each key's products
  // are summed before the sum is zero-tested, once. Under
  // ZeroTest::kPartial the product is a partial one of a product of more
  // factors (a power, a fold, an Einstein sum of three operands): it keeps
  // every sum but those of exactly zero, and its terms are zero-tested once
  // the whole product is formed (DropNegligible), so that no partial
  // product of a key falls to the test before the rest are summed with it.
  //
  // Inline, with one named result on every path, so that the result is
  // built in the caller's place (an array's element) rather than moved
  // there, and a term times a term sets its rounding in a few operations.
  template <ZeroTest Z = ZeroTest::kTotal>
  [[gnu::always_inline]] static Poly Multiply(const Poly &a, const Poly &b) {
    static_assert(Z != ZeroTest::kEachSum, "a product zero-tests the totals of its keys");
    const bool square = &a == &b && a.size() >= 16;
    Poly r = square ? SquareTerms<Z>(a) : MultiplyTerms<Z>(a, b);
    if constexpr (kCarries) {
      if (a.inline_n_ == 1 && b.inline_n_ == 1) {
        // A term times a term (most elements of arrays): one product,
        // nothing summed, and none rounded where the two significands'
        // product fits in one (whole numbers below 2^53: 1e9 q0 times q1).
        double own = 0;
        const C ca = a.one_.second, cb = b.one_.second;
        CarriedRounding::ProductRounding(ca, CarriedRounding::SignificandBits(cb), ca * cb, own);
        CarriedRounding t = a.FactorRounding().Times(b.FactorRounding(), 0.0);
        t.error += own;
        r.SetCarried(t);
      } else {
        const double na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
        r.SetCarried(ProductRounding(a, b, r, square ? na * (na + 1) / 2 : na * nb));
      }
    }
    return r;
  }
  // The one term c m of a partial product (see Multiply), kept whatever the
  // zero test says (only a c of exactly zero leaves no term), carrying r.
  static Poly PartialTerm(K m, C c, const CarriedRounding &r) {
    Poly t;
    if (c == C(0)) return t;
    utility::ThrowIfMemoryExhausted();
    t.SetInline(1, [&] {
      t.one_.first = std::move(m);
      t.one_.second = c;
    });
    t.SetCarried(r);
    return t;
  }
  // The rounding a product r of a and b carries, built from `records`
  // products of terms (see CarriedRounding::Times). The products summed into
  // one coefficient are at most the records, and at most min(|a|, |b|) for
  // spins (a term of a and a key of the result leave one term of b); for
  // 0/1 variables a term of degree d meets at most 2^d terms of the other
  // operand in one key.
  template <class A, class B>
  static CarriedRounding ProductRounding(const Poly<K, A> &a, const Poly<K, B> &b, const Poly &r, double records) {
    if constexpr (!kCarries) {
      return {};
    } else {
      // Sums of no more terms than the records leave at least size() keys
      // (no sum at all when every record kept a key of its own).
      double per_key = records - static_cast<double>(r.size()) + 1;
      if (per_key > 1) {
        const double na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
        per_key = std::min(per_key, records);
        if constexpr (K::kKeepEqualInProduct) {
          auto times_two_to_degree = [](double n, int d) {
            return n * static_cast<double>(uint64_t(1) << std::clamp(d, 0, 60));
          };
          per_key = std::min({per_key, times_two_to_degree(na, a.degree()), times_two_to_degree(nb, b.degree())});
        } else {
          per_key = std::min({per_key, na, nb});
        }
      }
      return a.FactorRounding().Times(b.FactorRounding(), std::max(per_key, 1.0));
    }
  }
  template <ZeroTest Z>
  static Poly MultiplyTerms(const Poly &a, const Poly &b) {
    Poly r;
    if (a.empty() || b.empty()) return r;
    const std::size_t na = a.size(), nb = b.size();
    const const_iterator pa = a.begin(), pb = b.begin();
    if (na * nb <= kFewTerms && a.degree() + b.degree() <= 2) {
      // Every product has a key of degree two or less: collected on this
      // thread's stack, then built at once.
      utility::ThrowIfMemoryExhausted();
      Rec recs[kFewTerms];
      std::size_t n = 0;
      for (std::size_t i = 0; i < na; ++i)
        for (std::size_t j = 0; j < nb; ++j) {
          const Wide c = Product(pa[i].second, pb[j].second);
          if (c != 0) recs[n++] = Rec{poly_detail::ProductWord(pa[i].first, pb[j].first), c};
        }
      r.template BuildFromShortRecs<Z>(recs, n);
      return r;
    }
    if (na * nb <= 64) {
      // Collected and summed per key (exactly, for integers: a partial sum
      // may leave the range).
      BatchAdder add(r, Z);
      for (std::size_t i = 0; i < na; ++i)
        for (std::size_t j = 0; j < nb; ++j)
          add(MonomialProduct(pa[i].first, pb[j].first), Product(pa[i].second, pb[j].second));
      add.Flush();
      return r;
    }
    RequireMemoryForProduct(a, b, utility::SaturatingMul(na, nb));
    const std::size_t chunks = std::min(na, std::max<std::size_t>(1, na * nb / kChunkWork));
    auto rows = [na, chunks](std::size_t k) { return PartRange(na, chunks, k); };
    auto bound = [&](std::size_t k) { return (rows(k).second - rows(k).first) * nb; };
    r.AddInParallel(chunks, bound, [&](std::size_t k, Sink &add) {
      const auto [lo, hi] = rows(k);
      utility::InterruptPoll poll;
      for (std::size_t i = lo; i < hi; ++i) {
        poll.Step(nb);
        const auto &[ma, ca] = pa[i];
        for (std::size_t j = 0; j < nb; ++j)
          add.AddWord(poly_detail::ProductWord(ma, pb[j].first), Product(ca, pb[j].second));
      }
    }, a.degree() + b.degree() > 2, Z);
    return r;
  }

  // The terms of p * p with each unordered pair of terms formed once: the
  // pair's product counted twice, as the two ordered products it stands for;
  // n (n + 1) / 2 records for n terms.
  template <ZeroTest Z>
  static Poly SquareTerms(const Poly &p) {
    Poly r;
    const std::size_t n = p.size();
    const const_iterator t = p.begin();
    // Rows i (pairs i <= j) cut into chunks of about equal work.
    const std::size_t pairs = n * (n + 1) / 2;
    RequireMemoryForProduct(p, p, pairs);
    const std::size_t chunks = std::max<std::size_t>(1, std::min(n, pairs / kChunkWork));
    std::vector<std::size_t> first_row(chunks + 1, n);
    {
      std::size_t row = 0, done = 0;
      for (std::size_t k = 0; k < chunks; ++k) {
        first_row[k] = row;
        const std::size_t goal = pairs * (k + 1) / chunks;
        while (row < n && done < goal) done += n - row++;
      }
    }
    auto bound = [&](std::size_t k) {
      const std::size_t a = first_row[k], b = first_row[k + 1];  // rows a .. b - 1: n - i terms each
      return b > a ? (b - a) * n - (a + b - 1) * (b - a) / 2 : 0;
    };
    r.AddInParallel(chunks, bound, [&](std::size_t k, Sink &add) {
      utility::InterruptPoll poll;
      for (std::size_t i = first_row[k]; i < first_row[k + 1]; ++i) {
        poll.Step(n - i);
        const auto &[mi, ci] = t[i];
        add.AddWord(poly_detail::ProductWord(mi, mi), Product(ci, ci));
        for (std::size_t j = i + 1; j < n; ++j) {
          const Wide c = Product(ci, t[j].second);
          if (c == 0) continue;
          Wide twice;
          if constexpr (kExact) {
            // Only (-2^31)^2 doubled leaves 64 bits: then both products go in.
            if (__builtin_add_overflow(c, c, &twice)) [[unlikely]] {
              add.AddWord(poly_detail::ProductWord(mi, t[j].first), c);
              add.AddWord(poly_detail::ProductWord(mi, t[j].first), c);
              continue;
            }
          } else {
            twice = c + c;
          }
          add.AddWord(poly_detail::ProductWord(mi, t[j].first), twice);
        }
      }
    }, p.degree() > 1, Z);
    return r;
  }

  // p ** n by repeated squaring, keeping p's symbol: the product of the
  // squares p ** (2 ** k) over the set bits k of n, so a huge exponent takes
  // about log2(n) products (each square forms every pair of terms once).
  // The squares and products on the way are partial ones (kPartial): each
  // key of the power is zero-tested once, when the power is complete.
  static Poly Pow(const Poly &p, uint64_t n) {
    if (n == 0) return One;
    if (n == 1) return p;
    if (n == 2) {
      Poly square = Multiply(p, p);
      square.symbol = p.symbol;
      return square;
    }
    std::optional<Poly> r;
    if (n & 1) r.emplace(p);
    Poly square = Multiply<ZeroTest::kPartial>(p, p);
    for (n >>= 1;; n >>= 1) {
      if (n & 1) {
        if (!r) {
          r.emplace(n == 1 ? std::move(square) : square);
        } else {
          *r = Multiply<ZeroTest::kPartial>(*r, square);
        }
      }
      if (n == 1) break;
      square = Multiply<ZeroTest::kPartial>(square, square);
    }
    r->DropNegligible();
    r->symbol = p.symbol;
    return std::move(*r);
  }

  // Removes the terms whose coefficients pass the zero test (the totals of
  // a real product merged early, the terms of a partial product once the
  // product is complete); what it carries stays.
  void DropNegligible() {
    if constexpr (!kExact) {
      const_iterator t = begin(), e = end();
      while (t != e && !Traits::IsZero(t->second)) ++t;
      if (t == e) return;
      Poly kept;
      kept.TransformFrom(*this, [](C c) { return c; });
      kept.symbol = symbol;
      kept.SetCarried(carried());
      Swap(kept);
    }
  }

  // ---- scalar products into new polynomials --------------------------------
  // p * s with the result coefficient type CommonCoef<C, S>.
  template <class S>
  static Poly<K, CommonCoef<C, S>> Scale(const Poly &p, S s) {
    using R = CommonCoef<C, S>;
    Poly<K, R> r;
    // A scalar that passes the zero test gives no terms; a NaN never passes
    // it, so a NaN product keeps every term.
    if constexpr (std::is_floating_point_v<S>) {
      if (CoefTraits<double>::IsZero(static_cast<double>(s))) return r;
    } else {
      if (s == 0) return r;
    }
    const R rs = static_cast<R>(s);
    if constexpr (!CoefTraits<R>::kIsInteger) {
      // Each product's rounding found as it is formed: whole numbers times
      // whole numbers (1e10 q0) carry none.
      double own = 0;
      const int s_bits = CarriedRounding::SignificandBits(rs);
      r.TransformFrom(p, [rs, s_bits, &own](C c) {
        const R x = static_cast<R>(c);
        return CarriedRounding::ProductRounding(x, s_bits, x * rs, own);
      });
      const double ds = static_cast<double>(s);
      r.SetCarried(p.carried().Scaled(ds, std::is_floating_point_v<S> ? TypedRounding(ds) : 0.0, own));
    } else {
      r.TransformFrom(p, [rs](C c) { return CoefTraits<R>::Mul(static_cast<R>(c), rs); });
    }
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
    const R rd = static_cast<R>(d);
    r.TransformFrom(p, [rd](C c) { return CoefTraits<R>::Div(static_cast<R>(c), rd); });
    if constexpr (!CoefTraits<R>::kIsInteger) r.SetCarried(QuotientRounding(p.carried(), static_cast<double>(d)));
    return r;
  }

  // ---- evaluation ------------------------------------------------------------
  // The value in type R: C, or for integer coefficients WideCoef<int>, which
  // holds values beyond 32 bits (the sum is exact and checked against R).
  // The value at an assignment held in a list indexed by variable index.
  // (The reads are inlined into the passes' loops, which read several
  // values a term, the refusal kept out of them.)
  template <class R = C>
  R Decode(const std::vector<int> &values) const {
    return Evaluate<R, ValueReads::kAgain>([&](Index i) __attribute__((always_inline)) -> int {
      if (i >= values.size()) [[unlikely]]
        ThrowValueOutOfRange("list size is too small");
      return values[i];
    });
  }
  // The value at an assignment held in a map; a missing variable is an error.
  template <class R = C>
  R Decode(const std::unordered_map<Index, int> &values) const {
    return Evaluate<R, ValueReads::kAgain>([&](Index i) __attribute__((always_inline)) -> int {
      auto it = values.find(i);
      if (it == values.end()) [[unlikely]]
        ThrowValueOutOfRange("unordered_map::at");
      return it->second;
    });
  }
  // Sum over the terms of coefficient times the product of the values that
  // `value_of(index)` gives: asked once for every variable of every term, in
  // the terms' order (and, with ValueReads::kAgain, once more in the same
  // order for each pass a real sum needs beyond the first; otherwise those
  // passes read the values the first one asked for).
  // With integer coefficients the sum is exact: term values and their sum in
  // 128 bits, and from the first that leaves them in integers of any size
  // (BigInteger), so only the value itself is checked; a term with a value of
  // 0 among its variables is 0. R may be an integer type, checked
  // (IntegerOverflow "the value ... is outside ..."), or real. A real value
  // is the exact sum of its terms rounded once (core/exact_sum.hpp), whatever
  // their order and cancellation and whatever the values (their products
  // are exact at any size): a value that is a double is that double
  // (1 + 1e300 - 1e300 is 1), no partial sum or product overflows on the
  // way, and only a value beyond the range of doubles is an infinity.
  template <class R = C, ValueReads kReads = ValueReads::kOnce, class F>
  R Evaluate(F &&value_of) const {
    if constexpr (kExact) {
      __int128 sum = 0;
      std::optional<BigInteger> big;
      boost::container::small_vector<int64_t, 4> values;
      for (const auto &[m, c] : *this) {
        values.clear();
        bool zero = false;
        for (Index i : m) {
          const int64_t v = value_of(i);
          zero = zero || v == 0;
          values.push_back(v);
        }
        if (zero) continue;
        if (!big) {
          __int128 term = c, next;
          bool over = false;
          for (int64_t v : values) over = over || __builtin_mul_overflow(term, v, &term);
          if (!over && !__builtin_add_overflow(sum, term, &next)) {
            sum = next;
            continue;
          }
          big.emplace(sum);
        }
        big->AddProduct(c, values.data(), values.size());
      }
      if (big) return NarrowBig<R>(*big, "the value");
      if constexpr (CoefTraits<R>::kIsInteger)
        return CoefTraits<R>::Narrow(sum, "the value");
      else
        return static_cast<R>(sum);
    } else {
      static_assert(std::is_floating_point_v<R>, "a real polynomial's value is real");
      return static_cast<R>(RealValue<kReads>(value_of));
    }
  }
  // ---- equality ----------------------------------------------------------------
  // Same monomials, coefficients within the tolerance; symbols take no part.
  bool Equals(const Poly &o) const { return SameTerms(*this, o, [](C x, C y) { return Traits::Equal(x, y); }); }
  // Equal to a number: empty and the number is within tolerance of 0, or
  // only the constant term, within tolerance of the number.
  bool EqualsNumber(double v) const {
    if (empty()) return std::abs(v) <= CoefTraits<double>::kTolerance;
    if (size() != 1 || !begin()->first.empty()) return false;
    return std::abs(static_cast<double>(begin()->second) - v) <= CoefTraits<double>::kTolerance;
  }
  // Whether a and b have the same monomials with coefficients that `same`
  // accepts.
  template <class C2, class Same>
  static bool SameTerms(const Poly &a, const Poly<K, C2> &b, Same &&same) {
    if (a.size() != b.size()) return false;
    if (a.IsSorted() && b.IsSorted()) {
      const auto *pb = b.begin();
      for (const auto &[m, c] : a) {
        if (!(m == pb->first) || !same(c, pb->second)) return false;
        ++pb;
      }
      return true;
    }
    for (const auto &[m, c] : a) {
      const C2 *other = b.Find(m);
      if (!other || !same(c, *other)) return false;
    }
    return true;
  }

  // This polynomial's terms with every coefficient converted by f to C2, in
  // the same order; this polynomial is left without terms. f may throw (then
  // nothing has changed; an IntegerOverflow is raised again naming the term). When this polynomial holds its term array alone and
  // the entries of both types share one layout, the array is converted where
  // it lies and taken over: a large polynomial (a penalty) converts without a
  // copy and without the page faults of fresh memory. Otherwise, or when f
  // turns a coefficient into zero (which leaves the term out), the terms are
  // copied.
  template <class C2, class F>
  Poly<K, C2> TakeConverted(F &&f) {
    using E2 = typename Poly<K, C2>::value_type;
    Poly<K, C2> r;
    r.symbol = symbol;
    // Conversions into doubles keep the rounding (from integers: none).
    if constexpr (!CoefTraits<C2>::kIsInteger) r.SetCarried(carried());
    if constexpr (sizeof(E2) == sizeof(value_type) && alignof(E2) <= alignof(value_type) &&
                  offsetof(E2, second) == offsetof(value_type, second)) {
      if (Store *s = store(); s && s->Unique()) {
        bool zero = false;
        for (std::size_t i = 0; i < s->size; ++i)
          zero = zero || CoefTraits<C2>::IsZero(ConvertNamed(f, s->data[i], symbol));
        if (!zero) {
          r.stored_ = poly_detail::Store<K, C2>::Retype(s, f);
          stored_ = nullptr;
          return r;
        }
      }
    }
    r.TransformFrom(*this, std::forward<F>(f));
    Clear();
    return r;
  }

  // f(c) of the term t of a polynomial of the given symbol; an IntegerOverflow
  // of f is raised again naming the term.
  template <class F, class T>
  static auto ConvertNamed(F &f, const T &t, Symbol of) {
    try {
      return f(t.second);
    } catch (const IntegerOverflow &e) {
      ThrowTermOverflow(e.value(), t.first, e.bits(), of);
    }
  }

  // Fills this polynomial (which has no terms) with the terms (m, f(c)) of
  // `src`, in src's order, leaving out those whose new coefficient passes
  // the zero test. src's monomials are unique, so nothing merges. An
  // IntegerOverflow of f is raised again naming the term (with src's
  // symbol); then nothing has changed. Copying millions of terms takes a
  // good part of a second: the copy looks for interrupts, and one stopped
  // half-way is dropped as a stopped computation's terms are (see
  // Store::Release).
  template <class C2, class F>
  void TransformFrom(const Poly<K, C2> &src, F &&f) {
    const std::size_t n = src.size();
    const auto *in = src.begin();
    auto convert = [&](std::size_t i) -> C { return ConvertNamed(f, in[i], src.symbol); };
    if (n <= 1) {
      if (n == 1) AddTerm(in->first, convert(0));
      return;
    }
    Store *s = Store::Make(n);
    s->has_long = src.store()->has_long;
    try {
      utility::SizedPoll poll(n);
      for (std::size_t i = 0; i < n; ++i) {
        poll.Step();
        const C c = convert(i);
        if (Traits::IsZero(c)) continue;
        new (&s->data[s->size]) value_type(in[i].first, c);
        ++s->size;
      }
      s->sorted = src.store()->sorted;
      if (!s->sorted && s->size > Store::kSmall) s->BuildIndex(s->size);
      s->Shrink();
      poll.Done();
    } catch (...) {
      Store::Release(s);
      throw;
    }
    Install(s);
  }

 private:
  // this += p or this -= p where p is this polynomial: doubling can in
  // principle erase terms (a coefficient left tiny by the in-place scalar
  // product), so the terms are read from a copy and iteration stays valid.
  [[gnu::noinline]] Poly &AddCopyOf(const Poly &p, bool negated) {
    const Poly copy(p);
    return negated ? (*this -= copy) : (*this += copy);
  }

  // The real value of Evaluate: a quick pass (QuickSum) decides nearly every
  // sum at values of bits and spins; a sum it cannot decide, or one with a
  // value of a variable other than 0, 1 and -1, is summed again exactly
  // (ExactValue). Where value_of is asked once per occurrence, the values
  // the quick pass asked for are kept, and the exact passes read them in
  // the same order (in place for the few values of a constraint's row).
  template <ValueReads kReads, class F>
  double RealValue(F &value_of) const {
    if constexpr (kReads == ValueReads::kAgain) {
      if (const auto decided = QuickValue(value_of)) return *decided;
      return ExactValue(value_of, [] {});
    } else {
      boost::container::small_vector<int, 32> kept;
      const auto ask = [&](Index i) {
        const int v = value_of(i);
        kept.push_back(v);
        return v;
      };
      if (const auto decided = QuickValue(ask)) return *decided;
      std::size_t next = 0;
      return ExactValue([&](Index) { return kept[next++]; }, [&] { next = 0; });
    }
  }
  // The quick pass: four terms at a time, their products of values formed
  // in integers and the coefficients times them summed in the four lanes of
  // QuickSum::Lanes. A product of values other than 0, 1 and -1 leaves the
  // sum to the exact pass, and so does one beyond 32 bits, whose product
  // here is not used.
  template <class F>
  [[gnu::always_inline]] std::optional<double> QuickValue(F &value) const {
    bool wide = false;
    // A key of one or two indices lists them in its word (a <= b), read
    // without the key's general walk; others (the constant, three or more
    // indices) go by the walk.
    const auto product = [&](const K &m) __attribute__((always_inline)) -> int64_t {
      const uint64_t w = m.Word();
      const auto a = static_cast<Index>(w), b = static_cast<Index>(w >> 32);
      int64_t k;
      if (a <= b) [[likely]] {
        k = value(a);
        if (a != b) k *= value(b);  // 32 bits times 32 bits: no overflow
      } else {
        int prod = 1;
        for (Index i : m) wide |= __builtin_mul_overflow(prod, value(i), &prod);
        k = prod;
      }
      if (static_cast<uint64_t>(k) + 1 > 2) [[unlikely]]
        wide = true;  // unsigned: k + 1 is 0, 1 or 2 for 0, 1 and -1
      return k;
    };
    using V = QuickSum::Lanes::V;
    QuickSum::Lanes lanes;
    const value_type *t = begin();
    const value_type *const last = end();
    for (; last - t >= 4; t += 4) {
      const int64_t k0 = product(t[0].first), k1 = product(t[1].first), k2 = product(t[2].first),
                    k3 = product(t[3].first);
      const V c = {t[0].second, t[1].second, t[2].second, t[3].second};
      const V k = {static_cast<double>(k0), static_cast<double>(k1), static_cast<double>(k2), static_cast<double>(k3)};
      lanes.Add(c * k);
    }
    QuickSum sum;
    sum.Merge(lanes, static_cast<uint64_t>(t - begin()));
    for (; t != last; ++t) sum.Add(t->second * static_cast<double>(product(t->first)));
    if (wide) return std::nullopt;
    return sum.Decided();
  }
  // The exact passes: ExactSum takes each coefficient times its product of
  // values while that fits 64 bits; a sum with a product beyond 64 bits is
  // summed once more in integers of any size (BigRealSum), `again()` first
  // making `value` give the values from the first again.
  template <class F, class Again>
  [[gnu::noinline]] double ExactValue(F &&value, Again &&again) const {
    ExactSum exact;
    bool beyond = false;
    for (const auto &[m, c] : *this) {
      int64_t prod = 1;
      bool over = false;
      for (Index i : m) over |= __builtin_mul_overflow(prod, static_cast<int64_t>(value(i)), &prod);
      if (over) {
        beyond = true;
        break;
      }
      exact.AddProduct(c, prod);
    }
    if (!beyond) return exact.Value();
    again();
    BigRealSum big;
    boost::container::small_vector<int64_t, 4> values;
    for (const auto &[m, c] : *this) {
      values.clear();
      for (Index i : m) values.push_back(value(i));
      big.AddProduct(c, values.data(), values.size());
    }
    return big.Value();
  }

  // A coefficient c taken in as a number as written (of the constant term
  // or not).
  void NoteTerm(Wide c, bool at_constant) {
    if constexpr (kCarries) {
      CarriedRounding r = carried();
      NoteTerm(r, c, at_constant);
      SetCarried(r);
    }
  }
  static void NoteTerm(CarriedRounding &r, Wide c, bool at_constant) {
    if constexpr (kCarries) {
      const double t = TypedRounding(c);
      r.error += t;
      r.magnitude += std::abs(c);
      if (at_constant) r.constant += t;
    }
  }
  // The exact rounding of the sum s of a coefficient present and c (two
  // doubles' sum and its error term); none for a sum the zero test removes,
  // which leaves no coefficient, nor for integers.
  static double SumRounding(C old, Wide c, C s) {
    if constexpr (kCarries) {
      if (Traits::IsZero(s)) return 0;
      const double back = s - old;
      return std::abs((old - (s - back)) + (c - back));
    }
    return 0;
  }
  // c summed into a coefficient present, the sum rounding by `error`.
  void NoteSum(Wide c, double error, bool at_constant) {
    if constexpr (kCarries) {
      CarriedRounding r = carried();
      NoteTerm(r, c, at_constant);
      r.error += error;
      if (at_constant) r.constant += error;
      SetCarried(r);
    }
  }
  // AddTerm of a coefficient already noted.
  template <class Key>
  void AddTermUnnoted(Key &&m, C v) {
    AddTerm<false>(std::forward<Key>(m), v);
  }

  // Up to this many terms are collected on the stack (products, renamings)
  // and built at once.
  static constexpr std::size_t kFewTerms = 256;

  // Makes this polynomial (a new one: no terms, no rounding carried) the
  // terms of n records with short keys, in the given order, by AddTerm's
  // rule (or Z's): sorted stably by key and merged, into a store of
  // their number. The caller sets what the result carries.
  template <ZeroTest Z = ZeroTest::kEachSum>
  void BuildFromShortRecs(Rec *recs, std::size_t n) {
    Rec scratch[kFewTerms];
    const Rec *sorted =
        poly_detail::SortShortRecs(recs, scratch, n, poly_detail::LocalPartSpace<Rec>().count.get());
    bool any_long = false;
    poly_detail::OverflowReport report;
    const std::size_t terms = poly_detail::ReduceRecsBy<K, C, Z>(sorted, n, scratch, any_long, &report);
    if (report.hit()) report.Raise();  // the keys are short: nothing to free
    if (terms == 0) return;
    if (terms == 1) {
      // The bound a new polynomial carries, 0, reads the same inline.
      one_ = value_type(K::AdoptWord(scratch[0].word), static_cast<C>(scratch[0].coef));
      inline_n_ = 1;
      return;
    }
    Store *s = Store::Make(terms);
    std::memcpy(static_cast<void *>(s->data), scratch, terms * sizeof(Rec));
    s->size = terms;
    s->sorted = true;
    stored_ = s;
  }

  void Swap(Poly &o) noexcept {
    const Symbol mine = symbol;
    symbol = o.symbol;
    o.symbol = mine;
    std::swap(inline_n_, o.inline_n_);
    std::swap(packed_, o.packed_);
    std::swap(stored_, o.stored_);
    std::swap(one_, o.one_);
  }

  // Whether the terms are in the storage order.
  bool IsSorted() const {
    const Store *s = store();
    return s ? s->sorted : true;
  }

  // The store of this polynomial, made its own (copied when shared, created
  // from the inline term when there is none) with room for `extra` more
  // terms.
  Store &Own(std::size_t extra = 0) {
    if (!store()) {
      Store *s = Store::Make(std::max<std::size_t>(4, inline_n_ + extra));
      if (inline_n_) SetInline(0, [&] { s->Append(std::move(one_.first), one_.second); });
      stored_ = s;
    } else if (!stored_->Unique()) {
      Store *copy = stored_->Clone();
      Store::Release(stored_);
      stored_ = copy;
    }
    return *stored_;
  }

  // Makes `s` (a store of no other polynomial, or null) the terms of this
  // polynomial; no term or one term moves inline.
  void Install(Store *s) {
    Clear();
    if (!s) return;
    if (s->size > 1) {
      stored_ = s;
      return;
    }
    if (s->size == 1) SetInline(1, [&] { one_ = std::move(s->data[0]); });
    Store::Release(s);
  }

  // Every stored coefficient c replaced by f(c) (or f(monomial, c)), a wide
  // value, in place; nothing is inserted or erased. An integer value that
  // does not fit raises IntegerOverflow naming its term before anything
  // changes.
  template <class F>
  void UpdateCoefs(F &&f) {
    auto apply = [&f](const value_type &t) -> Wide {
      if constexpr (std::is_invocable_v<F &, const K &, C>)
        return f(t.first, t.second);
      else
        return f(t.second);
    };
    if constexpr (kExact)
      for (const value_type &t : *this) (void)Fit(apply(t), t.first);
    if (!store()) {
      if (inline_n_) one_.second = static_cast<C>(apply(one_));
      return;
    }
    Store &s = Own();
    for (std::size_t i = 0; i < s.size; ++i) s.data[i].second = static_cast<C>(apply(s.data[i]));
  }

  // Adds n terms (key_of(i), add_of(i)) whose keys are unique among them,
  // exactly: every new coefficient is worked out and checked first, so an
  // overflow (IntegerOverflow naming the term) leaves the polynomial as it
  // was. key_of(i) may be moved from once the sums fit.
  template <class KeyOf, class AddOf>
  void AddUniqueExactly(std::size_t n, KeyOf &&key_of, AddOf &&add_of) {
    static_assert(kExact);
    if (n == 1) {
      // One term: AddTerm checks its sum before it changes anything.
      const __int128 v = add_of(0);
      if (v >= std::numeric_limits<Wide>::min() && v <= std::numeric_limits<Wide>::max()) {
        AddTerm(std::move(key_of(0)), static_cast<Wide>(v));
        return;
      }
    }
    boost::container::small_vector<C, 8> next(n);
    for (std::size_t i = 0; i < n; ++i) {
      const C *old = Find(key_of(i));
      const __int128 v = static_cast<__int128>(old ? *old : C(0)) + add_of(i);
      if (!Traits::Fits(v)) [[unlikely]]
        ThrowTermOverflow(v, key_of(i), Traits::kBits, symbol);
      next[i] = static_cast<C>(v);
    }
    ReadyForTerms(n, [&](auto &&visit) {
      for (std::size_t i = 0; i < n; ++i) visit(key_of(i), [&](const C *) { return Traits::IsZero(next[i]); });
    });
    for (std::size_t i = 0; i < n; ++i) SetCoef(std::move(key_of(i)), next[i]);
  }

  // Before n terms go in one at a time, on a polynomial of many terms: its
  // own store and the index that one of them would make (for a key that
  // goes in out of order, a term taken out before the last, or room in the
  // index), made at once. Each may stop for an interrupt (a copy of shared
  // terms, an index of millions of keys), and then none of the terms has
  // gone in. each(visit) calls visit(key, leaves) for the terms in the order
  // they go in, leaves(coefficient met, or null) telling whether the term
  // leaves its key without a term.
  template <class Each>
  void ReadyForTerms(std::size_t n, Each &&each) {
    if (n < 2 || size() + n <= Store::kSmall) return;
    Store &s = Own(n);
    const std::size_t after = s.size + n;
    bool index;
    if (s.slots) {
      index = s.IndexCrowded(after);
    } else {
      index = !s.sorted;
      bool any = s.size > 0;
      uint64_t last = any ? s.data[s.size - 1].first.Word() : 0;
      each([&](const K &m, auto &&leaves) {
        if (index) return;
        const std::size_t pos = s.Find(m);
        if (pos != Store::npos) {
          index = leaves(&s.data[pos].second);
        } else if (!leaves(nullptr)) {
          index = any && !K::WordLess(last, m.Word());
          last = m.Word();
          any = true;
        }
      });
    }
    if (index) s.BuildIndex(after * 2);
  }

  // Adds the terms (m, f(c)) of `src` by AddTerm's rule; f gives a wide
  // value.
  //
  // A real result carries both operands' rounding and, when some terms met,
  // the rounding of their sums: each sum's exact rounding where the terms
  // are added one by one (FewAdded), else kUnitRoundoff of the magnitudes
  // met at most.
  template <class C2, class F>
  [[gnu::always_inline]] void AddFrom(const Poly<K, C2> &src, F &&f) {
    if constexpr (std::is_same_v<C, C2>) {
      // One word (a short key, or a long key's list) is one key; a long key
      // equal to another of its own list takes the general path.
      if (inline_n_ == 1 && src.inline_n_ == 1 && one_.first.Word() == src.one_.first.Word()) {
        AddToInlineTerm(src, std::forward<F>(f));
        return;
      }
    }
    if constexpr (kCarries) {
      // Both operands' rounding summed before the terms are added, so that
      // only the sum is kept across the call.
      CarriedRounding r = carried() + src.carried();
      const std::size_t records = size() + src.size();
      if (FewAdded(src.size())) {
        AddFromTerms(src, std::forward<F>(f), &r);
      } else if (size() <= kFewAdded && std::is_same_v<C, C2> && !src.FewAdded(size())) {
        // A few terms and many (a - b of a small a, or the few terms first):
        // the many copied and the few added into them one by one, so that
        // each sum's rounding is counted exactly.
        Poly sum;
        sum.symbol = symbol;
        sum.TransformFrom(src, f);
        for (const auto &[k, c] : *this) {
          const double e = sum.template AddTerm<false>(k, Wide(c));
          r.error += e;
          if (k.empty()) r.constant += e;
        }
        Swap(sum);
      } else {
        AddFromTerms(src, std::forward<F>(f));
        r.error += MergeRounding(records, size(), 2, r.magnitude);
      }
      SetCarried(r);
    } else {
      AddFromTerms(src, std::forward<F>(f));
    }
  }
  // Up to how many terms added to a polynomial go in one by one (AddTerm),
  // each sum's rounding found exactly.
  static constexpr std::size_t kFewAdded = 8;
  // Whether m terms added to this polynomial go in one by one.
  [[gnu::always_inline]] bool FewAdded(std::size_t m) const {
    return m <= kFewAdded || (m * 16 <= size() && (!store() || store()->slots || size() <= Store::kSmall));
  }
  // AddFrom of a term of the same key as this polynomial's one inline term
  // (most elements of arrays' sums): the sum in place, by AddTerm's rule,
  // carrying what the general path does (both operands' rounding and that
  // of one sum), without looking for a store in either.
  template <class F>
  [[gnu::always_inline]] void AddToInlineTerm(const Poly &src, F &&f) {
    const Wide c = f(src.one_.second);
    CarriedRounding r;
    if constexpr (kCarries) r = carried() + src.carried();
    if (!WideTraits::IsZero(c)) {
      utility::ThrowIfMemoryExhausted();
      const bool at_constant = one_.first.empty();
      const double e = SumIntoInlineTerm<false>(c);  // the one sum's rounding
      r.error += e;
      if (at_constant) r.constant += e;
    }
    SetCarried(r);
  }
  // Adds src's terms; where they go in one by one and `sums` is given, the
  // exact rounding of each sum is added to it (the constant's to its share).
  template <class C2, class F>
  void AddFromTerms(const Poly<K, C2> &src, F &&f, CarriedRounding *sums = nullptr) {
    const std::size_t m = src.size();
    if (m == 0) return;
    const auto *in = src.begin();
    if (FewAdded(m)) {
      // AddFrom sets what the result carries.
      const auto counted = [sums](const K &k, double e) {
        if (sums) {
          sums->error += e;
          if (k.empty()) sums->constant += e;
        }
      };
      if (m == 1) {
        counted(in->first, AddTerm<false>(in->first, f(in->second)));  // checks its sum before it changes anything
      } else if constexpr (kExact) {
        AddUniqueExactly(
            m, [in](std::size_t i) -> const K & { return in[i].first; },
            [&](std::size_t i) -> __int128 { return f(in[i].second); });
      } else {
        ReadyForTerms(m, [&](auto &&visit) {
          for (const auto &kc : src) visit(kc.first, [&](const C *old) { return Leaves(old, f(kc.second)); });
        });
        for (const auto &[k, c] : src) counted(k, AddTerm<false>(k, f(c)));
      }
      return;
    }
    if (!src.IsSorted()) {
      Pending pending;
      Block<Rec> recs(m);
      Rec *out = recs.get();
      const bool has_long = src.store() && src.store()->has_long;
      std::size_t n = 0;
      try {
        for (std::size_t i = 0; i < m; ++i) {
          const Wide c = f(in[i].second);
          if (WideTraits::IsZero(c)) continue;
          out[n] = Rec{Sink::TakeWordOf(in[i].first), c};
          ++n;
        }
        pending.Reserve(1, 1);
      } catch (...) {
        for (std::size_t i = 0; i < n; ++i) K::FreeWord(out[i].word);
        throw;
      }
      pending.Hold(std::move(recs));
      pending.Append(out, n, has_long);
      Absorb(pending, true);
      return;
    }
    // This polynomial's terms, then src's, as two sorted runs.
    if (store() && !store()->sorted) Own().Sort();
    const std::size_t have = size();
    const const_iterator mine = begin();
    std::vector<std::size_t> sizes;
    if (have) sizes.push_back(have);
    sizes.push_back(m);
    const std::size_t from_src = have ? 1 : 0;
    Pending none;
    Install(poly_detail::BuildStore<K, C>(
        sizes, [&](std::size_t r, std::size_t i) -> const K & { return r == from_src ? in[i].first : mine[i].first; },
        [&](std::size_t r, std::size_t i) -> Wide { return r == from_src ? f(in[i].second) : Wide(mine[i].second); },
        none));
  }

  // Runs a wave of chunks into `sinks` (collecting into `area`, when that
  // holds a block) and looks for an interrupt after it. When the wave is
  // stopped, what the sinks collected goes to the held records, which free
  // it after an interrupt is reported (tens of millions of long keys
  // collected on several threads would take seconds on this one).
  template <class Wave>
  static void RunWave(Pending &pending, Block<Rec> &area, std::vector<Sink> &sinks, Wave &&wave) {
    try {
      wave();
      utility::CheckInterrupt();
    } catch (...) {
      if (utility::HandlingInterrupt()) {
        try {
          HoldSinks(pending, std::move(area), sinks);
        } catch (...) {
          // No room to hold them: the sinks free their records now.
        }
      }
      throw;
    }
  }

  // Moves what the sinks collected (into `area`, or into blocks of their
  // own once full) to the held records, in sink order.
  static void HoldSinks(Pending &pending, Block<Rec> &&area, std::vector<Sink> &sinks) {
    std::size_t blocks = area.get() ? 1 : 0;
    for (const Sink &s : sinks) blocks += s.n_ && s.data_ == s.own_.get();
    pending.Reserve(sinks.size(), blocks);
    if (area.get()) pending.Hold(std::move(area));
    for (Sink &s : sinks) {
      if (s.n_ == 0) continue;
      if (s.data_ == s.own_.get()) pending.Hold(std::move(s.own_));
      pending.Append(s.data_, s.n_, s.has_long_);
      s.n_ = s.cap_ = 0;
      s.data_ = nullptr;
      s.has_long_ = false;
    }
  }

  // Adds the held records (which it consumes) to the terms by AddTerm's
  // rule, in their order: one by one when they are few beside many terms
  // that have an index, else in one build with the terms. `unique`: no two
  // records share a key. Integer records are summed exactly and checked
  // before the polynomial changes (one by one only when they are unique or
  // very few; else in the build).
  void Absorb(Pending &pending, bool unique = false) {
    const std::size_t n = pending.size(), have = size();
    if (n == 0) return;
    bool few = n <= 8 || (n * 16 <= have && (!store() || store()->slots || have <= Store::kSmall));
    if constexpr (kExact) few = few && (unique || n <= 8);
    // AddTerm zero-tests each record and sum as it comes; totals tested once
    // are the build's.
    if constexpr (!kExact) few = few && pending.zero_test() == ZeroTest::kEachSum;
    if (few) {
      if constexpr (kExact) {
        AbsorbFewExactly(pending, unique);
        return;
      }
      const auto &segs = pending.segments();
      try {
        ReadyForTerms(n, [&](auto &&visit) {
          for (const auto &seg : segs)
            for (std::size_t j = 0; j < seg.n; ++j) {
              K m = K::AdoptWord(seg.data[j].word);  // a view: the record keeps its word
              visit(m, [&](const C *old) { return Leaves(old, seg.data[j].coef); });
              (void)m.TakeWord();
            }
        });
      } catch (...) {
        pending.Clear();
        throw;
      }
      std::size_t s = 0, i = 0;
      try {
        for (; s < segs.size(); ++s, i = 0)
          for (; i < segs[s].n; ++i) AddTerm(K::AdoptWord(segs[s].data[i].word), segs[s].data[i].coef);
      } catch (...) {
        // The words of the records after the failed one are freed with
        // them (the failed one's went with its key).
        if (pending.has_long())
          for (std::size_t from = i + 1; s < segs.size(); ++s, from = 0)
            for (std::size_t j = from; j < segs[s].n; ++j) K::FreeWord(segs[s].data[j].word);
        pending.Release();
        throw;
      }
      pending.Release();
      return;
    }
    BuildWith(pending, nullptr);
  }

  // This polynomial's terms, the terms of `wide` (sorted; may be null) and
  // the held records (consumed), built into one store that replaces the
  // terms; nothing changes when the build raises.
  template <class W>
  void BuildWith(Pending &pending, const W *wide) {
    if (store() && !store()->sorted) Own().Sort();
    const std::size_t have = size();
    const const_iterator mine = begin();
    std::vector<std::size_t> sizes;
    if (have) sizes.push_back(have);
    const std::size_t from_wide = sizes.size();
    const typename W::value_type *theirs = nullptr;
    if (wide && !wide->empty()) {
      sizes.push_back(wide->size());
      theirs = wide->begin();
    }
    Install(poly_detail::BuildStore<K, C>(
        sizes,
        [&](std::size_t r, std::size_t i) -> const K & { return r == from_wide && theirs ? theirs[i].first : mine[i].first; },
        [&](std::size_t r, std::size_t i) -> Wide {
          return r == from_wide && theirs ? Wide(theirs[i].second) : Wide(mine[i].second);
        },
        pending));
  }
  void BuildWith(Pending &pending, std::nullptr_t) { BuildWith(pending, static_cast<const Poly *>(nullptr)); }

  // The held records, at most eight or with unique keys, added exactly: the
  // records' keys are taken over, those of one key summed (in 128 bits),
  // and every sum added by AddUniqueExactly.
  void AbsorbFewExactly(Pending &pending, bool unique) {
    if constexpr (kExact) AbsorbFewExactlyImpl(pending, unique);
  }
  template <class P>
  void AbsorbFewExactlyImpl(P &pending, bool unique) {
    const std::size_t n = pending.size();
    boost::container::small_vector<K, 8> keys;
    boost::container::small_vector<__int128, 8> sums;
    try {
      keys.reserve(n);
      sums.reserve(n);
    } catch (...) {
      pending.Clear();
      throw;
    }
    for (const auto &seg : pending.segments())
      for (std::size_t i = 0; i < seg.n; ++i) {
        keys.push_back(K::AdoptWord(seg.data[i].word));
        sums.push_back(seg.data[i].coef);
      }
    pending.Release();  // the keys own the words now
    std::size_t m = n;
    if (!unique) {
      m = 0;
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t j = 0;
        while (j < m && !(keys[j] == keys[i])) ++j;
        if (j < m) {
          sums[j] += sums[i];
        } else {
          if (j != i) {
            std::swap(keys[j], keys[i]);
            sums[j] = sums[i];
          }
          ++m;
        }
      }
    }
    AddUniqueExactly(
        m, [&keys](std::size_t i) -> K & { return keys[i]; }, [&sums](std::size_t i) { return sums[i]; });
  }

  // Merges held records before all have arrived when that pays (see
  // poly_detail::WorthMergingEarly): into the polynomial, or for 32-bit
  // integers into `wide`, whose 64-bit coefficients hold partial sums that
  // 32 bits may not.
  void EarlyMerge(Pending &pending, WideSums &wide) {
    if constexpr (std::is_same_v<WideSums, NoWideSums>) {
      if (poly_detail::WorthMergingEarly(pending, size(), kFlushRecords)) {
        // Totals of some records only: kept for the last build to judge.
        const ZeroTest zero = pending.zero_test();
        if (zero == ZeroTest::kTotal) pending.SetZeroTest(ZeroTest::kPartial);
        struct Restore {
          Pending &p;
          ZeroTest z;
          ~Restore() { p.SetZeroTest(z); }
        } restore{pending, zero};
        Absorb(pending);
      }
    } else {
      if (poly_detail::WorthMergingEarly(pending, wide.size(), kFlushRecords)) wide.Absorb(pending);
    }
  }
  // Adds the held records and what was merged early. Under
  // ZeroTest::kTotal the last build zero-tests every total; with no record
  // left for it (all merged early), the terms are tested here.
  void AbsorbAll(Pending &pending, WideSums &wide) {
    if constexpr (!std::is_same_v<WideSums, NoWideSums>) {
      if (!wide.empty()) {
        wide.SortTerms();
        BuildWith(pending, &wide);
        wide.Clear();
        return;
      }
    }
    const bool last_build = !pending.empty();
    Absorb(pending);
    if (!last_build && pending.zero_test() == ZeroTest::kTotal) DropNegligible();
  }

  bool MaxDegreeAtMost(std::size_t d) const {
    for (const auto &t : *this)
      if (t.first.size() > d) return false;
    return true;
  }
};

// ---- free operators ----------------------------------------------------------

// a + b: a new polynomial with the kind's default symbol.
template <class K, class C>
[[gnu::always_inline]] inline Poly<K, C> operator+(const Poly<K, C> &a, const Poly<K, C> &b) {
  Poly<K, C> r(a);
  r.symbol = K::DefaultSymbol();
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

// a - b: b negated, then a added (for integers, b subtracted from a copy of
// a, so that b's least coefficient subtracts exactly); the result carries b's
// symbol, or a's when both are temporaries.
template <class K, class C>
[[gnu::always_inline]] inline Poly<K, C> operator-(const Poly<K, C> &a, Poly<K, C> b) {
  if constexpr (CoefTraits<C>::kIsInteger) {
    Poly<K, C> r(a);
    r -= b;
    r.symbol = b.symbol;
    return r;
  } else {
    b.NegateInPlace();
    b += a;
    return b;
  }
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
  p -= ToCoef<C>(v);
  return p;
}
template <class K, class C, class V, std::enable_if_t<std::is_arithmetic_v<V>, int> = 0>
Poly<K, C> operator-(V v, Poly<K, C> p) {
  p.SubtractFrom(ToCoef<C>(v));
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

template <class C2, class K, class C>
Poly<K, C2> ConvertCoef(const Poly<K, C> &p);

namespace poly_detail {

// a + b - k a b (k = 1 for a | b, 2 for a ^ b). For 32-bit integers it is
// formed in 64 bits and narrowed once (checked), so a result that fits is not
// refused for its partial sums ((2^31 - 1) | 1 is 1); when a partial value
// leaves 64 bits it is formed again exactly, so that a refusal names a
// coefficient of the result.
template <class C>
Poly<Binary, C> BooleanSum(const Poly<Binary, C> &a, const Poly<Binary, C> &b, int k) {
  using W = WideCoef<C>;
  if constexpr (std::is_same_v<W, C>) {
    Poly<Binary, C> s = a + b;
    s -= k == 1 ? Poly<Binary, C>::Multiply(a, b) : Poly<Binary, C>::Multiply(Poly<Binary, C>::Scale(a, static_cast<C>(k)), b);
    return s;
  } else {
    try {
      return ConvertCoef<C>(BooleanSum(ConvertCoef<W>(a), ConvertCoef<W>(b), k));
    } catch (const IntegerOverflow &) {
    }
    BigPoly<Binary> s(a), ab(a);
    s += b;
    ab *= b;
    s += ab.Scaled(-k);
    return s.template Narrow<C>(a.symbol);
  }
}

}  // namespace poly_detail

// Logic on binary polynomials: a | b = a + b - ab, a ^ b = a + b - 2ab,
// a & b = ab, ~a = 1 - a (see poly_detail::BooleanSum for integers).
template <class C>
Poly<Binary, C> operator|(const Poly<Binary, C> &a, const Poly<Binary, C> &b) {
  return poly_detail::BooleanSum(a, b, 1);
}
template <class C>
Poly<Binary, C> operator^(const Poly<Binary, C> &a, const Poly<Binary, C> &b) {
  return poly_detail::BooleanSum(a, b, 2);
}
template <class C>
Poly<Binary, C> operator&(const Poly<Binary, C> &a, const Poly<Binary, C> &b) {
  return Poly<Binary, C>::Multiply(a, b);
}
template <class C>
Poly<Binary, C> operator~(const Poly<Binary, C> &a) {
  return 1 - a;
}
// a |= b: a + (1 - a) b; a keeps its symbol (and its terms when this raises).
template <class C>
Poly<Binary, C> &operator|=(Poly<Binary, C> &a, const Poly<Binary, C> &b) {
  if constexpr (!std::is_same_v<WideCoef<C>, C>) {
    a.TakeTerms(poly_detail::BooleanSum(a, b, 1));
  } else {
    Poly<Binary, C> t = 1 - a;
    a += Poly<Binary, C>::Multiply(t, b);
  }
  return a;
}
// a ^= b: a + (1 - 2a) b.
template <class C>
Poly<Binary, C> &operator^=(Poly<Binary, C> &a, const Poly<Binary, C> &b) {
  if constexpr (!std::is_same_v<WideCoef<C>, C>) {
    a.TakeTerms(poly_detail::BooleanSum(a, b, 2));
  } else {
    Poly<Binary, C> t = 1 - Poly<Binary, C>::Scale(a, 2);
    a += Poly<Binary, C>::Multiply(t, b);
  }
  return a;
}
template <class C>
Poly<Binary, C> &operator&=(Poly<Binary, C> &a, const Poly<Binary, C> &b) {
  return a *= b;
}

// A copy with every coefficient converted to another coefficient type (int to
// real and int to 64 bits exactly; real to int truncated; 64 bits to 32
// checked: a coefficient that does not fit raises IntegerOverflow naming its
// term). The symbol is kept.
template <class C2, class K, class C>
Poly<K, C2> ConvertCoef(const Poly<K, C> &p) {
  if constexpr (std::is_same_v<C, C2>) {
    return p;
  } else {
    Poly<K, C2> r;
    r.TransformFrom(p, [](C c) {
      if constexpr (std::is_same_v<C2, double>)
        return static_cast<double>(c);
      else if constexpr (std::is_same_v<C, double>)
        return CoefTraits<C2>::FromDouble(c);
      else if constexpr (sizeof(C2) < sizeof(C))
        return CoefTraits<C2>::Narrow(c);
      else
        return static_cast<C2>(c);
    });
    if constexpr (!CoefTraits<C2>::kIsInteger) r.SetCarried(p.carried());
    r.symbol = p.symbol;
    return r;
  }
}

// A polynomial formed in a wider coefficient type, in C: its own storage
// taken over (converted where it lies when it holds it alone), every
// coefficient narrowed checked. A coefficient that does not fit raises
// IntegerOverflow naming the first such term; then `formed` is unchanged.
template <class C, class K, class W>
Poly<K, C> NarrowFormed(Poly<K, W> &&formed) {
  if constexpr (std::is_same_v<C, W>)
    return std::move(formed);
  else
    return formed.template TakeConverted<C>([](W c) { return CoefTraits<C>::Narrow(c); });
}

// Rename variables: each index i becomes map(i); terms that meet merge. The
// result carries the kind's default symbol.
template <class K, class C, class F>
Poly<K, C> ChangeVariables(const Poly<K, C> &p, F &&map) {
  return Poly<K, C>::RenameVariables(p, std::forward<F>(map));
}

template <class K, class C>
const Poly<K, C> Poly<K, C>::Zero{};
template <class K, class C>
const Poly<K, C> Poly<K, C>::One{C(1)};

static_assert(sizeof(Poly<Binary, int>) == 32 && sizeof(Poly<Binary, double>) == 32,
              "a polynomial of one term is held in 32 bytes, with the rounding a real one carries");

extern template class Poly<Binary, double>;
extern template class Poly<Binary, int>;
extern template class Poly<Ising, double>;
extern template class Poly<Ising, int>;

}  // namespace tessel

// Weighted constraints and lists of them.
//
// `tessel::ConstraintTerm<K, C, M>` is a constraint held by value with a
// multiplier of type M. `tessel::ConstraintList<K, C, M>` is an ordered list
// of terms with value semantics (copying a list copies every term). Its terms
// live in shared slots: a `tessel::ConstraintTermRef` (and the Python object of
// a list element) shares the slot of the term it refers to, so it stays valid
// whatever happens to the list afterwards: a term removed from the list lives
// on, detached, for as long as a reference holds it.
//
// Sums of constraints, terms and lists give new lists (a bare constraint
// enters with multiplier 1; a list operand's terms come first, a single
// constraint or term last); a number times a constraint gives a term; mixing
// integer and real coefficients gives the real kind, the integer side
// converted.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/constraint/record.hpp"

namespace tessel {

// A plain record of two members.
template <class A, class B>
struct Tuple2 {
  A first;
  B second;
};

// A multiplier as stored: NaN and infinities are refused, since either
// would turn every energy of a model into NaN (an infinity times a penalty
// of 0 at a feasible point is NaN).
template <class M>
M CheckedMultiplier(M m) {
  if constexpr (std::is_floating_point_v<M>) {
    if (std::isnan(m)) throw std::invalid_argument("the multiplier must not be NaN");
    if (std::isinf(m)) throw std::invalid_argument("the multiplier must not be infinite");
  }
  return m;
}

// x m as a multiplier: an integer product is exact or refused with
// IntegerOverflow ("the multiplier 4294967294 is outside the 32-bit range
// ..."), a real one that is not finite refused.
template <class M>
M MultiplierProduct(M x, M m) {
  if constexpr (CoefTraits<M>::kIsInteger)
    return CoefTraits<M>::Narrow(CoefTraits<M>::WideMul(x, m), "the multiplier");
  else
    return CheckedMultiplier(x * m);
}

// The multiplier m / x: integers truncate (the traits' Div), refuse x = 0
// (DivisionByZero) and a quotient outside the range (-2^31 / -1) as "the
// multiplier ..."; reals divide as IEEE numbers do, and a quotient that is
// not finite (x = 0 among others) is refused.
template <class M>
M MultiplierQuotient(M m, M x) {
  if constexpr (CoefTraits<M>::kIsInteger) {
    try {
      return CoefTraits<M>::Div(m, x);
    } catch (const IntegerOverflow &e) {
      ThrowIntegerOverflow(e.value(), e.bits(), "the multiplier");
    }
  } else {
    return CheckedMultiplier(m / x);
  }
}

template <class K, class C, class M>
struct ConstraintTerm : Tuple2<Constraint<K, C>, M> {
  using Kind = K;
  using Coef = C;
  using Mult = M;
  using ConstraintType = Constraint<K, C>;

  // The default constraint with multiplier 0.
  ConstraintTerm() : Tuple2<Constraint<K, C>, M>{Constraint<K, C>(), M(0)} {}
  ConstraintTerm(Constraint<K, C> c, M m) : Tuple2<Constraint<K, C>, M>{std::move(c), CheckedMultiplier(m)} {}

  // From another coefficient or multiplier type: the constraint converted
  // (integer to real), the multiplier cast.
  template <class C2, class M2,
            std::enable_if_t<!(std::is_same_v<C, C2> && std::is_same_v<M, M2>), int> = 0>
  explicit ConstraintTerm(const ConstraintTerm<K, C2, M2> &o)
      : Tuple2<Constraint<K, C>, M>{ConvertConstraint(o.first), static_cast<M>(o.second)} {}

  Constraint<K, C> &constraint() { return this->first; }
  const Constraint<K, C> &constraint() const { return this->first; }
  M &multiplier() { return this->second; }
  const M &multiplier() const { return this->second; }

  ConstraintTerm &operator*=(M x) {
    this->second = MultiplierProduct(x, this->second);
    return *this;
  }

 private:
  template <class C2>
  static Constraint<K, C> ConvertConstraint(const Constraint<K, C2> &c) {
    if constexpr (std::is_same_v<C, C2>)
      return c;
    else
      return Constraint<K, C>(c);
  }
};

// "(" constraint text ", " multiplier ")".
template <class K, class C, class M>
std::ostream &operator<<(std::ostream &os, const ConstraintTerm<K, C, M> &t) {
  return os << '(' << t.first << ", " << t.second << ')';
}

// A reference to a term stored in a list: read-only access to the constraint,
// writable access to the multiplier. It shares the term's slot.
template <class K, class C, class M>
class ConstraintTermRef {
 public:
  using Term = ConstraintTerm<K, C, M>;

  explicit ConstraintTermRef(std::shared_ptr<Term> slot) : slot_(std::move(slot)) {}

  const Constraint<K, C> &constraint() const { return slot_->first; }
  M &multiplier() const { return slot_->second; }
  const std::shared_ptr<Term> &slot() const { return slot_; }

  ConstraintTermRef &operator*=(M x) {
    slot_->second = MultiplierProduct(x, slot_->second);
    return *this;
  }

 private:
  std::shared_ptr<Term> slot_;
};

template <class K, class C, class M>
std::ostream &operator<<(std::ostream &os, const ConstraintTermRef<K, C, M> &r) {
  return os << *r.slot();
}

// ---- conversions between item types ------------------------------------------

template <class T>
struct ConstraintItemInfo {
  static constexpr bool value = false;
};
template <class K, class C>
struct ConstraintItemInfo<Constraint<K, C>> {
  static constexpr bool value = true;
  using Kind = K;
  using Coef = C;
  using Mult = C;
};
template <class K, class C, class M>
struct ConstraintItemInfo<ConstraintTerm<K, C, M>> {
  static constexpr bool value = true;
  using Kind = K;
  using Coef = C;
  using Mult = M;
};

template <class T>
concept ConstraintItem = ConstraintItemInfo<std::remove_cvref_t<T>>::value;

// A constraint as a term (multiplier 1), or a term, converted to the term type
// with coefficient C and multiplier M.
template <class C, class M, class K, class C2>
ConstraintTerm<K, C, M> AsTerm(const Constraint<K, C2> &c) {
  if constexpr (std::is_same_v<C, C2>)
    return ConstraintTerm<K, C, M>(c, M(1));
  else
    return ConstraintTerm<K, C, M>(Constraint<K, C>(c), M(1));
}
template <class C, class M, class K, class C2, class M2>
ConstraintTerm<K, C, M> AsTerm(const ConstraintTerm<K, C2, M2> &t) {
  if constexpr (std::is_same_v<C, C2> && std::is_same_v<M, M2>)
    return t;
  else
    return ConstraintTerm<K, C, M>(t);
}

// ---- the list ---------------------------------------------------------------------

template <class K, class C, class M>
class ConstraintList {
 public:
  using Term = ConstraintTerm<K, C, M>;
  using Slot = std::shared_ptr<Term>;

  ConstraintList() = default;
  ConstraintList(const ConstraintList &o) { AppendCopies(o); }
  ConstraintList &operator=(const ConstraintList &o) {
    if (this != &o) {
      ConstraintList copy(o);
      slots_.swap(copy.slots_);
    }
    return *this;
  }
  ConstraintList(ConstraintList &&) noexcept = default;
  ConstraintList &operator=(ConstraintList &&) noexcept = default;

  explicit ConstraintList(const std::vector<Term> &terms) {
    slots_.reserve(terms.size());
    for (const Term &t : terms) push_back(t);
  }
  // A converted copy of a list of another coefficient or multiplier type.
  template <class C2, class M2, std::enable_if_t<!(std::is_same_v<C, C2> && std::is_same_v<M, M2>), int> = 0>
  explicit ConstraintList(const ConstraintList<K, C2, M2> &o) {
    slots_.reserve(o.size());
    for (std::size_t i = 0; i < o.size(); ++i) push_back(AsTerm<C, M>(o[i]));
  }

  std::vector<Term> ToVector() const {
    std::vector<Term> v;
    v.reserve(slots_.size());
    for (const Slot &s : slots_) v.push_back(*s);
    return v;
  }

  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  void reserve(std::size_t n) { slots_.reserve(n); }
  void clear() { slots_.clear(); }

  Term &operator[](std::size_t i) { return *slots_[i]; }
  const Term &operator[](std::size_t i) const { return *slots_[i]; }
  // The shared slot of element i (for references that must outlive changes
  // of the list).
  const Slot &slot(std::size_t i) const { return slots_[i]; }
  ConstraintTermRef<K, C, M> Ref(std::size_t i) const { return ConstraintTermRef<K, C, M>(slots_[i]); }

  void push_back(const Term &t) { slots_.push_back(std::make_shared<Term>(t)); }
  void push_back(Term &&t) { slots_.push_back(std::make_shared<Term>(std::move(t))); }
  void insert(std::size_t i, const Term &t) {
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(i), std::make_shared<Term>(t));
  }
  // Removes element i and hands its slot over.
  Slot take(std::size_t i) {
    Slot s = std::move(slots_[i]);
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
    return s;
  }
  void erase(std::size_t first, std::size_t last) {
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(first), slots_.begin() + static_cast<std::ptrdiff_t>(last));
  }
  // Removes the elements from `first` on, undoing a partial append.
  void truncate(std::size_t first) { erase(first, slots_.size()); }

  // Copies of every term of o appended (o may be this list: the terms it had
  // before the call are appended once).
  void AppendCopies(const ConstraintList &o) {
    const std::size_t n = o.slots_.size();
    slots_.reserve(slots_.size() + n);
    for (std::size_t i = 0; i < n; ++i) push_back(*o.slots_[i]);
  }

  template <class F>
  void ForEachMultiplier(F &&f) {
    for (Slot &s : slots_) f(s->second);
  }

  // ---- in-place appends and scaling -------------------------------------------
  ConstraintList &operator+=(const ConstraintList &o) {
    AppendCopies(o);
    return *this;
  }
  template <ConstraintItem T>
  ConstraintList &operator+=(const T &item) {
    push_back(AsTerm<C, M>(item));
    return *this;
  }
  template <class C2, class M2, std::enable_if_t<!(std::is_same_v<C, C2> && std::is_same_v<M, M2>), int> = 0>
  ConstraintList &operator+=(const ConstraintList<K, C2, M2> &o) {
    slots_.reserve(slots_.size() + o.size());
    for (std::size_t i = 0; i < o.size(); ++i) push_back(AsTerm<C, M>(o[i]));
    return *this;
  }
  // Every product is formed before any is stored, so a refused multiplier
  // (NaN, an infinity, or an integer beyond 32 bits) leaves the list
  // unchanged.
  ConstraintList &operator*=(M x) {
    return Rescale([x](M m) { return MultiplierProduct(x, m); });
  }
  // Real multipliers follow IEEE arithmetic and refuse a quotient that is not
  // finite (x = 0); integer ones divide truncating and refuse 0 (and INT_MIN
  // / -1); a refusal leaves every multiplier as it was.
  ConstraintList &operator/=(M x) {
    return Rescale([x](M m) { return MultiplierQuotient(m, x); });
  }

 private:
  template <class F>
  ConstraintList &Rescale(F &&f) {
    std::vector<M> scaled;
    scaled.reserve(slots_.size());
    for (const Slot &s : slots_) scaled.push_back(f(s->second));
    for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i]->second = scaled[i];
    return *this;
  }

  std::vector<Slot> slots_;
};

// "[" terms joined by ", " "]".
template <class K, class C, class M>
std::ostream &operator<<(std::ostream &os, const ConstraintList<K, C, M> &l) {
  os << '[';
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (i) os << ", ";
    os << l[i];
  }
  return os << ']';
}

// ---- result types of mixed operations -------------------------------------------

// Defined only for two constraint items (or lists), so that an unrelated
// operand pair drops the sum operators below without a hard error while
// their return types are formed (clang forms them before it checks the
// constraints).
template <class A, class B, class = void>
struct CombinedList {};
template <class A, class B>
struct CombinedList<A, B, std::void_t<typename ConstraintItemInfo<A>::Kind, typename ConstraintItemInfo<B>::Kind>> {
  using IA = ConstraintItemInfo<A>;
  using IB = ConstraintItemInfo<B>;
  static_assert(std::is_same_v<typename IA::Kind, typename IB::Kind>, "constraints of different variable kinds");
  using type = ConstraintList<typename IA::Kind, CommonCoef<typename IA::Coef, typename IB::Coef>,
                              CommonCoef<typename IA::Mult, typename IB::Mult>>;
};

template <class K, class C, class M>
struct ConstraintItemInfo<ConstraintList<K, C, M>> {
  static constexpr bool value = false;
  using Kind = K;
  using Coef = C;
  using Mult = M;
};

// item + item: [a, b].
template <ConstraintItem A, ConstraintItem B>
typename CombinedList<A, B>::type operator+(const A &a, const B &b) {
  using L = typename CombinedList<A, B>::type;
  L r;
  r.reserve(2);
  r.push_back(AsTerm<typename L::Term::Coef, typename L::Term::Mult>(a));
  r.push_back(AsTerm<typename L::Term::Coef, typename L::Term::Mult>(b));
  return r;
}

// list + item: the list's terms, then the item.
template <class K, class C, class M, ConstraintItem B>
typename CombinedList<ConstraintList<K, C, M>, B>::type operator+(const ConstraintList<K, C, M> &l, const B &b) {
  using L = typename CombinedList<ConstraintList<K, C, M>, B>::type;
  L r;
  r.reserve(l.size() + 1);
  r += l;
  r += b;
  return r;
}
// item + list: the list's terms first, then the item.
template <ConstraintItem A, class K, class C, class M>
typename CombinedList<A, ConstraintList<K, C, M>>::type operator+(const A &a, const ConstraintList<K, C, M> &l) {
  using L = typename CombinedList<A, ConstraintList<K, C, M>>::type;
  L r;
  r.reserve(l.size() + 1);
  r += l;
  r += a;
  return r;
}
// list + list: left terms, then right terms.
template <class K, class C1, class M1, class C2, class M2>
ConstraintList<K, CommonCoef<C1, C2>, CommonCoef<M1, M2>> operator+(const ConstraintList<K, C1, M1> &a,
                                                                     const ConstraintList<K, C2, M2> &b) {
  ConstraintList<K, CommonCoef<C1, C2>, CommonCoef<M1, M2>> r;
  r.reserve(a.size() + b.size());
  r += a;
  r += b;
  return r;
}

// A scalar that a multiplier of type M takes without leaving its kind: any
// number for a real multiplier, integers only for an integer one.
template <class S, class M>
concept ScalarFor = std::is_arithmetic_v<S> && !std::is_same_v<S, bool> &&
                    (std::is_same_v<M, double> || std::is_integral_v<S>);

// constraint * x, x * constraint: the term (constraint, x).
template <class K, class C, ScalarFor<C> S>
ConstraintTerm<K, C, C> operator*(const Constraint<K, C> &c, S x) {
  return ConstraintTerm<K, C, C>(c, static_cast<C>(x));
}
template <class K, class C, ScalarFor<C> S>
ConstraintTerm<K, C, C> operator*(S x, const Constraint<K, C> &c) {
  return ConstraintTerm<K, C, C>(c, static_cast<C>(x));
}
// term * x, x * term: a new term with the multiplier scaled.
template <class K, class C, class M, ScalarFor<M> S>
ConstraintTerm<K, C, M> operator*(const ConstraintTerm<K, C, M> &t, S x) {
  return ConstraintTerm<K, C, M>(t.first, MultiplierProduct(static_cast<M>(x), t.second));
}
template <class K, class C, class M, ScalarFor<M> S>
ConstraintTerm<K, C, M> operator*(S x, const ConstraintTerm<K, C, M> &t) {
  return ConstraintTerm<K, C, M>(t.first, MultiplierProduct(static_cast<M>(x), t.second));
}
// list * x, x * list: a new list with every multiplier scaled.
template <class K, class C, class M, ScalarFor<M> S>
ConstraintList<K, C, M> operator*(const ConstraintList<K, C, M> &l, S x) {
  ConstraintList<K, C, M> r(l);
  r *= static_cast<M>(x);
  return r;
}
template <class K, class C, class M, ScalarFor<M> S>
ConstraintList<K, C, M> operator*(S x, const ConstraintList<K, C, M> &l) {
  return l * x;
}

}  // namespace tessel

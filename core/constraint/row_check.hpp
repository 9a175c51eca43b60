// The check of a row without a step where it is written (row.hpp states
// the rule each row follows): the bound RowOf chose, against the left
// side's values as each reader takes them, and, where it does not separate
// the values the constraint keeps from those it rejects, a bound that does.
//
// The model keeps the values of p that its test holds, each value the
// exact sum of its terms rounded once and compared with the test's
// interval (Search::Held): the values nearest the interval's ends on either
// side (constraint::NearestValues) are the ones a row must separate. They
// are searched once, where the constraint is formed (Constraint::nearest),
// or else once for the row here. A row `L <= B` (L = p less its constant)
// states them for two readers:
// - read exactly (each coefficient as its shortest text, a fraction; a
//   coefficient within 1e-10 of 1 or -1 as that, one within 1e-10 of 0
//   left out, the LP terms; a QPLIB pair as half its doubled text): every
//   kept value at most B's text, every rejected one past it. A value read
//   so lies within `error` of its exact value (half a unit in the last place
//   of each coefficient's double, and what the LP terms change); a value
//   nearer the bound than that is decided on its own assignments, listed
//   with their numbers read exactly (Search::ForEachWithin), and a bound at
//   an extreme, the exact sum of the texts of one sign's coefficients, holds
//   that extreme exactly;
// - read by a library: this one's loaders, which form the row's constraint
//   on the coefficients' doubles and test each value, rounded once, with the
//   allowance of the row as written (HeldOf); a solver library, which sums
//   the terms at an assignment and the bound in doubles, in an order of its
//   own, and holds the row where that sum lies within its feasibility
//   tolerance of the bound (so a value within the sums' rounding of the
//   tolerance's edge may fall either way).
//
// A bound that is not sound is replaced by, in turn: the extreme the kept
// value nearest it is, as the texts of its coefficients sum; a bound
// between the kept value and the end of the model's own interval (the row
// then admits no more than the model's constraint did, so a reader's slack
// and squared penalty resolve it as the constructor's did); the shortest
// decimal in the middle of the gap between the nearest kept and rejected
// values. An equality that keeps values is its bound, or that extreme, or
// the range of the values it keeps, each side by the rule of one bound; one
// that keeps none, the middle of the gap around its value or past the
// greatest value. A row no bound states is refused, naming it. A left side
// of more variables than the search lists (kListedVariables) keeps the rule
// of row.hpp unchecked.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/constraint/exact_ratio.hpp"
#include "core/constraint/kind.hpp"
#include "core/constraint/lattice.hpp"
#include "core/constraint/nearest.hpp"
#include "core/constraint/row.hpp"
#include "core/constraint/values.hpp"
#include "core/poly.hpp"

namespace tessel {

// How a reader takes a row's numbers.
struct RowReading {
  // Numbers as their shortest texts (a file), else as the doubles.
  bool texts = true;
  // A linear term's coefficient within 1e-10 of 1 or -1 is written as
  // that, one within 1e-10 of 0 is left out (the LP writer's terms; its
  // products keep their coefficients).
  bool ones_alone = false;
  // How far past a bound the reader still holds a row, besides its own
  // test (a solver library's feasibility tolerance).
  double tolerance = 0.0;
  // The reader is this library: it tests the row as written with the
  // allowance of its rounding (HeldOf). Else a solver library, which sums a
  // row in doubles in an order of its own (Checker::SumError).
  bool library = true;
  // A product of two variables is written with twice its coefficient, which
  // the reader halves (QPLIB).
  bool doubled_pairs = false;
};

namespace row_check {

namespace exact_ratio = constraint::exact_ratio;
namespace values = constraint::values;
using exact_ratio::Dyadic;
using exact_ratio::Int;
using constraint::NearestValues;
using constraint::NearValue;
using values::Units;

inline Dyadic Minus(const Dyadic &a, const Dyadic &b) { return exact_ratio::Sum(a, exact_ratio::Negated(b)); }
inline Dyadic Plus(const Dyadic &a, double b) { return exact_ratio::Sum(a, exact_ratio::Of(b)); }
inline int Sign(const Dyadic &d) { return d.m > 0 ? 1 : d.m < 0 ? -1 : 0; }
// a < b, a <= b exactly.
inline bool Less(const Dyadic &a, const Dyadic &b) { return Sign(Minus(a, b)) < 0; }
inline bool LessEqual(const Dyadic &a, const Dyadic &b) { return Sign(Minus(a, b)) <= 0; }

// Half a unit in the last place of x.
inline double HalfUnit(double x) {
  if (x == 0 || !std::isfinite(x)) return 0.0;
  int e = 0;
  (void)std::frexp(x, &e);
  return std::ldexp(1.0, e - 54);
}

// The coefficient c of a term of `degree` variables as the reader takes it.
inline double ReadCoefficient(double c, std::size_t degree, const RowReading &r) {
  if (r.ones_alone && degree == 1) {
    using T = CoefTraits<double>;
    if (T::IsZero(c)) return 0.0;
    if (T::IsOne(c)) return 1.0;
    if (T::IsMinusOne(c)) return -1.0;
  }
  return c;
}

// The shortest decimal in [lo, hi] (lo <= hi, finite), as the double its
// text reads back as: the fewest significant digits of a number between
// them, tried from one digit up.
inline double ShortestWithin(double lo, double hi) {
  const double mid = lo + (hi - lo) / 2;
  for (int digits = 1; digits <= 17; ++digits) {
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, mid, std::chars_format::scientific, digits - 1);
    double v = 0.0;
    std::from_chars(buf, r.ptr, v);
    if (v >= lo && v <= hi) return v;
  }
  return mid;
}

// The `count` shortest decimals in [lo, hi] (ShortestWithin, then those of
// more digits), fewer where fewer lie there.
inline std::vector<double> DecimalsWithin(double lo, double hi, std::size_t count) {
  std::vector<double> out;
  const double mid = lo + (hi - lo) / 2;
  for (int digits = 1; digits <= 17 && out.size() < count; ++digits) {
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, mid, std::chars_format::scientific, digits - 1);
    double v = 0.0;
    std::from_chars(buf, r.ptr, v);
    if (v >= lo && v <= hi && (out.empty() || out.back() != v)) out.push_back(v);
  }
  return out;
}

// An exact number m 2^two 5^five: a double, the decimal of its text, and
// their sums.
struct Exact {
  Int m = 0;
  int two = 0, five = 0;
};

inline Int Pow5(int k) {
  Int p = 1;
  for (int i = 0; i < k; ++i) p *= 5;
  return p;
}

inline Exact Sum(const Exact &a, const Exact &b) {
  if (a.m == 0) return b;
  if (b.m == 0) return a;
  const int two = std::min(a.two, b.two), five = std::min(a.five, b.five);
  const auto scaled = [&](const Exact &x) { return (x.m << (x.two - two)) * Pow5(x.five - five); };
  return {scaled(a) + scaled(b), two, five};
}
inline Exact Negated(Exact x) {
  x.m = -x.m;
  return x;
}
inline int Sign(const Exact &x) { return x.m > 0 ? 1 : x.m < 0 ? -1 : 0; }
inline int Compare(const Exact &a, const Exact &b) { return Sign(Sum(a, Negated(b))); }
inline Exact ExactOf(const Dyadic &d) { return {d.m, d.e, 0}; }

// The number the shortest text of v states (`texts`), or v itself; halved
// when `half`.
inline Exact NumberRead(double v, bool texts, bool half = false) {
  Exact x;
  if (v == 0.0) return x;
  if (!texts) {
    x = ExactOf(exact_ratio::Of(v));
  } else {
    const auto [digits, exponent] = row_detail::DigitsOf(v);
    x = {Int(digits), exponent, exponent};
    if (v < 0) x.m = -x.m;
  }
  if (half) x.two -= 1;
  return x;
}

// A term's coefficient c (of `degree` variables) as the reader of texts
// takes it: its text, a QPLIB pair's as half its doubled text.
inline Exact TermRead(double c, std::size_t degree, const RowReading &reading) {
  const double r = ReadCoefficient(c, degree, reading);
  if (degree == 2 && reading.doubled_pairs) return NumberRead(2.0 * r, reading.texts, true);
  return NumberRead(r, reading.texts);
}

// The double nearest an exact number m 2^two 5^five.
inline double NearestDouble(const Exact &x) {
  if (x.m == 0) return 0.0;
  const Int five = Pow5(std::abs(x.five));
  return x.five >= 0 ? exact_ratio::Nearest(x.m * five, Int(1), x.two) : exact_ratio::Nearest(x.m, five, x.two);
}

// The left side's variables in ascending order: the bits of an
// assignment a bound at a value states (Row::At::kSum).
inline std::vector<Index> VariablesOf(const Poly<Binary, double> &p) {
  std::vector<Index> v;
  for (const auto &[mono, coef] : p)
    for (const Index i : mono) v.push_back(i);
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// The nearest values of p's test, without the assignments (which the check
// does not read: it lists a value's assignments itself where it needs them).
inline NearestValues NearestUnitsOf(const values::Search<Binary> &s, const HeldInterval &held) {
  NearestValues n;
  n.exponent = s.exponent();
  n.held = held;
  const values::HeldRange range = s.Held(held);
  using values::kBeyond;
  std::array<values::Question, 4> q;
  std::size_t count = 0;
  const bool below = range.lo > -kBeyond, above = range.hi < kBeyond, kept = !range.empty();
  if (below) q[count++] = {range.lo - 1, true, {}};
  if (kept) {
    q[count++] = {range.lo, false, {}};
    q[count++] = {range.hi, true, {}};
  }
  if (above) q[count++] = {range.hi + 1, false, {}};
  s.Answer(std::span<values::Question>(q.data(), count));
  const auto value = [](const values::Question &a) -> std::optional<NearValue> {
    if (!a.found) return std::nullopt;
    return NearValue{*a.found, 0};
  };
  std::size_t i = 0;
  if (below) n.rejected_below = value(q[i++]);
  if (kept) {
    const auto low = value(q[i++]), high = value(q[i++]);
    if (low && range.Holds(low->units)) n.kept_low = low;
    if (high && range.Holds(high->units)) n.kept_high = high;
  }
  if (above) n.rejected_above = value(q[i++]);
  return n;
}

inline bool SameHeld(const HeldInterval &a, const HeldInterval &b) {
  const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  return same(a.lower, b.lower) && same(a.upper, b.upper) && a.lower_open == b.lower_open &&
         a.upper_open == b.upper_open;
}

// The values a row's condition holds on the side s of its polynomial (no
// step, or whole values), as the constraint's test holds them.
inline HeldInterval HeldOfCondition(const RowSide &s, const RowCondition &c) {
  using K = Condition<double>;
  if (!c.range) return HeldOf(s.lattice, c.kind, c.value);
  return HeldOf(s.lattice, K::GE, c.lower).Meet(HeldOf(s.lattice, K::LE, c.upper));
}

// The left side's values a row is checked against, and how a reader
// reads them.
struct Checker {
  const Poly<Binary, double> &p;
  const RowSide &side;
  const RowReading &reading;
  const NearestValues &near;
  int exponent = 0;
  Units constant = 0;  // p's constant, in units
  // How far a value, the numbers as written read exactly, may lie from the
  // exact one; how far the value a reader forms of the numbers' doubles
  // may (the coefficients it takes as 1, -1 or 0).
  double error = 0.0, read_error = 0.0;
  std::optional<ValueLattice> written;  // the lattice a library reader finds
  bool linear = true;
  // The least magnitude of a coefficient (a linear left side): any two
  // values lie at least this far apart where their assignments differ.
  double least_step = std::numeric_limits<double>::infinity();
  // The search of p's values, for listing the assignments of values near a
  // bound; built when first asked (none where p is not searched).
  mutable const values::Search<Binary> *search = nullptr;
  // (On the heap: an empty optional of a search would be cleared whole
  // for every row.)
  mutable std::unique_ptr<values::Search<Binary>> own;
  mutable bool searched = false;
  // The left side's terms as a solver library sums them.
  service_row::Written sums{};

  // How far a solver library's value of the row at an assignment (the
  // terms there and the bound b summed in doubles, in any order) may lie
  // from the exact one; none for the other readers.
  double SumError(double b) const {
    if (reading.library) return 0.0;
    return static_cast<double>(sums.SumError(RowFormat::kDouble, b)) * (1 + 0x1p-40);
  }

  // A value of p, in units, less the constant: the left side's value,
  // exactly and rounded once.
  Dyadic Left(Units v) const {
    const Units l = v - constant;
    const bool negative = l < 0;
    const auto u = static_cast<unsigned __int128>(negative ? -l : l);
    Int i = Int(static_cast<uint64_t>(u >> 64));
    i <<= 64;
    i += Int(static_cast<uint64_t>(u));
    return {negative ? Int(-i) : i, exponent};
  }
  double LeftRounded(Units v) const { return std::ldexp(static_cast<double>(v - constant), exponent); }

  const values::Search<Binary> *Searched() const {
    if (!search && !searched) {
      searched = true;
      if (auto s = values::Search<Binary>::Of(p); s && s->exponent() == exponent) {
        own = std::make_unique<values::Search<Binary>>(std::move(*s));
        search = own.get();
      }
    }
    return search;
  }

  // A term's coefficient as the reader of texts takes it.
  Exact TermRead(const Binary &mono, double c) const { return row_check::TermRead(c, mono.size(), reading); }

  // The left side read exactly at an assignment of the search's variables.
  Exact ReadAt(const values::Search<Binary> &s, values::Assignment x) const {
    Exact sum;
    for (const auto &[mono, coef] : p) {
      if (mono.size() == 0) continue;
      bool on = true;
      for (const Index i : mono) {
        std::size_t j = 0;
        while (j < s.variables() && s.Variable(j) != i) ++j;
        on = on && j < s.variables() && (x >> j & 1) != 0;
      }
      if (on) sum = Sum(sum, TermRead(mono, coef));
    }
    return sum;
  }

  // The exact value of a bound's text: its double's, at an extreme
  // (Row::At) the sum of the texts of that sign's coefficients as the file
  // writes them (AppendBound), at a value (kSum) the left side read exactly
  // at the assignment `on` of the search's variables.
  Exact BoundRead(double b, Row::At at, values::Assignment on = 0) const {
    if (at == Row::At::kSum) return ReadAt(*Searched(), on);
    if (at != Row::At::kLeast && at != Row::At::kGreatest) return NumberRead(b, reading.texts);
    Exact sum;
    const bool greatest = at == Row::At::kGreatest;
    for (const auto &[mono, coef] : p) {
      if (mono.size() == 0) continue;
      const double r = ReadCoefficient(coef, mono.size(), reading);
      if (r == 0.0 || (r > 0) != greatest) continue;
      sum = Sum(sum, TermRead(mono, coef));
    }
    return sum;
  }
  // How far a bound's double lies from its text's exact value, at most.
  double BoundError(double b, Row::At at) const {
    if (!reading.texts) return 0.0;
    double e = HalfUnit(b);  // at a value (kSum): the double nearest its sum
    if (at == Row::At::kLeast) e += side.least_error + error;
    if (at == Row::At::kGreatest) e += side.greatest_error + error;
    return e;
  }

  // Whether v (units) is the left side's least (greatest) value: for a
  // linear left side, the sum of its negative (positive) coefficients.
  bool IsExtreme(Units v, bool greatest) const {
    if (!linear) return false;
    Units sum = constant;
    for (const auto &[mono, coef] : p) {
      if (mono.size() == 0 || (coef > 0) != greatest) continue;
      const exact_ratio::OddParts d = exact_ratio::OddPartsOf(coef);
      // m 2^(e - exponent) in 128 bits: |m| below 2^53 leaves room for a
      // shift of up to 120 less its length, and the sum is checked.
      const int shift = d.e - exponent;
      const int length = 64 - __builtin_clzll(static_cast<uint64_t>(d.m < 0 ? -d.m : d.m));
      if (shift < 0 || shift + length > 120) return false;
      if (__builtin_add_overflow(sum, static_cast<Units>(d.m) << shift, &sum)) return false;
    }
    return sum == v;
  }

  // Lists the assignments whose values (units) lie from lo to hi, giving
  // each one's left side read exactly to f, which returns false to stop;
  // false where they cannot be listed (or f stopped).
  template <class F>
  bool EachWithin(Units lo, Units hi, F &&f) const {
    const values::Search<Binary> *s = Searched();
    if (!s) return false;
    return s->ForEachWithin(lo, hi, 64, [&](values::Assignment x) { return f(ReadAt(*s, x)); });
  }

  // Units of a double, rounded outward for a window of values.
  Units UnitsOf(double x, bool up) const {
    const values::Search<Binary> *s = Searched();
    if (!s) return up ? values::kBeyond : -values::kBeyond;
    return s->UnitsOf(x, up);
  }

  // Whether the reader holds the value v (units) of the row `kind b`: for
  // all of its possible readings (`all`), or for one.
  bool ReaderHolds(int kind, double b, Units v, bool all) const {
    using K = Condition<double>;
    if (written && written->stepped()) {
      const auto test = LatticeTest(*written, kind, b);
      const double x = LeftRounded(v);
      const bool a = test(x - read_error), c = test(x + read_error);
      return all ? (a && c) : (a || c);
    }
    HeldInterval h;
    if (written) {
      h = HeldOf(*written, kind, b);
    } else {
      switch (K::Effective(static_cast<K::Kind>(kind))) {
        case K::LE: h.upper = b; break;
        case K::GE: h.lower = b; break;
        default: h.lower = h.upper = b; break;
      }
    }
    if (reading.library) {
      // This library's test: the value, rounded once, against the interval.
      const double x = LeftRounded(v);
      if (read_error == 0) return h.Holds(x);
      const bool a = h.Holds(x - read_error), c = h.Holds(x + read_error);
      return all ? (a && c) : (a || c);
    }
    // A solver library: its sum within its tolerance of the bound, the sum
    // within its rounding of the exact value.
    const double t = reading.tolerance;
    const Dyadic x = Left(v);
    const double reach = read_error + SumError(b);
    const Dyadic low_x = Plus(x, -reach), high_x = Plus(x, reach);
    const auto above_lower = [&](const Dyadic &y) {
      if (!std::isfinite(h.lower)) return h.lower < 0;
      const Dyadic d = Plus(Minus(y, exact_ratio::Of(h.lower)), t);
      return h.lower_open && t == 0 ? Sign(d) > 0 : Sign(d) >= 0;
    };
    const auto below_upper = [&](const Dyadic &y) {
      if (!std::isfinite(h.upper)) return h.upper > 0;
      const Dyadic d = Plus(Minus(exact_ratio::Of(h.upper), y), t);
      return h.upper_open && t == 0 ? Sign(d) > 0 : Sign(d) >= 0;
    };
    if (all) return above_lower(low_x) && below_upper(high_x);
    return above_lower(high_x) && below_upper(low_x);
  }
};

// The kept and the rejected value nearest a bound on one side of the held
// interval (`upper`: the values at most its upper end are kept), in units.
struct Nearest {
  std::optional<Units> kept, rejected;
};

inline Nearest NearestOn(const NearestValues &n, bool upper) {
  Nearest r;
  const auto &kept = upper ? n.kept_high : n.kept_low;
  const auto &rejected = upper ? n.rejected_above : n.rejected_below;
  if (kept) r.kept = kept->units;
  if (rejected) r.rejected = rejected->units;
  return r;
}

// Whether `L <= b` (upper) or `L >= b` states the side: its kept value
// within the bound for every reader, its rejected one past it.
inline bool SideSound(const Checker &c, const Nearest &n, double b, Row::At at, bool upper,
                      values::Assignment on = 0) {
  using K = Condition<double>;
  const int kind = upper ? K::LE : K::GE;
  if (n.kept && !c.ReaderHolds(kind, b, *n.kept, true)) return false;
  if (n.rejected && c.ReaderHolds(kind, b, *n.rejected, false)) return false;
  if (!c.reading.texts && c.error == 0) {
    // Read as the doubles: the values themselves against b.
    const Dyadic bound = exact_ratio::Of(b);
    if (n.kept && (upper ? Less(bound, c.Left(*n.kept)) : Less(c.Left(*n.kept), bound))) return false;
    if (n.rejected && (upper ? !Less(bound, c.Left(*n.rejected)) : !Less(c.Left(*n.rejected), bound))) return false;
    return true;
  }
  // Read exactly: the values within `error` of the bound's text are decided
  // on their assignments (or, at an extreme the bound is, all at once).
  const double e = c.BoundError(b, at);
  const Dyadic bound = exact_ratio::Of(b);
  // Each comparison is decided in doubles where its two sides lie apart by
  // more than the rounding of forming them (a value rounded once, then two
  // sums and a difference: within 16 half units of the largest operand),
  // else exactly.
  const auto sign_apart = [&](double d, double k) -> int {
    const double slack = 16 * HalfUnit(std::max({std::abs(k), std::abs(b), c.error, e})) + 0x1p-1070;
    return d > slack ? 1 : d < -slack ? -1 : 0;
  };
  const auto kept_is_clear = [&](Units v) {
    const double k = c.LeftRounded(v);
    const int apart = sign_apart(upper ? b - (k + (c.error + e)) : (k - (c.error + e)) - b, k);
    if (apart != 0) return apart > 0;
    return upper ? LessEqual(Plus(c.Left(v), c.error + e), bound) : LessEqual(bound, Plus(c.Left(v), -(c.error + e)));
  };
  const auto rejected_is_clear = [&](Units v) {
    const double r = c.LeftRounded(v);
    const int apart = sign_apart(upper ? (r - c.error) - (b + e) : (b - e) - (r + c.error), r);
    if (apart != 0) return apart > 0;
    return upper ? Less(Plus(bound, e), Plus(c.Left(v), -c.error)) : Less(Plus(c.Left(v), c.error), Plus(bound, -e));
  };
  const bool kept_clear = !n.kept || kept_is_clear(*n.kept);
  const bool rejected_clear = !n.rejected || rejected_is_clear(*n.rejected);
  if (kept_clear && rejected_clear) return true;
  if ((at == Row::At::kLeast || at == Row::At::kGreatest) && n.kept &&
      c.IsExtreme(*n.kept, at == Row::At::kGreatest) && c.least_step > 2 * c.error * (1 + 0x1p-40)) {
    // The kept value is the extreme its texts sum to, the bound; every other
    // value lies a coefficient away, farther than the texts can move it.
    return true;
  }
  const Exact text = c.BoundRead(b, at, on);
  const double reach = c.error + e;
  const double bound_low = b - reach, bound_high = b + reach;
  if (!kept_clear) {
    // Every value from the bound's text less `error` to the kept one.
    const Units lo = upper ? c.UnitsOf(bound_low - HalfUnit(bound_low) * 4, false) + c.constant : *n.kept;
    const Units hi = upper ? *n.kept : c.UnitsOf(bound_high + HalfUnit(bound_high) * 4, true) + c.constant;
    bool ok = true;
    if (!c.EachWithin(lo, hi, [&](const Exact &read) {
          ok = upper ? Compare(read, text) <= 0 : Compare(read, text) >= 0;
          return ok;
        }) || !ok)
      return false;
  }
  if (!rejected_clear) {
    const Units lo = upper ? *n.rejected : c.UnitsOf(bound_low - HalfUnit(bound_low) * 4, false) + c.constant;
    const Units hi = upper ? c.UnitsOf(bound_high + HalfUnit(bound_high) * 4, true) + c.constant : *n.rejected;
    bool ok = true;
    if (!c.EachWithin(lo, hi, [&](const Exact &read) {
          ok = upper ? Compare(read, text) > 0 : Compare(read, text) < 0;
          return ok;
        }) || !ok)
      return false;
  }
  return true;
}

// A bound in the middle of the gap between kept and rejected (either may be
// missing), the reader's allowance kept clear of the rejected one.
inline std::optional<double> MiddleBound(const Checker &c, const Nearest &n, bool upper, double b) {
  const double allowance = c.written ? c.written->Allowance(b) : 0.0;
  if (n.kept && n.rejected) {
    const double k = c.LeftRounded(*n.kept), r = c.LeftRounded(*n.rejected);
    const double sums = c.SumError(std::max(std::abs(k), std::abs(r)));
    const double margin = c.error + allowance + c.reading.tolerance + sums;
    const double lo = upper ? k + c.error + sums : r + margin, hi = upper ? r - margin : k - c.error - sums;
    if (!(lo < hi)) return std::nullopt;
    return ShortestWithin(lo + (hi - lo) / 4, hi - (hi - lo) / 4);
  }
  if (n.kept) {
    const double k = c.LeftRounded(*n.kept), w = std::max(1e-9, 1e-9 * std::abs(k)) + c.error + c.SumError(2 * k);
    return upper ? ShortestWithin(k + c.error + w / 2, k + c.error + w) : ShortestWithin(k - c.error - w, k - c.error - w / 2);
  }
  if (n.rejected) {
    const double r = c.LeftRounded(*n.rejected), w = std::max(1.0, std::abs(r));
    const double margin = c.error + allowance + c.reading.tolerance + c.SumError(2 * w);
    return upper ? ShortestWithin(r - margin - w, r - margin - w / 2) : ShortestWithin(r + margin + w / 2, r + margin + w);
  }
  return std::nullopt;
}

// Bounds between the kept value and the end of the model's interval on
// that side (`end`, on the left side), clear of the rejected value by the
// reader's allowance: a row no wider than the model's. The kept value's own
// texts decide whether they hold (SideSound lists the values near it), so
// the bounds lie just past its double: the shortest decimal there, and the
// double a few units past it.
inline std::array<std::optional<double>, 2> WithinModel(const Checker &c, const Nearest &n, bool upper, double end) {
  if (!n.kept || !std::isfinite(end)) return {};
  const double k = c.LeftRounded(*n.kept), inside = upper ? k + 4 * HalfUnit(k) : k - 4 * HalfUnit(k);
  const double allowance = c.written ? c.written->Allowance(end) : 0.0;
  const double margin = c.error + allowance + c.reading.tolerance + c.SumError(end);
  double lo = upper ? inside : end, hi = upper ? end : inside;
  bool clear = true;  // `inside` clear of the rejected value
  if (n.rejected) {
    const double r = c.LeftRounded(*n.rejected);
    if (upper) hi = std::min(hi, r - margin), clear = inside <= r - margin;
    else lo = std::max(lo, r + margin), clear = inside >= r + margin;
  }
  // Where the model's interval ends within a few units of the kept value
  // (a kept value at the allowance's edge), just past its double: past that
  // end by no more than those units, with no value between.
  if (!(lo <= hi)) return {std::nullopt, clear ? std::optional<double>(inside) : std::nullopt};
  return {ShortestWithin(lo, hi), inside};
}

// How a file's reader takes back a row its writer states (none for a
// library, which takes the row as it is sent):
// - `Refusal(row)`: the reason the reader's builder refuses the row as the
//   file writes it, or nothing where it builds it;
// - `always`: the reader takes the row's terms for other coefficients, so
//   every row is built as it reads;
// - `as_formed`: the constraint's own builder weighed these values on the
//   numbers the row writes (no constant, the bound as typed, one comparison
//   the reader builds alike), so the row as RowOf gives it builds.
struct NoReadBack {
  static constexpr bool kActive = false;
  bool always = false, as_formed = true;
  std::optional<std::string> Refusal(const Row &) const { return std::nullopt; }
};

inline bool SameRow(const Row &a, const Row &b) {
  return a.kind == b.kind && a.lower == b.lower && a.upper == b.upper && a.lower_at == b.lower_at &&
         a.upper_at == b.upper_at;
}

// Whether a reader's builder, forming the row's penalty on the numbers as
// written, may refuse it (soundness.hpp): where a rejected value lies within
// 2^-18 of the gap's magnitude of a bound (a squared gap spans 2^24 such
// distances, here with a margin of 64), or so near that its cost, the
// distance or its square, lies within 64 times the rounding the penalty's
// coefficients carry. The magnitude is that of the left side's terms
// (`magnitude`), its bounds and its range (a slack's span); `terms` how many
// terms the penalty's zero test may drop, besides a slack's. Elsewhere every
// builder's check passes.
inline bool MayBeRefused(const Checker &c, const Row &row, double magnitude, std::size_t terms) {
  const Nearest below = NearestOn(c.near, false), above = NearestOn(c.near, true);
  const double m = magnitude + (row.HasLower() ? std::abs(row.lower) : 0.0) +
                   (row.HasUpper() ? std::abs(row.upper) : 0.0) + (c.side.greatest - c.side.least);
  const double rounding =
      64 * (0x1p-50 * m * m + ConditionTraits<double>::kTolerance * static_cast<double>(terms + 64));
  const auto close = [&](double g) { return !(g > m * 0x1p-18) || !(std::min(g, g * g) > rounding); };
  if (row.HasLower() && below.rejected && close(row.lower - c.LeftRounded(*below.rejected))) return true;
  if (row.HasUpper() && above.rejected && close(c.LeftRounded(*above.rejected) - row.upper)) return true;
  return false;
}

}  // namespace row_check

// The refusal of a row that no bound states for a solver library, which
// reads rows in doubles under the feasibility tolerance `tolerance`.
inline std::string NoLibraryBound(const std::string &name, double tolerance) {
  return name + ": no bound the library holds to its feasibility tolerance of " + ShortestText(tolerance) +
         " keeps exactly the values the constraint keeps (the values it keeps and rejects lie closer than the "
         "library's sums in doubles and that tolerance can tell)";
}

// Checks the row of `p <condition>` (p over binary variables, the side s
// and the row RowOf gave), replacing a bound that does not state the
// constraint's values for `reading` with one that does; refuses a row that
// no bound states, naming it (name()).
// `near`, where given, holds the nearest values of p's test (in units of
// p's value search; `near->held` the test's interval), and `search` the
// search of p's values; each is found here where it is not given.
// A row a file writes (`read_back`, NoReadBack) is also one its reader
// builds: a row on a bound moved off RowOf's, on terms the reader takes for
// others, or one whose rejected values lie near enough a bound for a
// builder to refuse it (MayBeRefused; unless its constraint's builder
// weighed it as the reader will) is built as the file reads it. Where the
// reader refuses it, or no bound above states the values, other bounds are
// searched, each holding the kept values and rejecting the others read
// exactly: on each side the shortest decimals in the gap between the kept
// and the rejected value (the two shortest in the whole gap, then in ever
// narrower parts of it beside the kept value), and that value itself (its
// double, or its exact sum as written, Row::At::kSum), one bound or two (a
// range, or one bound where a side keeps every value); an equality that
// keeps one value, that value first, and one that keeps none, a bound
// between or past the values. The first the reader builds is the row;
// else a row as RowOf gave it stays (it states the values exactly for a
// reader of the numbers as written), and any other is refused with the
// reader's reason.
template <class Name, class ReadBack = row_check::NoReadBack>
void CheckRow(const Poly<Binary, double> &p, const RowSide &s, const RowCondition &cond, Row &row,
              const RowReading &reading, const Name &name, const constraint::NearestValues *near = nullptr,
              const constraint::values::Search<Binary> *search = nullptr, const ReadBack &read_back = {}) {
  using namespace row_check;
  using K = Condition<double>;
  if (s.lattice.stepped() || s.whole || !s.terms) return;
  const HeldInterval held = HeldOfCondition(s, cond);
  std::unique_ptr<constraint::values::Search<Binary>> own;
  std::unique_ptr<NearestValues> found;
  if (!near || !near->held || !SameHeld(*near->held, held)) {
    if (!search) {
      auto s = constraint::values::Search<Binary>::Of(p);
      if (!s) return;
      own = std::make_unique<constraint::values::Search<Binary>>(std::move(*s));
      search = own.get();
    }
    found = std::make_unique<NearestValues>(NearestUnitsOf(*search, held));
    near = found.get();
  }
  // The left side as the reader takes it, and how far its values may lie
  // from the exact ones.
  double error = 0.0, read_error = 0.0, least_step = std::numeric_limits<double>::infinity(), magnitude = 0.0;
  std::size_t terms = 0;
  bool linear = true;
  for (const auto &[mono, coef] : p) {
    if (mono.size() == 0) continue;
    linear = linear && mono.size() == 1;
    const double c = static_cast<double>(coef), r = ReadCoefficient(c, mono.size(), reading);
    read_error += std::abs(r - c);
    error += std::abs(r - c) + (reading.texts ? HalfUnit(r) : 0.0);
    least_step = std::min(least_step, std::abs(c));
    magnitude += std::abs(r);
    ++terms;
  }
  error *= 1 + 0x1p-40;
  read_error *= 1 + 0x1p-40;
  // Numbers near the end of the double range (a bound or an error past it)
  // are left to the writer, which refuses what it cannot write.
  const auto finite = [](double x) { return std::isfinite(x); };
  if (!finite(error) || !finite(row.lower) || !finite(row.upper) || !finite(row.bound) ||
      !finite(s.greatest - s.least))
    return;
  const exact_ratio::OddParts cp = exact_ratio::OddPartsOf(p.constant());
  if (cp.m != 0 && cp.e < near->exponent) return;  // not in the search's units
  Checker checker{p,          s,      reading, *near, near->exponent, 0, error, read_error, std::nullopt, linear,
                  least_step, search, nullptr, false};
  if (cp.m != 0) checker.constant = static_cast<Units>(cp.m) << (cp.e - near->exponent);
  if (reading.library) {
    // The left side as a reader forms it of the numbers written.
    Poly<Binary, double> written;
    written.Reserve(p.size());
    for (const auto &[mono, coef] : p) {
      if (mono.size() == 0) continue;
      const double r = ReadCoefficient(static_cast<double>(coef), mono.size(), reading);
      if (r != 0.0) written.AddTerm(mono, r);
    }
    checker.written = constraint::LatticeOf(written);
  } else {
    checker.sums = service_row::WrittenOf(p, RowFormat::kDouble, [](double c) { return static_cast<long double>(c); });
  }

  const auto refuse = [&] {
    if (!reading.library && !reading.texts) throw std::invalid_argument(NoLibraryBound(name(), reading.tolerance));
    throw std::invalid_argument(name() +
                                ": no bound a file can state holds exactly the values the constraint keeps "
                                "(the values it keeps and rejects lie closer than the numbers as written can tell)");
  };
  const auto extreme_of = [&](const Nearest &n, bool &greatest) {
    if (!n.kept) return false;
    if (checker.IsExtreme(*n.kept, true)) return greatest = true;
    if (checker.IsExtreme(*n.kept, false)) return !(greatest = false);
    return false;
  };
  // One bound: as RowOf chose it; else the extreme the kept value is; else
  // within the model's interval; else in the middle of the gap. False where
  // none of them holds.
  const auto side = [&](bool upper, double &bound, Row::At &at, bool typed) {
    const Nearest n = NearestOn(*near, upper);
    if (typed && SideSound(checker, n, bound, at, upper)) return true;
    bool greatest = false;
    if (extreme_of(n, greatest)) {
      const Row::At extreme = greatest ? Row::At::kGreatest : Row::At::kLeast;
      const double b = greatest ? s.greatest : s.least;
      if (SideSound(checker, n, b, extreme, upper)) {
        bound = b, at = extreme;
        return true;
      }
    }
    const double end = upper ? held.upper - p.constant() : held.lower - p.constant();
    const auto within = WithinModel(checker, n, upper, end);
    for (const std::optional<double> b : {within[0], within[1], MiddleBound(checker, n, upper, bound)}) {
      if (b && std::isfinite(*b) && SideSound(checker, n, *b, Row::At::kValue, upper)) {
        bound = *b;
        at = Row::At::kValue;
        return true;
      }
    }
    return false;
  };
  // An equality: every kept value held at the one bound, the nearest
  // rejected ones outside.
  const Nearest below = NearestOn(*near, false), above = NearestOn(*near, true);
  const auto sound = [&](double b, Row::At at, values::Assignment on = 0) {
    if (below.kept) {
      if (!checker.ReaderHolds(K::EQ, b, *below.kept, true) || !checker.ReaderHolds(K::EQ, b, *above.kept, true))
        return false;
    }
    for (const auto *r : {&below.rejected, &above.rejected})
      if (*r && checker.ReaderHolds(K::EQ, b, **r, false)) return false;
    const Dyadic bound = exact_ratio::Of(b);
    if (!reading.texts && error == 0) {
      if (below.kept && (Sign(Minus(checker.Left(*below.kept), bound)) != 0 ||
                         Sign(Minus(checker.Left(*above.kept), bound)) != 0))
        return false;
      for (const auto *r : {&below.rejected, &above.rejected})
        if (*r && Sign(Minus(checker.Left(**r), bound)) == 0) return false;
      return true;
    }
    // Read exactly: `= b` holds a value only where its texts sum to b's.
    const double e = checker.BoundError(b, at), reach = error + e;
    const bool rejected_clear =
        (!below.rejected || Less(Plus(checker.Left(*below.rejected), reach), bound)) &&
        (!above.rejected || Less(Plus(bound, reach), checker.Left(*above.rejected)));
    bool greatest = false;
    const bool at_extreme = (at == Row::At::kLeast || at == Row::At::kGreatest) && below.kept &&
                            *below.kept == *above.kept && extreme_of(below, greatest) &&
                            greatest == (at == Row::At::kGreatest) && least_step > 2 * error * (1 + 0x1p-40);
    if (at_extreme) return true;  // the extreme's texts sum to the bound; every other value a coefficient away
    const Exact text = checker.BoundRead(b, at, on);
    if (below.kept) {
      bool ok = true;
      if (!checker.EachWithin(*below.kept, *above.kept, [&](const Exact &read) {
            ok = Compare(read, text) == 0;
            return ok;
          }) || !ok)
        return false;
    }
    if (!rejected_clear) {
      const Units lo = checker.UnitsOf(b - reach - HalfUnit(b) * 4, false) + checker.constant;
      const Units hi = checker.UnitsOf(b + reach + HalfUnit(b) * 4, true) + checker.constant;
      const std::optional<Units> kept_lo = below.kept, kept_hi = above.kept;
      bool ok = true;
      const auto each = [&](Units from, Units to) {
        return from > to || (checker.EachWithin(from, to, [&](const Exact &read) {
                 ok = Compare(read, text) != 0;
                 return ok;
               }) && ok);
      };
      if (kept_lo ? !(each(lo, *kept_lo - 1) && each(*kept_hi + 1, hi)) : !each(lo, hi)) return false;
    }
    return true;
  };
  // An equality that keeps no value: between the values beside its value,
  // the reader's allowance clear of both (the middle of the gap), else past
  // the greatest value or below the least.
  const auto between = [&]() -> std::optional<double> {
    if (!below.rejected || !above.rejected) return std::nullopt;
    const double lo = checker.LeftRounded(*below.rejected), hi = checker.LeftRounded(*above.rejected);
    const double margin = error + reading.tolerance + checker.SumError(std::max(std::abs(lo), std::abs(hi))) +
                          (checker.written ? checker.written->Allowance(std::max(std::abs(lo), std::abs(hi))) : 0.0);
    if (!(lo + margin < hi - margin)) return std::nullopt;
    return ShortestWithin(lo + margin + (hi - lo - 2 * margin) / 4, hi - margin - (hi - lo - 2 * margin) / 4);
  };
  const auto beyond = [&](bool greatest) -> std::optional<double> {
    const values::Search<Binary> *all = checker.Searched();
    if (!all) return std::nullopt;
    if (greatest) return MiddleBound(checker, Nearest{std::nullopt, all->Greatest()}, false, row.bound);
    return MiddleBound(checker, Nearest{std::nullopt, all->Least()}, true, row.bound);
  };

  // A bound at the value k itself (units of p), the exact sum of the texts
  // at one of its assignments (Row::At::kSum): the greatest of those sums
  // for an upper bound, the least for a lower one. None where the search's
  // variables are not the left side's in ascending order (a row's bits).
  const auto at_sum = [&](Units k, bool upper) -> std::optional<std::pair<double, values::Assignment>> {
    const values::Search<Binary> *all = checker.Searched();
    if (!all) return std::nullopt;
    const std::vector<Index> variables = VariablesOf(p);
    if (variables.size() != all->variables() || variables.size() > 64) return std::nullopt;
    for (std::size_t j = 0; j < variables.size(); ++j)
      if (all->Variable(j) != variables[j]) return std::nullopt;
    std::optional<Exact> best;
    values::Assignment on = 0;
    if (!all->ForEachWithin(k, k, 64, [&](values::Assignment x) {
          const Exact read = checker.ReadAt(*all, x);
          if (!best || (upper ? Compare(read, *best) > 0 : Compare(read, *best) < 0)) best = read, on = x;
          return true;
        }) ||
        !best)
      return std::nullopt;
    const double b = NearestDouble(*best);
    if (!std::isfinite(b)) return std::nullopt;
    return std::pair{b, on};
  };

  // The row: true where it is checked (or left as it is), false where no
  // bound above states it.
  const auto choose = [&]() -> bool {
    if (row.kind == Row::kRange) {
      if (!side(false, row.lower, row.lower_at, true) || !side(true, row.upper, row.upper_at, true)) return false;
      row.bound = row.lower;
      return true;
    }
    if (row.kind == K::LE) {
      if (!side(true, row.upper, row.upper_at, true)) return false;
      row.bound = row.upper;
      return true;
    }
    if (row.kind == K::GE) {
      if (!side(false, row.lower, row.lower_at, true)) return false;
      row.bound = row.lower;
      return true;
    }
    if (!std::isfinite(held.lower) || !std::isfinite(held.upper)) return true;
    if (below.kept.has_value() != above.kept.has_value()) return false;  // both ends of one set of kept values
    if (below.kept) {
      if (sound(row.bound, row.lower_at)) return true;
      bool greatest = false;
      if (*below.kept == *above.kept && extreme_of(below, greatest)) {
        const Row::At extreme = greatest ? Row::At::kGreatest : Row::At::kLeast;
        const double b = greatest ? s.greatest : s.least;
        if (sound(b, extreme)) {
          row.bound = row.lower = row.upper = b;
          row.lower_at = row.upper_at = extreme;
          return true;
        }
      }
      // One value kept, 1e-10 from the bound: that value's double, which its
      // texts may sum to exactly (a quadratic's least value, which is no sum
      // of one sign's coefficients).
      if (*below.kept == *above.kept) {
        const double b = checker.LeftRounded(*below.kept);
        if (b != row.bound && std::isfinite(b) && sound(b, Row::At::kValue)) {
          row.bound = row.lower = row.upper = b;
          row.lower_at = row.upper_at = Row::At::kValue;
          return true;
        }
      }
      // Else the range of the kept values, each side by the rule of one
      // bound: p >= lo and p <= hi, which hold the same values.
      row.kind = Row::kRange;
      if (!side(false, row.lower, row.lower_at, false) || !side(true, row.upper, row.upper_at, false)) return false;
      row.bound = row.lower;
      return true;
    }
    if (sound(row.bound, row.lower_at)) return true;
    std::optional<double> b = between();
    if (b && !sound(*b, Row::At::kValue)) b = std::nullopt;
    if (!b) {
      b = beyond(true);
      if (b && !sound(*b, Row::At::kValue)) b = beyond(false);
    }
    if (!b || !std::isfinite(*b) || !sound(*b, Row::At::kValue)) return false;
    row.bound = row.lower = row.upper = *b;
    row.lower_at = row.upper_at = Row::At::kValue;
    return true;
  };
  const Row typed = row;
  const bool chosen = choose();
  if constexpr (!ReadBack::kActive) {
    if (!chosen) refuse();
  } else {
    std::optional<std::string> reason;
    if (chosen) {
      if (SameRow(row, typed) && !read_back.always &&
          (read_back.as_formed || !MayBeRefused(checker, row, magnitude, terms)))
        return;
      reason = read_back.Refusal(row);
      if (!reason) return;
    }
    // The search of other bounds (see above). Each bound on a side holds
    // its kept value and rejects the one beyond, read exactly; `free`, a
    // side that keeps every value beyond its kept one.
    struct Bound {
      double b = 0.0;
      Row::At at = Row::At::kValue;
      bool free = false;
      values::Assignment on = 0;
    };
    const auto bounds_on = [&](bool upper) {
      std::vector<Bound> out;
      const Nearest n = NearestOn(*near, upper);
      const auto add = [&](double b, Row::At at, values::Assignment on = 0) {
        if (!std::isfinite(b)) return;
        for (const Bound &o : out)
          if (!o.free && o.b == b && o.at == at && o.on == on) return;
        if (SideSound(checker, n, b, at, upper, on)) out.push_back({b, at, false, on});
      };
      if (n.kept && !n.rejected) out.push_back({0.0, Row::At::kValue, true});
      bool greatest = false;
      if (extreme_of(n, greatest))
        add(greatest ? s.greatest : s.least, greatest ? Row::At::kGreatest : Row::At::kLeast);
      if (n.kept && n.rejected) {
        const double k = checker.LeftRounded(*n.kept), r = checker.LeftRounded(*n.rejected);
        const double margin =
            error + reading.tolerance + (checker.written ? checker.written->Allowance(r) : 0.0);
        const double inner = upper ? k + error : k - error, outer = upper ? r - margin : r + margin;
        if (upper ? inner < outer : outer < inner) {
          for (const double part : {1.0, 0x1p-3, 0x1p-6, 0x1p-12}) {
            const double far = inner + (outer - inner) * part;
            for (const double b : upper ? DecimalsWithin(inner, far, 2) : DecimalsWithin(far, inner, 2))
              add(b, Row::At::kValue);
          }
        }
        add(k, Row::At::kValue);
        add(upper ? k + 4 * HalfUnit(k) : k - 4 * HalfUnit(k), Row::At::kValue);
        if (const auto v = at_sum(*n.kept, upper)) add(v->first, Row::At::kSum, v->second);
      }
      if (!n.kept && n.rejected)
        if (const auto b = MiddleBound(checker, n, upper, upper ? row.upper : row.lower)) add(*b, Row::At::kValue);
      return out;
    };
    constexpr int kMostTries = 64;
    int tries = 0;
    const auto offer = [&](const Row &r) {
      ++tries;
      const auto why = read_back.Refusal(r);
      if (!why) {
        row = r;
        return true;
      }
      if (!reason) reason = why;
      return false;
    };
    const auto one_sided = [&](bool upper, const Bound &b) {
      Row r = typed;
      r.kind = upper ? K::LE : K::GE;
      r.bound = r.lower = r.upper = b.b;
      r.lower_at = r.upper_at = b.at;
      r.lower_on = r.upper_on = b.on;
      return r;
    };
    const auto search_rows = [&] {
      if (typed.kind == K::LE || typed.kind == K::GE) {
        const bool upper = typed.kind == K::LE;
        for (const Bound &b : bounds_on(upper))
          if (!b.free && tries < kMostTries && offer(one_sided(upper, b))) return true;
        return false;
      }
      if (typed.kind == K::EQ) {
        if (!std::isfinite(held.lower) || !std::isfinite(held.upper)) return false;
        if (below.kept.has_value() != above.kept.has_value()) return false;
        std::vector<Bound> equal;
        const auto value = [](std::optional<double> b) { return Bound{b ? *b : std::nan(""), Row::At::kValue}; };
        if (!below.kept) {
          equal = {{typed.bound, typed.lower_at}, value(between()), value(beyond(true)), value(beyond(false))};
        } else if (*below.kept == *above.kept) {
          bool greatest = false;
          equal.push_back({typed.bound, typed.lower_at});
          if (extreme_of(below, greatest))
            equal.push_back({greatest ? s.greatest : s.least, greatest ? Row::At::kGreatest : Row::At::kLeast});
          equal.push_back({checker.LeftRounded(*below.kept), Row::At::kValue});
          if (const auto v = at_sum(*below.kept, true)) equal.push_back({v->first, Row::At::kSum, false, v->second});
        }
        for (const Bound &b : equal) {
          if (!std::isfinite(b.b) || !sound(b.b, b.at, b.on)) continue;
          Row r = typed;
          r.bound = r.lower = r.upper = b.b;
          r.lower_at = r.upper_at = b.at;
          r.lower_on = r.upper_on = b.on;
          if (offer(r)) return true;
        }
        if (!below.kept) return false;
      }
      // Two bounds, or one where a side keeps every value beyond it: the
      // pairs in the order of their places in the two lists.
      const std::vector<Bound> lower = bounds_on(false), upper = bounds_on(true);
      for (std::size_t d = 0; d + 1 < lower.size() + upper.size(); ++d) {
        for (std::size_t i = 0; i <= d && i < lower.size(); ++i) {
          const std::size_t j = d - i;
          if (j >= upper.size()) continue;
          if (tries >= kMostTries) return false;
          const Bound &l = lower[i], &u = upper[j];
          if (l.free && u.free) continue;
          Row r = typed;
          if (l.free) {
            r = one_sided(true, u);
          } else if (u.free) {
            r = one_sided(false, l);
          } else {
            r.kind = Row::kRange;
            r.bound = r.lower = l.b;
            r.lower_at = l.at;
            r.lower_on = l.on;
            r.upper = u.b;
            r.upper_at = u.at;
            r.upper_on = u.on;
          }
          if (offer(r)) return true;
        }
      }
      return false;
    };
    if (search_rows()) return;
    // A row as RowOf gave it, which states the values exactly, stays where
    // no other bound reads back (a reader that takes the numbers as written
    // still reads it); a row moved or read on other terms is refused.
    if (chosen && SameRow(row, typed) && !read_back.always) return;
    if (!reason) refuse();
    throw std::invalid_argument(name() +
                                ": no bound a file can state both holds the values the constraint keeps and "
                                "reads back as a constraint: " +
                                *reason);
  }
}

}  // namespace tessel

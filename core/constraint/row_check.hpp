// The check of a row without a step where it is written (row.hpp states
// the rule each row follows): the bound RowOf chose, against the left
// side's values as the reader takes them, and, where it does not separate
// the values the constraint keeps from those it rejects, a bound that does.
//
// The model keeps the values of p that its test holds (HeldOf); a row
// `L <= B` (L = p less its constant) states them only if every kept value,
// as the reader reads the coefficients, is at most B and every rejected one
// lies past B by more than the reader's own allowance. The values of p are
// searched exactly (values.hpp): the kept value nearest the bound and the
// rejected one nearest it, each side for itself. How far a reader's value
// may lie from the exact value of p less its constant is bounded by the
// written numbers' errors: half a unit in the last place of each
// coefficient's double for its shortest text, the difference of a
// coefficient written as 1, -1 or left out (the LP terms); a bound's text
// lies within half a unit of its double, or, for the exact sum of the
// coefficients of one sign (Row::At), within the error of their sum in
// doubles (RowSide). A row is sound when the nearest values clear the
// bound by those errors and, on the rejected side, by the allowance the
// reader gives the row as written (its own test: this library's for the
// files it reads back, a fixed feasibility tolerance for a solver library).
//
// A bound that is not sound is replaced by the shortest decimal in the
// middle of the gap between the nearest kept and rejected values (an
// equality that holds no value: the middle of the gap around its value, or
// past the extremes), checked again; a row for which no bound is sound is
// refused, naming the row. A left side of more variables than the search
// lists (kListedVariables) keeps the rule of row.hpp unchecked.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/constraint/exact_ratio.hpp"
#include "core/constraint/kind.hpp"
#include "core/constraint/lattice.hpp"
#include "core/constraint/row.hpp"
#include "core/constraint/values.hpp"
#include "core/poly.hpp"

namespace tessel {

// How a reader takes a row's numbers.
struct RowReading {
  // Numbers as their shortest texts (a file), else as the doubles.
  bool texts = true;
  // A coefficient within 1e-10 of 1 or -1 is written as that, one within
  // 1e-10 of 0 is left out (the LP writer's terms).
  bool ones_alone = false;
  // How far past a bound the reader still holds a row, besides its own
  // test (a solver library's feasibility tolerance).
  double tolerance = 0.0;
  // The reader is this library: it tests the row as written with the
  // allowance of its rounding (HeldOf).
  bool library = true;
};

namespace row_check {

namespace exact_ratio = constraint::exact_ratio;
namespace values = constraint::values;
using exact_ratio::Dyadic;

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

// The coefficient c as the reader takes it.
inline double ReadCoefficient(double c, const RowReading &r) {
  if (r.ones_alone) {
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

// The value kept and the value rejected nearest one end of a held interval
// (`upper`: the values at most held.upper are kept), as values of p in the
// search's units: what the strict margin of a file row and the check both
// ask, searched once.
struct NearestUnits {
  bool upper = false;
  HeldInterval held;
  std::optional<values::Units> kept, rejected;
};

inline NearestUnits NearestUnitsOn(const values::Search<Binary> &s, const HeldInterval &held, bool upper) {
  std::array<values::Question, 2> q;
  if (upper) {
    q[0] = {s.AtMostBound(held.upper, held.upper_open), true, {}};
    q[1] = {s.AtLeastBound(held.upper, !held.upper_open), false, {}};
  } else {
    q[0] = {s.AtLeastBound(held.lower, held.lower_open), false, {}};
    q[1] = {s.AtMostBound(held.lower, !held.lower_open), true, {}};
  }
  s.Answer(std::span<values::Question>(q.data(), 2));
  return {upper, held, q[0].found, q[1].found};
}

inline bool SameEnd(const NearestUnits &n, const HeldInterval &held, bool upper) {
  if (n.upper != upper) return false;
  return upper ? n.held.upper == held.upper && n.held.upper_open == held.upper_open
               : n.held.lower == held.lower && n.held.lower_open == held.lower_open;
}

// The left side's values a row is checked against, and how a reader
// reads them.
struct Checker {
  const RowSide &side;
  const values::Search<Binary> &search;
  const RowReading &reading;
  Dyadic constant;
  // How far a value, the numbers as written read exactly, may lie from the
  // exact one; how far the value a reader forms of the numbers' doubles
  // may (the coefficients it takes as 1, -1 or 0).
  double error = 0.0, read_error = 0.0;
  std::optional<ValueLattice> written;  // the lattice a library reader finds
  const NearestUnits *asked = nullptr;  // an answer searched before

  // A value of p, in units, less the constant: the left side's value.
  Dyadic Left(values::Units v) const { return Minus(search.Exact(v), constant); }

  // The exact value of a bound's text lies within this of its double.
  double BoundError(double b, Row::At at) const {
    if (!reading.texts) return 0.0;  // the double itself
    double e = HalfUnit(b);
    if (at == Row::At::kLeast) e += side.least_error + error;
    if (at == Row::At::kGreatest) e += side.greatest_error + error;
    return e;
  }

  // Whether the reader holds the value x (exactly x plus or minus
  // `read_error` for each of its possible readings) of the row `kind b`.
  bool ReaderHolds(int kind, double b, const Dyadic &x, bool all) const {
    using K = Condition<double>;
    HeldInterval h;
    if (written && written->stepped()) {
      const auto test = LatticeTest(*written, kind, b);
      const double lo = exact_ratio::Approx(x) - read_error, hi = exact_ratio::Approx(x) + read_error;
      const bool a = test(lo), c = test(hi);
      return all ? (a && c) : (a || c);
    }
    if (written) {
      h = HeldOf(*written, kind, b);
    } else {
      switch (K::Effective(static_cast<K::Kind>(kind))) {
        case K::LE: h.upper = b; break;
        case K::GE: h.lower = b; break;
        default: h.lower = h.upper = b; break;
      }
    }
    // The solver's tolerance past the bound.
    const double t = reading.tolerance;
    // An end past the double range holds every value on its side (or none,
    // an upper end at -inf, a lower one at +inf).
    const Dyadic lower = std::isfinite(h.lower) ? exact_ratio::Of(h.lower) : Dyadic{};
    const Dyadic upper = std::isfinite(h.upper) ? exact_ratio::Of(h.upper) : Dyadic{};
    const Dyadic low_x = Plus(x, -read_error), high_x = Plus(x, read_error);
    // The reading of x nearest each end (all: the farthest).
    const auto above_lower = [&](const Dyadic &v) {
      if (!std::isfinite(h.lower)) return h.lower < 0;
      const Dyadic d = Plus(Minus(v, lower), t);
      return h.lower_open && t == 0 ? Sign(d) > 0 : Sign(d) >= 0;
    };
    const auto below_upper = [&](const Dyadic &v) {
      if (!std::isfinite(h.upper)) return h.upper > 0;
      const Dyadic d = Plus(Minus(upper, v), t);
      return h.upper_open && t == 0 ? Sign(d) > 0 : Sign(d) >= 0;
    };
    if (all) return above_lower(low_x) && below_upper(high_x);
    return above_lower(high_x) && below_upper(low_x);
  }
};

// The kept and the rejected value nearest a bound on one side of the held
// interval (`upper`: the values at most held.upper are kept), as left-side
// values.
struct Nearest {
  std::optional<Dyadic> kept, rejected;
};

inline Nearest NearestOn(const Checker &c, const HeldInterval &held, bool upper) {
  const NearestUnits u =
      c.asked && SameEnd(*c.asked, held, upper) ? *c.asked : NearestUnitsOn(c.search, held, upper);
  Nearest n;
  if (u.kept) n.kept = c.Left(*u.kept);
  if (u.rejected) n.rejected = c.Left(*u.rejected);
  return n;
}

// Whether `L <= b` (upper) or `L >= b` states the side: its kept value
// within the bound as every reading of the texts has it, its rejected one
// past it for the reader.
inline bool SideSound(const Checker &c, const Nearest &n, double b, Row::At at, bool upper, bool kept_exact) {
  using K = Condition<double>;
  const double e = c.BoundError(b, at);
  const int kind = upper ? K::LE : K::GE;
  if (n.kept && !kept_exact) {
    const Dyadic far = Plus(*n.kept, upper ? c.error : -c.error);
    const Dyadic bound = exact_ratio::Of(b);
    // far <= b - e (upper), far >= b + e.
    if (upper ? !LessEqual(Plus(far, e), bound) : !LessEqual(bound, Plus(far, -e))) return false;
    if (!c.ReaderHolds(kind, b, *n.kept, true)) return false;
  }
  if (n.rejected) {
    const Dyadic near = Plus(*n.rejected, upper ? -c.error : c.error);
    const Dyadic bound = exact_ratio::Of(b);
    if (upper ? !Less(Plus(bound, e), near) : !Less(near, Plus(bound, -e))) return false;
    if (c.ReaderHolds(kind, b, *n.rejected, false)) return false;
  }
  return true;
}

// A bound in the middle of the gap between kept and rejected (either may be
// missing), the reader's allowance kept clear of the rejected one.
inline std::optional<double> MiddleBound(const Checker &c, const Nearest &n, bool upper, double b) {
  const auto approx = [](const Dyadic &d) { return exact_ratio::Approx(d); };
  const double allowance = c.written ? c.written->Allowance(b) : 0.0;
  const double margin = c.error + allowance + c.reading.tolerance;
  if (n.kept && n.rejected) {
    const double k = approx(*n.kept), r = approx(*n.rejected);
    const double lo = upper ? k + c.error : r + margin, hi = upper ? r - margin : k - c.error;
    if (!(lo < hi)) return std::nullopt;
    return ShortestWithin(lo + (hi - lo) / 4, hi - (hi - lo) / 4);
  }
  if (n.kept) {
    const double k = approx(*n.kept), w = std::max(1e-9, 1e-9 * std::abs(k)) + c.error;
    return upper ? ShortestWithin(k + c.error + w / 2, k + c.error + w) : ShortestWithin(k - c.error - w, k - c.error - w / 2);
  }
  if (n.rejected) {
    const double r = approx(*n.rejected), w = std::max(1.0, std::abs(r));
    return upper ? ShortestWithin(r - margin - w, r - margin - w / 2) : ShortestWithin(r + margin + w / 2, r + margin + w);
  }
  return std::nullopt;
}

}  // namespace row_check

// Checks the row of `p <condition>` (p over binary variables, the side s
// and the row RowOf gave), replacing a bound that does not state the
// constraint's values for `reading` with one that does; refuses a row that
// no bound states, naming it (name()).
// `values`, where given, is the search of p's values (Search::Of(p)), and
// `asked` an answer of it (NearestUnitsOn) the check would ask again.
template <class Name>
void CheckRow(const Poly<Binary, double> &p, const RowSide &s, const RowCondition &cond, Row &row,
              const RowReading &reading, const Name &name,
              const constraint::values::Search<Binary> *values = nullptr,
              const row_check::NearestUnits *asked = nullptr) {
  using namespace row_check;
  using K = Condition<double>;
  if (s.lattice.stepped() || s.whole || !s.terms) return;
  std::optional<constraint::values::Search<Binary>> own;
  if (!values) {
    own = constraint::values::Search<Binary>::Of(p);
    if (!own) return;
    values = &*own;
  }
  const constraint::values::Search<Binary> *const search = values;
  // The left side as the reader takes it, and how far its values may lie
  // from the exact ones.
  Poly<Binary, double> written;
  written.Reserve(p.size());
  double error = 0.0, read_error = 0.0;
  for (const auto &[mono, coef] : p) {
    if (mono.size() == 0) continue;
    const double c = static_cast<double>(coef), r = ReadCoefficient(c, reading);
    read_error += std::abs(r - c);
    error += std::abs(r - c) + (reading.texts ? HalfUnit(r) : 0.0);
    if (r != 0.0) written.AddTerm(mono, r);
  }
  error *= 1 + 0x1p-40;
  read_error *= 1 + 0x1p-40;
  // Numbers near the end of the double range (a bound or an error past it)
  // are left to the writer, which refuses what it cannot write.
  const auto finite = [](double x) { return std::isfinite(x); };
  if (!finite(error) || !finite(row.lower) || !finite(row.upper) || !finite(row.bound) ||
      !finite(s.greatest - s.least))
    return;
  Checker checker{s, *search, reading, exact_ratio::Of(static_cast<double>(p.constant())), error, read_error,
                  std::nullopt, asked};
  if (reading.library) checker.written = constraint::LatticeOf(written);

  const ValueLattice &v = s.lattice;
  const auto refuse = [&] {
    throw std::invalid_argument(name() +
                                ": no bound a file can state holds exactly the values the constraint keeps "
                                "(the values it keeps and rejects lie closer than the numbers as written can tell)");
  };
  // A linear left side's least (greatest) value is its negative (positive)
  // coefficients summed: where a bound is the exact sum of their texts
  // (Row::At) and the kept value nearest it is that extreme, the kept
  // value's texts sum to the bound exactly, and every other value lies
  // inside it as the texts read.
  bool linear = true;
  for (const auto &[mono, coef] : p) linear = linear && mono.size() <= 1;
  const auto kept_is_extreme = [&](const Nearest &n, Row::At at) {
    if (!linear || !n.kept || at == Row::At::kValue || at == Row::At::kPoint) return false;
    const Dyadic extreme = checker.Left(at == Row::At::kLeast ? search->Least() : search->Greatest());
    return Sign(Minus(*n.kept, extreme)) == 0;
  };
  const auto side = [&](const HeldInterval &held, bool upper, double &bound, Row::At &at) {
    const Nearest n = NearestOn(checker, held, upper);
    if (SideSound(checker, n, bound, at, upper, kept_is_extreme(n, at))) return;
    // Every value on the bound's side kept: the extreme, as the
    // coefficients of its sign are written.
    if (linear && n.kept && !n.rejected) {
      const Row::At extreme = upper ? Row::At::kGreatest : Row::At::kLeast;
      const double b = upper ? s.greatest : s.least;
      if (SideSound(checker, n, b, extreme, upper, kept_is_extreme(n, extreme))) {
        bound = b, at = extreme;
        return;
      }
    }
    const std::optional<double> b = MiddleBound(checker, n, upper, bound);
    if (!b || !std::isfinite(*b) || !SideSound(checker, n, *b, Row::At::kValue, upper, false)) refuse();
    bound = *b;
    at = Row::At::kValue;
  };
  if (row.kind == Row::kRange) {
    side(HeldOf(v, K::GE, cond.lower), false, row.lower, row.lower_at);
    side(HeldOf(v, K::LE, cond.upper), true, row.upper, row.upper_at);
    row.bound = row.lower;
    return;
  }
  const HeldInterval held = HeldOf(v, cond.kind, cond.value);
  if (row.kind == K::LE) {
    side(held, true, row.upper, row.upper_at);
    row.bound = row.upper;
    return;
  }
  if (row.kind == K::GE) {
    side(held, false, row.lower, row.lower_at);
    row.bound = row.lower;
    return;
  }
  // An equality: every kept value held at the one bound, the nearest
  // rejected ones outside.
  Nearest below = NearestOn(checker, held, false), above = NearestOn(checker, held, true);
  // The least value at or above the lower end is kept only when the upper
  // end holds it too (and the greatest at or below the upper end).
  if (!std::isfinite(held.lower) || !std::isfinite(held.upper)) return;
  const auto holds = [&](const Dyadic &left) {
    const Dyadic value = exact_ratio::Sum(left, checker.constant);
    const int lo = Sign(Minus(value, exact_ratio::Of(held.lower))), hi = Sign(Minus(exact_ratio::Of(held.upper), value));
    return (held.lower_open ? lo > 0 : lo >= 0) && (held.upper_open ? hi > 0 : hi >= 0);
  };
  if (below.kept && !holds(*below.kept)) below.kept.reset();
  if (above.kept && !holds(*above.kept)) above.kept.reset();
  if (below.kept.has_value() != above.kept.has_value()) refuse();  // both ends of one set of kept values
  const auto sound = [&](double b, Row::At at) {
    const double e = checker.BoundError(b, at);
    if (below.kept) {
      // Kept values: the least and the greatest both held.
      if (!checker.ReaderHolds(K::EQ, b, *below.kept, true) || !checker.ReaderHolds(K::EQ, b, *above.kept, true))
        return false;
    }
    for (const auto *r : {&below.rejected, &above.rejected}) {
      if (!*r) continue;
      if (checker.ReaderHolds(K::EQ, b, **r, false)) return false;
      // Not on the bound as the texts read.
      const Dyadic d = Minus(**r, exact_ratio::Of(b));
      if (!Less(exact_ratio::Of(e + checker.error), Sign(d) < 0 ? exact_ratio::Negated(d) : d)) return false;
    }
    return true;
  };
  if (below.kept) {
    // Read exactly, `= b` holds a kept value only where its numbers sum to
    // b: certainly where b is the extreme the kept value is, as its
    // coefficients are written; where no text differs from its double, at
    // the kept value itself. A reader of doubles holds them within its
    // tolerance.
    const bool extreme = kept_is_extreme(below, row.lower_at) && kept_is_extreme(above, row.lower_at);
    const bool at_value = checker.error == 0 && Sign(Minus(*below.kept, *above.kept)) == 0 &&
                          Sign(Minus(*below.kept, exact_ratio::Of(row.bound))) == 0;
    if ((!reading.texts || extreme || at_value) && sound(row.bound, row.lower_at)) return;
    // Else the range of the kept values, each side by the rule of one
    // bound: p >= lo and p <= hi, which hold the same values.
    HeldInterval low, high;
    low.lower = held.lower, low.lower_open = held.lower_open;
    high.upper = held.upper, high.upper_open = held.upper_open;
    row.kind = Row::kRange;
    side(low, false, row.lower, row.lower_at);
    side(high, true, row.upper, row.upper_at);
    row.bound = row.lower;
    return;
  }
  if (sound(row.bound, row.lower_at)) return;
  std::optional<double> b;
  if (below.rejected && above.rejected) {
    // The middle of the gap between the values beside the equality's value,
    // the reader's allowance clear of both.
    const double lo = exact_ratio::Approx(*below.rejected), hi = exact_ratio::Approx(*above.rejected);
    const double margin = checker.error + reading.tolerance +
                          (checker.written ? checker.written->Allowance(std::max(std::abs(lo), std::abs(hi))) : 0.0);
    if (lo + margin < hi - margin) {
      b = ShortestWithin(lo + margin + (hi - lo - 2 * margin) / 4, hi - margin - (hi - lo - 2 * margin) / 4);
      if (!sound(*b, Row::At::kValue)) b = std::nullopt;
    }
  }
  if (!b && !below.kept) {
    // Past the greatest value.
    b = MiddleBound(checker, Nearest{std::nullopt, checker.Left(search->Greatest())}, false, row.bound);
  }
  if (!b || !std::isfinite(*b) || !sound(*b, Row::At::kValue)) refuse();
  row.bound = row.lower = row.upper = *b;
  row.lower_at = row.upper_at = Row::At::kValue;
}

}  // namespace tessel

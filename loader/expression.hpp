// What both model writers share: the sorted view of a polynomial of degree
// at most two, the row of a constraint, and the number format.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "core/constraint/condition.hpp"
#include "core/constraint/row.hpp"
#include "core/constraint/row_check.hpp"
#include "core/constraint/soundness.hpp"
#include "core/interrupt.hpp"
#include "core/poly.hpp"
#include "loader/numbers.hpp"
#include "loader/row_building.hpp"

namespace tessel::loader {

// A polynomial of degree at most two as its constant, its linear terms by
// index and its quadratic terms by index pair (lexicographic). The terms are
// copied out of the polynomial, so an Expression does not depend on it.
// Copying and sorting see Ctrl-C (the sort's comparisons count).
struct Expression {
  struct Linear {
    Index i;
    double c;
  };
  struct Quadratic {
    Index i, j;
    double c;
  };

  double constant = 0.0;
  std::vector<Linear> linear;
  std::vector<Quadratic> quadratic;

  explicit Expression(const Poly<Binary, double> &p) : Expression(p, RowSide()) {}
  // The terms with the coefficients a row's side states for them
  // (RowSide::Coefficient), the constant as it is. A term whose lattice
  // value is no step (what cancelled to within the rounding of the
  // magnitudes that met) is none.
  Expression(const Poly<Binary, double> &p, const RowSide &side) {
    utility::InterruptPoll poll;
    linear.reserve(p.size());
    for (const auto &[mono, coef] : p) {
      poll.Step();
      const double c = mono.size() == 0 ? coef : side.Coefficient(coef);
      if (mono.size() != 0 && c == 0.0) continue;
      switch (mono.size()) {
        case 0: constant = c; break;
        case 1: linear.push_back({mono[0], c}); break;
        case 2: quadratic.push_back({mono[0], mono[1], c}); break;
        default: throw std::logic_error("Expression holds terms of degree two at most");
      }
    }
    // An interrupt leaves the entries in some order, which nothing reads.
    std::sort(linear.begin(), linear.end(), [&poll](const Linear &a, const Linear &b) {
      poll.Step();
      return a.i < b.i;
    });
    std::sort(quadratic.begin(), quadratic.end(), [&poll](const Quadratic &a, const Quadratic &b) {
      poll.Step();
      return std::tie(a.i, a.j) < std::tie(b.i, b.j);
    });
    // Two terms with one key can only come from a corrupted polynomial.
    if (std::adjacent_find(linear.begin(), linear.end(), [](const Linear &a, const Linear &b) { return a.i == b.i; }) !=
            linear.end() ||
        std::adjacent_find(quadratic.begin(), quadratic.end(), [](const Quadratic &a, const Quadratic &b) {
          return a.i == b.i && a.j == b.j;
        }) != quadratic.end()) {
      throw std::logic_error("Duplicated key found in Expression");
    }
  }

  bool empty() const { return linear.empty() && quadratic.empty(); }
  // The largest variable index in use, if any.
  bool MaxIndex(Index &max) const {
    bool any = false;
    for (const Linear &t : linear) max = any ? std::max(max, t.i) : t.i, any = true;
    for (const Quadratic &t : quadratic) max = any ? std::max(max, t.j) : t.j, any = true;
    return any;
  }
};

// The row a file states for a constraint (StatementOf: `p <kind> value`, a
// range lo <= p <= hi, or the penalty "= 0"; core/constraint/row.hpp): its
// left side, whose coefficients are p's or, where like terms that cancelled
// left them off p's step, their lattice values (StatedSideOf), and its
// comparison (<=, >= or =, or both bounds of a range) with its bound on
// that left side, the constant moved to the right. A left side with the
// lattice of a step gets a lattice value (p <= 0.7 on quarters is written
// p <= 0.5, p < 0.75 too), one of whole values the last multiple of its
// coefficients' greatest common divisor inside the row (1e9 x <= 999999999
// is written 1e9 x <= 0); any other strict row is moved by
// kFileStrictMargin max(1, |r|), ten times the feasibility tolerance of
// 1e-6 (relative to max(1, |r|)) with which LP solvers such as GLPK and CBC
// read rows, and far beyond this module's own 1e-10, but not past the left
// side's extreme value while that meets the row. A row read back then holds
// the model's lattice values exactly, and of a left side without a step
// every value more than the margin inside a strict bound.
inline constexpr double kFileStrictMargin = 1e-5;

struct FileRow {
  Expression expression;
  Row row;
};

// How far the bound of a strict row without a step moves (RowOf): by
// kFileStrictMargin max(1, |r|), unless a value the row rejects lies within
// that margin of r; then, where the left side's values are searched (at
// most kListedVariables variables: `near`, the nearest values of the
// row's test), to the middle between that value and the nearest one the
// row keeps. The rejected value then lies as far from the bound as the
// values allow, where a reader that forms the row's squared penalty sees
// it: a margin's 1e-5 would cost 1e-10, less than the rounding of the
// penalty's coefficients (1.4142135623730951 x0 + x1 > 1.4142135623730951
// is written >= 1.9142135623730954, 2/7 x0 + 3/7 x1 > 0 as >=
// 0.14285714285714285).
inline double StrictMargin(const RowStatement<Binary, double> &stated, const RowSide &side,
                           const constraint::NearestValues *near) {
  const RowCondition &c = stated.condition;
  const double margin = kFileStrictMargin * std::max(1.0, std::abs(c.value - stated.poly->constant()));
  if (!side.NeedsMargin(c) || !near) return margin;
  using K = Condition<double>;
  const bool below = K::Effective(static_cast<K::Kind>(c.kind)) == K::LT;
  const double value = c.value;
  // The nearest value the row keeps and the nearest it rejects lie on
  // either side of its end: the gap between them, whose middle is the bound.
  const auto &kept = below ? near->kept_high : near->kept_low;
  const auto &rejected = below ? near->rejected_above : near->rejected_below;
  if (!kept || !rejected) return margin;
  const double k = std::ldexp(static_cast<double>(kept->units), near->exponent);
  const double x = std::ldexp(static_cast<double>(rejected->units), near->exponent);
  const double from_value = below ? value - k : k - value, gap = below ? x - k : k - x;
  if (gap - from_value >= margin) return margin;
  return from_value - gap / 2;
}

// How a file writes a row's coefficients: LP terms write a coefficient
// within 1e-10 of 1 or -1 as the variable alone (1 or -1) and leave out one
// within 1e-10 of 0; QPLIB lists a pair with twice its coefficient, which a
// reader halves.
struct CoefficientTexts {
  bool units_alone = false;
  bool doubled_pairs = false;
};
inline constexpr CoefficientTexts kLpCoefficients{true, false};
inline constexpr CoefficientTexts kQplibCoefficients{false, true};

// How a refusal names the row of the k-th constraint (from 0): by its label
// where it has one.
inline std::string RowLabel(const std::string &label, std::size_t k) {
  return label.empty() ? "Constraint " + std::to_string(k) : "Constraint '" + label + "'";
}

// How a file's reader takes back a row of a left side as the file writes
// it (row_check::NoReadBack): the row on the expression's terms, its bounds
// as their texts read back, built as the reader (`reads`) builds it.
struct FileReadBack {
  static constexpr bool kActive = true;
  bool always = false, as_formed = false;
  const Expression *expression = nullptr;
  CoefficientTexts how;
  RowReader reads = nullptr;
  // The left side as the reader forms it, when first asked.
  mutable std::optional<Poly<Binary, double>> left;
  // The reader's reason for refusing the row, or nothing where it builds it.
  std::optional<std::string> Refusal(const Row &row) const;
};

template <class Name>
void RefuseUnreadRow(const FileRow &r, CoefficientTexts how, RowReader reads, const Name &name);

// Whether a reader takes a term of e for another coefficient than e's: LP
// writes one within 1e-10 of 1 or -1 as the variable alone, which reads as
// 1 or -1 (1.00000000001 x0 - 0.0001 x1 then reads on a step of 1e-4).
inline bool ReadsOtherTerms(const Expression &e, CoefficientTexts how) {
  if (!how.units_alone) return false;
  RowReading reading;
  reading.ones_alone = true;
  return std::any_of(e.linear.begin(), e.linear.end(),
                     [&](const Expression::Linear &t) { return row_check::ReadCoefficient(t.c, 1, reading) != t.c; });
}

// The row of a constraint as a file writes it, checked against the left
// side's values as the file's numbers state them (CheckRow), in the texts
// `how` writes; `formed` the nearest values of the constraint's test where
// its builder searched them (Constraint::nearest), else they are searched
// here, once for the strict margin and the check; a row on a bound the
// check moved, on terms its reader takes for others, or with a rejected
// value near enough its bound for a builder to refuse it, is one its reader
// (`reads`) must build, else other bounds are searched (FileReadBack,
// CheckRow); `name()` names the row a refusal is about.
template <class Name>
FileRow FileRowOf(const RowStatement<Binary, double> &stated, const constraint::NearestValues *formed,
                  CoefficientTexts how, RowReader reads, const Name &name) {
  const RowCondition &c = stated.condition;
  const RowSide side = StatedSideOf(stated);
  std::unique_ptr<constraint::values::Search<Binary>> search;
  std::unique_ptr<constraint::NearestValues> found;
  const constraint::NearestValues *near = nullptr;
  if (!stated.penalty && !side.lattice.stepped() && !side.whole && side.terms) {
    const HeldInterval held = row_check::HeldOfCondition(side, c);
    if (formed && formed->held && row_check::SameHeld(*formed->held, held)) {
      near = formed;
    } else if (auto s = constraint::values::Search<Binary>::Of(*stated.poly)) {
      search = std::make_unique<constraint::values::Search<Binary>>(std::move(*s));
      found = std::make_unique<constraint::NearestValues>(row_check::NearestUnitsOf(*search, held));
      near = found.get();
    }
  }
  const double margin = StrictMargin(stated, side, near);
  FileRow r{Expression(*stated.poly, side), RowOf(side, c, ConditionTraits<double>::kTolerance, margin, 0.0)};
  if (near) {
    FileReadBack back;
    back.expression = &r.expression;
    back.how = how;
    back.reads = reads;
    back.always = ReadsOtherTerms(r.expression, how);
    // The constraint's builder weighed the row's values on p itself (no
    // constant to move) at the bounds as typed, as the reader builds the
    // comparison (load_lp a range too: as the clamp a builder forms by
    // default; load_qplib counts its encoding down from the upper end): the
    // row as RowOf gives it reads back.
    const Row &row = r.row;
    const bool at_value = row.lower_at == Row::At::kValue && row.upper_at == Row::At::kValue;
    const bool as_typed = c.range ? reads == LpReadsRow && row.kind == Row::kRange && row.lower == c.lower &&
                                        row.upper == c.upper
                                  : row.kind != Row::kRange && (row.HasLower() ? row.lower : row.upper) == c.value &&
                                        row.bound == c.value;
    back.as_formed =
        near == formed && stated.poly->constant() == 0 && !side.NeedsMargin(c) && at_value && as_typed;
    CheckRow(*stated.poly, side, c, r.row, RowReading{true, how.units_alone, 0.0, true, how.doubled_pairs}, name,
             near, search.get(), back);
  }
  return r;
}

// The shortest decimal text that reads back as the same double ("2", "0.5",
// "2.9999999999", "1e-10", "1e+20"). Infinities and NaN have no text the
// readers accept and are refused.
inline void AppendNumber(std::string &out, double v) {
  if (!std::isfinite(v)) {
    throw std::invalid_argument("Cannot write the non-finite number " + std::to_string(v) + " to a model file");
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

inline std::string NumberText(double v) {
  std::string s;
  AppendNumber(s, v);
  return s;
}

// The decimal digits `all` (no leading zeros) times 10^exponent, negated
// when `negative`, in as many digits as they take, trailing zeros dropped:
// positional between 1e-5 and 1e21, else d.ddde+XX; or, when `shorter`, in
// the shorter of the two forms, positional on a tie, as the shortest text of
// a double is written (AppendNumber: "3e+12", "0.0001", "1.5e-07").
inline void AppendDecimal(std::string &out, bool negative, std::string_view all, int exponent, bool shorter = false) {
  while (all.size() > 1 && all.back() == '0') all.remove_suffix(1), ++exponent;
  const int n = static_cast<int>(all.size());
  const int lead = n - 1 + exponent;  // the exponent of the first digit
  const std::string e = std::to_string(std::abs(lead));
  const std::size_t exponent_digits = std::max<std::size_t>(2, e.size());
  const std::size_t scientific = static_cast<std::size_t>(n) + (n > 1 ? 1 : 0) + 2 + exponent_digits;
  const std::size_t positional = exponent >= 0 ? static_cast<std::size_t>(n + exponent)
                                 : lead >= 0   ? static_cast<std::size_t>(n + 1)
                                               : static_cast<std::size_t>(1 - lead + n);
  if (negative) out += '-';
  if (shorter ? positional <= scientific : lead >= -5 && lead < 21) {
    if (exponent >= 0) {
      out.append(all).append(static_cast<std::size_t>(exponent), '0');
    } else if (lead >= 0) {
      out.append(all.substr(0, static_cast<std::size_t>(lead + 1))).append(".").append(all.substr(static_cast<std::size_t>(lead + 1)));
    } else {
      out.append("0.").append(static_cast<std::size_t>(-lead - 1), '0').append(all);
    }
    return;
  }
  out += all[0];
  if (n > 1) out.append(".").append(all.substr(1));
  out.append(lead < 0 ? "e-" : "e+").append(exponent_digits - e.size(), '0').append(e);
}

// The exact decimal of n / d, d = 2^i 5^j (at most 2 10^4 here, so that n
// / d is a whole number of units 10^-k, k = max(i, j), and |n| 10^k / d
// stays far within 128 bits for |n| below 2^62), in the form of the
// shortest text of a double (AppendDecimal): where that text of the double
// nearest to it has as many digits, the same text.
inline void AppendExactQuotient(std::string &out, int64_t n, int64_t d) {
  if (n == 0) {
    out += '0';
    return;
  }
  int twos = 0, fives = 0;
  int64_t rest = d;
  while (rest % 2 == 0) rest /= 2, ++twos;
  while (rest % 5 == 0) rest /= 5, ++fives;
  if (rest != 1) throw std::logic_error("An exact decimal needs a denominator 2^i 5^j");
  // n / d = n 5^(k - j) 2^(k - i) / 10^k.
  const int k = std::max(twos, fives);
  unsigned __int128 units = static_cast<unsigned __int128>(n < 0 ? -static_cast<__int128>(n) : n);
  for (int i = twos; i < k; ++i) units *= 2;
  for (int i = fives; i < k; ++i) units *= 5;
  char digits[40];
  char *end = digits + sizeof digits, *p = end;
  for (; units != 0; units /= 10) *--p = static_cast<char>('0' + static_cast<int>(units % 10));
  AppendDecimal(out, n < 0, std::string_view(p, static_cast<std::size_t>(end - p)), -k, true);
}

// The exact sum of numbers of one sign as a file writes them, each the
// shortest text of a double (AppendNumber) or half of one, and its text in
// as many digits as it takes ("2.71225845369026615"): the sum a reader
// taking the numbers as written finds, which may lie between doubles. The
// sum is kept as a whole number of units of its least power of ten, in
// limbs of 18 decimal digits (a few limbs unless the numbers lie many
// orders of magnitude apart).
class DecimalSum {
 public:
  // Adds the number the text of v states, halved when `half`.
  void Add(double v, bool half = false) {
    if (v == 0.0) return;
    if (!std::isfinite(v)) {
      throw std::invalid_argument("Cannot write the non-finite number " + std::to_string(v) + " to a model file");
    }
    if (!limbs_.empty() && (v < 0) != negative_) throw std::logic_error("DecimalSum adds numbers of one sign");
    negative_ = v < 0;
    // d.ddde+XX: the digits and the exponent of the last of them.
    char buf[40];
    const char *end = std::to_chars(buf, buf + sizeof buf, std::abs(v), std::chars_format::scientific).ptr;
    uint64_t digits = 0;
    int count = 0;
    const char *p = buf;
    for (; p < end && *p != 'e'; ++p) {
      if (*p != '.') digits = digits * 10 + static_cast<uint64_t>(*p - '0'), ++count;
    }
    int exponent = 0;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
    exponent -= count - 1;
    if (half) digits *= 5, exponent -= 1;
    if (limbs_.empty()) {
      exponent_ = exponent;
    } else if (exponent < exponent_) {
      Scale(exponent_ - exponent);
      exponent_ = exponent;
    }
    const int shift = exponent - exponent_;
    AddAt(static_cast<std::size_t>(shift / 18), static_cast<unsigned __int128>(digits) * Pow10(shift % 18));
  }

  // The sum's text: positional between 1e-5 and 1e21, else d.ddde+XX.
  std::string Text() const {
    std::string out;
    AppendText(out);
    return out;
  }
  void AppendText(std::string &out) const {
    if (limbs_.empty()) {
      out += '0';
      return;
    }
    // The digits, the most significant limb without its leading zeros.
    absl::InlinedVector<char, 80> digits(limbs_.size() * 18 + 1);
    char *d = digits.data();
    d = std::to_chars(d, d + 20, limbs_.back()).ptr;
    for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
      char limb[20];
      const char *end = std::to_chars(limb, limb + sizeof limb, limbs_[i]).ptr;
      const std::size_t n = static_cast<std::size_t>(end - limb);  // at most 18: a limb is below 10^18
      d = std::fill_n(d, n < 18 ? 18 - n : 0, '0');
      d = std::copy(static_cast<const char *>(limb), end, d);
    }
    AppendDecimal(out, negative_, std::string_view(digits.data(), static_cast<std::size_t>(d - digits.data())),
                  exponent_);
  }

 private:
  static constexpr uint64_t kLimb = 1000000000000000000ull;  // 10^18

  static unsigned __int128 Pow10(int k) {
    unsigned __int128 p = 1;
    while (k-- > 0) p *= 10;
    return p;
  }
  // Adds x (below 10^36) at limb `at`, carrying up.
  void AddAt(std::size_t at, unsigned __int128 x) {
    while (x != 0) {
      if (limbs_.size() <= at) limbs_.resize(at + 1, 0);
      x += limbs_[at];
      limbs_[at] = static_cast<uint64_t>(x % kLimb);
      x /= kLimb;
      ++at;
    }
  }
  // Multiplies the sum by 10^k: whole limbs, then the rest.
  void Scale(int k) {
    limbs_.insert(limbs_.begin(), static_cast<std::size_t>(k / 18), 0);
    const unsigned __int128 factor = Pow10(k % 18);
    unsigned __int128 carry = 0;
    for (uint64_t &limb : limbs_) {
      carry += static_cast<unsigned __int128>(limb) * factor;
      limb = static_cast<uint64_t>(carry % kLimb);
      carry /= kLimb;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<uint64_t>(carry % kLimb));
      carry /= kLimb;
    }
  }

  absl::InlinedVector<uint64_t, 4> limbs_;  // the sum in units of 10^exponent_, least limb first
  int exponent_ = 0;
  bool negative_ = false;
};

// The text of a row's lower or upper bound: its double's, or, at an extreme
// of the left side (Row::At), the exact sum of the texts of the
// coefficients of that sign as the file writes them, so that a reader taking
// the numbers as written finds the extreme at the bound, neither inside nor
// past it; at a value (kSum) the exact sum of the texts of the terms at its
// assignment.
// The exact number m 2^two 5^five in as many digits as it takes, in the
// form of the shortest text of a double (AppendDecimal).
inline void AppendExact(std::string &out, const row_check::Exact &x) {
  if (x.m == 0) {
    out += '0';
    return;
  }
  const int exponent = std::min(x.two, x.five);
  const row_check::Int digits =
      boost::multiprecision::abs(x.m) * (row_check::Int(1) << (x.two - exponent)) * row_check::Pow5(x.five - exponent);
  AppendDecimal(out, x.m < 0, digits.str(), exponent, true);
}

// The exact sum of the texts of e's terms as a file writes them (LP: a
// coefficient within 1e-10 of 1 or -1 as that, one within 1e-10 of 0 left
// out; QPLIB: a pair as half its doubled text) at the assignment `on`: bit j
// for the j-th of e's variables in ascending order (Row::At::kSum).
inline row_check::Exact SumAt(const Expression &e, uint64_t on, CoefficientTexts how) {
  std::vector<Index> variables;
  variables.reserve(e.linear.size() + 2 * e.quadratic.size());
  for (const auto &t : e.linear) variables.push_back(t.i);
  for (const auto &t : e.quadratic) variables.push_back(t.i), variables.push_back(t.j);
  std::sort(variables.begin(), variables.end());
  variables.erase(std::unique(variables.begin(), variables.end()), variables.end());
  const auto turned = [&](Index i) {
    const auto j = static_cast<std::size_t>(std::lower_bound(variables.begin(), variables.end(), i) - variables.begin());
    return j < 64 && (on >> j & 1) != 0;
  };
  RowReading reading;
  reading.ones_alone = how.units_alone;
  reading.doubled_pairs = how.doubled_pairs;
  row_check::Exact sum;
  for (const auto &t : e.linear)
    if (turned(t.i)) sum = row_check::Sum(sum, row_check::TermRead(t.c, 1, reading));
  for (const auto &t : e.quadratic)
    if (turned(t.i) && turned(t.j)) sum = row_check::Sum(sum, row_check::TermRead(t.c, 2, reading));
  return sum;
}

inline void AppendBound(std::string &out, const Expression &e, const Row &row, bool upper, CoefficientTexts how) {
  const Row::At at = upper ? row.upper_at : row.lower_at;
  if (at == Row::At::kValue) return AppendNumber(out, upper ? row.upper : row.lower);
  if (at == Row::At::kPoint) return AppendExactQuotient(out, upper ? row.upper_halves : row.lower_halves, 2 * row.denominator);
  if (at == Row::At::kSum) return AppendExact(out, SumAt(e, upper ? row.upper_on : row.lower_on, how));
  using T = CoefTraits<double>;
  const bool greatest = at == Row::At::kGreatest;
  DecimalSum sum;
  utility::InterruptPoll poll;
  for (const auto &t : e.linear) {
    poll.Step();
    if ((t.c > 0) != greatest) continue;
    if (how.units_alone && T::IsZero(t.c)) continue;
    sum.Add(how.units_alone && (T::IsOne(t.c) || T::IsMinusOne(t.c)) ? (t.c > 0 ? 1.0 : -1.0) : t.c);
  }
  for (const auto &t : e.quadratic) {
    poll.Step();
    if ((t.c > 0) != greatest) continue;
    if (how.doubled_pairs) {
      sum.Add(2.0 * t.c, true);
    } else {
      sum.Add(t.c);
    }
  }
  sum.AppendText(out);
}
inline void AppendBound(std::string &out, const FileRow &r, bool upper, CoefficientTexts how) {
  AppendBound(out, r.expression, r.row, upper, how);
}

// A row on a bound the row check moved off its constraint's (to hold the
// values the model keeps at its allowance's edge, or its extreme as the
// texts sum), or on terms its reader takes for others (ReadsOtherTerms), is
// one no builder has taken: its reader's slack or squared penalty may not
// resolve it where the constraint's own did
// (less_equal(10000 q0 + q1/3 + q2 + 0.0001 q3 + 1e6, 1000000.9999999999)
// keeps q2 = 1, 1e-10 past its bound, which a file must state at 1 or
// past it; the reader's slack then spares that value, and its squared gap
// of 1e-4 to the next one lies below the rounding of coefficients of 1e8).
// The row is built as its reader builds it, of the numbers as written read
// back (FileReadBack::Refusal), and the model is refused where the reader
// would refuse the file and no other bound serves (CheckRow), naming the
// row and the reader's reason (RefuseUnreadRow).
inline std::optional<std::string> FileReadBack::Refusal(const Row &row) const {
  if (!left) {
    RowReading reading;
    reading.ones_alone = how.units_alone;
    LikeTerms<int> terms;
    for (const auto &t : expression->linear)
      terms.Add(Binary::Single(t.i), row_check::ReadCoefficient(t.c, 1, reading), 0);
    for (const auto &t : expression->quadratic) terms.Add(Binary{t.i, t.j}, t.c, 0);  // QPLIB: twice it, halved
    Poly<Binary, double> p;
    terms.Into(p, [](int) { throw std::invalid_argument("a sum of coefficients beyond the double range"); });
    left = std::move(p);
  }
  const auto bound = [&](bool upper) {
    std::string text;
    AppendBound(text, *expression, row, upper, how);
    double v = 0.0;
    ReadReal(text, v);
    return v;
  };
  const double lower = row.HasLower() ? bound(false) : 0.0, upper = row.HasUpper() ? bound(true) : 0.0;
  try {
    reads(*left, row.kind, lower, upper);
  } catch (const std::invalid_argument &e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

template <class Name>
void RefuseUnreadRow(const FileRow &r, CoefficientTexts how, RowReader reads, const Name &name) {
  FileReadBack back;
  back.expression = &r.expression;
  back.how = how;
  back.reads = reads;
  if (const auto why = back.Refusal(r.row))
    throw std::invalid_argument(name() + ": no bound a file can state both holds the values the constraint keeps "
                                "and reads back as a constraint: " + *why);
}

}  // namespace tessel::loader

// The values of a polynomial of few variables nearest to given numbers,
// exactly, without a function call per value and, for a linear polynomial,
// without listing them all.
//
// Every coefficient (the constant too) is a double m 2^e, so all of them
// are whole numbers of one unit 2^e0, e0 the least exponent among them;
// where their magnitudes in that unit add up to less than 2^124, every value
// of the polynomial is a 128-bit integer of units, and sums of them are
// exact (in 64 bits where they fit, as they nearly always do). A value is
// found by the questions a constraint asks of it: the greatest value at
// most (or below) a number, the least at least (or above) one.
// - A linear polynomial's values are the sums of a value of each of two
//   halves of its variables (the constant with the first). Each half's
//   values are built sorted by merging, one variable at a time, the values
//   so far with the values so far moved by that variable's coefficient (2^k
//   values of k variables in 2^(k+1) steps, without a branch on the
//   values); the value nearest a bound is then found walking one half up
//   and the other down (the two halves' sizes added, not multiplied). 20
//   variables take two halves of 1,024 values, some 20 microseconds.
// - Any other polynomial's values are listed in Gray-code order, one
//   variable turned at a time, every question answered as each value comes.
// A polynomial of more than kListedVariables variables is not searched
// (2^20 values a question for one of higher degree), nor one whose
// coefficients span more than 128-bit sums hold (magnitudes 2^70 apart).
// A value found is also given an assignment that takes it (Witness), where
// a caller needs one: a polynomial of other values, or a reader's value of
// the same numbers, is then weighed at that assignment.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/constraint/exact_ratio.hpp"
#include "core/constraint/kind.hpp"
#include "core/interrupt.hpp"
#include "core/poly.hpp"

namespace tessel::constraint::values {

// The most variables a polynomial may have for its values to be searched.
inline constexpr std::size_t kListedVariables = 20;

using Units = __int128;

// Beyond every value a search holds (their magnitudes stay below 2^125).
inline constexpr Units kBeyond = Units(1) << 126;

// A question: the greatest value at most `bound` (`below`) or the least at
// least `bound`, in units; `found` its answer, none when no value lies
// there.
struct Question {
  Units bound = 0;
  bool below = true;
  std::optional<Units> found;
  // The assignment at which a polynomial of higher degree took `found`, as
  // its listing came to it (Search::Witness gives one for any polynomial).
  uint32_t listed = 0;
};

// The values, in a search's units, from lo to hi (none where lo > hi).
struct HeldRange {
  Units lo = -kBeyond, hi = kBeyond;
  bool empty() const { return lo > hi; }
  bool Holds(Units v) const { return lo <= v && v <= hi; }
};

// An assignment of a searched polynomial's variables: bit j set where the
// j-th of them (Search::Variable) is 1 on 0/1 variables, -1 on spins (the
// values turned from the kind's point 0, every variable 0, every spin +1).
using Assignment = uint32_t;

// The distinct variables of p, up to one more than kListedVariables, and
// their number (more than kListedVariables: p's values are not searched).
using ListedVariables = std::array<Index, kListedVariables + 1>;
template <class K, class C>
std::size_t ListVariables(const Poly<K, C> &p, ListedVariables &vars) {
  std::size_t n = 0;
  for (const auto &[m, c] : p) {
    for (const Index i : m) {
      if (std::find(vars.begin(), vars.begin() + n, i) == vars.begin() + n) vars[n++] = i;
      if (n > kListedVariables) return n;
    }
  }
  return n;
}

namespace detail {

using Parts = exact_ratio::OddParts;
inline Parts PartsOf(double x) { return exact_ratio::OddPartsOf(x); }

inline int BitsOf(Units a) {
  const auto u = static_cast<unsigned __int128>(a < 0 ? -a : a);
  const auto hi = static_cast<uint64_t>(u >> 64), lo = static_cast<uint64_t>(u);
  return hi != 0 ? 128 - std::countl_zero(hi) : 64 - std::countl_zero(lo);
}

// The sorted sums of `base` and every subset of `deltas` (2^k of them,
// equal ones as often as they come), into `out`, with `scratch` of the same
// size: each delta merged in turn (the values so far, and the same moved by
// it). A merge of two lists of n values gives 2n, so its first n and its
// last n are merged from either end at once, two independent chains of
// loads and comparisons without a branch on the values.
template <class T>
void SortedSums(T base, std::span<const T> deltas, T *out, T *scratch, utility::InterruptPoll &poll) {
  T *values = out, *merged = scratch;
  values[0] = base;
  std::size_t n = 1;
  for (const T d : deltas) {
    poll.Step(n);
    // The values so far moved by lo and by hi (0 and the delta, the lesser
    // first), both ascending.
    const T lo = d < 0 ? d : T(0), hi = d < 0 ? T(0) : d;
    const T *a = values, *b = values;                  // from the front
    const T *ra = values + n - 1, *rb = values + n - 1;  // from the back
    T *front = merged, *back = merged + 2 * n - 1;
    for (std::size_t k = 0; k < n; ++k) {
      // Every list ends above (below) what the other's front (back) needs:
      // n steps take at most n values from either list.
      const T x = *a + lo, y = *b + hi;
      const bool take_a = x <= y;
      *front++ = take_a ? x : y;
      a += take_a;
      b += !take_a;
      const T rx = *ra + lo, ry = *rb + hi;
      const bool take_rb = ry >= rx;
      *back-- = take_rb ? ry : rx;
      rb -= take_rb;
      ra -= !take_rb;
    }
    n *= 2;
    std::swap(values, merged);
  }
  if (values != out) std::copy(values, values + n, out);
}

// Two halves' values, sorted, whose sums are the polynomial's values, in the
// integer type T. The greatest sum at most a bound walks the first half up
// and the second down from the last that fits, the least sum at least one
// the first down and the second up: each step moves one of the two, chosen
// by a comparison, not a branch.
template <class T>
struct Halves {
  // Left uninitialised until the sums are written.
  std::unique_ptr<T[]> first, second;
  std::size_t nf_ = 0, ns_ = 0;

  T base_ = 0;

  Halves(T base, std::span<const T> deltas, std::size_t h, utility::InterruptPoll &poll)
      : nf_(std::size_t(1) << h), ns_(std::size_t(1) << (deltas.size() - h)), base_(base) {
    const std::unique_ptr<T[]> scratch(new T[std::max(nf_, ns_)]);
    first.reset(new T[nf_]);
    second.reset(new T[ns_]);
    SortedSums<T>(base, deltas.subspan(0, h), first.get(), scratch.get(), poll);
    SortedSums<T>(T(0), deltas.subspan(h), second.get(), scratch.get(), poll);
  }

  // The greatest f + s at most the bound, and the least at least it (the
  // values lie within a quarter of T's range, so its extremes mark none).
  std::optional<Units> GreatestAtMost(T bound) const { return Around(bound).first; }
  // The greatest f + s at most the bound and the least above it, in one
  // walk: the walk follows the edge between the sums at most the bound and
  // those above it, so for every first-half value it meets the least sum
  // above the bound of that value, or one of a lesser first-half value in
  // the same second-half column, which is no greater.
  std::pair<std::optional<Units>, std::optional<Units>> Around(T bound) const {
    const std::ptrdiff_t nf = static_cast<std::ptrdiff_t>(nf_);
    std::ptrdiff_t i = 0, j = static_cast<std::ptrdiff_t>(ns_) - 1;
    const T *const f = first.get(), *const s = second.get();
    constexpr T kNoneBelow = std::numeric_limits<T>::min(), kNoneAbove = std::numeric_limits<T>::max();
    T best = kNoneBelow, above = kNoneAbove;
    while (i < nf && j >= 0) {
      const T v = f[i] + s[j];
      const bool over = v > bound;
      const T kept = std::max(best, v), passed = std::min(above, v);
      best = over ? best : kept;
      above = over ? passed : above;
      j -= over;
      i += !over;
    }
    return {best != kNoneBelow ? std::optional<Units>(best) : std::nullopt,
            above != kNoneAbove ? std::optional<Units>(above) : std::nullopt};
  }
  std::optional<Units> LeastAtLeast(T bound) const {
    const std::ptrdiff_t ns = static_cast<std::ptrdiff_t>(ns_);
    std::ptrdiff_t i = static_cast<std::ptrdiff_t>(nf_) - 1, j = 0;
    const T *const f = first.get(), *const s = second.get();
    constexpr T kNone = std::numeric_limits<T>::max();
    T best = kNone;
    while (i >= 0 && j < ns) {
      const T v = f[i] + s[j];
      const bool under = v < bound;
      const T kept = std::min(best, v);
      best = under ? best : kept;
      j += under;
      i -= !under;
    }
    return best != kNone ? std::optional<Units>(best) : std::nullopt;
  }

  // The subsets of each half whose sums are a value v of the halves (one
  // that GreatestAtMost or LeastAtLeast found), as one mask over both
  // halves' deltas (the first half's in the low bits): the pair of sums
  // walked for as v is, then each half's subset of that sum, among its 2^h.
  std::optional<uint32_t> Witness(T v, std::span<const T> deltas, std::size_t h) const {
    const T *const f = first.get(), *const s = second.get();
    std::ptrdiff_t i = 0, j = static_cast<std::ptrdiff_t>(ns_) - 1;
    while (i < static_cast<std::ptrdiff_t>(nf_) && j >= 0 && f[i] + s[j] != v) {
      if (f[i] + s[j] > v) --j;
      else ++i;
    }
    if (i >= static_cast<std::ptrdiff_t>(nf_) || j < 0) return std::nullopt;
    // The subsets in Gray-code order, one delta turned at each step.
    const auto subset = [](T sum, std::span<const T> d) -> std::optional<uint32_t> {
      const uint32_t count = uint32_t(1) << d.size();
      T t = 0;
      uint32_t m = 0;
      for (uint32_t step = 0;; ++step) {
        if (t == sum) return m;
        if (step + 1 == count) return std::nullopt;
        const int k = std::countr_zero(step + 1);
        m ^= uint32_t(1) << k;
        t += (m >> k & 1) ? d[k] : -d[k];
      }
    };
    const auto a = subset(f[i] - base_, deltas.subspan(0, h)), b = subset(s[j], deltas.subspan(h));
    if (!a || !b) return std::nullopt;
    return *a | *b << h;
  }

  // Answers every question; a question of the least value at least b + 1
  // beside one of the greatest at most b takes the same walk (Around).
  void Answer(std::span<Question> questions, utility::InterruptPoll &poll) const {
    constexpr Units kLow = Units(std::numeric_limits<T>::min() / 4), kHigh = Units(std::numeric_limits<T>::max() / 4);
    std::array<bool, 8> done{};
    for (std::size_t k = 0; k < questions.size(); ++k) {
      if (k < done.size() && done[k]) continue;
      Question &q = questions[k];
      poll.Step(nf_ + ns_);
      // Bounds beyond T lie beyond every value.
      const T bound = static_cast<T>(std::clamp<Units>(q.bound, kLow, kHigh));
      if (q.bound == bound && bound < kHigh && bound > kLow) {
        // The partner: the other side of the same edge.
        const Units edge = q.below ? q.bound + 1 : q.bound - 1;
        std::size_t m = k + 1;
        while (m < questions.size() && m < done.size() && (done[m] || questions[m].below == q.below ||
                                                           questions[m].bound != edge))
          ++m;
        if (m < questions.size() && m < done.size()) {
          const auto [below, above] = Around(static_cast<T>(q.below ? q.bound : edge));
          q.found = q.below ? below : above;
          questions[m].found = q.below ? above : below;
          done[m] = true;
          continue;
        }
      }
      q.found = q.below ? GreatestAtMost(bound) : LeastAtLeast(bound);
    }
  }
};

// The values of a linear polynomial whose deltas span few units, as the
// set of offsets from its least value that its assignments reach: one
// bitset a variable, each the last shifted by the variable's |delta| and
// joined to it (a subset sum). The nearest value to a bound is the nearest
// bit set, and the last bitsets give an assignment of any value reached.
struct Reachable {
  int64_t least = 0;
  std::size_t n = 0, words = 0;
  int64_t span = 0;
  std::vector<uint64_t> layers;
  std::array<int64_t, kListedVariables> size{};
  uint32_t negative = 0;

  // Whether the bitsets cost less than the two halves' sorted sums.
  static bool Cheaper(std::span<const int64_t> deltas) {
    long double span = 0;
    for (const int64_t d : deltas) span += d < 0 ? -static_cast<long double>(d) : static_cast<long double>(d);
    const long double words = span / 64 + 1, halves = std::ldexp(1.0L, static_cast<int>(deltas.size() / 2) + 1);
    return (static_cast<long double>(deltas.size()) + 1) * words <= halves;
  }

  Reachable(int64_t base, std::span<const int64_t> deltas) : n(deltas.size()) {
    least = base;
    for (std::size_t j = 0; j < n; ++j) {
      const int64_t d = deltas[j];
      if (d < 0) least += d, negative |= uint32_t(1) << j;
      size[j] = d < 0 ? -d : d;
      span += size[j];
    }
    words = static_cast<std::size_t>(span / 64) + 1;
    layers.assign((n + 1) * words, 0);
    layers[0] = 1;
    for (std::size_t j = 0; j < n; ++j) {
      const uint64_t *prev = &layers[j * words];
      uint64_t *cur = &layers[(j + 1) * words];
      const auto ws = static_cast<std::size_t>(size[j] / 64);
      const int bs = static_cast<int>(size[j] % 64);
      for (std::size_t w = 0; w < words; ++w) {
        uint64_t moved = 0;
        if (w >= ws) {
          moved = prev[w - ws] << bs;
          if (bs != 0 && w >= ws + 1) moved |= prev[w - ws - 1] >> (64 - bs);
        }
        cur[w] = prev[w] | moved;
      }
    }
  }
  bool Reached(std::size_t layer, int64_t r) const {
    return (layers[layer * words + static_cast<std::size_t>(r / 64)] >> (r % 64) & 1) != 0;
  }
  std::optional<Units> GreatestAtMost(Units bound) const {
    if (bound < least) return std::nullopt;
    int64_t r = static_cast<int64_t>(std::min<Units>(bound - least, span));
    const uint64_t *last = &layers[n * words];
    auto w = static_cast<std::ptrdiff_t>(r / 64);
    uint64_t bits = last[w] & (r % 64 == 63 ? ~uint64_t(0) : (uint64_t(2) << (r % 64)) - 1);
    while (bits == 0 && --w >= 0) bits = last[w];
    if (bits == 0) return std::nullopt;
    return least + static_cast<int64_t>(w) * 64 + (63 - std::countl_zero(bits));
  }
  std::optional<Units> LeastAtLeast(Units bound) const {
    if (bound > least + span) return std::nullopt;
    const int64_t r = static_cast<int64_t>(std::max<Units>(bound - least, 0));
    const uint64_t *last = &layers[n * words];
    auto w = static_cast<std::size_t>(r / 64);
    uint64_t bits = last[w] & (~uint64_t(0) << (r % 64));
    while (bits == 0 && ++w < words) bits = last[w];
    if (bits == 0) return std::nullopt;
    return least + static_cast<int64_t>(w) * 64 + std::countr_zero(bits);
  }
  // An assignment taking the value v (bit j: the j-th variable turned), one
  // whose offset the bitsets reach.
  std::optional<uint32_t> Witness(Units v) const {
    if (v < least || v > least + span) return std::nullopt;
    int64_t r = static_cast<int64_t>(v - least);
    if (!Reached(n, r)) return std::nullopt;
    uint32_t taken = 0;
    for (std::size_t j = n; j-- > 0;) {
      if (Reached(j, r)) continue;
      taken |= uint32_t(1) << j;
      r -= size[j];
    }
    return taken ^ negative;
  }
  void Answer(std::span<Question> questions) const {
    for (Question &q : questions) q.found = q.below ? GreatestAtMost(q.bound) : LeastAtLeast(q.bound);
  }
};

}  // namespace detail

template <class K>
class Search {
 public:
  // The search of p's values; none where p has more than kListedVariables
  // variables or coefficients that 128-bit sums do not hold. p's
  // coefficients are finite.
  static std::optional<Search> Of(const Poly<K, double> &p) {
    ListedVariables vars;
    const std::size_t n = ListVariables(p, vars);
    if (n > kListedVariables) return std::nullopt;
    std::sort(vars.begin(), vars.begin() + n);
    Search s;
    s.variables_ = n;
    s.vars_ = vars;
    // The unit: the least exponent of the coefficients' odd parts; their
    // magnitudes in it must add up, twice over for spins, below 2^124.
    bool any = false;
    for (const auto &[m, c] : p) {
      if (!std::isfinite(c)) return std::nullopt;
      const detail::Parts d = detail::PartsOf(c);
      if (d.m == 0) continue;
      s.exponent_ = any ? std::min(s.exponent_, d.e) : d.e;
      any = true;
    }
    long double reach = 0;
    for (const auto &[m, c] : p) reach += std::ldexp(static_cast<long double>(std::abs(c)), -s.exponent_);
    if (!(reach < 0x1p123L)) return std::nullopt;
    // Sums within 64 bits (twice the reach, the deltas of spins) are summed
    // in them.
    s.narrow_ = reach < 0x1p60L;
    s.terms_.reserve(p.size());
    bool linear = true;
    for (const auto &[m, c] : p) {
      const detail::Parts d = detail::PartsOf(c);
      if (d.m == 0) continue;
      const Units u = static_cast<Units>(d.m) << (d.e - s.exponent_);
      uint32_t mask = 0;
      for (const Index i : m)
        mask |= uint32_t(1) << (std::lower_bound(vars.begin(), vars.begin() + n, i) - vars.begin());
      if (mask == 0) {
        s.constant_ += u;
        continue;
      }
      linear = linear && std::popcount(mask) == 1;
      s.terms_.push_back({mask, u});
    }
    if (linear) s.BuildHalves();
    s.linear_ = linear;
    return s;
  }

  int exponent() const { return exponent_; }
  std::size_t variables() const { return variables_; }
  // The j-th of the variables, in ascending order of their indices.
  Index Variable(std::size_t j) const { return vars_[j]; }

  // An assignment at which the polynomial takes the value v, one that a
  // question found (none for another number); for a polynomial of higher
  // degree, the one the question's listing came to (`q.listed`).
  std::optional<Assignment> Witness(const Question &q) const {
    if (!q.found) return std::nullopt;
    if (!linear_) return q.listed;
    if (bits_) return bits_->Witness(*q.found);
    if (narrow_) return narrow_halves_->Witness(static_cast<int64_t>(*q.found), narrow_deltas(), variables_ / 2);
    return wide_halves_->Witness(*q.found, std::span<const Units>(deltas_.data(), variables_), variables_ / 2);
  }
  // The value at an assignment, in units.
  Units ValueAt(Assignment x) const {
    constexpr bool kSpins = KindTraits<K>::kValueSpacing == 2;
    Units v = constant_;
    for (const Term &t : terms_) {
      if (kSpins) v += std::popcount(t.mask & x) % 2 ? -t.coef : t.coef;
      else if ((t.mask & x) == t.mask) v += t.coef;
    }
    return v;
  }

  // Gives f (which returns false to stop) every assignment at which the
  // polynomial takes a value from lo to hi (units), in no set order; false
  // where f stopped, where there are more than `most` of them, or where they
  // are not listed (a polynomial of higher degree in more than 12
  // variables). A linear polynomial's are each half's subsets with their
  // sums, the second half's sorted, every sum of the first matched by the
  // range of the second's that brings it within lo to hi.
  template <class F>
  bool ForEachWithin(Units lo, Units hi, std::size_t most, F &&f) const {
    if (lo > hi) return true;
    std::size_t count = 0;
    const auto offer = [&](Assignment x) { return ++count <= most && f(x); };
    if (!linear_) {
      if (variables_ > 12) return false;
      for (Assignment x = 0; x < (Assignment(1) << variables_); ++x) {
        const Units v = ValueAt(x);
        if (v >= lo && v <= hi && !offer(x)) return false;
      }
      return true;
    }
    const std::size_t h = variables_ / 2;
    const auto subsets = [&](std::size_t from, std::size_t to, std::vector<std::pair<Units, Assignment>> &out) {
      const Assignment n = Assignment(1) << (to - from);
      out.resize(n);
      for (Assignment m = 0; m < n; ++m) {
        Units t = 0;
        for (std::size_t k = 0; k < to - from; ++k)
          if (m >> k & 1) t += deltas_[from + k];
        out[m] = {t, m << from};
      }
    };
    std::vector<std::pair<Units, Assignment>> first, second;
    subsets(0, h, first);
    subsets(h, variables_, second);
    std::sort(second.begin(), second.end());
    const Units base = ValueAt(0);
    for (const auto &[sum, mask] : first) {
      const Units from = lo - base - sum, to = hi - base - sum;
      auto it = std::lower_bound(second.begin(), second.end(), std::pair<Units, Assignment>(from, 0));
      for (; it != second.end() && it->first <= to; ++it)
        if (!offer(mask | it->second)) return false;
    }
    return true;
  }

  // x in units, rounded down (`up` false) or up; beyond every value (by
  // kBeyond) where it lies beyond what 128 bits hold. x is not NaN.
  Units UnitsOf(double x, bool up) const {
    if (std::isinf(x)) return x > 0 ? kBeyond : -kBeyond;
    const detail::Parts d = detail::PartsOf(x);
    if (d.m == 0) return 0;
    const int shift = d.e - exponent_;
    if (shift >= 0) {
      if (shift + detail::BitsOf(d.m) > 125) return d.m > 0 ? kBeyond : -kBeyond;
      return static_cast<Units>(d.m) << shift;
    }
    if (-shift >= 64) return d.m > 0 ? (up ? 1 : 0) : (up ? 0 : -1);
    // floor(m / 2^k) by an arithmetic shift; up adds 1 where bits are cut.
    const int64_t q = d.m >> -shift;
    // The mask in unsigned arithmetic: at a shift of 63, 2^63 is no int64_t.
    const bool cut = (static_cast<uint64_t>(d.m) & ((uint64_t(1) << -shift) - 1)) != 0;
    return static_cast<Units>(q) + (up && cut ? 1 : 0);
  }

  // The greatest value v <= x (v < x when `strict`), and the least v >= x
  // (v > x when `strict`): bounds in units for a Question.
  Units AtMostBound(double x, bool strict) const {
    // strict: v < x <=> v <= ceil(x) - 1; else v <= floor(x).
    const Units u = UnitsOf(x, strict);
    return strict ? u - 1 : u;
  }
  Units AtLeastBound(double x, bool strict) const {
    // strict: v > x <=> v >= floor(x) + 1; else v >= ceil(x).
    const Units u = UnitsOf(x, !strict);
    return strict ? u + 1 : u;
  }

  // Answers every question.
  void Answer(std::span<Question> questions) const {
    utility::InterruptPoll poll;
    if (!linear_) return List(questions, poll);
    if (bits_) return bits_->Answer(questions);
    if (narrow_) return narrow_halves_->Answer(questions, poll);
    wide_halves_->Answer(questions, poll);
  }

  // Whether some value lies in [lo, hi].
  bool AnyWithin(Units lo, Units hi) const {
    if (lo > hi) return false;
    const auto v = GreatestAtMost(hi);
    return v && *v >= lo;
  }

  std::optional<Units> GreatestAtMost(Units bound) const {
    Question q{bound, true, {}};
    Answer(std::span<Question>(&q, 1));
    return q.found;
  }
  std::optional<Units> LeastAtLeast(Units bound) const {
    Question q{bound, false, {}};
    Answer(std::span<Question>(&q, 1));
    return q.found;
  }

  // The values (in units) that a test holding `held` keeps, as the test
  // compares them: each value, the exact sum of its terms, rounded once to
  // the nearest double (ties to even) against the interval's doubles. So a
  // value the test keeps at the allowance's edge, which its double meets
  // and its exact sum passes by less than half a unit, is kept here too.
  // [lo, hi]; lo > hi where none is kept.
  HeldRange Held(const HeldInterval &held) const {
    HeldRange r;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (std::isfinite(held.lower)) r.lo = FirstRoundingTo(held.lower_open ? std::nextafter(held.lower, kInf) : held.lower);
    else if (held.lower > 0) r.lo = kBeyond;
    if (std::isfinite(held.upper)) {
      const double u = held.upper_open ? std::nextafter(held.upper, -kInf) : held.upper;
      r.hi = std::isfinite(u) && u < std::numeric_limits<double>::max() ? FirstRoundingTo(std::nextafter(u, kInf)) - 1
                                                                         : kBeyond;
    } else if (held.upper < 0) {
      r.hi = -kBeyond;
    }
    return r;
  }

  // The least and greatest values.
  Units Least() const { return *LeastAtLeast(-kBeyond); }
  Units Greatest() const { return *GreatestAtMost(kBeyond); }

  // A value as the nearest double, and exactly.
  double Rounded(Units v) const { return std::ldexp(static_cast<double>(v), exponent_); }
  exact_ratio::Dyadic Exact(Units v) const {
    const bool negative = v < 0;
    const auto u = static_cast<unsigned __int128>(negative ? -v : v);
    exact_ratio::Int i = exact_ratio::Int(static_cast<uint64_t>(u >> 64));
    i <<= 64;
    i += exact_ratio::Int(static_cast<uint64_t>(u));
    return {negative ? exact_ratio::Int(-i) : i, exponent_};
  }

 private:
  struct Term {
    uint32_t mask;
    Units coef;
  };

  void BuildHalves() {
    // Each variable moves the value by its delta from the value at the
    // kind's point 0 (every variable 0, every spin +1): c, or -2c on spins.
    constexpr bool kSpins = KindTraits<K>::kValueSpacing == 2;
    std::array<Units, kListedVariables> delta{};
    Units base = constant_;
    for (const Term &t : terms_) {
      const int j = std::countr_zero(t.mask);
      if (kSpins) {
        base += t.coef;
        delta[j] += -2 * t.coef;
      } else {
        delta[j] += t.coef;
      }
    }
    deltas_ = delta;
    utility::InterruptPoll poll;
    if (narrow_) {
      for (std::size_t j = 0; j < variables_; ++j) narrow_deltas_[j] = static_cast<int64_t>(delta[j]);
      if (detail::Reachable::Cheaper(narrow_deltas())) {
        bits_.emplace(static_cast<int64_t>(base), narrow_deltas());
        return;
      }
      narrow_halves_.emplace(static_cast<int64_t>(base), narrow_deltas(), variables_ / 2, poll);
      return;
    }
    wide_halves_.emplace(base, std::span<const Units>(deltas_.data(), variables_), variables_ / 2, poll);
  }
  // The deltas in 64 bits, where they fit (narrow_).
  std::span<const int64_t> narrow_deltas() const { return std::span<const int64_t>(narrow_deltas_.data(), variables_); }

  // The least value in units whose nearest double (ties to even) is x or
  // more (x finite): the half-way point between x and the double below it,
  // itself where it rounds up to x.
  Units FirstRoundingTo(double x) const {
    using namespace exact_ratio;
    const double below = std::nextafter(x, -std::numeric_limits<double>::infinity());
    if (!std::isfinite(below)) return -kBeyond;
    // (below + x) / 2, exactly, in units of 2^(exponent_ - 1) and then 2^exponent_.
    const Dyadic mid = Sum(exact_ratio::Of(below), exact_ratio::Of(x));  // twice the half-way point
    const int shift = mid.e - 1 - exponent_;  // mid / 2 = mid.m 2^(shift) units
    const bool up_at_tie = Nearest(mid.m, Int(2), mid.e) == x;
    const Int bound = Int(1) << 125;
    Int whole, rest;
    if (shift >= 0) {
      whole = mid.m << shift;
      rest = 0;
    } else {
      // floor and remainder of mid.m / 2^-shift.
      const Int d = Int(1) << -shift;
      boost::multiprecision::divide_qr(mid.m, d, whole, rest);
      if (rest < 0) rest += d, whole -= 1;
    }
    // The half-way point lies at whole (+ rest): values at or past it (past
    // it where it rounds down) round to x or more.
    Int first = whole;
    if (rest != 0 || !up_at_tie) first += 1;
    if (first > bound) return kBeyond;
    if (first < -bound) return -kBeyond;
    const bool negative = first < 0;
    const Int a = negative ? Int(-first) : first;
    const auto lo = static_cast<uint64_t>(a & Int(~uint64_t(0))), hi = static_cast<uint64_t>(a >> 64);
    const Units u = static_cast<Units>((static_cast<unsigned __int128>(hi) << 64) | lo);
    return negative ? -u : u;
  }

  // Every value in Gray-code order from the kind's point 0, each term's
  // share (its coefficient where it counts, else 0; signed on spins)
  // updated as a variable turns.
  void List(std::span<Question> questions, utility::InterruptPoll &poll) const {
    constexpr bool kSpins = KindTraits<K>::kValueSpacing == 2;
    std::vector<std::vector<uint32_t>> of(variables_);
    for (uint32_t t = 0; t < terms_.size(); ++t)
      for (std::size_t j = 0; j < variables_; ++j)
        if (terms_[t].mask >> j & 1) of[j].push_back(t);
    std::vector<Units> share(terms_.size());
    Units value = constant_;
    for (std::size_t t = 0; t < terms_.size(); ++t) {
      share[t] = kSpins ? terms_[t].coef : 0;
      value += share[t];
    }
    uint32_t x = 0;
    const auto offer = [&](Units v) {
      for (Question &q : questions) {
        if (q.below ? (v <= q.bound && (!q.found || v > *q.found)) : (v >= q.bound && (!q.found || v < *q.found)))
          q.found = v, q.listed = x;
      }
    };
    const uint64_t count = uint64_t(1) << variables_;
    for (uint64_t step = 0;; ++step) {
      offer(value);
      if (step + 1 == count) break;
      if ((step & 1023) == 0) poll.Step(1024);
      const int j = std::countr_zero(step + 1);
      x ^= uint32_t(1) << j;
      for (const uint32_t t : of[j]) {
        const Units now = kSpins ? -share[t] : ((terms_[t].mask & x) == terms_[t].mask ? terms_[t].coef : Units(0));
        value += now - share[t];
        share[t] = now;
      }
    }
  }

  int exponent_ = 0;
  std::size_t variables_ = 0;
  ListedVariables vars_{};
  std::array<Units, kListedVariables> deltas_{};
  std::array<int64_t, kListedVariables> narrow_deltas_{};
  bool linear_ = true;
  Units constant_ = 0;
  std::vector<Term> terms_;
  bool narrow_ = false;
  std::optional<detail::Reachable> bits_;
  std::optional<detail::Halves<int64_t>> narrow_halves_;
  std::optional<detail::Halves<Units>> wide_halves_;
};

}  // namespace tessel::constraint::values

// What the constraint formulation needs to know about a variable kind and a
// coefficient type. The formulation is one template over (kind, coefficient);
// everything that differs between them is a member of these traits.
//
//   TermRange       least and greatest value of one term c m (binary: a
//                   product is 0 or 1; spins: -1 or 1); ValueRange adds them
//                   up with the constant
//   Quadratize      the kind's reduction to degree two (binary: by the
//                   quadratizer's method; spins: one reduction for all)
//   SlackGap        the polynomial whose square is the penalty of a range
//                   [lo, hi] of lattice points (ValueLattice): binary p - S
//                   with S the encoding's slack, spins 2p - S with S a sum of
//                   fresh spins (one per step of width, whatever the
//                   encoding), which takes the even values 2 lo .. 2 hi; on a
//                   lattice other than the whole numbers, S's values are
//                   scaled to the lattice's spacing and moved to its origin
//   SlackCount      how many fresh variables SlackGap draws for a width
//   LargestSlackWeight  the largest coefficient of those variables
//   TakesIntegerValues  whether every value of p is an integer (binary: all
//                   coefficients are; spins: the kind's step of 2c per term
//                   and the value with every spin +1 are); the slack of such
//                   a p counts in whole numbers
//   kValueSpacing, LatticeBase, LeftSideUnits  where the left side's values
//                   lie when its coefficients have a step g (value_step.hpp),
//                   in units of 1 / g's denominator: on LatticeBase + k
//                   kValueSpacing g (binary: 0 + k g; spins, every spin +1
//                   and then steps of 2g), from the least to the greatest of
//                   LeftSideUnits
//   SlackGapMagnitude  the sum of the magnitudes of the gap SlackGap
//                   squares, as p's values count it (the precision a
//                   penalty needs); kSlackGapScale how many times p's values
//                   that gap counts (binary 1, spins 2)
//   kHasRelaxations whether the penalty relaxations exist for the kind
//   kSlackAdvice    what helps when a range needs too many slack variables
//                   (kLatticeSlackAdvice: a range of fractional steps)
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/constraint/lattice.hpp"
#include "core/constraint/quadratizer.hpp"
#include "core/constraint/value_step.hpp"
#include "core/exact_sum.hpp"
#include "core/poly.hpp"

namespace tessel::constraint {

template <class K>
struct KindTraits;

// The left side of p (p without its constant) as its lattice v of a step
// holds it: every coefficient its lattice value, the whole number of steps
// it stands for times the step (the double nearest that fraction), which
// lies within the rounding p carries of it, below a quarter of a step. A
// penalty formed on it is the row as the lattice decides it: like terms
// that cancelled beside a large number (0.1 + 1e11 - 1e11 leaves
// 0.100006103515625) are their lattice values there too, so that the
// penalty vanishes where the row holds and nowhere else.
template <class K, class C>
Poly<K, C> LatticeLeft(const Poly<K, C> &p, const ValueLattice &v) {
  Poly<K, C> left;
  left.Reserve(p.size());
  const double den = static_cast<double>(v.step.denominator), units = static_cast<double>(v.step.units);
  for (const auto &[m, c] : p) {
    if (m.empty()) continue;
    const double steps = std::nearbyint(static_cast<double>(c) * den / units);
    left.AddTerm(m, static_cast<C>(steps * units / den));
  }
  return left;
}

// What the kinds share: the range of a polynomial counted term by term
// (exact for linear polynomials, a bound otherwise), from the kind's range
// of one term; and the reduction to degree two, the Quadratizer's own for
// the kind.
template <class K>
struct KindTraitsBase {
  // Computed in the wide type: the range of a 32-bit integer polynomial can
  // lie beyond 32 bits, and a wrapped end would make the range a lie. Real
  // coefficients are summed exactly and rounded once, so that an extreme is
  // the value the polynomial takes there (Poly::Decode), whatever the order
  // and the magnitudes of its terms.
  template <class C>
  static std::pair<WideCoef<C>, WideCoef<C>> ValueRange(const Poly<K, C> &p) {
    using W = WideCoef<C>;
    using T = CoefTraits<W>;
    if constexpr (!CoefTraits<C>::kIsInteger) {
      // A first pass in doubles with every addition's error kept decides
      // nearly every sum; only one it does not is summed again exactly.
      const auto end = [&p](bool high) {
        return SumRoundedOnce([&](auto &sum) {
          for (const auto &[m, c] : p) {
            const double w = static_cast<double>(c);
            const auto [tlo, thi] = m.empty() ? std::pair<double, double>{w, w} : KindTraits<K>::TermRange(w);
            sum.Add(high ? thi : tlo);
          }
        });
      };
      return {end(false), end(true)};
    }
    W lo = W(0), hi = W(0);
    for (const auto &[m, c] : p) {
      const W w = static_cast<W>(c);
      const auto [tlo, thi] = m.empty() ? std::pair<W, W>{w, w} : KindTraits<K>::TermRange(w);
      lo = T::Add(lo, tlo);
      hi = T::Add(hi, thi);
    }
    return {lo, hi};
  }

  template <class C>
  static Poly<K, C> Quadratize(const Poly<K, C> &p, Quadratizer &q) {
    return Quadratizer::Quadratize(p, q);
  }

  template <class C>
  static Poly<K, C> Quadratize(Poly<K, C> &&p, Quadratizer &q) {
    return Quadratizer::Quadratize(std::move(p), q);
  }

  template <class C>
  static bool IsInteger(C c) {
    if constexpr (CoefTraits<C>::kIsInteger) {
      return true;
    } else {
      return std::isfinite(c) && std::floor(c) == c;
    }
  }
};

template <>
struct KindTraits<Binary> : KindTraitsBase<Binary> {
  // A term c x1...xk (k >= 1) lies between min(c, 0) and max(c, 0).
  template <class C>
  static std::pair<C, C> TermRange(C c) {
    return c > C(0) ? std::pair<C, C>{C(0), c} : std::pair<C, C>{c, C(0)};
  }

  // A sum of products of 0/1 variables: every value is the constant plus
  // some of the other coefficients, an integer when they all are.
  template <class C>
  static bool TakesIntegerValues(const Poly<Binary, C> &p) {
    if constexpr (CoefTraits<C>::kIsInteger) {
      return true;
    } else {
      for (const auto &[m, c] : p)
        if (!IsInteger(c)) return false;
      return true;
    }
  }

  // Adds weight times a fresh 0/1 slack variable drawn from the quadratizer.
  template <class C>
  static void AddSlackVariable(Poly<Binary, C> &s, C weight, Quadratizer &q) {
    s.AddTerm(Binary::Single(q.NewVariable()), weight);
  }

  // A 0/1 left side with the step g takes whole multiples of g, 0 among
  // them (every variable 0), from its negative coefficients' sum to its
  // positive ones'.
  static constexpr int kValueSpacing = 1;
  static int64_t LatticeBase(const ValueStep &) { return 0; }
  static std::pair<int64_t, int64_t> LeftSideUnits(const ValueStep &s) {
    return {s.positive - s.magnitude, s.positive};
  }

  // p - S, S the encoding's slack over the lattice points [lo, hi] (its
  // variables drawn first). Off the whole numbers S is constant + spacing *
  // (the encoding's slack), and p is its left side as the lattice holds it
  // (LatticeLeft): its constant taken out, so that it cancels exactly, and
  // every coefficient its lattice value.
  template <class C, class E>
  static Poly<Binary, C> SlackGap(const Poly<Binary, C> &p, int64_t lo, int64_t hi, E, Quadratizer &q,
                                  const ValueLattice &v) {
    auto s = E::template Encode<Binary, C>(lo, hi, q);
    if constexpr (!CoefTraits<C>::kIsInteger) {
      if (!v.whole) {
        s *= v.spacing();
        return LatticeLeft(p, v) - std::move(s);
      }
    }
    return p - std::move(s);
  }
  template <class E>
  static uint64_t SlackCount(int64_t width) {
    return E::Count(width);
  }
  template <class E>
  static int64_t LargestSlackWeight(int64_t width) {
    return E::LargestWeight(width);
  }
  // The slack gap is p - S: p's values once.
  static constexpr int kSlackGapScale = 1;
  // p - c - spacing S sums the left side's magnitudes, S's constant (point
  // lo) and its weights (hi - lo points), in units.
  static double SlackGapMagnitude(const ValueLattice &v, int64_t lo, int64_t hi) {
    return v.MagnitudeUnits() + std::abs(v.PointUnits(lo)) + static_cast<double>(hi - lo) * v.SpacingUnits();
  }

  // The penalty relaxations are defined for 0/1 variables.
  static constexpr bool kHasRelaxations = true;

  // What to do about a range whose encoding needs too many slack variables.
  static constexpr const char *kSlackAdvice = "the Binary and Default formulations need only a few";
  static constexpr const char *kLatticeSlackAdvice = kSlackAdvice;
};

template <>
struct KindTraits<Ising> : KindTraitsBase<Ising> {
  // A term c s1...sk (k >= 1) lies between -|c| and |c|.
  template <class C>
  static std::pair<C, C> TermRange(C c) {
    const C a = CoefTraits<C>::Abs(c);
    return {CoefTraits<C>::Neg(a), a};
  }

  // With every spin +1 a polynomial takes the sum of its coefficients; any
  // other value differs from it by 2c for some of its terms c s1...sk. So its
  // values are integers when that sum and every 2c are, even where the
  // coefficients are halves.
  template <class C>
  static bool TakesIntegerValues(const Poly<Ising, C> &p) {
    if constexpr (CoefTraits<C>::kIsInteger) {
      return true;
    } else {
      C all_up = C(0);
      for (const auto &[m, c] : p) {
        if (!m.empty() && !IsInteger(c + c)) return false;
        all_up += c;
      }
      return IsInteger(all_up);
    }
  }

  // A spin left side with the step g takes the sum of its coefficients
  // (every spin +1) and values 2g apart from it, within plus or minus the
  // sum of their magnitudes.
  static constexpr int kValueSpacing = 2;
  static int64_t LatticeBase(const ValueStep &s) { return 2 * s.positive - s.magnitude; }
  static std::pair<int64_t, int64_t> LeftSideUnits(const ValueStep &s) { return {-s.magnitude, s.magnitude}; }

  // 2p - S with S = (lo + hi) + s_1 + ... + s_w, w = hi - lo fresh spins:
  // a sum of w spins takes -w, -w + 2, ..., w, so S takes exactly the even
  // values 2 lo .. 2 hi, and (2p - S)^2 can vanish exactly when p is an
  // integer of [lo, hi]. Off the whole numbers the gap is 2 L - (Left(lo) +
  // Left(hi)) - spacing (s_1 + ... + s_w) for p's left side L as the
  // lattice holds it (LatticeLeft), which vanishes exactly on the lattice
  // points lo .. hi (p's constant cancels exactly).
  // The encoding plays no part for spins.
  template <class C, class E>
  static Poly<Ising, C> SlackGap(const Poly<Ising, C> &p, int64_t lo, int64_t hi, E, Quadratizer &q,
                                 const ValueLattice &v) {
    Poly<Ising, C> gap;
    C spin = C(-1);
    if constexpr (!CoefTraits<C>::kIsInteger) {
      if (!v.whole) {
        spin = -v.spacing();
        gap = Poly<Ising, C>::Scale(LatticeLeft(p, v), C(2));
        gap.AddTerm(Ising(), -v.Units(v.UnitsAt(lo) + v.UnitsAt(hi)));
      }
    }
    if (v.whole) gap = Poly<Ising, C>::Scale(p, C(2));
    if (v.whole) gap.AddTerm(Ising(), CoefTraits<C>::Neg(static_cast<C>(lo + hi)));
    for (int64_t i = lo; i < hi; ++i) gap.AddTerm(Ising::Single(q.NewVariable()), spin);
    return gap;
  }
  template <class E>
  static uint64_t SlackCount(int64_t width) {
    return static_cast<uint64_t>(width);
  }
  template <class E>
  static int64_t LargestSlackWeight(int64_t width) {
    return width != 0 ? 1 : 0;
  }
  // The slack gap is 2p - S: p's values twice.
  static constexpr int kSlackGapScale = 2;
  // 2p - 2c - (points lo and hi) - spacing (s_1 + ... + s_w) sums twice the
  // left side's magnitudes, the two points and w spacings; halved, in units,
  // as p moves it.
  static double SlackGapMagnitude(const ValueLattice &v, int64_t lo, int64_t hi) {
    return v.MagnitudeUnits() + std::abs(v.PointUnits(lo) + v.PointUnits(hi)) / 2 +
           static_cast<double>(hi - lo) * v.SpacingUnits() / 2;
  }

  // The relaxations rest on 0/1 variables; spin constraints refuse them.
  static constexpr bool kHasRelaxations = false;

  // Every formulation of a spin constraint counts its range in unary spins.
  static constexpr const char *kSlackAdvice =
      "spin constraints draw one slack spin per unit of the range's width whatever the formulation: narrow the "
      "range, or state the constraint on binary variables, whose Binary and Default formulations need only a few";
  static constexpr const char *kLatticeSlackAdvice =
      "spin constraints draw one slack spin per step whatever the formulation: state the constraint on binary "
      "variables, whose Binary and Default formulations need only a few";
};

// The lattice of p's values (ValueLattice): the whole numbers for integer
// values, none where the left side has no step or where the rounding of p's
// values reaches a quarter of a step (the rounding its coefficients carry,
// Poly::rounding, and that of a value or bound of their magnitude:
// lattice.hpp), else the kind's lattice of the step. Whole values whose
// rounding reaches a quarter (products whose partial products passed 2^53,
// 12345 times 5676096518381.2, and numbers typed beyond 2^53, which may
// stand for a neighbouring whole number) have no lattice either: their
// exact values need not be the multiples of the stored coefficients' pitch.
template <class K, class C>
ValueLattice LatticeOf(const Poly<K, C> &p) {
  ValueLattice v;
  v.constant = static_cast<double>(p.constant());
  if constexpr (!CoefTraits<C>::kIsInteger) {
    double left = 0.0;
    for (const auto &[m, c] : p)
      if (!m.empty()) left += std::abs(static_cast<double>(c));
    v.left_magnitude = left;
    v.magnitude = std::abs(v.constant) + left;
    const double carried = p.rounding();
    v.rounding = carried;
    if (KindTraits<K>::TakesIntegerValues(p)) {
      // The values' pitch: the kind's spacing of the coefficients' step.
      if (const ValueStep s = LeftSideStep(p)) {
        v.pitch = s.Multiple(KindTraits<K>::kValueSpacing);
        v.origin = v.constant + s.Multiple(KindTraits<K>::LatticeBase(s) / s.units);
      } else if (const double g = DyadicStep(p); g > 1) {
        // Coefficients too large for the exact step (2^52 and more) are
        // still multiples of g; the origin (the value at the kind's point 0:
        // every variable 0, every spin +1) is a rounded sum, which
        // ViolationUnits allows for.
        v.pitch = KindTraits<K>::kValueSpacing * g;
        double all_up = 0;
        if (KindTraits<K>::kValueSpacing == 2)
          for (const auto &[m, c] : p)
            if (!m.empty()) all_up += static_cast<double>(c);
        v.origin = v.constant + all_up;
      }
      // Where the rounding carried reaches a quarter of a whole number, a
      // stored whole coefficient need not be the exact one, and the values
      // need not lie on the stored coefficients' multiples: no lattice.
      if (!(4 * carried < 1)) v.exact = false;
      return v;
    }
    v.step = LeftSideStep(p);
    const auto kept = [&](const ValueStep &s) {
      return s && 4 * (carried + v.ValueRounding()) < s.Multiple(KindTraits<K>::kValueSpacing);
    };
    // Where the typed step is finer than the rounding carried lets it keep,
    // the coefficients are read as their least denominators within that
    // rounding, where the step of those keeps.
    if (v.step && !kept(v.step)) {
      if (const ValueStep least = LeastDenominatorStep(p); kept(least)) v.step = least;
    } else if (v.step && v.step.denominator > 1 && p.left_rounding() > 0x1p-50 * left) {
      // Coefficients that carry more rounding than numbers as typed (like
      // terms that cancelled beside a large number: 0.1 + 1e12 - 1e12 is
      // 819/8192, 2.4e-5 from 0.1, and carries those 2.4e-5) are read as the
      // fractions of least denominator within it where that step keeps too:
      // a typed step finer than that rounding is not the one they were
      // formed from.
      if (const ValueStep least = LeastDenominatorStep(p); kept(least) && least.denominator < v.step.denominator)
        v.step = least;
    }
    if (!kept(v.step)) {
      v.exact = false;
      v.step = ValueStep();
      return v;
    }
    v.whole = false;
    v.base = KindTraits<K>::LatticeBase(v.step);
    v.spacing_units = KindTraits<K>::kValueSpacing * v.step.units;
    const auto [low, high] = KindTraits<K>::LeftSideUnits(v.step);
    v.least = (low - v.base) / v.spacing_units;
    v.greatest = (high - v.base) / v.spacing_units;
  }
  return v;
}

// How bounds of a coefficient type become the integer slack range of an
// encoding, and how bounds are compared with a tolerance.
template <class C>
struct BoundTraits;

template <>
struct BoundTraits<double> {
  static constexpr double kTolerance = 1e-10;
  static bool IsNaN(double v) { return std::isnan(v); }
  static bool IsInfinite(double v) { return std::isinf(v); }
  // Inward rounding: the least and greatest integers that the range holds
  // (within the tolerance), so that a slack never admits a value the
  // condition rejects.
  static double RoundUp(double v) { return std::ceil(v - kTolerance); }
  static double RoundDown(double v) { return std::floor(v + kTolerance); }
  static bool Near(double a, double b) { return std::abs(a - b) <= kTolerance; }
};

// Integer bounds and ends (in 64 bits, see WideCoef) are exact.
template <>
struct BoundTraits<int> {
  static constexpr int kTolerance = 0;
  static bool IsNaN(int64_t) { return false; }
  static bool IsInfinite(int64_t) { return false; }
  static int64_t RoundUp(int64_t v) { return v; }
  static int64_t RoundDown(int64_t v) { return v; }
  static bool Near(int64_t a, int64_t b) { return a == b; }
};

}  // namespace tessel::constraint

// Reduction of binary polynomials of any degree to degree two.
//
// A `tessel::Quadratizer` is the numbering state that one quadratic model owns
// for its lifetime: the method code, the next free variable index (every
// ancillary or slack variable takes it and increments it), the map from input
// to logical variable indices, and the table of variable pairs that stand for
// an ancillary variable. Every polynomial reduced through one Quadratizer
// shares that numbering and that pair table.
//
// Methods (the method code):
//   1  substitution: pairs of variables are replaced by ancillary variables,
//      reusing pairs already in the table, under a penalty that vanishes
//      exactly when the ancillary variable equals the pair's product;
//   2  substitution for non-negative terms, KZFD for negative ones;
//   4  sequential substitution: pairs taken two at a time from a queue;
//   any other code: KZFD (one ancillary variable, no penalty) for negative
//      terms and Ishikawa's reduction (floor((n-1)/2) ancillary variables, no
//      penalty) for the others.
// For every assignment of the input's variables, the minimum of the result
// over the ancillary variables equals the input's value.
//
// Terms are visited in the term map's own order, so the numbering of the
// ancillary variables follows it; the polynomials produced are equivalent
// whatever that order.
//
// Integer polynomials are reduced exactly. Every coefficient a reduction
// forms (the products of a term's coefficient with the reduction's factors,
// the sums of the coefficients that use a pair, the substitution weights and
// the penalties they scale) is checked; a reduction in which one leaves the
// 32-bit range, a partial sum included, runs again in the wide type
// (WideCoef: 64 bits for int), where the contributions of all terms are
// summed exactly, and the result is narrowed once. A coefficient of the
// result that fits is therefore never refused for a partial sum; one that
// does not raises IntegerOverflow naming its value and its term.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "core/poly.hpp"

namespace tessel {

struct Quadratizer {
  using Pair = std::pair<Index, Index>;

  // QuadratizationMethod value (4: sequential substitution).
  int32_t method = 0;
  // The next free logical variable index.
  uint32_t num_vars = 0;
  // Input variable index -> logical variable index (filled by the model).
  absl::flat_hash_map<Index, Index> var_mapping;
  // Ordered variable pair -> the ancillary variable standing for its product.
  absl::flat_hash_map<Pair, Index> pair_ancillary;

  // Weight factor of every substitution penalty, process-wide.
  static inline double substitution_multiplier = 1.01;

  // Sets the factor. A negative one would reward the products the penalty
  // punishes, and NaN or an infinity poisons every coefficient of a penalty:
  // they are refused (std::invalid_argument) and the factor is kept. 0 leaves
  // the substitution penalties out.
  static void SetSubstitutionMultiplier(double v) {
    if (!(v >= 0.0 && v <= std::numeric_limits<double>::max()))
      throw std::invalid_argument("substituion_multiplier must be a finite number >= 0");
    substitution_multiplier = v;
  }

  Quadratizer() = default;
  explicit Quadratizer(int32_t m, uint32_t n = 0) : method(m), num_vars(n) {}

  // A fresh variable index.
  Index NewVariable() { return num_vars++; }

  // The logical index of input variable v; a variable not mapped yet is
  // mapped now to a fresh index.
  Index LogicalIndex(Index v) {
    auto [it, inserted] = var_mapping.try_emplace(v, num_vars);
    if (inserted) ++num_vars;
    return it->second;
  }

  // Per-call use of a pair: sums of the negative and of the positive
  // coefficients of the terms in which it was substituted.
  template <class C>
  struct PairUse {
    C negative = C(0);
    C positive = C(0);
  };
  template <class C>
  using PairUseMap = absl::flat_hash_map<Pair, PairUse<C>>;

  // The work of reducing a term, in the terms it adds at most (about half
  // the square of its degree), for the reductions' interrupt checks.
  template <class K>
  static std::size_t ReductionWork(const K &m) {
    return 1 + m.size() * m.size() / 2;
  }

  // ---- dispatch ---------------------------------------------------------------
  template <class C>
  static Poly<Binary, C> Quadratize(const Poly<Binary, C> &p, Quadratizer &q);

  // Whether Quadratize gives a polynomial of degree `degree` back term for
  // term (with the kind's symbol): it is at most quadratic and no pair stands
  // for an ancillary variable yet (the substitution methods replace a known
  // pair even inside a quadratic term).
  bool KeepsTermsOfDegree(int degree) const { return degree <= 2 && pair_ancillary.empty(); }
  // Quadratize of a polynomial the caller gives up: taken over as it is when
  // nothing in it would change.
  template <class K, class C>
  static Poly<K, C> Quadratize(Poly<K, C> &&p, Quadratizer &q) {
    if (!q.KeepsTermsOfDegree(p.degree())) return Quadratize(static_cast<const Poly<K, C> &>(p), q);
    p.symbol = K::DefaultSymbol();
    return std::move(p);
  }

  // The reductions below read the terms of p (coefficients C) and form the
  // result in the coefficient type W, into which C converts exactly; the
  // term reductions work in W throughout.

  // ---- reductions without penalty -------------------------------------------
  template <class W, class C>
  static Poly<Binary, W> Ishikawa(const Poly<Binary, C> &p, Quadratizer &q);
  template <class W>
  static void KzfdTerm(const Binary &m, W c, Poly<Binary, W> &result, Quadratizer &q);
  template <class W>
  static void IshikawaTerm(const Binary &m, W c, Poly<Binary, W> &result, Quadratizer &q);

  // ---- substitution methods ---------------------------------------------------
  template <class W, class C>
  static Poly<Binary, W> Substitution(const Poly<Binary, C> &p, Quadratizer &q);
  template <class W, class C>
  static Poly<Binary, W> SubstitutionKzfd(const Poly<Binary, C> &p, Quadratizer &q);
  template <class W, class C>
  static Poly<Binary, W> SequentialSubstitution(const Poly<Binary, C> &p, Quadratizer &q);

  template <class W>
  static Poly<Binary, W> SubstitutionTerm(const Binary &m, W c, PairUseMap<W> &use, Quadratizer &q,
                                          std::size_t bound = 2);
  template <class W>
  static Poly<Binary, W> SequentialSubstitutionTerm(const Binary &m, W c, PairUseMap<W> &use, Quadratizer &q,
                                                    std::size_t bound = 2);
  template <class W, class List>
  static void RecordPairUse(Index ancillary, List &work, const Pair &pair, PairUseMap<W> &use, W c);
  template <class W>
  static void AddSubstitutionPenalties(const Quadratizer &q, const PairUseMap<W> &use, Poly<Binary, W> &result);

  // ---- spins ----------------------------------------------------------------------
  // The one reduction of Ising polynomials, whatever the method code: every
  // term of degree three or more is replaced by a quadratic polynomial over
  // its spins and ancillary spins of its own (quadratizer_ising.hpp).
  template <class C>
  static Poly<Ising, C> Quadratize(const Poly<Ising, C> &p, Quadratizer &q);
  template <class W>
  static void ReduceSpinTerm(const Ising &m, W c, Poly<Ising, W> &result, Quadratizer &q);
};

extern template Poly<Binary, double> Quadratizer::Quadratize<double>(const Poly<Binary, double> &, Quadratizer &);
extern template Poly<Binary, int> Quadratizer::Quadratize<int>(const Poly<Binary, int> &, Quadratizer &);
extern template Poly<Ising, double> Quadratizer::Quadratize<double>(const Poly<Ising, double> &, Quadratizer &);
extern template Poly<Ising, int> Quadratizer::Quadratize<int>(const Poly<Ising, int> &, Quadratizer &);

}  // namespace tessel

#include "core/constraint/quadratizer_impl.hpp"
#include "core/constraint/quadratizer_ising.hpp"

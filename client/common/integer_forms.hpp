// The forms in which problems reach the clients, exact for integer
// coefficients.
//
// A client that works on bits gets an Ising problem in binary form
// (s = 2q - 1), and a client that folds constraints into its objective adds
// multiplier times penalty of those terms itself. For integer coefficients
// both are formed exactly (the conversion and the sums in 64 bits) and
// narrowed once to the 32-bit integers that the request carries. A value that
// does not fit raises IntegerOverflow (Python's OverflowError) before
// anything is sent, naming the value, its term and where it arose, and saying
// what helps: a model stated with real coefficients, whose requests carry
// real numbers. Real coefficients take the conversions as they are.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "client/common/constraint_term.hpp"
#include "core/coef.hpp"
#include "core/constraint/terms.hpp"
#include "core/matrix.hpp"
#include "core/model/weighted_sum.hpp"
#include "core/poly.hpp"
#include "core/poly_convert.hpp"

namespace tessel::client {

// f(), with an IntegerOverflow it raises told that it arose in `what` of a
// request, and what helps. The text is built only when f() raises.
template <class F>
decltype(auto) FormForRequest(const char *what, F &&f) {
  try {
    return std::forward<F>(f)();
  } catch (const IntegerOverflow &e) {
    RethrowOverflowIn(e, std::string("in ") + what +
                             ", which a request of integer coefficients cannot carry: state the model with real "
                             "coefficients to solve it");
  }
}

// The binary form (s = 2q - 1) of an Ising polynomial.
template <class C>
Poly<Binary, C> BinaryForm(const Poly<Ising, C> &p) {
  return FormForRequest("the binary form (s = 2q - 1) of the Ising problem", [&] { return ToBinary(p, true); });
}

// The binary form of an Ising matrix with its constant: the QUBO matrix and
// the constant plus the conversion's.
template <class C>
std::pair<QuboMatrix<C>, C> BinaryForm(const IsingMatrix<C> &m, C constant) {
  if constexpr (!CoefTraits<C>::kIsInteger) {
    auto [qubo, offset] = m.ToBinaryMatrix(true);
    return {std::move(qubo), constant + offset};
  } else {
    return FormForRequest("the binary form (s = 2q - 1) of the Ising matrix", [&] {
      auto [qubo, offset] = m.ToBinaryMatrix(true);
      const int64_t sum = int64_t{constant} + int64_t{offset};
      if (!CoefTraits<C>::Fits(sum)) ThrowTermOverflow(sum, Binary(), CoefTraits<C>::kBits);
      return std::pair<QuboMatrix<C>, C>(std::move(qubo), static_cast<C>(sum));
    });
  }
}

// The (penalty, multiplier) runs of the terms (pointers to terms), for
// WeightedSum.
template <class Term>
auto PenaltyRuns(const std::vector<const Term *> &terms) {
  using Access = ConstraintTermAccess<Term>;
  std::vector<ScaledRun<typename Access::Kind, typename Access::Coef, typename Access::Multiplier>> runs;
  runs.reserve(terms.size());
  for (const Term *term : terms) runs.push_back({&Access::Penalty(*term), Access::GetMultiplier(*term)});
  return runs;
}

// Pointers to every term of a list, in order.
template <class K, class C, class M>
std::vector<const ConstraintTerm<K, C, M> *> AllTerms(const ConstraintList<K, C, M> &terms) {
  std::vector<const ConstraintTerm<K, C, M> *> all;
  all.reserve(terms.size());
  for (std::size_t i = 0; i < terms.size(); ++i) all.push_back(&terms[i]);
  return all;
}

// `base` (when given) plus multiplier times penalty of every term of
// `terms` (pointers to terms), for integer coefficients: summed exactly
// (WeightedSum), so a sum whose coefficients fit is never refused for a
// partial sum. `what` names the result for the message.
template <class Term, class K, class C>
Poly<K, C> ExactPenaltySum(const Poly<K, C> *base, const std::vector<const Term *> &terms, const char *what) {
  using Access = ConstraintTermAccess<Term>;
  static_assert(CoefTraits<C>::kIsInteger && std::is_same_v<typename Access::Coef, C> &&
                    std::is_same_v<typename Access::Multiplier, C>,
                "an integer objective with integer penalties and multipliers");
  if (terms.empty() && base) return *base;
  return FormForRequest(what, [&] { return WeightedSum<C>(PenaltyRuns(terms), base); });
}

}  // namespace tessel::client

// The forms in which problems reach the clients, exact for integer
// coefficients.
//
// A client that works on bits gets an Ising problem in binary form
// (s = 2q - 1), and a client that folds constraints into its objective adds
// multiplier times penalty of those terms itself. For integer coefficients
// both are formed exactly in 64 bits and kept there: each client narrows only
// what its request carries as 32-bit integers (NarrowForRequest), and sends
// or keeps the rest as it is, the constant above all, which most requests
// carry as a real number or not at all (it is added to the energies read
// back). A value that must be narrowed and does not fit raises
// IntegerOverflow (Python's OverflowError) before anything is sent, naming
// the value, its term and where it arose, and saying what helps: a model
// stated with real coefficients, whose requests carry real numbers. Real
// coefficients take the conversions as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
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

// What the messages call the forms.
inline constexpr const char *kBinaryFormOfPoly = "the binary form (s = 2q - 1) of the Ising problem";
inline constexpr const char *kBinaryFormOfMatrix = "the binary form (s = 2q - 1) of the Ising matrix";
inline constexpr const char *kLogicalModel =
    "the logical model (the objective plus every constraint's multiplier times penalty)";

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

// The binary form (s = 2q - 1) of an Ising polynomial, in WideCoef<C>: for
// integer coefficients formed exactly in 64 bits and not narrowed.
template <class C>
Poly<Binary, WideCoef<C>> BinaryForm(const Poly<Ising, C> &p) {
  if constexpr (std::is_same_v<C, WideCoef<C>>)
    return FormForRequest(kBinaryFormOfPoly, [&] { return ToBinary(p, true); });
  else
    return FormForRequest(kBinaryFormOfPoly, [&] { return ToBinary(ConvertCoef<WideCoef<C>>(p), true); });
}

// The binary form of an Ising matrix with its constant: the QUBO matrix
// (whose cells the matrix holds in C, narrowed) and the constant plus the
// conversion's, kept in WideCoef<C>.
template <class C>
std::pair<QuboMatrix<C>, WideCoef<C>> BinaryForm(const IsingMatrix<C> &m, WideCoef<C> constant) {
  using W = WideCoef<C>;
  return FormForRequest(kBinaryFormOfMatrix, [&] {
    auto [qubo, offset] = m.template ToBinaryMatrix<W>(true);
    return std::pair<QuboMatrix<C>, W>(std::move(qubo), CoefTraits<W>::Add(constant, offset));
  });
}

// An integer problem formed in 64 bits, as a request that carries its
// coefficients as 32-bit integers takes it: every term narrowed, the
// constant term too when it fits; a constant that does not fit is left out
// of the request as `offset`, which the client adds to the energies it reads
// back. A term that does not fit is refused, `what` naming the problem.
template <class K>
struct NarrowedProblem {
  Poly<K, int> poly;
  int64_t offset = 0;
};
template <class K>
NarrowedProblem<K> NarrowForRequest(Poly<K, int64_t> wide, const char *what) {
  NarrowedProblem<K> r;
  if (const int64_t c = wide.constant(); !CoefTraits<int>::Fits(c)) {
    r.offset = c;
    wide.Erase(K());
  }
  r.poly = FormForRequest(what, [&] { return NarrowFormed<int>(std::move(wide)); });
  return r;
}

// The constant of a matrix request (of cells C) whose constant is kept in
// WideCoef<C>, split the same way: the part the request carries (a real
// constant whole; an integer one when it fits 32 bits, else 0) and the
// offset left to add to the energies read back.
template <class C>
std::pair<C, WideCoef<C>> SplitConstant(WideCoef<C> constant) {
  if constexpr (!std::is_same_v<C, WideCoef<C>>) {
    if (!CoefTraits<C>::Fits(constant)) return {C(0), constant};
  }
  return {static_cast<C>(constant), WideCoef<C>(0)};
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
// `terms` (pointers to terms), for integer coefficients: summed exactly in 64
// bits (WeightedSum) and not narrowed, so a sum whose coefficients fit is
// never refused for a partial sum, and the client narrows what its request
// carries. `what` names the result for the message of a sum beyond 64 bits.
template <class Term, class K, class C>
Poly<K, WideCoef<C>> ExactPenaltySum(const Poly<K, C> *base, const std::vector<const Term *> &terms, const char *what) {
  using Access = ConstraintTermAccess<Term>;
  static_assert(CoefTraits<C>::kIsInteger && std::is_same_v<typename Access::Coef, C> &&
                    std::is_same_v<typename Access::Multiplier, C>,
                "an integer objective with integer penalties and multipliers");
  if (terms.empty() && base) return ConvertCoef<WideCoef<C>>(*base);
  return FormForRequest(what, [&] { return WeightedSum<WideCoef<C>>(PenaltyRuns(terms), base); });
}

}  // namespace tessel::client

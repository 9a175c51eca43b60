// What the request writers read of a model's constraint terms.
//
// The clients that take constraints (rather than having them folded into the
// objective as penalties) write each term's multiplier, penalty polynomial
// and condition. They reach a term through this traits class, which each
// term type specialises:
//
//   template <> struct ConstraintTermAccess<Term> {
//     using Coef = ...;        // coefficient type of the constraint polynomials
//     using Multiplier = ...;  // type of the multiplier
//     static Multiplier GetMultiplier(const Term &);
//     // The cached penalty polynomial, computed and cached first when missing.
//     static const Poly<Binary, Coef> &Penalty(const Term &);
//     // The cached constraint polynomial in the model's variables, or nullptr.
//     static const Poly<Binary, Coef> *Left(const Term &);
//     // The single comparison the constraint states, if any: the operator kind
//     // (0 EQ, 1 LE, 2 GE, 3 LT, 4 GT) and the right-hand value.
//     static std::optional<std::pair<uint32_t, Coef>> Comparison(const Term &);
//   };
#pragma once

namespace tessel::client {

template <class Term>
struct ConstraintTermAccess;

}  // namespace tessel::client

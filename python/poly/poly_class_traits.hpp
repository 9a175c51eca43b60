// What differs between the four polynomial classes beyond their kind and
// coefficient type: the objects that +p and the in-place operators hand back,
// and whether a constant polynomial of the other coefficient type counts as an
// int operand (through its __index__) or always as that polynomial.
//
// kSame returns the very object the operator was called on; kCopy changes it
// (for the in-place forms) and returns a new object holding a copy.
#pragma once

#include "core/monomial.hpp"

namespace ostrel::poly {

enum class Handback { kSame, kCopy };

template <class K, class C>
struct PolyClassTraits;

// pos: what +p returns. in_place: what +=, -= and *= return when their operand
// is a polynomial of the class or a number of its coefficient type (the
// operations that keep the class). other_poly_not_int: the int overloads
// refuse polynomials of the other coefficient type (so an integer class meets a
// constant real polynomial as that polynomial, and the result is real, rather
// than as its truncated __index__). asdict_docstring: whether
// `asdict` carries the docstring of its name.
#define OSTREL_POLY_CLASS_TRAITS(KIND, COEF, POS, IN_PLACE, OTHER_POLY_NOT_INT, ASDICT_DOC) \
  template <>                                                                              \
  struct PolyClassTraits<KIND, COEF> {                                                     \
    static constexpr Handback kPos = Handback::POS;                                        \
    static constexpr Handback kInPlace = Handback::IN_PLACE;                               \
    static constexpr bool kOtherPolyNotInt = OTHER_POLY_NOT_INT;                           \
    static constexpr bool kAsdictDocstring = ASDICT_DOC;                                   \
  };

OSTREL_POLY_CLASS_TRAITS(tessel::Binary, double, kCopy, kSame, false, false)
OSTREL_POLY_CLASS_TRAITS(tessel::Binary, int, kSame, kSame, true, true)
OSTREL_POLY_CLASS_TRAITS(tessel::Ising, double, kSame, kSame, false, true)
OSTREL_POLY_CLASS_TRAITS(tessel::Ising, int, kCopy, kCopy, true, true)

#undef OSTREL_POLY_CLASS_TRAITS

// The handback of an in-place change of p.
template <Handback H, class P>
decltype(auto) HandBack(P &p) {
  if constexpr (H == Handback::kSame) {
    return (p);
  } else {
    return P(p);
  }
}

}  // namespace ostrel::poly

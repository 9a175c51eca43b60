// Places in the polynomial operator chains where constraints, constraint
// terms and constraint lists are added to a polynomial. The quadratic-model
// part fills these hooks; until then they register nothing and the chains
// hold only their polynomial, number, dict and object overloads.
//
// Each hook runs at its fixed position inside the chain of one operator of the
// polynomial class `Cls` (a pybind11::class_ of tessel::Poly<K, C>), so the
// overloads it adds are tried in exactly that place. Every overload must be
// registered with pybind11::is_operator() (an operand no overload accepts then
// gives NotImplemented) and without a docstring (the chain's first overload
// carries the name's text). "Own" below means the constraint classes of the
// polynomial's own kind and coefficient type, "other" those of the same
// variable kind with the other coefficient type. Every overload builds a
// quadratic model with QuadratizationMethod value 0, the polynomial as its
// input polynomial (converted to real coefficients when the model is real and
// the polynomial is not) and the constraint terms in list order; a bare
// constraint becomes one term with multiplier 1. An own operand gives the
// model of the polynomial's kind and coefficient type; an other operand gives
// the real model of the variable kind, its integer constraints converted to
// real ones.
#pragma once

namespace ostrel::poly {

// __add__, after the other-coefficient polynomial and before dict: own
// constraint, other constraint, own term, other term, own list, other list.
template <class K, class C, class Cls>
void DefAddModelOperands(Cls &) {}

// __radd__, after int and before dict: own list, other list (the polynomial
// is still the model's input polynomial).
template <class K, class C, class Cls>
void DefRaddModelOperands(Cls &) {}

// __iadd__, after the other-coefficient polynomial and before dict: own
// constraint, own list. The result is a new model; the polynomial object is
// left unchanged.
template <class K, class C, class Cls>
void DefIaddModelOperands(Cls &) {}

}  // namespace ostrel::poly

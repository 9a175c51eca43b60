// Places in the polynomial operator chains where constraints, constraint
// terms and constraint lists are added to a polynomial, giving quadratic
// models.
//
// Each hook runs at its fixed position inside the chain of one operator of the
// polynomial class `Cls` (a pybind11::class_ of tessel::Poly<K, C>), so the
// overloads it adds are tried in exactly that place. Every overload is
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
// real ones (tessel::ModelOf).
#pragma once

#include <type_traits>

#include <pybind11/pybind11.h>

#include "core/model/quadratic_model.hpp"

namespace ostrel::poly {

namespace model_operands {

template <class K, class C>
struct Items {
  using Con = tessel::Constraint<K, C>;
  using Term = tessel::ConstraintTerm<K, C, C>;
  using List = tessel::ConstraintList<K, C, C>;
};
template <class C>
using OtherCoef = std::conditional_t<std::is_same_v<C, double>, int, double>;

template <class K, class C>
using Own = Items<K, C>;
template <class K, class C>
using Other = Items<K, OtherCoef<C>>;

// One operator overload per operand type, in the order given.
template <class K, class C, class... Operands, class Cls>
void DefRows(Cls &cls, const char *name) {
  (cls.def(
       name, [](const tessel::Poly<K, C> &p, const Operands &x) { return tessel::ModelOf(p, x); }, pybind11::is_operator()),
   ...);
}

}  // namespace model_operands

// __add__, after the other-coefficient polynomial and before dict: own
// constraint, other constraint, own term, other term, own list, other list.
template <class K, class C, class Cls>
void DefAddModelOperands(Cls &cls) {
  using O = model_operands::Own<K, C>;
  using Q = model_operands::Other<K, C>;
  model_operands::DefRows<K, C, typename O::Con, typename Q::Con, typename O::Term, typename Q::Term,
                          typename O::List, typename Q::List>(cls, "__add__");
}

// __radd__, after int and before dict: own list, other list (the polynomial
// is still the model's input polynomial).
template <class K, class C, class Cls>
void DefRaddModelOperands(Cls &cls) {
  using O = model_operands::Own<K, C>;
  using Q = model_operands::Other<K, C>;
  model_operands::DefRows<K, C, typename O::List, typename Q::List>(cls, "__radd__");
}

// __iadd__, after the other-coefficient polynomial and before dict: own
// constraint, own list. The result is a new model; the polynomial object is
// left unchanged.
template <class K, class C, class Cls>
void DefIaddModelOperands(Cls &cls) {
  using O = model_operands::Own<K, C>;
  model_operands::DefRows<K, C, typename O::Con, typename O::List>(cls, "__iadd__");
}

}  // namespace ostrel::poly

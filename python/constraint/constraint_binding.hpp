// Registration of the constraint interface: the formulation enum, the four
// constraint classes of a kind, and a kind's functions of `ostrel.constraint`.
//
// One template per part, instantiated per kind in its own translation unit.
// The Python classes hold:
//   <Kind>Constraint         tessel::Constraint<K, C>, by value
//   <Kind>ConstraintTerm     tessel::ConstraintTerm<K, C, C>, by std::shared_ptr
//                            (a list element shares the list's slot)
//   <Kind>ConstraintTermRef  tessel::ConstraintTermRef<K, C, C> (shares a slot)
//   <Kind>Constraints        tessel::ConstraintList<K, C, C>, by value
// A model that hands out term references keeps its terms in a
// tessel::ConstraintList and binds ConstraintList::Ref(i): the reference
// shares the term's slot and never dangles.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "python/docstring.hpp"
#include "python/registration.hpp"

namespace ostrel {

namespace py = pybind11;

// The four docstring tables of one kind's constraint classes (every text
// "no docstring"); alive while the kind's classes are registered.
struct ConstraintDocstrings {
  DocstringRegistry constraint, term, term_ref, list;
  ConstraintDocstrings();
};

void DeclareInequalityFormulation(py::module_ &m);

// Creates the four classes of one kind; their members come in the
// registration's second pass.
template <class K, class C>
void DeclareConstraintClasses(Registration &registration, py::module_ &m, const std::string &base);

template <class K, class C>
void DeclareConstraintFunctions(py::module_ &constraint);

}  // namespace ostrel

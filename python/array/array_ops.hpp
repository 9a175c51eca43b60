// The element-wise operators of the array classes: arithmetic, logic and
// comparison, and the array forms of union, intersection and
// symmetric_difference.
//
// One binding template over (kind, coefficient, depth) registers every
// operator table; the kinds differ only in the rows of ArrayOpTraits. The
// member functions are defined in array_ops_impl.hpp and instantiated in small
// translation units of their own (ops_<kind>_<depth>_<group>.cpp), so a class
// registration only calls them.
#pragma once

#include <type_traits>

#include <pybind11/pybind11.h>

#include "python/array/array_types.hpp"

namespace ostrel {

template <class K, class C>
struct ArrayOpTraits {
  // The logical operators and union, intersection, symmetric_difference.
  static constexpr bool kHasLogic = K::kHasLogic;
  // Floor division divides coefficients toward zero (integer coefficients),
  // and true division by an int is that same division; otherwise floor
  // division refuses every call with "not implemented".
  static constexpr bool kFloorDivides = std::is_same_v<C, int>;
  // The number type of the divisors of a division by a list.
  using Divisor = C;
};

template <class K, class C, int D>
struct ArrayOperators {
  using Class = py::class_<ArrayClass<K, C, D>>;

  // +, -, *, /, // with their reflected and in-place forms.
  static void Arithmetic(Class &cls);
  // &, |, ^ with their reflected and in-place forms, and ~.
  static void Logic(Class &cls);
  // ** and **=.
  static void Powers(Class &cls);
  // == and !=.
  static void Comparison(Class &cls);
  // Unary + and -.
  static void Signs(Class &cls);
  // union, intersection and symmetric_difference of the class's elements;
  // after the deepest view, their list forms.
  static void ModuleForms(py::module_ &m);
};

// The operator tables of one class, in registration order (the order of the
// overloads within a name decides which one a call reaches).
template <class K, class C, int D>
void DeclareArrayOperators(py::module_ &m, py::class_<ArrayClass<K, C, D>> &cls) {
  using Ops = ArrayOperators<K, C, D>;
  Ops::Arithmetic(cls);
  if constexpr (ArrayOpTraits<K, C>::kHasLogic) Ops::Logic(cls);
  Ops::Powers(cls);
  Ops::Comparison(cls);
  Ops::Signs(cls);
  if constexpr (ArrayOpTraits<K, C>::kHasLogic) Ops::ModuleForms(m);
}

}  // namespace ostrel

// Python names of the four polynomial kinds: every per-kind class name is a
// kind prefix followed by a suffix ("Binary" + "Poly", "IsingInt" + "Matrix").
#pragma once

#include <string>
#include <type_traits>

#include "core/monomial.hpp"

namespace ostrel {

template <class Kind, class Coef>
struct KindNames {
  static constexpr bool kIsBinary = std::is_same_v<Kind, tessel::Binary>;
  static constexpr bool kIsInt = std::is_same_v<Coef, int>;
  // "Binary", "BinaryInt", "Ising", "IsingInt".
  static std::string Prefix() { return std::string(kIsBinary ? "Binary" : "Ising") + (kIsInt ? "Int" : ""); }
  // The variable-kind word and the coefficient word, as docstring templates take them.
  static const char *KindWord() { return kIsBinary ? "Binary" : "Ising"; }
  static const char *CoefWord() { return kIsInt ? "Int" : ""; }
  static std::string Name(const std::string &suffix) { return Prefix() + suffix; }
};

// Calls f.template operator()<Kind, Coef>() for the four kinds in registration
// order: Binary, BinaryInt, Ising, IsingInt.
template <class F>
void ForEachKind(F &&f) {
  f.template operator()<tessel::Binary, double>();
  f.template operator()<tessel::Binary, int>();
  f.template operator()<tessel::Ising, double>();
  f.template operator()<tessel::Ising, int>();
}

}  // namespace ostrel

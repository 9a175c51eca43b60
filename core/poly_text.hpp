// Text form of polynomials: terms by descending degree, then lexicographically
// by index list, constant last; coefficients 1 and -1 left out; never "+ -".
#pragma once

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/interrupt.hpp"
#include "core/poly.hpp"
#include "core/text.hpp"

namespace tessel {

// The number of characters of UTF-8 text (the bytes that start one).
inline std::size_t TextWidth(const std::string &utf8) {
  std::size_t n = 0;
  for (char b : utf8) n += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
  return n;
}

// Writes the monomial with the kind's current process-wide print symbol.
template <class K>
void WriteMonomial(std::ostream &os, const K &m) {
  const std::string sym = SymbolText(K::PrintSymbol());
  bool first = true;
  for (Index i : m) {
    if (!first) os << ' ';
    first = false;
    os << sym << '_' << i;
  }
}

// Order of the text form: higher degree first, then lexicographic.
template <class K>
bool TermTextLess(const K &a, const K &b) {
  if (a.size() != b.size()) return a.size() > b.size();
  return LexLess(a, b);
}

// The number written after "- " for a negative coefficient: its magnitude,
// for an integer coefficient as an unsigned number so that -2147483648 has
// one too.
template <class C>
auto Magnitude(C c) {
  if constexpr (CoefTraits<C>::kIsInteger)
    return 0u - static_cast<unsigned>(c);
  else
    return CoefTraits<C>::Abs(c);
}

// One term with its sign ("- " in front of a negative one).
template <class K, class C>
void WriteTerm(std::ostream &os, const K &m, C c) {
  using T = CoefTraits<C>;
  if (T::IsZero(c)) return;
  if (T::IsOne(c)) {
    if (m.empty())
      os << c;
    else
      WriteMonomial(os, m);
  } else if (T::IsMinusOne(c)) {
    os << "- ";
    if (m.empty())
      os << T::Abs(c);
    else
      WriteMonomial(os, m);
  } else if (c > 0) {
    os << c;
    if (!m.empty()) WriteMonomial(os << ' ', m);
  } else {
    os << "- " << Magnitude(c);
    if (!m.empty()) WriteMonomial(os << ' ', m);
  }
}

template <class K, class C>
std::ostream &operator<<(std::ostream &os, const PolyTerm<K, C> &t) {
  WriteTerm(os, t.first, t.second);
  return os;
}

template <class K, class C>
std::ostream &operator<<(std::ostream &os, const Poly<K, C> &p) {
  if (p.empty()) return os << '0';
  if (p.size() == 1 && p.begin()->first.empty()) return os << p.begin()->second;

  // Millions of terms take seconds to order and write: interrupts are
  // looked for while ordering (the order is of pointers, which an exception
  // leaves harmless) and while writing.
  using Entry = const typename Poly<K, C>::value_type *;
  std::vector<Entry> sorted;
  sorted.reserve(p.size());
  for (const auto &t : p) sorted.push_back(&t);
  utility::InterruptPoll order_poll;
  std::sort(sorted.begin(), sorted.end(), [&order_poll](Entry a, Entry b) {
    order_poll.Step();
    if (a != b && a->first == b->first) throw std::logic_error("Duplicated key found in Expression");
    return TermTextLess(a->first, b->first);
  });

  // The monomial writer reads the process-wide symbol: publish this
  // polynomial's symbol while writing and put the old one back afterwards.
  struct SymbolGuard {
    Symbol saved;
    explicit SymbolGuard(Symbol s) : saved(K::PrintSymbol()) { K::PrintSymbol() = s; }
    ~SymbolGuard() { K::PrintSymbol() = saved; }
  } guard(p.symbol);

  bool first = true;
  utility::InterruptPoll write_poll(1024);
  for (Entry e : sorted) {
    write_poll.Step();
    if (!first) os << (e->second > 0 ? " + " : " ");
    first = false;
    WriteTerm(os, e->first, e->second);
  }
  return os;
}

// The whole text of p, or std::bad_alloc when memory runs out on the way.
template <class K, class C>
std::string ToString(const Poly<K, C> &p) {
  return TextOf(p);
}

}  // namespace tessel

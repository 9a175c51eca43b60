// Monomial keys of the two variable kinds.
//
// `tessel::Binary` (0/1 variables) and `tessel::Ising` (-1/+1 spins) are both the
// kind tags and the keys of a polynomial's term map: the strictly ascending
// variable indices of one product term plus a cached 64-bit hash. The kinds
// differ only in how repeated indices fold: x*x = x, s*s = 1.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <type_traits>

#include <boost/container/small_vector.hpp>

namespace tessel {

using Index = uint32_t;
using IndexList = boost::container::small_vector<Index, 4>;

// Hash of an ascending index list: a per-index integer mix combined with the
// classic hash-combine step (32-bit golden-ratio constant). The empty list
// hashes to 0.
inline uint64_t HashIndices(const Index *begin, const Index *end) {
  uint64_t h = 0;
  for (const Index *p = begin; p != end; ++p) {
    uint64_t m = static_cast<uint64_t>(*p) * UINT64_C(0xff51afd7ed558ccd);
    m ^= m >> 33;
    h ^= m + UINT64_C(0x9e3779b9) + (h << 6) + (h >> 2);
  }
  return h;
}

template <class Kind>
class MonomialKey {
 public:
  MonomialKey() = default;

  // From any sequence of indices: sorted, repeats folded by the kind's rule.
  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  MonomialKey(It first, It last) {
    for (; first != last; ++first) indices.push_back(static_cast<Index>(*first));
    Normalize();
  }
  MonomialKey(std::initializer_list<Index> list) : MonomialKey(list.begin(), list.end()) {}

  // The one-variable monomial of index i.
  static Kind Single(Index i) {
    Kind k;
    k.indices.push_back(i);
    k.Rehash();
    return k;
  }

  // From indices that are already strictly ascending (no sorting, no folding).
  static Kind FromSorted(IndexList &&sorted) {
    Kind k;
    k.indices = std::move(sorted);
    k.Rehash();
    return k;
  }
  static Kind FromSorted(const Index *first, const Index *last) {
    Kind k;
    k.indices.assign(first, last);
    k.Rehash();
    return k;
  }

  // Moving leaves the source empty (constant monomial), as callers expect.
  MonomialKey(const MonomialKey &) = default;
  MonomialKey &operator=(const MonomialKey &) = default;
  MonomialKey(MonomialKey &&other) noexcept : indices(std::move(other.indices)), hash(other.hash) {
    other.indices.clear();
    other.hash = 0;
  }
  MonomialKey &operator=(MonomialKey &&other) noexcept {
    if (this != &other) {
      indices = std::move(other.indices);
      hash = other.hash;
      other.indices.clear();
      other.hash = 0;
    }
    return *this;
  }

  std::size_t size() const { return indices.size(); }
  std::size_t degree() const { return indices.size(); }
  bool empty() const { return indices.empty(); }
  auto begin() const { return indices.begin(); }
  auto end() const { return indices.end(); }
  Index operator[](std::size_t i) const { return indices[i]; }
  Index back() const { return indices.back(); }
  // The cached hash of the index list (0 for the constant monomial).
  uint64_t Hash() const { return hash; }

  friend bool operator==(const MonomialKey &a, const MonomialKey &b) {
    return a.hash == b.hash && a.indices.size() == b.indices.size() &&
           std::equal(a.indices.begin(), a.indices.end(), b.indices.begin());
  }
  friend bool operator!=(const MonomialKey &a, const MonomialKey &b) { return !(a == b); }

  // Lexicographic order of the index lists (used by the text form).
  friend bool LexLess(const MonomialKey &a, const MonomialKey &b) {
    return std::lexicographical_compare(a.indices.begin(), a.indices.end(), b.indices.begin(), b.indices.end());
  }

 private:
  template <class K>
  friend K MonomialProduct(const K &a, const K &b);

  IndexList indices;
  uint64_t hash = 0;

  void Rehash() { hash = HashIndices(indices.data(), indices.data() + indices.size()); }
  void Normalize() {
    std::sort(indices.begin(), indices.end());
    Kind::Fold(indices);
    Rehash();
  }
};

struct Binary : MonomialKey<Binary> {
  using MonomialKey<Binary>::MonomialKey;
  static constexpr char default_symbol = 'q';
  static constexpr bool kHasLogic = true;
  static constexpr bool kIsBinary = true;
  static constexpr const char *kName = "Binary";
  // Print symbol of the binary kinds, set by the polynomial writer while it
  // writes (new binary polynomials always get 'q').
  static inline char print_symbol = 'x';
  static char &PrintSymbol() { return print_symbol; }
  static char DefaultSymbol() { return default_symbol; }

  // x*x = x: keep one index of each run.
  static void Fold(IndexList &sorted) {
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  }
  // Equal indices in a product are written once.
  static constexpr bool kKeepEqualInProduct = true;
};

struct Ising : MonomialKey<Ising> {
  using MonomialKey<Ising>::MonomialKey;
  // Process-wide Ising symbol: given to new Ising polynomials and used for
  // printing; the Ising writer swaps it while it writes.
  static inline char default_symbol = 's';
  static constexpr bool kHasLogic = false;
  static constexpr bool kIsBinary = false;
  static constexpr const char *kName = "Ising";
  static char &PrintSymbol() { return default_symbol; }
  static char DefaultSymbol() { return default_symbol; }

  // s*s = 1: equal indices cancel in pairs.
  static void Fold(IndexList &sorted) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      if (out > 0 && sorted[out - 1] == sorted[i]) {
        --out;
      } else {
        sorted[out++] = sorted[i];
      }
    }
    sorted.resize(out);
  }
  static constexpr bool kKeepEqualInProduct = false;
};

template <class K>
inline constexpr bool IsKind = std::is_same_v<K, Binary> || std::is_same_v<K, Ising>;

// Product of two monomials of one kind in one merge pass: union of the index
// sets for binary variables, symmetric difference for spins.
template <class K>
K MonomialProduct(const K &a, const K &b) {
  if (a.indices.empty()) return b;
  if (b.indices.empty()) return a;
  K r;
  r.indices.reserve(a.indices.size() + b.indices.size());
  auto ia = a.indices.begin(), ea = a.indices.end();
  auto ib = b.indices.begin(), eb = b.indices.end();
  while (ia != ea && ib != eb) {
    if (*ia < *ib) {
      r.indices.push_back(*ia++);
    } else if (*ib < *ia) {
      r.indices.push_back(*ib++);
    } else {
      if constexpr (K::kKeepEqualInProduct) r.indices.push_back(*ia);
      ++ia;
      ++ib;
    }
  }
  r.indices.insert(r.indices.end(), ia, ea);
  r.indices.insert(r.indices.end(), ib, eb);
  r.Rehash();
  return r;
}

// Hasher of the term map: the cached hash passed through an integer mix so
// that the table's bucket bits are well spread.
struct MonomialHash {
  template <class K>
  std::size_t operator()(const K &k) const noexcept {
    uint64_t x = k.Hash();
    x ^= x >> 33;
    x *= UINT64_C(0xff51afd7ed558ccd);
    x ^= x >> 33;
    return static_cast<std::size_t>(x);
  }
};

}  // namespace tessel

namespace std {
template <>
struct hash<tessel::Binary> {
  size_t operator()(const tessel::Binary &k) const noexcept { return static_cast<size_t>(k.Hash()); }
};
template <>
struct hash<tessel::Ising> {
  size_t operator()(const tessel::Ising &k) const noexcept { return static_cast<size_t>(k.Hash()); }
};
}  // namespace std

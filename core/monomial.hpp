// Monomial keys of the two variable kinds.
//
// `tessel::Binary` (0/1 variables) and `tessel::Ising` (-1/+1 spins) are both
// the kind tags and the keys of a polynomial's terms: the strictly ascending
// variable indices of one product term. The kinds differ only in how repeated
// indices fold: x*x = x, s*s = 1.
//
// A key is one 64-bit word, two 32-bit halves a (first) and b (second):
//   a < b                        the two indices a, b (degree 2)
//   a == b                       the one index a (degree 1)
//   a = 0xffffffff, b = 0xfffffffe  the constant monomial (no index)
//   a >= 2^31 > b                an out-of-line list of three or more indices
//                                (with its hash), owned by the key
// Keys of degree two or less need no memory of their own, compare as one word
// and can be moved as bytes (the out-of-line form too: the word is just a
// pointer), which the term storage relies on. The constant's word is above
// the word of every key whose second index is below 0xfffffffe, so constant
// terms sort after the others.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <type_traits>

#include <boost/container/small_vector.hpp>

namespace tessel {

using Index = uint32_t;
// A list of indices being assembled (inline up to four).
using IndexList = boost::container::small_vector<Index, 4>;

// The character a polynomial prints its variables with: one Unicode code
// point (written as UTF-8 by the text form).
using Symbol = char32_t;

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

namespace monomial_detail {

// The out-of-line index list of a key of degree three or more.
struct LongIndices {
  uint64_t hash;
  uint32_t size;
  uint32_t unused;
  Index indices[1];  // `size` of them

  static constexpr std::align_val_t kAlign{16};
  static LongIndices *Make(const Index *first, std::size_t n) {
    void *raw = ::operator new(offsetof(LongIndices, indices) + n * sizeof(Index), kAlign);
    auto *l = static_cast<LongIndices *>(raw);
    l->size = static_cast<uint32_t>(n);
    l->unused = 0;
    std::memcpy(l->indices, first, n * sizeof(Index));
    l->hash = HashIndices(first, first + n);
    return l;
  }
  static void Free(LongIndices *l) { ::operator delete(static_cast<void *>(l), kAlign); }
  // About the memory the list of n indices takes, the allocator's own
  // record of the block included.
  static constexpr std::size_t Footprint(std::size_t n) {
    return ((offsetof(LongIndices, indices) + n * sizeof(Index) + 15) & ~std::size_t(15)) + 16;
  }
};

inline constexpr uint32_t kConstA = 0xffffffffu;
inline constexpr uint32_t kConstB = 0xfffffffeu;
inline constexpr uint64_t kConstWord = (uint64_t(kConstB) << 32) | kConstA;
inline constexpr uint32_t kHigh = 0x80000000u;

}  // namespace monomial_detail

template <class Kind>
class MonomialKey {
  using Long = monomial_detail::LongIndices;

 public:
  // The constant monomial.
  MonomialKey() : w_{monomial_detail::kConstA, monomial_detail::kConstB} {}

  // From any sequence of indices: sorted, repeats folded by the kind's rule.
  // 64-bit indices keep their low 32 bits.
  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  MonomialKey(It first, It last) : MonomialKey() {
    IndexList list;
    for (; first != last; ++first) list.push_back(static_cast<Index>(*first));
    std::sort(list.begin(), list.end());
    Kind::Fold(list);
    Assign(list.data(), list.size());
  }
  MonomialKey(std::initializer_list<Index> list) : MonomialKey(list.begin(), list.end()) {}

  // The one-variable monomial of index i.
  static Kind Single(Index i) {
    Kind k;
    k.w_[0] = k.w_[1] = i;
    return k;
  }
  // The monomial of two indices i < j.
  static Kind Pair(Index i, Index j) {
    Kind k;
    k.w_[0] = i;
    k.w_[1] = j;
    return k;
  }
  // From indices that are already strictly ascending (no sorting, no folding).
  static Kind FromSorted(const Index *first, const Index *last) {
    Kind k;
    k.Assign(first, static_cast<std::size_t>(last - first));
    return k;
  }
  static Kind FromSorted(const IndexList &sorted) { return FromSorted(sorted.data(), sorted.data() + sorted.size()); }

  MonomialKey(const MonomialKey &other) : w_{other.w_[0], other.w_[1]} {
    if (other.IsLong()) SetLong(Long::Make(other.GetLong()->indices, other.GetLong()->size));
  }
  MonomialKey &operator=(const MonomialKey &other) {
    if (this != &other) {
      MonomialKey copy(other);
      Swap(copy);
    }
    return *this;
  }
  // Moving leaves the source the constant monomial.
  MonomialKey(MonomialKey &&other) noexcept : w_{other.w_[0], other.w_[1]} { other.SetConstant(); }
  MonomialKey &operator=(MonomialKey &&other) noexcept {
    if (this != &other) {
      Release();
      w_[0] = other.w_[0];
      w_[1] = other.w_[1];
      other.SetConstant();
    }
    return *this;
  }
  ~MonomialKey() { Release(); }

  std::size_t size() const {
    if (w_[0] < w_[1]) return 2;
    if (w_[0] == w_[1]) return 1;
    return IsLong() ? GetLong()->size : 0;
  }
  std::size_t degree() const { return size(); }
  bool empty() const { return Word() == monomial_detail::kConstWord; }
  const Index *begin() const { return IsLong() ? GetLong()->indices : w_; }
  const Index *end() const { return begin() + size(); }
  Index operator[](std::size_t i) const { return begin()[i]; }
  Index back() const { return end()[-1]; }

  // The hash of the index list (0 for the constant monomial); computed for
  // short keys, kept with the indices of long ones.
  uint64_t Hash() const {
    if (IsLong()) return GetLong()->hash;
    return HashIndices(begin(), end());
  }

  friend bool operator==(const MonomialKey &x, const MonomialKey &y) {
    if (x.Word() == y.Word()) return true;
    if (!x.IsLong() || !y.IsLong()) return false;
    const Long *l = x.GetLong(), *r = y.GetLong();
    return l->hash == r->hash && l->size == r->size &&
           std::memcmp(l->indices, r->indices, l->size * sizeof(Index)) == 0;
  }
  friend bool operator!=(const MonomialKey &x, const MonomialKey &y) { return !(x == y); }

  // Lexicographic order of the index lists (used by the text form).
  friend bool LexLess(const MonomialKey &x, const MonomialKey &y) {
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
  }

  // ---- for the term storage -------------------------------------------------------
  // The key's word; for a long key it holds the list's address.
  uint64_t Word() const {
    uint64_t w;
    std::memcpy(&w, w_, sizeof w);
    return w;
  }
  bool IsLong() const { return (w_[0] & monomial_detail::kHigh) && !(w_[1] & monomial_detail::kHigh); }
  // A word that equal keys share: the word itself for short keys (no two
  // differ), the hash for long ones (where two unequal keys may meet).
  uint64_t OrderWord() const { return IsLong() ? GetLong()->hash : Word(); }
  // The storage order of keys: by OrderWord; where that meets, a short key
  // before a long one, and long ones by degree and indices.
  friend bool StoreLess(const MonomialKey &x, const MonomialKey &y) { return WordLess(x.Word(), y.Word()); }
  // The same on words (of keys that stay alive meanwhile).
  static uint64_t OrderWordOf(uint64_t w) { return WordIsLong(w) ? LongOf(w)->hash : w; }
  static bool WordLess(uint64_t x, uint64_t y) {
    const uint64_t ox = OrderWordOf(x), oy = OrderWordOf(y);
    if (ox != oy) return ox < oy;
    if (x == y || !WordIsLong(x) || !WordIsLong(y)) return !WordIsLong(x) && WordIsLong(y);
    const Long *l = LongOf(x), *r = LongOf(y);
    if (l->size != r->size) return l->size < r->size;
    return std::lexicographical_compare(l->indices, l->indices + l->size, r->indices, r->indices + r->size);
  }
  static bool WordEqual(uint64_t x, uint64_t y) {
    if (x == y) return true;
    if (!WordIsLong(x) || !WordIsLong(y)) return false;
    const Long *l = LongOf(x), *r = LongOf(y);
    return l->hash == r->hash && l->size == r->size &&
           std::memcmp(l->indices, r->indices, l->size * sizeof(Index)) == 0;
  }
  // About the memory a key of `degree` indices owns beyond its word (none
  // up to degree two).
  static constexpr std::size_t OwnedBytes(std::size_t degree) {
    return degree > 2 ? Long::Footprint(degree) : 0;
  }
  static bool WordIsLong(uint64_t w) {
    const auto a = static_cast<uint32_t>(w), b = static_cast<uint32_t>(w >> 32);
    return (a & monomial_detail::kHigh) && !(b & monomial_detail::kHigh);
  }
  // Frees what a key word that was given up by TakeWord owns.
  static void FreeWord(uint64_t w) {
    if (WordIsLong(w)) monomial_detail::LongIndices::Free(LongOf(w));
  }
  // Gives up the word (and what it owns); the key becomes the constant.
  uint64_t TakeWord() {
    const uint64_t w = Word();
    SetConstant();
    return w;
  }
  // The key that takes over a word given up by TakeWord.
  static Kind AdoptWord(uint64_t w) {
    Kind k;
    std::memcpy(k.w_, &w, sizeof w);
    return k;
  }

 private:
  template <class K>
  friend K MonomialProduct(const K &x, const K &y);

  static Long *LongOf(uint64_t w) {
    const auto a = static_cast<uint32_t>(w), b = static_cast<uint32_t>(w >> 32);
    const uint64_t v = (a & ~monomial_detail::kHigh) | (uint64_t(b) << 31);
    return reinterpret_cast<Long *>(static_cast<uintptr_t>(v << 4));
  }
  Long *GetLong() const { return LongOf(Word()); }
  void SetLong(Long *l) {
    const uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(l)) >> 4;
    w_[0] = monomial_detail::kHigh | static_cast<uint32_t>(v & 0x7fffffffu);
    w_[1] = static_cast<uint32_t>(v >> 31);
  }
  void SetConstant() {
    w_[0] = monomial_detail::kConstA;
    w_[1] = monomial_detail::kConstB;
  }
  [[gnu::always_inline]] void Release() {
    if (IsLong()) Long::Free(GetLong());
  }
  void Swap(MonomialKey &o) {
    std::swap(w_[0], o.w_[0]);
    std::swap(w_[1], o.w_[1]);
  }
  // Sets the key to n strictly ascending indices.
  void Assign(const Index *p, std::size_t n) {
    Release();
    switch (n) {
      case 0: SetConstant(); break;
      case 1: w_[0] = w_[1] = p[0]; break;
      case 2: w_[0] = p[0]; w_[1] = p[1]; break;
      default: SetLong(Long::Make(p, n));
    }
  }

  // w_[0] is a, w_[1] is b; a key of degree one or two lists its indices
  // in place.
  alignas(8) Index w_[2];
};

// A print symbol as UTF-8 text (one to four bytes). The symbol is a Unicode
// scalar value: the setters refuse surrogates and values beyond U+10FFFF.
inline std::string SymbolText(Symbol symbol) {
  const auto c = static_cast<uint32_t>(symbol);
  auto tail = [c](int shift) { return static_cast<char>(0x80 | ((c >> shift) & 0x3F)); };
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) return {static_cast<char>(0xC0 | (c >> 6)), tail(0)};
  if (c < 0x10000) return {static_cast<char>(0xE0 | (c >> 12)), tail(6), tail(0)};
  return {static_cast<char>(0xF0 | (c >> 18)), tail(12), tail(6), tail(0)};
}

struct Binary : MonomialKey<Binary> {
  using MonomialKey<Binary>::MonomialKey;
  static constexpr Symbol default_symbol = U'q';
  static constexpr bool kHasLogic = true;
  static constexpr bool kIsBinary = true;
  static constexpr const char *kName = "Binary";
  // Print symbol of the binary kinds, set by the polynomial writer while it
  // writes (new binary polynomials always get 'q').
  static inline Symbol print_symbol = U'x';
  static Symbol &PrintSymbol() { return print_symbol; }
  static Symbol DefaultSymbol() { return default_symbol; }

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
  static inline Symbol default_symbol = U's';
  static constexpr bool kHasLogic = false;
  static constexpr bool kIsBinary = false;
  static constexpr const char *kName = "Ising";
  static Symbol &PrintSymbol() { return default_symbol; }
  static Symbol DefaultSymbol() { return default_symbol; }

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

static_assert(sizeof(Binary) == 8 && sizeof(Ising) == 8);

// Product of two monomials of one kind in one merge pass: union of the index
// sets for binary variables, symmetric difference for spins.
template <class K>
K MonomialProduct(const K &x, const K &y) {
  if (x.empty()) return y;
  if (y.empty()) return x;
  const std::size_t nx = x.size(), ny = y.size();
  Index small[4];
  IndexList big;
  Index *out = small;
  if (nx + ny > 4) {
    big.resize(nx + ny);
    out = big.data();
  }
  std::size_t n = 0;
  const Index *ia = x.begin(), *ea = ia + nx;
  const Index *ib = y.begin(), *eb = ib + ny;
  while (ia != ea && ib != eb) {
    if (*ia < *ib) {
      out[n++] = *ia++;
    } else if (*ib < *ia) {
      out[n++] = *ib++;
    } else {
      if constexpr (K::kKeepEqualInProduct) out[n++] = *ia;
      ++ia;
      ++ib;
    }
  }
  while (ia != ea) out[n++] = *ia++;
  while (ib != eb) out[n++] = *ib++;
  K r;
  r.Assign(out, n);
  return r;
}

// Hasher of keys in hash tables: an integer mix of OrderWord, so that equal
// keys meet and the table's bucket bits are well spread.
struct MonomialHash {
  template <class K>
  std::size_t operator()(const K &k) const noexcept {
    uint64_t x = k.OrderWord();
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

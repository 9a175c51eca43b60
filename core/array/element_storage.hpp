// The storage of an array's elements: a growable row whose blocks of
// poly_detail::kMappedBytes and more come from KeptBlocks.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "core/poly_store.hpp"

namespace tessel::array_detail {

// Large blocks of elements, mapped on their own (poly_detail::Allocate). The
// blocks freed last, up to kKeptBytes in all, are kept and handed to the next
// array of their length: a chain of element-wise operations makes each result
// beside its operand and then drops the operand, so every step after the
// first finds a block whose pages are in place instead of faulting in fresh
// ones. (The allocator's heap does the same for blocks below its mapping
// threshold, 32 MiB at most, so without this an array just above that size
// cost several times what one just below it did.) When the system refuses a
// mapping, the kept blocks are given back and the mapping tried once more.
class KeptBlocks {
 public:
  static constexpr std::size_t kKeptBytes = std::size_t(128) << 20;
  static void *Take(std::size_t bytes);
  static void Give(void *p, std::size_t bytes);
  // Gives every kept block back to the system.
  static void Release();
};

template <class T>
struct ElementAllocator {
  using value_type = T;

  ElementAllocator() = default;
  template <class U>
  ElementAllocator(const ElementAllocator<U> &) {}

  T *allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    if (n * sizeof(T) < poly_detail::kMappedBytes) return std::allocator<T>().allocate(n);
    return static_cast<T *>(KeptBlocks::Take(n * sizeof(T)));
  }
  void deallocate(T *p, std::size_t n) {
    if (n * sizeof(T) < poly_detail::kMappedBytes)
      std::allocator<T>().deallocate(p, n);
    else
      KeptBlocks::Give(p, n * sizeof(T));
  }

  friend bool operator==(const ElementAllocator &, const ElementAllocator &) { return true; }
};

// A growable row of elements in ElementAllocator's blocks, with the part of
// std::vector's interface the arrays use. Append builds an element in place
// from a function's result: an element-wise operation writes each result
// straight into its slot, with no temporary moved in and destroyed, and the
// common case (room reserved) stays a few inline instructions wherever it is
// called. Elements are moved, never copied, when the row grows.
template <class T>
class ElementVector {
  static_assert(std::is_nothrow_move_constructible_v<T>);

 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T *;
  using const_iterator = const T *;

  // The others delegate to the empty row, so that what they built is freed
  // when an element fails to be made.
  ElementVector() noexcept {}
  explicit ElementVector(std::size_t n) : ElementVector() {
    reserve(n);
    while (size() < n) emplace_back();
  }
  ElementVector(std::initializer_list<T> values) : ElementVector() { AppendCopies(values.begin(), values.end()); }
  ElementVector(const ElementVector &other) : ElementVector() { AppendCopies(other.begin(), other.end()); }
  ElementVector(ElementVector &&other) noexcept
      : first_(std::exchange(other.first_, nullptr)),
        last_(std::exchange(other.last_, nullptr)),
        end_(std::exchange(other.end_, nullptr)) {}
  ElementVector &operator=(const ElementVector &other) {
    if (this != &other) {
      ElementVector copy(other);
      swap(copy);
    }
    return *this;
  }
  ElementVector &operator=(ElementVector &&other) noexcept {
    ElementVector gone(std::move(other));
    swap(gone);
    return *this;
  }
  ~ElementVector() { Free(); }

  void swap(ElementVector &other) noexcept {
    std::swap(first_, other.first_);
    std::swap(last_, other.last_);
    std::swap(end_, other.end_);
  }

  std::size_t size() const { return static_cast<std::size_t>(last_ - first_); }
  std::size_t capacity() const { return static_cast<std::size_t>(end_ - first_); }
  bool empty() const { return last_ == first_; }
  T *data() { return first_; }
  const T *data() const { return first_; }
  T &operator[](std::size_t i) { return first_[i]; }
  const T &operator[](std::size_t i) const { return first_[i]; }
  T *begin() { return first_; }
  T *end() { return last_; }
  const T *begin() const { return first_; }
  const T *end() const { return last_; }
  T &back() { return last_[-1]; }
  const T &back() const { return last_[-1]; }

  void reserve(std::size_t n) {
    if (n > capacity()) MoveTo(n);
  }

  // Appends the element f() returns, built in its slot.
  template <class F>
  [[gnu::always_inline]] T &Append(const F &f) {
    if (last_ == end_) [[unlikely]]
      return AppendGrowing(f);
    ::new (static_cast<void *>(last_)) T(f());
    return *last_++;
  }

  template <class... A>
  [[gnu::always_inline]] T &emplace_back(A &&...args) {
    return Append([&] { return T(std::forward<A>(args)...); });
  }
  void push_back(const T &x) { emplace_back(x); }
  void push_back(T &&x) { emplace_back(std::move(x)); }

 private:
  void AppendCopies(const T *first, const T *last) {
    reserve(static_cast<std::size_t>(last - first));
    for (; first != last; ++first) emplace_back(*first);
  }

  // The value is made before the row moves, so f may read the row's own
  // elements.
  template <class F>
  [[gnu::noinline]] T &AppendGrowing(const F &f) {
    T value(f());
    MoveTo(capacity() < 4 ? 8 : 2 * capacity());
    ::new (static_cast<void *>(last_)) T(std::move(value));
    return *last_++;
  }

  void MoveTo(std::size_t n) {
    T *fresh = ElementAllocator<T>().allocate(n);
    T *out = fresh;
    for (T *p = first_; p != last_; ++p, ++out) {
      ::new (static_cast<void *>(out)) T(std::move(*p));
      p->~T();
    }
    if (first_ != nullptr) ElementAllocator<T>().deallocate(first_, capacity());
    first_ = fresh;
    last_ = out;
    end_ = fresh + n;
  }

  void Free() noexcept {
    if (first_ == nullptr) return;
    for (T *p = first_; p != last_; ++p) p->~T();
    ElementAllocator<T>().deallocate(first_, capacity());
  }

  T *first_ = nullptr;
  T *last_ = nullptr;
  T *end_ = nullptr;
};

}  // namespace tessel::array_detail

// N-dimensional arrays of polynomials and strided views of them.
//
// `PolyArray<K, C>` owns a row-major run of polynomials held in shared
// storage. `PolyArrayView<K, C>` addresses elements of such a storage through
// an offset and signed element strides, both absolute in the storage, so one
// view type serves every nesting depth (the depth only matters to Python).
//
// Memory safety: every view holds the storage it was taken from alive and is
// checked against its size when it is made. An operation that changes an
// array's shape gives the array new storage (when anything else still refers
// to the old one), so views taken earlier keep reading the old elements and
// never address freed or out-of-range memory.
//
// Strides follow xtensor's convention for row-major containers: an axis of
// extent 1 has stride 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <xtensor/xstorage.hpp>

#include "core/array/element_storage.hpp"
#include "core/poly.hpp"

namespace tessel {

using ArrayShape = xt::svector<std::size_t, 4>;
using ArrayStrides = xt::svector<std::ptrdiff_t, 4>;

// Largest product of the non-zero extents of a shape. It keeps every stride,
// offset and element count inside signed 64-bit arithmetic.
inline constexpr std::size_t kMaxArrayElements = std::size_t(1) << 60;

// Number of elements of a shape (1 for the empty shape). Refuses a shape
// whose non-zero extents multiply beyond kMaxArrayElements with
// std::length_error, also when another extent is 0.
std::size_t ElementCount(const ArrayShape &shape);

// Row-major element strides: an axis of extent 1 gets 0, every other axis the
// running product of the later extents.
ArrayStrides RowMajorStrides(const ArrayShape &shape);

// The shape that reshaping n elements to `entries` gives: at most one entry
// may be -1 and is inferred. Refuses, each with std::runtime_error: negative
// entries other than a single -1 ("Cannot reshape with incorrect number of
// elements. Do you mean to resize?", whatever their product), then a product
// that does not divide n ("Negative axis size cannot be inferred. Shape
// mismatch."), then a product other than n (the first message).
ArrayShape ResolveReshape(const std::vector<int> &entries, std::size_t n);

// An IntegerOverflow raised for the element at row-major position `flat` of
// a result of shape `shape`, raised again with the element's index in front:
// "element [1, 0]: the coefficient 4294967296 of q_3 is outside the 32-bit
// range of integer coefficients [-2147483648, 2147483647]". A result without
// axes has a single element and is raised as it is.
[[noreturn, gnu::cold, gnu::noinline]] void ThrowAtElement(const IntegerOverflow &e, const ArrayShape &shape,
                                                           std::size_t flat);

// f(), which computes elements of a result of shape `shape`; an
// IntegerOverflow it raises names the element being computed, at row-major
// position at() (ThrowAtElement). One handler around a whole loop costs
// nothing per element.
template <class At, class F>
void NamingElement(const ArrayShape &shape, const At &at, F &&f) {
  try {
    f();
  } catch (const IntegerOverflow &e) {
    ThrowAtElement(e, shape, at());
  }
}

// One item of a slice list: an index (already inside its axis), a range with
// optional parts as Python's slice has them, a whole axis, an ellipsis or a
// new axis of extent 1.
struct SliceItem {
  enum class Type { kIndex, kRange, kAll, kEllipsis, kNewAxis };
  Type type = Type::kAll;
  std::int64_t index = 0;
  std::optional<std::int64_t> start, stop, step;

  static SliceItem Index(std::int64_t i) {
    SliceItem s;
    s.type = Type::kIndex;
    s.index = i;
    return s;
  }
  static SliceItem Range(std::optional<std::int64_t> start, std::optional<std::int64_t> stop,
                         std::optional<std::int64_t> step) {
    SliceItem s;
    s.type = Type::kRange;
    s.start = start;
    s.stop = stop;
    s.step = step;
    return s;
  }
  static SliceItem All() { return SliceItem(); }
  static SliceItem Ellipsis() {
    SliceItem s;
    s.type = Type::kEllipsis;
    return s;
  }
  static SliceItem NewAxis() {
    SliceItem s;
    s.type = Type::kNewAxis;
    return s;
  }
};

// Values of variables given by index (a solution).
using SolutionMap = std::unordered_map<Index, int>;

template <class K, class C>
class PolyArray;

template <class K, class C>
class PolyArrayView {
 public:
  using Value = Poly<K, C>;
  using Storage = array_detail::ElementVector<Value>;
  using StoragePtr = std::shared_ptr<Storage>;
  using Array = PolyArray<K, C>;

  // Checks that every element the geometry reaches lies inside the storage
  // (std::out_of_range otherwise).
  PolyArrayView(StoragePtr storage, std::ptrdiff_t offset, ArrayShape shape, ArrayStrides strides);

  const ArrayShape &shape() const { return shape_; }
  const ArrayStrides &strides() const { return strides_; }
  std::ptrdiff_t offset() const { return offset_; }
  std::size_t ndim() const { return shape_.size(); }
  std::size_t size() const { return size_; }
  const StoragePtr &storage() const { return storage_; }
  // The element at storage position 0, or null when the storage is empty.
  Value *StorageFront() const { return storage_->empty() ? nullptr : storage_->data(); }

  // The element at a multi-index whose entries lie inside their axes.
  template <class Idx>
  Value &At(const Idx &index) const {
    std::ptrdiff_t pos = offset_;
    for (std::size_t a = 0; a < shape_.size(); ++a) pos += static_cast<std::ptrdiff_t>(index[a]) * strides_[a];
    return (*storage_)[static_cast<std::size_t>(pos)];
  }

  // The single element of a view that holds exactly one; std::bad_cast for
  // any other element count.
  Value &Single() const;

  // Calls f(element) for every element in row-major order of the view's own
  // shape (the last index fastest).
  template <class F>
  void ForEach(F &&f) const {
    if (size_ == 0) return;
    Value *base = storage_->data();
    if (contiguous_) {
      Value *p = base + offset_;
      for (std::size_t i = 0; i < size_; ++i) f(p[i]);
      return;
    }
    const std::size_t nd = shape_.size();
    xt::svector<std::size_t, 4> idx(nd, 0);
    std::ptrdiff_t pos = offset_;
    for (;;) {
      f(base[pos]);
      std::size_t a = nd;
      while (a > 0) {
        --a;
        pos += strides_[a];
        if (++idx[a] < shape_[a]) break;
        pos -= strides_[a] * static_cast<std::ptrdiff_t>(shape_[a]);
        idx[a] = 0;
        if (a == 0) return;
      }
    }
  }

  // ---- views over the same storage ------------------------------------------
  // Axes in reverse order.
  PolyArrayView Transposed() const;
  // Axes in the given order: result axis i is axis axes[i]. Refuses a wrong
  // count ("Permutation does not have the same size as shape") and an axis
  // that is negative, too large or named twice ("Permutation contains wrong
  // axis"), both std::runtime_error.
  PolyArrayView Transposed(const std::vector<int> &axes) const;
  // The strided view a slice list selects; the items follow Python's
  // indexing rules. Refuses a second ellipsis ("Ellipsis can only appear
  // once.") and more index, range and whole-axis items than axes ("Too many
  // slices for view."), both std::runtime_error; an index outside its axis
  // (std::out_of_range) and a zero step (std::invalid_argument).
  PolyArrayView Sliced(const std::vector<SliceItem> &items) const;
  // The sub-array at position i of the first axis.
  PolyArrayView SubView(std::size_t i) const;

  // ---- new arrays ---------------------------------------------------------------
  // Copies of the elements in the view's shape, row-major.
  Array Copy() const;
  // Copies of the elements as one axis, in row-major order.
  Array Flatten() const;
  // Copies of the elements in another shape (ResolveReshape's rules).
  Array Reshape(const std::vector<int> &entries) const;
  // The diagonals of the sub-arrays spanned by axis1 and axis2, as numpy's
  // diagonal gives them. Refuses fewer than two axes, equal axes and an axis
  // out of range with std::invalid_argument.
  Array Diagonal(int offset, std::uint64_t axis1, std::uint64_t axis2) const;
  // Cyclic shift of the elements in row-major order.
  Array Roll(int shift) const;
  // Cyclic shift along one axis (a negative axis counts from the end);
  // std::runtime_error "axis is no within shape dimension." outside -D..D-1.
  Array Roll(int shift, int axis) const;

  // ---- writes into the storage ----------------------------------------------------
  // Every element becomes a copy of v.
  void Fill(const Value &v) const;
  // Writes `value` into the view with numpy's broadcasting: a one-element
  // value fills every element; otherwise the value is read completely into a
  // temporary of the view's shape first, so a value that shares elements
  // with the view is read as it was before the call. Refuses a value of more
  // axes ("Broadcast shape has fewer elements than original expression.")
  // and incompatible extents ("Incompatible dimension of arrays, compile in
  // DEBUG for more info"), both before anything is written.
  void Assign(const PolyArrayView &value) const;

  // ---- reductions ----------------------------------------------------------------------
  // Left fold of += over the elements in row-major order, from the zero
  // polynomial. Integer sums are exact, refused (IntegerOverflow) only for a
  // coefficient of the result; so are the other reductions' sums, whose
  // overflow also names the result element.
  Value Sum() const;
  // Sum over one axis. A negative axis counts from the end once; the axis is
  // then an unsigned 64-bit number, and std::runtime_error "Axis N out of
  // bounds for reduction." names it when it is no axis (-3 on two axes is
  // 2^64 - 1).
  Array SumAxis(int axis) const;
  // Sum over several axes, numbered as SumAxis numbers them, which must be
  // increasing ("Reducing axes should be sorted.", "... should not contain
  // duplicates.") and the last one an axis (SumAxis's error).
  Array SumAxes(const std::vector<int> &axes) const;
  // Sum of e_i * e_j over the pairs i < j in row-major order (the sum exact
  // for integers; each product is refused only for its own coefficients).
  Value PairSum() const;
  // Product of the elements, from the constant 1.
  Value Product() const;

  // ---- numbers and solutions ----------------------------------------------------
  // The number a polynomial stands for: 0 without terms, the constant of a
  // polynomial whose only term is the constant; std::bad_cast otherwise.
  static C NumberOf(const Value &p);
  // NumberOf every element, row-major.
  std::vector<C> Numbers() const;
  // Every element evaluated at a solution; variables the solution does not
  // give take `fallback`. An integer value is computed exactly and refused
  // (IntegerOverflow naming the value and its element) when it does not fit
  // 32 bits.
  std::vector<C> Evaluate(const SolutionMap &solution, int fallback) const;
  std::vector<C> Evaluate(const std::vector<int> &solution, int fallback) const;
  // Every element with the solution's variables substituted (an overflow
  // names its element).
  Array Substitute(const SolutionMap &solution) const;

  // The nested bracketed text of the elements.
  std::string ToString() const;

 private:
  // Flattened: every call of the evaluation loop is inlined, the checks of
  // the exact integer values included, which the compiler would otherwise
  // leave out of line once a file's growth limit is reached (twice the time).
  template <class ValueOf>
  [[gnu::flatten]] std::vector<C> EvaluateWith(const ValueOf &value_of) const;

  StoragePtr storage_;
  std::ptrdiff_t offset_;
  ArrayShape shape_;
  ArrayStrides strides_;
  std::size_t size_;
  bool contiguous_;
};

template <class K, class C>
class PolyArray {
 public:
  using Value = Poly<K, C>;
  using Storage = array_detail::ElementVector<Value>;
  using StoragePtr = std::shared_ptr<Storage>;
  using View = PolyArrayView<K, C>;

  // A zero-dimensional array holding one zero polynomial.
  PolyArray() : PolyArray(ArrayShape{}) {}
  // Zero polynomials in the given shape.
  explicit PolyArray(ArrayShape shape);
  // Takes the elements, which must number as many as the shape holds.
  PolyArray(ArrayShape shape, Storage &&elements);
  // The same from a plain vector, whose elements move into storage of the
  // array's own.
  PolyArray(ArrayShape shape, std::vector<Value> &&elements);

  PolyArray(const PolyArray &other);
  PolyArray &operator=(const PolyArray &other);
  PolyArray(PolyArray &&other) noexcept;
  PolyArray &operator=(PolyArray &&other) noexcept;
  // Elements dropped while an interrupt unwinds (what a stopped computation
  // had built into its result) are freed after the interrupt is reported
  // when they hold many terms, as a large polynomial's are: thousands of
  // elements of thousands of keys each take seconds to free on few
  // processors.
  ~PolyArray();

  const ArrayShape &shape() const { return shape_; }
  const ArrayStrides &strides() const { return strides_; }
  std::size_t ndim() const { return shape_.size(); }
  std::size_t size() const { return storage_->size(); }
  Value *data() { return storage_->data(); }
  const Value *data() const { return storage_->data(); }
  Value &operator[](std::size_t i) { return (*storage_)[i]; }
  const Value &operator[](std::size_t i) const { return (*storage_)[i]; }
  const StoragePtr &storage() const { return storage_; }

  // A view of the whole array over its storage.
  View AsView() const { return View(storage_, 0, shape_, strides_); }

  // Gives the array the shape `entries` resolves to (ResolveReshape). When
  // anything else refers to the storage (views, element references), the
  // array continues with a copy of its elements, so those keep the old one.
  void SetShape(const std::vector<int> &entries);

 private:
  StoragePtr storage_;
  ArrayShape shape_;
  ArrayStrides strides_;
};

// The constant polynomial of a number, for every numeric type numpy arrays
// hold (bool included): zero when the number passes the coefficient's zero
// test, one constant term otherwise. The number converts by ToCoef: for
// integer coefficients a real number is truncated toward zero, and a number
// with no 32-bit integer value (NaN, infinite, or out of range) is refused
// instead of being wrapped into an arbitrary coefficient.
template <class K, class C, class V>
Poly<K, C> ConstantPoly(V v) {
  if constexpr (std::is_same_v<V, bool>) {
    return Poly<K, C>(static_cast<int>(v));
  } else {
    return Poly<K, C>(v);
  }
}

extern template class PolyArrayView<Binary, double>;
extern template class PolyArrayView<Binary, int>;
extern template class PolyArrayView<Ising, double>;
extern template class PolyArrayView<Ising, int>;
extern template class PolyArray<Binary, double>;
extern template class PolyArray<Binary, int>;
extern template class PolyArray<Ising, double>;
extern template class PolyArray<Ising, int>;

}  // namespace tessel

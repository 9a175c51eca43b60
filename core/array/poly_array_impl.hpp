// Member definitions of PolyArray and PolyArrayView. Included only by the
// files that instantiate them for the four kinds (core/array/array_*.cpp).
#pragma once

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

#include <xtensor/xexception.hpp>

#include "core/array/array_ops.hpp"
#include "core/array/poly_array.hpp"
#include "core/poly_convert.hpp"
#include "core/poly_reduce.hpp"
#include "core/poly_text.hpp"

namespace tessel {

namespace array_detail {

// A multi-index walk in row-major order: calls f(index) for every index of
// the shape (once for the empty shape, never when an extent is 0).
template <class F>
void ForEachIndex(const ArrayShape &shape, F &&f) {
  for (std::size_t e : shape)
    if (e == 0) return;
  const std::size_t nd = shape.size();
  xt::svector<std::size_t, 4> idx(nd, 0);
  for (;;) {
    f(idx);
    std::size_t a = nd;
    for (;;) {
      if (a == 0) return;
      --a;
      if (++idx[a] < shape[a]) break;
      idx[a] = 0;
    }
  }
}

// f(sub-view) for every index of the first `lead` axes of v, in row-major
// order: the view of the remaining axes at that index (v itself for lead 0).
template <class K, class C, class F>
void ForEachSubView(const PolyArrayView<K, C> &v, std::size_t lead, F &&f) {
  const auto split = static_cast<std::ptrdiff_t>(lead);
  const ArrayShape outer(v.shape().begin(), v.shape().begin() + split);
  const ArrayShape inner(v.shape().begin() + split, v.shape().end());
  const ArrayStrides inner_strides(v.strides().begin() + split, v.strides().end());
  ForEachIndex(outer, [&](const auto &idx) {
    std::ptrdiff_t pos = v.offset();
    for (std::size_t a = 0; a < lead; ++a) pos += static_cast<std::ptrdiff_t>(idx[a]) * v.strides()[a];
    f(PolyArrayView<K, C>(v.storage(), pos, inner, inner_strides));
  });
}

// The sub-view of the axes after the first `lead` ones of v at the index
// of row-major position `flat` of those first axes.
template <class K, class C>
PolyArrayView<K, C> SubViewAt(const PolyArrayView<K, C> &v, std::size_t lead, std::size_t flat) {
  std::ptrdiff_t pos = v.offset();
  for (std::size_t a = lead; a-- > 0;) {
    pos += static_cast<std::ptrdiff_t>(flat % v.shape()[a]) * v.strides()[a];
    flat /= v.shape()[a];
  }
  const auto split = static_cast<std::ptrdiff_t>(lead);
  return PolyArrayView<K, C>(v.storage(), pos, ArrayShape(v.shape().begin() + split, v.shape().end()),
                             ArrayStrides(v.strides().begin() + split, v.strides().end()));
}

// Up to this many elements are summed one after the other rather than in
// bulk, whose set-up costs more than a few additions.
inline constexpr std::size_t kFewSummands = 8;

// The sum of the elements of a view (the same as its Sum): one after the
// other when they are few, in bulk otherwise. (Integer views of few elements
// are summed where a partial sum beyond 32 bits is handled, in SumAxes.)
template <class K, class C>
Poly<K, C> SumOfFew(const PolyArrayView<K, C> &v) {
  if (v.size() > kFewSummands) return v.Sum();
  Poly<K, C> sum;
  v.ForEach([&](const Poly<K, C> &e) { sum += e; });
  return sum;
}

// The positions and length a Python slice selects on an axis of extent n.
struct ResolvedRange {
  std::int64_t start;
  std::int64_t length;
  std::int64_t step;
};

inline ResolvedRange ResolveRange(const SliceItem &item, std::int64_t n) {
  const std::int64_t step = item.step.value_or(1);
  if (step == 0) throw std::invalid_argument("slice step cannot be zero");
  const std::int64_t lower = step < 0 ? -1 : 0;
  const std::int64_t upper = step < 0 ? n - 1 : n;
  auto clamp = [&](std::optional<std::int64_t> v, std::int64_t missing) {
    if (!v) return missing;
    std::int64_t x = *v;
    if (x < 0) {
      x += n;
      if (x < lower) x = lower;
    } else if (x > upper) {
      x = upper;
    }
    return x;
  };
  const std::int64_t start = clamp(item.start, step < 0 ? upper : lower);
  const std::int64_t stop = clamp(item.stop, step < 0 ? lower : upper);
  std::int64_t length = 0;
  if (step < 0) {
    if (stop < start) length = (start - stop - 1) / (-step) + 1;
  } else if (start < stop) {
    length = (stop - start - 1) / step + 1;
  }
  return {start, length, step};
}

}  // namespace array_detail

// ---- PolyArrayView: geometry ----------------------------------------------------

template <class K, class C>
PolyArrayView<K, C>::PolyArrayView(StoragePtr storage, std::ptrdiff_t offset, ArrayShape shape, ArrayStrides strides)
    : storage_(std::move(storage)), offset_(offset), shape_(std::move(shape)), strides_(std::move(strides)) {
  if (!storage_) throw std::invalid_argument("array view without storage");
  if (shape_.size() != strides_.size()) throw std::invalid_argument("array view shape and strides differ in length");
  size_ = ElementCount(shape_);
  contiguous_ = false;
  if (size_ == 0) return;
  __int128 lo = offset_, hi = offset_;
  for (std::size_t a = 0; a < shape_.size(); ++a) {
    const __int128 span = static_cast<__int128>(shape_[a] - 1) * strides_[a];
    (span < 0 ? lo : hi) += span;
  }
  if (lo < 0 || hi >= static_cast<__int128>(storage_->size()))
    throw std::out_of_range("array view reaches outside its storage");
  // Contiguous in row-major order: every axis longer than 1 steps by the
  // product of the later extents.
  contiguous_ = true;
  std::size_t run = 1;
  for (std::size_t a = shape_.size(); a-- > 0;) {
    if (shape_[a] != 1 && strides_[a] != static_cast<std::ptrdiff_t>(run)) {
      contiguous_ = false;
      break;
    }
    run *= shape_[a];
  }
}

template <class K, class C>
auto PolyArrayView<K, C>::Single() const -> Value & {
  if (size_ != 1) throw std::bad_cast();
  return (*storage_)[static_cast<std::size_t>(offset_)];
}

template <class K, class C>
PolyArrayView<K, C> PolyArrayView<K, C>::Transposed() const {
  ArrayShape shape(shape_.rbegin(), shape_.rend());
  ArrayStrides strides(strides_.rbegin(), strides_.rend());
  return PolyArrayView(storage_, offset_, std::move(shape), std::move(strides));
}

template <class K, class C>
PolyArrayView<K, C> PolyArrayView<K, C>::Transposed(const std::vector<int> &axes) const {
  const std::size_t nd = shape_.size();
  if (axes.size() != nd) throw std::runtime_error("Permutation does not have the same size as shape");
  ArrayShape shape(nd, 0);
  ArrayStrides strides(nd, 0);
  xt::svector<bool, 4> used(nd, false);
  for (std::size_t i = 0; i < nd; ++i) {
    // Every axis exactly once: a negative, too large or repeated entry is
    // the same fault.
    if (axes[i] < 0 || static_cast<std::size_t>(axes[i]) >= nd || used[static_cast<std::size_t>(axes[i])])
      throw std::runtime_error("Permutation contains wrong axis");
    const auto a = static_cast<std::size_t>(axes[i]);
    used[a] = true;
    shape[i] = shape_[a];
    strides[i] = strides_[a];
  }
  return PolyArrayView(storage_, offset_, std::move(shape), std::move(strides));
}

template <class K, class C>
PolyArrayView<K, C> PolyArrayView<K, C>::Sliced(const std::vector<SliceItem> &items) const {
  using T = SliceItem::Type;
  std::size_t ellipses = 0, taking = 0;
  for (const auto &it : items) {
    if (it.type == T::kEllipsis) ++ellipses;
    if (it.type == T::kIndex || it.type == T::kRange || it.type == T::kAll) ++taking;
  }
  if (ellipses > 1) throw std::runtime_error("Ellipsis can only appear once.");
  if (taking > shape_.size()) throw std::runtime_error("Too many slices for view.");
  const std::size_t span = shape_.size() - taking;

  ArrayShape shape;
  ArrayStrides strides;
  std::ptrdiff_t pos = offset_;
  std::size_t axis = 0;
  for (const auto &it : items) {
    switch (it.type) {
      case T::kIndex: {
        if (it.index < 0 || static_cast<std::size_t>(it.index) >= shape_[axis])
          throw std::out_of_range("index is out of bounds");
        pos += static_cast<std::ptrdiff_t>(it.index) * strides_[axis];
        ++axis;
        break;
      }
      case T::kRange: {
        const auto r = array_detail::ResolveRange(it, static_cast<std::int64_t>(shape_[axis]));
        std::ptrdiff_t stride = strides_[axis];
        if (r.length > 0) pos += r.start * stride;
        // Only a range of two or more positions ever steps; keep the stride
        // of a shorter one when the stepped stride would not fit.
        std::ptrdiff_t stepped;
        if (!__builtin_mul_overflow(stride, r.step, &stepped)) stride = stepped;
        shape.push_back(static_cast<std::size_t>(r.length));
        strides.push_back(stride);
        ++axis;
        break;
      }
      case T::kAll:
        shape.push_back(shape_[axis]);
        strides.push_back(strides_[axis]);
        ++axis;
        break;
      case T::kEllipsis:
        for (std::size_t k = 0; k < span; ++k, ++axis) {
          shape.push_back(shape_[axis]);
          strides.push_back(strides_[axis]);
        }
        break;
      case T::kNewAxis:
        shape.push_back(1);
        strides.push_back(0);
        break;
    }
  }
  for (; axis < shape_.size(); ++axis) {
    shape.push_back(shape_[axis]);
    strides.push_back(strides_[axis]);
  }
  return PolyArrayView(storage_, pos, std::move(shape), std::move(strides));
}

template <class K, class C>
PolyArrayView<K, C> PolyArrayView<K, C>::SubView(std::size_t i) const {
  if (shape_.empty() || i >= shape_[0]) throw std::out_of_range("index is out of bounds");
  ArrayShape shape(shape_.begin() + 1, shape_.end());
  ArrayStrides strides(strides_.begin() + 1, strides_.end());
  return PolyArrayView(storage_, offset_ + static_cast<std::ptrdiff_t>(i) * strides_[0], std::move(shape),
                       std::move(strides));
}

// ---- PolyArrayView: new arrays -------------------------------------------------------

template <class K, class C>
PolyArray<K, C> PolyArrayView<K, C>::Copy() const {
  Storage out;
  out.reserve(size_);
  ForEach([&](const Value &e) { out.push_back(e); });
  return Array(shape_, std::move(out));
}

template <class K, class C>
PolyArray<K, C> PolyArrayView<K, C>::Flatten() const {
  Storage out;
  out.reserve(size_);
  ForEach([&](const Value &e) { out.push_back(e); });
  return Array(ArrayShape{size_}, std::move(out));
}

template <class K, class C>
PolyArray<K, C> PolyArrayView<K, C>::Reshape(const std::vector<int> &entries) const {
  ArrayShape shape = ResolveReshape(entries, size_);
  Storage out;
  out.reserve(size_);
  ForEach([&](const Value &e) { out.push_back(e); });
  return Array(std::move(shape), std::move(out));
}

template <class K, class C>
PolyArray<K, C> PolyArrayView<K, C>::Diagonal(int offset, std::uint64_t axis1, std::uint64_t axis2) const {
  const std::size_t nd = shape_.size();
  if (nd < 2) throw std::invalid_argument("diagonal requires an array of at least two dimensions");
  for (auto [name, a] : {std::pair<const char *, std::uint64_t>{"axis1", axis1}, {"axis2", axis2}}) {
    if (a >= nd)
      throw std::invalid_argument(std::string(name) + ": axis " + std::to_string(a) +
                                  " is out of bounds for array of dimension " + std::to_string(nd));
  }
  if (axis1 == axis2) throw std::invalid_argument("axis1 and axis2 cannot be the same");

  const auto n1 = static_cast<std::int64_t>(shape_[axis1]);
  const auto n2 = static_cast<std::int64_t>(shape_[axis2]);
  std::int64_t length = offset >= 0 ? std::min(n1, n2 - offset) : std::min(n1 + offset, n2);
  if (length < 0) length = 0;

  // The diagonal is itself a strided view: the other axes in order, then one
  // axis that steps along both diagonal axes at once.
  ArrayShape shape;
  ArrayStrides strides;
  for (std::size_t a = 0; a < nd; ++a) {
    if (a == axis1 || a == axis2) continue;
    shape.push_back(shape_[a]);
    strides.push_back(strides_[a]);
  }
  shape.push_back(static_cast<std::size_t>(length));
  strides.push_back(strides_[axis1] + strides_[axis2]);
  std::ptrdiff_t start = offset_;
  if (length > 0) {
    start += offset >= 0 ? static_cast<std::ptrdiff_t>(offset) * strides_[axis2]
                         : -static_cast<std::ptrdiff_t>(offset) * strides_[axis1];
  }
  return PolyArrayView(storage_, start, std::move(shape), std::move(strides)).Copy();
}

template <class K, class C>
PolyArray<K, C> PolyArrayView<K, C>::Roll(int shift) const {
  if (size_ == 0) return Copy();
  std::vector<const Value *> src;
  src.reserve(size_);
  ForEach([&](const Value &e) { src.push_back(&e); });
  const auto n = static_cast<std::int64_t>(size_);
  const std::int64_t s = ((static_cast<std::int64_t>(shift) % n) + n) % n;
  Storage out;
  out.reserve(size_);
  // Result position j holds the source element j - s (cyclically).
  for (std::int64_t j = 0; j < n; ++j) out.push_back(*src[static_cast<std::size_t>((j - s + n) % n)]);
  return Array(shape_, std::move(out));
}

template <class K, class C>
PolyArray<K, C> PolyArrayView<K, C>::Roll(int shift, int axis) const {
  const auto nd = static_cast<std::int64_t>(shape_.size());
  if (axis < -nd || axis >= nd) throw std::runtime_error("axis is no within shape dimension.");
  const auto a = static_cast<std::size_t>(axis < 0 ? axis + nd : axis);
  if (size_ == 0) return Copy();
  const auto n = static_cast<std::int64_t>(shape_[a]);
  const std::int64_t s = ((static_cast<std::int64_t>(shift) % n) + n) % n;
  Storage out;
  out.reserve(size_);
  array_detail::ForEachIndex(shape_, [&](const auto &idx) {
    std::ptrdiff_t pos = offset_;
    for (std::size_t b = 0; b < shape_.size(); ++b) {
      const auto i = static_cast<std::int64_t>(idx[b]);
      pos += (b == a ? (i - s + n) % n : i) * strides_[b];
    }
    out.push_back((*storage_)[static_cast<std::size_t>(pos)]);
  });
  return Array(shape_, std::move(out));
}

// ---- PolyArrayView: writes ---------------------------------------------------------------

template <class K, class C>
void PolyArrayView<K, C>::Fill(const Value &v) const {
  // A value that is itself one of the storage's elements is read from a copy,
  // so every element ends equal to the value as it was before the call.
  const Value *first = storage_->data();
  const std::less<const Value *> before;
  if (!before(&v, first) && before(&v, first + storage_->size())) {
    const Value copy(v);
    Fill(copy);
    return;
  }
  ForEach([&](Value &e) { e = v; });
}

template <class K, class C>
void PolyArrayView<K, C>::Assign(const PolyArrayView &value) const {
  if (value.size() == 1) {
    const Value one(value.Single());
    ForEach([&](Value &e) { e = one; });
    return;
  }
  const std::size_t vd = value.ndim(), sd = shape_.size();
  if (vd > sd) throw xt::broadcast_error("Broadcast shape has fewer elements than original expression.");

  // numpy's rule, value axes matched with the selection's last axes. A value
  // axis longer than 1 never stretches a selection axis of extent 1: that
  // would write past the selection.
  bool empty = size_ == 0;
  ArrayStrides bstrides(sd, 0);
  for (std::size_t i = 0; i < vd; ++i) {
    const std::size_t s = shape_[sd - vd + i], v = value.shape()[i];
    if (v == s) {
      bstrides[sd - vd + i] = value.strides()[i];
    } else if (v == 1) {
      bstrides[sd - vd + i] = 0;
    } else if (s == 1 && v == 0) {
      empty = true;
    } else {
      throw xt::broadcast_error("Incompatible dimension of arrays, compile in DEBUG for more info");
    }
  }
  if (empty) return;

  // Read the whole value first (as broadcast to the selection's shape), then
  // move the copies into place.
  Storage temp;
  temp.reserve(size_);
  PolyArrayView(value.storage_, value.offset_, shape_, std::move(bstrides)).ForEach([&](const Value &e) {
    temp.push_back(e);
  });
  std::size_t k = 0;
  ForEach([&](Value &e) { e = std::move(temp[k++]); });
}

// ---- PolyArrayView: reductions ---------------------------------------------------------

template <class K, class C>
auto PolyArrayView<K, C>::Sum() const -> Value {
  // Every element's terms in order, added in bulk, collected in a block of
  // their number (a few elements' sum allocates no more than it needs).
  Value r;
  typename Value::BatchAdder add(r);
  std::size_t terms = 0;
  ForEach([&](const Value &e) { terms += e.size(); });
  add.Reserve(std::min(terms, Value::kFlushRecords));
  utility::InterruptPoll poll;
  CarriedRounding carried;
  std::size_t most = 0;
  ForEach([&](const Value &e) {
    poll.Step(e.size() + 1);
    for (const auto &[m, c] : e) add(m, c);
    if constexpr (!CoefTraits<C>::kIsInteger) {
      carried += e.carried();
      ++most;
    }
  });
  add.Flush();
  // The elements' rounding, and that of the sums where their keys met (at
  // most one term of each element in a key).
  if constexpr (!CoefTraits<C>::kIsInteger)
    r.SetCarried({carried.error + MergeRounding(terms, r.size(), static_cast<double>(most), carried.magnitude),
                  carried.magnitude});
  return r;
}

namespace detail {

// An axis as the reductions number it: a negative axis has the number of axes
// added once, and the result is read as an unsigned 64-bit number, so an axis
// that is still negative lies beyond every real axis and is named that way in
// the bound error (-1 reads 18446744073709551615).
inline std::uint64_t ReductionAxis(int axis, std::size_t nd) {
  const std::int64_t a = axis < 0 ? axis + static_cast<std::int64_t>(nd) : axis;
  return static_cast<std::uint64_t>(a);
}

[[noreturn]] inline void AxisOutOfBounds(std::uint64_t axis) {
  throw std::runtime_error("Axis " + std::to_string(axis) + " out of bounds for reduction.");
}

}  // namespace detail

template <class K, class C>
PolyArray<K, C> PolyArrayView<K, C>::SumAxis(int axis) const {
  const std::uint64_t a = detail::ReductionAxis(axis, shape_.size());
  if (a >= shape_.size()) detail::AxisOutOfBounds(a);
  return SumAxes({static_cast<int>(a)});
}

template <class K, class C>
PolyArray<K, C> PolyArrayView<K, C>::SumAxes(const std::vector<int> &given) const {
  const std::size_t nd = shape_.size();
  if (given.empty()) return Copy();
  std::vector<std::uint64_t> axes;
  axes.reserve(given.size());
  for (int g : given) axes.push_back(detail::ReductionAxis(g, nd));
  for (std::size_t i = 1; i < axes.size(); ++i)
    if (axes[i] < axes[i - 1]) throw std::runtime_error("Reducing axes should be sorted.");
  for (std::size_t i = 1; i < axes.size(); ++i)
    if (axes[i] == axes[i - 1]) throw std::runtime_error("Reducing axes should not contain duplicates.");
  if (axes.back() >= nd) detail::AxisOutOfBounds(axes.back());

  if (axes.size() == nd) {
    Storage one;
    one.push_back(Sum());
    return Array(ArrayShape{}, std::move(one));
  }

  // Partial reduction. The view is read with the kept axes first and the
  // listed ones after them, each in their order: the elements that sum into
  // one result element then follow each other (one sub-view), in the order
  // they have in the input. A few of them are added one after the other,
  // more in bulk (Sum). Integer sums are exact whatever their grouping. A
  // real sum keeps the grouping of the element order: when no kept axis
  // longer than 1 follows the last listed one, the elements of the last run
  // of consecutive listed axes (a block) are summed first and the block
  // sums added in order.
  xt::svector<bool, 4> listed(nd, false);
  for (auto a : axes) listed[static_cast<std::size_t>(a)] = true;
  std::vector<int> order;
  ArrayShape out_shape;
  for (std::size_t a = 0; a < nd; ++a)
    if (!listed[a]) {
      order.push_back(static_cast<int>(a));
      out_shape.push_back(shape_[a]);
    }
  for (auto a : axes) order.push_back(static_cast<int>(a));
  Storage out(ElementCount(out_shape));
  if (size_ == 0) return Array(std::move(out_shape), std::move(out));

  const auto last = static_cast<std::size_t>(axes.back());
  std::size_t first = last, after = 1;
  while (first > 0 && listed[first - 1]) --first;
  for (std::size_t a = last + 1; a < nd; ++a) after *= shape_[a];
  // The listed axes that form a block, or 0 when every element of a result
  // element is summed at once (as they are when the block holds them all).
  std::size_t block_axes = !CoefTraits<C>::kIsInteger && after == 1 ? last - first + 1 : 0;
  if (block_axes == axes.size()) block_axes = 0;

  const PolyArrayView t = Transposed(order);
  const std::size_t kept = out_shape.size();
  std::size_t k = 0;
  if (block_axes == 0 && size_ / out.size() <= array_detail::kFewSummands) {
    // Few elements to each result element: added one after the other in one
    // pass. An integer partial sum that leaves 32 bits refuses nothing: its
    // result element is summed again in bulk, exactly.
    const std::size_t per = size_ / out.size();
    std::vector<std::size_t> again;
    std::size_t i = 0;
    bool partial_overflow = false;
    utility::InterruptPoll poll(array_detail::kElementPoll);
    t.ForEach([&](const Value &e) {
      poll.Step();
      if (!partial_overflow) {
        try {
          out[k] += e;
        } catch (const IntegerOverflow &) {
          partial_overflow = true;
        }
      }
      if (++i < per) return;
      if (partial_overflow) again.push_back(k);
      i = 0;
      partial_overflow = false;
      ++k;
    });
    for (std::size_t j : again)
      NamingElement(out_shape, [j] { return j; }, [&] { out[j] = array_detail::SubViewAt(t, kept, j).Sum(); });
    return Array(std::move(out_shape), std::move(out));
  }
  NamingElement(out_shape, [&] { return k; }, [&] {
    array_detail::ForEachSubView(t, kept, [&](const PolyArrayView &group) {
      Value &target = out[k];
      if (block_axes == 0) {
        target = array_detail::SumOfFew(group);
      } else {
        array_detail::ForEachSubView(group, group.ndim() - block_axes, [&](const PolyArrayView &block) {
          Value sum = array_detail::SumOfFew(block);
          if (target.empty())
            target = std::move(sum);
          else
            target += sum;
        });
      }
      ++k;
    });
  });
  return Array(std::move(out_shape), std::move(out));
}

template <class K, class C>
auto PolyArrayView<K, C>::PairSum() const -> Value {
  // Integer pair products are formed from the exact products of 64-bit
  // coefficients and summed exactly (see SumReducer::JoinProduct); only the
  // sum is narrowed, checked. Integer elements are widened once each; real
  // ones are taken as they are.
  using Item = Poly<K, WideCoef<C>>;
  std::vector<Item> widened;
  std::vector<const Item *> items;
  items.reserve(size_);
  if constexpr (std::is_same_v<Item, Value>) {
    ForEach([&](const Value &e) { items.push_back(&e); });
  } else {
    widened.reserve(size_);
    ForEach([&](const Value &e) { widened.push_back(ConvertCoef<WideCoef<C>>(e)); });
    for (const Item &e : widened) items.push_back(&e);
  }
  auto r = SumReducer::Begin<K, C>();
  utility::InterruptPoll poll(array_detail::kElementPoll);
  for (std::size_t i = 0; i + 1 < items.size(); ++i)
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      poll.Step();
      SumReducer::JoinProduct(r, *items[i], *items[j]);
    }
  return SumReducer::Finish<C>(std::move(r));
}

template <class K, class C>
auto PolyArrayView<K, C>::Product() const -> Value {
  // Integer partial products exact (in 64 bits while they fit, in integers
  // of any size beyond: see WideFold), the result narrowed once, checked.
  return Fold<ProductReducer>(*this);
}

// ---- PolyArrayView: numbers and solutions ---------------------------------------------

template <class K, class C>
C PolyArrayView<K, C>::NumberOf(const Value &p) {
  if (p.empty()) return C(0);
  if (p.size() == 1 && p.begin()->first.empty()) return p.begin()->second;
  throw std::bad_cast();
}

template <class K, class C>
std::vector<C> PolyArrayView<K, C>::Numbers() const {
  std::vector<C> out;
  out.reserve(size_);
  ForEach([&](const Value &e) { out.push_back(NumberOf(e)); });
  return out;
}

// The value of every element, row-major, with value_of(index) giving the
// variables' values. An integer value is exact, or IntegerOverflow names it
// and its element.
template <class K, class C>
template <class ValueOf>
std::vector<C> PolyArrayView<K, C>::EvaluateWith(const ValueOf &value_of) const {
  std::vector<C> out;
  out.reserve(size_);
  utility::InterruptPoll poll(array_detail::kElementPoll);
  NamingElement(shape_, [&] { return out.size(); }, [&] {
    ForEach([&](const Value &e) {
      poll.Step();
      out.push_back(e.template Evaluate<C, ValueReads::kAgain>(value_of));
    });
  });
  return out;
}

template <class K, class C>
std::vector<C> PolyArrayView<K, C>::Evaluate(const SolutionMap &solution, int fallback) const {
  return EvaluateWith([&](Index i) {
    auto it = solution.find(i);
    return it == solution.end() ? fallback : it->second;
  });
}

template <class K, class C>
std::vector<C> PolyArrayView<K, C>::Evaluate(const std::vector<int> &solution, int fallback) const {
  return EvaluateWith([&](Index i) { return i < solution.size() ? solution[i] : fallback; });
}

template <class K, class C>
PolyArray<K, C> PolyArrayView<K, C>::Substitute(const SolutionMap &solution) const {
  Storage out;
  out.reserve(size_);
  utility::InterruptPoll poll(array_detail::kElementPoll);
  NamingElement(shape_, [&] { return out.size(); }, [&] {
    ForEach([&](const Value &e) {
      poll.Step();
      out.push_back(Replace(e, solution));
    });
  });
  return Array(shape_, std::move(out));
}

// ---- PolyArrayView: text ---------------------------------------------------------------

// Nested brackets, one level per axis. Arrays of more than 1000 elements show
// only the first and last 3 positions of every axis longer than 6. Element
// texts are right-aligned to the longest shown one (no alignment when that
// exceeds 20 characters; widths count characters, not UTF-8 bytes); one-axis
// levels wrap after 75 / (width + 2) items.
template <class K, class C>
std::string PolyArrayView<K, C>::ToString() const {
  if (size_ == 0) return "[]";
  constexpr std::size_t kEdge = 3, kThreshold = 1000, kLineWidth = 75, kMaxAligned = 20;
  const std::size_t nd = shape_.size();
  const bool summary = size_ > kThreshold;
  auto elided = [&](std::size_t a) { return summary && shape_[a] > 2 * kEdge; };

  std::vector<std::string> texts;
  std::vector<std::size_t> widths;
  std::size_t width = 0;
  auto collect = [&](auto &self, std::size_t a, std::ptrdiff_t pos) -> void {
    if (a == nd) {
      texts.push_back(tessel::ToString((*storage_)[static_cast<std::size_t>(pos)]));
      widths.push_back(TextWidth(texts.back()));
      width = std::max(width, widths.back());
      return;
    }
    for (std::size_t i = 0; i < shape_[a]; ++i) {
      if (elided(a) && i == kEdge) i = shape_[a] - kEdge;
      self(self, a + 1, pos + static_cast<std::ptrdiff_t>(i) * strides_[a]);
    }
  };
  collect(collect, 0, offset_);
  if (width > kMaxAligned) width = 0;
  const std::size_t per_line = kLineWidth / (width + 2);

  std::string out;
  std::size_t next_text = 0;
  auto write = [&](auto &self, std::size_t a, std::ptrdiff_t pos) -> void {
    if (a == nd) {
      if (widths[next_text] < width) out.append(width - widths[next_text], ' ');
      out += texts[next_text++];
      return;
    }
    const std::size_t depth = a + 1, n = shape_[a];
    const bool one_axis = nd - a == 1;
    auto line_break = [&] {
      out += '\n';
      out.append(depth, ' ');
    };
    std::size_t on_line = 0;
    out += '[';
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (elided(a) && i == kEdge) {
        if (one_axis) {
          out += on_line >= per_line ? " ...," : "..., ";
        } else {
          out += "...,";
          line_break();
        }
        i = n - kEdge;
      }
      if (one_axis && on_line >= per_line) {
        line_break();
        on_line = 0;
      }
      self(self, a + 1, pos + static_cast<std::ptrdiff_t>(i) * strides_[a]);
      out += ',';
      ++on_line;
      if (!one_axis)
        line_break();
      else if (on_line < per_line)
        out += ' ';
    }
    if (one_axis && on_line >= per_line) line_break();
    self(self, a + 1, pos + static_cast<std::ptrdiff_t>(n - 1) * strides_[a]);
    out += ']';
  };
  write(write, 0, offset_);
  return out;
}

// ---- PolyArray ------------------------------------------------------------------------------

namespace array_detail {
// The storage of moved-from arrays: shared, empty, never written.
template <class Storage>
const std::shared_ptr<Storage> &EmptyStorage() {
  static const std::shared_ptr<Storage> empty = std::make_shared<Storage>();
  return empty;
}
}  // namespace array_detail

template <class K, class C>
PolyArray<K, C>::~PolyArray() {
  if (!storage_ || storage_.use_count() != 1 || !utility::HandlingInterrupt()) return;
  // The frees the elements take: a store per element and its keys.
  constexpr std::size_t kManyFrees = std::size_t(1) << 16;
  std::size_t frees = storage_->size();
  for (const Value &p : *storage_) frees += p.size();
  if (frees >= kManyFrees) ReleaseLater([storage = std::move(storage_)] {});
}

template <class K, class C>
PolyArray<K, C>::PolyArray(ArrayShape shape)
    : storage_(std::make_shared<Storage>(ElementCount(shape))),
      shape_(std::move(shape)),
      strides_(RowMajorStrides(shape_)) {}

template <class K, class C>
PolyArray<K, C>::PolyArray(ArrayShape shape, std::vector<Value> &&elements)
    : PolyArray(std::move(shape), [&] {
        Storage own;
        own.reserve(elements.size());
        for (Value &e : elements) own.push_back(std::move(e));
        std::vector<Value>().swap(elements);
        return own;
      }()) {}

template <class K, class C>
PolyArray<K, C>::PolyArray(ArrayShape shape, Storage &&elements) : shape_(std::move(shape)) {
  if (elements.size() != ElementCount(shape_))
    throw std::invalid_argument("element count does not match the shape of the array");
  strides_ = RowMajorStrides(shape_);
  storage_ = std::make_shared<Storage>(std::move(elements));
}

template <class K, class C>
PolyArray<K, C>::PolyArray(const PolyArray &other)
    : storage_(std::make_shared<Storage>(*other.storage_)), shape_(other.shape_), strides_(other.strides_) {}

template <class K, class C>
PolyArray<K, C> &PolyArray<K, C>::operator=(const PolyArray &other) {
  if (this != &other) {
    auto storage = std::make_shared<Storage>(*other.storage_);
    storage_ = std::move(storage);
    shape_ = other.shape_;
    strides_ = other.strides_;
  }
  return *this;
}

template <class K, class C>
PolyArray<K, C>::PolyArray(PolyArray &&other) noexcept
    : storage_(std::move(other.storage_)), shape_(std::move(other.shape_)), strides_(std::move(other.strides_)) {
  other.storage_ = array_detail::EmptyStorage<Storage>();
  other.shape_ = ArrayShape{0};
  other.strides_ = ArrayStrides{1};
}

template <class K, class C>
PolyArray<K, C> &PolyArray<K, C>::operator=(PolyArray &&other) noexcept {
  if (this != &other) {
    storage_ = std::move(other.storage_);
    shape_ = std::move(other.shape_);
    strides_ = std::move(other.strides_);
    other.storage_ = array_detail::EmptyStorage<Storage>();
    other.shape_ = ArrayShape{0};
    other.strides_ = ArrayStrides{1};
  }
  return *this;
}

template <class K, class C>
void PolyArray<K, C>::SetShape(const std::vector<int> &entries) {
  ArrayShape shape = ResolveReshape(entries, storage_->size());
  ArrayStrides strides = RowMajorStrides(shape);
  if (storage_.use_count() > 1) storage_ = std::make_shared<Storage>(*storage_);
  shape_ = std::move(shape);
  strides_ = std::move(strides);
}

}  // namespace tessel

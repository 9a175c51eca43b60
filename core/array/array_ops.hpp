// Element-wise operations between polynomial arrays, views, single
// polynomials and numbers: arithmetic, logic, comparison, maps and folds.
//
// Every operand is read through one descriptor, `StridedRef`: the first
// element of a storage, an offset into it, a shape and signed element strides.
// An array, a view of any depth, a single polynomial (no axes) and an array of
// numbers all take this form, so each operation has one code path whatever the
// operand's class. Two operands combine with numpy's broadcasting rules.
//
// Writes follow numpy's answers also when the operand shares elements with
// the target: an operand with axes is read completely into a temporary before
// the first element of the target changes, and a single polynomial that is
// itself one of the target's elements is copied first.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <xtensor/xexception.hpp>

#include "core/array/poly_array.hpp"
#include "core/poly.hpp"
#include "core/poly_mixed.hpp"
#include "core/poly_reduce.hpp"

namespace tessel {

// A read-only strided operand: element (i0, ..., ik) is
// data[offset + i0 * strides[0] + ... + ik * strides[k]]. No axes means one
// element, data[offset].
template <class T>
struct StridedRef {
  const T *data = nullptr;
  std::ptrdiff_t offset = 0;
  ArrayShape shape;
  ArrayStrides strides;

  std::size_t ndim() const { return shape.size(); }
};

// The descriptor of a view (or of an array, through its AsView()).
template <class K, class C>
StridedRef<Poly<K, C>> RefOf(const PolyArrayView<K, C> &v) {
  return {v.StorageFront(), v.offset(), v.shape(), v.strides()};
}

// A single value as an operand without axes.
template <class T>
StridedRef<T> ScalarRef(const T &v) {
  return {&v, 0, {}, {}};
}

// A row-major array of numbers (the divisors of a division by a list).
template <class T>
struct NumberArray {
  ArrayShape shape;
  std::vector<T> values;

  StridedRef<T> Ref() const { return {values.data(), 0, shape, RowMajorStrides(shape)}; }
};

// The text of a shape as Python writes a tuple: "(2, 3)", "(3,)", "()".
std::string ShapeText(const ArrayShape &shape);

// numpy's broadcast of two shapes: aligned at their last axes, equal extents
// or an extent 1 on one side (which takes the other, 0 included). Refuses any
// other pair with xt::broadcast_error "Incompatible dimension of arrays,
// compile in DEBUG for more info".
ArrayShape BroadcastShapes(const ArrayShape &a, const ArrayShape &b);

// Checks that an operand of shape `operand` can be combined into a target of
// shape `target` that cannot change its shape (a view). Returns false when
// the combination has no elements and nothing is to be written. Refuses, in
// this order: shapes that do not broadcast (BroadcastShapes's error), an
// operand of more axes than the target (xt::broadcast_error "Broadcast shape
// has fewer elements than original expression."), and an operand that would
// stretch an axis of extent 1 of the target to more elements
// (std::invalid_argument): only the target's own elements may be written.
bool FitsIntoShape(const ArrayShape &target, const ArrayShape &operand);

// ---- element operations -----------------------------------------------------------
// The left argument is always the element of the receiver, the right one the
// operand's element (or the single operand). The sum, difference and product
// are inline where the elements are walked, whatever else the unit holds, so
// that a result is built in its element's place.

struct AddOp {
  template <class P>
  [[gnu::always_inline]] P operator()(const P &a, const P &b) const {
    return a + b;
  }
};
struct SubOp {
  template <class P>
  [[gnu::always_inline]] P operator()(const P &a, const P &b) const {
    return a - b;
  }
};
// The reflected difference b - a, with the default symbol: -a plus b for
// real coefficients (the negation drops what passes the zero test), b minus
// a for integers, exactly (a coefficient -2^31 of a is subtracted, never
// negated on its own).
struct ReflectedSubOp {
  template <class P>
  P operator()(const P &a, const P &b) const {
    if constexpr (CoefTraits<typename P::Coef>::kIsInteger) {
      P r = b - a;
      r.symbol = P::Kind::DefaultSymbol();
      return r;
    } else {
      return P::Scale(a, -1) + b;
    }
  }
};
// The product, which is also the conjunction of binary polynomials.
struct MulOp {
  template <class P>
  [[gnu::always_inline]] P operator()(const P &a, const P &b) const {
    return P::Multiply(a, b);
  }
};
struct OrOp {
  template <class P>
  P operator()(const P &a, const P &b) const {
    return a | b;
  }
};
struct XorOp {
  template <class P>
  P operator()(const P &a, const P &b) const {
    return a ^ b;
  }
};
// A polynomial divided by a number. A real quotient of an integer polynomial
// is stored back with every coefficient truncated toward zero. An integer
// polynomial has no quotient by 0 (real or integer divisor: DivisionByZero);
// the quotient 2^31 of the coefficient -2^31 by -1 is refused as an overflow
// naming its term, and a real quotient without a 32-bit value (NaN, or
// outside the range) by the truncation. Since a later element can fail after earlier ones are done, the
// in-place forms evaluate every quotient before they write one (kMayRefuse).
struct DivideOp {
  static constexpr bool kMayRefuse = true;

  template <class K, class C, class D>
  Poly<K, C> operator()(const Poly<K, C> &a, D d) const {
    if constexpr (std::is_same_v<C, int> && std::is_floating_point_v<D>) {
      if (d == 0) throw DivisionByZero("integer division by zero");
    }
    auto q = Poly<K, C>::Divide(a, d);
    if constexpr (std::is_same_v<decltype(q), Poly<K, C>>) {
      return q;
    } else {
      Poly<K, C> r;
      r = q;
      return r;
    }
  }
};

// Whether an element operation can refuse an element after it has accepted
// earlier ones: a division (see DivideOp), and every operation on integer
// coefficients, which are exact or refused (IntegerOverflow). The in-place
// forms of such an operation work out every element's result before they
// write one, so a refusal leaves the target as it was.
template <class Op>
concept RefusingOp = Op::kMayRefuse;
template <class Op, class C>
inline constexpr bool kMayRefuse = RefusingOp<Op> || CoefTraits<C>::kIsInteger;

namespace array_detail {

// Elements worked on between two looks for an interrupt in the element loops
// that make new values (an element operation takes up to microseconds).
// Loops that only move values already made are never stopped half-way.
inline constexpr std::size_t kElementPoll = 1024;

// The strides of an operand seen in a shape of `nd` axes it broadcasts to:
// its axes matched with the last ones, stride 0 on every axis the operand
// lacks or has with extent 1.
template <class T>
ArrayStrides AlignedStrides(const StridedRef<T> &r, std::size_t nd) {
  ArrayStrides s(nd, 0);
  const std::size_t k = r.shape.size();
  for (std::size_t j = 0; j < k; ++j)
    if (r.shape[j] != 1) s[nd - k + j] = r.strides[j];
  return s;
}

// Calls f(l, r) with the elements of two operands at every position of
// `out` (a shape both broadcast to), in row-major order. Runs of axes that
// both operands step through alike are merged into one, so operands laid out
// like `out` (or single values) are read in one flat pass.
template <class L, class R, class F>
void BroadcastWalk(const ArrayShape &out, const StridedRef<L> &l, const StridedRef<R> &r, F &&f) {
  for (std::size_t e : out)
    if (e == 0) return;
  const std::size_t nd = out.size();
  const ArrayStrides ls = AlignedStrides(l, nd), rs = AlignedStrides(r, nd);
  xt::svector<std::size_t, 4> ext;
  ArrayStrides lst, rst;
  for (std::size_t a = 0; a < nd; ++a) {
    if (out[a] == 1) continue;
    const auto n = static_cast<std::ptrdiff_t>(out[a]);
    if (!ext.empty() && lst.back() == ls[a] * n && rst.back() == rs[a] * n) {
      ext.back() *= out[a];
      lst.back() = ls[a];
      rst.back() = rs[a];
    } else {
      ext.push_back(out[a]);
      lst.push_back(ls[a]);
      rst.push_back(rs[a]);
    }
  }
  if (ext.empty()) {
    ext.push_back(1);
    lst.push_back(0);
    rst.push_back(0);
  }
  const std::size_t axes = ext.size(), inner = ext.back();
  const std::ptrdiff_t il = lst.back(), ir = rst.back();
  xt::svector<std::size_t, 4> idx(axes, 0);
  std::ptrdiff_t lp = l.offset, rp = r.offset;
  utility::InterruptPoll poll(kElementPoll);
  for (;;) {
    std::ptrdiff_t x = lp, y = rp;
    for (std::size_t i = 0; i < inner; ++i, x += il, y += ir) {
      poll.Step();
      f(l.data[x], r.data[y]);
    }
    std::size_t a = axes - 1;
    for (;;) {
      if (a == 0) return;
      --a;
      lp += lst[a];
      rp += rst[a];
      if (++idx[a] < ext[a]) break;
      lp -= lst[a] * static_cast<std::ptrdiff_t>(ext[a]);
      rp -= rst[a] * static_cast<std::ptrdiff_t>(ext[a]);
      idx[a] = 0;
    }
  }
}

// Whether `p` lies inside the storage of `v`.
template <class K, class C>
bool InStorage(const PolyArrayView<K, C> &v, const void *p) {
  const Poly<K, C> *first = v.storage()->data();
  const std::less<const void *> before;
  return !before(p, first) && before(p, first + v.storage()->size());
}

// f(e) for every element e of the view, row-major, into a new storage; an
// IntegerOverflow names the element.
template <class K, class C, class F>
array_detail::ElementVector<Poly<K, C>> MapValues(const PolyArrayView<K, C> &v, const F &f) {
  ElementVector<Poly<K, C>> values;
  values.reserve(v.size());
  utility::InterruptPoll poll(kElementPoll);
  NamingElement(v.shape(), [&] { return values.size(); }, [&] {
    v.ForEach([&](const Poly<K, C> &e) {
      poll.Step();
      values.Append([&]() __attribute__((always_inline)) { return f(e); });
    });
  });
  return values;
}

// Moves the values into the view's elements, row-major.
template <class K, class C>
void WriteValues(const PolyArrayView<K, C> &v, ElementVector<Poly<K, C>> &values) {
  std::size_t k = 0;
  v.ForEach([&](Poly<K, C> &e) { e = std::move(values[k++]); });
}

// Every element e of the view becomes f(e): one after the other, or, when
// f may refuse an element, after every result has been worked out (so a
// refusal changes nothing). Ctrl-C stops either; one after the other, the
// elements before the stop have their new value.
template <bool kRefusing, class K, class C, class F>
void UpdateEach(const PolyArrayView<K, C> &v, const F &f) {
  if constexpr (kRefusing) {
    auto values = MapValues(v, f);
    WriteValues(v, values);
  } else {
    utility::InterruptPoll poll(kElementPoll);
    v.ForEach([&](Poly<K, C> &e) {
      poll.Step();
      e = f(e);
    });
  }
}

// op(e, x) into every element e of the view; x is read from a copy when it
// is one of the view's storage elements, so every element meets the value x
// had before the call.
template <class K, class C, class R, class Op>
void ApplyScalar(const PolyArrayView<K, C> &target, const R &x, const Op &op) {
  if constexpr (std::is_same_v<R, Poly<K, C>>) {
    if (InStorage(target, &x)) {
      const R copy(x);
      ApplyScalar(target, copy, op);
      return;
    }
  }
  UpdateEach<kMayRefuse<Op, C>>(target, [&](const Poly<K, C> &e) { return op(e, x); });
}

// op(l, r) over the broadcast shape `out` into a new row-major storage; an
// IntegerOverflow names the element.
template <class K, class C, class R, class Op>
ElementVector<Poly<K, C>> Evaluate(const ArrayShape &out, const StridedRef<Poly<K, C>> &l, const StridedRef<R> &r,
                                 const Op &op) {
  ElementVector<Poly<K, C>> values;
  values.reserve(ElementCount(out));
  NamingElement(out, [&] { return values.size(); }, [&] {
    BroadcastWalk(out, l, r, [&](const Poly<K, C> &a, const R &b) {
      values.Append([&]() __attribute__((always_inline)) { return op(a, b); });
    });
  });
  return values;
}

}  // namespace array_detail

// ---- new arrays --------------------------------------------------------------------------

// op(l, r) element-wise over the broadcast shape of the two operands.
template <class K, class C, class R, class Op>
PolyArray<K, C> Combine(const PolyArrayView<K, C> &left, const StridedRef<R> &right, const Op &op) {
  ArrayShape out = BroadcastShapes(left.shape(), right.shape);
  auto values = array_detail::Evaluate(out, RefOf(left), right, op);
  return PolyArray<K, C>(std::move(out), std::move(values));
}

// f(e) for every element, in the view's shape.
template <class K, class C, class F>
PolyArray<K, C> Map(const PolyArrayView<K, C> &v, const F &f) {
  return PolyArray<K, C>(v.shape(), array_detail::MapValues(v, f));
}

// ---- writes -------------------------------------------------------------------------------------

// Every element e of the view becomes op(e, operand's element at its
// broadcast position). The view's shape never changes: FitsIntoShape's
// refusals come before anything is written.
template <class K, class C, class R, class Op>
void CombineInto(const PolyArrayView<K, C> &target, const StridedRef<R> &right, const Op &op) {
  if (right.ndim() == 0) {
    array_detail::ApplyScalar(target, right.data[right.offset], op);
    return;
  }
  if (!FitsIntoShape(target.shape(), right.shape)) return;
  auto values = array_detail::Evaluate(target.shape(), RefOf(target), right, op);
  array_detail::WriteValues(target, values);
}

// The array becomes op(array, operand) with broadcasting: in place when the
// shape stays, otherwise the array takes the broadcast shape with storage of
// its own (views taken before keep the old elements).
template <class K, class C, class R, class Op>
void CombineInPlace(PolyArray<K, C> &target, const StridedRef<R> &right, const Op &op) {
  const PolyArrayView<K, C> v = target.AsView();
  if (right.ndim() == 0) {
    array_detail::ApplyScalar(v, right.data[right.offset], op);
    return;
  }
  ArrayShape out = BroadcastShapes(v.shape(), right.shape);
  auto values = array_detail::Evaluate(out, RefOf(v), right, op);
  if (out == v.shape()) {
    array_detail::WriteValues(v, values);
  } else {
    target = PolyArray<K, C>(std::move(out), std::move(values));
  }
}

// Every element e becomes f(e); for integer coefficients, which f may
// refuse, only once every result has been worked out.
template <class K, class C, class F>
void MapInPlace(const PolyArrayView<K, C> &v, const F &f) {
  array_detail::UpdateEach<CoefTraits<C>::kIsInteger>(v, f);
}

// ---- comparison ------------------------------------------------------------------------------

// Writes, for every position of `out` (the broadcast shape of l and r) in
// row-major order, whether the two elements are equal (or, with equal
// false, unequal) to out_values. The elements may differ in coefficient
// type: an integer and a real polynomial are compared in real arithmetic
// (tessel::Equal), so a real coefficient is never truncated first.
template <class K, class A, class B>
void CompareInto(const StridedRef<Poly<K, A>> &l, const StridedRef<Poly<K, B>> &r, const ArrayShape &out, bool equal,
                 bool *out_values) {
  array_detail::BroadcastWalk(
      out, l, r, [&](const Poly<K, A> &a, const Poly<K, B> &b) { *out_values++ = Equal(a, b) == equal; });
}

// ---- folds ---------------------------------------------------------------------------------------

// The reducer's identity joined with every element in row-major order (in
// the reducer's wide running value, narrowed once at the end).
template <class Reducer, class K, class C>
Poly<K, C> Fold(const PolyArrayView<K, C> &v) {
  auto acc = Reducer::template Begin<K, C>();
  utility::InterruptPoll poll(array_detail::kElementPoll);
  v.ForEach([&](const Poly<K, C> &e) {
    poll.Step();
    Reducer::Join(acc, e);
  });
  return Reducer::template Finish<C>(std::move(acc));
}

// The same over a list, in list order.
template <class Reducer, class K, class C>
Poly<K, C> Fold(const std::vector<Poly<K, C>> &list) {
  auto acc = Reducer::template Begin<K, C>();
  for (const Poly<K, C> &e : list) Reducer::Join(acc, e);
  return Reducer::template Finish<C>(std::move(acc));
}

}  // namespace tessel

// Element-wise operations on polynomial arrays below Python: the broadcast
// rules, the strided walk against a plain index-by-index reference, writes
// into views and arrays, and operands that share storage with the target.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <xtensor/xexception.hpp>

#include "core/array/array_ops.hpp"
#include "core/array/poly_array.hpp"

using namespace tessel;
using BP = Poly<Binary, double>;
using Arr = PolyArray<Binary, double>;
using View = PolyArrayView<Binary, double>;

namespace {

// An array of the constants 1, 2, 3, ... in row-major order.
Arr Iota(ArrayShape shape, double start = 1.0) {
  Arr a(shape);
  // Row-major order means the last axis runs fastest, so Iota({2, 3}) holds 1, 2, 3 in row 0 and
  // 4, 5, 6 in row 1. An extent of 0 gives size 0 and writes nothing.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = BP(start + static_cast<double>(i));
  return a;
}

// The numbers come in row-major order; Reference must produce its values in the same order for the
// two to compare.
std::vector<double> Values(const View &v) { return v.Numbers(); }

// The element of `v` that a broadcast to `out` reads at index `idx`.
const BP &Broadcast(const View &v, const std::vector<std::size_t> &idx) {
  // Shapes line up at their last axes, so a view with fewer axes skips the leading ones: for shape
  // (3,) in an output (2, 3), lead is 1 and index {1, 2} reads element {2}. The subtraction is
  // unsigned, so `v` must not have more axes than the output.
  const std::size_t lead = idx.size() - v.ndim();
  std::vector<std::size_t> own(v.ndim());
  // An axis of extent 1 is stretched by reading its element 0 at each output position.
  for (std::size_t a = 0; a < v.ndim(); ++a) own[a] = v.shape()[a] == 1 ? 0 : idx[lead + a];
  return v.At(own);
}

// l + 10 * r at every index of `out`, the plain way.
std::vector<double> Reference(const View &l, const View &r, const ArrayShape &out) {
  std::vector<double> values;
  std::vector<std::size_t> idx(out.size(), 0);
  // An empty output has to leave here, because the loop below reads an element before it tests any
  // bound.
  for (std::size_t e : out)
    if (e == 0) return values;
  for (;;) {
    values.push_back(View::NumberOf(Broadcast(l, idx)) + 10 * View::NumberOf(Broadcast(r, idx)));
    // Counts like an odometer from the last axis: in shape (2, 3), {0, 2} overflows axis 1, resets
    // it to 0 and carries to {1, 0}. The walk ends when the carry leaves axis 0. With no axes at
    // all, it ends after the single element.
    std::size_t a = out.size();
    for (;;) {
      if (a == 0) return values;
      --a;
      if (++idx[a] < out[a]) break;
      idx[a] = 0;
    }
  }
}

// Not symmetric on purpose of the comparison: for 1 and 2 it gives 21, swapped operands would give
// 12, so an exchange of left and right shows in the result.
struct PlusTenTimes {
  BP operator()(const BP &a, const BP &b) const { return a + BP::Scale(b, 10); }
};

}  // namespace

TEST(ArrayOps, BroadcastShapes) {
  struct Case {
    ArrayShape a, b, out;
  };
  // Missing leading axes count as extent 1, and an extent of 1 yields to the other one, even to 0:
  // {1} with {0} gives {0}.
  const std::vector<Case> ok = {
      {{2, 3}, {3}, {2, 3}},       {{3}, {2, 3}, {2, 3}},         {{2, 1}, {1, 3}, {2, 3}},
      {{4, 1, 5}, {3, 1}, {4, 3, 5}}, {{0, 3}, {1, 3}, {0, 3}},   {{1}, {0}, {0}},
      {{}, {2, 3}, {2, 3}},        {{}, {}, {}},                  {{0}, {0}, {0}},
  };
  for (const auto &c : ok) {
    // Both orders are checked, since the broadcast shape must not depend on which operand comes
    // first.
    EXPECT_EQ(BroadcastShapes(c.a, c.b), c.out) << ShapeText(c.a) << " " << ShapeText(c.b);
    EXPECT_EQ(BroadcastShapes(c.b, c.a), c.out) << ShapeText(c.a) << " " << ShapeText(c.b);
  }
  // Here two aligned extents differ and neither is 1. An extent of 0 does not stretch, so {0} with
  // {2} is refused.
  for (const auto &[a, b] : std::vector<std::pair<ArrayShape, ArrayShape>>{{{2, 3}, {2}}, {{0}, {2}}, {{4}, {0}}}) {
    try {
      BroadcastShapes(a, b);
      ADD_FAILURE() << ShapeText(a) << " " << ShapeText(b);
    } catch (const xt::broadcast_error &e) {
      EXPECT_STREQ(e.what(), "Incompatible dimension of arrays, compile in DEBUG for more info");
    }
  }
  EXPECT_EQ(ShapeText({}), "()");
  EXPECT_EQ(ShapeText({3}), "(3,)");
  EXPECT_EQ(ShapeText({2, 3}), "(2, 3)");
}

TEST(ArrayOps, WhatFitsIntoAView) {
  // The first two stand for the returned true and false. kStretch is an std::invalid_argument,
  // while kIncompatible and kFewer are both xt::broadcast_error and differ only in their text.
  enum Outcome { kWrite, kNothing, kIncompatible, kFewer, kStretch };
  struct Case {
    ArrayShape target, operand;
    Outcome outcome;
  };
  // (1, 3) <- (0, 3) broadcasts to the empty (0, 3), so nothing is written. (3,) <- (1, 3) fails
  // although the counts agree, because the operand has more axes than the target. For (3,) <- (2,
  // 4) the mismatch of 3 and 4 is reported rather than the extra axis.
  const std::vector<Case> cases = {
      {{2, 3}, {3}, kWrite},         {{2, 3}, {2, 1}, kWrite},      {{2, 3}, {}, kWrite},
      {{0}, {1}, kWrite},            {{1, 3}, {0, 3}, kNothing},    {{3}, {2, 3}, kFewer},
      {{3}, {1, 3}, kFewer},         {{}, {3}, kFewer},             {{3}, {4}, kIncompatible},
      {{3}, {2, 4}, kIncompatible},  {{1, 3}, {2, 3}, kStretch},    {{2, 1}, {3}, kStretch},
  };
  for (const auto &c : cases) {
    const std::string what = ShapeText(c.target) + " <- " + ShapeText(c.operand);
    try {
      const bool write = FitsIntoShape(c.target, c.operand);
      EXPECT_EQ(write ? kWrite : kNothing, c.outcome) << what;
    } catch (const std::invalid_argument &) {
      EXPECT_EQ(c.outcome, kStretch) << what;
    } catch (const xt::broadcast_error &e) {
      EXPECT_EQ(std::string(e.what()) == "Broadcast shape has fewer elements than original expression." ? kFewer
                                                                                                       : kIncompatible,
                c.outcome)
          << what;
    }
  }
}

// Views with steps, reversed axes, transposes, new axes and extent-1 axes
// whose stride is not 0: the merged flat walk reads what an index-by-index
// walk reads.
TEST(ArrayOps, StridedWalkMatchesIndexByIndex) {
  // The 24 values all differ, so reading a wrong element changes the result.
  const Arr base = Iota({4, 6});
  const View all = base.AsView();
  const auto R = [](std::optional<std::int64_t> a, std::optional<std::int64_t> b, std::int64_t s) {
    return SliceItem::Range(a, b, s);
  };
  // The shapes are (4, 6), (6, 4), (2, 6), (6,), (1, 2), (4, 1, 1), (6, 3), (1,) and (). The last
  // is a single element, the value 6.
  const std::vector<View> views = {
      all,
      all.Transposed(),
      all.Sliced({R({}, {}, 2), R({}, {}, -1)}),
      all.Sliced({SliceItem::Index(1)}),
      all.Sliced({R(1, 2, 1), R({}, {}, 3)}),  // extent 1 with a non-zero stride
      all.Sliced({SliceItem::All(), SliceItem::NewAxis(), R(0, 1, 1)}),
      all.Sliced({R(3, 0, -1)}).Transposed(),
      all.Sliced({SliceItem::Index(2), R(0, 1, 1)}),
      all.Sliced({SliceItem::Index(0), SliceItem::Index(5)}),
  };
  int pairs = 0;
  for (const View &l : views) {
    for (const View &r : views) {
      ArrayShape out;
      try {
        out = BroadcastShapes(l.shape(), r.shape());
      } catch (const xt::broadcast_error &) {
        // Pairs that do not broadcast are left out; 55 of the 81 ordered pairs remain.
        continue;
      }
      ++pairs;
      const Arr got = Combine(l, RefOf(r), PlusTenTimes{});
      EXPECT_EQ(got.shape(), out);
      EXPECT_EQ(Values(got.AsView()), Reference(l, r, out)) << ShapeText(l.shape()) << " " << ShapeText(r.shape());
    }
  }
  // Guards against a loop that skips nearly everything and passes without comparing.
  EXPECT_GT(pairs, 20);
}

// Writing into a view reads the whole operand first, whatever the overlap.
TEST(ArrayOps, ViewTargetsReadOverlappingOperandsFirst) {
  const auto R = [](std::optional<std::int64_t> a, std::optional<std::int64_t> b, std::int64_t s) {
    return SliceItem::Range(a, b, s);
  };
  struct Case {
    std::vector<SliceItem> target, operand;
    std::vector<double> expected;  // the array afterwards, from 1, 2, 4, 8, 16
  };
  // In the first case a forward walk without a copy would read the 12 just written and turn 4 into
  // 124 instead of 24. The second case catches the same mistake in a backward walk, and the
  // reversed third one in either direction.
  const std::vector<Case> cases = {
      {{R(1, 4, 1)}, {R(0, 3, 1)}, {1, 2 + 10, 4 + 20, 8 + 40, 16}},
      {{R(0, 3, 1)}, {R(1, 4, 1)}, {1 + 20, 2 + 40, 4 + 80, 8, 16}},
      {{R({}, {}, -1)}, {R({}, {}, 1)}, {1 + 160, 2 + 80, 4 + 40, 8 + 20, 16 + 10}},
      {{R(0, 5, 2)}, {R(0, 5, 2)}, {11, 2, 44, 8, 176}},
  };
  for (const auto &c : cases) {
    Arr a(ArrayShape{5});
    // Powers of two keep the elements apart, so each sum tells which operand element was read.
    for (std::size_t i = 0; i < 5; ++i) a[i] = BP(static_cast<double>(1u << i));
    const View t = a.AsView().Sliced(c.target), o = a.AsView().Sliced(c.operand);
    CombineInto(t, RefOf(o), PlusTenTimes{});
    EXPECT_EQ(Values(a.AsView()), c.expected);
  }
}

TEST(ArrayOps, ViewTargetsNeverGrow) {
  Arr a = Iota({3, 3});
  const View row = a.AsView().Sliced({SliceItem::Range(0, 1, 1)});  // shape (1, 3)
  const Arr operand = Iota({2, 3});
  // The broadcast shape would be (2, 3), which a view of shape (1, 3) cannot hold. The refusal has
  // to come before the first write, as the next check shows.
  EXPECT_THROW(CombineInto(row, RefOf(operand.AsView()), AddOp{}), std::invalid_argument);
  EXPECT_EQ(Values(a.AsView()), Values(Iota({3, 3}).AsView()));
  // An empty operand is no error: the broadcast shape (0, 3) has no elements, so the row stays as
  // it is.
  const Arr none = Iota({0, 3});
  CombineInto(row, RefOf(none.AsView()), AddOp{});
  EXPECT_EQ(Values(a.AsView()), Values(Iota({3, 3}).AsView()));
}

TEST(ArrayOps, ArrayTargetsTakeTheBroadcastShape) {
  Arr a = Iota({3});
  // Taken before the updates, this view tells writes into the old storage from a move to new
  // storage.
  const View before = a.AsView();
  // Same shape: written in place, seen by views.
  CombineInPlace(a, RefOf(Iota({3}, 10).AsView()), AddOp{});
  EXPECT_EQ(Values(before), (std::vector<double>{11, 13, 15}));
  // A new shape: new storage; the old view keeps reading the old elements.
  CombineInPlace(a, RefOf(Iota({2, 1}).AsView()), AddOp{});
  EXPECT_EQ(a.shape(), (ArrayShape{2, 3}));
  // The operand column {1, 2} is stretched over {11, 13, 15}: the first row adds 1, the second
  // adds 2.
  EXPECT_EQ(Values(a.AsView()), (std::vector<double>{12, 14, 16, 13, 15, 17}));
  EXPECT_EQ(Values(before), (std::vector<double>{11, 13, 15}));
  Arr b = Iota({1});
  // Taking the broadcast shape can also empty an array: (1,) with (0,) leaves (0,). After that, an
  // operand of shape (2,) no longer fits.
  CombineInPlace(b, RefOf(Iota({0}).AsView()), AddOp{});
  EXPECT_EQ(b.shape(), (ArrayShape{0}));
  EXPECT_THROW(CombineInPlace(b, RefOf(Iota({2}).AsView()), AddOp{}), xt::broadcast_error);
}

// A single polynomial operand that is itself an element of the target is
// read as it was before the call, by every element.
TEST(ArrayOps, ScalarOperandInsideTheTarget) {
  Arr a = Iota({4});
  const View v = a.AsView();
  // a[1] is 2 and becomes 0 during the call. Reading it afresh for each element would leave 3 and
  // 4 at the end instead of 1 and 2.
  CombineInto(v, ScalarRef(a[1]), SubOp{});
  EXPECT_EQ(Values(v), (std::vector<double>{-1, 0, 1, 2}));
  Arr b = Iota({3});
  CombineInPlace(b, ScalarRef(b[0]), MulOp{});
  EXPECT_EQ(Values(b.AsView()), (std::vector<double>{1, 2, 3}));
  CombineInPlace(b, ScalarRef(b[2]), AddOp{});
  EXPECT_EQ(Values(b.AsView()), (std::vector<double>{4, 5, 6}));
}

TEST(ArrayOps, ComparisonAndFolds) {
  const Arr a = Iota({2, 3});
  const Arr r = Iota({3}, 2);
  // std::vector<bool> packs its elements and has no bool array to point to, so the flags live in
  // chars.
  std::vector<char> eq(6), ne(6);
  CompareInto(RefOf(a.AsView()), RefOf(r.AsView()), {2, 3}, true, reinterpret_cast<bool *>(eq.data()));
  CompareInto(RefOf(a.AsView()), RefOf(r.AsView()), {2, 3}, false, reinterpret_cast<bool *>(ne.data()));
  // Each row is compared with 2, 3, 4; neither 1, 2, 3 nor 4, 5, 6 agrees with it at any position.
  EXPECT_EQ(eq, (std::vector<char>{0, 0, 0, 0, 0, 0}));
  const BP three(3.0);
  CompareInto(RefOf(a.AsView()), ScalarRef(three), {2, 3}, true, reinterpret_cast<bool *>(eq.data()));
  EXPECT_EQ(eq, (std::vector<char>{0, 0, 1, 0, 0, 0}));

  const BP x(Binary{0}), y(Binary{1});
  Arr xy(ArrayShape{2});
  xy[0] = x;
  xy[1] = y;
  // On 0/1 values x + y - xy is the logical or, and the form with 2xy below is the exclusive or: 1
  // and 1 give 0.
  EXPECT_TRUE(Fold<UnionReducer>(xy.AsView()).Equals(x + y - x * y));
  EXPECT_TRUE(Fold<IntersectionReducer>(xy.AsView()).Equals(x * y));
  EXPECT_TRUE(Fold<SymmetricDifferenceReducer>(xy.AsView()).Equals(x + y - BP::Scale(x * y, 2)));
  // A product over no elements is 1.
  EXPECT_TRUE(Fold<IntersectionReducer>(Arr(ArrayShape{0}).AsView()).Equals(BP(1.0)));
  // The union of x with itself is x + x - x * x, which is x because a binary variable equals its
  // square.
  EXPECT_TRUE(Fold<UnionReducer>(std::vector<BP>{x, x}).Equals(x));
}

TEST(ArrayOps, DivisionByNumbers) {
  const Arr a = Iota({2, 2});
  NumberArray<double> d{{2}, {1.0, 4.0}};
  // The divisors {1, 4} apply to each row: 1/1, 2/4, 3/1, 4/4.
  EXPECT_EQ(Values(Combine(a.AsView(), d.Ref(), DivideOp{}).AsView()), (std::vector<double>{1, 0.5, 3, 1}));
  const double zero = 0.0;
  const Arr q = Combine(a.AsView(), ScalarRef(zero), DivideOp{});
  EXPECT_TRUE(std::isinf(Values(q.AsView())[0]));
  // Integer coefficients: truncated quotients, and a zero divisor refused.
  PolyArray<Binary, int> n(ArrayShape{2});
  n[0] = Poly<Binary, int>(7);
  n[1] = Poly<Binary, int>(-7);
  const int two = 2;
  EXPECT_EQ(Combine(n.AsView(), ScalarRef(two), DivideOp{}).AsView().Numbers(), (std::vector<int>{3, -3}));
  // 7 / 0.4 is 17.5, truncated to 17. The divisor has to stay a real number, since as an int it
  // would be 0.
  const double half = 0.4;
  EXPECT_EQ(Combine(n.AsView(), ScalarRef(half), DivideOp{}).AsView().Numbers(), (std::vector<int>{17, -17}));
  const int nothing = 0;
  // With integer coefficients a zero divisor throws, whether it is an int or a double; there is no
  // infinity to store.
  EXPECT_THROW(Combine(n.AsView(), ScalarRef(nothing), DivideOp{}), DivisionByZero);
  const double real_zero = 0.0;
  EXPECT_THROW(Combine(n.AsView(), ScalarRef(real_zero), DivideOp{}), DivisionByZero);
}

TEST(ArrayOps, RefusedDivisionInPlaceChangesNothing) {
  // The second element has no quotient; the first one must keep its value.
  PolyArray<Ising, int> n(ArrayShape{2});
  n[0] = Poly<Ising, int>(6);
  // The lowest int divided by -1 is 2^31, one more than an int holds, while 6 / -1 alone would be
  // fine. So the quotients must be known to exist before the first one is stored.
  n[1] = Poly<Ising, int>(std::numeric_limits<int>::min());
  const int minus_one = -1;
  EXPECT_THROW(CombineInPlace(n, ScalarRef(minus_one), DivideOp{}), IntegerOverflow);
  EXPECT_THROW(CombineInto(n.AsView(), ScalarRef(minus_one), DivideOp{}), IntegerOverflow);
  // 6 / 1e-9 is 6e9, beyond the range of an int.
  const double tiny = 1e-9;
  EXPECT_THROW(CombineInto(n.AsView(), ScalarRef(tiny), DivideOp{}), std::overflow_error);
  EXPECT_EQ(n.AsView().Numbers(), (std::vector<int>{6, std::numeric_limits<int>::min()}));
  const int two = 2;
  // A valid division still works after the refusals and now does write to the array.
  CombineInto(n.AsView(), ScalarRef(two), DivideOp{});
  EXPECT_EQ(n.AsView().Numbers(), (std::vector<int>{3, std::numeric_limits<int>::min() / 2}));
}
